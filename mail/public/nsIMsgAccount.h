// An account: a key, one incoming server and an ordered list of identities,
// stored under "mail.account." + key + ".".
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIMsgIdentity;
class nsIMsgIncomingServer;

#define NS_IMSGACCOUNT_IID {0x2d3c71a0, 0x5e8b, 0x4f6a, {0xb0, 0x4e, 0x13, 0x9c, 0x58, 0xd2, 0x6a, 0x07}}

class nsIMsgAccount : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGACCOUNT_IID)

  NS_IMETHOD Init() = 0;
  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD SetKey(const nsACString& aKey) = 0;
  NS_IMETHOD GetIncomingServer(nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD SetIncomingServer(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD GetIdentities(nsIArray** aIdentities) = 0;
  NS_IMETHOD GetDefaultIdentity(nsIMsgIdentity** aIdentity) = 0;
  NS_IMETHOD SetDefaultIdentity(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD AddIdentity(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD RemoveIdentity(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD ClearAllValues() = 0;
  NS_IMETHOD ToString(nsAString& aResult) = 0;
};
