// What an authentication dialog asks for and what the user typed: user
// name, password and (for NTLM-like schemes) domain.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IAUTHINFORMATION_IID {0x07ceb017, 0xcf63, 0x4fe2, {0xb6, 0xa6, 0x0d, 0x19, 0x32, 0x65, 0xdf, 0x74}}

class nsIAuthInformation : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHINFORMATION_IID)
  enum : uint32_t {
    AUTH_HOST = 1,
    AUTH_PROXY = 2,
    NEED_DOMAIN = 4,
    ONLY_PASSWORD = 8
  };
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD GetRealm(nsAString& aRealm) = 0;
  NS_IMETHOD GetAuthenticationScheme(nsACString& aScheme) = 0;
  NS_IMETHOD GetUsername(nsAString& aUsername) = 0;
  NS_IMETHOD SetUsername(const nsAString& aUsername) = 0;
  NS_IMETHOD GetPassword(nsAString& aPassword) = 0;
  NS_IMETHOD SetPassword(const nsAString& aPassword) = 0;
  NS_IMETHOD GetDomain(nsAString& aDomain) = 0;
  NS_IMETHOD SetDomain(const nsAString& aDomain) = 0;
};

// A plain holder for callers (and tests) that ask through PromptAuth.
already_AddRefed<nsIAuthInformation> NS_NewAuthInformation(uint32_t aFlags, const nsAString& aRealm,
                                                           const nsACString& aScheme);
