// "@zoduvid.ezu/messengercompose;1": opens compose windows (keeping a few
// closed ones for reuse), decides HTML or plain-text composition, turns
// mailto URLs into compose parameters, and forwards or answers with a
// template for the message filters. Main thread.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMWindow;
class nsIMsgCompose;
class nsIMsgComposeParams;
class nsIMsgComposeRecyclingListener;
class nsIMsgDBHdr;
class nsIMsgIdentity;
class nsIMsgIncomingServer;
class nsIMsgWindow;
class nsIURI;

#define NS_MSGCOMPOSESERVICE_CONTRACTID "@zoduvid.ezu/messengercompose;1"
#define NS_MSGCOMPOSESERVICE_CID {0x4e5a9d30, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
#define NS_IMSGCOMPOSESERVICE_IID {0x4e5a9d31, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
#define NS_MSGCOMPOSE_WINDOW_URL "chrome://messenger/content/messengercompose/messengercompose.xul"
#define NS_MAILTOCONTENTHANDLER_CONTRACTID "@zoduvid.ezu/uriloader/content-handler;1?type=application/x-mailto"

class nsIMsgComposeService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSESERVICE_IID)
  NS_IMETHOD OpenComposeWindow(const char* aWindowURL, const char* aOriginalMsgURI, int32_t aType, int32_t aFormat,
                               nsIMsgIdentity* aIdentity, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD OpenComposeWindowWithURI(const char* aWindowURL, nsIURI* aURI) = 0;
  NS_IMETHOD OpenComposeWindowWithParams(const char* aWindowURL, nsIMsgComposeParams* aParams) = 0;
  NS_IMETHOD InitCompose(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams, nsIMsgCompose** aResult) = 0;
  NS_IMETHOD GetDefaultIdentity(nsIMsgIdentity** aResult) = 0;
  NS_IMETHOD TimeStamp(const char* aLabel, PRBool aResetTime) = 0;
  NS_IMETHOD GetLogComposePerformance(PRBool* aResult) = 0;
  NS_IMETHOD DetermineComposeHTML(nsIMsgIdentity* aIdentity, int32_t aFormat, PRBool* aResult) = 0;
  NS_IMETHOD CacheWindow(nsIDOMWindow* aWindow, PRBool aComposeHTML, nsIMsgComposeRecyclingListener* aListener) = 0;
  NS_IMETHOD IsCachedWindow(nsIDOMWindow* aWindow, PRBool* aResult) = 0;
  NS_IMETHOD GetParamsForMailto(nsIURI* aURI, nsIMsgComposeParams** aResult) = 0;
  NS_IMETHOD ForwardMessage(const nsAString& aForwardTo, nsIMsgDBHdr* aHdr, nsIMsgWindow* aMsgWindow,
                            nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD ReplyWithTemplate(nsIMsgDBHdr* aHdr, const char* aTemplateURI, nsIMsgWindow* aMsgWindow,
                               nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD RegisterComposeWindow(nsIDOMWindow* aWindow, nsIMsgCompose* aCompose) = 0;
  NS_IMETHOD UnregisterComposeWindow(nsIDOMWindow* aWindow) = 0;
  NS_IMETHOD GetMsgComposeForWindow(nsIDOMWindow* aWindow, nsIMsgCompose** aResult) = 0;
};
