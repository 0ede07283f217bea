// Opens the mail window, or a message window, on a folder and message.
#pragma once
#include "MailNewsTypes.h"
#include "nsISupports.h"

#define NS_IMESSENGERWINDOWSERVICE_IID {0x113a1a5a, 0x1dd2, 0x11b2, {0xb1, 0xb7, 0xa8, 0x5c, 0xcc, 0x06, 0xc8, 0xce}}
#define NS_MESSENGERBOOTSTRAP_CID {0x4a85a5d0, 0xcddd, 0x11d2, {0xb7, 0xf6, 0x00, 0x80, 0x5f, 0x05, 0xff, 0xa5}}
#define NS_MESSENGERBOOTSTRAP_CONTRACTID "@zoduvid.ezu/appshell/component/messenger;1"
#define NS_MESSENGERWINDOWSERVICE_CONTRACTID "@zoduvid.ezu/messenger/windowservice;1"

class nsIMessengerWindowService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMESSENGERWINDOWSERVICE_IID)
  // aWindowType "mail:messageWindow" opens a message window; anything else
  // the main window.
  NS_IMETHOD OpenMessengerWindowWithUri(const char* aWindowType, const char* aFolderURI, nsMsgKey aMessageKey) = 0;
};
