// A byte string: a binary value of an LDAP entry or of a modification.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ILDAPBERVALUE_IID {0xc817c5fe, 0x1dd1, 0x11b2, {0xa1, 0x0b, 0xae, 0x98, 0x85, 0x76, 0x2e, 0xa9}}
#define NS_LDAPBERVALUE_CID {0x7c9fa10e, 0x1dd2, 0x11b2, {0xa0, 0x97, 0xac, 0x37, 0x9e, 0x68, 0x03, 0xb2}}
#define NS_LDAPBERVALUE_CONTRACTID "@zoduvid.ezu/network/ldap-ber-value;1"

class nsILDAPBERValue : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPBERVALUE_IID)
  NS_IMETHOD Set(uint32_t aLength, const uint8_t* aBytes) = 0;
  NS_IMETHOD SetFromUTF8(const nsACString& aValue) = 0;
  // A new copy (NS_Free it); null when the length is 0.
  NS_IMETHOD Get(uint32_t* aLength, uint8_t** aBytes) = 0;
};
