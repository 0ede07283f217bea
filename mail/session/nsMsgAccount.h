// An account: its key, its server and its identities, kept under
// "mail.account." + key + ".".
#pragma once

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgAccount.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsStringAPI.h"

#define NS_MSGACCOUNT_CID {0x1f6a3c50, 0x2e7d, 0x4b09, {0x8c, 0x44, 0x53, 0xa1, 0x0e, 0x6d, 0x97, 0x2b}}

class nsMsgAccount final : public nsIMsgAccount {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init() override;
  NS_IMETHOD GetKey(nsACString& aKey) override;
  NS_IMETHOD SetKey(const nsACString& aKey) override;
  NS_IMETHOD GetIncomingServer(nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD SetIncomingServer(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD GetIdentities(nsIArray** aIdentities) override;
  NS_IMETHOD GetDefaultIdentity(nsIMsgIdentity** aIdentity) override;
  NS_IMETHOD SetDefaultIdentity(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD AddIdentity(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD RemoveIdentity(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD ClearAllValues() override;
  NS_IMETHOD ToString(nsAString& aResult) override;

 private:
  // Reached only through Release(), so an account has to live on the heap behind a reference.
  ~nsMsgAccount() = default;
  nsCString Pref(const char* aName) const;
  nsresult WriteIdentityList();

  // Goes into each name Pref() builds; while it is empty, Init() refuses and GetIncomingServer()
  // looks nothing up.
  nsCString mKey;
  // Null until SetKey() has fetched the preference service.
  nsCOMPtr<nsIPrefBranch> mPrefs;
  // Filled by SetIncomingServer() or by the first GetIncomingServer() call that finds a server.
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  nsCOMPtr<nsIMsgIdentity> mDefaultIdentity;
  // Null until Init() creates it; Init() takes a non-null value to mean it has already run.
  nsCOMPtr<nsIMutableArray> mIdentities;
};
