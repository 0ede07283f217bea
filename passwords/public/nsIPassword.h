// One saved login (or a never-save host) as the password manager's
// enumerators hand it out.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IPASSWORD_IID {0xcf39c2b0, 0x1e4b, 0x11d5, {0xa5, 0x49, 0x00, 0x10, 0xa4, 0x01, 0xeb, 0x10}}

class nsIPassword : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPASSWORD_IID)
  // NS_ERROR_NULL_POINTER when the field is absent (user and password of
  // a never-save host).
  NS_IMETHOD GetHost(nsACString& aHost) = 0;
  NS_IMETHOD GetUser(nsAString& aUser) = 0;
  NS_IMETHOD GetPassword(nsAString& aPassword) = 0;
};
