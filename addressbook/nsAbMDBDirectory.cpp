/*
 * Presents a database-backed address book, a mailing list inside one, or a query over one as a
 * directory, depending on the URI. GetAbDatabase opens the database on first use and registers the
 * directory as its listener; the methods that read or change stored cards and lists go through it,
 * and changes are followed by a commit. Notices from the database come back through the
 * On...Change methods, which pass the relevant ones to the address-book manager. A query directory
 * keeps its results in mSearchCache, filled by StartSearch, and refuses operations such as adding
 * or deleting cards. Lists are held in mSubDirectories, and mAddressList is kept in step when
 * lists or members are removed.
 */
#include "nsAbMDBDirectory.h"

#include "nsDirPrefs.h"

#include <cstring>
#include "nsAddrDatabase.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIAbCard.h"
#include "nsIAbManager.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsLog.h"
#include "nsMemory.h"

TW_LAZY_LOG_MODULE(AbDirLog, "addrbook")

NS_IMPL_ADDREF_INHERITED(nsAbMDBDirectory, nsAbDirRDFResource)
NS_IMPL_RELEASE_INHERITED(nsAbMDBDirectory, nsAbDirRDFResource)
NS_INTERFACE_MAP_BEGIN(nsAbMDBDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirSearchListener)
  NS_INTERFACE_MAP_ENTRY(nsIAbMDBDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectorySearch)
  NS_INTERFACE_MAP_ENTRY(nsIAddrDBListener)
NS_INTERFACE_MAP_END_INHERITING(nsAbDirRDFResource)

nsAbMDBDirectory::nsAbMDBDirectory() = default;

nsAbMDBDirectory::~nsAbMDBDirectory() {
  // GetAbDatabase registered this object as a listener, so it is taken off here before it dies;
  // otherwise the database could notify a destroyed object.
  if (mDatabase) mDatabase->RemoveListener(this);
}

// The result may be null when the service is not available. Callers test it and then drop the
// notice without failing the operation.
static nsCOMPtr<nsIAbManager> AbManager() { return do_GetService(NS_ABMANAGER_CONTRACTID); }

// A leaf name inside the profile: nothing that walks out of it.
static bool IsSafeLeafName(const nsACString& aName) {
  // "abook.mab" passes, "../abook.mab" fails on the slash. A NUL is refused because code that
  // reads the name as a C string would stop there and see a different name from the one checked.
  return !aName.IsEmpty() && aName != "." && aName != ".." && aName.FindChar('/') == kNotFound &&
         aName.FindChar('\0') == kNotFound;
}

// Works out from the URI alone whether this is a mailing list, then finds a book's preference
// branch by comparing its file name with the ".filename" preferences. The lookup is skipped for
// lists and when a preference id is already set.
NS_IMETHODIMP nsAbMDBDirectory::Init(const char* aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  nsCString uri(aURI);
  if (uri.Find("MailList") != kNotFound) mIsMailList = PR_TRUE;
  if (!mIsMailList && mDirPrefId.IsEmpty()) {
    nsCString scheme(Scheme());
    nsCString fileName = StringBeginsWith(uri, scheme) ? Substring(uri, scheme.size()) : nsCString();
    int32_t query = fileName.FindChar('?');
    // The query part is cut off, so a query over a book finds the same preferences as the book
    // itself: "abook.mab?x" is looked up as "abook.mab".
    if (query != kNotFound) fileName.Truncate(size_t(query));
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    uint32_t count = 0;
    char** children = nullptr;
    if (prefs && !fileName.IsEmpty() && NS_SUCCEEDED(prefs->GetChildList("ldap_2.servers.", &count, &children))) {
      for (uint32_t i = 0; i < count; i++) {
        nsCString child(children[i]);
        if (!StringEndsWith(child, nsCString(".filename"))) continue;
        char* value = nullptr;
        // With "ldap_2.servers.pab.filename" set to "abook.mab", the book abook.mab gets the id
        // "ldap_2.servers.pab". The loop does not stop at a match, so a later one sets the id
        // again.
        if (NS_SUCCEEDED(prefs->GetCharPref(child.get(), &value)) && value && fileName.Equals(value))
          SetDirPrefId(Substring(child, 0, child.size() - strlen(".filename")));
        // The string belongs to this loop and is freed on each pass, matched or not.
        NS_Free(value);
      }
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, children);
    }
  }
  return nsAbDirRDFResource::Init(aURI);
}

