// "addbook:" URLs: a plain URI that knows which action its path asks for.
#pragma once

#include "nsIURI.h"

#define NS_ADDBOOKURL_CONTRACTID "@zoduvid.ezu/addressbook/services/url;1?type=addbook"
#define NS_IADDBOOKURL_IID {0xee1d5cc3, 0x5f8c, 0x43f3, {0xb1, 0xb8, 0x8d, 0x2e, 0xa6, 0x7c, 0xe2, 0xd8}}

class nsIAddbookUrl : public nsIURI {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IADDBOOKURL_IID)
  enum : int32_t { ActionUnknown = 0, ActionPrint = 1, ActionAdd = 2 };
  NS_IMETHOD GetAction(int32_t* aAction) = 0;
};
