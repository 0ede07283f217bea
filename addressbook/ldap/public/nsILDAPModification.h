// One attribute change of an LDAP add or modify request.
#pragma once
#include "nsIArray.h"
#include "nsILDAPBERValue.h"

#define NS_ILDAPMODIFICATION_IID {0xf64ef501, 0x0623, 0x11d6, {0xa7, 0xf2, 0xb6, 0x54, 0x76, 0xfc, 0x49, 0xdc}}
#define NS_LDAPMODIFICATION_CID {0x5b0f4d00, 0x062e, 0x11d6, {0xa7, 0xf2, 0xfc, 0x94, 0x3c, 0x3c, 0x03, 0x9c}}
#define NS_LDAPMODIFICATION_CONTRACTID "@zoduvid.ezu/network/ldap-modification;1"

// Describes a change to one attribute type; a request that touches several attributes needs one
// object for each.
class nsILDAPModification : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPMODIFICATION_IID)
  enum : int32_t { MOD_ADD = 0, MOD_DELETE = 1, MOD_REPLACE = 2, MOD_BVALUES = 0x80 };
  NS_IMETHOD GetOperation(int32_t* aOperation) = 0;
  // The number is stored without a check. The first three constants are alternatives, while
  // MOD_BVALUES is a flag to combine with one: MOD_REPLACE with it is 0x82.
  NS_IMETHOD SetOperation(int32_t aOperation) = 0;
  NS_IMETHOD GetType(nsACString& aType) = 0;
  NS_IMETHOD SetType(const nsACString& aType) = 0;
  // Values are nsILDAPBERValue; NS_ERROR_NOT_INITIALIZED before any is set.
  NS_IMETHOD GetValues(nsIArray** aValues) = 0;
  NS_IMETHOD SetValues(nsIArray* aValues) = 0;
  // Replaces operation, type and values together; aValues must not be null.
  NS_IMETHOD SetUpModification(int32_t aOperation, const nsACString& aType, nsIArray* aValues) = 0;
  NS_IMETHOD SetUpModificationOneValue(int32_t aOperation, const nsACString& aType, nsILDAPBERValue* aValue) = 0;
};
