// An LDAP control (OID, value, critical flag) sent with a search.
#pragma once
#include "nsILDAPBERValue.h"

#define NS_ILDAPCONTROL_IID {0x3a7ceb8e, 0x482a, 0x4a4f, {0x9a, 0xa4, 0x26, 0xb9, 0xa6, 0x9a, 0x35, 0x95}}
#define NS_LDAPCONTROL_CID {0x5b608bbe, 0xc0ea, 0x4f74, {0xb2, 0x09, 0x9c, 0xdc, 0xd7, 0x9e, 0xc4, 0x01}}
#define NS_LDAPCONTROL_CONTRACTID "@zoduvid.ezu/network/ldap-control;1"

// Set the OID before use, as it starts out empty. The critical flag starts as false.
class nsILDAPControl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPCONTROL_IID)
  NS_IMETHOD GetOid(nsACString& aOid) = 0;
  NS_IMETHOD SetOid(const nsACString& aOid) = 0;
  // Gives null with NS_OK when there is no value, so check the pointer as well as the result.
  NS_IMETHOD GetValue(nsILDAPBERValue** aValue) = 0;
  NS_IMETHOD SetValue(nsILDAPBERValue* aValue) = 0;
  NS_IMETHOD GetIsCritical(PRBool* aIsCritical) = 0;
  NS_IMETHOD SetIsCritical(PRBool aIsCritical) = 0;
};
