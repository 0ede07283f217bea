// "@zoduvid.ezu/messenger/purgeService;1": from one timer, applies the
// folders' retention settings and deletes old junk from junk folders.
#pragma once

#include "nsISupports.h"

#define NS_IMSGPURGESERVICE_IID {0xc73294b2, 0xb619, 0x4915, {0xb0, 0xe8, 0x31, 0x4d, 0x42, 0x15, 0xe0, 0x8d}}
#define NS_MSGPURGESERVICE_CONTRACTID "@zoduvid.ezu/messenger/purgeService;1"

class nsIMsgPurgeService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGPURGESERVICE_IID)
  NS_IMETHOD Init() = 0;
  NS_IMETHOD Shutdown() = 0;
};
