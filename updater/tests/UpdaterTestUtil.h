// Helpers of the updater tests: archives and patches built in memory,
// scratch directories, running the real program.
#pragma once

#include <bzlib.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PatchFormat.h"

namespace updtest {

inline std::string Bz2(const std::string& aData) {
  unsigned int len = static_cast<unsigned int>(aData.size() + aData.size() / 100 + 700);
  std::string out(len, '\0');
  int rv = BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(aData.data()),
                                    static_cast<unsigned int>(aData.size()), 9, 0, 0);
  if (rv != BZ_OK) abort();
  out.resize(len);
  return out;
}

inline void PutBE32(std::string& aOut, uint32_t aValue) {
  aOut.push_back(char(aValue >> 24));
  aOut.push_back(char(aValue >> 16));
  aOut.push_back(char(aValue >> 8));
  aOut.push_back(char(aValue));
}

inline void SetBE32(std::string& aOut, size_t aAt, uint32_t aValue) {
  aOut[aAt] = char(aValue >> 24);
  aOut[aAt + 1] = char(aValue >> 16);
  aOut[aAt + 2] = char(aValue >> 8);
  aOut[aAt + 3] = char(aValue);
}

// Builds a "MAR1" archive: item data right after the 8-byte header, then the
// index. Entries may lie about their offsets to make damaged archives.
struct MarBuilder {
  struct Entry {
    std::string name;
    std::string data;  // raw (already compressed) bytes
    uint32_t flags;
  };
  std::vector<Entry> entries;

  MarBuilder& Add(const std::string& aName, const std::string& aPlain, uint32_t aFlags = 0644) {
    entries.push_back({aName, Bz2(aPlain), aFlags});
    return *this;
  }
  MarBuilder& AddRaw(const std::string& aName, const std::string& aRaw, uint32_t aFlags = 0644) {
    entries.push_back({aName, aRaw, aFlags});
    return *this;
  }

  std::string Build() const {
    std::string out = "MAR1";
    PutBE32(out, 0);  // index offset, filled in below
    std::string index;
    for (const Entry& e : entries) {
      PutBE32(index, static_cast<uint32_t>(out.size()));
      PutBE32(index, static_cast<uint32_t>(e.data.size()));
      PutBE32(index, e.flags);
      index += e.name;
      index.push_back('\0');
      out += e.data;
    }
    SetBE32(out, 4, static_cast<uint32_t>(out.size()));
    PutBE32(out, static_cast<uint32_t>(index.size()));
    out += index;
    return out;
  }
};

struct Triple {
  uint32_t x, y;
  int32_t z;
};

// A patch from explicit blocks; the header describes them truthfully
// unless the caller edits the result.
inline std::string MakePatchRaw(const std::string& aOld, const std::vector<Triple>& aTriples,
                                const std::string& aDiff, const std::string& aExtra,
                                uint32_t aDlen = 0) {
  std::string control;
  for (const Triple& t : aTriples) {
    PutBE32(control, t.x);
    PutBE32(control, t.y);
    PutBE32(control, static_cast<uint32_t>(t.z));
  }
  std::string out = "MBDIFF10";
  PutBE32(out, static_cast<uint32_t>(aOld.size()));
  PutBE32(out, Bz2Crc32(reinterpret_cast<const unsigned char*>(aOld.data()), aOld.size()));
  PutBE32(out, aDlen);
  PutBE32(out, static_cast<uint32_t>(control.size()));
  PutBE32(out, static_cast<uint32_t>(aDiff.size()));
  PutBE32(out, static_cast<uint32_t>(aExtra.size()));
  return out + control + aDiff + aExtra;
}

// A correct patch from aOld to aNew: one triple over the common length,
// the rest of aNew as extra bytes.
inline std::string MakePatch(const std::string& aOld, const std::string& aNew) {
  size_t x = std::min(aOld.size(), aNew.size());
  std::string diff(x, '\0');
  for (size_t i = 0; i < x; ++i) diff[i] = char(uint8_t(aNew[i]) - uint8_t(aOld[i]));
  return MakePatchRaw(aOld, {{uint32_t(x), uint32_t(aNew.size() - x), 0}}, diff, aNew.substr(x),
                      uint32_t(aNew.size()));
}

inline void WriteFile(const std::string& aPath, const std::string& aData, mode_t aMode = 0644) {
  std::ofstream f(aPath, std::ios::binary | std::ios::trunc);
  f << aData;
  f.close();
  chmod(aPath.c_str(), aMode);
}

inline std::string ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool Exists(const std::string& aPath) {
  struct stat st;
  return lstat(aPath.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& aPath) {
  struct stat st;
  if (stat(aPath.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/updtest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) abort();
    // Without links on the way: the updater walks its paths without
    // following any.
    char real[PATH_MAX];
    if (!realpath(buf.data(), real)) abort();
    mPath = real;
  }
  ~ScratchDir() {
    nftw(mPath.c_str(),
         [](const char* aPath, const struct stat*, int aFlag, struct FTW*) {
           if (aFlag == FTW_DP) {
             chmod(aPath, 0755);
             rmdir(aPath);
           } else {
             unlink(aPath);
           }
           return 0;
         },
         16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& Path() const { return mPath; }
  std::string operator/(const std::string& aName) const { return mPath + "/" + aName; }

 private:
  std::string mPath;
};

// Runs the program in aCwd with the given arguments (argv[0] is aProgram)
// and an environment without DISPLAY. Returns the exit status; stderr text
// goes to *aStderr when given.
inline int RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs,
                      const std::string& aCwd, std::string* aStderr = nullptr,
                      uid_t aRunAs = static_cast<uid_t>(-1)) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    unsetenv("DISPLAY");
    if (chdir(aCwd.c_str()) != 0) _exit(126);
    if (aRunAs != static_cast<uid_t>(-1) && (setgid(aRunAs) != 0 || setuid(aRunAs) != 0)) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(aProgram.c_str()));
    for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(aProgram.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) err.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (aStderr) *aStderr = err;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a forked child: lets the address space grow by aBytes at most, and
// ends the child after aSeconds (a guard against hangs, not a speed goal).
inline void LimitChild(uint64_t aBytes, unsigned aSeconds) {
  alarm(aSeconds);
  FILE* status = fopen("/proc/self/status", "r");
  unsigned long vmKb = 0;
  char line[256];
  while (status && fgets(line, sizeof(line), status)) {
    if (sscanf(line, "VmSize: %lu kB", &vmKb) == 1) break;
  }
  if (status) fclose(status);
  struct rlimit as;
  getrlimit(RLIMIT_AS, &as);
  as.rlim_cur = rlim_t(vmKb) * 1024 + aBytes;
  setrlimit(RLIMIT_AS, &as);
}

}  // namespace updtest
