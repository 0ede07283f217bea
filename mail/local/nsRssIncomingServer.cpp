#include "nsRssIncomingServer.h"

#include "nsDirectoryServiceUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMailSession.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {
constexpr uint32_t kTrashFlag = 0x100;
constexpr uint32_t kItemAddedMask = 0x1;

// Every folder below aFolder, depth first.
std::vector<nsCOMPtr<nsIMsgFolder>> Descendants(nsIMsgFolder* aFolder) {
  std::vector<nsCOMPtr<nsIMsgFolder>> out;
  nsCOMPtr<nsISupportsArray> all;
  if (NS_FAILED(NS_NewISupportsArray(getter_AddRefs(all))) || NS_FAILED(aFolder->ListDescendants(all))) return out;
  uint32_t count = 0;
  all->Count(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsISupports> item;
    all->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    if (folder) out.push_back(folder);
  }
  return out;
}
}  // namespace

int32_t nsRssIncomingServer::sServerCount = 0;

NS_IMPL_ADDREF_INHERITED(nsRssIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsRssIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsRssIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIRssIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsILocalMailIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIFolderListener)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

nsRssIncomingServer::nsRssIncomingServer() {
  // One listener serves every RSS account: it looks at each folder's own
  // server.
  if (sServerCount == 0) {
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    if (session) session->AddFolderListener(this, kItemAddedMask);
  }
  ++sServerCount;
}

nsRssIncomingServer::~nsRssIncomingServer() { --sServerCount; }

nsresult nsRssIncomingServer::DataFile(const char* aName, nsIFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIFile> file;
  rv = dir->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  rv = file->AppendNative(nsDependentCString(aName));
  if (NS_FAILED(rv)) return rv;
  file.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetSubscriptionsDataSourcePath(nsIFile** aPath) {
  return DataFile("feeds.rdf", aPath);
}

NS_IMETHODIMP nsRssIncomingServer::GetFeedItemsDataSourcePath(nsIFile** aPath) {
  return DataFile("feeditems.rdf", aPath);
}

NS_IMETHODIMP nsRssIncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsCOMPtr<nsIFile> inside;
  nsresult rv = aDirectory->Clone(getter_AddRefs(inside));
  if (NS_FAILED(rv)) return rv;
  // CreateLocalFolder names a file beside the one given: start inside.
  rv = inside->AppendNative(NS_LITERAL_CSTRING("Trash"));
  return NS_SUCCEEDED(rv) ? CreateLocalFolder(inside, NS_LITERAL_CSTRING("Trash")) : rv;
}

NS_IMETHODIMP nsRssIncomingServer::SetFlagsOnDefaultMailboxes() {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(root);
  if (!local) return NS_ERROR_NO_INTERFACE;
  return local->SetFlagsOnDefaultMailboxes(kTrashFlag);
}

