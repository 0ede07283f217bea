// How a search session gets the adapter of a server scope (IMAP, news):
// the server's code registers a component under the contract below for
// its scope type; the session creates one per scope and hands it the
// scope and the session's term list before validating.
#pragma once

#include "nsMsgSearchCore.h"

#define NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/search-adapter;1?scope="

#define NS_IMSGSEARCHSERVERADAPTER_IID {0x3c1ad41e, 0x62d6, 0x4b51, {0x9e, 0x0a, 0x5d, 0x27, 0x41, 0x8c, 0x66, 0x13}}

class nsIMsgSearchServerAdapter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHSERVERADAPTER_IID)
  // aScope owns the adapter: keep it uncounted.
  NS_IMETHOD Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) = 0;
};
