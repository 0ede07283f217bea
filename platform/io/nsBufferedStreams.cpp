/*
 * Puts a memory buffer in front of another stream so that small reads and writes reach it as
 * larger blocks. On input, Fill loads a block and ReadSegments hands out the bytes between mStart
 * and mEnd; Read is built on top of it. On output, the write methods append up to mFill, and
 * FlushBuffer sends the block down when room is needed or when the stream is flushed, closed,
 * finished, repositioned or truncated. Both classes need Init first, and a null mStream means
 * closed or not yet opened.
 */
#include "nsBufferedStreams.h"

#include <cstring>

// Used when Init is given a size of 0. An empty buffer could never make progress, since the loops
// below need room in it.
static const uint32_t kDefaultBufferSize = 4096;

// --- nsBufferedInputStream

NS_IMPL_ISUPPORTS(nsBufferedInputStream, nsIBufferedInputStream, nsIInputStream)

NS_IMETHODIMP nsBufferedInputStream::Init(nsIInputStream* aStream, uint32_t aBufferSize) {
  NS_ENSURE_ARG_POINTER(aStream);
  // A stream can be attached again only after mStream has been cleared, as Close does.
  if (mStream) return NS_ERROR_ALREADY_INITIALIZED;
  mStream = aStream;
  mBuffer.resize(aBufferSize ? aBufferSize : kDefaultBufferSize);
  return NS_OK;
}

NS_IMETHODIMP nsBufferedInputStream::Close() {
  mStart = mEnd = 0;
  if (!mStream) return NS_OK;
  nsresult rv = mStream->Close();
  mStream = nullptr;
  return rv;
}

NS_IMETHODIMP nsBufferedInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  uint32_t below = 0;
  nsresult rv = mStream->Available(&below);
  // Buffered bytes count even when the stream below reports an error, since they can still be
  // read. The sum is capped: with 10 bytes here and UINT32_MAX - 5 below, the result is UINT32_MAX
  // rather than a wrapped 4.
  uint32_t here = mEnd - mStart;
  if (NS_FAILED(rv)) {
    if (here) {
      *aAvailable = here;
      return NS_OK;
    }
    return rv;
  }
  *aAvailable = below > UINT32_MAX - here ? UINT32_MAX : below + here;
  return NS_OK;
}

nsresult nsBufferedInputStream::Fill() {
  // Overwrites the buffer, so it may be called only once everything in it has been consumed. After
  // a failure or at the end of the stream the range stays empty.
  mStart = mEnd = 0;
  uint32_t got = 0;
  nsresult rv = mStream->Read(mBuffer.data(), uint32_t(mBuffer.size()), &got);
  if (NS_SUCCEEDED(rv)) mEnd = got;
  return rv;
}

NS_IMETHODIMP nsBufferedInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  return ReadSegments(NS_CopySegmentToBuffer, aBuf, aCount, aReadCount);
}

NS_IMETHODIMP nsBufferedInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                                  uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  while (aCount > 0) {
    // The loop ends as soon as the buffer is drained, so this refill happens at most once per
    // call, before anything is handed out. A request for 10000 bytes with a 4096-byte buffer
    // returns at most 4096, and callers must accept short reads.
    if (mStart == mEnd) {
      nsresult rv = Fill();
      if (NS_FAILED(rv)) return *aReadCount ? NS_OK : rv;
      if (mEnd == 0) break;  // end of the stream below
    }
    uint32_t n = std::min(aCount, mEnd - mStart);
    uint32_t taken = 0;
    nsresult rv = aWriter(this, aClosure, mBuffer.data() + mStart, *aReadCount, n, &taken);
    // A writer that fails or takes nothing ends the loop, but its error is not passed on: the
    // result is NS_OK and the count tells what was taken. The rest stays buffered for the next
    // read.
    if (NS_FAILED(rv) || taken == 0) break;
    // Keeps mStart from passing mEnd and the unsigned aCount from wrapping.
    if (taken > n) taken = n;
    mStart += taken;
    *aReadCount += taken;
    aCount -= taken;
    // Do not block for more once something was handed out.
    if (mStart == mEnd) break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsBufferedInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  return mStream->IsNonBlocking(aNonBlocking);
}

// --- nsBufferedOutputStream

NS_IMPL_ADDREF(nsBufferedOutputStream)
NS_IMPL_RELEASE(nsBufferedOutputStream)
NS_INTERFACE_MAP_BEGIN(nsBufferedOutputStream)
  NS_INTERFACE_MAP_ENTRY(nsIBufferedOutputStream)
  NS_INTERFACE_MAP_ENTRY(nsIOutputStream)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIBufferedOutputStream)
  NS_INTERFACE_MAP_ENTRY_CONDITIONAL(nsISafeOutputStream, nsCOMPtr<nsISafeOutputStream>(do_QueryInterface(mStream)))
  NS_INTERFACE_MAP_ENTRY_CONDITIONAL(nsISeekableStream, nsCOMPtr<nsISeekableStream>(do_QueryInterface(mStream)))
NS_INTERFACE_MAP_END

nsBufferedOutputStream::~nsBufferedOutputStream() {
  // A safe stream below is not committed by this: without Finish its
  // Close throws the new content away.
  Close();
}

NS_IMETHODIMP nsBufferedOutputStream::Init(nsIOutputStream* aStream, uint32_t aBufferSize) {
  NS_ENSURE_ARG_POINTER(aStream);
  if (mStream) return NS_ERROR_ALREADY_INITIALIZED;
  mStream = aStream;
  mBuffer.resize(aBufferSize ? aBufferSize : kDefaultBufferSize);
  return NS_OK;
}

