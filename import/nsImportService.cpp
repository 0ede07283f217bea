/*
 * Finds the importers listed in the import category, describes them by filter and index, and
 * creates the objects an import works with. DoDiscover fills mEntries on first use, creating each
 * module briefly to read its texts; an entry keeps the CID and the texts, not the module. Every
 * lookup goes through DoDiscover first, and a module that is asked for is created anew from its
 * CID. An index counts matching entries only, so use it with the filter that was given to
 * GetModuleCount.
 */
#include "nsImportService.h"

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIImportModule.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsImportDescriptors.h"
#include "nsImportFieldMap.h"
#include "nsImportGenericAddressBooks.h"
#include "nsImportGenericMail.h"
#include "nsImportLog.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportService, nsIImportService)

nsImportService::nsImportService() {
  IMPORT_LOG0("* nsImport Service Created\n");
  // A failure is logged and the service carries on; CreateNewFieldMap passes on whatever mBundle
  // then holds.
  if (NS_FAILED(nsImportStringBundle::GetStringBundle(IMPORT_MSGS_URL, getter_AddRefs(mBundle))))
    IMPORT_LOG0("Failed to get string bundle for Importing Mail");
}

nsImportService::~nsImportService() { IMPORT_LOG0("* nsImport Service Deleted\n"); }

NS_IMETHODIMP nsImportService::DiscoverModules() {
  // Without this reset DoDiscover would return at once and keep the old list.
  mDiscovered = false;
  return DoDiscover();
}

nsresult nsImportService::DoDiscover() {
  if (mDiscovered) return NS_OK;
  // A repeated scan would otherwise list every module twice. Clearing also invalidates the entry
  // pointers that FindEntry gave out.
  mEntries.clear();
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> entries;
  rv = catMan->EnumerateCategory(NS_IMPORT_CATEGORY, getter_AddRefs(entries));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    // Stopping early keeps the entries found so far, and the scan still counts as done.
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    // The enumerator yields the entry names, which here are CIDs as text; the value is looked up
    // separately below.
    nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
    if (!name) continue;
    nsCString cid;
    name->GetData(cid);
    char* value = nullptr;
    if (NS_SUCCEEDED(catMan->GetCategoryEntry(NS_IMPORT_CATEGORY, cid.get(), &value)) && value) {
      AddModuleEntry(cid.get(), value);
      // The value can be freed at once because AddModuleEntry has made its own copy.
      NS_Free(value);
    }
  }
  mDiscovered = true;
  return NS_OK;
}

void nsImportService::AddModuleEntry(const char* aCIDText, const char* aSupports) {
  nsCID cid;
  // An entry whose name is no CID, or whose component cannot be created, is left out without
  // failing the scan.
  if (!cid.Parse(aCIDText)) return;
  nsCOMPtr<nsIImportModule> module;
  if (NS_FAILED(CallCreateInstance(cid, getter_AddRefs(module))) || !module) return;
  ImportModuleEntry entry;
  entry.mCID = cid;
  PRUnichar* text = nullptr;
  if (NS_SUCCEEDED(module->GetName(&text)) && text) {
    entry.mName.Assign(text);
    NS_Free(text);
  } else {
    // A module without a name stays in the list under a placeholder.
    entry.mName.AssignLiteral("Unknown");
  }
  // text still points to the freed name, so it is cleared before being used again.
  text = nullptr;
  if (NS_SUCCEEDED(module->GetDescription(&text)) && text) {
    entry.mDescription.Assign(text);
    NS_Free(text);
  } else {
    entry.mDescription.AssignLiteral("Unknown description");
  }
  entry.mSupports.Assign(aSupports);
  mEntries.push_back(std::move(entry));
}

// Every comma-separated piece of the filter must occur in aSupports: "addressbook, mail" does not
// match a module that supports only "addressbook". Pieces are trimmed and lowercased but aSupports
// is not, so registered values should be lower case. The test is for a substring, not a whole
// word.
bool nsImportService::MatchesSupportsFilter(const nsCString& aSupports, const char* aFilter) {
  if (!aFilter || !*aFilter) return true;
  nsCString filter(aFilter);
  size_t start = 0;
  while (true) {
    size_t comma = filter.find(',', start);
    nsCString piece(filter.substr(start, comma == nsCString::npos ? nsCString::npos : comma - start));
    piece.Trim("\b\t\r\n ");
    piece.ToLowerCase();
    // Empty pieces are ignored, so a trailing comma changes nothing.
    if (!piece.IsEmpty() && aSupports.find(piece) == nsCString::npos) return false;
    if (comma == nsCString::npos) return true;
    start = comma + 1;
  }
}

