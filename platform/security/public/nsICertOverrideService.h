// Exceptions the user stored for certificates that failed verification.
// An exception covers exactly one certificate (SHA-256 fingerprint, as
// upper-case hex pairs joined by ':') on one host and port. Kept in the
// profile file "cert_exceptions.txt", rewritten whole on every change.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ICERTOVERRIDESERVICE_IID {0x31738d2a, 0x77d3, 0x4359, {0x84, 0xc9, 0x4b, 0xe2, 0xf3, 0x8d, 0x8a, 0x9e}}
#define NS_CERTOVERRIDE_CONTRACTID "@zoduvid.ezu/security/certoverride;1"

class nsICertOverrideService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICERTOVERRIDESERVICE_IID)
  NS_IMETHOD RememberValidityOverride(const nsACString& aHost, int32_t aPort, const nsACString& aFingerprint) = 0;
  NS_IMETHOD HasMatchingOverride(const nsACString& aHost, int32_t aPort, const nsACString& aFingerprint,
                                 PRBool* aResult) = 0;
  NS_IMETHOD ClearValidityOverride(const nsACString& aHost, int32_t aPort) = 0;
};
