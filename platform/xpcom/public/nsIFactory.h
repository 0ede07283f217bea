#pragma once
#include "nsISupports.h"

#define NS_IFACTORY_IID {0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}

class nsIFactory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFACTORY_IID)
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD LockFactory(PRBool aLock) = 0;
};
