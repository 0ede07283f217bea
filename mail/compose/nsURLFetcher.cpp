#include "nsURLFetcher.h"

#include <cstring>
#include "nsIChannel.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgAttachmentHandler.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(FetchLog, "msgcompose")

namespace {

// Receives what a stream converter makes of the channel's data and hands
// it to the fetcher's file.
class nsURLFetcherStreamConsumer final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsURLFetcherStreamConsumer(nsURLFetcher* aFetcher) : mFetcher(aFetcher) {}
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports*, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    return mFetcher->WriteData(aRequest, aStream, aCount);
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports*, nsresult aStatus) override {
    return mFetcher->InsertConverterStop(aRequest, aStatus);
  }

 private:
  ~nsURLFetcherStreamConsumer() override = default;
  // The fetcher owns the converter, which owns this consumer.
  nsURLFetcher* mFetcher;
};
NS_IMPL_ISUPPORTS(nsURLFetcherStreamConsumer, nsIStreamListener, nsIRequestObserver)

char* Copy(const char* aText) {
  size_t n = strlen(aText) + 1;
  char* out = static_cast<char*>(NS_Alloc(n));
  if (out) memcpy(out, aText, n);
  return out;
}

bool TypeIs(const char* aType, const char* aWanted) { return aType && strcasecmp(aType, aWanted) == 0; }

}  // namespace

NS_IMPL_ADDREF(nsURLFetcher)
NS_IMPL_RELEASE(nsURLFetcher)
NS_IMPL_QUERY_INTERFACE(nsURLFetcher, nsIURLFetcher, nsIStreamListener, nsIRequestObserver, nsIURIContentListener,
                        nsIInterfaceRequestor, nsISupportsWeakReference)

nsURLFetcher::nsURLFetcher() = default;
nsURLFetcher::~nsURLFetcher() = default;