NS_IMETHODIMP nsAbMDBDirectory::GetOperations(int32_t* aOperations) {
  return nsAbDirProperty::GetOperations(aOperations);
}

NS_IMETHODIMP nsAbMDBDirectory::GetURI(nsACString& aURI) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  aURI = mURI;
  return NS_OK;
}

// Builds the path from the directory's "filename" value. A missing value and an empty one end the
// same way, in NS_ERROR_NOT_INITIALIZED, because the default is empty.
NS_IMETHODIMP nsAbMDBDirectory::GetDatabaseFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  nsCString fileName;
  nsresult rv = GetStringValue("filename", nsCString(), fileName);
  if (NS_FAILED(rv) || fileName.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
  // The name comes from stored settings, so it is checked before it is joined to the profile
  // folder.
  if (!IsSafeLeafName(fileName)) {
    PR_LOG(AbDirLog(), PR_LOG_WARNING, ("(%p) book file name is not a leaf name; book left out", this));
    return NS_ERROR_FILE_ACCESS_DENIED;
  }
  return GetProfileLeafFile(fileName, aFile);
}

// Asks the service to open the file on each call; it neither keeps the result in mDatabase nor
// adds a listener. GetAbDatabase does both.
NS_IMETHODIMP nsAbMDBDirectory::GetDatabase(nsIAddrDatabase** aDatabase) {
  NS_ENSURE_ARG_POINTER(aDatabase);
  *aDatabase = nullptr;
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetDatabaseFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->Open(file, PR_FALSE, PR_TRUE, aDatabase);
}

// Must succeed before mDatabase is used. Once mDatabase is set it returns at once, so the listener
// is not added a second time by repeated calls.
nsresult nsAbMDBDirectory::GetAbDatabase() {
  if (mDatabase) return NS_OK;
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  if (mIsMailList) {
    // A list shares its book's database object.
    int32_t slash = mURINoQuery.RFindChar('/');
    // The book's URI is the list's URI up to the last slash: ".../abook.mab/MailList3" gives
    // ".../abook.mab". Without a slash there is no book to ask.
    if (slash == kNotFound) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIRDFResource> resource;
    rv = rdf->GetResource(Substring(mURINoQuery, 0, size_t(slash)), getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbMDBDirectory> book = do_QueryInterface(resource, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = book->GetDatabase(getter_AddRefs(mDatabase));
  } else {
    rv = GetDatabase(getter_AddRefs(mDatabase));
  }
  if (NS_FAILED(rv)) return rv;
  // An open that reports success but yields no database counts as a failure, since callers use
  // mDatabase without testing it again.
  if (!mDatabase) return NS_ERROR_FAILURE;
  return mDatabase->AddListener(this);
}

NS_IMETHODIMP nsAbMDBDirectory::GetChildNodes(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  // Query directories have no children, so they get an empty enumerator rather than an error. For
  // the others the database is not opened here; just the lists already known are returned.
  if (!mIsQueryURI)
    for (auto& d : mSubDirectories) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(d)));
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsAbMDBDirectory::GetChildCards(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (mIsQueryURI) {
    // Each call runs the search anew. The enumerator is built from what OnSearchFoundCard has
    // cached by the time StartSearch returns; cards reported later are not in it.
    nsresult rv = StartSearch();
    if (NS_FAILED(rv)) return rv;
    std::vector<nsCOMPtr<nsISupports>> items;
    for (auto& c : mSearchCache) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(c)));
    return NS_NewArrayEnumerator(aResult, items);
  }
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  return mIsMailList ? mDatabase->EnumerateListAddresses(this, aResult) : mDatabase->EnumerateCards(this, aResult);
}

