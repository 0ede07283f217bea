// A card of an LDAP directory.
#pragma once

#include <vector>

#include "nsAbCardProperty.h"
#include "nsIAbLDAPCard.h"

// Adds to a plain card what is needed to write it back: the entry's DN, and the object classes and
// attribute names it had on the server. SetMetaProperties fills all three; GetLDAPMessageInfo
// extends the classes and uses the attribute names to detect removed values.
class nsAbLDAPCard final : public nsAbCardProperty, public nsIAbLDAPCard {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetLDAPMessageInfo(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aClassCount, const char** aClasses,
                                int32_t aOperation, nsIArray** aModifications) override;
  NS_IMETHOD BuildRdn(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aCount, const char** aAttributes,
                      nsACString& aRdn) override;
  NS_IMETHOD SetMetaProperties(nsILDAPMessage* aMessage) override;
  NS_IMETHOD GetDn(nsACString& aDn) override;
  NS_IMETHOD SetDn(const nsACString& aDn) override;

  nsAbLDAPCard() = default;

 private:
  ~nsAbLDAPCard() override = default;
  nsCString mDn;
  std::vector<nsCString> mObjectClasses;
  std::vector<nsCString> mAttributes;
};
