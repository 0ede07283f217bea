/*
 * Implements blocking file streams over POSIX descriptors: one for input, one for output, and a
 * safe output that replaces its target in a single step. All three open through a shared base that
 * holds mFd, where -1 means closed, and turns errno into nsresult. Input keeps read-ahead bytes
 * for ReadLine, so Read, Seek, Tell and Available correct for the descriptor standing ahead of the
 * reader. Safe output writes to a temporary file, remembers the first failed Write, and touches
 * the target only in Finish; Close or destruction before that discards the new content.
 */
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
#include "nsFileFaults.h"
#include "nsPosixFile.h"

// The block size by which Fill extends the line buffer; Read goes straight to the descriptor once
// that buffer is empty.
static const size_t kReadAhead = 4096;

static nsresult ResultForErrno(int aErrno) { return tw::ResultForErrno(aErrno, tw::ErrnoFor::kStream); }

static nsresult PathOfFile(nsIFile* aFile, nsACString& aPath) {
  NS_ENSURE_ARG_POINTER(aFile);
  return aFile->GetNativePath(aPath);
}

// --- nsFileStreamBase

nsFileStreamBase::~nsFileStreamBase() { CloseFd(); }

// Translates NSPR flags into open() flags. mFd and mPath are set at the very end, so a failed call
// leaves the stream closed and it can be opened again.
nsresult nsFileStreamBase::OpenPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aPath.IsEmpty()) return NS_ERROR_FILE_INVALID_PATH;
  int flags = O_CLOEXEC;
  // PR_RDWR is tested first, and flags with neither write bit fall through to read-only.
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
  int fd = tw::OpenPath(aPath.get(), flags, aPerm);
  if (fd < 0) {
    // The result is taken from errno before logging, which may itself change errno.
    nsresult rv = ResultForErrno(errno);
    TW_LOG_IO("open %s failed: errno %d", EscapeForLog(aPath).get(), errno);
    return rv;
  }
  // POSIX lets open() succeed on a directory for reading, so the type is checked on the
  // descriptor. If fstat itself fails, the file is kept.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return NS_ERROR_FILE_IS_DIRECTORY;
  }
  mFd = fd;
  mPath = aPath;
  return NS_OK;
}

// Closing twice is harmless: the second call finds mFd at -1 and returns NS_OK.
nsresult nsFileStreamBase::CloseFd() {
  if (mFd < 0) return NS_OK;
  int rc = close(mFd);
  // Cleared whatever close() returned. On Linux the number is released even after EINTR, and a
  // retry could close a descriptor that another thread has just been given.
  mFd = -1;
  // A failed close may mean lost data (NFS, quota): report it.
  return rc == 0 || errno == EINTR ? NS_OK : ResultForErrno(errno);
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
  // EINVAL here means the resulting position would be negative, which is the caller's mistake
  // rather than an I/O failure.
  if (lseek(mFd, off_t(aOffset), whence) < 0) return errno == EINVAL ? NS_ERROR_INVALID_ARG : ResultForErrno(errno);
  return NS_OK;
}

nsresult nsFileStreamBase::TellFd(int64_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  off_t pos = lseek(mFd, 0, SEEK_CUR);
  if (pos < 0) return ResultForErrno(errno);
  *aResult = int64_t(pos);
  return NS_OK;
}

// Makes the current position the file's length. At offset 100 in a 250-byte file the last 150
// bytes go; beyond the end, the file grows with zeros. The position itself does not move.
nsresult nsFileStreamBase::SetEOFFd() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  off_t pos = lseek(mFd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(mFd, pos) != 0) return ResultForErrno(errno);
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
  // -1 asks for the default and has to be replaced before OpenPath, which tests single bits: -1
  // has all of them set.
  if (aIOFlags == -1) aIOFlags = PR_RDONLY;
  if (aPerm == -1) aPerm = 0;
  mBehaviorFlags = aBehaviorFlags;
  nsresult rv = OpenPath(aPath, aIOFlags, aPerm);
  // A newly opened descriptor stands at 0, so the first Available needs no lseek. After a failure,
  // -1 makes the next Available ask the kernel.
  mFdPos = NS_SUCCEEDED(rv) ? 0 : -1;
  return rv;
}

