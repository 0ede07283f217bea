#include "nsNntpIncomingServer.h"

#include <prtime.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nsClock.h"

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIIOService.h"
#include "nsIMsgFolder.h"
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
#include "nsILineInputStream.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsMemory.h"
#include "nsIStringBundle.h"
#include "nsIWindowWatcher.h"
#include "nsINntpService.h"

NS_IMPL_ADDREF_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsNntpIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsNntpIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsINntpIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIUrlListener)
  NS_INTERFACE_MAP_ENTRY(nsISubscribableServer)
  NS_INTERFACE_MAP_ENTRY(nsITreeView)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

namespace {

void SaveNewsrc(nsITimer*, void* aServer) { static_cast<nsNntpIncomingServer*>(aServer)->WriteNewsrcFile(); }

}  // namespace

nsNntpIncomingServer::nsNntpIncomingServer()
    : mSubscribedAtom(dont_AddRef(NS_NewAtom("subscribed"))), mNntpAtom(dont_AddRef(NS_NewAtom("nntp"))) {
  EnsureSaveTimer();
}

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

NS_IMETHODIMP nsNntpIncomingServer::AddNewsgroupToList(const char* aName) {
  NS_ENSURE_ARG(aName);
  nsCString name(aName);
  // A group name is printable and has no blank or comma (RFC 3977);
  // anything else would not survive "hostinfo.dat" or name another path.
  if (name.IsEmpty() || name.Length() > 497) return NS_ERROR_INVALID_ARG;
  for (const char* p = name.BeginReading(); p < name.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == 0x7F || c == ',') return NS_ERROR_INVALID_ARG;
  }
  if (!IsUTF8(name)) {
    // Taken as Latin-1 when it is not UTF-8.
    nsString wide;
    for (const char* p = name.BeginReading(); p < name.EndReading(); ++p)
      wide.Append(PRUnichar(static_cast<unsigned char>(*p)));
    name = NS_ConvertUTF16toUTF8(wide);
  }
  return AddTo(name, PR_FALSE, PR_TRUE, PR_TRUE);
}

// The groups are the newsrc's, read by the root's first listing.
void nsNntpIncomingServer::EnsureGroupsRead() {
  nsCOMPtr<nsIMsgFolder> root;
  nsCOMPtr<nsISimpleEnumerator> groups;
  if (NS_SUCCEEDED(GetRootFolder(getter_AddRefs(root))) && root) root->GetSubFolders(getter_AddRefs(groups));
}

NS_IMETHODIMP nsNntpIncomingServer::FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  EnsureGroupsRead();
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
  *aContains = PR_FALSE;
  if (aName.IsEmpty()) return NS_ERROR_FAILURE;
  nsCString name;
  NS_UnescapeURL(aName.BeginReading(), int32_t(aName.Length()), esu_AlwaysCopy, name);
  for (const nsCString& subscribed : mSubscribedNewsgroups) {
    if (subscribed.Equals(name)) {
      *aContains = PR_TRUE;
      return NS_OK;
    }
  }
  // Until the newsrc names them, the groups are the root's folders.
  nsCOMPtr<nsIMsgNewsFolder> folder;
  *aContains = NS_SUCCEEDED(FindGroup(name, getter_AddRefs(folder))) && folder;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SubscribeToNewsgroup(const nsACString& aName) {
  if (aName.IsEmpty()) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return root->CreateSubfolder(NS_ConvertUTF8toUTF16(aName), nullptr);
}