nsresult nsBufferedOutputStream::FlushBuffer() {
  // mWriteResult keeps the first permanent error, after which no further flush is attempted. A
  // would-block is not recorded. If 1000 of 4096 bytes went out before it, the other 3096 move to
  // the front, and the next flush resumes with them.
  if (NS_FAILED(mWriteResult)) return mWriteResult;
  uint32_t done = 0;
  while (done < mFill) {
    uint32_t put = 0;
    nsresult rv = mStream->Write(mBuffer.data() + done, mFill - done, &put);
    if (NS_FAILED(rv) || put == 0) {
      // Keep what was not written so a would-block can be retried.
      memmove(mBuffer.data(), mBuffer.data() + done, mFill - done);
      mFill -= done;
      if (rv != NS_BASE_STREAM_WOULD_BLOCK) mWriteResult = NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    done += put;
  }
  mFill = 0;
  return NS_OK;
}

NS_IMETHODIMP nsBufferedOutputStream::Close() {
  if (!mStream) return NS_OK;
  nsresult rv = FlushBuffer();
  // The stream below is closed even if the flush failed, but the flush error takes precedence in
  // the result.
  nsresult rv2 = mStream->Close();
  mStream = nullptr;
  return NS_FAILED(rv) ? rv : rv2;
}

NS_IMETHODIMP nsBufferedOutputStream::Flush() {
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  return mStream->Flush();
}

NS_IMETHODIMP nsBufferedOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  if (NS_FAILED(mWriteResult)) return mWriteResult;
  while (aCount > 0) {
    uint32_t room = uint32_t(mBuffer.size()) - mFill;
    // A full buffer is flushed only when another byte needs room, so a write that exactly fills it
    // stays pending until then.
    if (room == 0) {
      nsresult rv = FlushBuffer();
      // Bytes already accepted are reported as a short, successful write; the error shows up on
      // the next call, which would have nothing accepted to report.
      if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
      continue;
    }
    uint32_t n = std::min(room, aCount);
    memcpy(mBuffer.data() + mFill, aBuf, n);
    mFill += n;
    aBuf += n;
    aCount -= n;
    *aWritten += n;
  }
  return NS_OK;
}

NS_IMETHODIMP nsBufferedOutputStream::WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aFromStream);
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  while (aCount > 0) {
    if (mFill == mBuffer.size()) {
      nsresult rv = FlushBuffer();
      if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    }
    uint32_t got = 0;
    // Reads straight into the free tail of the buffer, which avoids an intermediate copy. The
    // block above guarantees some room, so a count of 0 means the source has ended.
    nsresult rv = aFromStream->Read(mBuffer.data() + mFill, std::min(aCount, uint32_t(mBuffer.size()) - mFill), &got);
    if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    if (got == 0) break;
    mFill += got;
    *aWritten += got;
    aCount -= got;
  }
  return NS_OK;
}

NS_IMETHODIMP nsBufferedOutputStream::WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount,
                                                    uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  while (aCount > 0) {
    if (mFill == mBuffer.size()) {
      nsresult rv = FlushBuffer();
      if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
    }
    uint32_t room = std::min(aCount, uint32_t(mBuffer.size()) - mFill);
    uint32_t got = 0;
    nsresult rv = aReader(this, aClosure, mBuffer.data() + mFill, *aWritten, room, &got);
    // As with reading, the callback's failure just stops the loop, and the caller learns from the
    // count how much was stored.
    if (NS_FAILED(rv) || got == 0) break;
    if (got > room) got = room;
    mFill += got;
    *aWritten += got;
    aCount -= got;
  }
  return NS_OK;
}

NS_IMETHODIMP nsBufferedOutputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  if (!mStream) return NS_BASE_STREAM_CLOSED;
  return mStream->IsNonBlocking(aNonBlocking);
}

NS_IMETHODIMP nsBufferedOutputStream::Finish() {
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(mStream);
  if (!safe) return NS_ERROR_NO_INTERFACE;
  // The buffer must go down before the commit, or the committed file would lack its tail.
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) {
    mStream->Close();  // a safe stream throws its temporary file away
    mStream = nullptr;
    return rv;
  }
  rv = safe->Finish();
  // Dropping the stream, whatever the result, turns a later Close, including the destructor's,
  // into a no-op.
  mStream = nullptr;
  return rv;
}

NS_IMETHODIMP nsBufferedOutputStream::Seek(int32_t aWhence, int64_t aOffset) {
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mStream);
  if (!seekable) return mStream ? NS_ERROR_NO_INTERFACE : NS_BASE_STREAM_CLOSED;
  // Pending bytes belong at the old position, so they are written before moving. This also makes a
  // relative seek start from the position the caller sees.
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  return seekable->Seek(aWhence, aOffset);
}

NS_IMETHODIMP nsBufferedOutputStream::Tell(int64_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mStream);
  if (!seekable) return mStream ? NS_ERROR_NO_INTERFACE : NS_BASE_STREAM_CLOSED;
  nsresult rv = seekable->Tell(aResult);
  // Adds the bytes not yet sent, so no flush is needed: with the stream below at 4096 and 100
  // bytes buffered, the answer is 4196.
  if (NS_SUCCEEDED(rv)) *aResult += mFill;
  return rv;
}

NS_IMETHODIMP nsBufferedOutputStream::SetEOF() {
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mStream);
  if (!seekable) return mStream ? NS_ERROR_NO_INTERFACE : NS_BASE_STREAM_CLOSED;
  // Flushing first brings the stream below to the caller's position, so the end is set after the
  // buffered bytes and not before them.
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  return seekable->SetEOF();
}