NS_IMETHODIMP nsURLFetcher::Initialize(nsIFile* aFile, nsIOutputStream* aStream,
                                       nsAttachSaveCompletionCallback aCallback, void* aClosure) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  mOutStream = aStream;
  mLocalFile = aFile;
  mCallback = aCallback;
  mClosure = aClosure;
  mOnStopRequestProcessed = false;
  mConverterStopped = false;
  mGotInfo = false;
  mTotalWritten = 0;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::FireURLRequest(nsIURI* aUrl, nsIFile* aFile, nsIOutputStream* aStream,
                                           nsAttachSaveCompletionCallback aCallback, void* aClosure) {
  if (!aUrl) return NS_ERROR_INVALID_ARG;
  nsresult rv = Initialize(aFile, aStream, aCallback, aClosure);
  if (NS_FAILED(rv)) return rv;
  if (aFile) {
    nsAutoCString path;
    aFile->GetNativePath(path);
    mLocalFileSpec = "file://" + path;
  }
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsAutoCString spec;
  aUrl->GetSpec(spec);
  nsCOMPtr<nsIChannel> channel;
  if (!io || NS_FAILED(io->NewChannel(spec, nullptr, nullptr, getter_AddRefs(channel))) || !channel)
    return NS_ERROR_FAILURE;
  channel->SetNotificationCallbacks(this);
  // The headless URI loader shows nothing; the fetcher reads the channel
  // itself and answers its own content-listener questions when the data
  // starts.
  rv = channel->AsyncOpen(this, nullptr);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  mStillRunning = true;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::GetStillRunning(PRBool* aRunning) {
  NS_ENSURE_ARG_POINTER(aRunning);
  *aRunning = mStillRunning ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::Cancel(nsresult aStatus) {
  mCallback = nullptr;
  mClosure = nullptr;
  if (mOutStream) mOutStream->Close();
  mOutStream = nullptr;
  nsCOMPtr<nsIRequest> request = mRequest.forget();
  if (request) request->Cancel(aStatus);
  mStillRunning = false;
  return NS_OK;
}

// ---- content listener ----

NS_IMETHODIMP nsURLFetcher::OnStartURIOpen(nsIURI*, PRBool* aAbortOpen) {
  NS_ENSURE_ARG_POINTER(aAbortOpen);
  *aAbortOpen = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::IsPreferred(const char* aContentType, char** aDesiredContentType,
                                        PRBool* aCanHandle) {
  return CanHandleContent(aContentType, PR_TRUE, aDesiredContentType, aCanHandle);
}

NS_IMETHODIMP nsURLFetcher::CanHandleContent(const char* aContentType, PRBool, char** aDesiredContentType,
                                             PRBool* aCanHandle) {
  NS_ENSURE_ARG_POINTER(aCanHandle);
  if (aDesiredContentType) *aDesiredContentType = nullptr;
  *aCanHandle = PR_FALSE;
  if (TypeIs(aContentType, "message/rfc822")) {
    *aCanHandle = PR_TRUE;
    if (!mStillRunning && aDesiredContentType) *aDesiredContentType = Copy("text/html");
  }
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::DoContent(const char* aContentType, PRBool, nsIRequest*,
                                      nsIStreamListener** aContentHandler, PRBool* aAbortProcess) {
  NS_ENSURE_ARG_POINTER(aContentHandler);
  if (aAbortProcess) *aAbortProcess = PR_FALSE;
  *aContentHandler = nullptr;
  if (TypeIs(aContentType, "application/x-unknown-content-type") ||
      TypeIs(aContentType, "multipart/x-mixed-replace") || TypeIs(aContentType, "multipart/mixed") ||
      TypeIs(aContentType, "multipart/byteranges")) {
    nsCOMPtr<nsIStreamConverterService> converters = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
    nsCOMPtr<nsIStreamListener> consumer = new nsURLFetcherStreamConsumer(this);
    nsCOMPtr<nsIStreamListener> converter;
    if (converters &&
        NS_SUCCEEDED(converters->AsyncConvertData(aContentType, "*/*", consumer, nullptr, getter_AddRefs(converter))) &&
        converter) {
      mConverterContentType = aContentType;
      converter.forget(aContentHandler);
      return NS_OK;
    }
    // Without a converter for the type the data is kept as it comes.
    PR_LOG(FetchLog(), PR_LOG_DEBUG, ("(%p) no converter for %s: kept as it is", this, aContentType));
  }
  NS_ADDREF(*aContentHandler = static_cast<nsIStreamListener*>(this));
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::GetLoadCookie(nsISupports** aLoadCookie) {
  NS_ENSURE_ARG_POINTER(aLoadCookie);
  NS_IF_ADDREF(*aLoadCookie = mLoadCookie.get());
  return NS_OK;
}
NS_IMETHODIMP nsURLFetcher::SetLoadCookie(nsISupports* aLoadCookie) {
  mLoadCookie = aLoadCookie;
  return NS_OK;
}
NS_IMETHODIMP nsURLFetcher::GetParentContentListener(nsIURIContentListener** aParent) {
  NS_ENSURE_ARG_POINTER(aParent);
  *aParent = nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsURLFetcher::SetParentContentListener(nsIURIContentListener*) { return NS_OK; }

NS_IMETHODIMP nsURLFetcher::GetInterface(const nsIID& aIID, void** aResult) { return QueryInterface(aIID, aResult); }

// ---- stream listener ----

void nsURLFetcher::TakeChannelInfo(nsIRequest* aRequest) {
  if (mGotInfo) return;
  mGotInfo = true;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (!channel) return;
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

NS_IMETHODIMP nsURLFetcher::OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) {
  // A send the user stopped takes no more data.
  auto* handler = static_cast<nsMsgAttachmentHandler*>(mClosure);
  if (handler && handler->SendCancelled()) {
    if (aRequest) aRequest->Cancel(NS_ERROR_ABORT);
    return NS_ERROR_ABORT;
  }
  mStillRunning = true;
  mRequest = aRequest;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (channel && !mConverter) {
    nsAutoCString type;
    channel->GetContentType(type);
    nsCOMPtr<nsIStreamListener> consumer;
    PRBool abort = PR_FALSE;
    DoContent(type.get(), PR_TRUE, aRequest, getter_AddRefs(consumer), &abort);
    if (consumer && consumer != static_cast<nsIStreamListener*>(this)) mConverter = consumer;
  }
  if (mConverter) return mConverter->OnStartRequest(aRequest, aCtxt);
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::OnDataAvailable(nsIRequest* aRequest, nsISupports* aCtxt, nsIInputStream* aStream,
                                            uint32_t aOffset, uint32_t aCount) {
  if (mConverter) {
    TakeChannelInfo(aRequest);
    return mConverter->OnDataAvailable(aRequest, aCtxt, aStream, aOffset, aCount);
  }
  return WriteData(aRequest, aStream, aCount);
}

nsresult nsURLFetcher::WriteData(nsIRequest* aRequest, nsIInputStream* aStream, uint32_t aCount) {
  if (!mOutStream) return NS_ERROR_INVALID_ARG;
  TakeChannelInfo(aRequest);
  // The buffer grows to the largest block seen, from 4096 bytes, capped so
  // the body is never held whole.
  const uint32_t kMax = 64 * 1024;
  uint32_t want = aCount < kMax ? aCount : kMax;
  if (mBuffer.size() < 4096) mBuffer.resize(4096);
  if (mBuffer.size() < want) mBuffer.resize(want);
  while (aCount) {
    uint32_t n = 0;
    uint32_t chunk = aCount < mBuffer.size() ? aCount : uint32_t(mBuffer.size());
    nsresult rv = aStream->Read(mBuffer.data(), chunk, &n);
    if (NS_FAILED(rv)) return rv;
    if (!n) break;
    uint32_t written = 0;
    rv = mOutStream->Write(mBuffer.data(), n, &written);
    if (NS_FAILED(rv)) return rv;
    if (written != n) return NS_ERROR_FAILURE;
    mTotalWritten += n;
    aCount -= n;
  }
  return NS_OK;
}

nsresult nsURLFetcher::InsertConverterStop(nsIRequest*, nsresult) {
  mConverterStopped = true;
  return NS_OK;
}

NS_IMETHODIMP nsURLFetcher::OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) {
  if (mOnStopRequestProcessed) return NS_OK;
  mOnStopRequestProcessed = true;
  nsresult status = aStatus;
  if (mConverter) {
    nsCOMPtr<nsIStreamListener> converter = mConverter.forget();
    nsresult rv = converter->OnStopRequest(aRequest, aCtxt, aStatus);
    if (NS_FAILED(rv) && NS_SUCCEEDED(status)) status = rv;
  }
  return Finish(status);
}

nsresult nsURLFetcher::Finish(nsresult aStatus) {
  mStillRunning = false;
  mRequest = nullptr;
  nsresult status = aStatus;
  if (mOutStream) {
    // A failing close is lost data.
    if (NS_FAILED(mOutStream->Close()) && NS_SUCCEEDED(status)) status = NS_ERROR_FAILURE;
    mOutStream = nullptr;
  }
  // Replaced content: the file holds what was written, whatever the
  // channel announced.
  if (mConverterContentType.EqualsLiteral("multipart/x-mixed-replace") && mLocalFile)
    mLocalFile->SetFileSize(mTotalWritten);
  if (NS_FAILED(status)) PR_LOG(FetchLog(), PR_LOG_WARNING, ("(%p) fetch failed: 0x%08x", this, unsigned(status)));
  nsRefPtr<nsURLFetcher> kungFuDeathGrip(this);
  if (mCallback)
    mCallback(status, mContentType.get(), mCharset.get(),
              int32_t(mTotalWritten > INT32_MAX ? INT32_MAX : mTotalWritten), nullptr, mClosure);
  return NS_OK;
}

NS_GENERIC_FACTORY_CONSTRUCTOR(nsURLFetcher)

static const nsModuleComponentInfo kFetcherComponents[] = {
    {"URL Fetcher", NS_URLFETCHER_CID, NS_URLFETCHER_CONTRACTID, nsURLFetcherConstructor, nullptr, nullptr},
};
static const nsModuleInfo kFetcherModule = {"mail-compose-fetcher", kFetcherComponents,
                                            NS_MODULE_COUNT(kFetcherComponents), nullptr};

nsresult NS_RegisterURLFetcher() { return NS_RegisterStaticModule(kFetcherModule); }
