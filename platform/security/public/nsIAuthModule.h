// One authentication exchange of a challenge/response mechanism, made by
// contract ID: NS_AUTH_MODULE_CONTRACTID_PREFIX + "ntlm" or "sasl-gssapi".
// Init takes the target and the credentials; each GetNextToken takes the
// server's last token (empty for the first call) and gives the next one to
// send. A module never logs a credential or a token.
#pragma once
#include "nsCOMPtr.h"
#include "nsError.h"
#include "nsStringAPI.h"

#define NS_IAUTHMODULE_IID {0x6b9d52a1, 0x3c0e, 0x4f5b, {0x8e, 0x27, 0x51, 0xd3, 0x0a, 0x9c, 0x44, 0x7e}}
#define NS_AUTH_MODULE_CONTRACTID_PREFIX "@zoduvid.ezu/network/auth-module;1?name="

// GetNextToken answers NS_SUCCESS_AUTH_FINISHED (nsError.h) when the token
// it gives is the last one of the exchange.

class nsIAuthModule : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHMODULE_IID)

  enum : uint32_t { REQ_DEFAULT = 0, REQ_MUTUAL_AUTH = 1, REQ_DELEGATE = 2 };

  // aServiceName: "service@host" for GSSAPI, unused by NTLM. All strings
  // UTF-8; a user name of the form "DOMAIN\user" names its domain.
  NS_IMETHOD Init(const nsACString& aServiceName, uint32_t aServiceFlags, const nsACString& aDomain,
                  const nsACString& aUsername, const nsACString& aPassword) = 0;
  // NS_OK or NS_SUCCESS_AUTH_FINISHED with aOutToken set (possibly empty);
  // a failure ends the exchange.
  NS_IMETHOD GetNextToken(const nsACString& aInToken, nsACString& aOutToken) = 0;
};
