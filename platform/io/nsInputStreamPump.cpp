/*
 * Feeds an input stream to a listener in turns, on the thread that called AsyncRead. After Init
 * and AsyncRead, EnsureWaiting schedules one turn at a time and OnTurn runs it, moving the state
 * from idle through start, transfer and stop to done. A turn comes from the stream's own readiness
 * callback if it is asynchronous, and from a dispatched event otherwise. mWaiting and mWaitSeq
 * tell the current turn from outdated ones. The state has no lock, so calls to the pump belong on
 * that same thread.
 */
#include "nsInputStreamPump.h"

#include "nsIOLog.h"
#include "nsISeekableStream.h"
#include "nsThreadUtils.h"

namespace {

// Wakes the pump for one turn; carries the turn's number so a wake-up
// that was overtaken (by Cancel, Suspend ...) is ignored.
// It is also the event of a turn that waits on no stream.
class PumpWaker final : public nsIInputStreamCallback, public nsIRunnable {
 public:
  NS_DECL_ISUPPORTS
  PumpWaker(nsInputStreamPump* aPump, uint64_t aSeq) : mPump(aPump), mSeq(aSeq) {}
  // The stream argument is not used, which is why Run can pass null; the turn finds out what
  // happened by asking the pump's stream.
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override {
    mPump->OnTurn(mSeq);
    return NS_OK;
  }
  NS_IMETHOD Run() override { return OnInputStreamReady(nullptr); }

 private:
  ~PumpWaker() = default;
  // A strong reference, so the pump lives as long as a wake-up is outstanding even if its creator
  // has let go of it.
  nsRefPtr<nsInputStreamPump> mPump;
  uint64_t mSeq;
};
NS_IMPL_ISUPPORTS(PumpWaker, nsIInputStreamCallback, nsIRunnable)

// What the listener reads from: at most aLimit bytes of the real stream,
// counted, so the pump knows what was taken and never overruns a range.
class LimitedStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  LimitedStream(nsIInputStream* aStream, uint32_t aLimit) : mStream(aStream), mLeft(aLimit) {}
  uint32_t Consumed() const { return mConsumed; }

 private:
  ~LimitedStream() = default;
  nsCOMPtr<nsIInputStream> mStream;
  // mLeft and mConsumed add up to the original limit. The pump reads the count as soon as
  // OnDataAvailable returns, so a listener has to take its bytes within that call.
  uint32_t mLeft;
  uint32_t mConsumed = 0;
};
NS_IMPL_ISUPPORTS(LimitedStream, nsIInputStream)

NS_IMETHODIMP LimitedStream::Close() { return NS_OK; }  // the pump owns the stream
NS_IMETHODIMP LimitedStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  nsresult rv = mStream->Available(aAvailable);
  if (NS_SUCCEEDED(rv) && *aAvailable > mLeft) *aAvailable = mLeft;
  return rv;
}
NS_IMETHODIMP LimitedStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  // At the limit the listener sees 0 bytes with NS_OK, just like the end of a stream, even if the
  // real stream has more.
  if (mLeft == 0) return NS_OK;
  nsresult rv = mStream->Read(aBuf, std::min(aCount, mLeft), aReadCount);
  if (NS_SUCCEEDED(rv)) {
    mLeft -= *aReadCount;
    mConsumed += *aReadCount;
  }
  return rv;
}
NS_IMETHODIMP LimitedStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                          uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  if (mLeft == 0) return NS_OK;
  // The writer is handed this stream, not the one below.
  struct Relay {
    nsIInputStream* self;
    nsWriteSegmentFun writer;
    void* closure;
  } relay{this, aWriter, aClosure};
  nsresult rv = mStream->ReadSegments(
      [](nsIInputStream*, void* aRelay, const char* aFrom, uint32_t aOffset, uint32_t aCount, uint32_t* aWritten) {
        auto* r = static_cast<Relay*>(aRelay);
        return r->writer(r->self, r->closure, aFrom, aOffset, aCount, aWritten);
      },
      &relay, std::min(aCount, mLeft), aReadCount);
  if (NS_SUCCEEDED(rv)) {
    mLeft -= *aReadCount;
    mConsumed += *aReadCount;
  }
  return rv;
}
NS_IMETHODIMP LimitedStream::IsNonBlocking(PRBool* aNonBlocking) { return mStream->IsNonBlocking(aNonBlocking); }

}  // namespace

NS_IMPL_ISUPPORTS(nsInputStreamPump, nsIInputStreamPump, nsIRequest)

