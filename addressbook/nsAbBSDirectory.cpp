/*
 * Implements the root of the address books, which turns the configured server records into child
 * directories, together with the factories that make and delete them. The root loads its children
 * on first use through EnsureInitialized, and every creation passes through
 * CreateDirectoriesFromFactory, where the URI's scheme selects a factory by way of
 * nsAbDirFactoryService. mSubDirectories holds the children in order and mServers maps each to its
 * record; the two must change together. Deletion takes the children of a record out of both before
 * their factory removes the data.
 */
#include "nsAbBSDirectory.h"

#include <cstring>
#include "nsAbChangeCount.h"
#include "nsComponentManagerUtils.h"
#include "nsDirPrefs.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(AbRootLog, "addrbook")

static const char kMDBPrefix[] = "divo-abmdbdirectory://";
static const char kIMPrefix[] = "divo-abimdirectory://";
static const char kLDAPPrefix[] = "divo-abldapdirectory://";
// The lengths are the literals' own.
static const size_t kMDBPrefixLength = sizeof(kMDBPrefix) - 1;
// The trailing zero is not counted, so Substring from this length starts exactly at the file name.
static const size_t kIMPrefixLength = sizeof(kIMPrefix) - 1;

// Counting is left to nsRDFResource, so the object has one reference count whichever interface it
// is reached through.
NS_IMPL_ADDREF_INHERITED(nsAbBSDirectory, nsRDFResource)
NS_IMPL_RELEASE_INHERITED(nsAbBSDirectory, nsRDFResource)
NS_INTERFACE_MAP_BEGIN(nsAbBSDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbChangeCount)
NS_INTERFACE_MAP_END_INHERITING(nsRDFResource)

NS_IMETHODIMP nsAbBSDirectory::GetChangeCount(uint64_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = NS_AbChangeCount();
  return NS_OK;
}

NS_IMETHODIMP nsAbBSDirectory::GetURI(nsACString& aURI) {
  aURI = mURI;
  return NS_OK;
}