// The groups are made again for the new name, each with the read set it
// had: a new host name is no reason to forget what was read.
NS_IMETHODIMP nsNntpIncomingServer::OnUserOrHostNameChanged(const nsACString& aOldName,
                                                            const nsACString& aNewName) {
  nsresult rv = nsMsgIncomingServer::OnUserOrHostNameChanged(aOldName, aNewName);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> hostInfo;
  if (NS_SUCCEEDED(HostInfoFile(getter_AddRefs(hostInfo))) && hostInfo) {
    PRBool exists = PR_FALSE;
    if (NS_SUCCEEDED(hostInfo->Exists(&exists)) && exists) hostInfo->Remove(PR_FALSE);
  }
  nsCOMPtr<nsIMsgFolder> root;
  rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::vector<std::pair<nsString, nsCString>> groups;  // name, read set
  nsCOMPtr<nsISimpleEnumerator> children;
  rv = root->GetSubFolders(getter_AddRefs(children));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(item);
    if (!folder || !news) continue;
    nsString name;
    folder->GetName(name);
    nsCString line;
    // Without its read set a group is not made again empty.
    rv = news->GetNewsrcLine(line);
    if (NS_FAILED(rv)) return rv;
    int32_t colon = line.FindChar(':');
    nsCString readSet;
    if (colon >= 0) readSet = Substring(line, uint32_t(colon) + 1);
    readSet.Trim(" \n");
    groups.emplace_back(name, readSet);
  }
  for (const auto& group : groups) Unsubscribe(group.first.get());
  for (const auto& group : groups) {
    NS_ConvertUTF16toUTF8 name(group.first);
    rv = SubscribeToNewsgroup(name);
    if (NS_FAILED(rv)) continue;
    nsCOMPtr<nsIMsgNewsFolder> made;
    if (NS_SUCCEEDED(FindGroup(name, getter_AddRefs(made))) && made) made->SetReadSetFromStr(group.second);
  }
  return CommitSubscribeChanges();
}

