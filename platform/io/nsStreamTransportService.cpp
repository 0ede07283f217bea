/*
 * Presents a byte range of an existing input stream as a transport whose single input stream
 * counts what it hands out and reports progress to an event sink. CreateInputTransport checks the
 * range, OpenInputStream builds the range stream, and the source is not positioned until the first
 * Available or Read. The transport owns the range stream, which points back weakly, so the reader
 * may keep the stream after the transport is gone and then simply reads without progress. Closing
 * either one ends in CloseWithStatus, where the first reason given is the one that stays.
 */
#include "nsStreamTransportService.h"

#include "nsISeekableStream.h"
#include "nsITransport.h"
#include "nsThreadUtils.h"

namespace {

class nsInputStreamTransport;

// The range [start, start + limit) of the source stream. The end of the
// range, or of the source, reads as the end of the stream: Read gives 0
// and Available NS_BASE_STREAM_CLOSED.
class RangeInputStream final : public nsIAsyncInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_DECL_NSIASYNCINPUTSTREAM
  RangeInputStream(nsInputStreamTransport* aTransport, nsIInputStream* aSource, int64_t aStart, int64_t aLimit,
                   bool aCloseWhenDone)
      : mTransport(aTransport), mSource(aSource), mStart(aStart), mLimit(aLimit), mCloseWhenDone(aCloseWhenDone) {}
  // Called from the transport's destructor; later reads skip the progress report instead of
  // following a dangling pointer.
  void Detach() { mTransport = nullptr; }

 private:
  ~RangeInputStream() {
    // A stream released without Close still closes its source here. A failed mStatus means
    // CloseWithStatus has already done so.
    if (mCloseWhenDone && mSource && NS_SUCCEEDED(mStatus)) mSource->Close();
  }
  nsresult Begin();
  // Bytes still allowed: with a limit of 100 and 60 read this gives 40. A negative limit means no
  // limit, and UINT64_MAX then loses every std::min against a real count. The subtraction can't
  // wrap as long as Read asks the source for no more than this.
  uint64_t Left() const { return mLimit < 0 ? UINT64_MAX : uint64_t(mLimit) - mRead; }

  nsInputStreamTransport* mTransport;  // weak: the transport detaches us
  nsCOMPtr<nsIInputStream> mSource;
  int64_t mStart;
  int64_t mLimit;
  uint64_t mRead = 0;
  bool mCloseWhenDone;
  bool mStarted = false;
  nsresult mStatus = NS_OK;  // set once closed
};

class nsInputStreamTransport final : public nsITransport {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITRANSPORT
  nsInputStreamTransport(nsIInputStream* aSource, int64_t aStart, int64_t aLimit, bool aCloseWhenDone)
      : mSource(aSource), mStart(aStart), mLimit(aLimit), mCloseWhenDone(aCloseWhenDone) {}
  // aProgress is the running total within the range, not the size of the last read. Without a
  // limit the sink gets UINT64_MAX as the maximum.
  void ReportProgress(uint64_t aProgress) {
    if (!mSink) return;
    uint64_t max = mLimit < 0 ? UINT64_MAX : uint64_t(mLimit);
    // Local references keep the sink and this transport alive through the callback, which may
    // replace the sink or drop the last outside reference to the transport.
    nsCOMPtr<nsITransportEventSink> sink = mSink;
    nsCOMPtr<nsITransport> self = this;
    PRBool here = PR_TRUE;
    if (mSinkTarget) mSinkTarget->IsOnCurrentThread(&here);
    if (here) {
      sink->OnTransportStatus(this, STATUS_READING, aProgress, max);
    } else {
      // The queued event holds its own references, so the transport can't be destroyed before the
      // event has run or been discarded.
      nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction(
          [sink, self, aProgress, max] { sink->OnTransportStatus(self, STATUS_READING, aProgress, max); });
      mSinkTarget->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL);
    }
  }

 private:
  ~nsInputStreamTransport() {
    if (mStream) mStream->Detach();
  }
  nsCOMPtr<nsIInputStream> mSource;
  int64_t mStart;
  int64_t mLimit;
  bool mCloseWhenDone;
  nsRefPtr<RangeInputStream> mStream;  // the one stream handed out
  nsCOMPtr<nsITransportEventSink> mSink;
  nsCOMPtr<nsIEventTarget> mSinkTarget;
};

NS_IMPL_ISUPPORTS(RangeInputStream, nsIAsyncInputStream, nsIInputStream)

nsresult RangeInputStream::Begin() {
  if (mStarted) return NS_OK;
  mStarted = true;
  // -1 reads from wherever the source stands now. Any other start, 0 included, is an absolute seek
  // and so needs a seekable source.
  if (mStart == -1) return NS_OK;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mSource);
  if (!seekable) return NS_ERROR_NO_INTERFACE;
  return seekable->Seek(nsISeekableStream::NS_SEEK_SET, mStart);
}

NS_IMETHODIMP RangeInputStream::Close() { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }

NS_IMETHODIMP RangeInputStream::CloseWithStatus(nsresult aStatus) {
  if (NS_FAILED(mStatus)) return NS_OK;
  // A failure code in mStatus is what marks the stream as closed, so a success code must not be
  // stored here.
  mStatus = NS_SUCCEEDED(aStatus) ? NS_BASE_STREAM_CLOSED : aStatus;
  if (mCloseWhenDone && mSource) mSource->Close();
  return NS_OK;
}

NS_IMETHODIMP RangeInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  if (NS_FAILED(mStatus)) return mStatus;
  nsresult rv = Begin();
  if (NS_FAILED(rv)) return rv;
  // A limit of 0 therefore reads as closed from the start, without asking the source.
  if (Left() == 0) return NS_BASE_STREAM_CLOSED;
  uint32_t avail = 0;
  rv = mSource->Available(&avail);
  if (NS_FAILED(rv)) return rv;
  if (avail == 0) return NS_BASE_STREAM_CLOSED;  // a file at its end
  *aAvailable = uint32_t(std::min<uint64_t>(avail, Left()));
  return NS_OK;
}

NS_IMETHODIMP RangeInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  // A normal close looks like the end of the data, 0 bytes and NS_OK, while any other close reason
  // is returned as an error.
  if (NS_FAILED(mStatus)) return mStatus == NS_BASE_STREAM_CLOSED ? NS_OK : mStatus;
  nsresult rv = Begin();
  if (NS_FAILED(rv)) return rv;
  // With a limit of 10000, 8192 bytes read and aCount 4096, n is 1808; the next call gets n = 0
  // and ends the stream.
  uint32_t n = uint32_t(std::min<uint64_t>(aCount, Left()));
  if (n == 0) return NS_OK;
  rv = mSource->Read(aBuf, n, aReadCount);
  if (NS_SUCCEEDED(rv)) {
    mRead += *aReadCount;
    // mRead is updated first so that the sink sees a total including this read. A read of 0 bytes
    // is not reported.
    if (mTransport && *aReadCount) mTransport->ReportProgress(mRead);
  }
  return rv;
}

NS_IMETHODIMP RangeInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                             uint32_t* aReadCount) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP RangeInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP RangeInputStream::AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags,
                                          uint32_t aRequestedCount, nsIEventTarget* aTarget) {
  if (!aCallback) return NS_OK;
  // Only a close ends a closure-only wait, and we only close when told to.
  if ((aFlags & WAIT_CLOSURE_ONLY) && NS_SUCCEEDED(mStatus)) return NS_OK;
  nsCOMPtr<nsIInputStreamCallback> callback = aCallback;
  nsCOMPtr<nsIAsyncInputStream> self = this;
  // Without a target the callback runs before AsyncWait returns, so a caller must have its state
  // in order before it calls, and waiting again from inside the callback nests deeper.
  if (!aTarget) return callback->OnInputStreamReady(self);
  return aTarget->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([callback, self] {
                             callback->OnInputStreamReady(self);
                           })),
                           nsIEventTarget::DISPATCH_NORMAL);
}

NS_IMPL_ISUPPORTS(nsInputStreamTransport, nsITransport)

NS_IMETHODIMP nsInputStreamTransport::OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                                                      nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (mStream) return NS_ERROR_IN_PROGRESS;  // one reader per transport
  // Reads go straight to the source, so the flags and segment sizes have no effect. mStream keeps
  // its own reference besides the caller's, which is why a second open is refused even after the
  // first reader has closed or released its stream.
  mStream = new RangeInputStream(this, mSource, mStart, mLimit, mCloseWhenDone);
  *aResult = static_cast<nsIAsyncInputStream*>(mStream.get());
  (*aResult)->AddRef();
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamTransport::OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize,
                                                       uint32_t aSegmentCount, nsIOutputStream** aResult) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsInputStreamTransport::Close(nsresult aReason) {
  if (mStream) mStream->CloseWithStatus(NS_FAILED(aReason) ? aReason : NS_BASE_STREAM_CLOSED);
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamTransport::SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) {
  // A null sink turns reports off; a null target makes ReportProgress call the sink directly on
  // the reading thread.
  mSink = aSink;
  mSinkTarget = aTarget;
  return NS_OK;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsStreamTransportService, nsIStreamTransportService)

NS_IMETHODIMP nsStreamTransportService::CreateInputTransport(nsIInputStream* aStream, int64_t aStartOffset,
                                                             int64_t aReadLimit, PRBool aCloseWhenDone,
                                                             nsITransport** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ENSURE_ARG_POINTER(aStream);
  // -1 is the one negative value with a meaning: the current position for the start, no limit for
  // the length.
  if (aStartOffset < -1 || aReadLimit < -1) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsITransport> transport = new nsInputStreamTransport(aStream, aStartOffset, aReadLimit, aCloseWhenDone);
  transport.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsStreamTransportService::CreateOutputTransport(nsIOutputStream* aStream, int64_t aStartOffset,
                                                              int64_t aWriteLimit, PRBool aCloseWhenDone,
                                                              nsITransport** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  return NS_ERROR_NOT_IMPLEMENTED;
}
