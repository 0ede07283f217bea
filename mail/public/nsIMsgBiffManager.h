// "@zoduvid.ezu/messenger/biffManager;1": checks servers for new mail at
// their intervals, from one one-shot timer armed for the earliest server.
#pragma once

#include "nsISupports.h"

class nsIMsgIncomingServer;

#define NS_IMSGBIFFMANAGER_IID {0x17275d52, 0x1622, 0x11d3, {0x8a, 0x84, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xd2}}
#define NS_MSGBIFFMANAGER_CONTRACTID "@zoduvid.ezu/messenger/biffManager;1"

class nsIMsgBiffManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGBIFFMANAGER_IID)
  NS_IMETHOD Init() = 0;
  NS_IMETHOD AddServerBiff(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD RemoveServerBiff(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD ReservedSucceeds1() = 0;
  NS_IMETHOD ReservedSucceeds2() = 0;
  NS_IMETHOD Shutdown() = 0;
};
