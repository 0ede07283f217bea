#include "nsAtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "nsLog.h"
#include "nsPosixFile.h"

TW_LAZY_LOG_MODULE(AtomicFileLog, "AtomicFile")

namespace tw {

namespace {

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

std::string TempPrefix(std::string_view aLeaf) { return std::string(aLeaf) + ".tmp-"; }

nsresult FromErrno(int aErrno) { return ResultForErrno(aErrno); }

}  // namespace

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

void RemoveStaleTemporaries(std::string_view aTarget) {
  std::string dir(DirName(aTarget));
  std::string prefix = TempPrefix(LeafName(aTarget));
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // "<pid>-<random>": only a dead writer's file is ours to remove.
    std::string rest(name.substr(prefix.size()));
    char* end = nullptr;
    errno = 0;
    long pid = strtol(rest.c_str(), &end, 10);
    if (errno || end == rest.c_str() || *end != '-' || pid <= 0) continue;
    if (pid == long(getpid())) continue;  // another writer of ours, maybe still busy
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) continue;
    std::string full = dir + "/" + std::string(name);
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(full.c_str()) == 0)
      PR_LOG(AtomicFileLog(), PR_LOG_DEBUG, ("removed stale temporary %s", EscapeForLog(nsCString(full)).get()));
  }
  closedir(d);
}

nsresult AtomicFileWriter::Open(std::string_view aTarget, int aNewFileMode, int aForceMode) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aTarget.empty() || aTarget.find('\0') != std::string_view::npos) return NS_ERROR_FILE_INVALID_PATH;
  if (LeafName(aTarget).empty()) return NS_ERROR_FILE_INVALID_PATH;
  mTarget.assign(aTarget);
  mWriteResult = NS_OK;

  int mode = aNewFileMode & 07777;
  bool umasked = (aNewFileMode & kApplyUmask) && aForceMode == kKeepMode;
  struct stat st;
  if (stat(mTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return NS_ERROR_FILE_IS_DIRECTORY;
    mode = int(st.st_mode & 07777);
    umasked = false;
  }
  if (aForceMode != kKeepMode) mode = aForceMode & 07777;

  RemoveStaleTemporaries(mTarget);

  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string base = std::string(DirName(mTarget)) + "/" + TempPrefix(LeafName(mTarget)) + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    snprintf(suffix, sizeof(suffix), "%016llx", (unsigned long long)rng());
    std::string temp = base + suffix;
    // Exclusive and never through a link: a name planted there cannot
    // redirect the write.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, umasked ? mode_t(mode) : 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FromErrno(errno);
    }
    // The umask may have narrowed the mode; set exactly what was asked.
    if (!umasked && fchmod(fd, mode_t(mode)) != 0) {
      int err = errno;
      close(fd);
      unlink(temp.c_str());
      return FromErrno(err);
    }
    mFd = fd;
    mTemp = std::move(temp);
    return NS_OK;
  }
  return NS_ERROR_FILE_ALREADY_EXISTS;
}

nsresult AtomicFileWriter::Write(std::string_view aData) {
  if (mFd < 0) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(mWriteResult)) return mWriteResult;
  if (int err = WriteAllToFd(mFd, aData.data(), aData.size())) mWriteResult = FromErrno(err);
  return mWriteResult;
}

nsresult AtomicFileWriter::Commit() {
  if (mFd < 0) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = mWriteResult;
  if (NS_SUCCEEDED(rv))
    if (int err = SyncFd(mFd)) rv = FromErrno(err);
  int fd = mFd;
  mFd = -1;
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
