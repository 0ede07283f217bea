// An extra page of the account settings, offered by another component
// through the category "mailnews-accountmanager-extensions" (entry value:
// the service's contract ID).
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgIncomingServer;

#define NS_IMSGACCOUNTMANAGEREXTENSION_IID \
  {0x9f5a0c3e, 0x41b7, 0x4d2a, {0x8e, 0x15, 0x6c, 0x0b, 0x93, 0xd4, 0x27, 0xe1}}
#define NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY "mailnews-accountmanager-extensions"

class nsIMsgAccountManagerExtension : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGACCOUNTMANAGEREXTENSION_IID)
  NS_IMETHOD GetName(nsACString& aName) = 0;
  NS_IMETHOD GetChromePackageName(nsACString& aName) = 0;
  NS_IMETHOD ShowPanel(nsIMsgIncomingServer* aServer, PRBool* aShow) = 0;
};
