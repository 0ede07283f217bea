/*
 * Implements the in-memory card's plain accessors, its access to properties by name, copying, and
 * its conversions to a generated name, an escaped vCard and an XML page for printing. String
 * properties live in mStrings by slot number, and the key table here expands from the same macro
 * list as the header's enum, so the two agree on order. ConvertToBase64EncodedXML wraps what
 * ConvertToXMLPrintData builds, which takes its title from GenerateName and its sections from
 * PrintWriter, and PrintWriter reads values back through GetCardValue. Strings returned through
 * raw pointers are new allocations that the caller must free.
 */
#include "nsAbCardProperty.h"
#include "nsAbVCardConvert.h"
#include "nsMsgUtils.h"

#include <cstring>
#include "mozITXTToHTMLConv.h"
#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirectory.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"

#define AB_BUNDLE_URL "chrome://messenger/locale/addressbook/addressBook.properties"

NS_IMPL_ISUPPORTS(nsAbCardProperty, nsIAbCard)

static const char* const kStringKeys[] = {
#define TW_AB_KEY(_name, _key) _key,
    TW_AB_CARD_STRING_PROPERTIES(TW_AB_KEY)
#undef TW_AB_KEY
};

// Compares keys exactly, case included, from the first slot on. The index found is also the
// k-enumerator of that property, and -1 sends GetCardValue and SetCardValue on to the names that
// are not string properties.
int32_t nsAbCardProperty::StringIndexForKey(const char* aKey) {
  for (int32_t i = 0; i < kStringCount; i++)
    if (!strcmp(kStringKeys[i], aKey)) return i;
  return -1;
}

// Reverse of StringIndexForKey. An index out of range, -1 included, gives null; otherwise the text
// is static and must not be freed.
const char* nsAbCardProperty::KeyForStringIndex(int32_t aIndex) {
  return aIndex >= 0 && aIndex < kStringCount ? kStringKeys[aIndex] : nullptr;
}

