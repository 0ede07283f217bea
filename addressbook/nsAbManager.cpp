/*
 * Looks up address-book directories by URI through the RDF service and passes creation and
 * deletion on to the directory that is the parent. Export asks for a file, then streams the cards
 * of one directory through either the delimited writer or the LDIF writer into an atomic file,
 * which is committed after the writer succeeds. Both writers share one column table and the same
 * card-reading helper. Change notifications fan out from here to the registered listeners,
 * filtered by the flags each gave. The rest are small services: a list-name check across books,
 * vCard conversion and the command-line flag.
 */
#include "nsAbManager.h"

#include "nsAbChangeCount.h"
#include "nsLDAPEscape.h"
#include "nsAbVCardConvert.h"
#include "nsMsgUtils.h"

#include <cstring>
#include "nsAtomicFileWriter.h"
#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIArray.h"
#include "nsIFilePicker.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIWindowWatcher.h"

// QueryInterface answers for the interfaces listed here, so one added to the class must be added
// to this list too.
NS_IMPL_ISUPPORTS(nsAbManager, nsIAbManager, nsICommandLineHandler)

static const char kRootURI[] = "divo-abdirectory://";

// The RDF service keeps one live resource per URI, so callers that ask for the same URI share the
// same directory object. A resource that is not a directory fails at the final QueryInterface,
// which otherwise gives the caller a reference of its own.
NS_IMETHODIMP nsAbManager::GetDirectory(const nsACString& aURI, nsIAbDirectory** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  return resource->QueryInterface(NS_GET_IID(nsIAbDirectory), reinterpret_cast<void**>(aResult));
}

