// Saved logins and never-save hosts. Mail servers key their password by
// the server URI with an empty user.
#pragma once
#include "nsISimpleEnumerator.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IPASSWORDMANAGER_IID {0x173562f0, 0x2173, 0x11d5, {0xa5, 0x4c, 0x00, 0x10, 0xa4, 0x01, 0xeb, 0x10}}
#define NS_PASSWORDMANAGER_CID NS_IPASSWORDMANAGER_IID
#define NS_PASSWORDMANAGER_CONTRACTID "@zoduvid.ezu/passwordmanager;1"

class nsIPasswordManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPASSWORDMANAGER_IID)
  // Stores the login (nothing when remembering is off). NS_ERROR_INVALID_ARG
  // for a host holding a line break or NUL.
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword) = 0;
  // NS_ERROR_FAILURE when no such login was stored.
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString& aUser) = 0;
  NS_IMETHOD AddReject(const nsACString& aHost) = 0;
  // NS_ERROR_FAILURE when the host was not listed.
  NS_IMETHOD RemoveReject(const nsACString& aHost) = 0;
  // nsIPassword entries: logins with their values decrypted.
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aEnumerator) = 0;
  // nsIPassword entries holding only a host.
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator** aEnumerator) = 0;
};
