// A count the address books advance on every change to a book's cards or to
// the list of books, so an answer drawn from them can tell it is stale.
// The root of all books ("divo-abdirectory://") answers it.
#pragma once

#include "nsISupports.h"

#define NS_IABCHANGECOUNT_IID \
  {0x8e1f4a62, 0x3d5b, 0x4c07, {0x9a, 0x1e, 0x52, 0x6b, 0xd4, 0x0f, 0x7c, 0x93}}

class nsIAbChangeCount : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABCHANGECOUNT_IID)
  NS_IMETHOD GetChangeCount(uint64_t* aCount) = 0;
};
