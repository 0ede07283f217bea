#include "nsMsgFileStream.h"

#include <errno.h>
#include <prerror.h>
#include <private/pprio.h>
#include <unistd.h>
#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsPosixFile.h"

namespace {

nsresult ErrorFromNSPR() {
  switch (PR_GetError()) {
    case PR_FILE_NOT_FOUND_ERROR:
      return NS_ERROR_FILE_NOT_FOUND;
    case PR_NO_ACCESS_RIGHTS_ERROR:
    case PR_READ_ONLY_FILESYSTEM_ERROR:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case PR_NO_DEVICE_SPACE_ERROR:
      return NS_ERROR_FILE_NO_DEVICE_SPACE;
    case PR_FILE_TOO_BIG_ERROR:
      return NS_ERROR_FILE_TOO_BIG;
    case PR_INVALID_ARGUMENT_ERROR:
      return NS_ERROR_INVALID_ARG;
    case PR_OUT_OF_MEMORY_ERROR:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_FAILURE;
  }
}

nsresult ErrorFromErrno(int aErrno) {
  switch (aErrno) {
    case ENOENT:
      return NS_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return NS_ERROR_FILE_NO_DEVICE_SPACE;
    case EFBIG:
      return NS_ERROR_FILE_TOO_BIG;
    case EINVAL:
      return NS_ERROR_INVALID_ARG;
    case ENOMEM:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_FAILURE;
  }
}

}  // namespace

nsMsgFileStream::nsMsgFileStream() : mFileDesc(nullptr) {}

nsMsgFileStream::~nsMsgFileStream() {
  if (mFileDesc) PR_Close(mFileDesc);
}

NS_IMPL_ISUPPORTS(nsMsgFileStream, nsIInputStream, nsIOutputStream, nsISeekableStream)

nsresult nsMsgFileStream::InitWithFile(nsIFile* aFile) {
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(aFile);
  if (!file) return NS_ERROR_INVALID_ARG;
  if (mFileDesc) {
    PR_Close(mFileDesc);
    mFileDesc = nullptr;
  }
  return file->OpenNSPRFileDesc(PR_RDWR | PR_CREATE_FILE, 0664, &mFileDesc);
}

nsresult nsMsgFileStream::ReadAt(int64_t aOffset, char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  if (aOffset < 0) return NS_ERROR_INVALID_ARG;
  int fd = int(PR_FileDesc2NativeHandle(mFileDesc));
  uint32_t got = 0;
  while (got < aCount) {
    ssize_t n = pread(fd, aBuf + got, aCount - got, off_t(aOffset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) break;
    got += uint32_t(n);
  }
  *aReadCount = got;
  return NS_OK;
}

nsresult nsMsgFileStream::WriteAt(int64_t aOffset, const char* aBuf, uint32_t aCount) {
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  if (aOffset < 0) return NS_ERROR_INVALID_ARG;
  int err = tw::WriteAllToFdAt(int(PR_FileDesc2NativeHandle(mFileDesc)), aBuf, aCount, aOffset);
  return err ? ErrorFromErrno(err) : NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::Seek(int32_t aWhence, int64_t aOffset) {
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  PRSeekWhence whence = aWhence == NS_SEEK_CUR ? PR_SEEK_CUR : aWhence == NS_SEEK_END ? PR_SEEK_END : PR_SEEK_SET;
  if (aWhence != NS_SEEK_SET && aWhence != NS_SEEK_CUR && aWhence != NS_SEEK_END) return NS_ERROR_INVALID_ARG;
  return PR_Seek64(mFileDesc, aOffset, whence) == -1 ? ErrorFromNSPR() : NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::Tell(int64_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  int64_t pos = PR_Seek64(mFileDesc, 0, PR_SEEK_CUR);
  if (pos == -1) return ErrorFromNSPR();
  *aResult = pos;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::SetEOF() { return mFileDesc ? NS_ERROR_NOT_IMPLEMENTED : NS_BASE_STREAM_CLOSED; }

NS_IMETHODIMP nsMsgFileStream::Close() {
  nsresult rv = NS_OK;
  if (mFileDesc && PR_Close(mFileDesc) == PR_FAILURE) rv = NS_BASE_STREAM_OSERROR;
  mFileDesc = nullptr;
  return rv;
}

NS_IMETHODIMP nsMsgFileStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  int64_t avail = PR_Available64(mFileDesc);
  if (avail == -1) return ErrorFromNSPR();
  *aAvailable = avail > UINT32_MAX ? UINT32_MAX : uint32_t(avail);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (!mFileDesc) return NS_OK;
  if (aCount > INT32_MAX) aCount = INT32_MAX;
  PRInt32 n = PR_Read(mFileDesc, aBuf, PRInt32(aCount));
  if (n == -1) return ErrorFromNSPR();
  *aReadCount = uint32_t(n);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsMsgFileStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::Flush() {
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  return PR_Sync(mFileDesc) == PR_FAILURE ? ErrorFromNSPR() : NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  if (!mFileDesc) return NS_BASE_STREAM_CLOSED;
  if (aCount > INT32_MAX) aCount = INT32_MAX;
  PRInt32 n = PR_Write(mFileDesc, aBuf, PRInt32(aCount));
  if (n == -1) return ErrorFromNSPR();
  *aWritten = uint32_t(n);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFileStream::WriteFrom(nsIInputStream*, uint32_t, uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgFileStream::WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