NS_IMETHODIMP nsNntpIncomingServer::QueryExtension(const char*, PRBool* aHas) {
  NS_ENSURE_ARG_POINTER(aHas);
  *aHas = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetLastUpdatedTime(uint32_t* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  *aTime = mLastGroupDate;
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

NS_IMETHODIMP nsNntpIncomingServer::GroupNotFound(nsIMsgWindow* aWindow, const nsAString& aName, PRBool) {
  nsCOMPtr<nsIPrompt> prompt;
  if (aWindow) aWindow->GetPromptDialog(getter_AddRefs(prompt));
  if (!prompt) {
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    if (watcher) watcher->GetNewPrompter(nullptr, getter_AddRefs(prompt));
  }
  if (!prompt) return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle("chrome://messenger/locale/news.properties", getter_AddRefs(bundle));
  if (NS_FAILED(rv) || !bundle) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString host;
  GetHostName(host);
  nsString name(aName);
  NS_ConvertUTF8toUTF16 wideHost(host);
  const PRUnichar* params[] = {name.get(), wideHost.get()};
  PRUnichar* text = nullptr;
  rv = bundle->FormatStringFromName(u"autoUnsubscribeText", params, 2, &text);
  if (NS_FAILED(rv) || !text) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRBool confirmed = PR_FALSE;
  rv = prompt->Confirm(nullptr, text, &confirmed);
  NS_Free(text);
  if (NS_FAILED(rv) || !confirmed) return rv;
  return Unsubscribe(name.get());
}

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
  while (!mGroupsNeedingCounts.empty()) {
    nsCOMPtr<nsIMsgNewsFolder> next = mGroupsNeedingCounts.front();
    mGroupsNeedingCounts.erase(mGroupsNeedingCounts.begin());
    // A saved search over news has no counts on the server.
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(next);
    uint32_t flags = 0;
    if (folder) folder->GetFlags(&flags);
    if (flags & 0x20) continue;
    next.forget(aFolder);
    return NS_OK;
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::PerformBiff(nsIMsgWindow*) { return PerformExpand(nullptr); }

NS_IMETHODIMP nsNntpIncomingServer::PerformExpand(nsIMsgWindow* aMsgWindow) {
  PRBool update = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetBoolPref("news.update_unread_on_expand", &update))) update = PR_TRUE;
  if (!update) return NS_OK;
  int32_t count = 0;
  nsresult rv = StartGroupCountsUpdate(&count);
  if (NS_FAILED(rv) || !count) return rv;
  nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  return service->UpdateCountsForNewsgroup(root, aMsgWindow);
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
  // The preference is kept sound; the cache itself is not bounded by it.
  int32_t maximum = 0;
  if (NS_FAILED(GetIntValue("max_cached_connections", &maximum)) || maximum == 0)
    SetMaximumConnectionsNumber(2);
  else if (maximum < 1)
    SetMaximumConnectionsNumber(1);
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
  nsresult rv = WriteNewsrcFile();
  if (NS_SUCCEEDED(rv) && !mGetOnlyNew && !mGroupsFromCache) rv = WriteHostInfoFile();
  return rv;
}

// ------------------------------------------------------ hostinfo.dat

nsresult nsNntpIncomingServer::HostInfoFile(nsILocalFile** aFile) {
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIFile> file;
  rv = dir->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  rv = file->AppendNative(NS_LITERAL_CSTRING("hostinfo.dat"));
  if (NS_FAILED(rv)) return rv;
  return file->QueryInterface(NS_GET_IID(nsILocalFile), reinterpret_cast<void**>(aFile));
}

nsresult nsNntpIncomingServer::WriteHostInfoFile() {
  if (!mHostInfoChanged) return NS_OK;
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = HostInfoFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCString host;
  GetHostName(host);
  mLastGroupDate = uint32_t(PR_Now() / PR_USEC_PER_SEC);
  nsCString text;
  text.AppendLiteral("# News host information file.\n# This is a generated file!  Do not edit.\n\nversion=1\n");
  text.AppendLiteral("newsrcname=");
  text.Append(host);
  text.AppendLiteral("\nlastgroupdate=");
  text.AppendInt(mLastGroupDate);
  text.AppendLiteral("\nfirstnewdate=");
  text.AppendInt(int32_t(mFirstNewDate));
  text.AppendLiteral("\nuniqueid=");
  text.AppendInt(mUniqueId);
  text.AppendLiteral("\n\nbegingroups\n");
  for (const nsCString& group : mGroupsOnServer) {
    text.Append(group);
    text.AppendLiteral(",,1,0,0\n");
  }
  // Beside the old file, then renamed over it: never half a list.
  rv = WriteNewsFileWhole(file, text);
  if (NS_FAILED(rv)) return rv;
  mHostInfoChanged = false;
  return NS_OK;
}

nsresult nsNntpIncomingServer::LoadHostInfoFile(bool aHeaderOnly) {
  mGroupsFromCache = false;
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = HostInfoFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) return NS_OK;
  nsCOMPtr<nsIInputStream> in;
  rv = NS_NewLocalFileInputStream(getter_AddRefs(in), file);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
  if (!lines) return NS_ERROR_FAILURE;
  mInGroupsSection = false;
  PRBool more = PR_TRUE;
  while (more) {
    nsCString line;
    if (NS_FAILED(lines->ReadLine(line, &more))) break;
    if (line.IsEmpty() || line.First() == '#') continue;
    if (!mInGroupsSection) {
      if (StringBeginsWith(line, NS_LITERAL_CSTRING("begingroups"))) {
        if (aHeaderOnly) break;
        mInGroupsSection = true;
        continue;
      }
      int32_t equals = line.FindChar('=');
      if (equals < 0) continue;
      nsCString key(Substring(line, 0, uint32_t(equals)));
      std::string value(line.BeginReading() + equals + 1, line.Length() - uint32_t(equals) - 1);
      char* end = nullptr;
      if (key.EqualsLiteral("lastgroupdate")) {
        unsigned long parsed = strtoul(value.c_str(), &end, 10);
        if (end != value.c_str() && parsed <= 0xFFFFFFFFul) mLastGroupDate = uint32_t(parsed);
      } else if (key.EqualsLiteral("firstnewdate")) {
        mFirstNewDate = int64_t(int32_t(strtol(value.c_str(), &end, 16)));
      } else if (key.EqualsLiteral("uniqueid")) {
        mUniqueId = uint32_t(strtoul(value.c_str(), &end, 16));
      } else if (key.EqualsLiteral("version")) {
        mVersion = uint32_t(strtoul(value.c_str(), &end, 16));
      }
      continue;
    }
    int32_t comma = line.FindChar(',');
    nsCString name(comma >= 0 ? nsCString(Substring(line, 0, uint32_t(comma))) : line);
    if (NS_SUCCEEDED(AddNewsgroupToList(name.get()))) mGroupsFromCache = true;
  }
  mInGroupsSection = false;
  in->Close();
  return aHeaderOnly ? NS_OK : UpdateSubscribed();
}

// ------------------------------------------------- subscribe tree

nsresult nsNntpIncomingServer::EnsureInner() {
  if (mInner) return NS_OK;
  nsresult rv;
  mInner = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!mInner) return NS_ERROR_FAILURE;
  return mInner->SetIncomingServer(this);
}

#define TW_FORWARD(_call)                \
  do {                                   \
    nsresult rv_ = EnsureInner();        \
    if (NS_FAILED(rv_)) return rv_;      \
    return mInner->_call;                \
  } while (0)