NS_IMETHODIMP nsAbCardProperty::GetLastModifiedDate(uint32_t* aDate) {
  NS_ENSURE_ARG_POINTER(aDate);
  *aDate = mLastModDate;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::SetLastModifiedDate(uint32_t aDate) {
  mLastModDate = aDate;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::GetPopularityIndex(uint32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = mPopularityIndex;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::SetPopularityIndex(uint32_t aIndex) {
  mPopularityIndex = aIndex;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::GetPreferMailFormat(uint32_t* aFormat) {
  NS_ENSURE_ARG_POINTER(aFormat);
  *aFormat = mPreferMailFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::SetPreferMailFormat(uint32_t aFormat) {
  mPreferMailFormat = aFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::GetIsMailList(PRBool* aIsMailList) {
  NS_ENSURE_ARG_POINTER(aIsMailList);
  *aIsMailList = mIsMailList;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::SetIsMailList(PRBool aIsMailList) {
  mIsMailList = aIsMailList;
  return NS_OK;
}
// The caller frees the copy. A card with no list URI gives an empty string, so null here means
// that the allocation failed.
NS_IMETHODIMP nsAbCardProperty::GetMailListURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = ToNewCString(mMailListURI);
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsAbCardProperty::SetMailListURI(const char* aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  mMailListURI.Assign(aURI);
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::GetAllowRemoteContent(PRBool* aAllow) {
  NS_ENSURE_ARG_POINTER(aAllow);
  *aAllow = mAllowRemoteContent;
  return NS_OK;
}
NS_IMETHODIMP nsAbCardProperty::SetAllowRemoteContent(PRBool aAllow) {
  mAllowRemoteContent = aAllow;
  return NS_OK;
}

// Looks for a string property first, then for the few names kept in fields of their own. A known
// property that is not set succeeds with an empty string, while an unknown name fails and leaves
// aValue unwritten, so callers can tell the two apart.
NS_IMETHODIMP nsAbCardProperty::GetCardValue(const char* aName, PRUnichar** aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aValue);
  nsString value;
  int32_t index = StringIndexForKey(aName);
  if (index >= 0) {
    mStrings.Get(index, value);
  } else if (!strcmp(aName, "PreferMailFormat")) {
    value.AssignLiteral(mPreferMailFormat == kAbMailFormatPlaintext ? "plaintext"
                        : mPreferMailFormat == kAbMailFormatHTML    ? "html"
                                                                    : "unknown");
  } else if (!strcmp(aName, "AllowRemoteContent")) {
    value.AssignLiteral(mAllowRemoteContent ? "true" : "false");
  } else if (!strcmp(aName, "LastModifiedDate")) {
    value.AssignLiteral("0Z");
  } else {
    return NS_ERROR_UNEXPECTED;
  }
  *aValue = ToNewUnicode(value);
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// An empty value for a string property removes it from mStrings, after which it reads as empty. An
// unknown name fails and changes nothing.
NS_IMETHODIMP nsAbCardProperty::SetCardValue(const char* aName, const PRUnichar* aValue) {
  NS_ENSURE_ARG_POINTER(aName);
  nsString value(aValue);
  int32_t index = StringIndexForKey(aName);
  if (index >= 0) {
    mStrings.Set(index, value);
  } else if (!strcmp(aName, "PreferMailFormat")) {
    // LDAP's boolean texts: TRUE wants HTML, FALSE plain text.
    PRUnichar first = value.IsEmpty() ? 0 : value[0];
    // Only the first character counts, so "true" and "T" both give HTML. An empty text or one with
    // another first letter resets the format to unknown.
    mPreferMailFormat = (first == 'T' || first == 't')   ? kAbMailFormatHTML
                        : (first == 'F' || first == 'f') ? kAbMailFormatPlaintext
                                                         : kAbMailFormatUnknown;
  } else if (!strcmp(aName, "AllowRemoteContent")) {
    // A text that is empty or starts with another letter turns remote content off, so permission
    // needs an explicit t or T.
    PRUnichar first = value.IsEmpty() ? 0 : value[0];
    mAllowRemoteContent = first == 't' || first == 'T';
  } else if (!strcmp(aName, "LastModifiedDate")) {
    mLastModDate = 0;
  } else {
    return NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

// Reads through the interface, so the source may be another implementation of nsIAbCard, and
// writes through this card's setters, so overrides in a derived class run. Every string is
// overwritten, which means a property empty in the source is cleared here. The last modified date
// is not copied.
NS_IMETHODIMP nsAbCardProperty::Copy(nsIAbCard* aSource) {
  NS_ENSURE_ARG_POINTER(aSource);
  nsString value;
#define TW_AB_COPY(_name, _key)  \
  value.clear();                 \
  aSource->Get##_name(value);    \
  Set##_name(value);
  TW_AB_CARD_STRING_PROPERTIES(TW_AB_COPY)
#undef TW_AB_COPY
  uint32_t number = 0;
  aSource->GetPreferMailFormat(&number);
  SetPreferMailFormat(number);
  // Reset before the next getter, whose result is not checked: if it failed without writing, the
  // mail format would otherwise be stored as the popularity index. The flag below is reset for the
  // same reason.
  number = 0;
  aSource->GetPopularityIndex(&number);
  SetPopularityIndex(number);
  PRBool flag = PR_FALSE;
  aSource->GetAllowRemoteContent(&flag);
  SetAllowRemoteContent(flag);
  flag = PR_FALSE;
  aSource->GetIsMailList(&flag);
  SetIsMailList(flag);
  char* uri = nullptr;
  // The URI comes back as an allocation owned here, hence the free. If the source fails or gives
  // null, this card keeps the list URI it had.
  if (NS_SUCCEEDED(aSource->GetMailListURI(&uri)) && uri) {
    SetMailListURI(uri);
    NS_Free(uri);
  }
  return NS_OK;
}

// Tests identity, not contents: two cards with the same values are unequal, and a null aCard gives
// false.
NS_IMETHODIMP nsAbCardProperty::Equals(nsIAbCard* aCard, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = aCard == static_cast<nsIAbCard*>(this);
  return NS_OK;
}

static nsresult FormatFromBundle(nsIStringBundle* aBundle, const char* aKey, const nsString* aParams,
                                 uint32_t aCount, nsAString& aResult) {
  // Room for three parameters. aCount is passed on to the bundle unchanged, so callers must not
  // ask for more than three. The pointers borrow from aParams, which has to stay alive during the
  // call.
  const PRUnichar* params[3] = {};
  for (uint32_t i = 0; i < aCount && i < 3; i++) params[i] = aParams[i].get();
  PRUnichar* text = nullptr;
  nsresult rv = aBundle->FormatStringFromName(NS_ConvertASCIItoUTF16(aKey).get(), params, aCount, &text);
  if (NS_FAILED(rv)) return rv;
  aResult.Assign(text ? text : u"");
  NS_Free(text);
  return NS_OK;
}

static nsresult BundleString(nsIStringBundle* aBundle, const char* aKey, nsAString& aResult) {
  PRUnichar* text = nullptr;
  nsresult rv = aBundle->GetStringFromName(NS_ConvertASCIItoUTF16(aKey).get(), &text);
  if (NS_FAILED(rv)) return rv;
  aResult.Assign(text ? text : u"");
  NS_Free(text);
  return NS_OK;
}

static nsresult GetAddressBookBundle(nsIStringBundle** aBundle) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->CreateBundle(AB_BUNDLE_URL, aBundle);
}

// Picks the name by aFormat. The display name format takes just the display name; otherwise a lone
// first or last name is used as it is, and only when both are set does a localized pattern join
// them. aBundle may be null, in which case the address book's bundle is fetched, but only on that
// last path.
NS_IMETHODIMP nsAbCardProperty::GenerateName(int32_t aFormat, nsIStringBundle* aBundle, nsAString& aResult) {
  aResult.clear();
  // Each index into mStrings builds a new string from the stored bytes, so both names are read
  // once and kept.
  const nsString first = mStrings[kFirstName];
  const nsString last = mStrings[kLastName];
  if (aFormat == int32_t(kAbGenerateDisplayName)) {
    aResult = mStrings[kDisplayName];
  } else if (last.IsEmpty()) {
    aResult = first;
  } else if (first.IsEmpty()) {
    aResult = last;
  } else {
    nsCOMPtr<nsIStringBundle> bundle = aBundle;
    if (!bundle) {
      nsresult rv = GetAddressBookBundle(getter_AddRefs(bundle));
      if (NS_FAILED(rv)) return rv;
    }
    nsresult rv;
    // Every format other than the display name and last-first ones ends up as first name then last
    // name.
    if (aFormat == int32_t(kAbGenerateLastFirst)) {
      nsString params[2] = {last, first};
      rv = FormatFromBundle(bundle, "lastFirstFormat", params, 2, aResult);
    } else {
      nsString params[2] = {first, last};
      rv = FormatFromBundle(bundle, "firstLastFormat", params, 2, aResult);
    }
    if (NS_FAILED(rv)) return rv;
  }
  // Reached from all the branches, so an empty display name falls back to the e-mail address even
  // when first and last names are set. With '@' at index 3 the first three characters are taken;
  // with no '@' the whole text is. The result can still be empty when there is no address.
  if (aResult.IsEmpty()) {
    const nsString email = mStrings[kPrimaryEmail];
    int32_t at = email.FindChar('@');
    aResult = at == kNotFound ? email : Substring(email, 0, size_t(at));
  }
  return NS_OK;
}

// Joins the two parts with nothing between them. If one is empty the other stands alone, and if
// both are empty the result is empty, with no fallback to the address.
NS_IMETHODIMP nsAbCardProperty::GeneratePhoneticName(PRBool aLastNameFirst, nsAString& aResult) {
  if (aLastNameFirst)
    aResult = mStrings[kPhoneticLastName] + mStrings[kPhoneticFirstName];
  else
    aResult = mStrings[kPhoneticFirstName] + mStrings[kPhoneticLastName];
  return NS_OK;
}

NS_IMETHODIMP nsAbCardProperty::ConvertToEscapedVCard(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString text, escaped;
  nsresult rv = AbCardToVCardText(this, text);
  if (NS_FAILED(rv)) return rv;
  // An empty vCard text skips the escaping and comes back as an allocated empty string. aResult is
  // null only when the call fails.
  if (!text.IsEmpty()) {
    rv = MsgEscapeString(text, 4, escaped);
    if (NS_FAILED(rv)) return rv;
  }
  *aResult = NS_strdup(escaped.get());
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// ---------------------------------------------------------------------------
// Print data.

namespace {
enum class EntryKind { kPlain, kLabelled, kCityLine };
// One row of a section. The key serves twice: as the property name given to GetCardValue and as
// the element name in the output, so it must be valid as both.
struct PrintEntry {
  const char* key;
  EntryKind kind;
  const char* label;  // label key, or for city lines the state and zip keys
  const char* extra;
};
// Borrows its entry table, which here is one of the static arrays below. Their order is the order
// of printing.
struct PrintSection {
  const char* heading;  // null: no heading
  const PrintEntry* entries;
  size_t count;
};

const PrintEntry kNameEntries[] = {{"DisplayName", EntryKind::kLabelled, "propertyDisplayName", nullptr},
                                   {"NickName", EntryKind::kLabelled, "propertyNickname", nullptr},
                                   {"PrimaryEmail", EntryKind::kPlain, nullptr, nullptr},
                                   {"SecondEmail", EntryKind::kPlain, nullptr, nullptr},
                                   {"_AimScreenName", EntryKind::kLabelled, "propertyScreenName", nullptr}};
const PrintEntry kPhoneEntries[] = {{"WorkPhone", EntryKind::kLabelled, "propertyWork", nullptr},
                                    {"HomePhone", EntryKind::kLabelled, "propertyHome", nullptr},
                                    {"FaxNumber", EntryKind::kLabelled, "propertyFax", nullptr},
                                    {"PagerNumber", EntryKind::kLabelled, "propertyPager", nullptr},
                                    {"CellularNumber", EntryKind::kLabelled, "propertyCellular", nullptr}};
// Used for persons and for mailing lists, under a different heading for each.
const PrintEntry kOtherEntries[] = {{"Custom1", EntryKind::kLabelled, "propertyCustom1", nullptr},
                                    {"Custom2", EntryKind::kLabelled, "propertyCustom2", nullptr},
                                    {"Custom3", EntryKind::kLabelled, "propertyCustom3", nullptr},
                                    {"Custom4", EntryKind::kLabelled, "propertyCustom4", nullptr},
                                    {"Notes", EntryKind::kPlain, nullptr, nullptr}};
const PrintEntry kHomeEntries[] = {{"HomeAddress", EntryKind::kPlain, nullptr, nullptr},
                                   {"HomeAddress2", EntryKind::kPlain, nullptr, nullptr},
                                   {"HomeCity", EntryKind::kCityLine, "HomeState", "HomeZipCode"},
                                   {"HomeCountry", EntryKind::kPlain, nullptr, nullptr},
                                   {"WebPage2", EntryKind::kPlain, nullptr, nullptr}};
const PrintEntry kWorkEntries[] = {{"JobTitle", EntryKind::kPlain, nullptr, nullptr},
                                   {"Department", EntryKind::kPlain, nullptr, nullptr},
                                   {"Company", EntryKind::kPlain, nullptr, nullptr},
                                   {"WorkAddress", EntryKind::kPlain, nullptr, nullptr},
                                   {"WorkAddress2", EntryKind::kPlain, nullptr, nullptr},
                                   {"WorkCity", EntryKind::kCityLine, "WorkState", "WorkZipCode"},
                                   {"WorkCountry", EntryKind::kPlain, nullptr, nullptr},
                                   {"WebPage1", EntryKind::kPlain, nullptr, nullptr}};
// Takes the array itself: a pointer passed as _entries would make sizeof yield a wrong count.
#define TW_SECTION(_heading, _entries) {_heading, _entries, sizeof(_entries) / sizeof(_entries[0])}

// Turns a card's properties into print markup. It borrows the card, the bundle and the converter
// without holding references, so it must not outlive the caller's own pointers. Plain replaces its
// output; Entry and Section append to theirs.
class PrintWriter {
 public:
  PrintWriter(nsIAbCard* aCard, nsIStringBundle* aBundle, mozITXTToHTMLConv* aConv)
      : mCard(aCard), mBundle(aBundle), mConv(aConv) {}

  // With no option flags ScanTXT still escapes markup characters, so a "<" or "&" in a value can't
  // break the XML around it.
  nsresult Convert(const nsAString& aText, nsAString& aResult) { return mConv->ScanTXT(aText, 0, aResult); }

  nsresult Value(const char* aKey, nsString& aValue) {
    PRUnichar* raw = nullptr;
    nsresult rv = mCard->GetCardValue(aKey, &raw);
    if (NS_FAILED(rv)) return rv;
    aValue.Assign(raw ? raw : u"");
    NS_Free(raw);
    return NS_OK;
  }

  // Wraps the converted value in an element named after its key. An empty value succeeds with an
  // empty aOut, which is how callers tell nothing to print from a failure.
  nsresult Plain(const char* aKey, nsString& aOut) {
    aOut.clear();
    nsString value;
    nsresult rv = Value(aKey, value);
    if (NS_FAILED(rv) || value.IsEmpty()) return rv;
    nsString converted;
    rv = Convert(value, converted);
    if (NS_FAILED(rv)) return rv;
    aOut.Append(u"<");
    aOut.AppendASCII(aKey);
    aOut.Append(u">");
    aOut.Append(converted);
    aOut.Append(u"</");
    aOut.AppendASCII(aKey);
    aOut.Append(u">");
    return NS_OK;
  }

  // Appends to aOut only once all the parts of the entry are at hand, so a failure never leaves a
  // half-written element behind.
  nsresult Entry(const PrintEntry& aEntry, nsString& aOut) {
    nsString plain;
    nsresult rv;
    switch (aEntry.kind) {
      case EntryKind::kPlain:
        rv = Plain(aEntry.key, plain);
        if (NS_SUCCEEDED(rv)) aOut.Append(plain);
        return rv;
      case EntryKind::kLabelled: {
        rv = Plain(aEntry.key, plain);
        // An empty property drops its label as well, so no row with a bare label is printed.
        if (NS_FAILED(rv) || plain.IsEmpty()) return rv;
        nsString label;
        rv = BundleString(mBundle, aEntry.label, label);
        if (NS_FAILED(rv)) return rv;
        aOut.Append(u"<labelrow><label>");
        aOut.Append(label);
        aOut.Append(u": </label>");
        aOut.Append(plain);
        aOut.Append(u"</labelrow>");
        return NS_OK;
      }
      case EntryKind::kCityLine: {
        // Holds city, state and zip in that order, each already wrapped in its own element or
        // empty. The order must match the parameters of the bundle's patterns.
        nsString parts[3];
        const char* keys[3] = {aEntry.key, aEntry.label, aEntry.extra};
        for (int i = 0; i < 3; i++) {
          rv = Plain(keys[i], parts[i]);
          if (NS_FAILED(rv)) return rv;
        }
        bool city = !parts[0].IsEmpty(), state = !parts[1].IsEmpty(), zip = !parts[2].IsEmpty();
        nsString line;
        if (city && state && zip) {
          rv = FormatFromBundle(mBundle, "cityAndStateAndZip", parts, 3, line);
        } else if (city && state) {
          rv = FormatFromBundle(mBundle, "cityAndStateNoZip", parts, 2, line);
        } else if ((city || state) && zip) {
          // The two-part pattern takes whichever of city and state is present. With a city and a
          // zip but no state, the parameters are the city and the zip.
          nsString two[2] = {city ? parts[0] : parts[1], parts[2]};
          rv = FormatFromBundle(mBundle, "cityOrStateAndZip", two, 2, line);
        } else {
          // At most one part is left by now, so no pattern is needed. If all three are empty, line
          // takes the empty zip and nothing is printed.
          rv = NS_OK;
          line = city ? parts[0] : state ? parts[1] : parts[2];
        }
        if (NS_SUCCEEDED(rv)) aOut.Append(line);
        return rv;
      }
    }
    return NS_ERROR_FAILURE;
  }

  // Writes one section; a failing entry ends it early, still closed.
  nsresult Section(const PrintSection& aSection, nsString& aOut) {
    aOut.Append(u"<section>");
    if (aSection.heading) {
      // The heading comes before the entries, so the raw values are checked first to see whether
      // the section will have content. A section without any gets no title.
      bool any = false;
      for (size_t i = 0; i < aSection.count && !any; i++) {
        nsString value;
        if (NS_SUCCEEDED(Value(aSection.entries[i].key, value)) && !value.IsEmpty()) any = true;
        // State and zip have no rows of their own, only a place in the city's row. Without this
        // check an address holding just a zip would print under no heading.
        if (aSection.entries[i].kind == EntryKind::kCityLine) {
          for (const char* k : {aSection.entries[i].label, aSection.entries[i].extra})
            if (NS_SUCCEEDED(Value(k, value)) && !value.IsEmpty()) any = true;
        }
      }
      if (any) {
        nsString heading;
        // A heading missing from the bundle costs only the title; the entries are still written.
        if (NS_SUCCEEDED(BundleString(mBundle, aSection.heading, heading))) {
          aOut.Append(u"<sectiontitle>");
          aOut.Append(heading);
          aOut.Append(u"</sectiontitle>");
        }
      }
    }
    nsresult rv = NS_OK;
    for (size_t i = 0; i < aSection.count; i++) {
      rv = Entry(aSection.entries[i], aOut);
      if (NS_FAILED(rv)) break;
    }
    aOut.Append(u"</section>");
    return rv;
  }

 private:
  nsIAbCard* mCard;
  nsIStringBundle* mBundle;
  mozITXTToHTMLConv* mConv;
};
}  // namespace

// Builds the page in a local string and assigns it at the end, so a failure leaves aResult empty.
// The output is a fragment of two sibling elements, the name and a table, and needs the single
// root that ConvertToBase64EncodedXML puts around it.
NS_IMETHODIMP nsAbCardProperty::ConvertToXMLPrintData(nsAString& aResult) {
  aResult.clear();
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRInt32 format = 0;
  // The preference goes straight to GenerateName as its format. If it can't be read, the whole
  // conversion fails.
  rv = prefs->GetIntPref("mail.addr_book.lastnamefirst", &format);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = GetAddressBookBundle(getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<mozITXTToHTMLConv> conv = do_CreateInstance(MOZ_TXTTOHTMLCONV_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsString generatedName;
  rv = GenerateName(format, bundle, generatedName);
  if (NS_FAILED(rv)) return rv;

  PrintWriter writer(this, bundle, conv);
  nsString out(u"<GeneratedName>\n");
  nsString converted;
  // GenerateName uses only the part of the address before '@'. When even that is empty, the whole
  // address is used, which may itself be empty.
  rv = writer.Convert(generatedName.IsEmpty() ? mStrings[kPrimaryEmail] : generatedName, converted);
  if (NS_FAILED(rv)) return rv;
  out.Append(converted);
  out.Append(u"</GeneratedName>\n<table><tr><td>");
  // Section results are dropped here and below: a section that fails has already closed its
  // element, so the page stays well formed and the remaining sections still print.
  writer.Section(TW_SECTION(nullptr, kNameEntries), out);
  out.Append(u"</td></tr><tr><td>");
  writer.Section(TW_SECTION("headingPhone", kPhoneEntries), out);
  if (!mIsMailList) {
    writer.Section(TW_SECTION("headingOther", kOtherEntries), out);
  } else {
    // For a list the custom fields and notes appear as its description, followed by a section that
    // names its members.
    writer.Section(TW_SECTION("headingDescription", kOtherEntries), out);
    out.Append(u"<section><sectiontitle>");
    nsString heading;
    BundleString(bundle, "headingAddresses", heading);
    out.Append(heading);
    out.Append(u"</sectiontitle>");
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    nsCOMPtr<nsIRDFResource> resource;
    // The list directory is found by its URI. Each step passes a null on to the next, so if the
    // service, the resource or the directory can't be had, count stays 0 and the section holds
    // only its title.
    if (rdf) rdf->GetResource(mMailListURI, getter_AddRefs(resource));
    nsCOMPtr<nsIAbDirectory> list = do_QueryInterface(resource);
    nsCOMPtr<nsIMutableArray> members;
    if (list) list->GetAddressLists(getter_AddRefs(members));
    uint32_t count = 0;
    if (members) members->GetLength(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIAbCard> member;
      members->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(member));
      // An element that is missing or is not a card is skipped, and the rest of the members still
      // print.
      if (!member) continue;
      nsString name, email, convName, convEmail;
      member->GetDisplayName(name);
      member->GetPrimaryEmail(email);
      writer.Convert(name, convName);
      writer.Convert(email, convEmail);
      // Each member is written as its name followed by the address between escaped angle brackets.
      // Both texts went through Convert first, so the entities added here are not escaped a second
      // time.
      out.Append(u"<PrimaryEmail>\n");
      out.Append(convName);
      out.Append(u" &lt;");
      out.Append(convEmail);
      out.Append(u"&gt;</PrimaryEmail>\n");
    }
    out.Append(u"</section>");
  }
  out.Append(u"</td><td>");
  // Second column of the table: the home and work sections stand beside the name, phone and other
  // sections.
  writer.Section(TW_SECTION("headingHome", kHomeEntries), out);
  writer.Section(TW_SECTION("headingWork", kWorkEntries), out);
  out.Append(u"</td></tr></table>");
  aResult = out;
  return NS_OK;
}

// Wraps the print data in an XML declaration, a stylesheet reference and a root element, then
// encodes the whole. aResult stays null on every failure.
NS_IMETHODIMP nsAbCardProperty::ConvertToBase64EncodedXML(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString xml(
      u"<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" "
      u"href=\"chrome://messagebody/content/addressbook/print.css\"?>\n<directory>\n");
  nsCOMPtr<nsIStringBundle> bundle;
  nsString title;
  // A missing title string only leaves the title out. A missing bundle still ends the call, as
  // ConvertToXMLPrintData needs it too.
  if (NS_SUCCEEDED(GetAddressBookBundle(getter_AddRefs(bundle))) &&
      NS_SUCCEEDED(BundleString(bundle, "addressBook", title))) {
    xml.Append(u"<title xmlns=\"http://www.w3.org/1999/xhtml\">");
    xml.Append(title);
    xml.Append(u"</title>\n");
  }
  nsString data;
  nsresult rv = ConvertToXMLPrintData(data);
  if (NS_FAILED(rv)) return rv;
  xml.Append(data);
  xml.Append(u"</directory>\n");
  nsCString encoded;
  // Base64 encodes bytes, so the text is turned into UTF-8 first. That is also what an XML reader
  // assumes, since the declaration above names no encoding.
  if (NS_FAILED(NS_Base64Encode(NS_ConvertUTF16toUTF8(xml), encoded))) return NS_ERROR_OUT_OF_MEMORY;
  *aResult = ToNewCString(encoded);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