// Also run by the destructor. The early return for a closed stream means that DELETE_ON_CLOSE
// removes the path once per open, not again on a second Close.
NS_IMETHODIMP nsFileInputStream::Close() {
  mBuf.clear();
  mBufPos = 0;
  mFdPos = -1;
  if (mFd < 0) return NS_OK;
  nsresult rv = CloseFd();
  // The file goes even when closing reported an error; that error is still what the caller gets.
  if (mBehaviorFlags & DELETE_ON_CLOSE) tw::RemovePath(mPath.get());
  return rv;
}

NS_IMETHODIMP nsFileInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  struct stat st;
  if (fstat(mFd, &st) != 0) return ResultForErrno(errno);
  off_t pos = off_t(mFdPos);
  // The offset is unknown after a relative or end-based seek; it is asked for once and then
  // tracked again.
  if (pos < 0) {
    pos = lseek(mFd, 0, SEEK_CUR);
    if (pos < 0) return ResultForErrno(errno);
    mFdPos = int64_t(pos);
  }
  // Bytes beyond the descriptor plus bytes read ahead. In a 10000-byte file with the descriptor at
  // 4096 and 4000 bytes unread in mBuf, that is 5904 + 4000 = 9904. A position past the end counts
  // as 0 rather than wrapping.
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
  // Read-ahead bytes come before anything from the descriptor, or data would arrive out of order.
  // The call stops there: with 10 bytes buffered, a request for 100 returns 10 and the next call
  // reads the file.
  if (Buffered()) {
    size_t n = std::min<size_t>(aCount, Buffered());
    memcpy(aBuf, mBuf.data() + mBufPos, n);
    mBufPos += n;
    *aReadCount = uint32_t(n);
    return NS_OK;
  }
  // A nonzero value is treated as the errno of a failed read, and the descriptor is not touched.
  if (int err = tw::FileFaultFor(tw::FileOp::kRead)) return ResultForErrno(err);
  ssize_t got;
  do {
    got = read(mFd, aBuf, aCount);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ResultForErrno(errno);
  if (mFdPos >= 0) mFdPos += got;
  *aReadCount = uint32_t(got);
  // aCount is nonzero here, so 0 bytes means the end of the file. This call still succeeds with a
  // count of 0; the next one reports NS_BASE_STREAM_CLOSED.
  if (got == 0 && (mBehaviorFlags & CLOSE_ON_EOF)) Close();
  return NS_OK;
}

NS_IMETHODIMP nsFileInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                              uint32_t* aReadCount) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// PR_FALSE makes nsInputStreamPump run this stream by dispatched events and take "nothing
// available" as the end.
NS_IMETHODIMP nsFileInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

// Drops the consumed bytes, then appends up to kReadAhead new ones. Since mBufPos becomes 0, an
// index into mBuf taken before the call is stale and callers must rebase it.
nsresult nsFileInputStream::Fill(bool* aGotMore) {
  *aGotMore = false;
  if (mBufPos > 0) {
    mBuf.erase(0, mBufPos);
    mBufPos = 0;
  }
  size_t old = mBuf.size();
  mBuf.resize(old + kReadAhead);
  ssize_t got;
  if (int err = tw::FileFaultFor(tw::FileOp::kRead)) {
    got = -1;
    // Lets the simulated failure leave through the same error path as a real one.
    errno = err;
  } else {
    do {
      got = read(mFd, &mBuf[old], kReadAhead);
    } while (got < 0 && errno == EINTR);
  }
  // Cuts the buffer back to what really arrived. After a failure or at the end of the file the
  // older unread bytes are still there.
  mBuf.resize(old + (got > 0 ? size_t(got) : 0));
  if (got < 0) return ResultForErrno(errno);
  if (mFdPos >= 0) mFdPos += got;
  *aGotMore = got > 0;
  return NS_OK;
}

