#include "nsAbManager.h"

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIWindowWatcher.h"

NS_IMPL_ISUPPORTS(nsAbManager, nsIAbManager, nsICommandLineHandler)

static const char kRootURI[] = "divo-abdirectory://";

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

// Writing books to files needs the export writers, which this build lacks.
NS_IMETHODIMP nsAbManager::ExportAddressBook(nsIDOMWindow* aParentWin, nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aParentWin);
  NS_ENSURE_ARG_POINTER(aDirectory);
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsAbManager::AddAddressBookListener(nsIAbListener* aListener, uint32_t aFlags) {
  NS_ENSURE_ARG_POINTER(aListener);
  Entry entry{aListener, aFlags};
  if (!mListeners.Contains(entry)) mListeners.AppendElement(entry);
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::RemoveAddressBookListener(nsIAbListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mListeners.RemoveElement(Entry{aListener, 0});
  return NS_OK;
}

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
  TW_NOTIFY_AB_LISTENERS(kAbListenerPropertyChanged, OnItemPropertyChanged(aItem, aProperty, aOldValue, aNewValue));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryItemAdded(nsIAbDirectory* aParent, nsISupports* aItem) {
  TW_NOTIFY_AB_LISTENERS(kAbListenerItemAdded, OnItemAdded(aParent, aItem));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryItemDeleted(nsIAbDirectory* aParent, nsISupports* aItem) {
  TW_NOTIFY_AB_LISTENERS(kAbListenerItemRemoved, OnItemRemoved(aParent, aItem));
  return NS_OK;
}
NS_IMETHODIMP nsAbManager::NotifyDirectoryDeleted(nsIAbDirectory* aParent, nsISupports* aDirectory) {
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
    PRBool exists = PR_FALSE;
    db->FindMailListbyUnicodeName(aName, &exists);
    if (exists) {
      *aExists = PR_TRUE;
      break;
    }
  }
  return NS_OK;
}

// vCard text belongs to the vCard object model, which this build lacks.
NS_IMETHODIMP nsAbManager::EscapedVCardToAbCard(const char* aEscapedVCard, nsIAbCard** aResult) {
  NS_ENSURE_ARG_POINTER(aEscapedVCard);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsAbManager::Handle(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  PRBool found = PR_FALSE;
  nsresult rv = aCommandLine->HandleFlag(u"addressbook", PR_FALSE, &found);
  if (NS_FAILED(rv) || !found) return rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  if (!watcher) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDOMWindow> window;
  watcher->OpenWindow(nullptr, "chrome://messenger/content/addressbook/addressbook.xul", "_blank",
                      "chrome,dialog=no,all", nullptr, getter_AddRefs(window));
  aCommandLine->SetPreventDefault(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsAbManager::GetHelpInfo(nsACString& aHelp) {
  aHelp.Assign("  -addressbook         Open the address book at startup.\n");
  return NS_OK;
}
