// Which LDAP attribute stands for a card property; used by LDIF export and
// by LDAP directories.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsILDAPMessage;

#define NS_ABLDAPATTRIBUTEMAPSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/ldap-attribute-map-service;1"
#define NS_ABLDAPATTRIBUTEMAPSERVICE_CID \
  {0x4ed7d5e1, 0x8800, 0x40da, {0x9e, 0x78, 0x0c, 0x4b, 0x17, 0x35, 0x2a, 0x6e}}

#define NS_IABLDAPATTRIBUTEMAP_IID \
  {0x9b4d1a63, 0x2f8e, 0x4d0b, {0xa4, 0x5c, 0x61, 0x0e, 0x93, 0x7d, 0x22, 0x18}}
class nsIAbLDAPAttributeMap : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPATTRIBUTEMAP_IID)
  // The first attribute mapped to a card name key; empty when none.
  NS_IMETHOD GetFirstAttribute(const nsACString& aProperty, nsACString& aAttribute) = 0;
  // The attributes of a property, the one used in filters and writes
  // first, comma-separated; empty when none.
  NS_IMETHOD GetAttributeList(const nsACString& aProperty, nsACString& aAttributes) = 0;
  // The properties the map knows, in its order, comma-separated.
  NS_IMETHOD GetAllCardProperties(nsACString& aProperties) = 0;
  // Every attribute a search asks for, comma-separated.
  NS_IMETHOD GetAllCardAttributes(nsACString& aAttributes) = 0;
  // Each property from the first value of its attribute; PreferMailFormat
  // from "true" (HTML) or "false" (plain text). An entry that gives the
  // card no property fails with NS_ERROR_FAILURE.
  NS_IMETHOD SetCardPropertiesFromLDAPMessage(nsILDAPMessage* aMessage, nsIAbCard* aCard) = 0;
};

#define NS_IABLDAPATTRIBUTEMAPSERVICE_IID \
  {0x1c0f8e42, 0x7a3d, 0x4b95, {0x8d, 0x2e, 0x5f, 0x60, 0x21, 0xaa, 0x07, 0x93}}
class nsIAbLDAPAttributeMapService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPATTRIBUTEMAPSERVICE_IID)
  NS_IMETHOD GetMapForPrefBranch(const nsACString& aPrefBranch, nsIAbLDAPAttributeMap** aMap) = 0;
};
