// The application's one new-mail state for the status bar and the
// new-mail alert window.
#pragma once
#include "nsISupports.h"

#define NS_ISTATUSBARBIFFMANAGER_IID {0x4e4a8b53, 0x2f60, 0x4b27, {0x8a, 0x3f, 0x6d, 0x0b, 0x91, 0xc4, 0x5e, 0x12}}
#define NS_STATUSBARBIFFMANAGER_CONTRACTID "@zoduvid.ezu/messenger/statusBarBiffManager;1"
#define NS_MESSENGEROSINTEGRATION_CONTRACTID "@zoduvid.ezu/messenger/osintegration;1"
#define NS_NEWMAILALERT_URL "chrome://messenger/content/newmailalert.xul"

class nsIStatusBarBiffManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTATUSBARBIFFMANAGER_IID)
  // 0 new mail, 1 no mail, 2 unknown.
  NS_IMETHOD GetBiffState(int32_t* aState) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIStatusBarBiffManager, NS_ISTATUSBARBIFFMANAGER_IID)
