#include "nsFileStreams.h"

#include <prio.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "nsIFile.h"
#include "nsIOLog.h"

static const size_t kReadAhead = 4096;

nsresult NS_ErrorFromErrno(int aErrno) {
  switch (aErrno) {
    case ENOENT:
    case ENOTDIR:
      return NS_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case EEXIST:
      return NS_ERROR_FILE_ALREADY_EXISTS;
    case EISDIR:
      return NS_ERROR_FILE_IS_DIRECTORY;
    case ENOSPC:
    case EDQUOT:
      return NS_ERROR_FILE_NO_DEVICE_SPACE;
    case EFBIG:
      return NS_ERROR_FILE_TOO_BIG;
    case ENAMETOOLONG:
      return NS_ERROR_FILE_NAME_TOO_LONG;
    case EROFS:
      return NS_ERROR_FILE_READ_ONLY;
    case ENOMEM:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_BASE_STREAM_OSERROR;
  }
}

static nsresult PathOfFile(nsIFile* aFile, nsACString& aPath) {
  NS_ENSURE_ARG_POINTER(aFile);
  return aFile->GetNativePath(aPath);
}

// --- nsFileStreamBase

nsFileStreamBase::~nsFileStreamBase() { CloseFd(); }

nsresult nsFileStreamBase::OpenPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aPath.IsEmpty()) return NS_ERROR_FILE_INVALID_PATH;
  int flags = O_CLOEXEC;
  if (aIOFlags & PR_RDWR) {
    flags |= O_RDWR;
  } else if (aIOFlags & PR_WRONLY) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (aIOFlags & PR_CREATE_FILE) flags |= O_CREAT;
  if (aIOFlags & PR_APPEND) flags |= O_APPEND;
  if (aIOFlags & PR_TRUNCATE) flags |= O_TRUNC;
  if (aIOFlags & PR_SYNC) flags |= O_SYNC;
  if (aIOFlags & PR_EXCL) flags |= O_EXCL;
  int fd;
  do {
    fd = open(aPath.get(), flags, mode_t(aPerm));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    nsresult rv = NS_ErrorFromErrno(errno);
    TW_LOG_IO("open %s failed: errno %d", EscapeForLog(aPath).get(), errno);
    return rv;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return NS_ERROR_FILE_IS_DIRECTORY;
  }
  mFd = fd;
  mPath = aPath;
  return NS_OK;
}

nsresult nsFileStreamBase::CloseFd() {
  if (mFd < 0) return NS_OK;
  int rc = close(mFd);
  mFd = -1;
  // A failed close may mean lost data (NFS, quota): report it.
  return rc == 0 || errno == EINTR ? NS_OK : NS_ErrorFromErrno(errno);
}

nsresult nsFileStreamBase::SeekFd(int32_t aWhence, int64_t aOffset) {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  int whence;
  switch (aWhence) {
    case nsISeekableStream::NS_SEEK_SET:
      whence = SEEK_SET;
      break;
    case nsISeekableStream::NS_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case nsISeekableStream::NS_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return NS_ERROR_INVALID_ARG;
  }
  if (lseek(mFd, off_t(aOffset), whence) < 0) return errno == EINVAL ? NS_ERROR_INVALID_ARG : NS_ErrorFromErrno(errno);
  return NS_OK;
}

nsresult nsFileStreamBase::TellFd(int64_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  off_t pos = lseek(mFd, 0, SEEK_CUR);
  if (pos < 0) return NS_ErrorFromErrno(errno);
  *aResult = int64_t(pos);
  return NS_OK;
}

nsresult nsFileStreamBase::SetEOFFd() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  off_t pos = lseek(mFd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(mFd, pos) != 0) return NS_ErrorFromErrno(errno);
  return NS_OK;
}

// --- nsFileInputStream

NS_IMPL_ISUPPORTS(nsFileInputStream, nsIFileInputStream, nsIInputStream, nsISeekableStream, nsILineInputStream)

nsFileInputStream::~nsFileInputStream() { Close(); }

NS_IMETHODIMP nsFileInputStream::Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) {
  nsCString path;
  nsresult rv = PathOfFile(aFile, path);
  if (NS_FAILED(rv)) return rv;
  return InitWithPath(path, aIOFlags, aPerm, aBehaviorFlags);
}

