// Applies an update of 200 files, 50 MB in all (adds and patches), with the
// real updater program, and compares the time with the practical limit: the
// same compressed items decompressed by `bzip2 -d` and the resulting files
// copied into place with `cp`.
#include <bzlib.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PatchFormat.h"

namespace {

// The three counts split the files by index: 0 to 49 are patched, 50 to 169 are added over an
// installed file, 170 to 199 are added where none was. kPatches and kNewFiles together must not
// exceed kFiles, or a patch would lack its old file.
constexpr int kFiles = 200;
constexpr int kPatches = 50;          // the first kPatches files are patched
constexpr int kNewFiles = 30;         // the last kNewFiles files are not installed before
constexpr size_t kTotalBytes = 50u << 20;
constexpr int kRuns = 3;

struct Item {
  std::string name;        // archive item name
  std::string compressed;  // bzip2 stream
};

// The fixed start value makes the test data the same in each run. It must not be zero: shifts and
// XORs would then yield zero forever. The state is shared without a lock, so Next belongs on the
// main thread.
uint64_t gSeed = 0x9E3779B97F4A7C15ull;
uint32_t Next() {
  gSeed ^= gSeed << 13;
  gSeed ^= gSeed >> 7;
  gSeed ^= gSeed << 17;
  return static_cast<uint32_t>(gSeed);
}

// Text-like bytes: words of a small vocabulary, compressible as real files are.
std::string MakeContent(size_t aSize) {
  static const char* kWords[] = {"mail",   "folder", "message", "header", "account", "server",
                                 "inbox",  "draft",  "address", "book",   "filter",  "view",
                                 "thread", "news",   "reply",   "send",   "\n",      "0x3f2a"};
  std::string out;
  out.reserve(aSize + 16);
  // The loop may overshoot by part of a word or number; the resize after it cuts the text to
  // exactly aSize.
  while (out.size() < aSize) {
    out += kWords[Next() % (sizeof(kWords) / sizeof(kWords[0]))];
    out += (Next() % 7 == 0) ? ',' : ' ';
    if (Next() % 50 == 0) out += std::to_string(Next());
  }
  out.resize(aSize);
  return out;
}

std::string Bz2(const std::string& aData) {
  // len goes in as the room available and comes back as the bytes used, which the last resize
  // applies. The margin is for data that grows when compressed: 1000000 bytes get room for
  // 1010700.
  unsigned int len = static_cast<unsigned int>(aData.size() + aData.size() / 100 + 700);
  std::string out(len, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(aData.data()),
                               static_cast<unsigned int>(aData.size()), 9, 0, 0) != BZ_OK) {
    abort();
  }
  out.resize(len);
  return out;
}

// Writes the high byte first: 500 becomes 00 00 01 F4.
void PutBE32(std::string& aOut, uint32_t aValue) {
  for (int shift = 24; shift >= 0; shift -= 8) aOut.push_back(char(aValue >> shift));
}

// Builds a patch in which the common length x is stored as byte differences and the rest of the
// new file as it is. For an old file of 98 bytes and a new one of 100, that is 98 differences and
// 2 plain bytes.
std::string MakePatch(const std::string& aOld, const std::string& aNew) {
  size_t x = std::min(aOld.size(), aNew.size());
  std::string diff(x, '\0');
  // The difference is kept modulo 256: new 3 minus old 5 is stored as 254, and 5 + 254 wraps back
  // to 3. Equal bytes give 0, so nearly equal files make a block that compresses well.
  for (size_t i = 0; i < x; ++i) diff[i] = char(uint8_t(aNew[i]) - uint8_t(aOld[i]));
  std::string out = "MBDIFF10";
  PutBE32(out, uint32_t(aOld.size()));
  PutBE32(out, Bz2Crc32(reinterpret_cast<const unsigned char*>(aOld.data()), aOld.size()));
  PutBE32(out, uint32_t(aNew.size()));
  PutBE32(out, 12);
  PutBE32(out, uint32_t(x));
  PutBE32(out, uint32_t(aNew.size() - x));
  PutBE32(out, uint32_t(x));
  PutBE32(out, uint32_t(aNew.size() - x));
  PutBE32(out, 0);
  return out + diff + aNew.substr(x);
}

void WriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream f(aPath, std::ios::binary | std::ios::trunc);
  f << aData;
}

// A file that cannot be opened reads as an empty string, so the comparisons in main fail for a
// missing file too.
std::string ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// FTW_DEPTH visits a directory after its contents, so rmdir finds it empty, and FTW_PHYS removes a
// symbolic link instead of following it. A path that does not exist is no problem, which the first
// run relies on.
void RemoveTree(const std::string& aPath) {
  nftw(aPath.c_str(),
       [](const char* p, const struct stat*, int flag, struct FTW*) {
         return flag == FTW_DP ? rmdir(p) : unlink(p);
       },
       16, FTW_DEPTH | FTW_PHYS);
}

int Shell(const std::string& aCommand) { return system(aCommand.c_str()); }

double TimeSeconds(const std::function<void()>& aWork) {
  auto start = std::chrono::steady_clock::now();
  aWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the updater with the install directory as its working directory and returns its exit code.
// 126 means the chdir failed, 127 that the program could not be started, -1 that it did not exit
// normally.
int RunUpdater(const std::string& aUpdateDir, const std::string& aInstall) {
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");  // no window: the work alone is timed
    if (chdir(aInstall.c_str()) != 0) _exit(126);
    execl(TW_UPDATER_BIN, TW_UPDATER_BIN, aUpdateDir.c_str(), "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  const char* tmp = getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/updater_bench.XXXXXX";
  // mkdtemp replaces the X letters inside root itself, so the paths below can be built only after
  // it.
  if (!mkdtemp(root.data())) return 1;
  const std::string base = root + "/base", upd = root + "/upd", ref = root + "/ref";
  mkdir(base.c_str(), 0755);
  mkdir(upd.c_str(), 0755);
  mkdir(ref.c_str(), 0755);
  mkdir((ref + "/final").c_str(), 0755);
  mkdir((base + "/lib").c_str(), 0755);

  // File sizes vary from small to about 0.5 MB and add up to 50 MB.
  std::vector<size_t> sizes(kFiles);
  size_t sum = 0;
  for (int i = 0; i < kFiles; ++i) sum += sizes[i] = 1 + Next() % 1000;
  // Scales the random weights to the total. With a sum of 100000, a weight of 500 gives 500 *
  // 52428800 / 100000 = 262144 bytes. Rounding down loses less than a byte per file. Multiplying
  // first keeps the fraction from vanishing.
  for (int i = 0; i < kFiles; ++i) sizes[i] = sizes[i] * kTotalBytes / sum;

  std::vector<std::string> names(kFiles), finals(kFiles);
  std::vector<Item> items(kFiles);
  std::string manifest;
  std::vector<std::string> olds(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    names[i] = "lib/file" + std::to_string(i) + ".dat";
    finals[i] = MakeContent(sizes[i]);
    if (i < kPatches) {
      // The old version differs in a few places and is a little shorter.
      olds[i] = finals[i].substr(0, finals[i].size() - finals[i].size() / 50);
      for (int k = 0; k < 20 && !olds[i].empty(); ++k) olds[i][Next() % olds[i].size()] ^= 0x21;
      // A patch has an archive name of its own, and the manifest pairs it with its target; an
      // added file is stored under its target path.
      items[i].name = "patch" + std::to_string(i);
      manifest += "patch \"" + items[i].name + "\" \"" + names[i] + "\"\n";
    } else {
      if (i < kFiles - kNewFiles) olds[i] = MakeContent(sizes[i] / 2 + 1);
      items[i].name = names[i];
      manifest += "add \"" + names[i] + "\"\n";
    }
    if (i < kFiles - kNewFiles) WriteFile(base + "/" + names[i], olds[i]);
    WriteFile(ref + "/final/file" + std::to_string(i) + ".dat", finals[i]);
  }

  // Compress on a few threads; this is set-up, not measured.
  {
    std::vector<std::thread> workers;
    const int threads = 4;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // Thread t takes files t, t + 4, t + 8 and so on. No two threads write the same item, so
        // no lock is needed.
        for (int i = t; i < kFiles; i += threads) {
          items[i].compressed = Bz2(i < kPatches ? MakePatch(olds[i], finals[i]) : finals[i]);
        }
      });
    }
    for (auto& w : workers) w.join();
  }

  // The archive: header, item data, index.
  std::string mar = "MAR1";
  // Holds the place of the index offset, which is known only once the items are written; bytes 4
  // to 7 are filled in below.
  PutBE32(mar, 0);
  std::string index;
  std::vector<Item> all = items;
  all.push_back({"update.manifest", Bz2(manifest)});
  for (const Item& item : all) {
    // Taken before the data is appended, so it is the item's position from the start of the
    // archive. The first item is at 8, after the tag and the offset.
    PutBE32(index, uint32_t(mar.size()));
    PutBE32(index, uint32_t(item.compressed.size()));
    PutBE32(index, 0644);
    index += item.name;
    index.push_back('\0');
    mar += item.compressed;
  }
  uint32_t indexAt = uint32_t(mar.size());
  for (int k = 0; k < 4; ++k) mar[4 + k] = char(indexAt >> (24 - 8 * k));
  PutBE32(mar, uint32_t(index.size()));
  mar += index;
  WriteFile(upd + "/update.mar", mar);

  // The reference works on the very same compressed bytes.
  mkdir((ref + "/items").c_str(), 0755);
  for (size_t i = 0; i < all.size(); ++i) {
    WriteFile(ref + "/items/item" + std::to_string(i) + ".bz2", all[i].compressed);
  }

  double bestUpdater = 1e9, bestRef = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const std::string install = root + "/install";
    RemoveTree(install);
    // The updater changes the tree, so each run gets a new copy of base, made outside the timed
    // part.
    Shell("cp -a '" + base + "' '" + install + "'");
    double t = TimeSeconds([&] {
      if (RunUpdater(upd, install) != 0) abort();
    });
    if (ReadFile(upd + "/update.status") != "succeeded\n") {
      fprintf(stderr, "update failed: %s\n", ReadFile(upd + "/update.status").c_str());
      return 1;
    }
    // Samples the first and last patched file, the first replaced one and the last newly added
    // one: 0, 49, 50 and 199.
    for (int i : {0, kPatches - 1, kPatches, kFiles - 1}) {
      if (ReadFile(install + "/" + names[i]) != finals[i]) {
        fprintf(stderr, "wrong result for %s\n", names[i].c_str());
        return 1;
      }
    }
    bestUpdater = std::min(bestUpdater, t);

    const std::string target = ref + "/target";
    // If target still existed, cp -r would put the copy inside it as target/final instead of
    // creating it.
    RemoveTree(target);
    Shell("find '" + ref + "/items' -type f ! -name '*.bz2' -delete");
    double r = TimeSeconds([&] {
      // -k keeps the compressed files for the next run; the find command above clears the
      // decompressed ones left by the run before.
      if (Shell("cd '" + ref + "/items' && bzip2 -d -k -f item*.bz2") != 0) abort();
      if (Shell("cp -r '" + ref + "/final' '" + target + "'") != 0) abort();
    });
    bestRef = std::min(bestRef, r);
  }
  RemoveTree(root);

  printf("update of %d files, %zu MB (%d patches, %d adds)\n", kFiles, kTotalBytes >> 20, kPatches,
         kFiles - kPatches);
  printf("updater:          %.3f s\n", bestUpdater);
  printf("bzip2 -d + cp:    %.3f s\n", bestRef);
  printf("ratio:            %.2fx (goal <= 1.5x)\n", bestUpdater / bestRef);
  return 0;
}
