/*
 * Wraps the POSIX open, write, fsync, rename and unlink calls, and turns errno values into
 * nsresult codes for file or stream callers. Before its system call each of these wrappers asks
 * whether a fault is due; while a FileFaultScope lives, a chosen call fails with a chosen errno
 * and the disk is not touched. The fault settings are shared by the whole process, so two scopes
 * must not overlap. Apart from OpenPath, the wrappers return 0 or the errno itself.
 */
#include "nsPosixFile.h"

#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

#include "nsFileFaults.h"

namespace tw {

namespace {

struct ErrnoRow {
  int mErrno;
  nsresult mFile;
  nsresult mStream;
};

// One errno may read differently to the two kinds of caller: ENOTDIR is
// NS_ERROR_FILE_NOT_DIRECTORY for a file but NS_ERROR_FILE_NOT_FOUND for a stream.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, NS_ERROR_FILE_NOT_FOUND, NS_ERROR_FILE_NOT_FOUND},
    {ENOTDIR, NS_ERROR_FILE_NOT_DIRECTORY, NS_ERROR_FILE_NOT_FOUND},
    {EEXIST, NS_ERROR_FILE_ALREADY_EXISTS, NS_ERROR_FILE_ALREADY_EXISTS},
    {EACCES, NS_ERROR_FILE_ACCESS_DENIED, NS_ERROR_FILE_ACCESS_DENIED},
    {EPERM, NS_ERROR_FILE_ACCESS_DENIED, NS_ERROR_FILE_ACCESS_DENIED},
    {EISDIR, NS_ERROR_FILE_IS_DIRECTORY, NS_ERROR_FILE_IS_DIRECTORY},
    {ENOTEMPTY, NS_ERROR_FILE_DIR_NOT_EMPTY, NS_BASE_STREAM_OSERROR},
    {ENOSPC, NS_ERROR_FILE_DISK_FULL, NS_ERROR_FILE_NO_DEVICE_SPACE},
    {EDQUOT, NS_ERROR_FILE_DISK_FULL, NS_ERROR_FILE_NO_DEVICE_SPACE},
    {EROFS, NS_ERROR_FILE_READ_ONLY, NS_ERROR_FILE_READ_ONLY},
    {ENAMETOOLONG, NS_ERROR_FILE_NAME_TOO_LONG, NS_ERROR_FILE_NAME_TOO_LONG},
    {EFBIG, NS_ERROR_FILE_TOO_BIG, NS_ERROR_FILE_TOO_BIG},
    {ELOOP, NS_ERROR_FILE_UNRESOLVABLE_SYMLINK, NS_BASE_STREAM_OSERROR},
    {EBUSY, NS_ERROR_FILE_IS_LOCKED, NS_BASE_STREAM_OSERROR},
    {ETXTBSY, NS_ERROR_FILE_IS_LOCKED, NS_BASE_STREAM_OSERROR},
    {EXDEV, NS_ERROR_FILE_COPY_OR_MOVE_FAILED, NS_BASE_STREAM_OSERROR},
    {ENOMEM, NS_ERROR_OUT_OF_MEMORY, NS_ERROR_OUT_OF_MEMORY},
};

std::atomic<bool> gFaultsOn{false};
std::atomic<uint32_t> gCounts[kAllFileOpCount];
std::atomic<int> gFaultOp{-1};
std::atomic<uint32_t> gFaultNth{0};
std::atomic<int> gFaultErrno{0};
std::atomic<bool> gFired{false};
std::mutex gOpenPathLock;
std::string gOpenPath;  // opens of this name fail while the faults are on
int gOpenPathErrno = 0;

}  // namespace

const char* FileOpName(FileOp aOp) {
  // Indexed by FileOp, so the names must stay in the order of the enum.
  static const char* const kNames[kAllFileOpCount] = {"write", "flush", "sync", "rename", "remove", "open", "read"};
  return kNames[int(aOp)];
}

int FileFaultFor(FileOp aOp) {
  if (!gFaultsOn.load(std::memory_order_relaxed)) return 0;
  // fetch_add gives the count before this call, so n starts at 1. With aNth 2 the first call gets
  // 1 and passes, the second gets 2 and fails, the third passes again.
  uint32_t n = gCounts[int(aOp)].fetch_add(1) + 1;
  if (gFaultOp.load() != int(aOp) || n != gFaultNth.load()) return 0;
  gFired = true;
  return gFaultErrno.load();
}

