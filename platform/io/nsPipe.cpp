#include "nsPipe.h"

#include <cstring>
#include "nsIOLog.h"
#include "nsThreadSpares.h"
#include "nsThreadUtils.h"

namespace {

// Segments of the common size are kept for the thread's next pipe: every
// message shown or filtered goes through a few pipes of its own.
constexpr uint32_t kSpareSegmentSize = 4096;
void FreeSegmentBlock(char* aBlock) { delete[] aBlock; }
using SpareSegments = tw::ThreadSpares<char, 8, &FreeSegmentBlock>;

struct SegmentFree {
  uint32_t mSize = 0;
  void operator()(char* aBlock) const {
    if (mSize != kSpareSegmentSize || !SpareSegments::Keep(aBlock)) delete[] aBlock;
  }
};

char* NewSegmentBlock(uint32_t aSize) {
  char* block = aSize == kSpareSegmentSize ? SpareSegments::Take() : nullptr;
  return block ? block : new (std::nothrow) char[aSize];
}

struct Segment {
  std::unique_ptr<char[], SegmentFree> mData;
  uint32_t mLength = 0;  // bytes written into mData
};

// A pending AsyncWait. Holds the end it was made for so the callback can
// be given it; the cycle ends when the callback fires or is cancelled.
struct InputWait {
  nsCOMPtr<nsIInputStreamCallback> mCallback;
  nsCOMPtr<nsIAsyncInputStream> mStream;
  nsCOMPtr<nsIEventTarget> mTarget;
  uint32_t mFlags = 0;
};
struct OutputWait {
  nsCOMPtr<nsIOutputStreamCallback> mCallback;
  nsCOMPtr<nsIAsyncOutputStream> mStream;
  nsCOMPtr<nsIEventTarget> mTarget;
  uint32_t mFlags = 0;
};

void FireInput(InputWait& aWait) {
  if (!aWait.mCallback) return;
  nsCOMPtr<nsIInputStreamCallback> callback = std::move(aWait.mCallback);
  nsCOMPtr<nsIAsyncInputStream> stream = std::move(aWait.mStream);
  nsCOMPtr<nsIEventTarget> target = std::move(aWait.mTarget);
  if (target) {
    nsCOMPtr<nsIRunnable> event =
        NS_NewRunnableFunction([callback, stream]() { callback->OnInputStreamReady(stream); });
    if (NS_SUCCEEDED(target->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL))) return;
    // The target is gone: nobody would ever hear of it otherwise.
  }
  callback->OnInputStreamReady(stream);
}

void FireOutput(OutputWait& aWait) {
  if (!aWait.mCallback) return;
  nsCOMPtr<nsIOutputStreamCallback> callback = std::move(aWait.mCallback);
  nsCOMPtr<nsIAsyncOutputStream> stream = std::move(aWait.mStream);
  nsCOMPtr<nsIEventTarget> target = std::move(aWait.mTarget);
  if (target) {
    nsCOMPtr<nsIRunnable> event =
        NS_NewRunnableFunction([callback, stream]() { callback->OnOutputStreamReady(stream); });
    if (NS_SUCCEEDED(target->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL))) return;
  }
  callback->OnOutputStreamReady(stream);
}

}  // namespace

struct nsPipeState {
  std::mutex mLock;  // Protects every member but the segment bytes.
  std::condition_variable mChanged;
  std::deque<Segment> mSegments;  // element addresses stay put on push_back/pop_front
  uint32_t mReadOffset = 0;       // into the front segment
  uint64_t mBytes = 0;
  uint32_t mSegmentSize = 4096;
  uint64_t mCapacity = 0;
  bool mNonBlockingIn = false;
  bool mNonBlockingOut = false;
  nsresult mInStatus = NS_OK;   // set when the reading side closed
  nsresult mOutStatus = NS_OK;  // set when the writing side closed
  InputWait mInputWait;
  OutputWait mOutputWait;

  uint64_t Room() const { return mCapacity - mBytes; }
  bool Readable() const { return mBytes > 0 || NS_FAILED(mOutStatus) || NS_FAILED(mInStatus); }
  bool Writable() const { return Room() > 0 || NS_FAILED(mInStatus) || NS_FAILED(mOutStatus); }

  // With the lock held: moves out the waits whose condition now holds.
  void TakeReadyWaits(InputWait& aIn, OutputWait& aOut) {
    if (mInputWait.mCallback) {
      bool closed = NS_FAILED(mOutStatus) || NS_FAILED(mInStatus);
      bool ready = (mInputWait.mFlags & nsIAsyncInputStream::WAIT_CLOSURE_ONLY) ? closed : Readable();
      if (ready) aIn = std::move(mInputWait);
    }
    if (mOutputWait.mCallback) {
      bool closed = NS_FAILED(mOutStatus) || NS_FAILED(mInStatus);
      bool ready = (mOutputWait.mFlags & nsIAsyncOutputStream::WAIT_CLOSURE_ONLY) ? closed : Writable();
      if (ready) aOut = std::move(mOutputWait);
    }
  }

