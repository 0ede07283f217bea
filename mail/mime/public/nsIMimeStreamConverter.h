// The MIME stream converter's own settings, made before the platform
// starts the conversion (quoting, drafts, forwarding set them directly).
#pragma once
#include "nsISupports.h"

class nsIURI;
class nsIMimeHeadersListener;

#define NS_IMIMESTREAMCONVERTER_IID {0xe4ed8892, 0x3f9e, 0x11d3, {0x98, 0x96, 0x00, 0x10, 0x83, 0x01, 0x0e, 0x9b}}
#define NS_MAILNEWS_MIME_STREAM_CONVERTER_CID \
  {0xfaf4f9a6, 0x60ad, 0x11d3, {0x98, 0x9a, 0x00, 0x10, 0x83, 0x01, 0x0e, 0x9b}}
#define NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID \
  "@zoduvid.ezu/streamconv;1?from=message/rfc822&to=text/html"
#define NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1 \
  "@zoduvid.ezu/streamconv;1?from=message/rfc822&to=application/vnd.divovid.xul+xml"
#define NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID2 "@zoduvid.ezu/streamconv;1?from=message/rfc822&to=*/*"
#define NS_MIME_EMITTER_CATEGORY "mime-emitter"

class nsIMimeStreamConverter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMESTREAMCONVERTER_IID)
  NS_IMETHOD SetMimeOutputType(PRInt32 aType) = 0;
  NS_IMETHOD GetMimeOutputType(PRInt32* aType) = 0;
  NS_IMETHOD SetStreamURI(nsIURI* aURI) = 0;
  NS_IMETHOD SetMimeHeadersListener(nsIMimeHeadersListener* aListener, PRInt32 aType) = 0;
  NS_IMETHOD GetForwardInline(PRBool* aForwardInline) = 0;
  NS_IMETHOD SetForwardInline(PRBool aForwardInline) = 0;
  // The identity of a compose window opened from draft output (an
  // nsIMsgIdentity, held as nsISupports until that interface exists).
  NS_IMETHOD GetIdentity(nsISupports** aIdentity) = 0;
  NS_IMETHOD SetIdentity(nsISupports* aIdentity) = 0;
  NS_IMETHOD GetOriginalMsgURI(char** aURI) = 0;
  NS_IMETHOD SetOriginalMsgURI(const char* aURI) = 0;
};