NS_IMETHODIMP nsFileInputStream::InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                                              int32_t aBehaviorFlags) {
  if (aIOFlags == -1) aIOFlags = PR_RDONLY;
  if (aPerm == -1) aPerm = 0;
  mBehaviorFlags = aBehaviorFlags;
  return OpenPath(aPath, aIOFlags, aPerm);
}

NS_IMETHODIMP nsFileInputStream::Close() {
  mBuf.clear();
  mBufPos = 0;
  if (mFd < 0) return NS_OK;
  nsresult rv = CloseFd();
  if (mBehaviorFlags & DELETE_ON_CLOSE) unlink(mPath.get());
  return rv;
}

NS_IMETHODIMP nsFileInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  struct stat st;
  if (fstat(mFd, &st) != 0) return NS_ErrorFromErrno(errno);
  off_t pos = lseek(mFd, 0, SEEK_CUR);
  if (pos < 0) return NS_ErrorFromErrno(errno);
  uint64_t left = uint64_t(st.st_size > pos ? st.st_size - pos : 0) + Buffered();
  *aAvailable = left > UINT32_MAX ? UINT32_MAX : uint32_t(left);
  return NS_OK;
}

NS_IMETHODIMP nsFileInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  if (aCount == 0) return NS_OK;
  NS_ENSURE_ARG_POINTER(aBuf);
  if (Buffered()) {
    size_t n = std::min<size_t>(aCount, Buffered());
    memcpy(aBuf, mBuf.data() + mBufPos, n);
    mBufPos += n;
    *aReadCount = uint32_t(n);
    return NS_OK;
  }
  ssize_t got;
  do {
    got = read(mFd, aBuf, aCount);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return NS_ErrorFromErrno(errno);
  *aReadCount = uint32_t(got);
  if (got == 0 && (mBehaviorFlags & CLOSE_ON_EOF)) Close();
  return NS_OK;
}

NS_IMETHODIMP nsFileInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                              uint32_t* aReadCount) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsFileInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

nsresult nsFileInputStream::Fill(bool* aGotMore) {
  *aGotMore = false;
  if (mBufPos > 0) {
    mBuf.erase(0, mBufPos);
    mBufPos = 0;
  }
  size_t old = mBuf.size();
  mBuf.resize(old + kReadAhead);
  ssize_t got;
  do {
    got = read(mFd, &mBuf[old], kReadAhead);
  } while (got < 0 && errno == EINTR);
  mBuf.resize(old + (got > 0 ? size_t(got) : 0));
  if (got < 0) return NS_ErrorFromErrno(errno);
  *aGotMore = got > 0;
  return NS_OK;
}

NS_IMETHODIMP nsFileInputStream::ReadLine(nsACString& aLine, PRBool* aMore) {
  NS_ENSURE_ARG_POINTER(aMore);
  aLine.Truncate();
  *aMore = PR_FALSE;
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  size_t scanFrom = mBufPos;
  for (;;) {
    size_t end = mBuf.find_first_of("\r\n", scanFrom);
    if (end != std::string::npos) {
      // A CR at the end of what we have may be the first half of CRLF.
      if (mBuf[end] == '\r' && end + 1 == mBuf.size()) {
        bool more = false;
        size_t offset = end - mBufPos;
        nsresult rv = Fill(&more);
        if (NS_FAILED(rv)) return rv;
        end = mBufPos + offset;
        if (more) {
          scanFrom = end;
          continue;
        }
      }
      aLine.Assign(mBuf.data() + mBufPos, end - mBufPos);
      size_t next = end + 1;
      if (mBuf[end] == '\r' && next < mBuf.size() && mBuf[next] == '\n') ++next;
      mBufPos = next;
      // More lines follow unless the file ends right here.
      if (!Buffered()) {
        bool more = false;
        nsresult rv = Fill(&more);
        if (NS_FAILED(rv)) return rv;
        *aMore = more;
      } else {
        *aMore = PR_TRUE;
      }
      return NS_OK;
    }
    size_t scanned = mBuf.size() - mBufPos;  // Fill moves the unread bytes to the front
    bool more = false;
    nsresult rv = Fill(&more);
    if (NS_FAILED(rv)) return rv;
    scanFrom = mBufPos + scanned;
    if (!more) {
      aLine.Assign(mBuf.data() + mBufPos, Buffered());
      mBufPos = mBuf.size();
      *aMore = PR_FALSE;
      return NS_OK;
    }
  }
}

