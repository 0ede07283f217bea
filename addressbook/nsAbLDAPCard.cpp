/*
 * Turns an address book card into an LDAP change request and into the name of its entry.
 * SetMetaProperties records the DN, attribute names and object classes of a server entry;
 * GetLDAPMessageInfo builds modifications from the card's values and that record, and BuildRdn
 * makes the RDN from the same values. The recorded names are kept in lower case, because LDAP
 * ignores case in attribute and class names. Sending the request is left to the caller.
 */
#include "nsAbLDAPCard.h"

#include <cstdio>
#include <cstring>

#include "nsAbLDAPUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIArray.h"
#include "nsILDAPBERValue.h"
#include "nsILDAPMessage.h"
#include "nsILDAPModification.h"
#include "nsLDAPEscape.h"
#include "nsMemory.h"

// Both base interfaces share the one reference count kept by nsAbCardProperty.
NS_IMPL_ADDREF_INHERITED(nsAbLDAPCard, nsAbCardProperty)
NS_IMPL_RELEASE_INHERITED(nsAbLDAPCard, nsAbCardProperty)
NS_IMPL_QUERY_INTERFACE_INHERITED(nsAbLDAPCard, nsAbCardProperty, nsIAbLDAPCard)

namespace {

// Folds ASCII letters alone, so the result doesn't depend on the locale and bytes of UTF-8
// sequences pass unchanged: "objectClass" becomes "objectclass". Both sides of a name comparison
// must go through it.
nsCString Lower(const nsACString& aText) {
  nsCString lower(aText);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

}  // namespace

NS_IMETHODIMP nsAbLDAPCard::GetDn(nsACString& aDn) {
  aDn = mDn;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPCard::SetDn(const nsACString& aDn) {
  mDn = aDn;
  return NS_OK;
}

// Everything is read into locals first and the members are replaced together at the end, so a
// failed read of the DN or the attribute names leaves the card's earlier state whole.
NS_IMETHODIMP nsAbLDAPCard::SetMetaProperties(nsILDAPMessage* aMessage) {
  NS_ENSURE_ARG_POINTER(aMessage);
  nsCString dn;
  nsresult rv = aMessage->GetDn(dn);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  char** names = nullptr;
  rv = aMessage->GetAttributes(&count, &names);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsCString> attributes;
  for (uint32_t i = 0; i < count; i++) attributes.push_back(Lower(nsCString(names[i])));
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, names);
  std::vector<nsCString> classes;
  PRUnichar** values = nullptr;
  // The count still holds the number of attribute names and is reused here. An entry whose
  // objectClass can't be read is accepted with an empty class list, which GetLDAPMessageInfo later
  // fills.
  count = 0;
  if (NS_SUCCEEDED(aMessage->GetValues("objectClass", &count, &values)) && values) {
    for (uint32_t i = 0; i < count; i++) classes.push_back(Lower(NS_LossyConvertUTF16toASCII(values[i])));
    NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, values);
  }
  mDn = dn;
  mAttributes = std::move(attributes);
  mObjectClasses = std::move(classes);
  return NS_OK;
}