void nsAbMDBDirectory::RemoveFromSubDirectories(nsIAbDirectory* aList) {
  // Two interface pointers to one object may differ, but querying for nsISupports gives the same
  // pointer for the same object, so identity is compared on that.
  nsCOMPtr<nsISupports> canonical = do_QueryInterface(aList);
  for (auto it = mSubDirectories.begin(); it != mSubDirectories.end(); ++it) {
    nsCOMPtr<nsISupports> other = do_QueryInterface(*it);
    if (other == canonical) {
      mSubDirectories.erase(it);
      // Erasing invalidates the iterator, so the loop has to end here. One removal is enough
      // because AddDirectory keeps out duplicates.
      break;
    }
  }
  if (mAddressList) {
    uint32_t index = 0;
    if (NS_SUCCEEDED(mAddressList->IndexOf(0, canonical, &index))) mAddressList->RemoveElementAt(index);
  }
}

NS_IMETHODIMP nsAbMDBDirectory::DeleteDirectory(nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  rv = mDatabase->DeleteMailList(aDirectory);
  if (NS_SUCCEEDED(rv)) mDatabase->Commit(kAbLargeCommit);
  // Taking the list out of mSubDirectories and mAddressList may release the last other references,
  // yet the manager is still given the list afterwards. This reference keeps it alive until then.
  nsCOMPtr<nsIAbDirectory> hold(aDirectory);
  RemoveFromSubDirectories(aDirectory);
  nsCOMPtr<nsIAbManager> manager = AbManager();
  if (manager) manager->NotifyDirectoryItemDeleted(this, aDirectory);
  return rv;
}

NS_IMETHODIMP nsAbMDBDirectory::HasCard(nsIAbCard* aCard, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (mIsQueryURI) {
    // A query directory answers from the last search's results and does not start one, so before
    // any search the answer is PR_FALSE.
    for (auto& c : mSearchCache) {
      PRBool equal = PR_FALSE;
      if (c == aCard || (NS_SUCCEEDED(c->Equals(aCard, &equal)) && equal)) {
        *aResult = PR_TRUE;
        break;
      }
    }
    return NS_OK;
  }
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  return mDatabase->ContainsCard(aCard, aResult);
}

NS_IMETHODIMP nsAbMDBDirectory::HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  PRBool isList = PR_FALSE;
  aDirectory->GetIsMailList(&isList);
  // Only mailing lists can be inside a book; any other directory is answered with PR_FALSE without
  // opening the database.
  if (!isList) return NS_OK;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  return mDatabase->ContainsMailList(aDirectory, aResult);
}

