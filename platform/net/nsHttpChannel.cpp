/*
 * Runs one GET per channel, either blocking through NS_HttpGetURI (Open) or as a chain of stream
 * callbacks (AsyncOpen). The chain is Connect, OnOutputStreamReady until the request is written,
 * then OnInputStreamReady, which feeds the exchange, passes the body on and goes back to Connect
 * for a redirect. A step of the chain either arms the next wait or ends in Finish, where the
 * listener gets its OnStopRequest. mStatus holds the first failure: a later error does not replace
 * it, and the callbacks stop on it.
 */
#include "nsHttpChannel.h"

#include <cctype>
#include <string_view>
#include "nsIIOService.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include <strings.h>

namespace {

constexpr uint32_t kReadBytes = 16384;
// 16 reads of 16384 bytes make at most 256 KiB in one event.
constexpr uint32_t kReadsPerEvent = 16;  // others' events run between bursts
constexpr uint64_t kRedirectBodyCap = 1u << 20;  // nobody reads it

std::string Trim(std::string_view aText) {
  size_t b = aText.find_first_not_of(" \t"), e = aText.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(aText.substr(b, e - b + 1));
}

// "text/xml; charset=UTF-8" to its lower-case type and charset.
void SplitContentType(const std::string& aHeader, nsACString& aType, nsACString& aCharset) {
  // The type is what precedes the first ';'; the loop then takes one parameter per pass. From
  // 'text/HTML; Charset="utf-8"' come "text/html" and a 15-character parameter, which loses its
  // first 8 characters and the quotes to leave "utf-8". Without a charset parameter aCharset keeps
  // what it had; with several, the last counts.
  std::string_view rest(aHeader);
  size_t semi = rest.find(';');
  std::string type = Trim(rest.substr(0, semi));
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  aType.Assign(type.data(), type.size());
  while (semi != std::string_view::npos) {
    rest = rest.substr(semi + 1);
    semi = rest.find(';');
    std::string param = Trim(rest.substr(0, semi));
    if (param.size() > 8 && strncasecmp(param.c_str(), "charset=", 8) == 0) {
      std::string value = param.substr(8);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      aCharset.Assign(value.data(), value.size());
    }
  }
}

}  // namespace

NS_IMPL_ISUPPORTS(nsHttpChannel, nsIHttpChannel, nsIChannel, nsIRequest, nsIInputStreamCallback,
                  nsIOutputStreamCallback)

nsHttpChannel::nsHttpChannel(nsIURI* aURI) : mURI(aURI) {}

nsHttpChannel::~nsHttpChannel() {
  if (mExchange) mExchange->Close(NS_BINDING_ABORTED);
}