// Joins one "attribute=value" pair per requested attribute with "+": "cn" and "ou" on a card
// holding Ann and Sales give "cn=Ann+ou=Sales". The attribute names keep the caller's spelling.
// aRdn is written after the last pair succeeds, so an error never leaves half a name in it.
NS_IMETHODIMP nsAbLDAPCard::BuildRdn(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aCount, const char** aAttributes,
                                     nsACString& aRdn) {
  NS_ENSURE_ARG_POINTER(aAttributeMap);
  NS_ENSURE_ARG_POINTER(aAttributes);
  nsCString properties;
  nsresult rv = aAttributeMap->GetAllCardProperties(properties);
  if (NS_FAILED(rv)) return rv;
  nsCString rdn;
  for (uint32_t i = 0; i < aCount; i++) {
    // The property whose first attribute this is.
    nsCString property;
    // The map goes from property to attribute, so the reverse lookup tries each property in turn;
    // if two share a first attribute, the earlier one in the list wins.
    for (const std::string& part : AbSplitCommas(properties)) {
      nsCString candidate(part);
      nsCString attribute;
      aAttributeMap->GetFirstAttribute(candidate, attribute);
      if (Lower(attribute) == Lower(nsCString(aAttributes[i]))) {
        property = candidate;
        break;
      }
    }
    if (property.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
    PRUnichar* value = nullptr;
    rv = GetCardValue(property.get(), &value);
    if (NS_FAILED(rv)) return rv;
    NS_ConvertUTF16toUTF8 text(value ? value : u"");
    NS_Free(value);
    // An RDN needs a value for each of its attributes, so an empty one ends the call instead of
    // producing "cn=".
    if (text.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
    if (i) rdn.Append("+");
    // Escaped: a name such as "Smith, John" or "x,ou=admins" stays one value
    // of this entry's RDN and never names another entry.
    rdn.Append(aAttributes[i]);
    rdn.Append("=");
    rdn.Append(LDAPEscapeDNValue(text));
  }
  aRdn = rdn;
  return NS_OK;
}

// The objectClass modification comes first, then at most one modification per mapped property,
// each with the operation the caller chose. The array is handed out with a reference for the
// caller, and stays null on failure.
NS_IMETHODIMP nsAbLDAPCard::GetLDAPMessageInfo(nsIAbLDAPAttributeMap* aAttributeMap, uint32_t aClassCount,
                                               const char** aClasses, int32_t aOperation,
                                               nsIArray** aModifications) {
  NS_ENSURE_ARG_POINTER(aAttributeMap);
  NS_ENSURE_ARG_POINTER(aClasses);
  NS_ENSURE_ARG_POINTER(aModifications);
  *aModifications = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> mods = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;

  // Required classes are merged into the card's own list, which keeps them for later calls. With
  // "top" and "person" recorded, a request for "top,Person,inetOrgPerson" adds just
  // "inetorgperson"; a class named twice in aClasses is also added once.
  for (uint32_t i = 0; i < aClassCount; i++) {
    nsCString lower = Lower(nsCString(aClasses[i] ? aClasses[i] : ""));
    bool present = false;
    for (const nsCString& c : mObjectClasses) present = present || c == lower;
    if (present) continue;
    mObjectClasses.push_back(lower);
    printf("LDAP : adding objectClass %s\n", lower.get());
  }
  nsCOMPtr<nsIMutableArray> classValues = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (const nsCString& c : mObjectClasses) {
    nsCOMPtr<nsILDAPBERValue> value = do_CreateInstance(NS_LDAPBERVALUE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = value->SetFromUTF8(c);
    if (NS_FAILED(rv)) return rv;
    classValues->AppendElement(value, PR_FALSE);
  }
  nsCOMPtr<nsILDAPModification> classMod = do_CreateInstance(NS_LDAPMODIFICATION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = classMod->SetUpModification(aOperation, nsCString("objectClass"), classValues);
  if (NS_FAILED(rv)) return rv;
  mods->AppendElement(classMod, PR_FALSE);

  nsCString properties;
  rv = aAttributeMap->GetAllCardProperties(properties);
  if (NS_FAILED(rv)) return rv;
  for (const std::string& part : AbSplitCommas(properties)) {
    nsCString property(part);
    // These three properties are left out of the request even when the map gives them an
    // attribute.
    if (property == "BirthYear" || property == "LastModifiedDate" || property == "PreferMailFormat") continue;
    nsCString attribute;
    rv = aAttributeMap->GetFirstAttribute(property, attribute);
    if (NS_FAILED(rv) || attribute.IsEmpty()) continue;
    PRUnichar* raw = nullptr;
    rv = GetCardValue(property.get(), &raw);
    // A property that can't be read is passed over here, while BuildRdn treats the same failure as
    // an error.
    if (NS_FAILED(rv)) continue;
    NS_ConvertUTF16toUTF8 value(raw ? raw : u"");
    NS_Free(raw);
    if (!value.IsEmpty()) {
      nsCOMPtr<nsILDAPBERValue> ber = do_CreateInstance(NS_LDAPBERVALUE_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      rv = ber->SetFromUTF8(value);
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsILDAPModification> mod = do_CreateInstance(NS_LDAPMODIFICATION_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      rv = mod->SetUpModificationOneValue(aOperation, attribute, ber);
      if (NS_FAILED(rv)) return rv;
      mods->AppendElement(mod, PR_FALSE);
      printf("LDAP : setting attribute %s (%s) to '%s'\n", attribute.get(), property.get(), value.get());
      continue;
    }
    // The value is empty from here on. Under MOD_REPLACE an attribute the server entry had is
    // replaced by an empty list of values, which in LDAP deletes it. If the entry never had it, or
    // the operation isn't a replace, there is nothing to remove and the property is skipped.
    bool had = false;
    for (const nsCString& a : mAttributes) had = had || a == Lower(attribute);
    if (aOperation != nsILDAPModification::MOD_REPLACE || !had) continue;
    nsCOMPtr<nsILDAPModification> mod = do_CreateInstance(NS_LDAPMODIFICATION_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMutableArray> none = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = mod->SetUpModification(aOperation, attribute, none);
    if (NS_FAILED(rv)) return rv;
    mods->AppendElement(mod, PR_FALSE);
    printf("LDAP : removing attribute %s (%s)\n", attribute.get(), property.get());
  }
  NS_ADDREF(*aModifications = mods);
  return NS_OK;
}
