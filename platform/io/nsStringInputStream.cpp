/*
 * Serves reads and seeks from one contiguous block of memory. The three setters check the length,
 * drop the previous data through Clear and point mData at the new block; they differ in who owns
 * it. Reads and seeks then move mOffset, which stays between 0 and mLength.
 */
#include "nsStringInputStream.h"

#include <cstdlib>
#include <cstring>
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsStringInputStream, nsIStringInputStream, nsIInputStream, nsISeekableStream)

nsStringInputStream::~nsStringInputStream() { Clear(); }

void nsStringInputStream::Clear() {
  if (mAdopted) NS_Free(mAdopted);
  mAdopted = nullptr;
  mOwned.clear();
  mData = nullptr;
  mLength = 0;
  mOffset = 0;
  // Setting new data thus reopens a closed stream.
  mClosed = false;
}

// Turns aLength into a real byte count: -1 measures up to the terminating zero, and null data is
// accepted only as empty.
static nsresult CheckLength(const char* aData, int32_t& aLength) {
  if (!aData) {
    if (aLength > 0) return NS_ERROR_NULL_POINTER;
    aLength = 0;
    return NS_OK;
  }
  if (aLength < 0) {
    if (aLength != -1) return NS_ERROR_INVALID_ARG;
    size_t n = strlen(aData);
    if (n > size_t(INT32_MAX)) return NS_ERROR_INVALID_ARG;
    aLength = int32_t(n);
  }
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::SetData(const char* aData, int32_t aLength) {
  nsresult rv = CheckLength(aData, aLength);
  if (NS_FAILED(rv)) return rv;
  // Copied before Clear, because aData may point into the buffer that Clear releases.
  std::string copy(aData ? aData : "", size_t(aLength));
  Clear();
  mOwned = std::move(copy);
  mData = mOwned.data();
  mLength = uint32_t(aLength);
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::ShareData(const char* aData, int32_t aLength) {
  nsresult rv = CheckLength(aData, aLength);
  if (NS_FAILED(rv)) return rv;
  Clear();
  // No copy is made: the caller must keep the bytes alive and unchanged while the stream may read
  // them.
  mData = aData;
  mLength = uint32_t(aLength);
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::AdoptData(char* aData, int32_t aLength) {
  nsresult rv = CheckLength(aData, aLength);
  if (NS_FAILED(rv)) {
    // The buffer still belongs to the caller on failure; only a successful call takes it over, and
    // Clear later releases it with NS_Free.
    return rv;
  }
  Clear();
  mAdopted = aData;
  mData = aData;
  mLength = uint32_t(aLength);
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::Close() {
  // The data is kept until new data is set or the stream is destroyed.
  mClosed = true;
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  *aAvailable = Left();
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  return ReadSegments(NS_CopySegmentToBuffer, aBuf, aCount, aReadCount);
}

NS_IMETHODIMP nsStringInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                                uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  uint32_t n = std::min(aCount, Left());
  // Also covers null data, whose length is 0, so the writer is never called with a null segment.
  if (n == 0) return NS_OK;
  uint32_t taken = 0;
  nsresult rv = aWriter(this, aClosure, mData + mOffset, 0, n, &taken);
  if (NS_SUCCEEDED(rv)) {
    if (taken > n) taken = n;  // a writer claiming more than offered
    mOffset += taken;
    *aReadCount = taken;
  }
  // A writer's failure ends the call, not the stream.
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::Seek(int32_t aWhence, int64_t aOffset) {
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  int64_t base;
  switch (aWhence) {
    case NS_SEEK_SET:
      base = 0;
      break;
    case NS_SEEK_CUR:
      base = mOffset;
      break;
    case NS_SEEK_END:
      base = mLength;
      break;
    default:
      return NS_ERROR_INVALID_ARG;
  }
  // Positions outside the data are refused (no overflow: both are small).
  if (aOffset < -base || aOffset > int64_t(mLength) - base) return NS_ERROR_INVALID_ARG;
  mOffset = uint32_t(base + aOffset);
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::Tell(int64_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  *aResult = mOffset;
  return NS_OK;
}

NS_IMETHODIMP nsStringInputStream::SetEOF() {
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  // Cuts the data at the current position; the bytes behind it can't be reached again, since Seek
  // checks against mLength.
  mLength = mOffset;
  return NS_OK;
}
