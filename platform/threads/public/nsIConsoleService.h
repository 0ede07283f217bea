// "@zoduvid.ezu/consoleservice;1": collects diagnostic messages. Each
// message is kept in memory (the newest 250) and written to stderr when
// the log module "Console" is enabled. Any thread.
#pragma once
#include "nsISupports.h"
#include <vector>
#include "nsStringAPI.h"

#define NS_ICONSOLESERVICE_IID {0xe01d952e, 0xffad, 0x449b, {0x88, 0x4f, 0x13, 0x63, 0x67, 0x70, 0xb5, 0x1c}}
#define NS_CONSOLESERVICE_CONTRACTID "@zoduvid.ezu/consoleservice;1"

class nsIConsoleService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICONSOLESERVICE_IID)
  NS_IMETHOD LogStringMessage(const PRUnichar* aMessage) = 0;
  // The kept messages, oldest first.
  NS_IMETHOD GetMessages(std::vector<nsString>& aMessages) = 0;
  NS_IMETHOD Reset() = 0;
};
