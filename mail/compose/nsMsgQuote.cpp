#include "nsMsgQuote.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIInputStream.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgDBHdr.h"
#include "nsIIOService.h"
#include "nsIMsgCompose.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMessageService.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsMsgCompose.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgQuotingListener, nsIStreamListener, nsIRequestObserver, nsIMimeHeadersListener)

nsMsgQuotingListener::nsMsgQuotingListener(nsIMsgCompose* aCompose, const nsString& aPrefix, bool aQuoteOriginal,
                                           bool aHeadersOnly)
    : mCompose(do_GetWeakReference(aCompose)),
      mPrefix(aPrefix),
      mQuoteOriginal(aQuoteOriginal),
      mHeadersOnly(aHeadersOnly) {}

nsresult nsMsgQuotingListener::Start(const std::string& aURI, bool aQuoteHeaders, const std::string& aCharset) {
  if (aURI.empty()) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(nsCString(aURI.c_str()), getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  if (!service) return NS_ERROR_FAILURE;
  // An original that is no longer in its folder fails here, before any
  // text is quoted.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = service->MessageURIToMsgHdr(aURI.c_str(), getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  if (!hdr) return NS_ERROR_FAILURE;
  mQuote = do_CreateInstance(NS_MSGQUOTE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The quote holds this listener until the stream ends, and this the quote.
  rv = mQuote->QuoteMessage(aURI.c_str(), aQuoteHeaders, this, aCharset.c_str(), mHeadersOnly);
  if (NS_FAILED(rv)) mQuote = nullptr;
  return rv;
}

// ---- the quote component

NS_IMPL_ISUPPORTS(nsMsgQuote, nsIMsgQuote, nsISupportsWeakReference)

NS_IMETHODIMP nsMsgQuote::QuoteMessage(const char* aMsgURI, PRBool aQuoteHeaders, nsIStreamListener* aListener,
                                       const char* aCharset, PRBool aHeadersOnly) {
  if (!aMsgURI) return NS_ERROR_INVALID_ARG;
  NS_ENSURE_ARG_POINTER(aListener);
  std::string uri = aMsgURI;
  // A file, or a message shown from a part: the I/O service makes its URL.
  bool viaIO = uri.compare(0, 5, "file:") == 0 || uri.find("&realtype=message/rfc822") != std::string::npos;
  nsresult rv;
  nsCOMPtr<nsIMsgMessageService> service;
  nsCOMPtr<nsIURI> url;
  if (viaIO) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = io->NewURI(nsCString(uri.c_str()), nullptr, nullptr, getter_AddRefs(url));
  } else {
    rv = GetMessageServiceFromURI(nsCString(uri.c_str()), getter_AddRefs(service));
    if (NS_SUCCEEDED(rv) && !service) rv = NS_ERROR_FAILURE;
    if (NS_SUCCEEDED(rv)) rv = service->GetUrlForUri(uri.c_str(), getter_AddRefs(url), nullptr);
  }
  if (NS_FAILED(rv)) return rv;
  if (!url) return NS_ERROR_FAILURE;
  nsCString spec;
  url->GetSpec(spec);
  spec.Append(spec.FindChar('?') >= 0 ? "&" : "?");
  spec.Append(aHeadersOnly ? "header=only" : aQuoteHeaders ? "header=quote" : "header=quotebody");
  url->SetSpec(spec);
  const bool override = aCharset && *aCharset;
  if (override) {
    nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(url);
    if (i18n) i18n->SetCharsetOverRide(nsCString(aCharset));
  }

  nsRefPtr<nsMsgQuoteListener> quoteListener = new nsMsgQuoteListener();
  quoteListener->SetMsgQuote(this);
  mQuoteListener = quoteListener;
  mStreamListener = aListener;
  nsCOMPtr<nsIStreamConverter> converter = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMimeStreamConverter> mime = do_QueryInterface(converter);
  if (!mime) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMimeHeadersListener> headers = do_QueryInterface(aListener);
  if (headers) mime->SetMimeHeadersListener(headers, 0);
  if (viaIO) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = io->NewChannelFromURI(url, getter_AddRefs(mChannel));
    if (NS_FAILED(rv)) return rv;
    rv = converter->AsyncConvertData("message/rfc822", "application/vnd.divovid.xul+xml", aListener, mChannel);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIStreamListener> into = do_QueryInterface(converter);
    return into ? mChannel->AsyncOpen(into, nullptr) : NS_ERROR_UNEXPECTED;
  }
  nsCOMPtr<nsIInputStreamChannel> streamChannel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  streamChannel->SetURI(url);
  mChannel = do_QueryInterface(streamChannel);
  rv = converter->AsyncConvertData("message/rfc822", "application/vnd.divovid.xul+xml", aListener, mChannel);
  if (NS_FAILED(rv)) return rv;
  return service->DisplayMessage(uri.c_str(), converter, nullptr, quoteListener, override ? aCharset : nullptr,
                                 nullptr);
}

