// Return receipts (message disposition notifications): one generator per
// message that asks for one ("@zoduvid.ezu/messenger-mdn/generator;1").
#pragma once
#include "MailNewsTypes.h"
#include "nsISupports.h"

#define NS_IMSGMDNGENERATOR_IID {0x4a2d8b10, 0x6c3e, 0x4f57, {0x9a, 0x12, 0x7e, 0x0b, 0x35, 0xc8, 0x61, 0xd4}}
#define NS_MSGMDNGENERATOR_CID {0x4a2d8b11, 0x6c3e, 0x4f57, {0x9a, 0x12, 0x7e, 0x0b, 0x35, 0xc8, 0x61, 0xd4}}
#define NS_MSGMDNGENERATOR_CONTRACTID "@zoduvid.ezu/messenger-mdn/generator;1"

class nsIMimeHeaders;
class nsIMsgFolder;
class nsIMsgWindow;

namespace nsMdnDisposition {
enum : int32_t { eDisplayed = 0, eDispatched = 1, eProcessed = 2, eDeleted = 3, eDenied = 4, eFailed = 5 };
}

class nsIMsgMdnGenerator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMDNGENERATOR_IID)
  NS_IMETHOD Process(int32_t aType, nsIMsgWindow* aWindow, nsIMsgFolder* aFolder, nsMsgKey aKey,
                     nsIMimeHeaders* aHeaders, PRBool aAutoAction) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgMdnGenerator, NS_IMSGMDNGENERATOR_IID)