  void CloseInput(nsresult aReason) {
    InputWait in;
    OutputWait out;
    {
      std::lock_guard<std::mutex> guard(mLock);
      if (NS_FAILED(mInStatus)) return;
      mInStatus = NS_SUCCEEDED(aReason) ? NS_BASE_STREAM_CLOSED : aReason;
      // The segments stay until the state goes: a writer may be copying
      // into the last one right now.
      TakeReadyWaits(in, out);
      // A close ends the wait even with WAIT_CLOSURE_ONLY unset.
      if (mInputWait.mCallback) in = std::move(mInputWait);
    }
    mChanged.notify_all();
    FireInput(in);
    FireOutput(out);
  }

  void CloseOutput(nsresult aReason) {
    InputWait in;
    OutputWait out;
    {
      std::lock_guard<std::mutex> guard(mLock);
      if (NS_FAILED(mOutStatus)) return;
      mOutStatus = NS_SUCCEEDED(aReason) ? NS_BASE_STREAM_CLOSED : aReason;
      TakeReadyWaits(in, out);
      if (mOutputWait.mCallback) out = std::move(mOutputWait);
    }
    mChanged.notify_all();
    FireInput(in);
    FireOutput(out);
  }
};

// --- nsPipe

NS_IMPL_ISUPPORTS(nsPipe, nsIPipe)

NS_IMETHODIMP nsPipe::Init(PRBool aNonBlockingInput, PRBool aNonBlockingOutput, uint32_t aSegmentSize,
                           uint32_t aSegmentCount, void* aSegmentAllocator) {
  if (mInput) return NS_ERROR_ALREADY_INITIALIZED;
  auto state = std::make_shared<nsPipeState>();
  state->mSegmentSize = aSegmentSize ? aSegmentSize : 4096;
  if (aSegmentCount == PR_UINT32_MAX) {
    state->mCapacity = UINT64_MAX;
  } else {
    state->mCapacity = uint64_t(state->mSegmentSize) * (aSegmentCount ? aSegmentCount : 16);
  }
  state->mNonBlockingIn = aNonBlockingInput;
  state->mNonBlockingOut = aNonBlockingOutput;
  mInput = new nsPipeInputStream(state);
  mOutput = new nsPipeOutputStream(state);
  return NS_OK;
}

NS_IMETHODIMP nsPipe::GetInputStream(nsIAsyncInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mInput;
  NS_IF_ADDREF(*aResult);
  return mInput ? NS_OK : NS_ERROR_NOT_INITIALIZED;
}

NS_IMETHODIMP nsPipe::GetOutputStream(nsIAsyncOutputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mOutput;
  NS_IF_ADDREF(*aResult);
  return mOutput ? NS_OK : NS_ERROR_NOT_INITIALIZED;
}

nsresult NS_NewPipe2(nsIAsyncInputStream** aPipeIn, nsIAsyncOutputStream** aPipeOut, PRBool aNonBlockingInput,
                     PRBool aNonBlockingOutput, uint32_t aSegmentSize, uint32_t aSegmentCount) {
  NS_ENSURE_ARG_POINTER(aPipeIn);
  NS_ENSURE_ARG_POINTER(aPipeOut);
  *aPipeIn = nullptr;
  *aPipeOut = nullptr;
  nsRefPtr<nsPipe> pipe = new nsPipe();
  nsresult rv = pipe->Init(aNonBlockingInput, aNonBlockingOutput, aSegmentSize, aSegmentCount, nullptr);
  if (NS_FAILED(rv)) return rv;
  pipe->GetInputStream(aPipeIn);
  pipe->GetOutputStream(aPipeOut);
  return NS_OK;
}

nsresult NS_NewPipe(nsIInputStream** aPipeIn, nsIOutputStream** aPipeOut, uint32_t aSegmentSize, uint32_t aMaxSize,
                    PRBool aNonBlockingInput, PRBool aNonBlockingOutput) {
  NS_ENSURE_ARG_POINTER(aPipeIn);
  NS_ENSURE_ARG_POINTER(aPipeOut);
  if (aSegmentSize == 0) aSegmentSize = 4096;
  uint32_t count = aMaxSize == PR_UINT32_MAX ? PR_UINT32_MAX : (aMaxSize ? (aMaxSize + aSegmentSize - 1) / aSegmentSize : 0);
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  nsresult rv = NS_NewPipe2(getter_AddRefs(in), getter_AddRefs(out), aNonBlockingInput, aNonBlockingOutput,
                            aSegmentSize, count);
  if (NS_FAILED(rv)) return rv;
  in.forget(aPipeIn);
  out.forget(aPipeOut);
  return NS_OK;
}