NS_IMETHODIMP nsRssIncomingServer::PerformBiff(nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgFolder> root;
  if (NS_FAILED(GetRootFolder(getter_AddRefs(root))) || !root) return NS_OK;
  for (const auto& folder : Descendants(root)) {
    nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(folder);
    GetNewMail(aMsgWindow, listener, folder, nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                              nsIMsgFolder* aFolder, nsIURI** aResult) {
  if (aResult) *aResult = nullptr;
  NS_ENSURE_ARG_POINTER(aFolder);
  PRBool isServer = PR_FALSE;
  aFolder->GetIsServer(&isServer);
  if (isServer) return PerformBiff(aMsgWindow);
  nsresult rv;
  nsCOMPtr<nsINewsBlogFeedDownloader> downloader = do_GetService(NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDatabase> db;
  PRBool valid = PR_FALSE;
  // A summary being rebuilt skips the feed this time.
  if (NS_SUCCEEDED(aFolder->GetMsgDatabase(aMsgWindow, getter_AddRefs(db))) && db &&
      NS_SUCCEEDED(db->GetSummaryValid(&valid)) && valid) {
    nsCOMPtr<nsIDBFolderInfo> info;
    db->GetDBFolderInfo(getter_AddRefs(info));
    char* url = nullptr;
    if (info) info->GetCharPtrProperty("feedUrl", &url);
    nsCString feedUrl(url ? url : "");
    if (url) NS_Free(url);
    nsString name;
    aFolder->GetName(name);
    downloader->FetchFeed(feedUrl, aFolder, PR_FALSE, name, aUrlListener, aMsgWindow);
  } else if (aUrlListener) {
    aUrlListener->OnStopRunningUrl(nullptr, NS_OK);  // nothing fetched this time, and that is the end
  }
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::OnItemAdded(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aItem);
  if (!folder) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCString type;
  if (NS_FAILED(folder->GetServer(getter_AddRefs(server))) || !server || NS_FAILED(server->GetType(type)) ||
      !type.EqualsLiteral("rss"))
    return NS_OK;
  nsresult rv;
  nsCOMPtr<nsINewsBlogFeedDownloader> downloader = do_GetService(NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The Trash of the folder's own account: this listener hears them all.
  nsCOMPtr<nsIMsgFolder> root, trash;
  server->GetRootFolder(getter_AddRefs(root));
  if (root) root->GetFolderWithFlags(kTrashFlag, getter_AddRefs(trash));
  PRBool inTrash = PR_FALSE;
  if (trash) trash->IsAncestorOf(folder, &inTrash);
  downloader->UpdateFeedFolder(folder, inTrash);
  for (const auto& child : Descendants(folder)) downloader->UpdateFeedFolder(child, inTrash);
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsRssIncomingServer::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsRssIncomingServer::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsRssIncomingServer::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsRssIncomingServer::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                const PRUnichar*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsRssIncomingServer::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsRssIncomingServer::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsRssIncomingServer::GetAccountManagerChrome(nsAString& aChrome) {
  aChrome.AssignLiteral("am-newsblog.xul");
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("mailbox");
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetServerRequiresPasswordForBiff(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetCanSearchMessages(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetOfflineSupportLevel(int32_t* aLevel) {
  NS_ENSURE_ARG_POINTER(aLevel);
  *aLevel = 0;
  return NS_OK;
}

NS_IMETHODIMP nsRssIncomingServer::GetSupportsDiskSpace(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

// Protocol information of "rss".

NS_IMPL_ISUPPORTS(nsRssService, nsIMsgProtocolInfo)

NS_IMETHODIMP nsRssService::GetDefaultLocalPath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  nsCOMPtr<nsIFile> dir;
  if (NS_FAILED(NS_GetSpecialDirectory("MailD", getter_AddRefs(dir))) || !dir) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  if (!exists) {
    nsresult rv = dir->Create(nsIFile::DIRECTORY_TYPE, 0775);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(dir);
  if (!local) return NS_ERROR_FAILURE;
  local.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsRssService::SetDefaultLocalPath(nsILocalFile*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsRssService::GetServerIID(nsIID**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsRssService::GetRequiresUsername(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsRssService::GetPreflightPrettyNameWithEmailAddress(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsRssService::GetNeedToBuildSpecialFolderURIs(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

#define TW_RSS_ANSWER(_name, _value)                       \
  NS_IMETHODIMP nsRssService::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                         \
    *aValue = _value;                                      \
    return NS_OK;                                          \
  }
TW_RSS_ANSWER(CanDelete, PR_TRUE)
TW_RSS_ANSWER(CanLoginAtStartUp, PR_TRUE)
TW_RSS_ANSWER(CanDuplicate, PR_TRUE)
TW_RSS_ANSWER(CanGetMessages, PR_TRUE)
TW_RSS_ANSWER(CanGetIncomingMessages, PR_TRUE)
TW_RSS_ANSWER(DefaultDoBiff, PR_TRUE)
TW_RSS_ANSWER(ShowComposeMsgLink, PR_FALSE)

NS_IMETHODIMP nsRssService::GetDefaultServerPort(PRBool, int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}
