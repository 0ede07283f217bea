// Hands loaded content to whoever can show it: registered content
// listeners, then content handlers by MIME type. Headless: OpenURI only
// records the request (nsHeadlessURILoader); nothing is fetched.
// Listeners that support weak references are held weakly.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IURILOADER_IID {0xdbcc6689, 0xd8d6, 0x4a64, {0xb9, 0x30, 0x14, 0x6e, 0x93, 0x58, 0x55, 0x47}}
#define NS_IURICONTENTLISTENER_IID {0xedb7568e, 0xeb94, 0x4620, {0xa1, 0xf5, 0x52, 0xc5, 0xe4, 0x3b, 0x2c, 0x75}}
#define NS_ICONTENTHANDLER_IID {0xe3c439eb, 0x590d, 0x4550, {0x92, 0x6a, 0xde, 0x30, 0x05, 0xc6, 0x37, 0x69}}
#define NS_URI_LOADER_CONTRACTID "@zoduvid.ezu/uriloader;1"
#define NS_CONTENT_HANDLER_CONTRACTID_PREFIX "@zoduvid.ezu/uriloader/content-handler;1?type="

class nsIURI;
class nsIChannel;
class nsIRequest;
class nsIStreamListener;
class nsIInterfaceRequestor;

class nsIURIContentListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURICONTENTLISTENER_IID)
  // *aAbortOpen true stops the load.
  NS_IMETHOD OnStartURIOpen(nsIURI* aURI, PRBool* aAbortOpen) = 0;
  NS_IMETHOD DoContent(const char* aContentType, PRBool aIsContentPreferred, nsIRequest* aRequest,
                       nsIStreamListener** aContentHandler, PRBool* aAbortProcess) = 0;
  // *aDesiredContentType: a type the listener would rather have (a
  // converter is put in between), or null.
  NS_IMETHOD IsPreferred(const char* aContentType, char** aDesiredContentType, PRBool* aCanHandle) = 0;
  NS_IMETHOD CanHandleContent(const char* aContentType, PRBool aIsContentPreferred,
                              char** aDesiredContentType, PRBool* aCanHandle) = 0;
  NS_IMETHOD GetLoadCookie(nsISupports** aLoadCookie) = 0;
  NS_IMETHOD SetLoadCookie(nsISupports* aLoadCookie) = 0;
  NS_IMETHOD GetParentContentListener(nsIURIContentListener** aParent) = 0;
  NS_IMETHOD SetParentContentListener(nsIURIContentListener* aParent) = 0;
};

// Shows content of one MIME type; looked up by
// NS_CONTENT_HANDLER_CONTRACTID_PREFIX + type. NS_ERROR_WONT_HANDLE_CONTENT
// declines.
class nsIContentHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICONTENTHANDLER_IID)
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) = 0;
};

class nsIURILoader : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURILOADER_IID)
  NS_IMETHOD OpenURI(nsIChannel* aChannel, PRBool aIsContentPreferred, nsIInterfaceRequestor* aWindowContext) = 0;
  // Registering the same listener twice keeps one entry.
  NS_IMETHOD RegisterContentListener(nsIURIContentListener* aListener) = 0;
  NS_IMETHOD UnRegisterContentListener(nsIURIContentListener* aListener) = 0;
};

// The content handler registered for aContentType; NS_ERROR_FACTORY_NOT_REGISTERED
// when there is none, NS_ERROR_INVALID_ARG for an empty or malformed type.
nsresult NS_GetContentHandler(const nsACString& aContentType, nsIContentHandler** aResult);