// Lists the children of the root, so mailing lists inside a book are not among them.
NS_IMETHODIMP nsAbManager::GetDirectories(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIAbDirectory> root;
  nsresult rv = GetDirectory(nsCString(kRootURI), getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  return root->GetChildNodes(aResult);
}

NS_IMETHODIMP nsAbManager::NewAddressBook(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                                          const nsACString& aPrefName, nsACString& aResult) {
  nsCOMPtr<nsIAbDirectory> root;
  nsresult rv = GetDirectory(nsCString(kRootURI), getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  return root->CreateNewDirectory(aDirName, aURI, aType, aPrefName, aResult);
}

// A directory is removed by its parent, so the work here is to find that parent: the root for a
// book, the containing book for a mailing list.
NS_IMETHODIMP nsAbManager::DeleteAddressBook(const nsACString& aURI) {
  nsCOMPtr<nsIAbDirectory> directory;
  nsresult rv = GetDirectory(aURI, getter_AddRefs(directory));
  if (NS_FAILED(rv)) return rv;
  PRBool isList = PR_FALSE;
  directory->GetIsMailList(&isList);
  nsCString parentURI(kRootURI);
  if (isList) {
    int32_t slash = aURI.RFindChar('/');
    if (slash == kNotFound) return NS_ERROR_FAILURE;
    parentURI = Substring(aURI, 0, size_t(slash));
  }
  nsCOMPtr<nsIAbDirectory> parent;
  rv = GetDirectory(parentURI, getter_AddRefs(parent));
  if (NS_FAILED(rv)) return rv;
  return parent->DeleteDirectory(directory);
}

// ---------------------------------------------------------------------------
// Export.

namespace {

// Dialog title and filter names come from the first bundle by name; column headings come from the
// second by number.
#define AB_BUNDLE_URL "chrome://messenger/locale/addressbook/addressBook.properties"
#define IMPORT_BUNDLE_URL "chrome://messenger/locale/importMsgs.properties"

// The key serves twice: as the card property to read and, for LDIF, as the name looked up in the
// LDAP attribute map.
struct ExportColumn {
  const char* key;
  int32_t heading;  // 0: LDIF only
};
// The order here is the order of columns in delimited files and of attributes in LDIF records. The
// 36 entries with a heading number, 2100 to 2135, make up the delimited columns; LDIF goes through
// all the entries.
const ExportColumn kExportColumns[] = {
    {"FirstName", 2100},        {"LastName", 2101},         {"DisplayName", 2102},      {"NickName", 2103},
    {"PrimaryEmail", 2104},     {"SecondEmail", 2105},      {"_AimScreenName", 0},      {"PreferMailFormat", 0},
    {"LastModifiedDate", 0},    {"WorkPhone", 2106},        {"WorkPhoneType", 0},       {"HomePhone", 2107},
    {"HomePhoneType", 0},       {"FaxNumber", 2108},        {"FaxNumberType", 0},       {"PagerNumber", 2109},
    {"PagerNumberType", 0},     {"CellularNumber", 2110},   {"CellularNumberType", 0},  {"HomeAddress", 2111},
    {"HomeAddress2", 2112},     {"HomeCity", 2113},         {"HomeState", 2114},        {"HomeZipCode", 2115},
    {"HomeCountry", 2116},      {"WorkAddress", 2117},      {"WorkAddress2", 2118},     {"WorkCity", 2119},
    {"WorkState", 2120},        {"WorkZipCode", 2121},      {"WorkCountry", 2122},      {"JobTitle", 2123},
    {"Department", 2124},       {"Company", 2125},          {"WebPage1", 2126},         {"WebPage2", 2127},
    {"BirthYear", 2128},        {"BirthMonth", 2129},       {"BirthDay", 2130},         {"Custom1", 2131},
    {"Custom2", 2132},          {"Custom3", 2133},          {"Custom4", 2134},          {"Notes", 2135},
    {"AnniversaryYear", 0},     {"AnniversaryMonth", 0},    {"AnniversaryDay", 0},      {"SpouseName", 0},
    {"FamilyName", 0},          {"DefaultAddress", 0},      {"Category", 0},
};

// GetCardValue hands over a buffer that must be released with NS_Free. A null buffer becomes an
// empty string, and on failure aValue keeps what it held, so a caller that ignores the result must
// pass in a fresh string.
nsresult CardValue(nsIAbCard* aCard, const char* aKey, nsString& aValue) {
  PRUnichar* raw = nullptr;
  nsresult rv = aCard->GetCardValue(aKey, &raw);
  if (NS_FAILED(rv)) return rv;
  aValue.Assign(raw ? raw : u"");
  NS_Free(raw);
  return NS_OK;
}

// A missing bundle or string gives empty text instead of an error, so the export dialog can still
// open without its labels.
nsString BundleText(nsIStringBundle* aBundle, const char* aKey) {
  nsString text;
  PRUnichar* raw = nullptr;
  if (aBundle && NS_SUCCEEDED(aBundle->GetStringFromName(NS_ConvertASCIItoUTF16(aKey).get(), &raw)) && raw)
    text.Assign(raw);
  NS_Free(raw);
  return text;
}

// A delimited field: quoted when it holds the delimiter kinds, a quote or
// a line break; quotes doubled.
nsString FieldSafe(const nsString& aValue) {
  // Comma and tab both force quoting whichever delimiter is in use, so the function need not know
  // the format. For example, Smith, "Al" first has its quotes doubled to Smith, ""Al"" and is then
  // wrapped as "Smith, ""Al""".
  bool quote = aValue.FindCharInSet("\",\t\r\n") != kNotFound;
  nsString out(aValue);
  out.ReplaceSubstring(nsString(u"\""), nsString(u"\"\""));
  if (quote) out = nsString(u"\"") + out + nsString(u"\"");
  return out;
}

// Writes a heading line, then one line per card that is not a mailing list. The heading loop and
// the card loop skip the same table entries, which keeps values under their headings.
nsresult WriteDelimited(nsIAbDirectory* aDirectory, const char* aDelimiter, tw::AtomicFileWriter& aOut) {
  const char* charset = MsgI18NFileSystemCharset();
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(IMPORT_BUNDLE_URL, getter_AddRefs(bundle));
  nsCString line;
  bool first = true;
  for (const auto& column : kExportColumns) {
    if (!column.heading) continue;
    PRUnichar* raw = nullptr;
    nsString heading;
    // A heading that can't be loaded is replaced by its number, such as 2100, so the column still
    // has a label and the count of columns stays right.
    if (bundle && NS_SUCCEEDED(bundle->GetStringFromID(column.heading, &raw)) && raw && *raw)
      heading.Assign(raw);
    else
      heading.AppendInt(column.heading);
    NS_Free(raw);
    nsCString converted;
    ConvertFromUnicode(charset, heading, converted);
    // The delimiter goes in front of every column but the first, so a line has no trailing
    // delimiter.
    if (!first) line.Append(aDelimiter);
    line.Append(converted);
    first = false;
  }
  line.Append("\n");
  nsresult rv = aOut.Write(line);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> cards;
  // A directory that can't list its cards produces a file with the heading line alone, and that
  // counts as success.
  if (NS_FAILED(aDirectory->GetChildCards(getter_AddRefs(cards))) || !cards) return NS_OK;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = cards->GetNext(getter_AddRefs(item));
    // From here on an error gives up the whole export: the caller sees the failure and doesn't
    // commit.
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item, &rv);
    if (NS_FAILED(rv)) return rv;
    PRBool isList = PR_FALSE;
    card->GetIsMailList(&isList);
    // Mailing lists have no columns to fill; WriteLDIF is the writer that exports them.
    if (isList) continue;
    line.clear();
    first = true;
    for (const auto& column : kExportColumns) {
      if (!column.heading) continue;
      nsString value;
      rv = CardValue(card, column.key, value);
      if (NS_FAILED(rv)) return rv;
      nsCString converted;
      // Quoting works on the Unicode text, before conversion, so it looks at whole characters and
      // not at bytes of the target charset.
      ConvertFromUnicode(charset, FieldSafe(value), converted);
      if (!first) line.Append(aDelimiter);
      line.Append(converted);
      first = false;
    }
    line.Append("\n");
    rv = aOut.Write(line);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// The escaper works on UTF-8, hence the round trip. Without escaping, a comma in a name would read
// as the start of the next part of the DN.
nsString EscapeDNValue(const nsString& aValue) {
  return NS_ConvertUTF8toUTF16(LDAPEscapeDNValue(NS_ConvertUTF16toUTF8(aValue)).c_str());
}

// Builds one LDIF line, as "name: value" when the value is plain ASCII or "name:: base64" when it
// is not. With cn as the name, José becomes "cn:: Sm9zw6k=", which is the base64 of its UTF-8
// bytes. No line break is added, so callers must supply it.
nsCString AttributeLine(const nsACString& aName, const nsString& aValue) {
  bool safe = true;
  // These characters are a problem only in first place: a reader skips a leading space, takes a
  // second colon as the base64 mark and takes "<" as the mark of a URL.
  if (!aValue.IsEmpty() && (aValue[0] == ' ' || aValue[0] == ':' || aValue[0] == '<')) safe = false;
  // A single character outside ASCII, a line break or a null sends the whole value to base64; a
  // raw line break would otherwise end the attribute early.
  for (PRUnichar c : aValue)
    if (c > 0x7f || c == '\r' || c == '\n' || c == 0) safe = false;
  nsCString line(aName);
  if (safe) {
    line.Append(": ");
    // Nothing is lost in this narrowing, since the loop above let through no character over 0x7f.
    LossyAppendUTF16toASCII(aValue, line);
  } else {
    nsCString encoded;
    NS_Base64Encode(NS_ConvertUTF16toUTF8(aValue), encoded);
    line.Append(":: ");
    line.Append(encoded);
  }
  return line;
}

// Builds a DN from the display name and the primary address, whichever are present. If the map
// gives cn and mail, name N and address A make "cn=N,mail=A", and a card without a name gets
// "mail=A". aName is "dn" for a record's own line and "member" for an entry in a list.
nsresult DNLine(nsIAbLDAPAttributeMap* aMap, const char* aName, nsIAbCard* aCard, nsCString& aLine) {
  nsCString nameAttr, mailAttr;
  nsresult rv = aMap->GetFirstAttribute(nsCString("DisplayName"), nameAttr);
  if (NS_FAILED(rv)) return rv;
  rv = aMap->GetFirstAttribute(nsCString("PrimaryEmail"), mailAttr);
  if (NS_FAILED(rv)) return rv;
  nsString name, email, dn;
  // Results are ignored on purpose of the fresh strings above: a property that can't be read stays
  // empty and is left out of the DN.
  CardValue(aCard, "DisplayName", name);
  CardValue(aCard, "PrimaryEmail", email);
  if (!name.IsEmpty()) dn = NS_ConvertUTF8toUTF16(nameAttr) + u"=" + EscapeDNValue(name);
  if (!name.IsEmpty() && !email.IsEmpty()) dn.Append(u",");
  if (!email.IsEmpty()) dn.Append(NS_ConvertUTF8toUTF16(mailAttr) + u"=" + EscapeDNValue(email));
  // The finished DN goes through AttributeLine as one value, so a single accented letter in the
  // name turns the whole DN into base64.
  aLine = AttributeLine(nsCString(aName), dn);
  return NS_OK;
}

// Writes one record per card, mailing lists included, with a blank line to close each record.
// Attribute names come from the default LDAP attribute map, so without that map nothing can be
// written.
nsresult WriteLDIF(nsIAbDirectory* aDirectory, tw::AtomicFileWriter& aOut) {
  nsresult rv;
  nsCOMPtr<nsIAbLDAPAttributeMapService> service = do_GetService(NS_ABLDAPATTRIBUTEMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbLDAPAttributeMap> map;
  rv = service->GetMapForPrefBranch(nsCString("ldap_2.servers.default.attrmap"), getter_AddRefs(map));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (NS_FAILED(aDirectory->GetChildCards(getter_AddRefs(cards))) || !cards) return NS_OK;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = cards->GetNext(getter_AddRefs(item));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCString text, line;
    rv = DNLine(map, "dn", card, line);
    if (NS_FAILED(rv)) return rv;
    // The DN line has no line break yet; the object class text appended in either branch starts
    // with one.
    text.Append(line);
    PRBool isList = PR_FALSE;
    card->GetIsMailList(&isList);
    if (isList) {
      text.Append("\nobjectclass: top\nobjectclass: groupOfNames\n");
      nsCString attr;
      nsString value;
      rv = map->GetFirstAttribute(nsCString("DisplayName"), attr);
      if (NS_FAILED(rv)) return rv;
      CardValue(card, "DisplayName", value);
      // The list's name is written even when it is empty, whereas nickname and notes are left out
      // if they have no text.
      text.Append(AttributeLine(attr, value) + "\n");
      for (const char* key : {"NickName", "Notes"}) {
        rv = map->GetFirstAttribute(nsCString(key), attr);
        if (NS_FAILED(rv)) return rv;
        CardValue(card, key, value);
        if (!value.IsEmpty()) text.Append(AttributeLine(attr, value) + "\n");
      }
      // The list's card carries no members itself. It gives the URI of the list's directory, and
      // the members are read from there.
      char* uri = nullptr;
      card->GetMailListURI(&uri);
      nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
      nsCOMPtr<nsIRDFResource> resource;
      if (rdf && uri && *uri) rdf->GetResource(nsCString(uri), getter_AddRefs(resource));
      // The URI buffer belongs to this function and may be released once GetResource has had its
      // copy of the text made.
      NS_Free(uri);
      nsCOMPtr<nsIAbDirectory> list = do_QueryInterface(resource);
      nsCOMPtr<nsIMutableArray> members;
      if (list) list->GetAddressLists(getter_AddRefs(members));
      uint32_t count = 0;
      // If the list can't be reached, members is null and count stays 0, so the record is written
      // without member lines.
      if (members) members->GetLength(&count);
      for (uint32_t i = 0; i < count; i++) {
        nsCOMPtr<nsIAbCard> member;
        members->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(member));
        if (!member) continue;
        // The same helper builds a member's DN and the dn line of that card's own record, so the
        // two match and a reader can link them.
        rv = DNLine(map, "member", member, line);
        if (NS_FAILED(rv)) return rv;
        text.Append(line + "\n");
      }
      text.Append("\n");
    } else {
      text.Append(
          "\nobjectclass: top\nobjectclass: person\nobjectclass: organizationalPerson\nobjectclass: "
          "inetOrgPerson\nobjectclass: divovidAbPersonAlpha\n");
      for (const auto& column : kExportColumns) {
        nsCString attr;
        // A property with no LDAP attribute in the map is skipped before its value is read.
        if (NS_FAILED(map->GetFirstAttribute(nsCString(column.key), attr)) || attr.IsEmpty()) continue;
        nsString value;
        rv = CardValue(card, column.key, value);
        if (NS_FAILED(rv)) return rv;
        // The attribute for this property is written as a true or false value: "html" becomes
        // "true" and "plaintext" becomes "false". Anything else becomes empty, and the check below
        // then leaves the attribute out.
        if (!strcmp(column.key, "PreferMailFormat"))
          value = value.EqualsLiteral("html") ? nsString(u"true")
                  : value.EqualsLiteral("plaintext") ? nsString(u"false") : nsString();
        if (!value.IsEmpty()) text.Append(AttributeLine(attr, value) + "\n");
      }
      text.Append("\n");
    }
    rv = aOut.Write(text);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

bool EndsWithIgnoreCase(const nsCString& aText, const char* aSuffix) {
  return StringEndsWithIgnoreCase(aText, nsCString(aSuffix));
}

}  // namespace

// Runs the dialog, settles the file name, then writes. The chosen filter decides the format, not
// the extension the user typed.
NS_IMETHODIMP nsAbManager::ExportAddressBook(nsIDOMWindow* aParentWin, nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aParentWin);
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsresult rv;
  nsCOMPtr<nsIFilePicker> picker = do_CreateInstance(NS_FILEPICKER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle(AB_BUNDLE_URL, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  rv = picker->Init(aParentWin, BundleText(bundle, "ExportAddressBookTitle"), nsIFilePicker::modeSave);
  if (NS_FAILED(rv)) return rv;
  // The order of these calls fixes the filter index read back later: 0 for LDIF, 1 for
  // comma-separated, 2 for tab-separated.
  if (NS_FAILED(rv = picker->AppendFilter(BundleText(bundle, "LDIFFiles"), u"*.ldi; *.ldif")) ||
      NS_FAILED(rv = picker->AppendFilter(BundleText(bundle, "CSVFiles"), u"*.csv")) ||
      NS_FAILED(rv = picker->AppendFilter(BundleText(bundle, "TABFiles"), u"*.tab; *.txt")))
    return rv;
  int16_t answer = nsIFilePicker::returnCancel;
  rv = picker->Show(&answer);
  if (NS_FAILED(rv)) return rv;
  // Cancelling is a normal outcome, so it returns success and touches no file.
  if (answer == nsIFilePicker::returnCancel) return NS_OK;
  nsCOMPtr<nsILocalFile> file;
  rv = picker->GetFile(getter_AddRefs(file));
  if (NS_FAILED(rv) || !file) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  if (answer == nsIFilePicker::returnReplace) {
    PRBool exists = PR_FALSE;
    file->Exists(&exists);
    if (exists && NS_FAILED(rv = file->Remove(PR_FALSE))) return rv;
  }
  int32_t filter = 0;
  picker->GetFilterIndex(&filter);
  nsCString leaf;
  file->GetNativeLeafName(leaf);
  // An extension is added unless the name already has one that suits the format, in any letter
  // case. With the comma filter "friends" becomes "friends.csv"; with the LDIF filter
  // "friends.csv" becomes "friends.csv.ldif". An index other than 1 or 2 means LDIF, here and in
  // the choice of writer below.
  if (filter == 1) {
    if (!EndsWithIgnoreCase(leaf, ".csv")) leaf.Append(".csv");
  } else if (filter == 2) {
    if (!EndsWithIgnoreCase(leaf, ".txt") && !EndsWithIgnoreCase(leaf, ".tab")) leaf.Append(".txt");
  } else if (!EndsWithIgnoreCase(leaf, ".ldi") && !EndsWithIgnoreCase(leaf, ".ldif")) {
    leaf.Append(".ldif");
  }
  file->SetNativeLeafName(leaf);
  nsCString path;
  // The path must be read after the leaf name is set, or the added extension would be missing from
  // it.
  file->GetNativePath(path);
  // Written whole or not at all, private to the user.
  tw::AtomicFileWriter out;
  rv = out.Open(path, 0600, 0600);
  if (NS_FAILED(rv)) return rv;
  if (filter == 1)
    rv = WriteDelimited(aDirectory, ",", out);
  else if (filter == 2)
    rv = WriteDelimited(aDirectory, "\t", out);
  else
    rv = WriteLDIF(aDirectory, out);
  // Leaving before Commit keeps a half-written export from taking the place of the target file.
  if (NS_FAILED(rv)) return rv;
  return out.Commit();
}

NS_IMETHODIMP nsAbManager::AddAddressBookListener(nsIAbListener* aListener, uint32_t aFlags) {
  NS_ENSURE_ARG_POINTER(aListener);
  Entry entry{aListener, aFlags};
  // Entries compare by listener alone, so adding a listener again changes nothing, its flags
  // included. To change the flags, remove the listener first.
  if (!mListeners.Contains(entry)) mListeners.AppendElement(entry);
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::RemoveAddressBookListener(nsIAbListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // The zero is a filler, since equality ignores flags. Removing a listener that was not added
  // does nothing and still succeeds.
  mListeners.RemoveElement(Entry{aListener, 0});
  return NS_OK;
}

// The observer-array iterator stays valid when a callback adds or removes listeners. The entry is
// copied so that its reference keeps the listener alive even if it removes itself during the call.
// What a listener returns is ignored, so one failing does not stop the rest.
#define TW_NOTIFY_AB_LISTENERS(_flag, _call)                         \
  do {                                                               \
    nsTObserverArray<Entry>::ForwardIterator it(mListeners);         \
    while (it.HasMore()) {                                           \
      Entry entry = it.GetNext();                                    \
      if (entry.flags & (_flag)) entry.listener->_call;              \
    }                                                                \
  } while (0)

NS_IMETHODIMP nsAbManager::NotifyItemPropertyChanged(nsISupports* aItem, const char* aProperty,
                                                     const PRUnichar* aOldValue, const PRUnichar* aNewValue) {
  // The change is noted before any listener runs, and also when none is registered. The other
  // Notify methods keep the same order.
  NS_AbNoteChange();
  TW_NOTIFY_AB_LISTENERS(kAbListenerPropertyChanged, OnItemPropertyChanged(aItem, aProperty, aOldValue, aNewValue));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryItemAdded(nsIAbDirectory* aParent, nsISupports* aItem) {
  NS_AbNoteChange();
  TW_NOTIFY_AB_LISTENERS(kAbListenerItemAdded, OnItemAdded(aParent, aItem));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryItemDeleted(nsIAbDirectory* aParent, nsISupports* aItem) {
  NS_AbNoteChange();
  TW_NOTIFY_AB_LISTENERS(kAbListenerItemRemoved, OnItemRemoved(aParent, aItem));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryDeleted(nsIAbDirectory* aParent, nsISupports* aDirectory) {
  NS_AbNoteChange();
  // A removed directory arrives through the same OnItemRemoved callback as a removed item; the
  // flag is what lets a listener ask for one without the other.
  TW_NOTIFY_AB_LISTENERS(kAbListenerDirectoryRemoved, OnItemRemoved(aParent, aDirectory));
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::GetUserProfileDirectory(nsILocalFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIFile> profile;
  nsresult rv = NS_GetSpecialDirectory("ProfD", getter_AddRefs(profile));
  if (NS_FAILED(rv)) return rv;
  return profile->QueryInterface(NS_GET_IID(nsILocalFile), reinterpret_cast<void**>(aResult));
}

// Asks the database of each top-level book in turn and stops at the first hit. Directories that
// are not local books, and books whose database can't be had, are passed over, so the answer
// covers the books that could be read.
NS_IMETHODIMP nsAbManager::MailListNameExists(const PRUnichar* aName, PRBool* aExists) {
  NS_ENSURE_ARG_POINTER(aExists);
  *aExists = PR_FALSE;
  NS_ENSURE_ARG_POINTER(aName);
  nsCOMPtr<nsISimpleEnumerator> books;
  nsresult rv = GetDirectories(getter_AddRefs(books));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(books->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(books->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbMDBDirectory> book = do_QueryInterface(item);
    if (!book) continue;
    nsCOMPtr<nsIAddrDatabase> db;
    if (NS_FAILED(book->GetDatabase(getter_AddRefs(db))) || !db) continue;
    // Declared inside the loop so that a lookup that fails counts as "not found" for that book.
    PRBool exists = PR_FALSE;
    db->FindMailListbyUnicodeName(aName, &exists);
    if (exists) {
      *aExists = PR_TRUE;
      break;
    }
  }
  return NS_OK;
}

// An empty string, or one that can't be unescaped, still gives a card, just without any fields
// filled in from it.
NS_IMETHODIMP nsAbManager::EscapedVCardToAbCard(const char* aEscapedVCard, nsIAbCard** aResult) {
  NS_ENSURE_ARG_POINTER(aEscapedVCard);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  if (!card) return NS_ERROR_FAILURE;
  if (*aEscapedVCard) {
    nsCString text;
    if (NS_SUCCEEDED(MsgUnescapeString(nsDependentCString(aEscapedVCard), 0, text))) AbFillCardFromVCardText(text, card);
  }
  card.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::Handle(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  PRBool found = PR_FALSE;
  nsresult rv = aCommandLine->HandleFlag(u"addressbook", PR_FALSE, &found);
  // Without the flag this returns success and leaves the command line to the other handlers.
  if (NS_FAILED(rv) || !found) return rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  if (!watcher) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDOMWindow> window;
  watcher->OpenWindow(nullptr, "chrome://messenger/content/addressbook/addressbook.xul", "_blank",
                      "chrome,dialog=no,all", nullptr, getter_AddRefs(window));
  // Tells the application not to go on with its default startup action, since the address book
  // window was asked for instead.
  aCommandLine->SetPreventDefault(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::GetHelpInfo(nsACString& aHelp) {
  aHelp.Assign("  -addressbook         Open the address book at startup.\n");
  return NS_OK;
}
