/*
 * Offers text files as address books and imports them. nsTextImport hands out a generic driver
 * loaded with an nsTextAddressImporter, which describes a chosen file, supplies sample records for
 * matching columns to fields, and then runs the import. LDIF files go to the LDIF service; the
 * rest go to nsTextRecordParser with a detected delimiter and the field map. FindAddressBooks and
 * SetSampleLocation set the sample file that GetSampleData needs, and ImportAddressBook clears it.
 * The field map is kept in preferences between runs, read by InitFieldMap and written by
 * SaveFieldMap after a delimited import.
 */
#include "nsTextImport.h"

#include "nsIAbLDIFService.h"
#include "nsIAddrDatabase.h"
#include "nsIImportDescriptors.h"
#include "nsIImportFieldMap.h"
#include "nsIImportService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsImportLog.h"
#include "nsImportProxies.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {
// One entry per column, in column order: '+' for active or '-' for inactive, the field number,
// then a comma.
const char kFieldMapPref[] = "mailnews.import.text.fieldmap";
const char kSkipFirstPref[] = "mailnews.import.text.skipfirstrecord";

// These values are the message IDs looked up in the bundle at TEXT_IMPORT_MSGS_URL, so a change
// here needs the same change there.
enum {
  TEXTIMPORT_NAME = 2000,
  TEXTIMPORT_DESCRIPTION = 2001,
  TEXTIMPORT_ADDRESS_NAME = 2002,
  TEXTIMPORT_ADDRESS_SUCCESS = 2003,
  TEXTIMPORT_ADDRESS_BADPARAM = 2004,
  TEXTIMPORT_ADDRESS_BADSOURCEFILE = 2005,
  TEXTIMPORT_ADDRESS_CONVERTERROR = 2006,
};

// An empty text gives null, not an empty string, so a caller can test the pointer. Otherwise the
// caller owns the copy.
void SetLogText(PRUnichar** aOut, const nsString& aText) {
  if (aOut) *aOut = aText.IsEmpty() ? nullptr : NS_strdup(aText.get());
}
}  // namespace

NS_IMPL_ISUPPORTS(nsTextImport, nsIImportModule)

nsTextImport::nsTextImport() {
  IMPORT_LOG0("nsTextImport Module Created\n");
  // The result isn't checked: with no bundle, GetName and GetDescription still return placeholder
  // text.
  nsImportStringBundle::GetStringBundle(TEXT_IMPORT_MSGS_URL, getter_AddRefs(mBundle));
}

nsTextImport::~nsTextImport() { IMPORT_LOG0("nsTextImport Module Deleted\n"); }

NS_IMETHODIMP nsTextImport::GetName(PRUnichar** aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  *aName = nsImportStringBundle::GetStringByID(TEXTIMPORT_NAME, mBundle);
  return NS_OK;
}

NS_IMETHODIMP nsTextImport::GetDescription(PRUnichar** aDescription) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  *aDescription = nsImportStringBundle::GetStringByID(TEXTIMPORT_DESCRIPTION, mBundle);
  return NS_OK;
}

NS_IMETHODIMP nsTextImport::GetSupports(char** aSupports) {
  if (!aSupports) return NS_ERROR_NULL_POINTER;
  *aSupports = NS_strdup("addressbook");
  return NS_OK;
}

NS_IMETHODIMP nsTextImport::GetSupportsUpgrade(PRBool* aUpgrade) {
  if (!aUpgrade) return NS_ERROR_NULL_POINTER;
  *aUpgrade = PR_FALSE;
  return NS_OK;
}

// Builds a new driver and a new importer on each call, so two callers share no sample file or
// progress count. Types other than "addressbook" get NS_ERROR_NOT_AVAILABLE.
NS_IMETHODIMP nsTextImport::GetImportInterface(const char* aImportType, nsISupports** aInterface) {
  if (!aImportType || !aInterface) return NS_ERROR_NULL_POINTER;
  *aInterface = nullptr;
  if (strcmp(aImportType, "addressbook") != 0) return NS_ERROR_NOT_AVAILABLE;
  nsresult rv;
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImportGeneric> generic;
  rv = service->CreateNewGenericAddressBooks(getter_AddRefs(generic));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImportAddressBooks> importer = new nsTextAddressImporter(mBundle);
  rv = generic->SetData("addressInterface", importer);
  if (NS_FAILED(rv)) return rv;
  // QueryInterface takes the caller's own reference, which outlives the local one in generic.
  return generic->QueryInterface(NS_GET_IID(nsISupports), reinterpret_cast<void**>(aInterface));
}

