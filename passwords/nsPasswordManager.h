// The programmatic face of the signon store: logins and never-save hosts
// added, removed, listed and found by key. It keeps no data of its own.
#pragma once
#include "nsIPassword.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsIWeakReference.h"

class nsPasswordManager final : public nsIPasswordManager,
                                public nsIPasswordManagerInternal,
                                public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddUser(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword) override;
  NS_IMETHOD RemoveUser(const nsACString& aHost, const nsAString& aUser) override;
  NS_IMETHOD AddReject(const nsACString& aHost) override;
  NS_IMETHOD RemoveReject(const nsACString& aHost) override;
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aEnumerator) override;
  NS_IMETHOD GetRejectEnumerator(nsISimpleEnumerator** aEnumerator) override;
  NS_IMETHOD FindPasswordEntry(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword,
                               nsACString& aHostFound, nsAString& aUserFound, nsAString& aPasswordFound) override;
  NS_IMETHOD ReservedOp4() override;
  NS_IMETHOD ReservedOp5() override;
  NS_IMETHOD ReservedOp6() override;

 private:
  ~nsPasswordManager() = default;
};

// One entry of the enumerators; user and password are absent for a
// never-save host.
class nsPassword final : public nsIPassword, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsPassword(const nsACString& aHost, const nsAString* aUser, const nsAString* aPassword);
  NS_IMETHOD GetHost(nsACString& aHost) override;
  NS_IMETHOD GetUser(nsAString& aUser) override;
  NS_IMETHOD GetPassword(nsAString& aPassword) override;

 private:
  ~nsPassword();
  nsCString mHost;
  nsString mUser, mPassword;
  bool mHasUser, mHasPassword;
};