// The pointer returned points into mEntries and is good only until the next scan.
const ImportModuleEntry* nsImportService::FindEntry(const char* aFilter, int32_t aIndex) {
  if (NS_FAILED(DoDiscover()) || !mDiscovered) return nullptr;
  // The index is checked against every entry, matching or not.
  if (aIndex < 0 || size_t(aIndex) >= mEntries.size()) return nullptr;
  // With the entries "mail" and "addressbook" and the filter "addressbook", index 0 skips the
  // first and returns the second. Index 1 passes the range check but runs off the end and gives
  // null.
  int32_t seen = 0;
  for (const ImportModuleEntry& entry : mEntries) {
    if (!MatchesSupportsFilter(entry.mSupports, aFilter)) continue;
    if (seen == aIndex) return &entry;
    seen++;
  }
  return nullptr;
}

NS_IMETHODIMP nsImportService::GetModuleCount(const char* aFilter, int32_t* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  nsresult rv = DoDiscover();
  if (NS_FAILED(rv)) return rv;
  if (!mDiscovered) return NS_ERROR_FAILURE;
  for (const ImportModuleEntry& entry : mEntries)
    if (MatchesSupportsFilter(entry.mSupports, aFilter)) (*aCount)++;
  return NS_OK;
}

// Both strings are fresh copies that the caller releases with NS_Free.
NS_IMETHODIMP nsImportService::GetModuleInfo(const char* aFilter, int32_t aIndex, PRUnichar** aName,
                                             PRUnichar** aDescription) {
  if (!aName || !aDescription) return NS_ERROR_NULL_POINTER;
  *aName = *aDescription = nullptr;
  const ImportModuleEntry* entry = FindEntry(aFilter, aIndex);
  if (!entry) return NS_ERROR_FAILURE;
  *aName = NS_strdup(entry->mName.get());
  *aDescription = NS_strdup(entry->mDescription.get());
  return NS_OK;
}

NS_IMETHODIMP nsImportService::GetModuleName(const char* aFilter, int32_t aIndex, PRUnichar** aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  *aName = nullptr;
  const ImportModuleEntry* entry = FindEntry(aFilter, aIndex);
  if (!entry) return NS_ERROR_FAILURE;
  *aName = NS_strdup(entry->mName.get());
  return NS_OK;
}

NS_IMETHODIMP nsImportService::GetModuleDescription(const char* aFilter, int32_t aIndex, PRUnichar** aDescription) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  *aDescription = nullptr;
  const ImportModuleEntry* entry = FindEntry(aFilter, aIndex);
  if (!entry) return NS_ERROR_FAILURE;
  *aDescription = NS_strdup(entry->mDescription.get());
  return NS_OK;
}

NS_IMETHODIMP nsImportService::GetModule(const char* aFilter, int32_t aIndex, nsIImportModule** aModule) {
  if (!aModule) return NS_ERROR_NULL_POINTER;
  *aModule = nullptr;
  const ImportModuleEntry* entry = FindEntry(aFilter, aIndex);
  if (!entry) return NS_ERROR_FAILURE;
  // Each call makes a new instance, and any creation error is reported as NS_ERROR_FAILURE.
  nsresult rv = CallCreateInstance(entry->mCID, aModule);
  return NS_FAILED(rv) ? NS_ERROR_FAILURE : NS_OK;
}

NS_IMETHODIMP nsImportService::GetSpecificModule(const nsCID& aCID, nsIImportModule** aModule) {
  if (!aModule) return NS_ERROR_NULL_POINTER;
  *aModule = nullptr;
  nsresult rv = DoDiscover();
  if (NS_FAILED(rv)) return rv;
  // Only modules in the discovered list are created; any other CID gets NS_ERROR_NOT_AVAILABLE.
  for (const ImportModuleEntry& entry : mEntries) {
    if (!entry.mCID.Equals(aCID)) continue;
    IMPORT_LOG0("* nsImportService::GetSpecificModule - attempted to load module\n");
    rv = CallCreateInstance(entry.mCID, aModule);
    return NS_FAILED(rv) ? NS_ERROR_FAILURE : NS_OK;
  }
  IMPORT_LOG0("* nsImportService::GetSpecificModule - module not found\n");
  return NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsImportService::CreateNewFieldMap(nsIImportFieldMap** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsImportFieldMap* map = new nsImportFieldMap(mBundle);
  // Stores the pointer and takes the caller's reference in one step, as a new object starts with a
  // count of zero.
  NS_ADDREF(*aResult = map);
  return NS_OK;
}

NS_IMETHODIMP nsImportService::CreateNewMailboxDescriptor(nsIImportMailboxDescriptor** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // The smart pointer destroys the descriptor if Init fails; on success forget hands its reference
  // to the caller without another AddRef.
  nsRefPtr<nsImportMailboxDescriptor> desc = new nsImportMailboxDescriptor();
  nsresult rv = desc->Init();
  if (NS_FAILED(rv)) return rv;
  desc.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP
nsImportService::CreateNewABDescriptor(nsIImportABDescriptor** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsImportABDescriptor());
  return NS_OK;
}

NS_IMETHODIMP
nsImportService::CreateNewGenericMail(nsIImportGeneric** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsImportGenericMail());
  return NS_OK;
}

NS_IMETHODIMP
nsImportService::CreateNewGenericAddressBooks(nsIImportGeneric** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsImportGenericAddressBooks());
  return NS_OK;
}
