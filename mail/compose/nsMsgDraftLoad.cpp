/*
 * Streams a stored message through the MIME converter, which rebuilds it for composing. The
 * message's own service supplies the URL and later the data, while the converter learns the output
 * type, identity and original URI. Those settings come before AsyncConvertData, and DisplayMessage
 * comes last because it starts the flow into the converter.
 */
#include "nsMsgDraftLoad.h"

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgMessageService.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsStringAPI.h"

nsresult MsgLoadDraftOrTemplate(const std::string& aMessageURI, int32_t aOutputType, nsIMsgIdentity* aIdentity,
                                bool aForwardInline) {
  if (aMessageURI.empty()) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(nsCString(aMessageURI.c_str()), getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  // A success code with a null service still counts as failure, since the pointer is used next.
  if (!service) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> url;
  rv = service->GetUrlForUri(aMessageURI.c_str(), getter_AddRefs(url), nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!url) return NS_ERROR_FAILURE;
  nsCString spec;
  url->GetSpec(spec);
  // A spec that already has a query is extended with "&", so "x?number=5" becomes
  // "x?number=5&fetchCompleteMessage=true", while plain "x" gets "?".
  spec.Append(spec.FindChar('?') >= 0 ? "&" : "?");
  spec.Append("fetchCompleteMessage=true");
  url->SetSpec(spec);

  nsCOMPtr<nsIStreamConverter> converter = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMimeStreamConverter> mime = do_QueryInterface(converter);
  if (!mime) return NS_ERROR_UNEXPECTED;
  mime->SetMimeOutputType(aOutputType);
  mime->SetForwardInline(aForwardInline);
  mime->SetIdentity(aIdentity);
  mime->SetOriginalMsgURI(aMessageURI.c_str());
  nsCOMPtr<nsIInputStreamChannel> channel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  channel->SetURI(url);
  rv = converter->AsyncConvertData("message/rfc822", "application/vnd.divovid.xul+xml", nullptr, channel);
  if (NS_FAILED(rv)) return rv;
  return service->DisplayMessage(aMessageURI.c_str(), converter, nullptr, nullptr, nullptr, nullptr);
}