NS_IMPL_THREADSAFE_ISUPPORTS(nsTextAddressImporter, nsIImportAddressBooks)

NS_IMETHODIMP nsTextAddressImporter::GetSupportsMultiple(PRBool* aMultiple) {
  if (!aMultiple) return NS_ERROR_NULL_POINTER;
  *aMultiple = PR_FALSE;
  return NS_OK;
}

// aAutoFind stays false, so the user has to point at a file. The description is fetched through a
// proxy, which makes the call usable from a worker.
NS_IMETHODIMP nsTextAddressImporter::GetAutoFind(PRUnichar** aDescription, PRBool* aAutoFind) {
  if (!aDescription || !aAutoFind) return NS_ERROR_NULL_POINTER;
  *aDescription = nullptr;
  *aAutoFind = PR_FALSE;
  if (!mBundle) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIStringBundle> proxy;
  nsresult rv = nsImportStringBundle::GetStringBundleProxy(mBundle, getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  *aDescription = nsImportStringBundle::GetStringByID(TEXTIMPORT_ADDRESS_NAME, proxy);
  return NS_OK;
}

// A failed query counts the same as a missing file or a directory: NS_ERROR_FAILURE.
nsresult nsTextAddressImporter::IsPlainFile(nsIFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  PRBool exists = PR_FALSE, isFile = PR_FALSE;
  if (NS_FAILED(aFile->Exists(&exists)) || !exists) return NS_ERROR_FAILURE;
  if (NS_FAILED(aFile->IsFile(&isFile)) || !isFile) return NS_ERROR_FAILURE;
  return NS_OK;
}

// The answer is true unless the LDIF service recognises the file, and it stays true when the check
// fails, so look at the result code first.
NS_IMETHODIMP nsTextAddressImporter::GetNeedsFieldMap(nsIFile* aLocation, PRBool* aNeeds) {
  if (!aLocation || !aNeeds) return NS_ERROR_NULL_POINTER;
  *aNeeds = PR_TRUE;
  nsresult rv = IsPlainFile(aLocation);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbLDIFService> ldif = do_GetService(NS_ABLDIFSERVICE_CONTRACTID, &rv);
  PRBool isLDIF = PR_FALSE;
  if (NS_SUCCEEDED(rv)) rv = ldif->IsLDIFFile(aLocation, &isLDIF);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Error determining if file is of type LDIF\n");
    return rv;
  }
  if (isLDIF) *aNeeds = PR_FALSE;
  return NS_OK;
}

// Succeeds without a location: aFound is false and the user must choose.
NS_IMETHODIMP nsTextAddressImporter::GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) {
  if (!aLocation || !aFound || !aUserVerify) return NS_ERROR_NULL_POINTER;
  *aLocation = nullptr;
  *aFound = PR_FALSE;
  *aUserVerify = PR_TRUE;
  return NS_OK;
}

void nsTextAddressImporter::BookNameFromLeaf(const nsString& aLeaf, nsString& aName) {
  aName = aLeaf;
  int32_t dot = aName.RFindChar(PRUnichar('.'));
  // Cuts an extension of at most four characters. "contacts.ldif" has length 13 and its dot at 8,
  // leaving 4, so the name is "contacts"; "my.addresses" leaves 9 and stays whole. A dot at 0, as
  // in ".csv", is kept because cutting there would leave no name.
  if (dot > 0 && aName.Length() - uint32_t(dot) - 1 < 5) aName.Truncate(uint32_t(dot));
}

