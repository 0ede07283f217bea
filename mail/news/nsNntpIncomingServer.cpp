#include "nsNntpIncomingServer.h"

#include <prtime.h>

#include <string>
#include <string_view>

#include "nsClock.h"

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIIOService.h"
#include "nsIMsgFolder.h"
#include "nsIOutputStream.h"
#include "nsISafeOutputStream.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgSearchCore.h"
#include "nsServiceManagerUtils.h"
#include "nsISimpleEnumerator.h"
#include "nsIMsgNewsFolder.h"
#include "nsNNTPProtocol.h"
#include "nsNewsUtils.h"

NS_IMPL_ADDREF_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsNntpIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsINntpIncomingServer)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

namespace {

void SaveNewsrc(nsITimer*, void* aServer) { static_cast<nsNntpIncomingServer*>(aServer)->WriteNewsrcFile(); }

}  // namespace

nsNntpIncomingServer::nsNntpIncomingServer() { EnsureSaveTimer(); }

nsNntpIncomingServer::~nsNntpIncomingServer() {
  if (mNewsrcSaveTimer) mNewsrcSaveTimer->Cancel();
  CloseCachedConnections();
}

nsresult nsNntpIncomingServer::EnsureSaveTimer() {
  if (mNewsrcSaveTimer) return NS_OK;
  nsresult rv;
  mNewsrcSaveTimer = do_CreateInstance(NS_TIMER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return mNewsrcSaveTimer->InitWithFuncCallback(SaveNewsrc, this, kNewsrcSaveMs, nsITimer::TYPE_REPEATING_SLACK);
}

NS_IMETHODIMP nsNntpIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("news");
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::Shutdown() {
  CloseCachedConnections();
  return nsMsgIncomingServer::Shutdown();
}

NS_IMETHODIMP nsNntpIncomingServer::GetAlwaysAuthenticate(PRBool* aAlways) {
  NS_ENSURE_ARG_POINTER(aAlways);
  *aAlways = PR_FALSE;
  GetBoolValue("always_authenticate", aAlways);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetPostingAllowed(PRBool aAllowed) {
  mPostingAllowed = aAllowed;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetFlagState(PRBool* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mFlagState;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetFlagState(PRBool aState) {
  mFlagState = aState;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetMaxArticles(int32_t* aMax) {
  NS_ENSURE_ARG_POINTER(aMax);
  *aMax = 500;
  int32_t value = 0;
  if (NS_SUCCEEDED(GetIntValue("max_articles", &value)) && value > 0) *aMax = value;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::AddNewsgroupToList(const char*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> child;
  rv = root->GetChildNamed(NS_ConvertUTF8toUTF16(aName), getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) return NS_ERROR_FAILURE;
  return child->QueryInterface(NS_GET_IID(nsIMsgNewsFolder), reinterpret_cast<void**>(aFolder));
}

NS_IMETHODIMP nsNntpIncomingServer::ContainsNewsgroup(const nsACString& aName, PRBool* aContains) {
  NS_ENSURE_ARG_POINTER(aContains);
  nsCOMPtr<nsIMsgNewsFolder> folder;
  *aContains = NS_SUCCEEDED(FindGroup(aName, getter_AddRefs(folder))) && folder;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SubscribeToNewsgroup(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsNntpIncomingServer::QueryExtension(const char*, PRBool* aHas) {
  NS_ENSURE_ARG_POINTER(aHas);
  *aHas = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetLastUpdatedTime(uint32_t* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  int32_t value = 0;
  GetIntValue("lastGroupDate", &value);
  *aTime = value > 0 ? uint32_t(value) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::RemoveConnection(nsINNTPProtocol* aConnection) {
  for (auto it = mConnections.begin(); it != mConnections.end(); ++it) {
    if (it->get() == aConnection) {
      mConnections.erase(it);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GroupNotFound(nsIMsgWindow*, const nsAString&, PRBool) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::StartGroupCountsUpdate(int32_t* aTotal) {
  NS_ENSURE_ARG_POINTER(aTotal);
  mGroupsNeedingCounts.clear();
  nsCOMPtr<nsIMsgFolder> root;
  GetRootFolder(getter_AddRefs(root));
  nsCOMPtr<nsISimpleEnumerator> children;
  if (root) root->GetSubFolders(getter_AddRefs(children));
  PRBool more = PR_FALSE;
  while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> child;
    children->GetNext(getter_AddRefs(child));
    nsCOMPtr<nsIMsgNewsFolder> group = do_QueryInterface(child);
    if (group) mGroupsNeedingCounts.push_back(group);
  }
  *aTotal = int32_t(mGroupsNeedingCounts.size());
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (mGroupsNeedingCounts.empty()) return NS_OK;
  mGroupsNeedingCounts.front().forget(aFolder);
  mGroupsNeedingCounts.erase(mGroupsNeedingCounts.begin());
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast,
                                                           int32_t aCount) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  return aFolder->UpdateSummaryFromNNTPInfo(aFirst, aLast, aCount);
}

NS_IMETHODIMP nsNntpIncomingServer::GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow,
                                                      nsINNTPProtocol** aConnection) {
  NS_ENSURE_ARG_POINTER(aConnection);
  *aConnection = nullptr;
  int64_t now = TW_Now();
  // Idle ones past their time are closed; the first free one left serves.
  std::vector<nsCOMPtr<nsINNTPProtocol>> idle(mConnections);
  for (nsINNTPProtocol* connection : idle) {
    PRBool busy = PR_TRUE;
    connection->GetIsBusy(&busy);
    if (busy) continue;
    int64_t last = 0;
    connection->GetLastActiveTimeStamp(&last);
    if (last && now - last > kIdleSeconds * PR_USEC_PER_SEC) {
      connection->CloseConnection();
      RemoveConnection(connection);
      continue;
    }
    if (!*aConnection) {
      connection->SetIsCachedConnection(PR_TRUE);
      NS_ADDREF(*aConnection = connection);
    }
  }
  if (*aConnection) return NS_OK;
  nsCOMPtr<nsINNTPProtocol> made = new nsNNTPProtocol(aUrl, aWindow);
  mConnections.push_back(made);
  made.forget(aConnection);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::CloseCachedConnections() {
  std::vector<nsCOMPtr<nsINNTPProtocol>> all;
  all.swap(mConnections);
  for (nsINNTPProtocol* connection : all) connection->CloseConnection();
  return WriteNewsrcFile();
}

// ------------------------------------------------------------ newsrc

NS_IMETHODIMP nsNntpIncomingServer::GetNewsrcRootPath(nsILocalFile** aDir) {
  return GetNewsDirectoryPref("mail.newsrc_root-rel", "mail.newsrc_root", "NewsD", aDir);
}

NS_IMETHODIMP nsNntpIncomingServer::SetNewsrcRootPath(nsILocalFile* aDir) {
  if (!aDir) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.newsrc_root-rel", "mail.newsrc_root", aDir);
}

NS_IMETHODIMP nsNntpIncomingServer::GetNewsrcFilePath(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  if (mNewsrcFile) {
    NS_ADDREF(*aFile = mNewsrcFile);
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> file;
  if (NS_SUCCEEDED(GetFileValue("newsrc.file-rel", "newsrc.file", getter_AddRefs(file))) && file) {
    mNewsrcFile = file;
    file.forget(aFile);
    return NS_OK;
  }
  nsresult rv = GetNewsrcRootPath(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCString host;
  rv = GetHostName(host);
  if (NS_FAILED(rv)) return rv;
  // The host becomes one file name, never a path.
  if (host.IsEmpty() || host.FindChar('/') >= 0 || host.EqualsLiteral(".") || host.EqualsLiteral(".."))
    return NS_ERROR_FAILURE;
  nsCString leaf("newsrc-");
  leaf.Append(host);
  rv = file->AppendNative(leaf);
  if (NS_FAILED(rv)) return rv;
  rv = file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
  if (NS_FAILED(rv)) return rv;
  rv = SetNewsrcFilePath(file);
  if (NS_FAILED(rv)) return rv;
  file.forget(aFile);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetNewsrcFilePath(nsILocalFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  PRBool exists = PR_FALSE;
  aFile->Exists(&exists);
  if (!exists) {
    nsresult rv = aFile->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
    if (NS_FAILED(rv)) return rv;
  }
  mNewsrcFile = aFile;
  return SetFileValue("newsrc.file-rel", "newsrc.file", aFile);
}

NS_IMETHODIMP nsNntpIncomingServer::AddNewsgroup(const nsAString& aName) {
  mSubscribedNewsgroups.push_back(nsCString(NS_ConvertUTF16toUTF8(aName)));
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::RemoveNewsgroup(const nsAString& aName) {
  NS_ConvertUTF16toUTF8 name(aName);
  for (auto it = mSubscribedNewsgroups.begin(); it != mSubscribedNewsgroups.end(); ++it) {
    if (it->Equals(name)) {
      mSubscribedNewsgroups.erase(it);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetNewsrcHasChanged(PRBool* aChanged) {
  NS_ENSURE_ARG_POINTER(aChanged);
  *aChanged = mNewsrcHasChanged;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetNewsrcHasChanged(PRBool aChanged) {
  mNewsrcHasChanged = aChanged;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::WriteNewsrcFile() {
  if (!mNewsrcHasChanged) return NS_OK;
  // The whole text is made first, then written beside the old file and
  // renamed over it: a failure anywhere keeps the old newsrc and the flag.
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgNewsFolder> newsRoot = do_QueryInterface(root);
  if (!newsRoot) return NS_ERROR_FAILURE;
  nsCString text, piece;
  rv = newsRoot->GetOptionLines(piece);
  if (NS_FAILED(rv)) return rv;
  text.Append(piece);
  rv = newsRoot->GetUnsubscribedNewsgroupLines(piece);
  if (NS_FAILED(rv)) return rv;
  text.Append(piece);
  nsCOMPtr<nsISimpleEnumerator> children;
  rv = root->GetSubFolders(getter_AddRefs(children));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> child;
    rv = children->GetNext(getter_AddRefs(child));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgNewsFolder> group = do_QueryInterface(child);
    if (!group) continue;
    rv = group->GetNewsrcLine(piece);
    if (NS_FAILED(rv)) return rv;
    text.Append(piece);
  }
  nsCOMPtr<nsILocalFile> file;
  rv = GetNewsrcFilePath(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIOutputStream> out;
  rv = NS_NewSafeLocalFileOutputStream(getter_AddRefs(out), file, 0x02 | 0x08 | 0x20, 0600);
  if (NS_FAILED(rv)) return rv;
  const char* data = text.BeginReading();
  uint32_t left = text.Length();
  while (left) {
    uint32_t written = 0;
    rv = out->Write(data, left, &written);
    if (NS_FAILED(rv) || !written) {
      out->Close();
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    data += written;
    left -= written;
  }
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  rv = safe ? safe->Finish() : NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) {
    out->Close();
    return rv;
  }
  mNewsrcHasChanged = false;
  return NS_OK;
}

// ------------------------------------------------------- preferences

#define TW_NEWS_BOOL_PREF(_name, _pref)                                    \
  NS_IMETHODIMP nsNntpIncomingServer::Get##_name(PRBool* aValue) {         \
    NS_ENSURE_ARG_POINTER(aValue);                                         \
    *aValue = PR_FALSE;                                                    \
    GetBoolValue(_pref, aValue);                                           \
    return NS_OK;                                                          \
  }                                                                        \
  NS_IMETHODIMP nsNntpIncomingServer::Set##_name(PRBool aValue) { return SetBoolValue(_pref, aValue); }
TW_NEWS_BOOL_PREF(NotifyOn, "notify.on")
TW_NEWS_BOOL_PREF(MarkOldRead, "mark_old_read")
TW_NEWS_BOOL_PREF(Abbreviate, "abbreviate")
TW_NEWS_BOOL_PREF(SingleSignon, "singleSignon")
#undef TW_NEWS_BOOL_PREF

NS_IMETHODIMP nsNntpIncomingServer::SetAlwaysAuthenticate(PRBool aValue) {
  return SetBoolValue("always_authenticate", aValue);
}

NS_IMETHODIMP nsNntpIncomingServer::SetMaxArticles(int32_t aValue) { return SetIntValue("max_articles", aValue); }

NS_IMETHODIMP nsNntpIncomingServer::GetMaximumConnectionsNumber(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = 0;
  GetIntValue("max_cached_connections", aValue);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetMaximumConnectionsNumber(int32_t aValue) {
  return SetIntValue("max_cached_connections", aValue);
}

NS_IMETHODIMP nsNntpIncomingServer::GetCharset(nsACString& aCharset) {
  aCharset.Truncate();
  GetCharValue("charset", aCharset);
  if (!aCharset.IsEmpty()) return NS_OK;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsString fallback;
  if (prefs)
    GetLocalizedUnicharPrefWithDefault(prefs, "mailnews.view_default_charset", NS_LITERAL_STRING("ISO-8859-1"),
                                       fallback);
  if (fallback.IsEmpty()) fallback.AssignLiteral("ISO-8859-1");
  aCharset.Assign(NS_LossyConvertUTF16toASCII(fallback));
  SetCharset(aCharset);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetCharset(const nsACString& aCharset) { return SetCharValue("charset", aCharset); }

NS_IMETHODIMP nsNntpIncomingServer::GetPostingAllowed(PRBool* aAllowed) {
  NS_ENSURE_ARG_POINTER(aAllowed);
  *aAllowed = mPostingAllowed;
  return NS_OK;
}

// ---------------------------------------------- server extensions

NS_IMETHODIMP nsNntpIncomingServer::GetSupportsExtensions(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::SetSupportsExtensions(PRBool) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::AddExtension(const char*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::SetLastUpdatedTime(uint32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::AddPropertyForGet(const char*, const char*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::QueryPropertyForGet(const char*, nsACString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsNntpIncomingServer::AddSearchableGroup(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::QuerySearchableGroup(const nsAString&, PRBool*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsNntpIncomingServer::AddSearchableHeader(const char*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::QuerySearchableHeader(const char*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::GetFirstGroupNeedingExtraInfo(nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::SetGroupNeedsExtraInfo(const nsACString&, PRBool) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsNntpIncomingServer::SetPrettyNameForGroup(const nsACString&, const nsACString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// ----------------------------------------------------- base answers

NS_IMETHODIMP nsNntpIncomingServer::GetCanSearchMessages(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetOfflineSupportLevel(int32_t* aLevel) {
  NS_ENSURE_ARG_POINTER(aLevel);
  int32_t level = -1;
  if (NS_FAILED(GetIntValue("offline_support_level", &level))) level = -1;
  *aLevel = level == -1 ? 20 : level;
  return NS_OK;
}

#define TW_NEWS_FALSE(_name)                                           \
  NS_IMETHODIMP nsNntpIncomingServer::Get##_name(PRBool* aValue) {     \
    NS_ENSURE_ARG_POINTER(aValue);                                     \
    *aValue = PR_FALSE;                                                \
    return NS_OK;                                                      \
  }
TW_NEWS_FALSE(AllowsSpecialFoldersUsage)
TW_NEWS_FALSE(CanCreateFolders)
TW_NEWS_FALSE(CanFileMessages)
TW_NEWS_FALSE(ServerRequiresPasswordForBiff)
#undef TW_NEWS_FALSE

NS_IMETHODIMP nsNntpIncomingServer::GetFilterScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  *aScope = nsMsgSearchScope::newsFilter;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetSearchScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  if (io) io->GetOffline(&offline);
  *aScope = offline ? nsMsgSearchScope::localNews : nsMsgSearchScope::news;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::ForgetPassword() {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsresult last = NS_OK;
  auto forget = [&last](nsISupports* aFolder) {
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
    if (!news) return;
    nsresult rv = news->ForgetGroupUsername();
    if (NS_FAILED(rv)) last = rv;
    rv = news->ForgetGroupPassword();
    if (NS_FAILED(rv)) last = rv;
  };
  forget(root);
  nsCOMPtr<nsISimpleEnumerator> children;
  root->GetSubFolders(getter_AddRefs(children));
  PRBool more = PR_FALSE;
  while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> child;
    children->GetNext(getter_AddRefs(child));
    forget(child);
  }
  return last;
}
