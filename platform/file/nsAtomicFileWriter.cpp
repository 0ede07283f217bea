/*
 * Replaces a file's content by writing a temporary beside it and renaming that over the target, so
 * a reader sees the old content or the new one, not a mixture. A writer goes through Open, any
 * number of Write calls, then Commit, CommitUnsynced or Abandon; a non-negative mFd marks one in
 * progress. The first write error stays in mWriteResult and keeps the rename from happening.
 * Temporary names carry the writer's process id, which lets Open clear away those left by
 * processes that have ended.
 */
#include "nsAtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "nsLog.h"
#include "nsPosixFile.h"

TW_LAZY_LOG_MODULE(AtomicFileLog, "AtomicFile")

namespace tw {

namespace {

// The result points into aPath or a literal, so aPath must outlive it. "prefs.js" gives ".",
// "/prefs.js" gives "/", "/a/prefs.js" gives "/a".
std::string_view DirName(std::string_view aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return aPath.substr(0, slash);
}

std::string_view LeafName(std::string_view aPath) {
  size_t slash = aPath.rfind('/');
  return slash == std::string_view::npos ? aPath : aPath.substr(slash + 1);
}

// Open and RemoveStaleTemporaries both build their prefix here; if the two differed, leftovers
// would no longer be recognized.
std::string TempPrefix(std::string_view aLeaf) { return std::string(aLeaf) + ".tmp-"; }

nsresult FromErrno(int aErrno) { return ResultForErrno(aErrno); }

}  // namespace

// A rename is recorded in the directory, so the directory itself has to be flushed for the new
// name to survive a crash.
nsresult SyncParentDirectory(std::string_view aPath) {
  std::string dir(DirName(aPath));
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return FromErrno(errno);
  nsresult rv = NS_OK;
  // Some file systems refuse fsync on a directory; the rename is then as
  // durable as they make it.
  int err = SyncFd(dfd);
  if (err && err != EINVAL && err != EROFS) rv = FromErrno(err);
  close(dfd);
  return rv;
}

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// A 64-bit number in hexadecimal. CreateProcessTemporary's "%016llx" must keep producing this many
// lower-case digits, or ProcessTemporaryWriter rejects the names.
constexpr size_t kRandomDigits = 16;

bool WriterIsGone(long aPid) {
  if (aPid == long(getpid())) return false;  // another writer of ours, maybe still busy
  // Signal 0 delivers nothing and just tests for the process. EPERM means it exists under another
  // user, so it counts as alive; so does an unrelated process that has since received the same id.
  return kill(pid_t(aPid), 0) != 0 && errno != EPERM;
}

}  // namespace

// Parses the name from its end and returns the writer's process id, or 0 for a name of another
// form. With prefix "a.js.tmp-" and no suffix, "a.js.tmp-1234-0123456789abcdef" loses its 16
// random digits and the dash, then yields 1234. With an empty prefix aSuffix is not consulted.
long ProcessTemporaryWriter(std::string_view aName, std::string_view aPrefix, std::string_view aSuffix) {
  std::string_view rest = aName;
  if (aPrefix.empty()) {
    // Any stem: the extension is what follows the last '.' after the last
    // '-', when it is letters and digits only.
    size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return 0;
    size_t dot = rest.find('.', dash);
    if (dot != std::string_view::npos) {
      for (char c : rest.substr(dot + 1))
        if (!isalnum(static_cast<unsigned char>(c))) return 0;
      if (dot + 1 == rest.size()) return 0;
      rest = rest.substr(0, dot);
    }
  } else {
    if (rest.size() < aPrefix.size() + aSuffix.size() || rest.substr(0, aPrefix.size()) != aPrefix ||
        rest.substr(rest.size() - aSuffix.size()) != aSuffix)
      return 0;
    rest = rest.substr(0, rest.size() - aSuffix.size());
  }
  // "...<pid>-<random>"
  if (rest.size() < kRandomDigits + 3) return 0;
  std::string_view random = rest.substr(rest.size() - kRandomDigits);
  for (char c : random)
    if (!IsHexDigit(c)) return 0;
  rest = rest.substr(0, rest.size() - kRandomDigits);
  if (rest.back() != '-') return 0;
  rest.remove_suffix(1);
  size_t digits = 0;
  while (digits < rest.size() && isdigit(static_cast<unsigned char>(rest[rest.size() - 1 - digits]))) digits++;
  // Nine digits at most keep the number within a 32-bit pid_t.
  if (!digits || digits > 9) return 0;
  std::string_view stem = rest.substr(0, rest.size() - digits);
  // The digit count runs backwards as far as it can, so a prefix has to end in something other
  // than a digit for the sizes to agree. Without a prefix, the stem needs a dash and something
  // before it.
  if (aPrefix.empty() ? stem.size() < 2 || stem.back() != '-' : stem.size() != aPrefix.size()) return 0;
  long pid = strtol(std::string(rest.substr(stem.size())).c_str(), nullptr, 10);
  return pid > 0 ? pid : 0;
}