NS_IMETHODIMP nsNntpIncomingServer::GetSubscribeListener(nsISubscribeListener** a) { TW_FORWARD(GetSubscribeListener(a)); }
NS_IMETHODIMP nsNntpIncomingServer::SetSubscribeListener(nsISubscribeListener* a) { TW_FORWARD(SetSubscribeListener(a)); }
NS_IMETHODIMP nsNntpIncomingServer::GetDelimiter(char* a) { TW_FORWARD(GetDelimiter(a)); }
NS_IMETHODIMP nsNntpIncomingServer::SetDelimiter(char a) { TW_FORWARD(SetDelimiter(a)); }
NS_IMETHODIMP nsNntpIncomingServer::SetIncomingServer(nsIMsgIncomingServer* a) { TW_FORWARD(SetIncomingServer(a)); }
NS_IMETHODIMP nsNntpIncomingServer::SetShowFullName(PRBool a) { TW_FORWARD(SetShowFullName(a)); }
NS_IMETHODIMP nsNntpIncomingServer::HasChildren(const nsACString& p, PRBool* r) { TW_FORWARD(HasChildren(p, r)); }
NS_IMETHODIMP nsNntpIncomingServer::IsSubscribed(const nsACString& p, PRBool* r) { TW_FORWARD(IsSubscribed(p, r)); }
NS_IMETHODIMP nsNntpIncomingServer::IsSubscribable(const nsACString& p, PRBool* r) {
  TW_FORWARD(IsSubscribable(p, r));
}
NS_IMETHODIMP nsNntpIncomingServer::GetLeafName(const nsACString& p, nsAString& r) { TW_FORWARD(GetLeafName(p, r)); }
NS_IMETHODIMP nsNntpIncomingServer::GetChildren(const nsACString& p, nsISimpleEnumerator** r) {
  TW_FORWARD(GetChildren(p, r));
}
NS_IMETHODIMP nsNntpIncomingServer::GetFirstChildURI(const nsACString& p, nsACString& r) {
  TW_FORWARD(GetFirstChildURI(p, r));
}
#undef TW_FORWARD

NS_IMETHODIMP nsNntpIncomingServer::StartPopulating(nsIMsgWindow* aMsgWindow, PRBool aForceToServer,
                                                    PRBool aGetOnlyNew) {
  mPopulateWindow = aMsgWindow;
  mPopulateStatus = NS_OK;
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  rv = mInner->StartPopulating(aMsgWindow, aForceToServer, aGetOnlyNew);
  if (NS_FAILED(rv)) return rv;
  mInner->SetDelimiter('.');
  mInner->SetShowFullName(PR_TRUE);
  mGroupsFromCache = false;
  mVersion = 0;
  mGroupsOnServer.clear();
  mGroupsOnServerSet.clear();
  mGetOnlyNew = aGetOnlyNew;
  if (!aForceToServer) {
    rv = LoadHostInfoFile(false);
    if (NS_FAILED(rv)) return rv;
    if (mGroupsFromCache && mVersion == 1) return StopPopulating(aMsgWindow);
  } else if (aGetOnlyNew && !mLastGroupDate) {
    // New groups are those since the cached list's date, which only the
    // file knows in a fresh session.
    LoadHostInfoFile(true);
  }
  mGroupsFromCache = false;
  mHostInfoChanged = true;
  mVersion = 1;
  mGroupsOnServer.clear();
  mGroupsOnServerSet.clear();
  nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->GetListOfGroupsOnServer(this, aMsgWindow, aGetOnlyNew);
}

NS_IMETHODIMP nsNntpIncomingServer::StartPopulatingWithUri(nsIMsgWindow* aMsgWindow, PRBool aForceToServer,
                                                           const char* aURI) {
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  rv = mInner->StartPopulatingWithUri(aMsgWindow, aForceToServer, aURI);
  if (NS_FAILED(rv)) return rv;
  return StopPopulating(mPopulateWindow);
}