// Accepts LF, CR and CRLF as line ends and strips them. "a\r\nb" yields "a" with aMore true, then
// "b" with aMore false; "a\n" yields "a" with aMore false, not a further empty line. An empty file
// yields one empty line with aMore false.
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
        // The position is kept relative to mBufPos because Fill shifts the buffer. With "xyab\r"
        // and mBufPos 2, end is 4 and offset 2; after Fill the buffer starts with "ab\r" and end
        // becomes 2.
        size_t offset = end - mBufPos;
        nsresult rv = Fill(&more);
        if (NS_FAILED(rv)) return rv;
        end = mBufPos + offset;
        if (more) {
          // Finds the same CR again, now with its following byte in the buffer. With nothing more
          // to read, the CR ends the line by itself.
          scanFrom = end;
          continue;
        }
      }
      aLine.Assign(mBuf.data() + mBufPos, end - mBufPos);
      size_t next = end + 1;
      // For "ab\r\ncd" end is 2 and next goes from 3 to 4, so the LF is not taken for an empty
      // line.
      if (mBuf[end] == '\r' && next < mBuf.size() && mBuf[next] == '\n') ++next;
      mBufPos = next;
      // More lines follow unless the file ends right here.
      if (!Buffered()) {
        // Reading ahead is the way to learn whether the file ends here; the bytes stay in mBuf for
        // the next call.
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
    // Resumes where the search stopped, so a long line is not searched from its start after each
    // block.
    scanFrom = mBufPos + scanned;
    // The end of the file closes a last line that has no terminator.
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
  // The kernel's offset is ahead of the reader by the buffered bytes. With the descriptor at 4096
  // and 4000 unread, the reader is at 96; a move of 10 becomes lseek by -3990 and lands on 106.
  if (aWhence == NS_SEEK_CUR) aOffset -= int64_t(Buffered());
  if (aWhence == NS_SEEK_SET && aOffset < 0) return NS_ERROR_INVALID_ARG;
  nsresult rv = SeekFd(aWhence, aOffset);
  mFdPos = NS_SUCCEEDED(rv) && aWhence == NS_SEEK_SET ? aOffset : -1;
  // The read-ahead is dropped after a successful seek alone, so a refused seek leaves the reader
  // where it was.
  if (NS_SUCCEEDED(rv)) {
    mBuf.clear();
    mBufPos = 0;
  }
  return rv;
}

NS_IMETHODIMP nsFileInputStream::Tell(int64_t* aResult) {
  nsresult rv = TellFd(aResult);
  // Reports the reader's position: 4096 with 4000 bytes unread gives 96.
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
  // A virtual call: for nsSafeFileOutputStream it reaches that class's InitWithPath, so Init needs
  // no override there.
  return InitWithPath(path, aIOFlags, aPerm, aBehaviorFlags);
}

NS_IMETHODIMP nsFileOutputStream::InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                                               int32_t aBehaviorFlags) {
  if (aIOFlags == -1) aIOFlags = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE;
  if (aPerm == -1) aPerm = 0664;
  return OpenPath(aPath, aIOFlags, aPerm);
}

NS_IMETHODIMP nsFileOutputStream::Close() { return CloseFd(); }

NS_IMETHODIMP nsFileOutputStream::Flush() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  // Nothing is held back here; a test may still fail the flush.
  int err = tw::FileFaultFor(tw::FileOp::kFlush);
  return err ? ResultForErrno(err) : NS_OK;
}

NS_IMETHODIMP nsFileOutputStream::Sync() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  int err = tw::SyncFd(mFd);
  return err ? ResultForErrno(err) : NS_OK;
}

nsresult nsFileOutputStream::WriteAll(const char* aBuf, uint32_t aCount) {
  int err = tw::WriteAllToFd(mFd, aBuf, aCount);
  return err ? ResultForErrno(err) : NS_OK;
}

// The caller sees all or nothing: aWritten is aCount on success and 0 on failure.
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