// nsIRequest
NS_IMETHODIMP nsHttpChannel::GetName(nsACString& aName) {
  aName.clear();
  return mURI ? mURI->GetSpec(aName) : NS_OK;
}
NS_IMETHODIMP nsHttpChannel::IsPending(PRBool* aResult) {
  *aResult = mOpened && !mDone && mListener;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetStatus(nsresult* aStatus) {
  *aStatus = mStatus;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::Cancel(nsresult aStatus) {
  // A success code passed in becomes NS_BINDING_ABORTED, because mStatus must be a failure for the
  // callbacks to stop.
  if (NS_SUCCEEDED(mStatus)) mStatus = NS_FAILED(aStatus) ? aStatus : NS_BINDING_ABORTED;
  if (!mListener || mDone || mInCallback) return NS_OK;  // a callback running sees the status
  // Not from inside a callback: the listener hears the end from an event.
  if (mExchange) {
    nsCOMPtr<nsIAsyncInputStream> in = do_QueryInterface(mExchange->Input());
    nsCOMPtr<nsIAsyncOutputStream> out = do_QueryInterface(mExchange->Output());
    // A null callback withdraws the wait pending on the stream.
    if (in) in->AsyncWait(nullptr, 0, 0, nullptr);
    if (out) out->AsyncWait(nullptr, 0, 0, nullptr);
  }
  nsRefPtr<nsHttpChannel> self(this);
  // The event holds a reference, so the channel lives until it has run. Two Cancels may post two
  // events; mDone makes the second Finish do nothing.
  nsCOMPtr<nsIRunnable> end = NS_NewRunnableFunction([self]() { self->Finish(self->mStatus); });
  return mThread ? mThread->Dispatch(end, nsIEventTarget::DISPATCH_NORMAL) : NS_DispatchToCurrentThread(end);
}
// Suspends nest, and each needs its own Resume. What stops is the reading: a request still being
// written goes on, and WaitForInput holds back while the count is above zero.
NS_IMETHODIMP nsHttpChannel::Suspend() {
  if (!mListener || mDone) return NS_ERROR_NOT_AVAILABLE;
  ++mSuspended;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::Resume() {
  if (!mListener || mDone || mSuspended == 0) return NS_ERROR_NOT_AVAILABLE;
  // Arms the read if the request is fully written; before that, OnOutputStreamReady gets to
  // WaitForInput by itself.
  if (--mSuspended == 0 && mExchange && mRequestSent == mExchange->Request().size()) WaitForInput();
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_IF_ADDREF(*aLoadGroup = mLoadGroup.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

// nsIChannel
NS_IMETHODIMP nsHttpChannel::GetOriginalURI(nsIURI** aURI) {
  // A redirect fills mOriginalURI before it changes mURI, so the first URL stays known even if no
  // caller set one.
  NS_IF_ADDREF(*aURI = mOriginalURI ? mOriginalURI.get() : mURI.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetOriginalURI(nsIURI* aURI) {
  mOriginalURI = aURI;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetURI(nsIURI** aURI) {
  NS_IF_ADDREF(*aURI = mURI.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetOwner(nsISupports** aOwner) {
  NS_IF_ADDREF(*aOwner = mOwner.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetOwner(nsISupports* aOwner) {
  mOwner = aOwner;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_IF_ADDREF(*aCallbacks = mCallbacks.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetSecurityInfo(nsISupports** aSecurityInfo) {
  // Fetched on demand while the exchange has its transport. Finish stores it before Close drops
  // the transport, so it can still be asked for afterwards.
  if (!mSecurityInfo && mExchange && mExchange->Transport())
    mExchange->Transport()->GetSecurityInfo(getter_AddRefs(mSecurityInfo));
  NS_IF_ADDREF(*aSecurityInfo = mSecurityInfo.get());
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetContentType(nsACString& aType) {
  aType = mContentType.empty() ? nsCString("application/octet-stream") : mContentType;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetContentType(const nsACString& aType) {
  mContentType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetContentCharset(nsACString& aCharset) {
  aCharset = mContentCharset;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetContentCharset(const nsACString& aCharset) {
  mContentCharset = aCharset;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::GetContentLength(int32_t* aLength) {
  *aLength = mContentLength;
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetContentLength(int32_t aLength) {
  mContentLength = aLength;
  return NS_OK;
}

// nsIHttpChannel
NS_IMETHODIMP nsHttpChannel::GetRequestMethod(nsACString& aMethod) {
  aMethod.AssignLiteral("GET");
  return NS_OK;
}
NS_IMETHODIMP nsHttpChannel::SetRequestMethod(const nsACString& aMethod) {
  return aMethod.Equals("GET") ? NS_OK : NS_ERROR_NOT_IMPLEMENTED;  // nothing here sends a body
}
NS_IMETHODIMP nsHttpChannel::GetResponseStatus(uint32_t* aStatus) {
  *aStatus = mResponseStatus;
  return mResponseStatus ? NS_OK : NS_ERROR_NOT_AVAILABLE;
}
NS_IMETHODIMP nsHttpChannel::GetProxyHostPort(nsACString& aHost, int32_t* aPort) {
  aHost.clear();  // always direct
  *aPort = -1;
  return NS_OK;
}

static bool Offline() {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  // A missing service or a failed query counts as online.
  return io && NS_SUCCEEDED(io->GetOffline(&offline)) && offline;
}

NS_IMETHODIMP nsHttpChannel::Open(nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  if (Offline()) return NS_ERROR_OFFLINE;
  // Both flags are set before the fetch. mOpened makes the channel single-use, even when the fetch
  // fails; mDone keeps IsPending false, as there is no listener to wait for.
  mOpened = true;
  mDone = true;
  mLimits.timeoutSeconds = NS_HttpTimeoutPref();
  nsHttpGetResult result;
  nsresult rv = NS_HttpGetURI(mURI, mLimits, result);
  mStatus = rv;
  if (NS_FAILED(rv)) return rv;
  mResponseStatus = result.status;
  SplitContentType(std::string(result.contentType.data(), result.contentType.size()), mContentType, mContentCharset);
  // This is the size of the body received, not the length the server declared; above INT32_MAX it
  // is given as -1.
  mContentLength = result.body.size() <= INT32_MAX ? int32_t(result.body.size()) : -1;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> last;
  if (io && NS_SUCCEEDED(io->NewURI(result.finalUrl, nullptr, nullptr, getter_AddRefs(last))) && last) {
    if (!mOriginalURI) mOriginalURI = mURI;
    mURI = last;
  }
  return NS_NewCStringInputStream(aResult, nsCString(result.body.data(), result.body.size()));
}

NS_IMETHODIMP nsHttpChannel::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  if (!mURI) return NS_ERROR_NOT_INITIALIZED;
  if (Offline()) return NS_ERROR_OFFLINE;
  nsresult rv = NS_GetCurrentThread(getter_AddRefs(mThread));
  if (NS_FAILED(rv)) return rv;
  mLimits.timeoutSeconds = NS_HttpTimeoutPref();
  // Connect builds its exchanges with aCapBody false, so this cap bears on redirect bodies, while
  // the final body is streamed to the listener without it.
  mLimits.maxBodyBytes = kRedirectBodyCap;
  // The channel is marked open after Connect succeeds. When this returns an error, the listener
  // hears nothing and the load group has no request to remove.
  if (NS_FAILED(rv = Connect())) return rv;
  mOpened = true;
  mListener = aListener;
  mListenerContext = aContext;
  if (mLoadGroup) mLoadGroup->AddRequest(this, aContext);
  return NS_OK;
}

nsresult nsHttpChannel::Connect() {
  auto exchange = std::make_unique<nsHttpExchange>(mLimits, false);
  nsresult rv = exchange->Open(mURI, false, mCallbacks);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAsyncOutputStream> out = do_QueryInterface(exchange->Output());
  if (!out) {
    exchange->Close(NS_ERROR_UNEXPECTED);
    return NS_ERROR_UNEXPECTED;
  }
  // The new exchange is installed once it has opened; a failure before this leaves mExchange as it
  // was. mRequestSent restarts because each hop has its own request text.
  mExchange = std::move(exchange);
  mRequestSent = 0;
  return out->AsyncWait(this, 0, 0, mThread);
}

NS_IMETHODIMP nsHttpChannel::OnOutputStreamReady(nsIAsyncOutputStream* aStream) {
  if (mDone || !mExchange || aStream != mExchange->Output()) return NS_OK;  // an earlier hop's
  if (NS_FAILED(mStatus)) {
    Finish(mStatus);
    return NS_OK;
  }
  const std::string& request = mExchange->Request();
  // Write may take just part of the request, so mRequestSent keeps the place over several events.
  // Zero bytes without an error would loop for ever and is therefore turned into a failure.
  while (mRequestSent < request.size()) {
    uint32_t n = 0;
    nsresult rv = aStream->Write(request.data() + mRequestSent, uint32_t(request.size() - mRequestSent), &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) return aStream->AsyncWait(this, 0, 0, mThread);
    if (NS_SUCCEEDED(rv) && n == 0) rv = NS_ERROR_NET_INTERRUPT;
    if (NS_FAILED(rv)) {
      Finish(rv);
      return NS_OK;
    }
    mRequestSent += n;
  }
  WaitForInput();
  return NS_OK;
}

void nsHttpChannel::WaitForInput() {
  if (mSuspended || mDone || !mExchange) return;
  nsCOMPtr<nsIAsyncInputStream> in = do_QueryInterface(mExchange->Input());
  nsresult rv = in ? in->AsyncWait(this, 0, 0, mThread) : NS_ERROR_UNEXPECTED;
  if (NS_FAILED(rv)) Finish(rv);
}

void nsHttpChannel::Start() {
  if (mStarted) return;
  // Start is called when the headers arrive and again from Finish; this flag, set before the
  // listener runs, keeps OnStartRequest to one call. An error from the listener becomes the
  // channel's status.
  mStarted = true;
  if (mListener) {
    nsresult rv = mListener->OnStartRequest(this, mListenerContext);
    if (NS_FAILED(rv) && NS_SUCCEEDED(mStatus)) mStatus = rv;
  }
}

NS_IMETHODIMP nsHttpChannel::OnInputStreamReady(nsIAsyncInputStream* aStream) {
  if (mDone || !mExchange || aStream != mExchange->Input()) return NS_OK;  // an earlier hop's
  if (mSuspended) return NS_OK;  // Resume waits again
  // The listener may drop the last outside reference during a callback; this one keeps the object
  // alive to the end of the method.
  nsRefPtr<nsHttpChannel> kungFuDeathGrip(this);
  // While this is set, Cancel merely records its status and the code after the loop finishes, so
  // OnStopRequest does not arrive inside another listener call.
  mInCallback = true;
  nsresult rv = NS_OK;
  bool wait = false;
  char buffer[kReadBytes];
  for (uint32_t reads = 0; NS_SUCCEEDED(rv) && NS_SUCCEEDED(mStatus); ++reads) {
    // Tested before each read, because the listener may suspend from OnDataAvailable. WaitForInput
    // then does nothing until Resume; after a full burst it arms a new wait and a later event
    // reads on.
    if (reads == kReadsPerEvent || mSuspended) {
      wait = true;
      break;
    }
    uint32_t n = 0;
    rv = aStream->Read(buffer, sizeof buffer, &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
      rv = NS_OK;
      wait = true;
      break;
    }
    // The end of the stream goes to Feed as a count of 0, which completes a body sent without a
    // length and fails one cut short.
    if (rv == NS_BASE_STREAM_CLOSED) rv = NS_OK, n = 0;
    if (NS_FAILED(rv)) break;
    rv = mExchange->Feed(buffer, n);
    if (NS_FAILED(rv)) break;
    // Feed runs many times after the headers are in; mStarted limits this block to the first. The
    // fields are filled before Start because the listener may read them from OnStartRequest.
    if (mExchange->HeadersDone() && !mExchange->IsRedirect() && !mStarted) {
      mResponseStatus = mExchange->Status();
      SplitContentType(mExchange->ContentType(), mContentType, mContentCharset);
      int64_t length = mExchange->ContentLength();
      mContentLength = length >= 0 && length <= INT32_MAX ? int32_t(length) : -1;
      mExchange->Transport()->GetSecurityInfo(getter_AddRefs(mSecurityInfo));
      Start();
      if (NS_FAILED(mStatus)) break;
    }
    std::string& body = mExchange->Body();
    if (!body.empty()) {
      nsCOMPtr<nsIInputStream> piece;
      // The piece is made from a copy, so the exchange's buffer can be emptied for the next Feed;
      // the count is taken before that.
      rv = NS_NewCStringInputStream(getter_AddRefs(piece), nsCString(body.data(), body.size()));
      if (NS_FAILED(rv)) break;
      uint32_t count = uint32_t(body.size());
      body.clear();
      nsresult lrv = mListener->OnDataAvailable(this, mListenerContext, piece, uint32_t(mOffset), count);
      mOffset += count;
      if (NS_FAILED(lrv) && NS_SUCCEEDED(mStatus)) mStatus = lrv;
      if (NS_FAILED(mStatus)) break;
    }
    if (mExchange->Complete()) {
      if (!mExchange->IsRedirect()) break;
      // Another hop: the next URL replaces this one; its answer counts.
      if (mRedirects >= mLimits.maxRedirects) {
        // With maxRedirects 5, the fifth redirect is followed (mRedirects is 4 then) and the sixth
        // ends here.
        rv = NS_ERROR_REDIRECT_LOOP;
        break;
      }
      nsCOMPtr<nsIURI> next;
      if (NS_FAILED(rv = nsHttpExchange::RedirectTarget(mURI, mExchange->Location(), getter_AddRefs(next)))) break;
      ++mRedirects;
      // The old transport closes before Connect replaces the exchange. A late callback from its
      // streams then fails the aStream test at the top.
      mExchange->Close(NS_OK);
      if (!mOriginalURI) mOriginalURI = mURI;
      mURI = next;
      rv = Connect();
      mInCallback = false;
      if (NS_FAILED(rv)) Finish(rv);
      return NS_OK;
    }
    if (n == 0) break;
  }
  mInCallback = false;
  // An exchange error goes first, then a status set by Cancel or the listener. Waiting comes after
  // both, so a failed request is not armed again.
  if (NS_FAILED(rv)) Finish(rv);
  else if (NS_FAILED(mStatus)) Finish(mStatus);
  else if (wait) WaitForInput();
  else Finish(NS_OK);
  return NS_OK;
}

void nsHttpChannel::Finish(nsresult aStatus) {
  if (mDone) return;
  // Set before anything else, so that the listener calls below find the request over: a Cancel
  // from them posts no second end, and Suspend and Resume refuse.
  mDone = true;
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatus;
  if (mExchange) {
    if (!mSecurityInfo && mExchange->Transport()) mExchange->Transport()->GetSecurityInfo(getter_AddRefs(mSecurityInfo));
    mExchange->Close(mStatus);
  }
  // Start needs mListener, so it has to come before the swap.
  Start();
  nsCOMPtr<nsIStreamListener> listener;
  // Swapping empties the members before OnStopRequest runs, which also breaks the reference cycle
  // when the listener holds the channel.
  listener.swap(mListener);
  nsCOMPtr<nsISupports> context;
  context.swap(mListenerContext);
  if (listener) listener->OnStopRequest(this, context, mStatus);
  if (mLoadGroup) mLoadGroup->RemoveRequest(this, context, mStatus);
}
