// Takes vCards the user opens: "text/x-vcard" documents and
// "application/x-addvcard" links, and shows the new-card dialog.
#pragma once

#include "nsIStreamLoader.h"
#include "nsIURILoader.h"

class nsIAbCard;
class nsIInterfaceRequestor;

#define NS_ABCONTENTHANDLER_CID {0xa72ad552, 0x0484, 0x4b5f, {0x8d, 0x45, 0x2d, 0x79, 0x15, 0x8d, 0x22, 0xe3}}

class nsAbContentHandler final : public nsIContentHandler, public nsIStreamLoaderObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) override;
  NS_IMETHOD OnStreamComplete(nsIStreamLoader* aLoader, nsISupports* aContext, nsresult aStatus,
                              uint32_t aResultLength, const uint8_t* aResult) override;

 private:
  ~nsAbContentHandler() = default;
  // aEscapedVCard is URL-escaped, as the manager takes it.
  nsresult OpenNewCardDialog(nsISupports* aWindowContext, const char* aEscapedVCard);
};
