#include "nsAbLDAPAttributeMap.h"

#include <cstring>

#include "nsIAbCard.h"
#include "nsILDAPMessage.h"
#include "nsMemory.h"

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

NS_IMETHODIMP nsAbLDAPAttributeMap::GetAttributeList(const nsACString& aProperty, nsACString& aAttributes) {
  return GetFirstAttribute(aProperty, aAttributes);
}

NS_IMETHODIMP nsAbLDAPAttributeMap::GetAllCardProperties(nsACString& aProperties) {
  aProperties.clear();
  for (const auto& entry : kDefaultMap) {
    if (!aProperties.IsEmpty()) aProperties.Append(",");
    aProperties.Append(entry.property);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPAttributeMap::GetAllCardAttributes(nsACString& aAttributes) {
  aAttributes.clear();
  for (const auto& entry : kDefaultMap) {
    if (!aAttributes.IsEmpty()) aAttributes.Append(",");
    aAttributes.Append(entry.attribute);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPAttributeMap::SetCardPropertiesFromLDAPMessage(nsILDAPMessage* aMessage, nsIAbCard* aCard) {
  NS_ENSURE_ARG_POINTER(aMessage);
  NS_ENSURE_ARG_POINTER(aCard);
  bool filled = false;
  for (const auto& entry : kDefaultMap) {
    uint32_t count = 0;
    PRUnichar** values = nullptr;
    if (NS_FAILED(aMessage->GetValues(entry.attribute, &count, &values)) || !count || !values) continue;
    nsString value(values[0]);
    NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, values);
    if (!strcmp(entry.property, "PreferMailFormat")) {
      if (value.LowerCaseEqualsLiteral("true"))
        aCard->SetPreferMailFormat(kAbMailFormatHTML);
      else if (value.LowerCaseEqualsLiteral("false"))
        aCard->SetPreferMailFormat(kAbMailFormatPlaintext);
      else
        continue;
    } else if (NS_FAILED(aCard->SetCardValue(entry.property, value.get()))) {
      continue;
    }
    filled = true;
  }
  return filled ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMPL_ISUPPORTS(nsAbLDAPAttributeMapService, nsIAbLDAPAttributeMapService)

// Every branch has the default map until the LDAP directories bring their own.
NS_IMETHODIMP nsAbLDAPAttributeMapService::GetMapForPrefBranch(const nsACString&, nsIAbLDAPAttributeMap** aMap) {
  NS_ENSURE_ARG_POINTER(aMap);
  if (!mDefaultMap) mDefaultMap = new nsAbLDAPAttributeMap();
  NS_ADDREF(*aMap = mDefaultMap);
  return NS_OK;
}
