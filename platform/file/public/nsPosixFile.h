// The POSIX calls under the file and stream classes: what a failed call's
// errno means as a result, and the loops that write and copy whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nsError.h"

namespace tw {

// Files (nsIFile, the atomic writer) and streams give a few errors codes
// of their own: a stream says NS_ERROR_FILE_NO_DEVICE_SPACE for a full
// disk and NS_BASE_STREAM_OSERROR for what has no code; a file says
// NS_ERROR_FILE_DISK_FULL and NS_ERROR_FAILURE. Both read this one table.
enum class ErrnoFor { kFile, kStream };
nsresult ResultForErrno(int aErrno, ErrnoFor aFor = ErrnoFor::kFile);

// Writes all of aData, retrying short writes and EINTR; 0 or the errno.
int WriteAllToFd(int aFd, const void* aData, size_t aSize);
// The same at aOffset (pwrite): the descriptor's own offset stays.
int WriteAllToFdAt(int aFd, const void* aData, size_t aSize, int64_t aOffset);

// Copies from aFromFd's offset to its end onto aToFd; 0 or the errno.
int CopyFdContent(int aFromFd, int aToFd);

// fsync, rename, unlink and open as the file code makes them (where a test's
// FileFaultScope can fail them): 0 or the errno.
int SyncFd(int aFd);
// open(2) as the file code makes it (retrying EINTR): the descriptor, or -1
// with errno set.
int OpenPath(const char* aPath, int aFlags, int aMode = 0);
int RenamePath(const char* aFrom, const char* aTo);
int RemovePath(const char* aPath);

}  // namespace tw
