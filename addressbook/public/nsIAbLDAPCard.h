// A card of an LDAP directory: an address-book card that knows its entry's
// DN, object classes and attribute names, and builds the modifications and
// the relative DN that add or change the entry.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbLDAPAttributeMap;
class nsIArray;
class nsILDAPMessage;

#define NS_ABLDAPCARD_CONTRACTID "@zoduvid.ezu/addressbook/divo-abldapcard"
#define NS_ABLDAPCARD_CID \
  {0x10307b01, 0xebd6, 0x465f, {0xb9, 0x72, 0x16, 0x30, 0x41, 0x0f, 0x70, 0xe6}}

#define NS_IABLDAPCARD_IID \
  {0x6a5b1e7c, 0x0f3d, 0x4c8e, {0x9b, 0x21, 0x4d, 0x7e, 0x80, 0x1a, 0x36, 0x5f}}
class nsIAbLDAPCard : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPCARD_IID)
  // aOperation: nsILDAPModification::MOD_ADD or MOD_REPLACE. An array of
  // nsILDAPModification, the object classes first.
  NS_IMETHOD GetLDAPMessageInfo(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aClassCount, const char** aClasses,
                                int32_t aOperation, nsIArray** aModifications) = 0;
  // attr=value parts joined by "+", each value escaped for a DN.
  NS_IMETHOD BuildRdn(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aCount, const char** aAttributes,
                      nsACString& aRdn) = 0;
  NS_IMETHOD SetMetaProperties(nsILDAPMessage* aMessage) = 0;
  NS_IMETHOD GetDn(nsACString& aDn) = 0;
  NS_IMETHOD SetDn(const nsACString& aDn) = 0;
};