int FileOpenFaultFor(const char* aPath) {
  if (!gFaultsOn.load(std::memory_order_relaxed)) return 0;
  if (int err = FileFaultFor(FileOp::kOpen)) return err;
  std::lock_guard<std::mutex> guard(gOpenPathLock);
  // The names are compared as text, so another spelling of the same path does not match. Unlike
  // the counted fault, this one hits every matching open.
  if (gOpenPath.empty() || !aPath || gOpenPath != aPath) return 0;
  gFired = true;
  return gOpenPathErrno;
}

FileFaultScope::FileFaultScope(std::string_view aOpenPath, int aErrno) : FileFaultScope() {
  std::lock_guard<std::mutex> guard(gOpenPathLock);
  gOpenPath = aOpenPath;
  gOpenPathErrno = aErrno;
}

FileFaultScope::FileFaultScope(FileOp aOp, uint32_t aNth, int aErrno) {
  for (auto& count : gCounts) count = 0;
  // An aNth of 0 arms no counted fault; the calls are still counted.
  gFaultOp = aNth ? int(aOp) : -1;
  gFaultNth = aNth;
  gFaultErrno = aErrno;
  gFired = false;
  gFaultsOn = true;
}

FileFaultScope::~FileFaultScope() {
  // gCounts and gFired keep their values until the next scope resets them.
  gFaultsOn = false;
  gFaultOp = -1;
  std::lock_guard<std::mutex> guard(gOpenPathLock);
  gOpenPath.clear();
}

uint32_t FileFaultScope::Count(FileOp aOp) { return gCounts[int(aOp)].load(); }
bool FileFaultScope::Fired() { return gFired.load(); }

int SyncFd(int aFd) {
  if (int err = FileFaultFor(FileOp::kSync)) return err;
  return fsync(aFd) == 0 ? 0 : errno;
}

int OpenPath(const char* aPath, int aFlags, int aMode) {
  // Callers read the reason from errno, as after open(), so an injected fault has to set it too.
  if (int err = FileOpenFaultFor(aPath)) {
    errno = err;
    return -1;
  }
  int fd;
  do {
    fd = open(aPath, aFlags, mode_t(aMode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int RenamePath(const char* aFrom, const char* aTo) {
  if (int err = FileFaultFor(FileOp::kRename)) return err;
  return rename(aFrom, aTo) == 0 ? 0 : errno;
}

int RemovePath(const char* aPath) {
  if (int err = FileFaultFor(FileOp::kRemove)) return err;
  return unlink(aPath) == 0 ? 0 : errno;
}

nsresult ResultForErrno(int aErrno, ErrnoFor aFor) {
  // errno 0 means the call did not say; a stream still reports a failure.
  if (aErrno == 0) return aFor == ErrnoFor::kFile ? NS_OK : NS_BASE_STREAM_OSERROR;
  for (const ErrnoRow& row : kErrnoRows)
    if (row.mErrno == aErrno) return aFor == ErrnoFor::kFile ? row.mFile : row.mStream;
  return aFor == ErrnoFor::kFile ? NS_ERROR_FAILURE : NS_BASE_STREAM_OSERROR;
}

namespace {
// aOffset -1: at the descriptor's offset.
int WriteAll(int aFd, const void* aData, size_t aSize, int64_t aOffset) {
  const char* p = static_cast<const char*>(aData);
  // Asked once per request, not per write(), so short writes do not shift the count; an empty
  // request is not counted.
  if (aSize > 0)
    if (int err = FileFaultFor(FileOp::kWrite)) return err;
  while (aSize > 0) {
    ssize_t put = aOffset < 0 ? write(aFd, p, aSize) : pwrite(aFd, p, aSize, off_t(aOffset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this a write that makes no progress would loop forever.
    if (put == 0) return EIO;
    p += put;
    aSize -= size_t(put);
    // With 10 bytes for offset 100 and 4 written, the next round puts 6 at 104. An offset of -1
    // must stay negative to keep selecting write().
    if (aOffset >= 0) aOffset += put;
  }
  return 0;
}
}  // namespace

int WriteAllToFd(int aFd, const void* aData, size_t aSize) { return WriteAll(aFd, aData, aSize, -1); }

int WriteAllToFdAt(int aFd, const void* aData, size_t aSize, int64_t aOffset) {
  // WriteAll would take a negative offset as a request for the descriptor's own position.
  if (aOffset < 0) return EINVAL;
  return WriteAll(aFd, aData, aSize, aOffset);
}

// Copies from the current offset of aFromFd to its end and closes neither descriptor. On failure
// the blocks already written stay in aToFd.
int CopyFdContent(int aFromFd, int aToFd) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(aFromFd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (int err = WriteAllToFd(aToFd, buffer, size_t(got))) return err;
  }
}

}  // namespace tw