NS_IMETHODIMP nsAbMDBDirectory::AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aAddedCard);
  *aAddedCard = nullptr;
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbCard> stored;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  // A card that already supports nsIAbMDBCard is stored as it is and handed back. Any other kind
  // is copied into a new database card, so the caller's card stays unchanged and *aAddedCard is a
  // different object.
  if (dbCard) {
    stored = aCard;
  } else {
    stored = do_CreateInstance(NS_ABMDBCARD_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    stored->Copy(aCard);
    dbCard = do_QueryInterface(stored);
  }
  // Done before the card is stored, because nsAbMDBCard cannot read or write string attributes
  // without its database.
  dbCard->SetAbDatabase(mDatabase);
  if (mIsMailList)
    rv = mDatabase->CreateNewListCardAndAddToDB(this, mDbRowID, stored, PR_TRUE);
  else
    rv = mDatabase->CreateNewCardAndAddToDB(stored, PR_TRUE, this);
  // On failure nothing is committed and *aAddedCard stays null.
  if (NS_FAILED(rv)) return rv;
  mDatabase->Commit(kAbLargeCommit);
  stored.forget(aAddedCard);
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::ModifyCard(nsIAbCard* aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  rv = mDatabase->EditCard(aCard, PR_TRUE, this);
  if (NS_FAILED(rv)) return rv;
  mDatabase->Commit(kAbLargeCommit);
  return NS_OK;
}

// Stores a card in this book or list. With aNeedToCopyCard a fresh database card is filled from
// aCard; without it aCard itself is stored and must already be a database card.
NS_IMETHODIMP nsAbMDBDirectory::DropCard(nsIAbCard* aCard, PRBool aNeedToCopyCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbCard> stored;
  if (aNeedToCopyCard) {
    stored = do_CreateInstance(NS_ABMDBCARD_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    stored->Copy(aCard);
    if (mIsMailList) {
      // A list member is backed by a card in the book. If the book has a row for this card, the
      // copy is loaded from that row; otherwise the card is first added to the book, and the list
      // entry is made further down.
      nsCOMPtr<nsIMdbRow> row;
      mDatabase->FindRowByCard(stored, getter_AddRefs(row));
      if (row)
        mDatabase->InitCardFromRow(stored, row);
      else
        mDatabase->CreateNewCardAndAddToDB(stored, PR_TRUE, this);
    }
  } else {
    nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard, &rv);
    if (NS_FAILED(rv)) return rv;
    stored = aCard;
  }
  nsCOMPtr<nsIAbMDBCard> dbStored = do_QueryInterface(stored);
  if (dbStored) dbStored->SetAbDatabase(mDatabase);
  if (mIsMailList)
    rv = mDatabase->CreateNewListCardAndAddToDB(this, mDbRowID, stored, PR_FALSE);
  else
    rv = mDatabase->CreateNewCardAndAddToDB(stored, PR_TRUE, this);
  mDatabase->Commit(kAbLargeCommit);
  return rv;
}

// Stores the list in the database first, then builds the directory object that stands for it. The
// order matters because the list's URI contains its row ID, which is read from the stored list.
NS_IMETHODIMP nsAbMDBDirectory::AddMailList(nsIAbDirectory* aList) {
  NS_ENSURE_ARG_POINTER(aList);
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> list(aList);
  nsCOMPtr<nsIAbMDBDirectory> dbList = do_QueryInterface(aList);
  if (!dbList) {
    // The caller's list cannot carry a row ID if it lacks nsIAbMDBDirectory, so its contents are
    // copied into an object that can.
    list = new nsAbMDBDirProperty();
    list->CopyMailList(aList);
    dbList = do_QueryInterface(list);
  }
  rv = mDatabase->CreateMailListAndAddToDB(list, PR_TRUE, this);
  if (NS_FAILED(rv)) return rv;
  mDatabase->Commit(kAbLargeCommit);
  uint32_t rowID = 0;
  dbList->GetDbRowID(&rowID);
  nsCString uri(mURINoQuery);
  // Row 7 of ".../abook.mab" becomes ".../abook.mab/MailList7". Init recognises a list by
  // "MailList", GetAbDatabase strips the last part to find the book, and DeleteCards rebuilds the
  // same URI, so the format must stay the same in all of them.
  AppendPrintf(uri, "/MailList%u", rowID);
  nsCOMPtr<nsIAbDirectory> child;
  rv = AddDirectory(uri.get(), getter_AddRefs(child));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbMDBDirectory> dbChild = do_QueryInterface(child);
  // The child comes from the RDF service and is not the object just stored, so it takes over the
  // list's database details before it is announced.
  if (dbChild) dbChild->CopyDBMailList(dbList);
  AddMailListToDirectory(child);
  nsCOMPtr<nsIAbManager> manager = AbManager();
  if (manager) manager->NotifyDirectoryItemAdded(this, child);
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::EditMailListToDatabase(const nsACString&, nsIAbCard* aListCard) {
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  // A list edits itself; calling this on a book is an error.
  if (!mIsMailList) return NS_ERROR_UNEXPECTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  rv = mDatabase->EditMailList(this, aListCard, PR_TRUE);
  mDatabase->Commit(kAbLargeCommit);
  return rv;
}

// Takes a card out of the book's lists, both in the database and in the member arrays held in
// memory. The database must be open already, as DeleteCards ensures.
nsresult nsAbMDBDirectory::RemoveCardFromAddressList(nsIAbCard* aCard) {
  // No known lists may just mean that they have not been loaded yet, so the database is asked for
  // them first.
  if (mSubDirectories.empty()) mDatabase->GetMailingListsFromDB(this);
  for (size_t i = mSubDirectories.size(); i-- > 0;) {
    nsCOMPtr<nsIAbDirectory> list = mSubDirectories[i];
    mDatabase->DeleteCardFromMailList(list, aCard, PR_FALSE);
    nsCOMPtr<nsIMutableArray> members;
    list->GetAddressLists(getter_AddRefs(members));
    uint32_t n = 0;
    if (members) members->GetLength(&n);
    // Runs backwards so that a removal does not shift entries still to be visited. With three
    // members j is 2, 1, 0; removing entry 1 moves only the old entry 2, which has been checked.
    for (uint32_t j = n; j-- > 0;) {
      nsCOMPtr<nsIAbCard> member;
      members->QueryElementAt(j, NS_GET_IID(nsIAbCard), getter_AddRefs(member));
      PRBool equal = PR_FALSE;
      if (member && NS_SUCCEEDED(member->Equals(aCard, &equal)) && equal) members->RemoveElementAt(j);
    }
  }
  return NS_OK;
}

// Handles three cases: a member of this list, a card that stands for a mailing list, and an
// ordinary card. Null entries are skipped, a failure on one card does not stop the rest, and a
// single commit at the end covers the whole batch.
NS_IMETHODIMP nsAbMDBDirectory::DeleteCards(nsIArray* aCards) {
  NS_ENSURE_ARG_POINTER(aCards);
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  nsresult rv = GetAbDatabase();
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  aCards->GetLength(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIAbCard> card;
    aCards->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(card));
    if (!card) continue;
    if (mIsMailList) {
      // The entry is removed from the stored list and from the array in memory; DeleteCard is not
      // called on this path.
      mDatabase->DeleteCardFromMailList(this, card, PR_TRUE);
      RemoveElementFromAddressList(card);
      continue;
    }
    PRBool isList = PR_FALSE;
    card->GetIsMailList(&isList);
    if (isList) {
      nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(card);
      uint32_t rowID = 0;
      if (dbCard) dbCard->GetDbRowID(&rowID);
      nsCString uri(mURINoQuery);
      // A list's card has the list's row ID, which leads back to the directory object AddMailList
      // created under this URI.
      AppendPrintf(uri, "/MailList%u", rowID);
      nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
      nsCOMPtr<nsIRDFResource> resource;
      if (rdf) rdf->GetResource(uri, getter_AddRefs(resource));
      nsCOMPtr<nsIAbDirectory> list = do_QueryInterface(resource);
      mDatabase->DeleteCard(card, PR_TRUE, this);
      if (list) {
        RemoveFromSubDirectories(list);
        nsCOMPtr<nsIAbManager> manager = AbManager();
        if (manager) manager->NotifyDirectoryItemDeleted(this, list);
      }
    } else {
      rv = mDatabase->DeleteCard(card, PR_TRUE, this);
      // The lists are cleaned up only after the card has really gone from the book, so a failed
      // delete leaves memberships intact.
      if (NS_SUCCEEDED(rv)) RemoveCardFromAddressList(card);
    }
  }
  mDatabase->Commit(kAbLargeCommit);
  return NS_OK;
}

// Finds or creates the directory for a URI and remembers it as a child. Nothing is written to the
// database here.
NS_IMETHODIMP nsAbMDBDirectory::AddDirectory(const char* aURI, nsIAbDirectory** aChild) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aChild);
  *aChild = nullptr;
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(nsCString(aURI), getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  bool present = false;
  // The RDF service gives back the same resource for the same URI, so comparing pointers is enough
  // to keep a repeated call from adding the child twice.
  for (auto& d : mSubDirectories) present = present || d == child;
  if (!present) mSubDirectories.push_back(child);
  child.forget(aChild);
  return NS_OK;
}

