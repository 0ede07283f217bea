#include "nsAbLDAPAttributeMap.h"

#include <cstring>

namespace {
struct MapEntry {
  const char* property;
  const char* attribute;
};
const MapEntry kDefaultMap[] = {
    {"FirstName", "givenName"},
    {"LastName", "sn"},
    {"DisplayName", "cn"},
    {"NickName", "divovidNickname"},
    {"PrimaryEmail", "mail"},
    {"SecondEmail", "divovidSecondEmail"},
    {"_AimScreenName", "nsAIMid"},
    {"PreferMailFormat", "divovidUseHTMLMail"},
    {"WorkPhone", "telephoneNumber"},
    {"HomePhone", "homePhone"},
    {"FaxNumber", "facsimileTelephoneNumber"},
    {"PagerNumber", "pager"},
    {"CellularNumber", "mobile"},
    {"HomeAddress", "divovidHomeStreet"},
    {"HomeAddress2", "divovidHomeStreet2"},
    {"HomeCity", "divovidHomeLocalityName"},
    {"HomeState", "divovidHomeState"},
    {"HomeZipCode", "divovidHomePostalCode"},
    {"HomeCountry", "divovidHomeCountryName"},
    {"WorkAddress", "street"},
    {"WorkAddress2", "divovidWorkStreet2"},
    {"WorkCity", "l"},
    {"WorkState", "st"},
    {"WorkZipCode", "postalCode"},
    {"WorkCountry", "c"},
    {"Department", "ou"},
    {"Company", "o"},
    {"WebPage1", "divovidWorkUrl"},
    {"WebPage2", "divovidHomeUrl"},
    {"BirthYear", "birthyear"},
    {"Custom1", "divovidCustom1"},
    {"Custom2", "divovidCustom2"},
    {"Custom3", "divovidCustom3"},
    {"Custom4", "divovidCustom4"},
    {"Notes", "description"},
};
}  // namespace

NS_IMPL_ISUPPORTS(nsAbLDAPAttributeMap, nsIAbLDAPAttributeMap)

NS_IMETHODIMP nsAbLDAPAttributeMap::GetFirstAttribute(const nsACString& aProperty, nsACString& aAttribute) {
  aAttribute.clear();
  for (const auto& entry : kDefaultMap) {
    if (aProperty.EqualsASCII(entry.property)) {
      aAttribute.Assign(entry.attribute);
      break;
    }
  }
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsAbLDAPAttributeMapService, nsIAbLDAPAttributeMapService)

// Every branch has the default map until the LDAP directories bring their own.
NS_IMETHODIMP nsAbLDAPAttributeMapService::GetMapForPrefBranch(const nsACString&, nsIAbLDAPAttributeMap** aMap) {
  NS_ENSURE_ARG_POINTER(aMap);
  if (!mDefaultMap) mDefaultMap = new nsAbLDAPAttributeMap();
  NS_ADDREF(*aMap = mDefaultMap);
  return NS_OK;
}
