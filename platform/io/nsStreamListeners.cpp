#include "nsStreamListeners.h"

#include "nsIPipe.h"
#include "nsThreadUtils.h"

// --- nsSyncStreamListener

NS_IMPL_ADDREF(nsSyncStreamListener)
NS_IMPL_RELEASE(nsSyncStreamListener)
NS_INTERFACE_MAP_BEGIN(nsSyncStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsISyncStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsIStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsIRequestObserver)
  NS_INTERFACE_MAP_ENTRY(nsIInputStream)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsISyncStreamListener)
NS_INTERFACE_MAP_END

nsresult nsSyncStreamListener::Init() {
  // Unbounded so that delivery never has to wait for the reader.
  return NS_NewPipe2(getter_AddRefs(mPipeIn), getter_AddRefs(mPipeOut), PR_TRUE, PR_TRUE, 4096, PR_UINT32_MAX);
}

NS_IMETHODIMP nsSyncStreamListener::GetInputStream(nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = static_cast<nsIInputStream*>(this);
  AddRef();
  return NS_OK;
}

NS_IMETHODIMP nsSyncStreamListener::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) { return NS_OK; }

NS_IMETHODIMP nsSyncStreamListener::OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext,
                                                     nsIInputStream* aInputStream, uint32_t aOffset,
                                                     uint32_t aCount) {
  uint32_t written = 0;
  nsresult rv = mPipeOut->WriteFrom(aInputStream, aCount, &written);
  if (NS_FAILED(rv)) return rv;
  return written == aCount ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsSyncStreamListener::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  mStatus = aStatus;
  mDone = true;
  mPipeOut->CloseWithStatus(aStatus);
  return NS_OK;
}

nsresult nsSyncStreamListener::WaitForData() {
  for (;;) {
    uint32_t avail = 0;
    nsresult rv = mPipeIn->Available(&avail);
    if (NS_FAILED(rv) || avail > 0 || mDone) return rv;
    // The request delivers through this thread's loop.
    if (!NS_ProcessNextEvent(nullptr, PR_TRUE)) return NS_ERROR_UNEXPECTED;
  }
}

NS_IMETHODIMP nsSyncStreamListener::Close() {
  mDone = true;
  return mPipeIn->Close();
}

NS_IMETHODIMP nsSyncStreamListener::Available(uint32_t* aAvailable) {
  NS_ENSURE_ARG_POINTER(aAvailable);
  *aAvailable = 0;
  nsresult rv = WaitForData();
  if (rv == NS_BASE_STREAM_CLOSED && NS_FAILED(mStatus)) return mStatus;
  if (NS_FAILED(rv)) return rv;
  return mPipeIn->Available(aAvailable);
}

NS_IMETHODIMP nsSyncStreamListener::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  nsresult rv = WaitForData();
  if (rv == NS_BASE_STREAM_CLOSED) return NS_SUCCEEDED(mStatus) ? NS_OK : mStatus;
  if (NS_FAILED(rv)) return rv;
  rv = mPipeIn->Read(aBuf, aCount, aReadCount);
  if (rv == NS_BASE_STREAM_WOULD_BLOCK) return NS_OK;  // ended with nothing left
  return rv;
}

NS_IMETHODIMP nsSyncStreamListener::ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount,
                                                 uint32_t* aReadCount) {
  NS_ENSURE_ARG_POINTER(aReadCount);
  *aReadCount = 0;
  nsresult rv = WaitForData();
  if (rv == NS_BASE_STREAM_CLOSED) return NS_SUCCEEDED(mStatus) ? NS_OK : mStatus;
  if (NS_FAILED(rv)) return rv;
  struct Relay {
    nsIInputStream* self;
    nsWriteSegmentFun writer;
    void* closure;
  } relay{this, aWriter, aClosure};
  rv = mPipeIn->ReadSegments(
      [](nsIInputStream*, void* aRelay, const char* aFrom, uint32_t aOffset, uint32_t aCount, uint32_t* aWritten) {
        auto* r = static_cast<Relay*>(aRelay);
        return r->writer(r->self, r->closure, aFrom, aOffset, aCount, aWritten);
      },
      &relay, aCount, aReadCount);
  return rv == NS_BASE_STREAM_WOULD_BLOCK ? NS_OK : rv;
}

