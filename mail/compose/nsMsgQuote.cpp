#include "nsMsgQuote.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIInputStream.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgCompose.h"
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
  nsCOMPtr<nsIURI> url;
  rv = service->GetUrlForUri(aURI.c_str(), getter_AddRefs(url), nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!url) return NS_ERROR_FAILURE;
  nsCString spec;
  url->GetSpec(spec);
  spec.Append(spec.FindChar('?') >= 0 ? "&" : "?");
  spec.Append(mHeadersOnly ? "header=only" : aQuoteHeaders ? "header=quote" : "header=quotebody");
  url->SetSpec(spec);
  (void)aCharset;  // the converter reads each part's own charset

  nsCOMPtr<nsIStreamConverter> converter = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMimeStreamConverter> mime = do_QueryInterface(converter);
  if (!mime) return NS_ERROR_UNEXPECTED;
  mime->SetMimeHeadersListener(this, 0);
  nsCOMPtr<nsIInputStreamChannel> channel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  channel->SetURI(url);
  rv = converter->AsyncConvertData("message/rfc822", "application/vnd.divovid.xul+xml", this, channel);
  if (NS_FAILED(rv)) return rv;
  return service->DisplayMessage(aURI.c_str(), converter, nullptr, nullptr, nullptr, nullptr);
}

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