NS_IMETHODIMP nsNntpIncomingServer::StopPopulating(nsIMsgWindow* aMsgWindow) {
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISubscribeListener> listener;
  mInner->GetSubscribeListener(getter_AddRefs(listener));
  if (listener) listener->OnDonePopulating();
  rv = mInner->StopPopulating(aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  if (!mGetOnlyNew && !mGroupsFromCache) return WriteHostInfoFile();
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetState(const nsACString& aPath, PRBool aState, PRBool* aStateChanged) {
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  rv = mInner->SetState(aPath, aState, aStateChanged);
  if (NS_FAILED(rv) || !aStateChanged || !*aStateChanged) return rv;
  nsCString path(aPath);
  auto it = std::find(mMarkedSubscribed.begin(), mMarkedSubscribed.end(), path);
  if (aState && it == mMarkedSubscribed.end()) mMarkedSubscribed.push_back(path);
  if (!aState && it != mMarkedSubscribed.end()) mMarkedSubscribed.erase(it);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SubscribeCleanup() {
  if (mInner) {
    mInner->SetSubscribeListener(nullptr);
    mInner->SetIncomingServer(nullptr);
  }
  mInner = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::Subscribe(const PRUnichar* aName) {
  NS_ENSURE_ARG(aName);
  return SubscribeToNewsgroup(NS_ConvertUTF16toUTF8(aName));
}

NS_IMETHODIMP nsNntpIncomingServer::Unsubscribe(const PRUnichar* aName) {
  NS_ENSURE_ARG(aName);
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  EnsureGroupsRead();
  // A group's folder URI holds its name escaped as a URL path.
  NS_ConvertUTF16toUTF8 name(aName);
  nsCString escaped;
  NS_EscapeURL(name.BeginReading(), int32_t(name.Length()), esc_FilePath | esc_AlwaysCopy, escaped);
  nsCOMPtr<nsIMsgFolder> group;
  rv = root->FindSubFolder(escaped, getter_AddRefs(group));
  if (NS_FAILED(rv) || !group) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = root->PropagateDelete(group, PR_TRUE, nullptr);
  if (NS_FAILED(rv)) return rv;
  mNewsrcHasChanged = true;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::CommitSubscribeChanges() {
  mNewsrcHasChanged = true;
  return WriteNewsrcFile();
}

NS_IMETHODIMP nsNntpIncomingServer::AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                                          PRBool aChangeIfExists) {
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  // A name the server lists twice is kept once.
  if (mGroupsOnServerSet.insert(std::string(aPath.BeginReading(), aPath.Length())).second)
    mGroupsOnServer.push_back(nsCString(aPath));
  return mInner->AddTo(aPath, aAddAsSubscribed, aSubscribable, aChangeIfExists);
}

NS_IMETHODIMP nsNntpIncomingServer::SetAsSubscribed(const nsACString& aPath) {
  mMarkedSubscribed.push_back(nsCString(aPath));
  if (mGetOnlyNew && !mGroupsOnServerSet.count(std::string(aPath.BeginReading(), aPath.Length()))) return NS_OK;
  nsresult rv = EnsureInner();
  if (NS_FAILED(rv)) return rv;
  return mInner->SetAsSubscribed(aPath);
}

NS_IMETHODIMP nsNntpIncomingServer::UpdateSubscribed() {
  EnsureGroupsRead();
  mMarkedSubscribed.clear();
  std::vector<nsCString> subscribed(mSubscribedNewsgroups);
  for (const nsCString& name : subscribed) SetAsSubscribed(name);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetSearchValue(const nsAString& aSearchValue) {
  mSearchValue = aSearchValue;
  nsCOMPtr<nsITreeBoxObject> tree = mTree;
  if (tree) {
    tree->BeginUpdateBatch();
    tree->RowCountChanged(0, -int32_t(mSearchResults.size()));
  }
  mSearchResults.clear();
  nsString wanted(aSearchValue);
  ToLowerCase(wanted);
  for (const nsCString& name : mGroupsOnServer) {
    nsString wide = NS_ConvertUTF8toUTF16(name);
    ToLowerCase(wide);
    if (wide.Find(wanted) >= 0) mSearchResults.push_back(name);
  }
  std::stable_sort(mSearchResults.begin(), mSearchResults.end(), [](const nsCString& a, const nsCString& b) {
    return strcasecmp(a.get(), b.get()) < 0;
  });
  if (tree) {
    tree->RowCountChanged(0, int32_t(mSearchResults.size()));
    tree->EndUpdateBatch();
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetSupportsSubscribeSearch(PRBool* aSupports) {
  NS_ENSURE_ARG_POINTER(aSupports);
  *aSupports = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  mPopulateStatus = aExitCode;
  // A list that failed or was cut short is not the server's list: the
  // cached one stays.
  if (NS_FAILED(aExitCode)) mHostInfoChanged = false;
  UpdateSubscribed();
  return StopPopulating(mPopulateWindow);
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
  rv = WriteNewsFileWhole(file, text);
  if (NS_FAILED(rv)) return rv;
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
