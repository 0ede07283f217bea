#include "nsMsgFlatFolderDataSource.h"

#include <functional>

#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsComponentManagerUtils.h"
#include "nsServiceManagerUtils.h"

namespace {
const uint32_t kFavorite = 0x80000000u;
}

nsresult nsMsgFlatFolderDataSource::Init() {
  nsIRDFService* rdf = GetRDFService();
  if (!rdf) return NS_ERROR_FAILURE;
  nsCString root(mListName);
  root.AppendLiteral(":/");
  nsresult rv = rdf->GetResource(root, getter_AddRefs(mRoot));
  if (NS_FAILED(rv)) return rv;
  return nsMsgFolderDataSource::Init();
}

void nsMsgFlatFolderDataSource::Cleanup() {
  mFolders.clear();
  mListed.clear();
  nsMsgFolderDataSource::Cleanup();
}

NS_IMETHODIMP nsMsgFlatFolderDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  nsCString uri("rdf:");
  uri.Append(mListName);
  *aURI = NS_strdup(uri.get());
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

bool nsMsgFlatFolderDataSource::WantsThisFolder(nsIMsgFolder*) { return false; }

bool nsMsgFlatFolderDataSource::Listed(nsIMsgFolder* aFolder) const {
  nsCOMPtr<nsISupports> key = do_QueryInterface(aFolder);
  return mListed.count(key.get()) != 0;
}

bool nsMsgFlatFolderDataSource::AddFolder(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsISupports> key = do_QueryInterface(aFolder);
  if (!key || !mListed.insert(key.get()).second) return false;
  mFolders.emplace_back(aFolder);
  return true;
}

nsresult nsMsgFlatFolderDataSource::AssertChild(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIRDFNode> node = do_QueryInterface(aFolder);
  if (!node || !mRoot) return NS_OK;
  return NotifyObservers(mRoot, PropResource(kChild), node, nullptr, PR_TRUE, PR_FALSE);
}

NS_IMETHODIMP nsMsgFlatFolderDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                   PRBool aTruthValue, nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  if (PropOf(aProperty) == kChild) return NS_RDF_NO_VALUE;
  return nsMsgFolderDataSource::GetTarget(aSource, aProperty, aTruthValue, aTarget);
}

nsresult nsMsgFlatFolderDataSource::WalkFolders(const std::function<bool(nsIMsgFolder*)>& aVisit,
                                                nsISupportsArray* aKept) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> servers;
  am->GetAllServers(getter_AddRefs(servers));
  if (!servers) return NS_OK;
  uint32_t serverCount = 0;
  servers->GetLength(&serverCount);
  for (uint32_t s = 0; s < serverCount; s++) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    servers->QueryElementAt(s, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
    nsCOMPtr<nsIMsgFolder> rootFolder;
    if (!server || NS_FAILED(server->GetRootFolder(getter_AddRefs(rootFolder))) || !rootFolder) continue;
    // Asked for the effect: folders that find their subfolders lazily do so.
    nsCOMPtr<nsISimpleEnumerator> subFolders;
    rootFolder->GetSubFolders(getter_AddRefs(subFolders));
    nsCOMPtr<nsISupportsArray> all = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
    if (!all) return NS_ERROR_OUT_OF_MEMORY;
    rootFolder->ListDescendants(all);
    uint32_t count = 0;
    all->Count(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsISupports> item;
      all->GetElementAt(i, getter_AddRefs(item));
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
      if (folder && aVisit(folder) && aKept) aKept->AppendElement(folder);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgFlatFolderDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                    PRBool aTruthValue, nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aTargets);
  *aTargets = nullptr;
  if (PropOf(aProperty) != kChild)
    return nsMsgFolderDataSource::GetTargets(aSource, aProperty, aTruthValue, aTargets);
  if (!aSource || aSource != mRoot) return NS_NewEmptyEnumerator(aTargets);
  nsCOMPtr<nsISupportsArray> kept = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  if (!kept) return NS_NewEmptyEnumerator(aTargets);
  nsresult rv = WalkFolders(
      [&](nsIMsgFolder* aFolder) {
        if (!WantsThisFolder(aFolder)) return false;
        AddFolder(aFolder);
        return true;
      },
      kept);
  if (NS_FAILED(rv)) return rv;
  return kept->Enumerate(aTargets);
}

NS_IMETHODIMP nsMsgFlatFolderDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                      nsIRDFNode* aTarget, PRBool aTruthValue,
                                                      PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  int prop = PropOf(aProperty);
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (folder && prop != kOpen && prop != kChild) {
    if (WantsThisFolder(folder))
      return nsMsgFolderDataSource::HasAssertion(aSource, aProperty, aTarget, aTruthValue, aHasAssertion);
    return NS_OK;
  }
  if (aSource && aSource == mRoot && prop == kChild) {
    nsCOMPtr<nsIMsgFolder> target = do_QueryInterface(aTarget);
    nsCOMPtr<nsIMsgFolder> parent;
    if (target && NS_SUCCEEDED(target->GetParentMsgFolder(getter_AddRefs(parent))) && parent)
      *aHasAssertion = WantsThisFolder(target);
  }
  return NS_OK;
}