// Returns an array with a single descriptor for the file and remembers the file and its delimiter
// for GetSampleData. The array reaches aBooks only when all steps succeed.
NS_IMETHODIMP
nsTextAddressImporter::FindAddressBooks(nsIFile* aLocation, nsISupportsArray** aBooks) {
  if (!aLocation || !aBooks) return NS_ERROR_NULL_POINTER;
  *aBooks = nullptr;
  // Forget the previous sample first, so that a failure below can't leave an old file paired with
  // a new delimiter.
  mSampleFile = nullptr;
  mHaveDelimiter = false;
  nsresult rv = IsPlainFile(aLocation);
  if (NS_FAILED(rv)) return rv;
  rv = nsTextRecordParser::DetectDelimiter(aLocation, &mDelimiter);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Error determining delimitter\n");
    return rv;
  }
  mHaveDelimiter = true;
  mSampleFile = aLocation;

  nsCOMPtr<nsISupportsArray> books;
  rv = NS_NewISupportsArray(getter_AddRefs(books));
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("FAILED to allocate the nsISupportsArray\n");
    return rv;
  }
  nsString leaf;
  rv = aLocation->GetLeafName(leaf);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Failed getting leaf name of file\n");
    return rv;
  }
  nsString name;
  BookNameFromLeaf(leaf, name);
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Failed to obtain the import service\n");
    return rv;
  }
  nsCOMPtr<nsIImportABDescriptor> desc;
  rv = service->CreateNewABDescriptor(getter_AddRefs(desc));
  PRInt64 size = 0;
  if (NS_SUCCEEDED(rv)) rv = aLocation->GetFileSize(&size);
  if (NS_SUCCEEDED(rv)) {
    desc->SetPreferredName(name.get());
    // ImportAddressBook relies on this size: a book of size 0 is skipped and logged as a success.
    desc->SetSize(uint64_t(size));
    rv = desc->SetFileSpec(aLocation);
  }
  if (NS_SUCCEEDED(rv)) rv = books->AppendElement(desc);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Error creating address book descriptor for text import\n");
    return rv;
  }
  books.forget(aBooks);
  return NS_OK;
}

// Fills the map from the stored preference. If that preference can't be read, the columns stay as
// the caller passed them. The skip-first-record setting is applied on its own, whatever happened
// to the columns.
NS_IMETHODIMP
nsTextAddressImporter::InitFieldMap(nsIImportFieldMap* aFieldMap) {
  if (!aFieldMap) return NS_ERROR_NULL_POINTER;
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  char* stored = nullptr;
  if (NS_SUCCEEDED(prefs->GetCharPref(kFieldMapPref, &stored)) && stored) {
    nsCString text(stored);
    NS_Free(stored);
    // Emptied first because the entries below are appended; old columns would otherwise stay in
    // front of them.
    aFieldMap->SetFieldMapSize(0);
    size_t pos = 0;
    int32_t entries = 0;
    while (pos < text.Length()) {
      // Parsing is lenient: characters before a sign, between sign and digits, or between digits
      // and comma are passed over. A missing sign or number ends the loop and keeps the entries
      // read so far.
      size_t sign = text.find_first_of("+-", pos);
      if (sign == nsCString::npos) break;
      bool active = text[sign] == '+';
      size_t digit = text.find_first_of("0123456789", sign + 1);
      if (digit == nsCString::npos) break;
      // Checked: a run of digits past any field number is no field.
      int64_t number = 0;
      pos = digit;
      while (pos < text.Length() && text[pos] >= '0' && text[pos] <= '9') {
        // Growth stops once the value exceeds INT32_MAX, so the 64-bit number can't overflow,
        // while pos still moves past the remaining digits. For "+99999999999" it stops at
        // 9999999999, and the column is then set with -2.
        if (number <= INT32_MAX) number = number * 10 + (text[pos] - '0');
        pos++;
      }
      size_t comma = text.find(',', pos);
      pos = comma == nsCString::npos ? text.Length() : comma + 1;
      // Index -1 appends, so the size before the call is the index of the new column, needed by
      // SetFieldActive.
      int32_t size = 0;
      aFieldMap->GetMapSize(&size);
      // A field out of range still takes its column, holding no field.
      if (NS_FAILED(aFieldMap->SetFieldMap(-1, number > INT32_MAX ? -2 : int32_t(number)))) {
        int32_t after = 0;
        aFieldMap->GetMapSize(&after);
        if (after == size) break;  // the map is full
      }
      aFieldMap->SetFieldActive(size, active ? PR_TRUE : PR_FALSE);
      entries++;
    }
    // The map was emptied above, so a preference without a usable entry would leave it with no
    // columns; the default map replaces it.
    if (!entries) {
      int32_t fields = 0;
      aFieldMap->GetNumDivoFields(&fields);
      aFieldMap->DefaultFieldMap(fields);
    }
  }
  PRBool skip = PR_FALSE;
  if (NS_SUCCEEDED(prefs->GetBoolPref(kSkipFirstPref, &skip))) aFieldMap->SetSkipFirstRecord(skip);
  return NS_OK;
}