NS_IMETHODIMP nsInputStreamPump::Init(nsIInputStream* aStream, int64_t aStreamPos, int64_t aStreamLen,
                                      uint32_t aSegmentSize, uint32_t aSegmentCount, PRBool aCloseWhenDone) {
  NS_ENSURE_ARG_POINTER(aStream);
  // Settings can be replaced until AsyncRead. A finished pump is refused as well, since it does
  // not return to idle: one pump serves one read.
  if (mState != State::kIdle) return NS_ERROR_IN_PROGRESS;
  // -1 is a legal value for both: no seek for the position, and no limit for the length.
  if (aStreamPos < -1 || aStreamLen < -1) return NS_ERROR_INVALID_ARG;
  mStream = aStream;
  mStreamPos = aStreamPos;
  mStreamLen = aStreamLen;
  mSegmentSize = aSegmentSize ? aSegmentSize : kDefaultSegment;
  mCloseWhenDone = aCloseWhenDone;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) {
  NS_ENSURE_ARG_POINTER(aListener);
  if (mState != State::kIdle) return NS_ERROR_IN_PROGRESS;
  if (!mStream) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIThread> current;
  nsresult rv = NS_GetCurrentThread(getter_AddRefs(current));
  if (NS_FAILED(rv)) return rv;
  // Position 0 seeks too; -1 alone reads on from where the stream stands. Failures up to this
  // point leave the pump idle, so AsyncRead can be tried again.
  if (mStreamPos != -1) {
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mStream);
    if (!seekable) return NS_ERROR_NO_INTERFACE;
    rv = seekable->Seek(nsISeekableStream::NS_SEEK_SET, mStreamPos);
    if (NS_FAILED(rv)) return rv;
  }
  PRBool nonBlocking = PR_FALSE;
  mStream->IsNonBlocking(&nonBlocking);
  // Without the asynchronous interface mAsyncStream stays null, and the stream is treated as
  // blocking.
  if (nonBlocking) mAsyncStream = do_QueryInterface(mStream);
  mTarget = current;
  mListener = aListener;
  mContext = aContext;
  mState = State::kStart;
  if (mLoadGroup) mLoadGroup->AddRequest(this, nullptr);
  TW_LOG_IO("(%p) pump starts", this);
  // The first turn is an event, so OnStartRequest does not run inside AsyncRead.
  EnsureWaiting();
  return NS_OK;
}

// Keeps at most one turn outstanding, and none while suspended or finished. It can therefore be
// called after any change of state.
void nsInputStreamPump::EnsureWaiting() {
  if (mWaiting || mSuspendCount > 0 || mState == State::kDone || mState == State::kIdle) return;
  mWaiting = true;
  nsRefPtr<PumpWaker> waker = new PumpWaker(this, ++mWaitSeq);
  if (mState == State::kTransfer && mAsyncStream) {
    if (NS_SUCCEEDED(mAsyncStream->AsyncWait(waker, 0, 0, mTarget))) return;
    // If the stream refuses to wait, the same waker is dispatched below as a stop turn, so the
    // listener still hears OnStopRequest.
    mStatus = NS_FAILED(mStatus) ? mStatus : NS_ERROR_FAILURE;
    mState = State::kStop;
  }
  if (NS_FAILED(mTarget->Dispatch(waker, nsIEventTarget::DISPATCH_NORMAL))) {
    mWaiting = false;  // the thread is going away; nothing more will run
  }
}

void nsInputStreamPump::OnTurn(uint64_t aSeq) {
  if (aSeq != mWaitSeq || !mWaiting) return;  // overtaken
  mWaiting = false;
  if (mSuspendCount > 0) return;  // Resume starts the next turn
  // The listener may drop the last outside reference to the pump during a callback.
  nsRefPtr<nsInputStreamPump> kungFuDeathGrip(this);
  switch (mState) {
    case State::kStart: {
      nsresult rv = mListener->OnStartRequest(this, mContext);
      if (NS_FAILED(rv) && NS_SUCCEEDED(mStatus)) mStatus = rv;
      if (mState == State::kStart) mState = NS_FAILED(mStatus) ? State::kStop : State::kTransfer;
      break;
    }
    case State::kTransfer:
      // A Cancel inside the callback has already set kStop; OnStateTransfer returns kStop as well,
      // because it checks mStatus afterwards.
      mState = OnStateTransfer();
      break;
    case State::kStop:
      OnStateStop();
      return;
    case State::kIdle:
    case State::kDone:
      return;
  }
  EnsureWaiting();
}