nsresult nsMsgFlatFolderDataSource::NotifyChildArc(nsIMsgFolder*, nsISupports* aItem, bool aAdded) {
  nsCOMPtr<nsIRDFNode> node = do_QueryInterface(aItem);
  if (!node || !mRoot) return NS_OK;
  return NotifyObservers(mRoot, PropResource(kChild), node, nullptr, aAdded, PR_FALSE);
}

nsresult nsMsgFlatFolderDataSource::FolderDisplayName(nsIMsgFolder* aFolder, nsAString& aName) {
  nsString name;
  nsresult rv = aFolder->GetName(name);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupports> self = do_QueryInterface(aFolder);
  for (const auto& other : mFolders) {
    nsCOMPtr<nsISupports> key = do_QueryInterface(other);
    if (key == self) continue;
    nsString otherName;
    other->GetName(otherName);
    if (otherName != name) continue;
    nsCOMPtr<nsIMsgIncomingServer> server;
    aFolder->GetServer(getter_AddRefs(server));
    if (!server) break;
    nsString pretty;
    server->GetPrettyName(pretty);
    aName = name;
    aName.AppendLiteral(" - ");
    aName.Append(pretty);
    return NS_OK;
  }
  return aFolder->GetAbbreviatedName(aName);
}

// Unread folders.

bool nsMsgUnreadFoldersDataSource::WantsThisFolder(nsIMsgFolder* aFolder) {
  int32_t unread = 0;
  return aFolder && NS_SUCCEEDED(aFolder->GetNumUnread(PR_FALSE, &unread)) && unread > 0;
}

nsresult nsMsgUnreadFoldersDataSource::NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty,
                                                             nsIRDFNode* aNewNode, nsIRDFNode* aOldNode) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aResource);
  if (folder && PropOf(aProperty) == kHasUnread && WantsThisFolder(folder)) {
    AddFolder(folder);
    AssertChild(folder);
  }
  return nsMsgFlatFolderDataSource::NotifyPropertyChanged(aResource, aProperty, aNewNode, aOldNode);
}

// Favourite folders.

bool nsMsgFavoriteFoldersDataSource::WantsThisFolder(nsIMsgFolder* aFolder) {
  uint32_t flags = 0;
  return aFolder && NS_SUCCEEDED(aFolder->GetFlags(&flags)) && (flags & kFavorite);
}

// Recent folders.

bool nsMsgRecentFoldersDataSource::ParseMRUTime(const nsACString& aText, uint32_t* aTime) {
  if (aText.IsEmpty() || aText.Length() > 10) return false;
  uint64_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *aTime = uint32_t(value);
  return true;
}

void nsMsgRecentFoldersDataSource::BuildRecentList() {
  auto timeOf = [](nsIMsgFolder* aFolder, uint32_t* aTime) {
    nsCString text;
    return NS_SUCCEEDED(aFolder->GetStringProperty("MRUTime", text)) && ParseMRUTime(text, aTime);
  };
  WalkFolders(
      [&](nsIMsgFolder* aFolder) {
        uint32_t time = 0;
        if (!timeOf(aFolder, &time) || time <= mCutOff) return false;
        if (mFolders.size() <= mMaxLength) {
          AddFolder(aFolder);
          return false;
        }
        uint32_t oldest = 0, second = 0;
        size_t oldestAt = 0;
        for (size_t i = 0; i < mFolders.size(); i++) {
          uint32_t t = 0;
          timeOf(mFolders[i], &t);
          if (oldest == 0 || t < oldest) {
            second = oldest;
            oldest = t;
            oldestAt = i;
          }
          if (second == 0 || (i != oldestAt && t < second)) second = t;
        }
        if (time > oldest && !Listed(aFolder)) {
          nsCOMPtr<nsISupports> gone = do_QueryInterface(mFolders[oldestAt]);
          mListed.erase(gone.get());
          nsCOMPtr<nsISupports> key = do_QueryInterface(aFolder);
          mListed.insert(key.get());
          mFolders[oldestAt] = aFolder;
        }
        mCutOff = second;
        return false;
      },
      nullptr);
  mBuilt = true;
}

bool nsMsgRecentFoldersDataSource::WantsThisFolder(nsIMsgFolder* aFolder) {
  if (!mBuilt) BuildRecentList();
  return Listed(aFolder);
}

void nsMsgRecentFoldersDataSource::Cleanup() {
  mBuilt = false;
  mCutOff = 0;
  nsMsgFlatFolderDataSource::Cleanup();
}

nsresult nsMsgRecentFoldersDataSource::NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty,
                                                             nsIRDFNode* aNewNode, nsIRDFNode* aOldNode) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aResource);
  PRBool hasNew = PR_FALSE;
  if (folder && PropOf(aProperty) == kNewMessages && NS_SUCCEEDED(folder->GetHasNewMessages(&hasNew)) && hasNew &&
      AddFolder(folder))
    AssertChild(folder);
  return nsMsgFlatFolderDataSource::NotifyPropertyChanged(aResource, aProperty, aNewNode, aOldNode);
}

NS_IMETHODIMP nsMsgRecentFoldersDataSource::OnItemAdded(nsIMsgFolder* aParent, nsISupports* aItem) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aItem);
  if (mBuilt && folder && AddFolder(folder)) AssertChild(folder);
  return nsMsgFlatFolderDataSource::OnItemAdded(aParent, aItem);
}