NS_IMETHODIMP nsFileInputStream::Seek(int32_t aWhence, int64_t aOffset) {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  if (aWhence == NS_SEEK_CUR) aOffset -= int64_t(Buffered());
  if (aWhence == NS_SEEK_SET && aOffset < 0) return NS_ERROR_INVALID_ARG;
  nsresult rv = SeekFd(aWhence, aOffset);
  if (NS_SUCCEEDED(rv)) {
    mBuf.clear();
    mBufPos = 0;
  }
  return rv;
}

NS_IMETHODIMP nsFileInputStream::Tell(int64_t* aResult) {
  nsresult rv = TellFd(aResult);
  if (NS_SUCCEEDED(rv)) *aResult -= int64_t(Buffered());
  return rv;
}

NS_IMETHODIMP nsFileInputStream::SetEOF() { return NS_ERROR_NOT_IMPLEMENTED; }

// --- nsFileOutputStream

NS_IMPL_ISUPPORTS(nsFileOutputStream, nsIFileOutputStream, nsIOutputStream, nsISeekableStream)

nsFileOutputStream::~nsFileOutputStream() { CloseFd(); }

NS_IMETHODIMP nsFileOutputStream::Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) {
  nsCString path;
  nsresult rv = PathOfFile(aFile, path);
  if (NS_FAILED(rv)) return rv;
  return InitWithPath(path, aIOFlags, aPerm, aBehaviorFlags);
}

NS_IMETHODIMP nsFileOutputStream::InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                                               int32_t aBehaviorFlags) {
  if (aIOFlags == -1) aIOFlags = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE;
  if (aPerm == -1) aPerm = 0664;
  return OpenPath(aPath, aIOFlags, aPerm);
}

NS_IMETHODIMP nsFileOutputStream::Close() { return CloseFd(); }

NS_IMETHODIMP nsFileOutputStream::Flush() { return mFd < 0 ? NS_BASE_STREAM_CLOSED : NS_OK; }

nsresult nsFileOutputStream::WriteAll(const char* aBuf, uint32_t aCount) {
  while (aCount > 0) {
    ssize_t put = write(mFd, aBuf, aCount);
    if (put < 0) {
      if (errno == EINTR) continue;
      return NS_ErrorFromErrno(errno);
    }
    aBuf += put;
    aCount -= uint32_t(put);
  }
  return NS_OK;
}

NS_IMETHODIMP nsFileOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  if (aCount == 0) return NS_OK;
  NS_ENSURE_ARG_POINTER(aBuf);
  nsresult rv = WriteAll(aBuf, aCount);
  if (NS_FAILED(rv)) return rv;
  *aWritten = aCount;
  return NS_OK;
}

NS_IMETHODIMP nsFileOutputStream::WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aFromStream);
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  char buf[4096];
  while (aCount > 0) {
    uint32_t got = 0;
    nsresult rv = aFromStream->Read(buf, std::min<uint32_t>(aCount, sizeof(buf)), &got);
    if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    if (got == 0) break;
    uint32_t put = 0;
    rv = Write(buf, got, &put);
    if (NS_FAILED(rv)) return rv;
    *aWritten += put;
    aCount -= got;
  }
  return NS_OK;
}

NS_IMETHODIMP nsFileOutputStream::WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount,
                                                uint32_t* aWritten) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsFileOutputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsFileOutputStream::Seek(int32_t aWhence, int64_t aOffset) {
  if (aWhence == NS_SEEK_SET && aOffset < 0) return NS_ERROR_INVALID_ARG;
  return SeekFd(aWhence, aOffset);
}
NS_IMETHODIMP nsFileOutputStream::Tell(int64_t* aResult) { return TellFd(aResult); }
NS_IMETHODIMP nsFileOutputStream::SetEOF() { return SetEOFFd(); }

// --- nsSafeFileOutputStream

NS_IMPL_ADDREF_INHERITED(nsSafeFileOutputStream, nsFileOutputStream)
NS_IMPL_RELEASE_INHERITED(nsSafeFileOutputStream, nsFileOutputStream)
NS_INTERFACE_MAP_BEGIN(nsSafeFileOutputStream)
  NS_INTERFACE_MAP_ENTRY(nsISafeOutputStream)
