// Fetching one MIME part of a message, offered by the message services
// beside nsIMsgMessageService.
#pragma once

#include "nsISupports.h"

class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGMESSAGEFETCHPARTSERVICE_IID \
  {0xf183a3a5, 0xbc10, 0x4ff4, {0xab, 0xc3, 0xbf, 0x14, 0x35, 0x9f, 0xcd, 0x16}}

class nsIMsgMessageFetchPartService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMESSAGEFETCHPARTSERVICE_IID)
  // aURI: the part's URL (its query names the part); runs it into
  // aDisplayConsumer.
  NS_IMETHOD FetchMimePart(nsIURI* aURI, const char* aMessageURI, nsISupports* aDisplayConsumer,
                           nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIURI** aURL) = 0;
};