// Makes the directories of one record and adds them as children. A factory may return several; all
// of them map to the same record, which DeleteDirectory relies on to remove them together.
nsresult nsAbBSDirectory::CreateDirectoriesFromFactory(const nsACString& aURI, DirServerRecord* aServer,
                                                      bool aNotify) {
  nsresult rv;
  nsCOMPtr<nsIAbDirFactoryService> service = do_GetService(NS_ABDIRFACTORYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirFactory> factory;
  rv = service->GetDirFactory(aURI, getter_AddRefs(factory));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> created;
  rv = factory->CreateDirectory(NS_ConvertUTF8toUTF16(aServer->description), aURI, aServer->prefId,
                                getter_AddRefs(created));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  PRBool more = PR_FALSE;
  while (created && NS_SUCCEEDED(created->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(created->GetNext(getter_AddRefs(item)))) continue;
    nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(item);
    if (!child) continue;
    // The key is a bare pointer; the reference pushed into mSubDirectories below is what keeps it
    // valid.
    mServers[child.get()] = aServer;
    NS_AbNoteChange();
    mSubDirectories.push_back(child);
    // Sent after the child is in both containers, so a listener that asks the root for its
    // children finds the new one.
    if (aNotify && manager) manager->NotifyDirectoryItemAdded(this, child);
  }
  return NS_OK;
}

// Makes a child for each usable record, once. The flag is set only at the end, so a missing
// service or list is tried again on the next call.
nsresult nsAbBSDirectory::EnsureInitialized() {
  if (mInitialized) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIAbDirFactoryService> service = do_GetService(NS_ABDIRFACTORYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  std::vector<DirServerRecord*>* list = GetDirServerList();
  if (!list) return NS_ERROR_FAILURE;
  // A copy of the pointers, so that the loop does not depend on the list staying the same while
  // factories run.
  std::vector<DirServerRecord*> records(*list);
  for (DirServerRecord* server : records) {
    // Local records of type 2 or 4 whose file name ends in ".na2" are left out. The size test lets
    // through a name that is nothing but the ending.
    const nsCString& file = server->fileName;
    if (file.size() > 4 && StringEndsWith(file, nsCString(".na2")) && (server->dirType == 2 || server->dirType == 4))
      continue;
    nsCString uri = server->uri.IsEmpty() ? nsCString(kMDBPrefix) + file : server->uri;
    if (StringEndsWith(uri, nsCString(".na2"))) uri = Substring(uri, 0, kMDBPrefixLength) + file;
    // One book that fails is logged and the rest still load. No notification is sent, since these
    // books are loaded and not newly added.
    if (CreateDirectoriesFromFactory(uri, server, false) != NS_OK)
      PR_LOG(AbRootLog(), PR_LOG_WARNING, ("(%p) a configured book could not be made; left out", this));
  }
  mInitialized = true;
  return NS_OK;
}

NS_IMETHODIMP nsAbBSDirectory::GetChildNodes(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv = EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  // The enumerator gets its own list, so adding or deleting a book during the enumeration does not
  // disturb it.
  std::vector<nsCOMPtr<nsISupports>> items;
  for (auto& d : mSubDirectories) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(d)));
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsAbBSDirectory::CreateNewDirectory(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                                                  const nsACString& aPrefName, nsACString& aResult) {
  // The configured books are loaded before the record is added; a later load could otherwise make
  // a second child from the same record.
  nsresult rv = EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  DirServerRecord* server = nullptr;
  rv = AddNewDirServer(aDirName, nsCString(), aURI, int32_t(aType), aPrefName, &server);
  if (NS_FAILED(rv)) return rv;
  nsCString uri(aURI);
  // For types 2 and 4 the URI is built from the file name in the new record, so aURI does not
  // decide it. Other types keep aURI.
  if (aType == 2) uri = nsCString(kMDBPrefix) + server->fileName;
  else if (aType == 4) uri = nsCString(kIMPrefix) + server->fileName;
  // Set before the directory is made, so the caller has the preference id even when creation
  // fails.
  aResult = server->prefId;
  return CreateDirectoriesFromFactory(uri, server, true);
}

NS_IMETHODIMP nsAbBSDirectory::CreateDirectoryByURI(const nsAString& aDisplayName, const nsACString& aURI) {
  nsresult rv = EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  nsCString uri(aURI), fileName;
  int32_t kind = 2;
  if (StringBeginsWith(uri, nsCString(kIMPrefix))) {
    kind = 4;
    fileName = Substring(uri, kIMPrefixLength);
  } else if (StringBeginsWith(uri, nsCString(kMDBPrefix))) {
    fileName = Substring(uri, kMDBPrefixLength);
  }
  DirServerRecord* server = nullptr;
  rv = AddNewDirServer(aDisplayName, fileName, uri, kind, nsCString(), &server);
  if (NS_FAILED(rv)) return rv;
  return CreateDirectoriesFromFactory(uri, server, true);
}

// Deletes the whole record behind the directory, and so each child made from it, not just the one
// passed in.
NS_IMETHODIMP nsAbBSDirectory::DeleteDirectory(nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsresult rv = EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(aDirectory);
  auto found = mServers.find(directory.get());
  // A directory that is not a child of this root is refused before anything is changed.
  if (found == mServers.end() || !found->second) return NS_ERROR_FAILURE;
  DirServerRecord* server = found->second;
  // Gathered while mServers still has the mapping. These references also keep each child alive
  // after it leaves mSubDirectories, for the notification and the factory call.
  std::vector<nsCOMPtr<nsIAbDirectory>> children;
  for (auto& d : mSubDirectories)
    if (mServers[d.get()] == server) children.push_back(d);
  DeleteDirServer(server);
  nsCOMPtr<nsIAbDirFactoryService> service = do_GetService(NS_ABDIRFACTORYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  for (auto& child : children) {
    mServers.erase(child.get());
    for (auto it = mSubDirectories.begin(); it != mSubDirectories.end(); ++it) {
      if (*it == child) {
        NS_AbNoteChange();
        mSubDirectories.erase(it);
        break;
      }
    }
    // By now the child is gone from both containers, so a listener that reads the children no
    // longer sees it.
    if (manager) manager->NotifyDirectoryDeleted(this, child);
    nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(child);
    nsCString uri;
    // The child's own URI selects the factory again, as it did when the child was made.
    if (resource) resource->GetValueUTF8(uri);
    nsCOMPtr<nsIAbDirFactory> factory;
    rv = service->GetDirFactory(uri, getter_AddRefs(factory));
    if (NS_SUCCEEDED(rv)) rv = factory->DeleteDirectory(child);
  }
  return rv;
}

NS_IMETHODIMP nsAbBSDirectory::HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsresult rv = EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(aDirectory);
  // Being in the map is not enough: the record must also still be in the server list. A null
  // directory is not found and gives false.
  auto found = mServers.find(directory.get());
  *aResult = found != mServers.end() && ContainsDirServer(found->second);
  return NS_OK;
}

NS_IMETHODIMP nsAbBSDirectory::UseForAutocomplete(const nsACString&, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// ---------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsAbDirFactoryService, nsIAbDirFactoryService)

NS_IMETHODIMP nsAbDirFactoryService::GetDirFactory(const nsACString& aURI, nsIAbDirFactory** aFactory) {
  NS_ENSURE_ARG_POINTER(aFactory);
  *aFactory = nullptr;
  // Refuses a URI without a colon (-1) as well as one that starts with it (0), as neither has a
  // scheme.
  int32_t colon = aURI.FindChar(':');
  if (colon <= 0) return NS_ERROR_MALFORMED_URI;
  nsCString scheme = Substring(aURI, 0, size_t(colon));
  // The scheme becomes part of a contract ID, so only letters, digits, "+", "-" and "." are let
  // through.
  for (char c : scheme)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return NS_ERROR_MALFORMED_URI;
  ToLowerCase(scheme);
  nsCString contract = nsCString(NS_ABDIRFACTORY_CONTRACTID_PREFIX) + scheme;
  return CallCreateInstance(contract.get(), aFactory);
}

NS_IMPL_ISUPPORTS(nsAbMDBDirFactory, nsIAbDirFactory)

NS_IMETHODIMP nsAbMDBDirFactory::CreateDirectory(const nsAString&, const nsACString& aURI, const nsACString& aPrefId,
                                                 nsISimpleEnumerator** aDirectories) {
  // The result is null from the start and set only by the last step, so a failure on the way never
  // hands out a half-prepared directory.
  NS_ENSURE_ARG_POINTER(aDirectories);
  *aDirectories = nullptr;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aURI, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = directory->SetDirPrefId(aPrefId);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> file;
  rv = manager->GetUserProfileDirectory(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCString prefix(Prefix());
  // A URI without this factory's prefix gives an empty file name and not a piece of the foreign
  // URI.
  nsCString fileName = StringBeginsWith(nsCString(aURI), prefix) ? Substring(aURI, prefix.size()) : nsCString();
  // The name is appended to the profile directory, so it has to be a plain file name without a
  // path; the check must stay ahead of AppendNative.
  if (!IsProfileLeafName(fileName)) {
    PR_LOG(AbRootLog(), PR_LOG_WARNING, ("book file name is not a leaf name; book left out"));
    return NS_ERROR_FILE_ACCESS_DENIED;
  }
  rv = file->AppendNative(fileName);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAddrDatabase> db;
  rv = service->Open(file, PR_TRUE, PR_TRUE, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  rv = db->GetMailingListsFromDB(directory);
  if (NS_FAILED(rv)) return rv;
  return NS_NewSingletonEnumerator(aDirectories, directory);
}

NS_IMETHODIMP nsAbMDBDirFactory::DeleteDirectory(nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsCOMPtr<nsIMutableArray> lists;
  nsresult rv = aDirectory->GetAddressLists(getter_AddRefs(lists));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  lists->GetLength(&count);
  // The lists are copied first because deleting one through the directory may change the array
  // being read.
  std::vector<nsCOMPtr<nsIAbDirectory>> snapshot;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIAbDirectory> list;
    lists->QueryElementAt(i, NS_GET_IID(nsIAbDirectory), getter_AddRefs(list));
    if (!list) break;
    snapshot.push_back(list);
  }
  for (auto& list : snapshot) {
    nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(list);
    // The first list that fails ends the loop, but the array and the book's database are still
    // cleared afterwards.
    if (!dbList || NS_FAILED(aDirectory->DeleteDirectory(list)) || NS_FAILED(dbList->RemoveSubDirectories())) break;
  }
  lists->Clear();
  nsCOMPtr<nsIAbMDBDirectory> book = do_QueryInterface(aDirectory, &rv);
  if (NS_FAILED(rv)) return rv;
  return book->ClearDatabase();
}

NS_IMPL_ISUPPORTS(nsAbLDAPDirFactory, nsIAbDirFactory)

NS_IMETHODIMP nsAbLDAPDirFactory::CreateDirectory(const nsAString&, const nsACString& aURI, const nsACString& aPrefId,
                                                  nsISimpleEnumerator** aDirectories) {
  NS_ENSURE_ARG_POINTER(aDirectories);
  *aDirectories = nullptr;
  nsCString uri(aURI);
  if (StringBeginsWith(uri, nsCString("ldap:")) || StringBeginsWith(uri, nsCString("ldaps:")))
    uri = nsCString(kLDAPPrefix) + aPrefId;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  return NS_NewSingletonEnumerator(aDirectories, directory);
}

// This factory opens no local database when it makes a directory, so there is nothing to clear.
NS_IMETHODIMP nsAbLDAPDirFactory::DeleteDirectory(nsIAbDirectory*) { return NS_OK; }
