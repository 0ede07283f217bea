// The default attribute map: the inverse of the LDIF import's table, so
// that an exported book reads back through the import.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbLDAPAttributeMap.h"

class nsAbLDAPAttributeMap final : public nsIAbLDAPAttributeMap {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFirstAttribute(const nsACString& aProperty, nsACString& aAttribute) override;
  NS_IMETHOD GetAttributeList(const nsACString& aProperty, nsACString& aAttributes) override;
  NS_IMETHOD GetAllCardProperties(nsACString& aProperties) override;
  NS_IMETHOD GetAllCardAttributes(nsACString& aAttributes) override;
  NS_IMETHOD SetCardPropertiesFromLDAPMessage(nsILDAPMessage* aMessage, nsIAbCard* aCard) override;

 private:
  ~nsAbLDAPAttributeMap() = default;
};

class nsAbLDAPAttributeMapService final : public nsIAbLDAPAttributeMapService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetMapForPrefBranch(const nsACString& aPrefBranch, nsIAbLDAPAttributeMap** aMap) override;

 private:
  ~nsAbLDAPAttributeMapService() = default;
  nsCOMPtr<nsIAbLDAPAttributeMap> mDefaultMap;
};