NS_IMETHODIMP nsSyncStreamListener::IsNonBlocking(PRBool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

// --- nsStreamListenerTee

NS_IMPL_ISUPPORTS(nsStreamListenerTee, nsIStreamListenerTee, nsIStreamListener, nsIRequestObserver)

namespace {
// Hands the listener the real stream's bytes and copies what it reads
// into the sink.
class TeeInputStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  TeeInputStream(nsIInputStream* aSource, nsCOMPtr<nsIOutputStream>& aSink) : mSource(aSource), mSink(aSink) {}
  NS_IMETHOD Close() override { return mSource->Close(); }
  NS_IMETHOD Available(uint32_t* aAvailable) override { return mSource->Available(aAvailable); }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override {
    nsresult rv = mSource->Read(aBuf, aCount, aReadCount);
    if (NS_SUCCEEDED(rv) && *aReadCount && mSink) {
      uint32_t done = 0;
      while (done < *aReadCount) {
        uint32_t put = 0;
        if (NS_FAILED(mSink->Write(aBuf + done, *aReadCount - done, &put)) || put == 0) {
          // A broken copy must not break the reader: stop copying.
          mSink->Close();
          mSink = nullptr;
          break;
        }
        done += put;
      }
    }
    return rv;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t* aReadCount) override {
    *aReadCount = 0;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override { return mSource->IsNonBlocking(aNonBlocking); }

 private:
  ~TeeInputStream() = default;
  nsCOMPtr<nsIInputStream> mSource;
  nsCOMPtr<nsIOutputStream>& mSink;  // the tee's member; lives through the call
};
NS_IMPL_ISUPPORTS(TeeInputStream, nsIInputStream)
}  // namespace

NS_IMETHODIMP nsStreamListenerTee::Init(nsIStreamListener* aListener, nsIOutputStream* aSink) {
  NS_ENSURE_ARG_POINTER(aListener);
  mListener = aListener;
  mSink = aSink;
  return NS_OK;
}

NS_IMETHODIMP nsStreamListenerTee::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  NS_ENSURE_STATE(mListener);
  return mListener->OnStartRequest(aRequest, aContext);
}

NS_IMETHODIMP nsStreamListenerTee::OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext,
                                                    nsIInputStream* aInputStream, uint32_t aOffset,
                                                    uint32_t aCount) {
  NS_ENSURE_STATE(mListener);
  nsCOMPtr<nsIInputStream> tee = new TeeInputStream(aInputStream, mSink);
  return mListener->OnDataAvailable(aRequest, aContext, tee, aOffset, aCount);
}

NS_IMETHODIMP nsStreamListenerTee::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  NS_ENSURE_STATE(mListener);
  if (mSink) {
    mSink->Close();
    mSink = nullptr;
  }
  nsCOMPtr<nsIStreamListener> listener = std::move(mListener);
  return listener->OnStopRequest(aRequest, aContext, aStatus);
}

// --- nsStreamLoader

NS_IMPL_ISUPPORTS(nsStreamLoader, nsIStreamLoader, nsIStreamListener, nsIRequestObserver)

NS_IMETHODIMP nsStreamLoader::Init(nsIStreamLoaderObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  mObserver = aObserver;
  return NS_OK;
}

NS_IMETHODIMP nsStreamLoader::GetNumBytesRead(uint32_t* aNumBytes) {
  NS_ENSURE_ARG_POINTER(aNumBytes);
  *aNumBytes = uint32_t(std::min<size_t>(mData.size(), UINT32_MAX));
  return NS_OK;
}

NS_IMETHODIMP nsStreamLoader::GetRequest(nsIRequest** aRequest) {
  NS_ENSURE_ARG_POINTER(aRequest);
  *aRequest = mRequest;
  NS_IF_ADDREF(*aRequest);
  return NS_OK;
}

NS_IMETHODIMP nsStreamLoader::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  mRequest = aRequest;
  mData.clear();
  return NS_OK;
}

NS_IMETHODIMP nsStreamLoader::OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext,
                                               nsIInputStream* aInputStream, uint32_t aOffset, uint32_t aCount) {
  // Everything is kept in memory, and the observer's length is 32-bit.
  if (aCount > UINT32_MAX - mData.size()) return NS_ERROR_OUT_OF_MEMORY;
  size_t old = mData.size();
  mData.resize(old + aCount);
  uint32_t got = 0;
  nsresult rv = aInputStream->Read(&mData[old], aCount, &got);
  mData.resize(old + (NS_SUCCEEDED(rv) ? got : 0));
  return rv;
}

NS_IMETHODIMP nsStreamLoader::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  nsCOMPtr<nsIStreamLoaderObserver> observer = std::move(mObserver);
  nsresult rv = NS_OK;
  if (observer) {
    rv = observer->OnStreamComplete(this, aContext, aStatus, uint32_t(mData.size()),
                                    reinterpret_cast<const uint8_t*>(mData.data()));
  }
  mData.clear();
  mRequest = nullptr;
  return rv;
}
