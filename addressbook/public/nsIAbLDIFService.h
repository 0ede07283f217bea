// Recognises LDIF files and imports them into an address-book database.
#pragma once

#include "nsISupports.h"

class nsIAddrDatabase;
class nsIFile;

#define NS_ABLDIFSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/abldifservice;1"
#define NS_ABLDIFSERVICE_CID {0xdb6f46da, 0x8de3, 0x478d, {0xb5, 0x39, 0x80, 0x13, 0x98, 0x65, 0x6c, 0xf6}}
#define NS_IABLDIFSERVICE_IID {0x2c0b5a7e, 0x91d3, 0x4c8e, {0xa6, 0x52, 0x1f, 0x7e, 0x3b, 0x90, 0x4d, 0x18}}

class nsIAbLDIFService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDIFSERVICE_IID)
  NS_IMETHOD IsLDIFFile(nsIFile* aFile, PRBool* aResult) = 0;
  // aProgress (may be null) gets the bytes read after each block.
  NS_IMETHOD ImportLDIFFile(nsIAddrDatabase* aDb, nsIFile* aFile, PRBool aStoreLocAsHome, uint32_t* aProgress) = 0;
};
