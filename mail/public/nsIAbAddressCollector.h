// Remembers the addresses of a header in the collecting address book. The
// send path finds it by contract ID.
#pragma once

#include "nsISupports.h"

class nsIAbCard;

#define NS_ABADDRESSCOLLECTER_CONTRACTID "@zoduvid.ezu/addressbook/services/addressCollecter;1"
#define NS_IABADDRESSCOLLECTOR_IID {0x759cd643, 0xe96b, 0x4f31, {0x88, 0x3d, 0xd9, 0xcf, 0x3d, 0x14, 0xf7, 0xc2}}

class nsIAbAddressCollector : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABADDRESSCOLLECTOR_IID)
  // aAddresses: UTF-8 header text; aSendFormat: 0 leaves the format alone.
  NS_IMETHOD CollectAddress(const char* aAddresses, PRBool aCreateCard, uint32_t aSendFormat) = 0;
  // A card of the collecting book whose column equals aValue (UTF-8).
  NS_IMETHOD GetCardFromAttribute(const char* aName, const char* aValue, nsIAbCard** aCard) = 0;
};
