#include "nsImapHostSessionList.h"

#include <cstring>
#include "nsAutoLock.h"
#include "nsIImapIncomingServer.h"
#include "nsIMsgIncomingServer.h"
#include "nsIObserverService.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsString.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImapHostSessionList, nsIImapHostSessionList, nsIImapHostServerInfo, nsIObserver)

namespace {
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
nsImapHostSessionList* sInstance = nullptr;  // main thread: made once, dropped at shutdown
}  // namespace

nsImapHostSessionList::nsImapHostSessionList() : mMonitor(nsAutoMonitor::NewMonitor("imap-host-session-list")) {}

nsImapHostSessionList::~nsImapHostSessionList() {
  mHosts.clear();
  nsAutoMonitor::DestroyMonitor(mMonitor);
}

nsresult nsImapHostSessionList::Init() {
  if (!mMonitor) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (observers) {
    observers->AddObserver(this, "profile-before-change", PR_TRUE);
    observers->AddObserver(this, "xpcom-shutdown", PR_TRUE);
  }
  return NS_OK;
}

nsresult nsImapHostSessionList::Get(nsImapHostSessionList** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!sInstance) {
    auto* list = new nsImapHostSessionList();
    NS_ADDREF(list);
    nsresult rv = list->Init();
    if (NS_FAILED(rv)) {
      NS_RELEASE(list);
      return rv;
    }
    sInstance = list;  // keeps this reference until xpcom-shutdown
  }
  NS_ADDREF(*aResult = sInstance);
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  if (!aTopic) return NS_OK;
  if (!strcmp(aTopic, "profile-before-change") || !strcmp(aTopic, "xpcom-shutdown")) ResetAll();
  if (!strcmp(aTopic, "xpcom-shutdown") && sInstance == this) {
    sInstance = nullptr;
    Release();
  }
  return NS_OK;
}

void nsImapHostSessionList::ResetAll() {
  nsAutoMonitor mon(mMonitor);
  mHosts.clear();
}

nsImapHostSessionList::HostInfo* nsImapHostSessionList::Find(const char* aServerKey) {
  if (!aServerKey) return nullptr;
  for (auto& host : mHosts) {
    if (SameKey(host->serverKey, aServerKey)) return host.get();
  }
  return nullptr;
}

const nsImapNamespaceList& nsImapHostSessionList::Namespaces(const HostInfo& aHost) {
  return aHost.serverNamespaces.Count() ? aHost.serverNamespaces : aHost.prefNamespaces;
}

void nsImapHostSessionList::Fill(const nsImapNamespace* aNamespace, NamespaceInfo* aResult, bool* aFound) {
  *aFound = aNamespace != nullptr;
  if (!aNamespace) return;
  aResult->kind = aNamespace->GetType();
  aResult->prefix = aNamespace->GetPrefix();
  aResult->delimiter = aNamespace->GetDelimiter();
  aResult->fromPrefs = aNamespace->GetIsNamespaceFromPrefs();
}

NS_IMETHODIMP nsImapHostSessionList::AddHost(const char* aServerKey, nsIMsgIncomingServer* aServer) {
  if (!aServerKey) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  if (Find(aServerKey)) return NS_OK;
  auto host = std::make_unique<HostInfo>();
  host->serverKey = aServerKey;
  if (aServer) host->server = do_GetWeakReference(aServer);
  mHosts.push_back(std::move(host));
  return NS_OK;
}

// One field of the record, read or written under the monitor.
#define HOST_GETTER(_name, _type, _expr)                                        \
  NS_IMETHODIMP nsImapHostSessionList::_name(const char* aServerKey, _type* aResult) { \
    if (!aResult) return NS_ERROR_NULL_POINTER;                                 \
    nsAutoMonitor mon(mMonitor);                                                \
    HostInfo* host = Find(aServerKey);                                          \
    if (!host) return NS_ERROR_ILLEGAL_VALUE;                                   \
    *aResult = _expr;                                                           \
    return NS_OK;                                                               \
  }
#define HOST_SETTER(_name, _type, _stmt)                                       \
  NS_IMETHODIMP nsImapHostSessionList::_name(const char* aServerKey, _type aValue) { \
    nsAutoMonitor mon(mMonitor);                                               \
    HostInfo* host = Find(aServerKey);                                         \
    if (!host) return NS_ERROR_ILLEGAL_VALUE;                                  \
    _stmt;                                                                     \
    return NS_OK;                                                              \
  }