// --- nsPipeInputStream

NS_IMPL_ISUPPORTS(nsPipeInputStream, nsIAsyncInputStream, nsIInputStream)

nsPipeInputStream::~nsPipeInputStream() { mState->CloseInput(NS_BASE_STREAM_CLOSED); }

NS_IMETHODIMP nsPipeInputStream::Close() { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }

NS_IMETHODIMP nsPipeInputStream::CloseWithStatus(nsresult aStatus) {
  mState->CloseInput(aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsPipeInputStream::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  std::lock_guard<std::mutex> guard(mState->mLock);
  if (NS_FAILED(mState->mInStatus)) return mState->mInStatus;
  if (mState->mBytes == 0 && NS_FAILED(mState->mOutStatus)) return mState->mOutStatus;
  *aAvailable = mState->mBytes > UINT32_MAX ? UINT32_MAX : uint32_t(mState->mBytes);
  return NS_OK;
}

NS_IMETHODIMP nsPipeInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  return ReadSegments(NS_CopySegmentToBuffer, aBuf, aCount, aReadCount);
}

NS_IMETHODIMP nsPipeInputStream::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                              uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  nsPipeState& s = *mState;
  while (aCount > 0) {
    const char* data;
    uint32_t n;
    {
      std::unique_lock<std::mutex> guard(s.mLock);
      for (;;) {
        if (NS_FAILED(s.mInStatus)) return *aReadCount ? NS_OK : s.mInStatus;
        if (s.mBytes > 0) break;
        if (*aReadCount) return NS_OK;  // hand out what we have
        if (NS_FAILED(s.mOutStatus)) return s.mOutStatus == NS_BASE_STREAM_CLOSED ? NS_OK : s.mOutStatus;
        if (s.mNonBlockingIn) return NS_BASE_STREAM_WOULD_BLOCK;
        s.mChanged.wait(guard);
      }
      Segment& front = s.mSegments.front();
      data = front.mData.get() + s.mReadOffset;
      n = std::min(aCount, front.mLength - s.mReadOffset);
    }
    // The writer only appends behind these bytes, so they stay valid
    // without the lock while the segment writer runs.
    uint32_t taken = 0;
    nsresult rv = aWriter(this, aClosure, data, *aReadCount, n, &taken);
    if (NS_FAILED(rv) || taken == 0) break;
    if (taken > n) taken = n;
    InputWait in;
    OutputWait out;
    {
      std::lock_guard<std::mutex> guard(s.mLock);
      if (NS_FAILED(s.mInStatus)) break;
      s.mReadOffset += taken;
      s.mBytes -= taken;
      Segment& front = s.mSegments.front();
      // A drained segment goes once the writer is done with it: it is full,
      // or a later one exists (the single writer only fills the last).
      if (s.mReadOffset == front.mLength && (s.mSegments.size() > 1 || front.mLength == s.mSegmentSize)) {
        s.mSegments.pop_front();
        s.mReadOffset = 0;
      }
      s.TakeReadyWaits(in, out);
    }
    s.mChanged.notify_all();
    FireOutput(out);
    *aReadCount += taken;
    aCount -= taken;
  }
  return NS_OK;
}

NS_IMETHODIMP nsPipeInputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = mState->mNonBlockingIn;
  return NS_OK;
}

NS_IMETHODIMP nsPipeInputStream::AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags,
                                           uint32_t aRequestedCount, nsIEventTarget* aTarget) {
  InputWait ready, old;  // released after the lock
  {
    std::lock_guard<std::mutex> guard(mState->mLock);
    old = std::move(mState->mInputWait);
    if (!aCallback) return NS_OK;
    InputWait wait{aCallback, this, aTarget, aFlags};
    bool closed = NS_FAILED(mState->mOutStatus) || NS_FAILED(mState->mInStatus);
    bool now = (aFlags & WAIT_CLOSURE_ONLY) ? closed : mState->Readable();
    if (now) {
      ready = std::move(wait);
    } else {
      mState->mInputWait = std::move(wait);
    }
  }
  FireInput(ready);
  return NS_OK;
}

// --- nsPipeOutputStream

NS_IMPL_ISUPPORTS(nsPipeOutputStream, nsIAsyncOutputStream, nsIOutputStream)

nsPipeOutputStream::~nsPipeOutputStream() { mState->CloseOutput(NS_BASE_STREAM_CLOSED); }

NS_IMETHODIMP nsPipeOutputStream::Close() { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }

NS_IMETHODIMP nsPipeOutputStream::CloseWithStatus(nsresult aStatus) {
  mState->CloseOutput(aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsPipeOutputStream::Flush() { return NS_OK; }

static nsresult CopyFromBuffer(nsIOutputStream* aOutStream, void* aClosure, char* aToSegment, uint32_t aFromOffset,
                               uint32_t aCount, uint32_t* aReadCount) {
  memcpy(aToSegment, static_cast<const char*>(aClosure) + aFromOffset, aCount);
  *aReadCount = aCount;
  return NS_OK;
}

NS_IMETHODIMP nsPipeOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  return WriteSegments(CopyFromBuffer, const_cast<char*>(aBuf), aCount, aWritten);
}

struct FromStreamClosure {
  nsIInputStream* mStream;
  nsresult mResult;
};
static nsresult ReadFromStream(nsIOutputStream* aOutStream, void* aClosure, char* aToSegment, uint32_t aFromOffset,
                               uint32_t aCount, uint32_t* aReadCount) {
  auto* c = static_cast<FromStreamClosure*>(aClosure);
  c->mResult = c->mStream->Read(aToSegment, aCount, aReadCount);
  return c->mResult;
}

NS_IMETHODIMP nsPipeOutputStream::WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aFromStream);
  FromStreamClosure closure{aFromStream, NS_OK};
  nsresult rv = WriteSegments(ReadFromStream, &closure, aCount, aWritten);
  if (NS_SUCCEEDED(rv) && *aWritten == 0 && NS_FAILED(closure.mResult)) return closure.mResult;
  return rv;
}

NS_IMETHODIMP nsPipeOutputStream::WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount,
                                                uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  *aWritten = 0;
  nsPipeState& s = *mState;
  while (aCount > 0) {
    char* dest;
    uint32_t n;
    {
      std::unique_lock<std::mutex> guard(s.mLock);
      for (;;) {
        if (NS_FAILED(s.mOutStatus)) return *aWritten ? NS_OK : s.mOutStatus;
        if (NS_FAILED(s.mInStatus)) return *aWritten ? NS_OK : s.mInStatus;
        if (s.Room() > 0) break;
        if (s.mNonBlockingOut) return *aWritten ? NS_OK : NS_BASE_STREAM_WOULD_BLOCK;
        s.mChanged.wait(guard);
      }
      if (s.mSegments.empty() || s.mSegments.back().mLength == s.mSegmentSize) {
        Segment fresh;
        fresh.mData = std::unique_ptr<char[], SegmentFree>(NewSegmentBlock(s.mSegmentSize), SegmentFree{s.mSegmentSize});
        if (!fresh.mData) return *aWritten ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
        s.mSegments.push_back(std::move(fresh));
      }
      Segment& back = s.mSegments.back();
      dest = back.mData.get() + back.mLength;
      uint64_t room = std::min<uint64_t>(s.Room(), s.mSegmentSize - back.mLength);
      n = uint32_t(std::min<uint64_t>(aCount, room));
    }
    // The reader never looks past the written length, so the segment's
    // free tail is ours without the lock.
    uint32_t got = 0;
    nsresult rv = aReader(this, aClosure, dest, *aWritten, n, &got);
    if (NS_FAILED(rv) || got == 0) break;
    if (got > n) got = n;
    InputWait in;
    OutputWait out;
    {
      std::lock_guard<std::mutex> guard(s.mLock);
      if (NS_FAILED(s.mInStatus)) return *aWritten ? NS_OK : s.mInStatus;  // reader went away meanwhile
      s.mSegments.back().mLength += got;
      s.mBytes += got;
      s.TakeReadyWaits(in, out);
    }
    s.mChanged.notify_all();
    FireInput(in);
    *aWritten += got;
    aCount -= got;
  }
  return NS_OK;
}

NS_IMETHODIMP nsPipeOutputStream::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = mState->mNonBlockingOut;
  return NS_OK;
}

NS_IMETHODIMP nsPipeOutputStream::AsyncWait(nsIOutputStreamCallback* aCallback, uint32_t aFlags,
                                            uint32_t aRequestedCount, nsIEventTarget* aTarget) {
  OutputWait ready, old;  // released after the lock
  {
    std::lock_guard<std::mutex> guard(mState->mLock);
    old = std::move(mState->mOutputWait);
    if (!aCallback) return NS_OK;
    OutputWait wait{aCallback, this, aTarget, aFlags};
    bool closed = NS_FAILED(mState->mOutStatus) || NS_FAILED(mState->mInStatus);
    bool now = (aFlags & WAIT_CLOSURE_ONLY) ? closed : mState->Writable();
    if (now) {
      ready = std::move(wait);
    } else {
      mState->mOutputWait = std::move(wait);
    }
  }
  FireOutput(ready);
  return NS_OK;
}