// Empties mAddressList before letting go of it, so anyone else holding that array sees it emptied
// too. mSubDirectories is not touched.
NS_IMETHODIMP nsAbMDBDirectory::RemoveSubDirectories() {
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  if (mAddressList) {
    uint32_t n = 0;
    mAddressList->GetLength(&n);
    for (uint32_t i = n; i-- > 0;) mAddressList->RemoveElementAt(i);
  }
  mAddressList = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::RemoveElementFromAddressList(nsIAbCard* aCard) {
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mAddressList) return NS_ERROR_FAILURE;
  uint32_t n = 0;
  mAddressList->GetLength(&n);
  // Backwards for the same reason as in RemoveCardFromAddressList. All entries equal to the card
  // are removed, not just the first.
  for (uint32_t i = n; i-- > 0;) {
    nsCOMPtr<nsIAbCard> member;
    mAddressList->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(member));
    PRBool equal = PR_FALSE;
    if (member && NS_SUCCEEDED(member->Equals(aCard, &equal)) && equal) mAddressList->RemoveElementAt(i);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::NotifyDirItemAdded(nsISupports* aItem) {
  nsCOMPtr<nsIAbManager> manager = AbManager();
  if (manager) manager->NotifyDirectoryItemAdded(this, aItem);
  return NS_OK;
}

// Undoes GetAbDatabase: the listener is removed while the database is still held, and the next use
// opens it again.
NS_IMETHODIMP nsAbMDBDirectory::ClearDatabase() {
  if (mIsQueryURI) return NS_ERROR_NOT_IMPLEMENTED;
  if (mDatabase) {
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  return NS_OK;
}

// Looks for the primary address first and then the second one. Finding nothing is a success with a
// null card, so callers must test *aCard as well as the result.
NS_IMETHODIMP nsAbMDBDirectory::CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  *aCard = nullptr;
  if (aAddress.IsEmpty()) return NS_OK;
  nsresult rv = GetAbDatabase();
  // A book whose file does not exist has no cards, which is an ordinary "not found" here.
  if (rv == NS_ERROR_FILE_NOT_FOUND) return NS_OK;
  if (NS_FAILED(rv)) return rv;
  nsCString lower(aAddress);
  nsString wide = NS_ConvertUTF8toUTF16(lower);
  ToLowerCase(wide);
  lower = NS_ConvertUTF16toUTF8(wide);
  mDatabase->GetCardFromAttribute(this, "LowercasePrimaryEmail", lower.get(), PR_FALSE, aCard);
  if (*aCard) return NS_OK;
  // The second address has no lower-case column: an index ignores case.
  nsAddrDatabase* db = static_cast<nsAddrDatabase*>(mDatabase.get());
  db->SetCurrentDirectory(this);
  return db->FindCardBySecondEmail(NS_ConvertUTF8toUTF16(aAddress), aCard);
}

NS_IMETHODIMP nsAbMDBDirectory::OnSearchFinished(int32_t, const nsAString&) {
  mPerformingQuery = false;
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::OnSearchFoundCard(nsIAbCard* aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  // Compares pointers, so the same object reported twice is cached once.
  for (auto& c : mSearchCache)
    if (c == aCard) return NS_OK;
  mSearchCache.push_back(aCard);
  return NS_OK;
}

// Runs the query part of the URI against the directory named by the rest of it. Results arrive
// through OnSearchFoundCard and the end through OnSearchFinished.
NS_IMETHODIMP nsAbMDBDirectory::StartSearch() {
  if (!mIsQueryURI) return NS_ERROR_FAILURE;
  mPerformingQuery = true;
  // Cleared before the query starts, so results of an earlier search do not mix with the new ones.
  mSearchCache.clear();
  nsresult rv;
  nsCOMPtr<nsIAbBooleanExpression> expression;
  rv = ConvertQueryStringToExpression(mQueryString.get(), getter_AddRefs(expression));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectoryQueryArguments> arguments =
      do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  arguments->SetExpression(expression);
  arguments->SetQuerySubDirectories(PR_FALSE);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // The search target is the directory without the query, not this object; this object is passed
  // to DoQuery as the listener.
  rv = rdf->GetResource(mURINoQuery, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectoryQueryProxy> query = do_CreateInstance(NS_ABDIRECTORYQUERYPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  query->Initiate();
  int32_t context = 0;
  return query->DoQuery(directory, arguments, this, -1, 0, &context);
}

NS_IMETHODIMP nsAbMDBDirectory::StopSearch() { return mIsQueryURI ? NS_OK : NS_ERROR_FAILURE; }

NS_IMETHODIMP nsAbMDBDirectory::OnCardAttribChange(uint32_t) { return NS_OK; }

// Tells whether aList is among aBook's address lists, comparing canonical nsISupports pointers. A
// directory without such an array has no lists.
bool nsAbMDBDirectory::IsMailListOf(nsIAbDirectory* aBook, nsIAbDirectory* aList) {
  nsCOMPtr<nsIMutableArray> lists;
  aBook->GetAddressLists(getter_AddRefs(lists));
  nsCOMPtr<nsISupports> canonical = do_QueryInterface(aList);
  uint32_t index = 0;
  return lists && NS_SUCCEEDED(lists->IndexOf(0, canonical, &index));
}

NS_IMETHODIMP nsAbMDBDirectory::OnCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) {
  if (!aCard) return NS_OK;
  NS_ENSURE_ARG_POINTER(aParent);
  nsCOMPtr<nsISupports> self = do_QueryInterface(static_cast<nsIAbDirectory*>(this));
  nsCOMPtr<nsISupports> parent = do_QueryInterface(aParent);
  if (self != parent) {
    // A deletion in a book also concerns its lists, so there this must be a list of aParent. Other
    // changes travel the opposite way: a card inserted into a list is reported by the book that
    // holds it. Anything else is ignored.
    bool concerned = aCode == kAbEntryDeleted ? IsMailListOf(aParent, this) : IsMailListOf(this, aParent);
    if (!concerned) return NS_OK;
  }
  nsCOMPtr<nsIAbManager> manager = AbManager();
  if (!manager) return NS_OK;
  switch (aCode) {
    case kAbEntryInserted:
      return manager->NotifyDirectoryItemAdded(this, aCard);
    case kAbEntryDeleted:
      return manager->NotifyDirectoryItemDeleted(this, aCard);
    case kAbEntryChanged:
      // The null property name and values say that the card changed without naming what.
      return manager->NotifyItemPropertyChanged(aCard, nullptr, nullptr, nullptr);
    default:
      return NS_ERROR_UNEXPECTED;
  }
}

NS_IMETHODIMP nsAbMDBDirectory::OnListEntryChange(uint32_t aCode, nsIAbDirectory* aList) {
  if (aCode != kAbEntryChanged || !aList) return NS_OK;
  PRBool isList = PR_FALSE;
  aList->GetIsMailList(&isList);
  if (!isList) return NS_OK;
  nsCOMPtr<nsIAbManager> manager = AbManager();
  nsString name;
  aList->GetDirName(name);
  // Only the new name is known at this point, so the old value is passed as null.
  if (manager) manager->NotifyItemPropertyChanged(aList, "DirName", nullptr, name.get());
  return NS_OK;
}

NS_IMETHODIMP nsAbMDBDirectory::OnAnnouncerGoingAway() {
  // The closed database is let go so that the next use opens it afresh.
  nsCOMPtr<nsIAddrDatabase> database = mDatabase.forget();
  if (database) database->RemoveListener(this);
  return NS_OK;
}

// Reports reading and searching only, so callers that check the operations see a directory that
// cannot be written.
NS_IMETHODIMP nsAbIMDirectory::GetOperations(int32_t* aOperations) {
  NS_ENSURE_ARG_POINTER(aOperations);
  *aOperations = kAbDirOpRead | kAbDirOpSearch;
  return NS_OK;
}