HOST_GETTER(GetCapabilityForHost, uint32_t, host->capability)
HOST_SETTER(SetCapabilityForHost, uint32_t, (host->capability = aValue, host->capabilityKnown = true))
HOST_GETTER(GetHostIsUsingSubscription, PRBool, host->usingSubscription)
HOST_SETTER(SetHostIsUsingSubscription, PRBool, host->usingSubscription = aValue)
HOST_GETTER(GetHaveWeEverDiscoveredFoldersForHost, PRBool, host->discoveredFolders)
HOST_SETTER(SetHaveWeEverDiscoveredFoldersForHost, PRBool, host->discoveredFolders = aValue)
HOST_GETTER(GetDeleteIsMoveToTrashForHost, PRBool, host->deleteIsMoveToTrash)
HOST_SETTER(SetDeleteIsMoveToTrashForHost, PRBool, host->deleteIsMoveToTrash = aValue)
HOST_GETTER(GetShowDeletedMessagesForHost, PRBool, host->showDeletedMessages)
HOST_SETTER(SetShowDeletedMessagesForHost, PRBool, host->showDeletedMessages = aValue)
HOST_GETTER(GetNamespacesOverridableForHost, PRBool, host->namespacesOverridable)
HOST_SETTER(SetNamespacesOverridableForHost, PRBool, host->namespacesOverridable = aValue)
HOST_GETTER(GetNumberOfNamespacesForHost, uint32_t, Namespaces(*host).Count())
HOST_SETTER(SetOnlineDirForHost, const char*, host->onlineDir = aValue ? aValue : "")
HOST_GETTER(GetHostHasAdminURL, PRBool, host->haveAdminUrl)
HOST_SETTER(SetHostHasAdminURL, PRBool, host->haveAdminUrl = aValue)
HOST_GETTER(GetGotNamespacesForHost, PRBool, host->gotNamespaces)
HOST_SETTER(SetGotNamespacesForHost, PRBool, host->gotNamespaces = aValue)
#undef HOST_GETTER
#undef HOST_SETTER