// A null map means there is nothing to save and counts as success. Must run on the main thread
// because it uses preferences. Active fields 0 and 1 followed by inactive field 5 give
// "+0,+1,-5,".
nsresult nsTextAddressImporter::SaveFieldMap(nsIImportFieldMap* aMap) {
  if (!aMap) return NS_OK;
  int32_t size = 0;
  aMap->GetMapSize(&size);
  nsCString text;
  for (int32_t i = 0; i < size; i++) {
    int32_t field = -1;
    PRBool active = PR_FALSE;
    aMap->GetFieldMap(i, &field);
    aMap->GetFieldActive(i, &active);
    text.Append(active ? '+' : '-');
    text.AppendInt(field);
    text.Append(',');
  }
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  char* stored = nullptr;
  // Compare first so that an unchanged map doesn't write the preference again.
  bool same = NS_SUCCEEDED(prefs->GetCharPref(kFieldMapPref, &stored)) && stored && text.Equals(stored);
  if (stored) NS_Free(stored);
  if (!same) prefs->SetCharPref(kFieldMapPref, text.get());
  PRBool skip = PR_FALSE;
  aMap->GetSkipFirstRecord(&skip);
  return prefs->SetBoolPref(kSkipFirstPref, skip);
}

// Imports one book and reports through the two logs as well as the result code. The unnamed PRBool
// is ignored. Without a bundle the proxy can't be made, and the call fails before it touches the
// logs.
NS_IMETHODIMP nsTextAddressImporter::ImportAddressBook(nsIImportABDescriptor* aSource, nsIAddrDatabase* aDestination,
                                                       nsIImportFieldMap* aFieldMap, PRBool, PRUnichar** aErrorLog,
                                                       PRUnichar** aSuccessLog, PRBool* aFatalError) {
  nsCOMPtr<nsIStringBundle> proxy;
  nsresult rv = nsImportStringBundle::GetStringBundleProxy(mBundle, getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  // Reset before the early returns, so GetImportProgress doesn't report the count of the previous
  // book.
  mBytesImported = 0;
  nsString error, success;
  if (!aSource || !aDestination || !aFatalError) {
    IMPORT_LOG0("*** Bad param passed to text address import\n");
    nsImportStringBundle::GetStringByID(TEXTIMPORT_ADDRESS_BADPARAM, proxy, error);
    SetLogText(aErrorLog, error);
    if (aFatalError) *aFatalError = PR_TRUE;
    return NS_ERROR_NULL_POINTER;
  }
  // Drops the sample state; after an import GetSampleData fails until a new sample file is set.
  mSampleFile = nullptr;
  mHaveDelimiter = false;
  PRUnichar* rawName = nullptr;
  aSource->GetPreferredName(&rawName);
  nsString name(rawName ? rawName : u"");
  if (rawName) NS_Free(rawName);
  uint64_t size = 0;
  aSource->GetSize(&size);
  // An empty book is not an error: the success text is logged and the file is never opened.
  if (!size) {
    IMPORT_LOG0("Address book size is 0, skipping import.\n");
    nsImportStringBundle::FormatWithName(TEXTIMPORT_ADDRESS_SUCCESS, proxy, name, success);
    SetLogText(aSuccessLog, success);
    return NS_OK;
  }
  nsCOMPtr<nsIFile> file;
  rv = aSource->GetFileSpec(getter_AddRefs(file));
  if (NS_FAILED(rv)) {
    nsImportStringBundle::FormatWithName(TEXTIMPORT_ADDRESS_BADSOURCEFILE, proxy, name, error);
    SetLogText(aErrorLog, error);
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIAbLDIFService> ldif = do_GetService(NS_ABLDIFSERVICE_CONTRACTID, &rv);
  PRBool isLDIF = PR_FALSE;
  if (NS_SUCCEEDED(rv)) rv = ldif->IsLDIFFile(file, &isLDIF);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Error reading address file\n");
    nsImportStringBundle::FormatWithName(TEXTIMPORT_ADDRESS_CONVERTERROR, proxy, name, error);
    SetLogText(aErrorLog, error);
    return rv;
  }
  bool refused = false;
  if (isLDIF) {
    uint32_t progress = 0;
    rv = ldif->ImportLDIFFile(aDestination, file, PR_FALSE, &progress);
    mBytesImported = progress;
  } else {
    // Detected afresh, since this file comes from the descriptor and the delimiter kept for
    // samples was just given up.
    char delimiter = ',';
    rv = nsTextRecordParser::DetectDelimiter(file, &delimiter);
    if (NS_SUCCEEDED(rv)) {
      nsTextRecordParser parser(delimiter);
      uint64_t progress = 0;
      rv = parser.ImportAddresses(file, aDestination, aFieldMap, &progress);
      mBytesImported = progress;
      // Read here because the parser is gone after this block.
      refused = parser.Refused() > 0;
    }
    // Preferences belong to the main thread; the import runs on a worker.
    NS_ImportOnMainThread([&] { SaveFieldMap(aFieldMap); });
  }
  // Refused records put the error text in the log even though rv may still be a success, so a
  // caller that checks just the result code would miss them.
  if (NS_FAILED(rv) || refused || !error.IsEmpty()) {
    nsString text;
    nsImportStringBundle::FormatWithName(TEXTIMPORT_ADDRESS_CONVERTERROR, proxy, name, text);
    error.Append(text);
  } else {
    nsImportStringBundle::FormatWithName(TEXTIMPORT_ADDRESS_SUCCESS, proxy, name, success);
  }
  SetLogText(aErrorLog, error);
  SetLogText(aSuccessLog, success);
  IMPORT_LOG0("*** Text address import done\n");
  return rv;
}

NS_IMETHODIMP nsTextAddressImporter::GetImportProgress(uint64_t* aProgress) {
  if (!aProgress) return NS_ERROR_NULL_POINTER;
  *aProgress = mBytesImported;
  return NS_OK;
}

NS_IMETHODIMP nsTextAddressImporter::SetSampleLocation(nsIFile* aLocation) {
  if (!aLocation) return NS_ERROR_NULL_POINTER;
  mSampleFile = aLocation;
  // The stored delimiter belongs to the previous file; clearing the flag makes GetSampleData
  // detect it again.
  mHaveDelimiter = false;
  return NS_OK;
}

void nsTextAddressImporter::FlattenLineBreaks(nsCString& aText) {
  // The pair is replaced first: "1 Main St\r\nOslo" becomes "1 Main St, Oslo". Handled one
  // character at a time, it would become ",,".
  aText.ReplaceSubstring("\r\n", ", ");
  for (size_t pos = aText.find('\r'); pos != nsCString::npos; pos = aText.find('\r', pos + 2)) aText[pos] = ',';
  for (size_t pos = aText.find('\n'); pos != nsCString::npos; pos = aText.find('\n', pos + 2)) aText[pos] = ',';
}

// Returns one record as text with a field per line: "Ann" and "Lee" give "Ann\nLee". A negative
// number, a vanished file or an unreadable record still returns NS_OK, with aFound false and an
// empty string that the caller must free.
NS_IMETHODIMP nsTextAddressImporter::GetSampleData(int32_t aRecordNumber, PRBool* aFound, PRUnichar** aData) {
  if (!aFound || !aData) return NS_ERROR_NULL_POINTER;
  *aFound = PR_FALSE;
  *aData = nullptr;
  if (!mSampleFile) {
    IMPORT_LOG0("*** Error, called GetSampleData before SetSampleLocation\n");
    return NS_ERROR_FAILURE;
  }
  if (!mHaveDelimiter) {
    nsresult rv = nsTextRecordParser::DetectDelimiter(mSampleFile, &mDelimiter);
    if (NS_FAILED(rv)) return rv;
    mHaveDelimiter = true;
  }
  nsString text;
  PRBool exists = PR_FALSE;
  nsCString record;
  bool unicode = false;
  if (aRecordNumber >= 0 && NS_SUCCEEDED(mSampleFile->Exists(&exists)) && exists &&
      NS_SUCCEEDED(nsTextRecordParser::ReadRecordNumber(mSampleFile, aRecordNumber, record, &unicode))) {
    nsCString field;
    nsString value;
    nsRecordFieldCursor cursor(record, mDelimiter);
    for (int32_t i = 0; cursor.Next(field); i++) {
      // A line break inside a field would look like the start of the next field in the result.
      FlattenLineBreaks(field);
      nsTextRecordParser::ToUnicode(field, unicode, value);
      // Written before each field but the first, so an empty field still keeps its line and the
      // later ones stay aligned with their columns.
      if (i) text.Append(PRUnichar('\n'));
      text.Append(value);
    }
    *aFound = PR_TRUE;
  }
  *aData = NS_strdup(text.get());
  return NS_OK;
}
