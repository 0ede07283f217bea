#include "nsURLFetcher.h"
#include <cstring>
#include <vector>
#include "nsIChannel.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIURI.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(FetchLog, "msgcompose")

NS_IMPL_ISUPPORTS(nsURLFetcher, nsIStreamListener, nsIRequestObserver)

nsURLFetcher::nsURLFetcher() = default;
nsURLFetcher::~nsURLFetcher() = default;

nsresult nsURLFetcher::Initialize(nsIFile* aFile, nsIOutputStream* aStream, nsAttachSaveCompletionCallback aCallback,
                                  void* aClosure) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  mOutStream = aStream;
  mLocalFile = aFile;
  mCallback = aCallback;
  mClosure = aClosure;
  mOnStopRequestProcessed = false;
  mTotalWritten = 0;
  return NS_OK;
}

nsresult nsURLFetcher::FireURLRequest(nsIURI* aUrl, nsIFile* aFile, nsIOutputStream* aStream,
                                      nsAttachSaveCompletionCallback aCallback, void* aClosure) {
  if (!aUrl) return NS_ERROR_INVALID_ARG;
  nsresult rv = Initialize(aFile, aStream, aCallback, aClosure);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsAutoCString spec;
  aUrl->GetSpec(spec);
  nsCOMPtr<nsIChannel> channel;
  if (!io || NS_FAILED(io->NewChannel(spec, nullptr, nullptr, getter_AddRefs(channel))) || !channel)
    return NS_ERROR_FAILURE;
  rv = channel->AsyncOpen(this, nullptr);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  mStillRunning = true;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::OnStartRequest(nsIRequest* aRequest, nsISupports*) {
  (void)aRequest;
  mStillRunning = true;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::OnDataAvailable(nsIRequest* aRequest, nsISupports*, nsIInputStream* aStream, uint32_t,
                                            uint32_t aCount) {
  if (!mOutStream) return NS_ERROR_INVALID_ARG;
  if (!mGotInfo) {
    mGotInfo = true;
    nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
    if (channel) {
      nsAutoCString type, charset;
      channel->GetContentType(type);
      if (!type.IsEmpty() && !type.EqualsLiteral("application/x-unknown-content-type")) mContentType = type;
      nsCOMPtr<nsIURI> uri;
      channel->GetURI(getter_AddRefs(uri));
      nsAutoCString spec;
      if (uri && NS_SUCCEEDED(uri->GetSpec(spec)) && strstr(spec.get(), "&realtype=message/rfc822"))
        mContentType.AssignLiteral("message/rfc822");
      if (NS_SUCCEEDED(channel->GetContentCharset(charset)) && !charset.IsEmpty()) mCharset = charset;
    }
  }
  // A bounded buffer: the body is never held whole.
  char buffer[4096];
  while (aCount) {
    uint32_t n = 0;
    nsresult rv = aStream->Read(buffer, aCount < sizeof buffer ? aCount : uint32_t(sizeof buffer), &n);
    if (NS_FAILED(rv)) return rv;
    if (!n) break;
    uint32_t written = 0;
    rv = mOutStream->Write(buffer, n, &written);
    if (NS_FAILED(rv)) return rv;
    if (written != n) return NS_ERROR_FAILURE;
    mTotalWritten += n;
    aCount -= n;
  }
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  if (mOnStopRequestProcessed) return NS_OK;
  mOnStopRequestProcessed = true;
  mStillRunning = false;
  nsresult status = aStatus;
  if (mOutStream) {
    // A failing close is lost data.
    if (NS_FAILED(mOutStream->Close()) && NS_SUCCEEDED(status)) status = NS_ERROR_FAILURE;
    mOutStream = nullptr;
  }
  if (NS_FAILED(status)) PR_LOG(FetchLog(), PR_LOG_WARNING, ("(%p) fetch failed: 0x%08x", this, unsigned(status)));
  nsRefPtr<nsURLFetcher> kungFuDeathGrip(this);
  if (mCallback)
    mCallback(status, mContentType.get(), mCharset.get(), int32_t(mTotalWritten > INT32_MAX ? INT32_MAX : mTotalWritten),
              nullptr, mClosure);
  return NS_OK;
}
