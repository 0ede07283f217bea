// What the message display tells the window showing a message: its
// headers, each attachment, the end of the attachment list and of the
// message, and that the message asked for remote content which was not
// loaded. Implemented by the user interface; reached through the message
// window of a mail URL or the object the URL holds.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgDBHdr;
class nsIMsgMailNewsUrl;
class nsISimpleEnumerator;

#define NS_IMSGHEADERSINK_IID {0x6c1e8f42, 0x27d9, 0x4b53, {0x91, 0x0a, 0xe4, 0x3f, 0x58, 0x2c, 0x7d, 0x16}}

class nsIMsgHeaderSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGHEADERSINK_IID)
  // Names and values are UTF-8 strings in two enumerators of equal length.
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator* aHeaderNames, nsISimpleEnumerator* aHeaderValues,
                            PRBool aDontCollectAddress) = 0;
  NS_IMETHOD HandleAttachment(const char* aContentType, const char* aUrl, const PRUnichar* aDisplayName,
                              const char* aUri, PRBool aIsExternalAttachment) = 0;
  NS_IMETHOD OnEndAllAttachments() = 0;
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl* aUrl) = 0;
  // Remote images, backgrounds or style were dropped; aMsgHdr may be null
  // when the display does not know the message's summary header.
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr* aMsgHdr) = 0;
  NS_IMETHOD GetSecurityInfo(nsISupports** aSecurityInfo) = 0;
  NS_IMETHOD SetSecurityInfo(nsISupports* aSecurityInfo) = 0;
};