NS_IMETHODIMP nsImapHostSessionList::GetOnlineDirForHost(const char* aServerKey, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  *aResult = static_cast<char*>(NS_Alloc(host->onlineDir.size() + 1));
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aResult, host->onlineDir.c_str(), host->onlineDir.size() + 1);
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::SetHostNamespaceFromPref(const char* aServerKey, const char* aPrefValue,
                                                              int32_t aKind) {
  if (!aPrefValue) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  host->prefNamespaces.AddFromPref(aPrefValue, aKind);
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::AddHostNamespace(const char* aServerKey, nsImapNamespace* aNamespace) {
  std::unique_ptr<nsImapNamespace> owned(aNamespace);
  if (!aNamespace) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  if (aNamespace->GetIsNamespaceFromPrefs()) {
    host->prefNamespaces.Add(std::move(owned));
  } else {
    host->serverNamespaces.Add(std::move(owned));
    host->namespacesCommitted = false;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::ClearPrefsNamespacesForHost(const char* aServerKey) {
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  host->prefNamespaces.ClearNamespaces(true, false);
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::ClearServerAdvertisedNamespacesForHost(const char* aServerKey) {
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  host->serverNamespaces.ClearNamespaces(false, true);
  return NS_OK;
}

// Writes the host's namespaces back as the server's preferences ("a","b"
// per kind, "" for a kind without any), then resets the folders'
// namespace references. The monitor is re-entrant: the server's calls
// may come back into the list.
NS_IMETHODIMP nsImapHostSessionList::CommitNamespacesForHost(nsIMsgIncomingServer* aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  nsCString key;
  nsresult rv = aServer->GetKey(key);
  if (NS_FAILED(rv)) return rv;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(key.get());
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(aServer);
  const nsImapNamespaceList& list = Namespaces(*host);
  for (int32_t kind : {kPersonalNamespace, kPublicNamespace, kOtherUsersNamespace}) {
    nsCString value;
    for (uint32_t i = 0; nsImapNamespace* ns = list.NumberOfType(i, kind); ++i) {
      if (i) value.Append(',');
      value.Append('"');
      value.Append(ns->GetPrefix());
      value.Append('"');
    }
    if (!imapServer) continue;
    if (kind == kPersonalNamespace) imapServer->SetPersonalNamespace(value);
    if (kind == kPublicNamespace) imapServer->SetPublicNamespace(value);
    if (kind == kOtherUsersNamespace) imapServer->SetOtherUsersNamespace(value);
  }
  host->namespacesCommitted = true;
  if (imapServer) imapServer->ResetNamespaceReferences();
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::FlushUncommittedNamespacesForHost(const char* aServerKey, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  *aResult = !host->namespacesCommitted && host->serverNamespaces.Count();
  if (*aResult) host->serverNamespaces.ClearNamespaces(false, true);
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::GetShellCacheForHost(const char* aServerKey, nsIMAPBodyShellCache** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  *aResult = host ? &host->shellCache : nullptr;
  return host ? NS_OK : NS_ERROR_ILLEGAL_VALUE;
}

nsresult nsImapHostSessionList::GetDefaultNamespaceOfType(const char* aServerKey, int32_t aKind,
                                                          NamespaceInfo* aResult, bool* aFound) {
  if (!aResult || !aFound) return NS_ERROR_NULL_POINTER;
  *aFound = false;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  Fill(Namespaces(*host).GetDefaultNamespaceOfType(aKind), aResult, aFound);
  return NS_OK;
}

nsresult nsImapHostSessionList::GetNamespaceForMailbox(const char* aServerKey, const char* aFolderName,
                                                       NamespaceInfo* aResult, bool* aFound) {
  if (!aResult || !aFound) return NS_ERROR_NULL_POINTER;
  *aFound = false;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  Fill(Namespaces(*host).GetNamespaceForFolder(aFolderName), aResult, aFound);
  return NS_OK;
}

nsresult nsImapHostSessionList::GetNamespaceNumber(const char* aServerKey, uint32_t aIndex, NamespaceInfo* aResult,
                                                   bool* aFound) {
  if (!aResult || !aFound) return NS_ERROR_NULL_POINTER;
  *aFound = false;
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  Fill(Namespaces(*host).At(aIndex), aResult, aFound);
  return NS_OK;
}

nsresult nsImapHostSessionList::GetOnlineInboxPath(const char* aServerKey, std::string& aResult) {
  aResult.clear();
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  nsImapNamespace* ns = Namespaces(*host).GetDefaultNamespaceOfType(kPersonalNamespace);
  aResult = (ns ? ns->GetPrefix() : std::string()) + "INBOX";
  return NS_OK;
}

nsresult nsImapHostSessionList::GetPasswordForHost(const char* aServerKey, std::string& aResult) {
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  aResult = host->password;
  return NS_OK;
}

nsresult nsImapHostSessionList::SetPasswordForHost(const char* aServerKey, const std::string& aPassword) {
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  std::fill(host->password.begin(), host->password.end(), '\0');
  host->password = aPassword;
  return NS_OK;
}

NS_IMETHODIMP nsImapHostSessionList::AddHostServerNamespace(const char* aServerKey, int32_t aKind,
                                                            const char* aPrefix, char aDelimiter) {
  if (!aPrefix) return NS_ERROR_NULL_POINTER;
  if (aKind != kPersonalNamespace && aKind != kPublicNamespace && aKind != kOtherUsersNamespace) {
    return NS_ERROR_INVALID_ARG;
  }
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  host->serverNamespaces.Add(std::make_unique<nsImapNamespace>(aKind, aPrefix, aDelimiter, false));
  host->namespacesCommitted = false;
  return NS_OK;
}

nsresult nsImapHostSessionList::BuildServerName(const char* aServerKey, std::string_view aCanonicalName,
                                                const char* aOwner, int32_t aKind, std::string& aResult,
                                                bool* aFound) {
  if (!aFound) return NS_ERROR_NULL_POINTER;
  *aFound = false;
  aResult.clear();
  nsAutoMonitor mon(mMonitor);
  HostInfo* host = Find(aServerKey);
  if (!host) return NS_ERROR_ILLEGAL_VALUE;
  nsImapNamespace* ns = Namespaces(*host).GetDefaultNamespaceOfType(aKind);
  if (!ns) return NS_OK;
  char delimiter = ns->GetDelimiter() ? ns->GetDelimiter() : '/';
  std::string server = ns->GetPrefix();
  if (aOwner && *aOwner) {
    server += aOwner;
    server += delimiter;
  }
  server += nsImapNamespaceList::ToServerName(aCanonicalName, delimiter);
  aResult = nsImapNamespaceList::ToCanonicalName(server, delimiter);
  *aFound = true;
  return NS_OK;
}