void RemoveDeadProcessTemporaries(std::string_view aDir, std::string_view aPrefix, std::string_view aSuffix) {
  std::string dir(aDir);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    long pid = ProcessTemporaryWriter(e->d_name, aPrefix, aSuffix);
    if (!pid || !WriterIsGone(pid)) continue;
    std::string full = dir + "/" + e->d_name;
    struct stat st;
    // lstat keeps a symbolic link from passing as the regular file it names, and files of other
    // users are left alone.
    if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(full.c_str()) == 0)
      PR_LOG(AtomicFileLog(), PR_LOG_DEBUG, ("removed stale temporary %s", EscapeForLog(nsCString(full)).get()));
  }
  closedir(d);
}

void RemoveStaleTemporaries(std::string_view aTarget) {
  RemoveDeadProcessTemporaries(DirName(aTarget), TempPrefix(LeafName(aTarget)), "");
}

// On success the caller owns aFd and the file at aPath; on failure aFd is -1 and aPath is
// unchanged. With kApplyUmask the mode goes through open, so the kernel applies the umask;
// otherwise the file starts as 0600 and fchmod then sets the exact bits.
nsresult CreateProcessTemporary(std::string_view aDir, std::string_view aPrefix, std::string_view aSuffix,
                                std::string& aPath, int& aFd, int aMode) {
  aFd = -1;
  bool umasked = (aMode & AtomicFileWriter::kApplyUmask) != 0;
  mode_t mode = mode_t(aMode & 07777);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string base = std::string(aDir) + "/" + std::string(aPrefix) + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char random[kRandomDigits + 1];
    snprintf(random, sizeof(random), "%016llx", (unsigned long long)rng());
    std::string path = base + random + std::string(aSuffix);
    // Exclusive and never through a link: a name planted there cannot
    // redirect the write.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, umasked ? mode : 0600);
    if (fd < 0) {
      // A taken name costs one attempt and a new random number; other errors would recur, so they
      // end the loop.
      if (errno == EEXIST) continue;
      return FromErrno(errno);
    }
    // The umask may have narrowed the mode; set exactly what was asked.
    if (!umasked && fchmod(fd, mode) != 0) {
      // close and unlink may overwrite errno, so it is saved first.
      int err = errno;
      close(fd);
      unlink(path.c_str());
      return FromErrno(err);
    }
    aFd = fd;
    aPath = std::move(path);
    return NS_OK;
  }
  return NS_ERROR_FILE_ALREADY_EXISTS;
}

