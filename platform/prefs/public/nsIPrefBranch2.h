// Observers of a branch: Observe(branch, "nsPref:changed", full name)
// after a preference whose full name begins with root + aDomain changed
// its effective value (user or default). A weakly held observer must
// implement nsISupportsWeakReference and drops out when it dies.
#pragma once
#include "nsIObserver.h"
#include "nsIPrefBranch.h"

#define NS_IPREFBRANCH2_IID {0x5ba18940, 0x6270, 0x4ae1, {0xb1, 0x10, 0xd6, 0x8b, 0xde, 0x4e, 0xea, 0x66}}
#define NS_PREFBRANCH_PREFCHANGE_TOPIC_ID "nsPref:changed"

class nsIPrefBranch2 : public nsIPrefBranch {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPREFBRANCH2_IID)
  NS_IMETHOD AddObserver(const char* aDomain, nsIObserver* aObserver, PRBool aHoldWeak) = 0;
  NS_IMETHOD RemoveObserver(const char* aDomain, nsIObserver* aObserver) = 0;
};
