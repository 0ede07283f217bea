// The mail shell service: the desktop's default mail, news and feed client.
#pragma once
#include "nsISupports.h"

#define NS_ISHELLSERVICE_IID {0x95f53544, 0xf445, 0x48d1, {0xb3, 0xa2, 0xd5, 0x4a, 0xa0, 0x20, 0xbc, 0x3d}}
#define NS_MAILSHELLSERVICE_CONTRACTID "@zoduvid.ezu/mail/shell-service;1"

class nsIShellService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISHELLSERVICE_IID)
  enum : uint16_t { MAIL = 1, NEWS = 2, RSS = 4 };
  NS_IMETHOD IsDefaultClient(PRBool aStartupCheck, uint16_t aApps, PRBool* aIsDefault) = 0;
  NS_IMETHOD SetDefaultClient(PRBool aForAllUsers, uint16_t aApps) = 0;
  NS_IMETHOD GetShouldCheckDefaultClient(PRBool* aResult) = 0;
  NS_IMETHOD SetShouldCheckDefaultClient(PRBool aValue) = 0;
};