// The mode comes from aForceMode if given, else from the existing target, else from aNewFileMode.
// Replacing a 0640 file with a new-file mode of 0600 and no forced mode therefore keeps 0640.
nsresult AtomicFileWriter::Open(std::string_view aTarget, int aNewFileMode, int aForceMode) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aTarget.empty() || aTarget.find('\0') != std::string_view::npos) return NS_ERROR_FILE_INVALID_PATH;
  if (LeafName(aTarget).empty()) return NS_ERROR_FILE_INVALID_PATH;
  mTarget.assign(aTarget);
  mWriteResult = NS_OK;

  int mode = aNewFileMode & 07777;
  bool umasked = (aNewFileMode & kApplyUmask) && aForceMode == kKeepMode;
  // lstat: a link at the target is replaced by the new file, so what it
  // points to lends no mode.
  struct stat st;
  if (lstat(mTarget.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return NS_ERROR_FILE_IS_DIRECTORY;
    mode = int(st.st_mode & 07777);
    umasked = false;
  }
  if (aForceMode != kKeepMode) mode = aForceMode & 07777;

  RemoveStaleTemporaries(mTarget);

  std::string temp;
  int fd = -1;
  // The temporary shares the target's directory because rename cannot cross file systems.
  nsresult rv = CreateProcessTemporary(DirName(mTarget), TempPrefix(LeafName(mTarget)), "", temp, fd,
                                       umasked ? mode | kApplyUmask : mode);
  if (NS_FAILED(rv)) return rv;
  mFd = fd;
  mTemp = std::move(temp);
  return NS_OK;
}

nsresult AtomicFileWriter::Write(std::string_view aData) {
  if (mFd < 0) return NS_ERROR_NOT_INITIALIZED;
  // After one failure the content has a gap, so later data is refused with the same error.
  if (NS_FAILED(mWriteResult)) return mWriteResult;
  if (int err = WriteAllToFd(mFd, aData.data(), aData.size())) mWriteResult = FromErrno(err);
  return mWriteResult;
}

// The order matters: data is flushed before the rename, so the target's name cannot reach the disk
// ahead of its content. On failure the temporary is removed and the target keeps its old content.
nsresult AtomicFileWriter::Commit() {
  if (mFd < 0) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = mWriteResult;
  if (NS_SUCCEEDED(rv))
    if (int err = SyncFd(mFd)) rv = FromErrno(err);
  int fd = mFd;
  mFd = -1;
  // close can report a delayed write error, so its result is checked before the rename.
  if (close(fd) != 0 && NS_SUCCEEDED(rv)) rv = FromErrno(errno);
  if (NS_SUCCEEDED(rv))
    if (int err = RenamePath(mTemp.c_str(), mTarget.c_str())) rv = FromErrno(err);
  if (NS_FAILED(rv)) {
    unlink(mTemp.c_str());
    PR_LOG(AtomicFileLog(), PR_LOG_ERROR,
           ("replacing %s failed: 0x%08x", EscapeForLog(nsCString(mTarget)).get(), unsigned(rv)));
    mTemp.clear();
    return rv;
  }
  mTemp.clear();
  // The new content is in place: a directory that will not flush makes the
  // rename less durable, not undone, so it is no failure of the write.
  nsresult syncRv = SyncParentDirectory(mTarget);
  if (NS_FAILED(syncRv))
    PR_LOG(AtomicFileLog(), PR_LOG_WARNING,
           ("directory of %s not flushed: 0x%08x", EscapeForLog(nsCString(mTarget)).get(), unsigned(syncRv)));
  return NS_OK;
}

// Readers still see a whole file, but without the flushes a crash soon afterwards may lose the new
// content.
nsresult AtomicFileWriter::CommitUnsynced() {
  if (mFd < 0) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = mWriteResult;
  int fd = mFd;
  mFd = -1;
  if (close(fd) != 0 && NS_SUCCEEDED(rv)) rv = FromErrno(errno);
  if (NS_SUCCEEDED(rv))
    if (int err = RenamePath(mTemp.c_str(), mTarget.c_str())) rv = FromErrno(err);
  if (NS_FAILED(rv)) unlink(mTemp.c_str());
  mTemp.clear();
  return rv;
}

// Does nothing after either commit, since both reset mFd.
void AtomicFileWriter::Abandon() {
  if (mFd < 0) return;
  close(mFd);
  mFd = -1;
  unlink(mTemp.c_str());
  mTemp.clear();
}

nsresult WriteFileAtomically(std::string_view aPath, std::string_view aData, int aNewFileMode, int aForceMode) {
  AtomicFileWriter w;
  nsresult rv = w.Open(aPath, aNewFileMode, aForceMode);
  if (NS_FAILED(rv)) return rv;
  rv = w.Write(aData);
  if (NS_FAILED(rv)) return rv;
  return w.Commit();
}

}  // namespace tw