NS_INTERFACE_MAP_END_INHERITING(nsFileOutputStream)

nsSafeFileOutputStream::~nsSafeFileOutputStream() { Abandon(); }

// Copies the target into the temporary file, for callers that append.
static nsresult CopyFileContent(const char* aFrom, int aToFd) {
  int from = open(aFrom, O_RDONLY | O_CLOEXEC);
  if (from < 0) return errno == ENOENT ? NS_OK : NS_ErrorFromErrno(errno);
  char buf[8192];
  nsresult rv = NS_OK;
  for (;;) {
    ssize_t got = read(from, buf, sizeof(buf));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      rv = NS_ErrorFromErrno(errno);
      break;
    }
    if (got == 0) break;
    const char* p = buf;
    while (got > 0) {
      ssize_t put = write(aToFd, p, size_t(got));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        close(from);
        return NS_ErrorFromErrno(errno);
      }
      p += put;
      got -= put;
    }
  }
  close(from);
  return rv;
}

NS_IMETHODIMP nsSafeFileOutputStream::InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                                                   int32_t aBehaviorFlags) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aPath.IsEmpty()) return NS_ERROR_FILE_INVALID_PATH;
  if (aIOFlags == -1) aIOFlags = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE;
  if (aPerm == -1) aPerm = 0664;
  // A replaced file keeps its permissions (a password file stays 0600).
  struct stat st;
  bool targetExists = stat(aPath.get(), &st) == 0;
  if (targetExists) {
    if (S_ISDIR(st.st_mode)) return NS_ERROR_FILE_IS_DIRECTORY;
    aPerm = int32_t(st.st_mode & 07777);
  } else if (!(aIOFlags & PR_CREATE_FILE)) {
    return NS_ERROR_FILE_NOT_FOUND;
  }
  if (targetExists && (aIOFlags & PR_EXCL) && (aIOFlags & PR_CREATE_FILE)) return NS_ERROR_FILE_ALREADY_EXISTS;
  mTargetPath = aPath;
  // The temporary file sits beside the target so the rename stays on one
  // file system.
  int32_t tempFlags = PR_WRONLY | PR_CREATE_FILE | PR_EXCL;
  nsresult rv = NS_ERROR_FILE_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && rv == NS_ERROR_FILE_ALREADY_EXISTS; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "-%d-%08lx.tmp", int(getpid()), (unsigned long)(random() & 0xffffffffUL));
    nsCString temp(aPath);
    temp.Append(suffix);
    rv = OpenPath(temp, tempFlags, aPerm);
  }
  if (NS_FAILED(rv)) return rv;
  // The umask may have narrowed the mode; the target's own wins.
  if (targetExists) fchmod(mFd, st.st_mode & 07777);
  if (targetExists && (aIOFlags & PR_APPEND) && !(aIOFlags & PR_TRUNCATE)) {
    rv = CopyFileContent(aPath.get(), mFd);
    if (NS_FAILED(rv)) {
      Abandon();
      return rv;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsSafeFileOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  nsresult rv = nsFileOutputStream::Write(aBuf, aCount, aWritten);
  if (NS_FAILED(rv) && NS_SUCCEEDED(mWriteResult)) mWriteResult = rv;
  return rv;
}

void nsSafeFileOutputStream::Abandon() {
  if (mFd < 0) return;
  CloseFd();
  unlink(mPath.get());
  TW_LOG_IO("(%p) abandoned %s", this, EscapeForLog(mTargetPath).get());
}

NS_IMETHODIMP nsSafeFileOutputStream::Close() {
  // Closing without Finish throws the new content away.
  Abandon();
  return NS_OK;
}

NS_IMETHODIMP nsSafeFileOutputStream::Finish() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  nsresult rv = mWriteResult;
  if (NS_SUCCEEDED(rv) && fsync(mFd) != 0) rv = NS_ErrorFromErrno(errno);
  if (NS_FAILED(rv)) {
    Abandon();
    return rv;
  }
  rv = CloseFd();
  if (NS_SUCCEEDED(rv) && rename(mPath.get(), mTargetPath.get()) != 0) rv = NS_ErrorFromErrno(errno);
  if (NS_FAILED(rv)) {
    unlink(mPath.get());
    return rv;
  }
  return NS_OK;
}
