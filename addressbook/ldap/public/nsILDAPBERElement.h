// A DER encoder for building the values of controls.
#pragma once
#include "nsILDAPBERValue.h"

#define NS_ILDAPBERELEMENT_IID {0x409f5b31, 0xc062, 0x4d11, {0xa3, 0x5b, 0x0a, 0x09, 0xe7, 0x96, 0x7b, 0xf2}}
#define NS_LDAPBERELEMENT_CID {0x070af769, 0xb7f5, 0x40e7, {0x81, 0xbe, 0x19, 0x61, 0x55, 0xea, 0xd8, 0x4c}}
#define NS_LDAPBERELEMENT_CONTRACTID "@zoduvid.ezu/network/ldap-ber-element;1"

// Call Init(nullptr) first, then add content, then GetAsValue. For a set, call StartSet, one
// PutString per element, then PutSet.
class nsILDAPBERElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPBERELEMENT_IID)
  enum : uint32_t { TAG_LBER_OCTETSTRING = 0x04, TAG_LBER_SET = 0x31 };
  NS_IMETHOD Init(nsILDAPBERValue* aValue) = 0;
  // aTag is the tag byte to write, normally TAG_LBER_OCTETSTRING; aBytesWritten is required.
  NS_IMETHOD PutString(const nsACString& aString, uint32_t aTag, uint32_t* aBytesWritten) = 0;
  NS_IMETHOD StartSet(uint32_t aTag) = 0;
  NS_IMETHOD PutSet(uint32_t* aBytesWritten) = 0;
  NS_IMETHOD GetAsValue(nsILDAPBERValue** aValue) = 0;
};