// Copies through a stack buffer until aCount is reached or the source ends; 10000 bytes go as
// 4096, 4096 and 1808.
NS_IMETHODIMP nsFileOutputStream::WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aFromStream);
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  char buf[4096];
  while (aCount > 0) {
    uint32_t got = 0;
    nsresult rv = aFromStream->Read(buf, std::min<uint32_t>(aCount, sizeof(buf)), &got);
    // A source that fails after some data has been copied gives a short count with NS_OK; its
    // error is returned if nothing was copied.
    if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    if (got == 0) break;
    uint32_t put = 0;
    // Write is virtual, so a failure in the safe stream is also recorded for Finish.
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

NS_IMETHODIMP nsSafeFileOutputStream::InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                                                   int32_t aBehaviorFlags) {
  if (mFd >= 0) return NS_ERROR_ALREADY_INITIALIZED;
  if (aPath.IsEmpty()) return NS_ERROR_FILE_INVALID_PATH;
  if (aIOFlags == -1) aIOFlags = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE;
  if (aPerm == -1) aPerm = 0664;
  struct stat st;
  bool targetExists = stat(aPath.get(), &st) == 0;
  if (targetExists) {
    if (S_ISDIR(st.st_mode)) return NS_ERROR_FILE_IS_DIRECTORY;
  } else if (!(aIOFlags & PR_CREATE_FILE)) {
    return NS_ERROR_FILE_NOT_FOUND;
  }
  // The new content goes to a temporary, so an exclusive create has to be checked against the
  // target here.
  if (targetExists && (aIOFlags & PR_EXCL) && (aIOFlags & PR_CREATE_FILE)) return NS_ERROR_FILE_ALREADY_EXISTS;
  // A replaced file keeps its permissions (a password file stays 0600); a
  // new one gets aPerm under the umask, as open() would give it.
  nsresult rv = mWriter.Open(aPath, (aPerm & 07777) | tw::AtomicFileWriter::kApplyUmask);
  if (NS_FAILED(rv)) return rv;
  // The stream writes, seeks and truncates through its own descriptor; the
  // writer keeps the temporary's and commits it.
  int fd = fcntl(mWriter.Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    // errno is converted before Abandon can overwrite it.
    rv = ResultForErrno(errno);
    mWriter.Abandon();
    return rv;
  }
  mFd = fd;
  // mPath names the temporary; mTargetPath keeps the name that Finish will replace.
  mPath = nsCString(mWriter.TempPath());
  mTargetPath = aPath;
  mWriteResult = NS_OK;
  if (targetExists && (aIOFlags & PR_APPEND) && !(aIOFlags & PR_TRUNCATE)) {
    // Callers that append see the old content first.
    int from = open(aPath.get(), O_RDONLY | O_CLOEXEC);
    // A target that vanished between stat and open has no old content to copy, so ENOENT is not an
    // error.
    int err = from < 0 ? (errno == ENOENT ? 0 : errno) : tw::CopyFdContent(from, mFd);
    if (from >= 0) close(from);
    if (err) {
      Abandon();
      return ResultForErrno(err);
    }
  }
  return NS_OK;
}

// Keeps the first failure even if later writes succeed, because the temporary may then have a gap
// and must not replace the target.
NS_IMETHODIMP nsSafeFileOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  nsresult rv = nsFileOutputStream::Write(aBuf, aCount, aWritten);
  if (NS_FAILED(rv) && NS_SUCCEEDED(mWriteResult)) mWriteResult = rv;
  return rv;
}

void nsSafeFileOutputStream::Abandon() {
  // Both are tested because Finish may have closed mFd while the writer still holds the temporary.
  if (mFd < 0 && !mWriter.IsOpen()) return;
  CloseFd();
  mWriter.Abandon();
  TW_LOG_IO("(%p) abandoned %s", this, EscapeForLog(mTargetPath).get());
}

NS_IMETHODIMP nsSafeFileOutputStream::Close() {
  // Closing without Finish throws the new content away.
  Abandon();
  return NS_OK;
}

// Commits in a fixed order: check for an earlier write failure, close the stream's own descriptor
// so that late errors show up, then rename. A failure in the first two steps discards the
// temporary and leaves the target as it was. A second call finds mFd closed and returns
// NS_BASE_STREAM_CLOSED.
NS_IMETHODIMP nsSafeFileOutputStream::Finish() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  nsresult rv = mWriteResult;
  if (NS_SUCCEEDED(rv)) rv = CloseFd();
  if (NS_FAILED(rv)) {
    Abandon();
    return rv;
  }
  // Flushes the temporary, renames it over the target and flushes the
  // directory; on failure the target stays and the temporary goes.
  return mWriter.Commit();
}
