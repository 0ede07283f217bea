// The document-loader service: pages are loaded into windows through it,
// and its web-progress listeners (it answers nsIWebProgress too) hear
// STATE_STOP | STATE_IS_DOCUMENT with the load's status when any page has
// loaded. Their web progress answers nsIInterfaceRequestor for the
// nsIDocShell and the nsIDOMWindow of the load. The headless build has no
// network: a page is HTML handed in.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDocShell;
class nsIDOMHTMLDocument;

#define NS_IDOCUMENTLOADER_IID {0xe3a5c0b7, 0x4f19, 0x4a8d, {0xb2, 0x6c, 0x71, 0x9e, 0x0d, 0x54, 0x3a, 0xf6}}
#define NS_DOCUMENTLOADER_SERVICE_CONTRACTID "@zoduvid.ezu/docloaderservice;1"

class nsIDocumentLoader : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCUMENTLOADER_IID)
  // Parses aHTML as the page aURL into aDocShell (a window's docshell or
  // its "messagepane" frame), then tells the listeners with aStatus.
  NS_IMETHOD LoadDocument(nsIDocShell* aDocShell, const nsACString& aURL, const nsAString& aHTML, nsresult aStatus,
                          nsIDOMHTMLDocument** aDocument) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDocumentLoader, NS_IDOCUMENTLOADER_IID)