NS_IMETHODIMP nsMsgQuote::GetQuoteListener(nsIMsgQuoteListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_IF_ADDREF(*aListener = mQuoteListener);
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuote::GetStreamListener(nsIStreamListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_IF_ADDREF(*aListener = mStreamListener);
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuote::GetQuoteChannel(nsIChannel** aChannel) {
  NS_ENSURE_ARG_POINTER(aChannel);
  NS_IF_ADDREF(*aChannel = mChannel);
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsMsgQuoteListener, nsIMsgQuoteListener, nsIUrlListener)

NS_IMETHODIMP nsMsgQuoteListener::SetMsgQuote(nsIMsgQuote* aQuote) {
  mQuote = do_GetWeakReference(aQuote);
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuoteListener::GetMsgQuote(nsIMsgQuote** aQuote) {
  NS_ENSURE_ARG_POINTER(aQuote);
  nsCOMPtr<nsIMsgQuote> quote = do_QueryReferent(mQuote);
  *aQuote = quote.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuoteListener::OnStartRunningUrl(nsIURI*) { return NS_OK; }
NS_IMETHODIMP nsMsgQuoteListener::OnStopRunningUrl(nsIURI*, nsresult) { return NS_OK; }

NS_IMETHODIMP nsMsgQuotingListener::OnHeaders(nsIMimeHeaders* aHeaders) {
  if (!aHeaders) return NS_OK;
  mOriginal = ReplyOriginalFromHeaders(aHeaders);
  mHaveHeaders = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuotingListener::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

void nsMsgQuotingListener::AppendUTF8(const char* aData, size_t aLength, bool aFinal) {
  std::string bytes = std::move(mPending);
  mPending.clear();
  bytes.append(aData, aLength);
  size_t keep = 0;
  if (!aFinal) {
    // The bytes of a character the next chunk completes wait for it.
    size_t n = bytes.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
      unsigned char c = static_cast<unsigned char>(bytes[n - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (need > back) keep = back;
      break;
    }
  }
  if (keep) {
    mPending.assign(bytes, bytes.size() - keep, keep);
    bytes.resize(bytes.size() - keep);
  }
  nsString text;
  CopyUTF8toUTF16(nsCString(bytes), text);
  mBody += text;
}

NS_IMETHODIMP nsMsgQuotingListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                                    uint32_t aCount) {
  char buf[kChunk];
  while (aCount > 0) {
    uint32_t want = aCount < kChunk ? aCount : kChunk;
    uint32_t got = 0;
    nsresult rv = aStream->Read(buf, want, &got);
    if (NS_FAILED(rv)) return rv;
    if (got == 0) break;
    if (!mHeadersOnly) AppendUTF8(buf, got, false);
    aCount -= got;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuotingListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  if (mDone) return NS_OK;
  mDone = true;
  nsCOMPtr<nsIMsgQuote> quote = std::move(mQuote);
  mQuote = nullptr;
  AppendUTF8("", 0, true);
  nsCOMPtr<nsIMsgCompose> compose = do_QueryReferent(mCompose);
  // The window went away while the original streamed: nothing to fill.
  if (!compose) return NS_OK;
  auto* session = static_cast<nsMsgCompose*>(compose.get());
  if (NS_FAILED(aStatus)) {
    session->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, aStatus);
    return NS_OK;
  }
  if (!mHtmlToQuote.empty()) {
    mBody.clear();
    CopyUTF8toUTF16(nsCString(mHtmlToQuote), mBody);
  }
  session->QuoteDone(mHaveHeaders ? &mOriginal : nullptr, mPrefix, std::move(mBody), mQuoteOriginal);
  mBody.clear();
  return NS_OK;
}
