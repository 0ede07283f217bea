// The news kind's face: the newsgroup's read set.
#pragma once

#include "nsISupports.h"

class nsMsgKeySet;

#define NS_INEWSDATABASE_IID {0x97a84e53, 0xce1f, 0x47fd, {0x9e, 0xb3, 0x1d, 0xce, 0x11, 0xd6, 0xe4, 0xad}}

class nsINewsDatabase : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INEWSDATABASE_IID)
  // The set stays owned by the caller (the newsgroup folder).
  NS_IMETHOD GetReadSet(nsMsgKeySet** aReadSet) = 0;
  NS_IMETHOD SetReadSet(nsMsgKeySet* aReadSet) = 0;
};
