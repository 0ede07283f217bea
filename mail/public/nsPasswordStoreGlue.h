// The few password-store calls mail code makes, by contract ID through the
// store's own interfaces (same IIDs and slot order; only the slots used
// here are called). Passwords are keyed by server URI with an empty user.
#pragma once

#include "nsCOMPtr.h"
#include "nsISupports.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

class nsISimpleEnumerator;

#define NS_PASSWORDMANAGER_CONTRACTID "@zoduvid.ezu/passwordmanager;1"

namespace tw::passwordstore {

#define TW_IPASSWORDMANAGER_IID {0x173562f0, 0x2173, 0x11d5, {0xa5, 0x4c, 0x00, 0x10, 0xa4, 0x01, 0xeb, 0x10}}
#define TW_IPASSWORDMANAGERINTERNAL_IID {0xa448531f, 0xdc92, 0x4dc1, {0x90, 0x12, 0xda, 0x84, 0x1f, 0xeb, 0xcb, 0xe0}}

class Manager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(TW_IPASSWORDMANAGER_IID)
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword) = 0;
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString& aUser) = 0;
  NS_IMETHOD AddReject(const nsACString& aHost) = 0;
  NS_IMETHOD RemoveReject(const nsACString& aHost) = 0;
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aEnum) = 0;
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator** aEnum) = 0;
};

class ManagerInternal : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(TW_IPASSWORDMANAGERINTERNAL_IID)
  NS_IMETHOD FindPasswordEntry(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword,
                               nsACString& aHostFound, nsAString& aUserFound, nsAString& aPasswordFound) = 0;
};

// The stored password of the key, empty when there is none.
inline nsresult Find(const nsACString& aKey, nsACString& aPassword) {
  aPassword.Truncate();
  nsresult rv;
  nsCOMPtr<ManagerInternal> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString host;
  nsString user, password;
  rv = store->FindPasswordEntry(aKey, nsString(), nsString(), host, user, password);
  if (NS_SUCCEEDED(rv)) CopyUTF16toUTF8(password, aPassword);
  return rv;
}

inline nsresult Store(const nsACString& aKey, const nsACString& aPassword) {
  nsresult rv;
  nsCOMPtr<Manager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsString password;
  CopyUTF8toUTF16(aPassword, password);
  return store->AddUser(aKey, nsString(), password);
}

inline nsresult Forget(const nsACString& aKey) {
  nsresult rv;
  nsCOMPtr<Manager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return store->RemoveUser(aKey, nsString());
}

}  // namespace tw::passwordstore