nsInputStreamPump::State nsInputStreamPump::OnStateTransfer() {
  if (NS_FAILED(mStatus)) return State::kStop;
  uint32_t avail = 0;
  nsresult rv = mStream->Available(&avail);
  if (rv == NS_BASE_STREAM_CLOSED) return State::kStop;  // the end
  if (NS_FAILED(rv)) {
    mStatus = rv;
    return State::kStop;
  }
  if (avail == 0) {
    // A blocking stream with nothing left is at its end; an async one
    // waits for more.
    return mAsyncStream ? State::kTransfer : State::kStop;
  }
  uint64_t count = std::min<uint64_t>(avail, mSegmentSize);
  if (mStreamLen != -1) {
    // Cannot wrap, because each view is capped so that mDelivered stays within mStreamLen. With
    // 10000 bytes available, segments of 4096, a length of 5000 and 4096 delivered, 904 are left
    // and offered.
    uint64_t left = uint64_t(mStreamLen) - mDelivered;
    if (left == 0) return State::kStop;
    count = std::min(count, left);
  }
  // Offsets count from the start of the stream, not of the range: position 100 with 50 delivered
  // gives 150.
  uint64_t offset = (mStreamPos == -1 ? 0 : uint64_t(mStreamPos)) + mDelivered;
  nsRefPtr<LimitedStream> view = new LimitedStream(mStream, uint32_t(count));
  // Offsets are 32-bit in this interface; past 4 GiB they wrap.
  rv = mListener->OnDataAvailable(this, mContext, view, uint32_t(offset), uint32_t(count));
  // Checked before rv, so the status given to Cancel wins over what the listener returned.
  if (NS_FAILED(mStatus)) return State::kStop;  // cancelled from inside
  if (NS_FAILED(rv)) {
    mStatus = rv;
    return State::kStop;
  }
  if (view->Consumed() == 0) {
    // Offering the same bytes again would loop for ever.
    TW_LOG_IO("(%p) listener read nothing", this);
    mStatus = NS_ERROR_UNEXPECTED;
    return State::kStop;
  }
  // A listener may take less than it was offered; the rest comes again in the next turn at the
  // advanced offset.
  mDelivered += view->Consumed();
  // Stops as soon as the range is complete. An asynchronous stream that stays open without new
  // data might not wake the pump again.
  if (mStreamLen != -1 && mDelivered >= uint64_t(mStreamLen)) return State::kStop;
  return State::kTransfer;
}

void nsInputStreamPump::OnStateStop() {
  // Set before the callbacks, so that a Cancel from OnStopRequest does nothing and IsPending
  // already says no.
  mState = State::kDone;
  if (mAsyncStream) mAsyncStream->AsyncWait(nullptr, 0, 0, nullptr);
  if (mCloseWhenDone) {
    if (mAsyncStream) {
      // Passes the reason on to the stream, so the other end can tell a failure from a normal end.
      mAsyncStream->CloseWithStatus(NS_FAILED(mStatus) ? mStatus : NS_BASE_STREAM_CLOSED);
    } else {
      mStream->Close();
    }
  }
  TW_LOG_IO("(%p) pump stops: 0x%08x", this, mStatus);
  // Moved out of the members first, so that a listener which also holds the pump does not form a
  // lasting reference cycle.
  nsCOMPtr<nsIStreamListener> listener = std::move(mListener);
  nsCOMPtr<nsISupports> context = std::move(mContext);
  listener->OnStopRequest(this, context, mStatus);
  if (mLoadGroup) mLoadGroup->RemoveRequest(this, nullptr, mStatus);
  mAsyncStream = nullptr;
  mStream = nullptr;
}

NS_IMETHODIMP nsInputStreamPump::GetName(nsACString& aName) {
  aName.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::IsPending(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mState != State::kIdle && mState != State::kDone;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::GetStatus(nsresult* aStatus) {
  NS_ENSURE_ARG_POINTER(aStatus);
  *aStatus = mStatus;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) return NS_ERROR_INVALID_ARG;
  if (mState == State::kIdle || mState == State::kDone) return NS_OK;
  // The first failure is kept; a second Cancel does not change it.
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatus;
  // Drop a pending wait on the stream; the next turn goes to STOP.
  if (mWaiting && mState == State::kTransfer && mAsyncStream) mAsyncStream->AsyncWait(nullptr, 0, 0, nullptr);
  mWaiting = false;
  // Makes a waker that is already queued outdated, so OnTurn ignores it.
  ++mWaitSeq;
  // A pump cancelled before its first turn stays in kStart, so the listener still gets
  // OnStartRequest before OnStopRequest. While suspended, both wait for Resume.
  if (mState != State::kStart) mState = State::kStop;
  EnsureWaiting();
  return NS_OK;
}

// Calls nest and need as many Resume calls. A turn already under way is not withdrawn; OnTurn
// drops it on arrival.
NS_IMETHODIMP nsInputStreamPump::Suspend() {
  if (mState == State::kIdle || mState == State::kDone) return NS_ERROR_UNEXPECTED;
  ++mSuspendCount;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::Resume() {
  if (mSuspendCount == 0) return NS_ERROR_UNEXPECTED;
  if (--mSuspendCount == 0) {
    // A turn that arrived while suspended was dropped: start one afresh.
    if (mWaiting) {
      if (mState == State::kTransfer && mAsyncStream) return NS_OK;  // still waiting on the stream
      // The old event may still be queued; the new number leaves it without effect, so two turns
      // do not run for one Resume.
      mWaiting = false;
      ++mWaitSeq;
    }
    EnsureWaiting();
  }
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_ENSURE_ARG_POINTER(aLoadGroup);
  *aLoadGroup = mLoadGroup;
  NS_IF_ADDREF(*aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  // The pump joins its group in AsyncRead, so a group has to be set before that to have the
  // request added.
  mLoadGroup = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  NS_ENSURE_ARG_POINTER(aLoadFlags);
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsInputStreamPump::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}
