// Recognises LDIF files and imports them into an address-book database.
#pragma once

#include "nsISupports.h"

class nsIAddrDatabase;
class nsIFile;

#define NS_ABLDIFSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/abldifservice;1"
#define NS_ABLDIFSERVICE_CID                                                       \
  {                                                                                \
    0xdb6f46da, 0x8de3, 0x478d, { 0xb5, 0x39, 0x80, 0x13, 0x98, 0x65, 0x6c, 0xf6 } \
  }

#define NS_IABLDIFSERVICE_IID                                                      \
  {                                                                                \
    0x5a4b3c2d, 0x9e8f, 0x4a1b, { 0x8c, 0x7d, 0x6e, 0x5f, 0x4a, 0x3b, 0x2c, 0x1d } \
  }
class nsIAbLDIFService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDIFSERVICE_IID)
  NS_IMETHOD IsLDIFFile(nsIFile *aFile, PRBool *aIsLDIF) = 0;
  // aProgress (may be null) gets the bytes read so far.
  NS_IMETHOD ImportLDIFFile(nsIAddrDatabase *aDatabase, nsIFile *aFile, PRBool aStoreLocAsHome,
                            uint32_t *aProgress) = 0;
};
