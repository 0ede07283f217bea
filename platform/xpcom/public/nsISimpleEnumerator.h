#pragma once
#include <vector>
#include "nsCOMPtr.h"

#define NS_ISIMPLEENUMERATOR_IID {0xd1899240, 0xf9d2, 0x11d2, {0xbd, 0xd6, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}}

class nsISimpleEnumerator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISIMPLEENUMERATOR_IID)
  NS_IMETHOD HasMoreElements(PRBool* aResult) = 0;
  NS_IMETHOD GetNext(nsISupports** aResult) = 0;
};

// An enumerator over a snapshot of objects (NS_NewArrayEnumerator), one
// object (NS_NewSingletonEnumerator) or nothing (NS_NewEmptyEnumerator).
nsresult NS_NewArrayEnumerator(nsISimpleEnumerator** aResult, const std::vector<nsCOMPtr<nsISupports>>& aItems);
nsresult NS_NewSingletonEnumerator(nsISimpleEnumerator** aResult, nsISupports* aSingleton);
nsresult NS_NewEmptyEnumerator(nsISimpleEnumerator** aResult);
