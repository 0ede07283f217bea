/*
 * Holds one IMAP account's settings, its cache of connections and the queue of URLs waiting for
 * one, and turns the names a server lists into the folder tree. A URL enters at
 * GetImapConnectionAndLoadUrl, which loads it on a connection picked by FindConnectionForUrl or
 * queues it for LoadNextQueuedUrl. In a discovery PossibleImapMailbox confirms the listed folders
 * and DiscoveryDone deals with those left unconfirmed, so ResetFoldersToUnverified has to run
 * first. mMonitor guards cache and queue. Settings that connection threads need are copied to the
 * shared host session list under mKey, whose record SetKey creates.
 */
#include "nsImapIncomingServer.h"

#include "nsIAtom.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIRDFService.h"
#include "nsIMsgMailSession.h"

#include <cstring>
#include <prtime.h>
#include "nsAutoLock.h"
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsICacheService.h"
#include "nsIEventTarget.h"
#include "nsIImapMockChannel.h"
#include "nsIImapProtocol.h"
#include "nsIImapUrl.h"
#include "nsIThread.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRequest.h"
#include "nsISimpleEnumerator.h"
#include "nsIStringBundle.h"
#include "nsImapCore.h"
#include "nsImapHostSessionList.h"
#include "nsIImapService.h"
#include "nsImapMailFolder.h"
#include "nsImapLog.h"
#include "nsImapOfflineSync.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// Reference counting stays with the base, so the object has one count whichever interface it is
// reached through. The map answers for the four interfaces added here and passes other IIDs on to
// nsMsgIncomingServer.
NS_IMPL_ADDREF_INHERITED(nsImapIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsImapIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsImapIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIImapIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIImapServerSink)
  NS_INTERFACE_MAP_ENTRY(nsISubscribableServer)
  NS_INTERFACE_MAP_ENTRY(nsIUrlListener)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

namespace {
const char kImapStrings[] = "chrome://messenger/locale/imapMsgs.properties";
constexpr int32_t kDefaultConnections = 5;
// This is both the default and the upper bound: TimeoutMinutes replaces anything above it by this
// same value.
constexpr int32_t kDefaultTimeout = 29;     // minutes
// The unit matches PR_Now, so the limit in DropIfIdleTooLong can be compared with time stamps
// directly: 29 minutes are 1,740,000,000.
constexpr int64_t kMinute = 60 * 1000000;   // microseconds
constexpr int32_t kPrettyNameString = 5057;

int64_t RealNow() { return int64_t(PR_Now()); }
// One clock shared by every server object in the process. DropIfIdleTooLong reads the time through
// it, so a test can make a connection look old without waiting.
int64_t (*sNow)() = RealNow;

// Widens the bytes one by one and does no UTF-8 decoding, so it fits ASCII text. CopyUTF8toUTF16
// is the one to use where the bytes are UTF-8.
nsString Utf16(std::string_view aText) {
  nsString out;
  out.AppendASCII(aText.data(), aText.size());
  return out;
}
}  // namespace

// A null argument puts the real clock back, so a test can undo its change without knowing the
// former function.
void nsImapIncomingServer::SetClockForTesting(int64_t (*aNow)()) { sNow = aNow ? aNow : RealNow; }

nsImapIncomingServer::nsImapIncomingServer() : mMonitor(nsAutoMonitor::NewMonitor("imap-server")) {
  mCanHaveFilters = PR_TRUE;
}

// The order matters: CloseCachedConnections enters mMonitor, so the monitor can be destroyed only
// after it has returned.
nsImapIncomingServer::~nsImapIncomingServer() {
  CloseCachedConnections();
  nsAutoMonitor::DestroyMonitor(mMonitor);
}

nsresult nsImapIncomingServer::HostSessionList(nsImapHostSessionList** aList) {
  return nsImapHostSessionList::Get(aList);
}

// The level is tested first so that no spec is built when logging is off. The spec is unescaped to
// make folder names readable, then passed through NS_EscapeUnsafeBytes before it is written. A
// null URL logs an empty spec.
void nsImapIncomingServer::LogUrl(const char* aMessage, nsIImapUrl* aUrl) {
  if (!TW_LOG_ENABLED(IMAPLog(), PR_LOG_ALWAYS)) return;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aUrl);
  nsCString spec;
  if (uri) uri->GetSpec(spec);
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%s:%s", aMessage, NS_EscapeUnsafeBytes(NS_UnescapeURL(spec)).get()));
}

// Settings ----------------------------------------------------------------

#define IMAP_INT_PREF(_get, _set, _name)                       \
  NS_IMETHODIMP nsImapIncomingServer::_get(int32_t* aValue) {   \
    NS_ENSURE_ARG_POINTER(aValue);                             \
    return GetIntValue(_name, aValue);                         \
  }                                                            \
  NS_IMETHODIMP nsImapIncomingServer::_set(int32_t aValue) { return SetIntValue(_name, aValue); }
#define IMAP_BOOL_PREF(_get, _set, _name)                      \
  NS_IMETHODIMP nsImapIncomingServer::_get(PRBool* aValue) {    \
    NS_ENSURE_ARG_POINTER(aValue);                             \
    return GetBoolValue(_name, aValue);                        \
  }                                                            \
  NS_IMETHODIMP nsImapIncomingServer::_set(PRBool aValue) { return SetBoolValue(_name, aValue); }
// There is no pointer check as in the two macros above, because strings come in by reference.
#define IMAP_CHAR_PREF(_get, _set, _name)                                                 \
  NS_IMETHODIMP nsImapIncomingServer::_get(nsACString& aValue) { return GetCharValue(_name, aValue); } \
  NS_IMETHODIMP nsImapIncomingServer::_set(const nsACString& aValue) { return SetCharValue(_name, aValue); }

// These pairs go straight to the stored preference and tell nobody else. A setting that the host
// session list mirrors too, such as the delete model or the server directory, therefore has a
// hand-written setter below. Moving one of those into this table would leave the connection
// threads with the old value.
IMAP_INT_PREF(GetCapabilityPref, SetCapabilityPref, "capability")
IMAP_INT_PREF(GetEmptyTrashThreshhold, SetEmptyTrashThreshhold, "empty_trash_threshhold")
IMAP_INT_PREF(GetAOLMailboxView, SetAOLMailboxView, "aol_mailbox_view")
IMAP_BOOL_PREF(GetCleanupInboxOnExit, SetCleanupInboxOnExit, "cleanup_inbox_on_exit")
IMAP_BOOL_PREF(GetDualUseFolders, SetDualUseFolders, "dual_use_folders")
IMAP_BOOL_PREF(GetOfflineDownload, SetOfflineDownload, "offline_download")
IMAP_BOOL_PREF(GetFetchByChunks, SetFetchByChunks, "fetch_by_chunks")
IMAP_BOOL_PREF(GetMimePartsOnDemand, SetMimePartsOnDemand, "mime_parts_on_demand")
IMAP_BOOL_PREF(GetStoreReadMailInPFC, SetStoreReadMailInPFC, "store_read_mail_in_pfc")
IMAP_BOOL_PREF(GetStoreSentMailInPFC, SetStoreSentMailInPFC, "store_sent_mail_in_pfc")
IMAP_BOOL_PREF(GetUseIdle, SetUseIdle, "use_idle")
IMAP_BOOL_PREF(GetDownloadBodiesOnGetNewMail, SetDownloadBodiesOnGetNewMail, "download_bodies_on_get_new_mail")
IMAP_BOOL_PREF(GetAutoSyncOfflineStores, SetAutoSyncOfflineStores, "autosync_offline_stores")
IMAP_CHAR_PREF(GetAdminUrl, SetAdminUrl, "admin_url")
IMAP_CHAR_PREF(GetPersonalNamespace, SetPersonalNamespace, "namespace.personal")
IMAP_CHAR_PREF(GetPublicNamespace, SetPublicNamespace, "namespace.public")
IMAP_CHAR_PREF(GetOtherUsersNamespace, SetOtherUsersNamespace, "namespace.other_users")
#undef IMAP_INT_PREF
#undef IMAP_BOOL_PREF
#undef IMAP_CHAR_PREF

NS_IMETHODIMP nsImapIncomingServer::GetMaximumConnectionsNumber(int32_t* aNumber) {
  // Reading can also write: ConnectionLimit stores a corrected value when the preference is
  // unusable.
  NS_ENSURE_ARG_POINTER(aNumber);
  *aNumber = ConnectionLimit();
  return NS_OK;
}
// Stored as given. A value such as 0 or -3 is put right by ConnectionLimit at the next read, not
// here.
NS_IMETHODIMP nsImapIncomingServer::SetMaximumConnectionsNumber(int32_t aNumber) {
  return SetIntValue("max_cached_connections", aNumber);
}
NS_IMETHODIMP nsImapIncomingServer::GetTimeOutLimits(int32_t* aMinutes) {
  NS_ENSURE_ARG_POINTER(aMinutes);
  *aMinutes = TimeoutMinutes();
  return NS_OK;
}
// Not checked here either; TimeoutMinutes replaces a value outside 1 to 29 when it is next read.
NS_IMETHODIMP nsImapIncomingServer::SetTimeOutLimits(int32_t aMinutes) { return SetIntValue("timeout", aMinutes); }

// 0 or unreadable means 5, below 1 means 1; either is written back.
int32_t nsImapIncomingServer::ConnectionLimit() {
  // The result is at least 1, which FindConnectionForUrl needs: with a limit of 0 its size test
  // would not let even a first connection be made. The two repairs differ, as -3 becomes 1 while 0
  // becomes 5.
  int32_t limit = 0;
  if (NS_FAILED(GetIntValue("max_cached_connections", &limit)) || limit == 0) {
    limit = kDefaultConnections;
    SetIntValue("max_cached_connections", limit);
  } else if (limit < 1) {
    limit = 1;
    SetIntValue("max_cached_connections", limit);
  }
  return limit;
}

// Gives a value from 1 to 29. One outside that range is not moved to the nearer end but replaced
// by 29, so 0 and 45 both give 29, and the replacement is written back to the preference.
int32_t nsImapIncomingServer::TimeoutMinutes() {
  int32_t minutes = 0;
  if (NS_FAILED(GetIntValue("timeout", &minutes)) || minutes < 1 || minutes > kDefaultTimeout) {
    minutes = kDefaultTimeout;
    SetIntValue("timeout", minutes);
  }
  return minutes;
}

NS_IMETHODIMP nsImapIncomingServer::GetServerDirectory(nsACString& aDirectory) {
  return GetCharValue("server_sub_directory", aDirectory);
}

// The host session list hears of the new directory only when it was saved and the server has a
// key. Namespace references are recomputed in either case, which does nothing while no folder tree
// exists. The result is that of saving the preference.
NS_IMETHODIMP nsImapIncomingServer::SetServerDirectory(const nsACString& aDirectory) {
  nsresult rv = SetCharValue("server_sub_directory", aDirectory);
  nsRefPtr<nsImapHostSessionList> hosts;
  if (NS_SUCCEEDED(rv) && NS_SUCCEEDED(HostSessionList(getter_AddRefs(hosts))) && !mKey.empty())
    hosts->SetOnlineDirForHost(mKey.get(), nsCString(aDirectory).get());
  ResetNamespaceReferences();
  return rv;
}

NS_IMETHODIMP nsImapIncomingServer::GetDeleteModel(int32_t* aModel) {
  if (!aModel) return NS_ERROR_INVALID_ARG;
  return GetIntValue("delete_model", aModel);
}

// The host list keeps the model as two flags, and both are written each time so that the former
// model leaves nothing behind. Model 1 gives (move to trash, hide deleted), model 0 gives (no
// move, show deleted), and other values clear both flags.
NS_IMETHODIMP nsImapIncomingServer::SetDeleteModel(int32_t aModel) {
  nsresult rv = SetIntValue("delete_model", aModel);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapHostSessionList> hosts;
  rv = HostSessionList(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  hosts->SetDeleteIsMoveToTrashForHost(mKey.get(), aModel == 1);
  hosts->SetShowDeletedMessagesForHost(mKey.get(), aModel == 0);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetOverrideNamespaces(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  return GetBoolValue("override_namespaces", aValue);
}
// The connection threads look at the host session list, so it is told as well as the preference.
// Without a key there is no record to address, and then just the preference is written.
NS_IMETHODIMP nsImapIncomingServer::SetOverrideNamespaces(PRBool aValue) {
  nsRefPtr<nsImapHostSessionList> hosts;
  if (!mKey.empty() && NS_SUCCEEDED(HostSessionList(getter_AddRefs(hosts))))
    hosts->SetNamespacesOverridableForHost(mKey.get(), aValue);
  return SetBoolValue("override_namespaces", aValue);
}
NS_IMETHODIMP nsImapIncomingServer::GetUsingSubscription(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  return GetBoolValue("using_subscription", aValue);
}
// Works like SetOverrideNamespaces: list first, preference second, and the result is that of the
// preference. DiscoveryDone reads the preference, not the list.
NS_IMETHODIMP nsImapIncomingServer::SetUsingSubscription(PRBool aValue) {
  nsRefPtr<nsImapHostSessionList> hosts;
  if (!mKey.empty() && NS_SUCCEEDED(HostSessionList(getter_AddRefs(hosts))))
    hosts->SetHostIsUsingSubscription(mKey.get(), aValue);
  return SetBoolValue("using_subscription", aValue);
}

NS_IMETHODIMP nsImapIncomingServer::GetManageMailAccountUrl(nsACString& aUrl) {
  aUrl.assign(mManageMailAccountUrl);
  return NS_OK;
}
// Kept in memory only, with no preference behind it. SetMailServerUrls overwrites the same member
// when a server reports its address.
NS_IMETHODIMP nsImapIncomingServer::SetManageMailAccountUrl(const nsACString& aUrl) {
  mManageMailAccountUrl.assign(aUrl);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetIsAOLServer(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = (mCapability & kAOLImapCapability) != 0;
  return NS_OK;
}
// The answer is one bit of mCapability. Only this mask changes, not the preference or the host
// list, and the next SetCapability replaces the mask as a whole, this bit included.
NS_IMETHODIMP nsImapIncomingServer::SetIsAOLServer(PRBool aValue) {
  if (aValue) {
    mCapability |= kAOLImapCapability;
  } else {
    mCapability &= ~kAOLImapCapability;
  }
  return NS_OK;
}

// A missing or empty preference gives "Trash", so callers can compare and search without testing
// for an empty name. The result is NS_OK in each case.
NS_IMETHODIMP nsImapIncomingServer::GetTrashFolderName(nsAString& aName) {
  nsresult rv = GetUnicharValue("trash_folder_name", aName);
  if (NS_FAILED(rv) || aName.empty()) aName = Utf16("Trash");
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::SetTrashFolderName(const nsAString& aName) {
  // The folder of the old name is the trash no more.
  nsString old;
  // The old name has to be read before the preference is overwritten at the end. It is converted
  // to modified UTF-7 because online names are kept in that form, and the comparison is with a
  // folder's whole online name.
  GetTrashFolderName(old);
  nsCString oldName;
  CopyUTF16toMUTF7(old, oldName);
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (root) {
    root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
      nsCString online;
      aFolder->GetOnlineName(online);
      if (online == oldName) aFolder->ClearFlag(nsMsgFolderFlags::Trash);
    });
  }
  return SetUnicharValue("trash_folder_name", aName);
}

// Another user or host means another set of folders. The host is marked as not yet discovered and
// the folders as unconfirmed, so the next discovery has to confirm each again. Both steps run even
// if the base failed, and the base's result is returned.
NS_IMETHODIMP nsImapIncomingServer::OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) {
  nsresult rv = nsMsgIncomingServer::OnUserOrHostNameChanged(aOldName, aNewName);
  nsRefPtr<nsImapHostSessionList> hosts;
  if (NS_SUCCEEDED(HostSessionList(getter_AddRefs(hosts)))) hosts->SetHaveWeEverDiscoveredFoldersForHost(mKey.get(), PR_FALSE);
  ResetFoldersToUnverified();
  return rv;
}

NS_IMETHODIMP nsImapIncomingServer::PerformExpand(nsIMsgWindow* aMsgWindow) {
  // Expanding without a known password ends here with NS_OK, so no discovery is started that would
  // need one. Callers cannot tell from the result whether a discovery began.
  nsCString password;
  GetPassword(password);
  if (password.empty()) return NS_OK;
  // Only the question whether a password exists mattered, so this copy is overwritten before its
  // memory is released.
  std::fill(password.begin(), password.end(), '\0');
  // Must come before the discovery: PossibleImapMailbox sets the mark again on what is listed, and
  // DiscoveryDone takes the folders still without it as gone. Done later, it would wipe out fresh
  // confirmations.
  ResetFoldersToUnverified();
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  // This server is passed as the URL's listener, so the end of the listing arrives in
  // OnStopRunningUrl, which calls DiscoveryDone if it succeeded.
  return service->DiscoverAllFolders(thread, root, this, aMsgWindow, nullptr);
}

// The personal filing cabinet: local folders of the Local Folders
// account, named by strings 5062-5064.
namespace {
// Gives an empty string when the bundle or the string is missing, which the callers below test
// for. The bundle allocates the text, so it is copied and then freed; freeing null does no harm.
nsString ImapText(int32_t aId) {
  nsString text;
  nsCOMPtr<nsIStringBundle> bundle;
  PRUnichar* s = nullptr;
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle &&
      NS_SUCCEEDED(bundle->GetStringFromID(aId, &s)) && s)
    text.assign(s);
  NS_Free(s);
  return text;
}
}  // namespace

// The test for an empty cabinet name matters: if the string could not be loaded, an empty folder
// name would otherwise compare equal and count as the cabinet.
NS_IMETHODIMP nsImapIncomingServer::GetIsPFC(const nsACString& aFolderName, PRBool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  nsString name;
  CopyUTF8toUTF16(aFolderName, name);
  nsString cabinet = ImapText(5062);
  *aResult = !cabinet.empty() && name == cabinet;
  return NS_OK;
}

// The create flag is not used, since nothing is made here: the answer is the root of the Local
// Folders account. The caller gets an added reference, or null along with the error.
NS_IMETHODIMP nsImapIncomingServer::GetPFC(PRBool, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService("@zoduvid.ezu/messenger/account-manager;1", &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> local;
  rv = accounts->GetLocalFoldersServer(getter_AddRefs(local));
  if (NS_FAILED(rv) || !local) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return local->GetRootFolder(aFolder);
}

namespace {
// Finds a child of the cabinet by its localized name and makes it if asked. Without aCreate a
// missing child is NS_ERROR_FAILURE, not NS_OK with a null folder.
nsresult CabinetChild(nsIImapIncomingServer* aServer, int32_t aId, PRBool aCreate, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> cabinet;
  nsresult rv = aServer->GetPFC(aCreate, getter_AddRefs(cabinet));
  if (NS_FAILED(rv) || !cabinet) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsString name = ImapText(aId);
  // Without this a missing string would go on to look up, or even create, a folder with no name.
  if (name.empty()) return NS_ERROR_FAILURE;
  rv = cabinet->GetChildNamed(name, aFolder);
  if (NS_SUCCEEDED(rv) && *aFolder) return NS_OK;
  if (!aCreate) return NS_ERROR_FAILURE;
  rv = cabinet->CreateSubfolder(name, nullptr);
  if (NS_FAILED(rv)) return rv;
  // CreateSubfolder hands back no folder, so the new one is fetched by a second look-up under the
  // same name.
  return cabinet->GetChildNamed(name, aFolder);
}
}  // namespace

NS_IMETHODIMP nsImapIncomingServer::GetReadMailPFC(PRBool aCreate, nsIMsgFolder** aFolder) {
  return CabinetChild(this, 5063, aCreate, aFolder);
}
NS_IMETHODIMP nsImapIncomingServer::GetSentMailPFC(PRBool aCreate, nsIMsgFolder** aFolder) {
  return CabinetChild(this, 5064, aCreate, aFolder);
}

NS_IMETHODIMP nsImapIncomingServer::GetDoingLsub(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mDoingLsub;
  return NS_OK;
}
// PossibleImapMailbox reads this while filling the subscribe dialog: names that arrive while it is
// set are added as subscribed. It has to match the listing under way before the first name comes
// in.
NS_IMETHODIMP nsImapIncomingServer::SetDoingLsub(PRBool aValue) {
  mDoingLsub = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::GetShuttingDown(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mShuttingDown;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::SetShuttingDown(PRBool aValue) {
  mShuttingDown = aValue;
  return NS_OK;
}

// Overrides of the server base ---------------------------------------------

NS_IMETHODIMP nsImapIncomingServer::SetKey(const nsACString& aKey) {
  // The base goes first because the calls below use mKey.
  nsresult rv = nsMsgIncomingServer::SetKey(aKey);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapHostSessionList> hosts;
  rv = HostSessionList(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  // The record has to exist before the setters below, which are refused with an error for an
  // unknown key. From here on the host list is filled from the stored preferences, so that
  // connections find the account's settings before any login.
  hosts->AddHost(mKey.get(), this);
  int32_t model = 1;
  GetIntValue("delete_model", &model);
  hosts->SetDeleteIsMoveToTrashForHost(mKey.get(), model == 1);
  hosts->SetShowDeletedMessagesForHost(mKey.get(), model == 0);
  nsCString dir;
  GetServerDirectory(dir);
  if (!dir.empty()) hosts->SetOnlineDirForHost(mKey.get(), dir.get());
  nsCString personal, shared, others;
  GetPersonalNamespace(personal);
  GetPublicNamespace(shared);
  GetOtherUsersNamespace(others);
  // With no namespace at all the personal one is the empty prefix.
  if (personal.empty() && shared.empty() && others.empty()) personal.assign("\"\"");
  // The personal namespace is handed over in every case, the other two only when set. With all
  // three preferences empty the personal one is a pair of quotes, that is, an explicit empty
  // prefix. With just the public one set, the personal value passed is the empty string.
  hosts->SetHostNamespaceFromPref(mKey.get(), personal.get(), kPersonalNamespace);
  if (!shared.empty()) hosts->SetHostNamespaceFromPref(mKey.get(), shared.get(), kPublicNamespace);
  if (!others.empty()) hosts->SetHostNamespaceFromPref(mKey.get(), others.get(), kOtherUsersNamespace);
  // The capability learnt earlier was stored by SetCapability. Handing it on here gives the host
  // list a value before the server has been asked again.
  int32_t capability = 0;
  if (NS_SUCCEEDED(GetCapabilityPref(&capability))) hosts->SetCapabilityForHost(mKey.get(), uint32_t(capability));
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.assign("imap");
  return NS_OK;
}

// Prefers the e-mail address of the account's first identity and falls back to user@host. It fails
// only when there is no address and the user or the host is missing too.
NS_IMETHODIMP nsImapIncomingServer::GetConstructedPrettyName(nsAString& aName) {
  nsString address;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService("@zoduvid.ezu/messenger/account-manager;1");
  nsCOMPtr<nsIMsgIdentity> identity;
  if (accounts && NS_SUCCEEDED(accounts->GetFirstIdentityForServer(this, getter_AddRefs(identity))) && identity) {
    nsCString email;
    identity->GetEmail(email);
    address = Utf16(email);
  }
  if (address.empty()) {
    nsCString user, host;
    GetUsername(user);
    GetHostName(host);
    if (user.empty() || host.empty()) return NS_ERROR_FAILURE;
    address = Utf16(std::string(user) + "@" + std::string(host));
  }
  const PRUnichar* params[] = {address.get()};
  nsCOMPtr<nsIStringBundle> bundle;
  PRUnichar* formatted = nullptr;
  // The formatted text is allocated by the bundle and freed after copying. If the bundle or its
  // string cannot be had, the bare address is the name, so the caller still gets one.
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle &&
      NS_SUCCEEDED(bundle->FormatStringFromID(kPrettyNameString, params, 1, &formatted)) && formatted) {
    aName.assign(formatted);
    NS_Free(formatted);
  } else {
    aName = address;
  }
  return NS_OK;
}

// Builds the name from user, host and port and does not look at identities, unlike
// GetConstructedPrettyName. It also accepts an empty user or host.
NS_IMETHODIMP nsImapIncomingServer::GeneratePrettyName(nsAString& aName) {
  nsCString user, host;
  GetUsername(user);
  GetHostName(host);
  std::string text = std::string(user) + "@" + std::string(host);
  int32_t port = 0, socketType = 0;
  GetPort(&port);
  GetSocketType(&socketType);
  int32_t defaultPort = socketType == 3 ? 993 : 143;
  // The port shows only when it is set and differs from the default for the socket type. Port 993
  // with type 3 gives user@host, the same port with another type gives user@host:993, and port 0
  // adds nothing.
  if (port >= 1 && port != defaultPort) text += ":" + std::to_string(port);
  nsString address = Utf16(text);
  const PRUnichar* params[] = {address.get()};
  nsCOMPtr<nsIStringBundle> bundle;
  PRUnichar* formatted = nullptr;
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle &&
      NS_SUCCEEDED(bundle->FormatStringFromID(kPrettyNameString, params, 1, &formatted)) && formatted) {
    aName.assign(formatted);
    NS_Free(formatted);
  } else {
    aName = address;
  }
  return NS_OK;
}

// Cached connections were opened with the former type, so they are told to end when it changes.
// Starting from -1 makes a type that could not be read count as a change. Setting the same type
// again leaves the connections alone.
NS_IMETHODIMP nsImapIncomingServer::SetSocketType(int32_t aType) {
  int32_t old = -1;
  GetSocketType(&old);
  if (old != aType) CloseCachedConnections();
  return nsMsgIncomingServer::SetSocketType(aType);
}

// Until a login has succeeded in this session a background check would have to ask for the
// password; SetUserAuthenticated turns this off.
NS_IMETHODIMP nsImapIncomingServer::GetServerRequiresPasswordForBiff(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = !mUserAuthenticated;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::GetCanBeDefaultServer(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// Looks in three places: the server's own preference, then a default stored under the host's name,
// then 10. In the first, -1 stands for not set, and a failed read is turned into it, so both lead
// on to the host default.
NS_IMETHODIMP nsImapIncomingServer::GetOfflineSupportLevel(int32_t* aLevel) {
  NS_ENSURE_ARG_POINTER(aLevel);
  if (NS_FAILED(GetIntValue("offline_support_level", aLevel))) *aLevel = -1;
  if (*aLevel != -1) return NS_OK;
  nsCString host;
  GetHostName(host);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  std::string name = "default_offline_support_level." + std::string(host);
  if (!prefs || NS_FAILED(prefs->GetIntPref(name.c_str(), aLevel))) *aLevel = 10;
  return NS_OK;
}

// There is no setting per server here, only a default stored under the host's name; without it the
// answer is true.
NS_IMETHODIMP nsImapIncomingServer::GetSupportsDiskSpace(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCString host;
  GetHostName(host);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  std::string name = "default_supports_diskspace." + std::string(host);
  if (!prefs || NS_FAILED(prefs->GetBoolPref(name.c_str(), aResult))) *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetFilterScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  *aScope = 3;
  return NS_OK;
}
// Computed from the offline state at the time of the call, so the answer can change while the
// server object lives.
NS_IMETHODIMP nsImapIncomingServer::GetSearchScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  *aScope = WeAreOffline() ? 0 : 2;
  return NS_OK;
}

// The capability booleans: true unless the branch says otherwise.
#define IMAP_CAN(_get, _name)                                    \
  NS_IMETHODIMP nsImapIncomingServer::_get(PRBool* aResult) {     \
    NS_ENSURE_ARG_POINTER(aResult);                              \
    if (NS_FAILED(mPrefBranch ? mPrefBranch->GetBoolPref(_name, aResult) : NS_ERROR_FAILURE)) \
      *aResult = PR_TRUE;                                        \
    return NS_OK;                                                \
  }
IMAP_CAN(GetIsSecureServer, "isSecureServer")
IMAP_CAN(GetCanSearchMessages, "canSearchMessages")
IMAP_CAN(GetCanEmptyTrashOnExit, "canEmptyTrashOnExit")
IMAP_CAN(GetCanCreateFolders, "canCreateFolders")
IMAP_CAN(GetCanFileMessages, "canFileMessages")
IMAP_CAN(GetCanCompactFoldersOnServer, "canCompactFoldersOnServer")
IMAP_CAN(GetCanUndoDeleteOnServer, "canUndoDeleteOnServer")
#undef IMAP_CAN

NS_IMETHODIMP nsImapIncomingServer::ForgetPassword() { return nsMsgIncomingServer::ForgetPassword(); }

// The connection cache --------------------------------------------------

uint32_t nsImapIncomingServer::CountConnections() {
  nsAutoMonitor mon(mMonitor);
  return uint32_t(mConnectionCache.size());
}

uint32_t nsImapIncomingServer::CountQueuedUrls() {
  nsAutoMonitor mon(mMonitor);
  return uint32_t(mUrlQueue.size());
}

// A connection that cannot say whether it is busy is not counted as idle. The number is a
// snapshot, as connections may start work once the monitor is released.
uint32_t nsImapIncomingServer::CountIdleConnections() {
  nsAutoMonitor mon(mMonitor);
  uint32_t idle = 0;
  for (const auto& connection : mConnectionCache) {
    PRBool busy = PR_FALSE, inbox = PR_FALSE;
    if (NS_SUCCEEDED(connection->IsBusy(&busy, &inbox)) && !busy) ++idle;
  }
  return idle;
}

// Returns true when the connection was dropped, after which the caller must not use it. Idle time
// equal to the limit already counts: with 29 minutes, a connection last active exactly 29 minutes
// ago goes. A null connection gives false.
bool nsImapIncomingServer::DropIfIdleTooLong(nsIImapProtocol* aConnection) {
  if (!aConnection) return false;
  int64_t limit = int64_t(TimeoutMinutes()) * kMinute;
  int64_t lastActive = 0;
  aConnection->GetLastActiveTimeStamp(&lastActive);
  if (sNow() - lastActive < limit) return false;
  // The cache may hold the last reference, and RemoveConnection gives it up, so this one keeps the
  // object alive for the call after it. Removing comes first so that no search can pick a
  // connection that is being ended.
  nsCOMPtr<nsIImapProtocol> keep = aConnection;
  RemoveConnection(aConnection);
  aConnection->TellThreadToDie(PR_FALSE);
  return true;
}

// Makes a connection, initializes it for this server and adds it to the cache. The limit is not
// tested here; FindConnectionForUrl does that before calling, with mMonitor held so that the count
// cannot change in between.
nsresult nsImapIncomingServer::NewConnection(nsIEventTarget* aEventTarget, nsIImapProtocol** aConnection) {
  *aConnection = nullptr;
  nsresult rv;
  PRBool secure = PR_FALSE;
  GetUseSecAuth(&secure);
  if (secure) {
    // Getting the service here makes a missing security component fail early, before a connection
    // object exists or is counted.
    nsCOMPtr<nsISupports> psm = do_GetService("@zoduvid.ezu/psm;1", &rv);
    if (NS_FAILED(rv)) return rv;
  }
  static const nsCID kProtocolCID = NS_IMAPPROTOCOL_CID;
  nsCOMPtr<nsIImapProtocol> connection = do_CreateInstance(kProtocolCID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapHostSessionList> hosts;
  rv = HostSessionList(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  ++mConnectionsMade;
  rv = connection->Initialize(hosts, this, aEventTarget);
  // Kept even when Initialize failed: it leaves through RemoveConnection.
  {
    nsAutoMonitor mon(mMonitor);
    mConnectionCache.push_back(connection);
  }
  // The caller receives the connection together with the result of Initialize, so a failing result
  // does not mean that the pointer is null.
  connection.forget(aConnection);
  return rv;
}

nsresult nsImapIncomingServer::FindConnectionForUrl(nsIEventTarget* aEventTarget, nsIImapUrl* aUrl,
                                                    nsIImapProtocol** aConnection) {
  // Held for the whole search, so the cache cannot change between choosing a connection and
  // testing the limit. The monitor can be entered again by the same thread, which
  // DropIfIdleTooLong, RemoveConnection and NewConnection rely on when called from here.
  nsAutoMonitor mon(mMonitor);
  *aConnection = nullptr;
  int32_t limit = ConnectionLimit();
  nsCOMPtr<nsIImapProtocol> canRun, freeConnection, freeInbox;
  // Counts connections on the Inbox, busy or not. With a limit of 2, both on the Inbox and one of
  // them free, the free one may serve another folder. With only one on the Inbox, that one is kept
  // there.
  uint32_t inboxConnections = 0;
  bool canRunNow = false, canRunButBusy = false;
  for (size_t i = 0; i < mConnectionCache.size() && !canRunNow && !canRunButBusy;) {
    nsCOMPtr<nsIImapProtocol> connection = mConnectionCache[i];
    if (DropIfIdleTooLong(connection)) continue;  // the next entry moved into place i
    ++i;
    PRBool now = PR_FALSE, busyWait = PR_FALSE;
    // The connection itself judges whether it suits the URL: it can run it now, or it is the right
    // one but has to finish other work first. Either answer ends the search, because going on
    // could send the URL to a less fitting connection.
    if (NS_FAILED(connection->CanHandleUrl(aUrl, &now, &busyWait))) continue;
    if (now || busyWait) {
      canRun = connection;
      canRunNow = now;
      canRunButBusy = !now && busyWait;
      continue;
    }
    PRBool busy = PR_FALSE, inbox = PR_FALSE;
    if (NS_FAILED(connection->IsBusy(&busy, &inbox))) continue;
    if (inbox) ++inboxConnections;
    if (!busy && inbox && !freeInbox) freeInbox = connection;
    // A connection on the Inbox is not offered to other folders when two or more are allowed, so
    // that the Inbox stays selected somewhere. With a limit of 1 that would block the other
    // folders for good, so there it is offered.
    if (busy || (inbox && limit >= 2)) continue;
    if (!freeConnection) {
      freeConnection = connection;
    } else {
      char* selected = nullptr;
      connection->GetSelectedMailboxName(&selected);
      // A free connection without a selected folder is preferred.
      if (!selected || !*selected) freeConnection = connection;
      NS_Free(selected);
    }
  }
  if (canRun && DropIfIdleTooLong(canRun)) {
    canRun = nullptr;
    canRunNow = canRunButBusy = false;
  }
  if (freeConnection && DropIfIdleTooLong(freeConnection)) freeConnection = nullptr;
  // Every connection on the Inbox and no room for another: one of them
  // takes the URL while another stays there, or the URL would wait for a
  // connection that never comes.
  if (!freeConnection && freeInbox && inboxConnections >= 2 && int32_t(mConnectionCache.size()) >= limit &&
      !DropIfIdleTooLong(freeInbox))
    freeConnection = freeInbox;
  nsImapState state = 0;
  aUrl->GetRequiredImapState(&state);
  // From here the order of preference is: a connection that can run the URL now, waiting for the
  // right busy one, a new connection, a free one, and at last no connection at all.
  if (canRunNow) {
    canRun.forget(aConnection);
    return NS_OK;
  }
  // NS_OK with a null connection means the URL has to wait. GetImapConnectionAndLoadUrl then
  // queues it, instead of opening a second connection for work that belongs on this one.
  if (canRunButBusy) return NS_OK;
  // A new connection needs room in the cache and an event target. A free connection is reused in
  // preference to a new one, unless the URL requires state 1: with a limit of 5, three cached and
  // one free, such a URL still gets a fourth.
  if (int32_t(mConnectionCache.size()) < limit && aEventTarget && (!freeConnection || state == 1))
    return NewConnection(aEventTarget, aConnection);
  if (freeConnection) {
    freeConnection.forget(aConnection);
    return NS_OK;
  }
  if (int32_t(mConnectionCache.size()) >= limit) LogUrl("exceeded connection cache limit", aUrl);
  return NS_OK;
}

// Ends a URL that no connection will run, so that its listeners do not wait for ever. Both callers
// have left mMonitor by then, because the listeners run inside SetUrlState and may call back into
// this server.
void nsImapIncomingServer::EndUnrunUrl(nsIImapUrl* aUrl) {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  if (!mailUrl) return;
  LogUrl("ending url that cannot run", aUrl);
  // The base tells its listeners of a stop once and takes no more after.
  mailUrl->SetUrlState(PR_FALSE, NS_MSG_ERROR_URL_ABORTED);
}

NS_IMETHODIMP nsImapIncomingServer::GetImapConnectionAndLoadUrl(nsIEventTarget* aEventTarget, nsIURI* aUrl,
                                                               nsISupports* aConsumer) {
  nsCOMPtr<nsIImapUrl> url = do_QueryInterface(aUrl);
  if (!url) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIImapProtocol> connection;
  // An error ends the load here and the URL is not queued. A null connection without an error is
  // the case for the queue below.
  nsresult rv = FindConnectionForUrl(aEventTarget, url, getter_AddRefs(connection));
  if (NS_FAILED(rv)) return rv;
  if (connection) {
    rv = connection->LoadImapUrl(aUrl, aConsumer);
    // A refused load is tried once more on the same connection; the second result is final.
    if (NS_FAILED(rv)) rv = connection->LoadImapUrl(aUrl, aConsumer);
    return rv;
  }
  {
    nsAutoMonitor mon(mMonitor);
    // Nothing could ever take it: no connection is left and none may be made.
    if (mConnectionCache.empty() && !aEventTarget) {
      // The listeners told by EndUnrunUrl must not run under the monitor. nsAutoMonitor keeps
      // count of its entries, so leaving early does not make its destructor leave a second time.
      mon.Exit();
      EndUnrunUrl(url);
      return NS_MSG_ERROR_URL_ABORTED;
    }
    LogUrl("queuing url", url);
    // The two vectors run in parallel: the consumer at an index belongs to the URL at that index.
    // Whatever adds or removes an entry has to do so in both, under the monitor.
    mUrlQueue.push_back(url);
    mUrlConsumers.push_back(aConsumer);
  }
  // The monitor was free between the search and the queuing, so a connection may have finished its
  // work meanwhile without seeing this URL. Trying the queue at once keeps the URL from waiting
  // for the next occasion.
  return LoadNextQueuedUrl(nullptr, nullptr);
}

// Takes the connection out of the cache and does nothing to its thread; ending that is
// TellThreadToDie's work. A null or unknown connection is accepted and changes nothing. The erase
// may release the last reference, so callers that go on using the object hold their own.
NS_IMETHODIMP nsImapIncomingServer::RemoveConnection(nsIImapProtocol* aProtocol) {
  if (!aProtocol) return NS_OK;
  nsAutoMonitor mon(mMonitor);
  for (size_t i = 0; i < mConnectionCache.size(); ++i) {
    if (mConnectionCache[i] == aProtocol) {
      mConnectionCache.erase(mConnectionCache.begin() + long(i));
      break;
    }
  }
  return NS_OK;
}

// Works on a copy so that the connections are told with the monitor released: one that ends may
// call RemoveConnection, which changes the cache and needs the monitor. The copied references keep
// the objects alive until the loop is done. The cache is not cleared here.
NS_IMETHODIMP nsImapIncomingServer::CloseCachedConnections() {
  std::vector<nsCOMPtr<nsIImapProtocol>> connections;
  {
    nsAutoMonitor mon(mMonitor);
    connections = mConnectionCache;
  }
  for (size_t i = connections.size(); i-- > 0;) connections[i]->TellThreadToDie(PR_TRUE);
  return NS_OK;
}

// Sends the first connection that has this folder selected back to the authenticated state. A busy
// one is left as it is, and the search ends there too. The name is compared before the returned
// string is freed.
NS_IMETHODIMP nsImapIncomingServer::ResetConnection(const nsACString& aFolderName) {
  nsAutoMonitor mon(mMonitor);
  for (const auto& connection : mConnectionCache) {
    char* selected = nullptr;
    connection->GetSelectedMailboxName(&selected);
    bool same = selected && aFolderName == selected;
    NS_Free(selected);
    if (!same) continue;
    PRBool busy = PR_FALSE, inbox = PR_FALSE;
    connection->IsBusy(&busy, &inbox);
    if (!busy) connection->ResetToAuthenticatedState();
    break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::CloseConnectionForFolder(nsIMsgFolder* aFolder) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  // The online name is the folder's name below the server in its URI.
  nsCString uri, host, name;
  aFolder->GetURI(uri);
  GetHostName(host);
  // The connection reports its folder by online name, while a URI carries it in escaped form, so
  // the name is taken out of the URI and unescaped before comparing: "My%20Mail" is looked for as
  // "My Mail". Only a connection that is not busy is closed.
  if (NS_FAILED(ImapURI2FullName("imap:/", host.get(), uri.get(), name))) return NS_ERROR_NULL_POINTER;
  nsCString online = NS_UnescapeURL(name);
  nsAutoMonitor mon(mMonitor);
  for (const auto& connection : mConnectionCache) {
    char* selected = nullptr;
    connection->GetSelectedMailboxName(&selected);
    bool same = selected && online == selected;
    NS_Free(selected);
    if (!same) continue;
    PRBool busy = PR_FALSE, inbox = PR_FALSE;
    connection->IsBusy(&busy, &inbox);
    if (!busy) connection->TellThreadToDie(PR_TRUE);
    break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::PseudoInterruptMsgLoad(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                                          PRBool* aInterrupted) {
  nsAutoMonitor mon(mMonitor);
  nsresult rv = NS_OK;
  // Each cached connection is asked, since any of them may be loading from the folder. The result
  // is that of the last one asked; with an empty cache it is NS_OK and aInterrupted is left
  // untouched.
  for (const auto& connection : mConnectionCache) rv = connection->PseudoInterruptMsgLoad(aFolder, aMsgWindow, aInterrupted);
  return rv;
}

// Finds out whether a waiting URL was given up before it could run, which shows as a failed status
// on its channel, and if so ends it. With aDoomed true the listeners have been told, so the caller
// just drops the URL and does not end it again.
nsresult nsImapIncomingServer::DoomUrlWithFailedChannel(nsIImapUrl* aUrl, bool* aDoomed) {
  *aDoomed = false;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  if (!mailUrl) return NS_OK;
  nsIImapMockChannel* rawChannel = nullptr;
  aUrl->GetMockChannel(&rawChannel);
  // GetMockChannel hands over an added reference; dont_AddRef takes it without adding another, so
  // it is released once. A URL without a channel has no status to have failed and stays in the
  // queue.
  nsCOMPtr<nsIImapMockChannel> channel = dont_AddRef(rawChannel);
  if (!channel) return NS_OK;
  nsCOMPtr<nsIRequest> request = do_QueryInterface(channel);
  if (!request) return NS_ERROR_FAILURE;
  nsresult status = NS_OK;
  request->GetStatus(&status);
  if (NS_SUCCEEDED(status)) return NS_OK;
  *aDoomed = true;
  LogUrl("dooming url", aUrl);
  channel->Close();
  nsCOMPtr<nsICacheEntryDescriptor> entry;
  // The cache entry set aside for this load will not be filled, so it is doomed; otherwise a later
  // load of the same message could be served from it.
  if (NS_SUCCEEDED(mailUrl->GetMemCacheEntry(getter_AddRefs(entry))) && entry) entry->Doom();
  mailUrl->SetUrlState(PR_FALSE, NS_MSG_ERROR_URL_ABORTED);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::LoadNextQueuedUrl(nsIImapProtocol* aProtocol, PRBool* aResult) {
  // Held for the whole run, so two connections that finish together cannot both take the front
  // URL. The loop drops doomed URLs until one has been started or there is no connection for the
  // front one.
  nsAutoMonitor mon(mMonitor);
  bool started = false, startedOnProtocol = false, failedCreate = false;
  nsresult rv = NS_OK;
  while (!mUrlQueue.empty() && !started && !failedCreate) {
    nsCOMPtr<nsIImapUrl> url = mUrlQueue.front();
    LogUrl("considering playing queued url", url);
    bool doomed = false;
    rv = DoomUrlWithFailedChannel(url, &doomed);
    if (NS_FAILED(rv)) return rv;
    bool remove = doomed;
    if (!doomed) {
      nsCOMPtr<nsISupports> consumer = mUrlConsumers.front();
      LogUrl("creating protocol instance to play queued url", url);
      nsCOMPtr<nsIImapProtocol> connection;
      // The null event target means no connection is made here: a queued URL runs on an existing
      // one or goes on waiting.
      rv = FindConnectionForUrl(nullptr, url, getter_AddRefs(connection));
      if (connection) {
        LogUrl("playing queued url", url);
        nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
        rv = connection->LoadImapUrl(uri, consumer);
        // The URL leaves the queue even if loading it failed, with that failure returned. Kept at
        // the front, it would hold up the URLs behind it.
        started = remove = true;
        startedOnProtocol = aProtocol && connection == aProtocol;
      } else {
        LogUrl("failed creating protocol instance to play queued url", url);
        // Stops at the front URL when nothing can take it. Later URLs do not overtake it, even if
        // a connection would suit them.
        failedCreate = true;
      }
    }
    if (remove) {
      mUrlQueue.erase(mUrlQueue.begin());
      mUrlConsumers.erase(mUrlConsumers.begin());
    }
  }
  // True only if the URL went to the very connection that asked, which tells it that it has work
  // again. A URL started on another connection gives false, and so does an empty queue.
  if (aResult) *aResult = startedOnProtocol;
  return rv;
}

NS_IMETHODIMP nsImapIncomingServer::RetryUrl(nsIImapUrl* aImapUrl) {
  if (!aImapUrl) return NS_ERROR_NULL_POINTER;
  LogUrl("creating protocol instance to retry queued url", aImapUrl);
  // The current thread serves as event target, so unlike LoadNextQueuedUrl this may open a new
  // connection for the URL.
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  nsCOMPtr<nsIImapProtocol> connection;
  nsresult rv = FindConnectionForUrl(thread, aImapUrl, getter_AddRefs(connection));
  if (connection) {
    LogUrl("retrying  url", aImapUrl);
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aImapUrl);
    rv = connection->LoadImapUrl(uri, nullptr);
  }
  return rv;
}

// A connection failed (refused login, unreachable host, lost server):
// every URL still queued would meet the same server and login, so each
// ends now with 0x8055001b instead of waiting for a connection that will
// not come. Doomed ones have heard already.
NS_IMETHODIMP nsImapIncomingServer::AbortQueuedUrls() {
  // The queue is walked backwards and the collected list backwards again, so URLs end in the order
  // they were queued: A, B, C are collected as C, B, A and ended as A, B, C.
  std::vector<nsCOMPtr<nsIImapUrl>> ended;
  {
    nsAutoMonitor mon(mMonitor);
    for (size_t i = mUrlQueue.size(); i-- > 0;) {
      bool doomed = false;
      nsresult rv = DoomUrlWithFailedChannel(mUrlQueue[i], &doomed);
      if (NS_FAILED(rv)) return rv;
      if (!doomed) ended.push_back(mUrlQueue[i]);
    }
    // Emptied before any listener runs. A listener that loads a new URL in answer to the abort
    // then adds it to a fresh queue, where this clearing cannot take it away.
    mUrlQueue.clear();
    mUrlConsumers.clear();
  }
  for (size_t i = ended.size(); i-- > 0;) EndUnrunUrl(ended[i]);
  return NS_OK;
}

// Server sink ---------------------------------------------------------------

// Discovery --------------------------------------------------------------

NS_IMETHODIMP nsImapIncomingServer::GetRootFolder(nsIMsgFolder** aFolder) {
  // The base makes or finds the root; each call then tells it again which server it belongs to.
  // Asking for the IID of nsImapMailFolder gives the concrete class, a pattern used throughout
  // this code to reach methods that nsIMsgFolder does not have.
  nsresult rv = nsMsgIncomingServer::GetRootFolder(aFolder);
  nsRefPtr<nsImapMailFolder> root;
  if (NS_SUCCEEDED(rv) && *aFolder) (*aFolder)->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (root) root->SetServerForRoot(this);
  return rv;
}

// One name a LIST or LSUB gave ('/' between levels). Missing parents are
// made first, top down, as no-select folders of the same namespace kind;
// a name deeper than kMaxFolderDepth, or holding CR, LF or NUL, is skipped.
NS_IMETHODIMP nsImapIncomingServer::PossibleImapMailbox(const char* aFolderPath, char aHierarchyDelim,
                                                       int32_t aBoxFlags, PRBool* aNewFolder) {
  if (!aNewFolder) return NS_ERROR_NULL_POINTER;
  *aNewFolder = PR_FALSE;
  if (!aFolderPath || !*aFolderPath) return NS_ERROR_FAILURE;
  std::string path(aFolderPath);
  if (path.find_first_of("\r\n") != std::string::npos) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("skipping listed name with a line end:%s", NS_EscapeUnsafeBytes(nsCString(path)).get()));
    return NS_OK;
  }
  // A listing may give no delimiter, as for a flat mailbox; "/" then stands in, which leaves the
  // names as they are.
  char delimiter = aHierarchyDelim ? aHierarchyDelim : '/';
  uint32_t boxFlags = uint32_t(aBoxFlags);
  // A name listed with its delimiter behind it may be a directory only: it
  // is listed again on its own to learn whether it can be selected.
  bool explicitlyVerify = false;
  if (!path.empty() && (path.back() == '/' || path.back() == delimiter)) {
    // "Work/" becomes "Work" and is marked for checking. A namespace is exempt, since its prefix
    // is expected to end in the delimiter.
    path.pop_back();
    explicitlyVerify = !(boxFlags & kImapBoxNamespace);
  }
  if (path.empty()) return NS_OK;
  if (mDoingSubscribeDialog) {
    // The dialog's tree alone, the folder tree is left as it is.
    nsCOMPtr<nsISubscribableServer> inner;
    if (NS_FAILED(Inner(getter_AddRefs(inner)))) return NS_OK;
    inner->SetDelimiter(delimiter);
    if (boxFlags & kImapBoxNamespace) return NS_OK;
    bool noSelect = (boxFlags & kImapBoxNoSelect) != 0;
    // The arguments say: subscribed, subscribable, and change an existing entry. A no-select name
    // is added as neither subscribed nor subscribable, yet still shows as a level of the tree.
    // Entries found in the general listing are changed only by the later LSUB names.
    return inner->AddTo(nsCString(path), mDoingLsub && !noSelect, !noSelect, mDoingLsub);
  }
  std::vector<std::string> segments;
  // Splits at "/" and keeps empty parts: "a/b" gives "a" and "b", while "a//b" gives an empty part
  // in the middle, which the loop below refuses.
  for (size_t at = 0;;) {
    size_t slash = path.find('/', at);
    segments.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // Tested before any folder is touched, so a name that is too deep leaves no half-built chain of
  // parents behind.
  if (segments.size() > kMaxFolderDepth) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("skipping listed name deeper than %u levels", kMaxFolderDepth));
    return NS_OK;
  }
  // INBOX is the one mailbox name IMAP treats without regard to case, so it gets one spelling
  // here: "inbox/Sent" becomes "INBOX/Sent" and finds the same parent as "Inbox/Sent". Deeper
  // levels keep their case.
  if (segments[0].size() == 5 && strncasecmp(segments[0].c_str(), "inbox", 5) == 0) {
    segments[0] = "INBOX";
    if (segments.size() == 1 && delimiter == '|') delimiter = '/';
  }
  nsCOMPtr<nsIMsgFolder> rootFolder;
  nsresult rv = GetRootFolder(getter_AddRefs(rootFolder));
  if (NS_FAILED(rv) || !rootFolder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsRefPtr<nsImapMailFolder> folder;
  rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  int32_t deleteModel = 1;
  GetDeleteModel(&deleteModel);
  PRBool offline = PR_FALSE;
  GetOfflineDownload(&offline);
  // What a listing tells of one folder; a missing parent is told it as a
  // no-select folder of the same namespace kind.
  auto confirm = [&](nsImapMailFolder* aFolder, const std::string& aFull, uint32_t aBoxFlags, bool aVerify) {
    // This is the mark DiscoveryDone goes by; without it a listed folder would be taken for one
    // the server no longer has.
    aFolder->SetVerifiedAsOnlineFolder(true);
    aFolder->SetHierarchyDelimiter(delimiter);
    // A folder reported as trash is flagged so only under delete model 1, the model that moves
    // deleted messages there.
    if ((aBoxFlags & kImapBoxTrash) && deleteModel == 1) aFolder->SetFlag(nsMsgFolderFlags::Trash);
    aFolder->SetBoxFlags(aBoxFlags);
    aFolder->SetExplicitlyVerify(aVerify);
    if ((aBoxFlags & kImapBoxNewlyCreated) && offline) aFolder->SetFlag(nsMsgFolderFlags::Offline);
    // The tree uses "/" between levels, but the server has to be given its own delimiter:
    // "Work/Reports" is kept as "Work.Reports" when that is ".". The name is stored only if it
    // differs, so an ordinary listing changes nothing.
    std::string online = aFull;
    if (delimiter != '/') {
      for (char& c : online) {
        if (c == '/') c = delimiter;
      }
    }
    nsCString stored;
    aFolder->GetOnlineName(stored);
    if (stored != online) aFolder->SetOnlineName(online);
  };
  std::string full;
  bool created = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& leaf = segments[i];
    // Ends the walk at the empty level. Parents passed before it, such as "a" in this case, stay
    // as found or made.
    if (leaf.empty()) return NS_OK;  // "a//b": no such level
    full += (i ? "/" : "") + leaf;
    bool last = i + 1 == segments.size();
    nsRefPtr<nsImapMailFolder> child = folder->FindChild(leaf);
    if (!child) {
      // A missing parent takes over from the listed name just the bits under the mask, plus
      // no-select, because nothing else is known of it yet. If the server lists that parent itself
      // later, its own flags replace these.
      uint32_t flags = last ? boxFlags : ((boxFlags & 0x1C0) | kImapBoxNoSelect);
      rv = folder->CreateClientSubfolderInfo(full, leaf, delimiter, flags, getter_AddRefs(child));
      if (NS_FAILED(rv)) return rv;
      if (last) {
        created = true;
      } else {
        // The parent was inferred from its child's name and not listed, so it is marked for
        // checking; DiscoveryDone then asks the server about it alone. A parent that existed
        // before is left as it was.
        confirm(child, full, flags, true);
        // Lets go of the summary database, so that a long listing does not leave one held for each
        // folder it made.
        child->SetMsgDatabase(nullptr);
      }
    }
    folder = child;
  }
  *aNewFolder = created;
  // Done for known folders as well as new ones, as it is this call that confirms them. aNewFolder
  // has been set by now and is true only if the last level was made, not if just a parent was.
  confirm(folder, full, boxFlags, explicitlyVerify);
  if (created) folder->SetMsgDatabase(nullptr);
  return NS_OK;
}

// After a discovery that succeeded: what the server no longer lists goes,
// unless it or a descendant was confirmed or holds offline work. A
// discovery cut short removes nothing.
NS_IMETHODIMP nsImapIncomingServer::DiscoveryDone() {
  // In the dialog the names went to its own tree and confirmed no folders here, so judging the
  // folder tree now would take listed folders for missing ones.
  if (mDoingSubscribeDialog) return NS_OK;
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return NS_OK;
  rootFolder->ApplyIdentityFolderFlags();
  // One trash: with several marked, the one named like the trash keeps it.
  std::vector<nsRefPtr<nsImapMailFolder>> trash;
  root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
    uint32_t flags = 0;
    aFolder->GetFlags(&flags);
    if (flags & nsMsgFolderFlags::Trash) trash.push_back(aFolder);
  });
  // Names are compared in UTF-8 as the user sees them, not as online names. A single marked folder
  // keeps its flag whatever it is called.
  if (trash.size() > 1) {
    nsString trashName;
    GetTrashFolderName(trashName);
    nsCString wanted;
    CopyUTF16toUTF8(trashName, wanted);
    for (const auto& folder : trash) {
      nsString pretty;
      folder->GetName(pretty);
      nsCString name;
      CopyUTF16toUTF8(pretty, name);
      if (name != wanted) folder->ClearFlag(nsMsgFolderFlags::Trash);
    }
  }
  PRBool usingSubscription = PR_TRUE;
  GetUsingSubscription(&usingSubscription);
  // Collected first and handled afterwards, because the loop below removes folders and that would
  // change the tree while it is being walked. The references keep a folder valid even if its
  // parent is removed before its turn.
  std::vector<nsRefPtr<nsImapMailFolder>> unverified;
  root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
    if (!aFolder->GetVerifiedAsOnlineFolder() || aFolder->GetExplicitlyVerify()) unverified.push_back(aFolder);
  });
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  for (const auto& folder : unverified) {
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    // A virtual folder is a saved search known only locally, so its absence from the server's list
    // means nothing.
    if (flags & nsMsgFolderFlags::Virtual) continue;
    bool verifiedBelow = false;
    folder->ForEachDescendant([&](nsImapMailFolder* aChild) {
      // The folder itself is left out of the count; what matters is whether something below it was
      // confirmed. If "Work/Reports" was listed but "Work" was not, "Work" has to stay, or its
      // child would go with it.
      if (aChild != folder.get()) verifiedBelow |= aChild->GetVerifiedAsOnlineFolder();
    });
    if (!usingSubscription || folder->GetExplicitlyVerify() || verifiedBelow) {
      // Not seen in this listing, but it may still be there: ask for it alone.
      folder->SetExplicitlyVerify(false);
      // The mark was cleared above, so the folder is not asked about again at each later
      // discovery. A namespace is not asked for, as its prefix need not be a mailbox. No listener
      // is passed, so the answer does not start another DiscoveryDone.
      if (!(folder->GetBoxFlags() & kImapBoxNamespace) && service && thread)
        service->ListFolder(thread, static_cast<nsIMsgFolder*>(folder.get()), nullptr, nullptr);
      continue;
    }
    // Work queued offline in it or below it, or a folder made offline the
    // server cannot list yet, keeps it: the playback creates it or tells
    // why it could not, instead of the queue going with the summary.
    bool holds = HoldsOfflineWork(folder);
    // Removing a folder takes its descendants along, so work waiting anywhere below counts as much
    // as its own.
    folder->ForEachDescendant([&](nsImapMailFolder* aChild) { holds = holds || HoldsOfflineWork(aChild); });
    if (holds) {
      nsCString online;
      folder->GetOnlineName(online);
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
             ("keeping %s, not listed by the server: offline work waits for it", NS_EscapeUnsafeBytes(online).get()));
      continue;
    }
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    nsRefPtr<nsImapMailFolder> imapParent;
    if (parent) parent->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapParent));
    // Reached only when subscriptions are in use and the folder was not listed, needs no check,
    // has no confirmed descendant and no offline work waiting in it or below.
    if (imapParent) imapParent->RemoveSubFolder(folder);
  }
  return NS_OK;
}

void nsImapIncomingServer::ResetFoldersToUnverified() {
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return;
  // Just the mark changes; nothing is removed here. The folders keep their content and stay
  // visible while the next listing confirms them.
  root->ForEachDescendant([](nsImapMailFolder* aFolder) { aFolder->SetVerifiedAsOnlineFolder(false); });
}

nsRefPtr<nsImapMailFolder> nsImapIncomingServer::FindOnlineFolder(const char* aOnlineName) {
  if (!aOnlineName || !*aOnlineName) return nullptr;
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return nullptr;
  // Online names have to match exactly, except for the Inbox, which is found in any spelling. The
  // result is null if no folder has the name or there is no tree.
  std::string_view wanted(aOnlineName);
  bool inbox = wanted.size() == 5 && strncasecmp(aOnlineName, "INBOX", 5) == 0;
  nsRefPtr<nsImapMailFolder> found;
  root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
    // The walk cannot be broken off, so once there is a match the remaining folders are passed
    // over and the first one counts.
    if (found) return;
    nsCString online;
    aFolder->GetOnlineName(online);
    if (std::string_view(online) == wanted ||
        (inbox && online.size() == 5 && strncasecmp(online.get(), "INBOX", 5) == 0))
      found = aFolder;
  });
  return found;
}

NS_IMETHODIMP nsImapIncomingServer::FolderNeedsACLInitialized(const char* aFolderName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsRefPtr<nsImapMailFolder> folder = FindOnlineFolder(aFolderName);
  if (folder) folder->GetFolderNeedsACLListed(aResult);
  return NS_OK;
}
// Rights the server reported go to the folder of that canonical name.
NS_IMETHODIMP nsImapIncomingServer::AddFolderRights(const char* aMailboxName, const char* aUserName,
                                                    const char* aRights) {
  nsImapMailFolder* folder = aMailboxName ? nsImapMailFolder::FindOnServer(this, aMailboxName) : nullptr;
  // Rights for a folder that is not in the tree are dropped without an error. A null user name or
  // null rights are passed on as empty strings.
  if (!folder) return NS_OK;
  return folder->AddFolderRights(nsCString(aUserName ? aUserName : ""), nsCString(aRights ? aRights : ""));
}
NS_IMETHODIMP nsImapIncomingServer::RefreshFolderRights(const char* aFolderPath) {
  nsImapMailFolder* folder = aFolderPath ? nsImapMailFolder::FindOnServer(this, aFolderPath) : nullptr;
  return folder ? folder->RefreshFolderRights() : NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::OnlineFolderDelete(const char*) { return NS_OK; }
NS_IMETHODIMP nsImapIncomingServer::OnlineFolderCreateFailed(const char*) { return NS_OK; }
// The server renamed a folder (names canonical, "/" between levels).
NS_IMETHODIMP nsImapIncomingServer::OnlineFolderRename(nsIMsgWindow* aMsgWindow, const char* aOldName,
                                                       const char* aNewName) {
  if (!aOldName || !aNewName || !*aNewName || !*aOldName) return NS_ERROR_FAILURE;
  std::string newName(aNewName);
  // The length 3 is given because the set holds a NUL, at which a plain C string would end. A line
  // end in a name could break up a command line sent to the server later.
  if (newName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> rootFolder;
  GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return NS_ERROR_FAILURE;
  // Searches by canonical full name and compares exactly, with no special case for the Inbox as in
  // FindOnlineFolder.
  auto find = [&](const std::string& aName) {
    nsImapMailFolder* found = nullptr;
    root->ForEachDescendant([&](nsImapMailFolder* aFolder) {
      if (!found && aFolder->FullName() == aName) found = aFolder;
    });
    return found;
  };
  nsRefPtr<nsImapMailFolder> old = find(aOldName);
  // The old folder has to be known and the new name free, or the rename would put two folders
  // under one name. All checks come before the first change, so a refusal leaves the tree as it
  // was.
  if (!old || find(newName)) return NS_ERROR_FAILURE;
  size_t slash = newName.rfind('/');
  nsRefPtr<nsImapMailFolder> parent = root;
  // "Work/Reports" belongs below "Work", which must exist already; parents are not made here. A
  // name without a slash goes directly below the root.
  if (slash != std::string::npos && slash > 0) {
    parent = find(newName.substr(0, slash));
    if (!parent) return NS_ERROR_FAILURE;
  }
  // A folder never moves below itself.
  for (nsImapMailFolder* up = parent; up; ) {
    // Renaming "Work" to "Work/Old" is caught in the first round, since the new parent is the
    // folder itself. A deeper target is caught further up the chain.
    if (up == old.get()) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIMsgFolder> next;
    up->GetParent(getter_AddRefs(next));
    nsRefPtr<nsImapMailFolder> imap;
    if (next) next->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    up = imap.get();
  }
  // The local storage is renamed before the tree is. If that fails, the tree still shows the old
  // name and agrees with what is stored.
  nsresult rv = old->RenameLocal(newName, parent);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapMailFolder> renamed;
  rv = parent->RenameClient(aMsgWindow, old, aOldName, newName, getter_AddRefs(renamed));
  if (NS_FAILED(rv)) return rv;
  // The atom is made once and kept for the life of the process, so later renames use the same one.
  static nsIAtom* sRenamed = NS_NewAtom("RenameCompleted");
  renamed->NotifyFolderEvent(sRenamed);
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::FolderIsNoSelect(const char* aFolderName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsRefPtr<nsImapMailFolder> folder = FindOnlineFolder(aFolderName);
  uint32_t flags = 0;
  if (folder && NS_SUCCEEDED(folder->GetFlags(&flags))) *aResult = (flags & nsMsgFolderFlags::ImapNoselect) != 0;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::SetFolderAdminURL(const char*, const char*) { return NS_OK; }
NS_IMETHODIMP nsImapIncomingServer::FolderVerifiedOnline(const char* aFolderName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // An unknown folder counts as not verified.
  nsRefPtr<nsImapMailFolder> folder = FindOnlineFolder(aFolderName);
  *aResult = folder && folder->GetVerifiedAsOnlineFolder();
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::SetCapability(uint32_t aCapability) {
  // The value goes to three places: the member for IsAOLServer, the preference so that SetKey can
  // restore it the next time, and the host list for the connection threads. A bit set through
  // SetIsAOLServer is lost here unless aCapability carries it.
  mCapability = aCapability;
  SetCapabilityPref(int32_t(aCapability));
  nsRefPtr<nsImapHostSessionList> hosts;
  if (!mKey.empty() && NS_SUCCEEDED(HostSessionList(getter_AddRefs(hosts))))
    hosts->SetCapabilityForHost(mKey.get(), aCapability);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetImapStringByID(int32_t aMsgId, PRUnichar** aString) {
  NS_ENSURE_ARG_POINTER(aString);
  *aString = nullptr;
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle &&
      NS_SUCCEEDED(bundle->GetStringFromID(aMsgId, aString)) && *aString)
    return NS_OK;
  // A string that cannot be loaded still gives a text, such as "String ID 5047", so callers have
  // something to show and the missing string can be found. The result is allocated with its
  // terminating zero, and the caller frees it with NS_Free.
  nsString text = Utf16("String ID " + std::to_string(aMsgId));
  *aString = static_cast<PRUnichar*>(NS_Alloc((text.size() + 1) * sizeof(PRUnichar)));
  if (!*aString) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aString, text.c_str(), (text.size() + 1) * sizeof(PRUnichar));
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::FormatStringWithHostNameByID(int32_t aMsgId, PRUnichar** aString) {
  NS_ENSURE_ARG_POINTER(aString);
  *aString = nullptr;
  nsCString host;
  GetRealHostName(host);
  nsString hostName = Utf16(host);
  const PRUnichar* params[] = {hostName.get()};
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle &&
      NS_SUCCEEDED(bundle->FormatStringFromID(aMsgId, params, 1, aString)) && *aString)
    return NS_OK;
  // If formatting fails, the plain string is given instead, with its placeholder not filled in.
  return GetImapStringByID(aMsgId, aString);
}

// Through the window's prompt; without a window the alert goes to the
// log, its text escaped (there is no front end to show it).
NS_IMETHODIMP nsImapIncomingServer::FEAlert(const PRUnichar* aText, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIPrompt> prompt;
  if (aMsgWindow) aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
  if (prompt) return prompt->Alert(nullptr, aText);
  std::string text;
  // Characters outside ASCII are logged as "?", because the log takes bytes. A null text logs as
  // empty.
  for (const PRUnichar* p = aText; p && *p; ++p) text += *p < 0x80 ? char(*p) : '?';
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("alert:%s", NS_EscapeUnsafeBytes(nsCString(text)).get()));
  return NS_OK;
}

// "a1 NO [ALERT] text" shows as string 5049 followed by the text behind
// the tag and status word, ending in ".".
NS_IMETHODIMP nsImapIncomingServer::FEAlertFromServer(const char* aServerResponse, nsIMsgWindow* aMsgWindow) {
  if (!aMsgWindow || !aServerResponse || !*aServerResponse) return NS_OK;
  nsCOMPtr<nsIPrompt> prompt;
  aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
  if (!prompt) return NS_OK;
  PRUnichar* prefix = nullptr;
  GetImapStringByID(5049, &prefix);
  nsString text(prefix ? prefix : u"");
  NS_Free(prefix);
  if (text.empty()) return NS_OK;
  std::string response(aServerResponse);
  // Looks for the second space: in "a1 NO Mailbox is full" the text behind it starts at "Mailbox".
  // A response with fewer than two spaces is kept whole, as there is no tag and status word to cut
  // off.
  size_t first = response.find(' ');
  size_t second = first == std::string::npos ? std::string::npos : response.find(' ', first + 1);
  std::string message = second == std::string::npos ? response : response.substr(second + 1);
  if (message.size() >= 2 && message.back() != '.') message.back() = '.';
  nsString wide;
  CopyUTF8toUTF16(nsCString(message), wide);
  text.append(wide);
  return prompt->Alert(nullptr, text.get());
}

NS_IMETHODIMP nsImapIncomingServer::CommitNamespaces() {
  nsRefPtr<nsImapHostSessionList> hosts;
  nsresult rv = HostSessionList(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  return hosts->CommitNamespacesForHost(this);
}

NS_IMETHODIMP nsImapIncomingServer::PromptForPassword(char** aPassword, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aPassword);
  *aPassword = nullptr;
  nsCString user, host;
  // The real names are the ones used for the login and may differ from those the account was first
  // set up with, so they are what the prompt shows.
  GetRealUsername(user);
  GetRealHostName(host);
  nsString who;
  CopyUTF8toUTF16(nsCString(std::string(user) + "@" + std::string(host)), who);
  const PRUnichar* params[] = {who.get()};
  nsString text, title;
  nsCOMPtr<nsIStringBundle> bundle;
  PRUnichar* s = nullptr;
  if (NS_SUCCEEDED(NS_GetStringBundle(kImapStrings, getter_AddRefs(bundle))) && bundle) {
    if (NS_SUCCEEDED(bundle->FormatStringFromID(5047, params, 1, &s)) && s) text.assign(s);
    NS_Free(s);
    s = nullptr;
    if (NS_SUCCEEDED(bundle->GetStringFromID(5051, &s)) && s) title.assign(s);
    NS_Free(s);
  }
  PRBool okay = PR_FALSE;
  nsCString password;
  nsresult rv = GetPasswordWithUI(text, title, aMsgWindow, &okay, password);
  if (NS_FAILED(rv)) return rv;
  // A cancelled prompt is told by a code of its own, with *aPassword still null. It is tested
  // apart from the failures above, so callers should look for this code too and not just for an
  // error.
  if (rv == NS_MSG_PASSWORD_PROMPT_CANCELLED || !okay) return NS_MSG_PASSWORD_PROMPT_CANCELLED;
  *aPassword = static_cast<char*>(NS_Alloc(password.size() + 1));
  if (!*aPassword) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aPassword, password.c_str(), password.size() + 1);
  // The caller now owns a copy made with NS_Alloc, and this one is overwritten before its memory
  // goes back. The caller has to do the same with its own.
  std::fill(password.begin(), password.end(), '\0');
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetUserAuthenticated(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mUserAuthenticated;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::SetUserAuthenticated(PRBool aAuthenticated) {
  mUserAuthenticated = aAuthenticated;
  // The password is stored only after the server has accepted it, so a mistyped one is not kept.
  // Setting the flag to false leaves what is stored alone.
  if (aAuthenticated) StorePassword();
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::SetMailServerUrls(const char* aManageMailAccount, const char*, const char*) {
  mManageMailAccountUrl.assign(aManageMailAccount ? aManageMailAccount : "");
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetArbitraryHeaders(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = static_cast<char*>(NS_Alloc(1));
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  **aResult = '\0';
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetShowAttachmentsInline(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBoolPref("mail.inline_attachments", aResult);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::CramMD5Hash(const char* aDecodedChallenge, const char* aKey, char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!aDecodedChallenge || !aKey) return NS_ERROR_NULL_POINTER;
  // An MD5 digest is 16 raw bytes. The result is a buffer of just that size with no terminating
  // zero, and it may hold zero bytes, so it cannot be handled as a string. The caller frees it
  // with NS_Free.
  unsigned char digest[16];
  nsresult rv = MSGCramMD5(aDecodedChallenge, int32_t(strlen(aDecodedChallenge)), aKey, int32_t(strlen(aKey)), digest);
  if (NS_FAILED(rv)) return rv;
  *aResult = static_cast<char*>(NS_Alloc(16));
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aResult, digest, 16);
  return NS_OK;
}

// The rest ------------------------------------------------------------

NS_IMETHODIMP nsImapIncomingServer::ResetNamespaceReferences() {
  // Only a tree that exists has references to recompute.
  if (!mRootFolder) return NS_OK;
  nsCOMPtr<nsIMsgImapMailFolder> root = do_QueryInterface(mRootFolder);
  return root ? root->ResetNamespaceReferences() : NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::ReDiscoverAllFolders() { return PerformExpand(nullptr); }
// Subscribing ----------------------------------------------------------

nsresult nsImapIncomingServer::Inner(nsISubscribableServer** aInner) {
  // The subscribe tree is made on first use and then kept. A listener set earlier was only
  // remembered by SetSubscribeListener, so it is handed on now. On success the caller gets an
  // added reference; on failure aInner is not set.
  if (!mInner) {
    nsresult rv;
    mInner = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID, &rv);
    if (NS_FAILED(rv) || !mInner) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    mInner->SetIncomingServer(this);
    if (mSubscribeListener) mInner->SetSubscribeListener(mSubscribeListener);
  }
  NS_ADDREF(*aInner = mInner);
  return NS_OK;
}

// Expands to declarations and return statements, so it has to be the whole body of a method. The
// local reference keeps the inner object alive during the call.
#define FORWARD_TO_INNER(_call)                      \
  nsCOMPtr<nsISubscribableServer> inner;             \
  nsresult rv = Inner(getter_AddRefs(inner));        \
  if (NS_FAILED(rv)) return rv;                      \
  return inner->_call;

NS_IMETHODIMP nsImapIncomingServer::GetSubscribeListener(nsISubscribeListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_IF_ADDREF(*aListener = mSubscribeListener);
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::SetSubscribeListener(nsISubscribeListener* aListener) {
  // Remembered as well as passed on, so the listener and the inner tree may come in either order;
  // Inner hands it over if the tree is made later.
  mSubscribeListener = aListener;
  if (mInner) mInner->SetSubscribeListener(aListener);
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::GetDelimiter(char* aDelimiter) { FORWARD_TO_INNER(GetDelimiter(aDelimiter)) }
NS_IMETHODIMP nsImapIncomingServer::SetDelimiter(char aDelimiter) { FORWARD_TO_INNER(SetDelimiter(aDelimiter)) }
NS_IMETHODIMP nsImapIncomingServer::StopPopulating(nsIMsgWindow* aMsgWindow) {
  FORWARD_TO_INNER(StopPopulating(aMsgWindow))
}
NS_IMETHODIMP nsImapIncomingServer::SetState(const nsACString& aPath, PRBool aState, PRBool* aChanged) {
  FORWARD_TO_INNER(SetState(aPath, aState, aChanged))
}
NS_IMETHODIMP nsImapIncomingServer::SetIncomingServer(nsIMsgIncomingServer* aServer) {
  FORWARD_TO_INNER(SetIncomingServer(aServer))
}
NS_IMETHODIMP nsImapIncomingServer::AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                                          PRBool aChangeIfExists) {
  FORWARD_TO_INNER(AddTo(aPath, aAddAsSubscribed, aSubscribable, aChangeIfExists))
}
NS_IMETHODIMP nsImapIncomingServer::SetAsSubscribed(const nsACString& aPath) { FORWARD_TO_INNER(SetAsSubscribed(aPath)) }
NS_IMETHODIMP nsImapIncomingServer::SetShowFullName(PRBool aShow) { FORWARD_TO_INNER(SetShowFullName(aShow)) }
NS_IMETHODIMP nsImapIncomingServer::HasChildren(const nsACString& aPath, PRBool* aResult) {
  FORWARD_TO_INNER(HasChildren(aPath, aResult))
}
NS_IMETHODIMP nsImapIncomingServer::IsSubscribed(const nsACString& aPath, PRBool* aResult) {
  FORWARD_TO_INNER(IsSubscribed(aPath, aResult))
}
NS_IMETHODIMP nsImapIncomingServer::IsSubscribable(const nsACString& aPath, PRBool* aResult) {
  FORWARD_TO_INNER(IsSubscribable(aPath, aResult))
}
NS_IMETHODIMP nsImapIncomingServer::GetLeafName(const nsACString& aPath, nsAString& aLeaf) {
  FORWARD_TO_INNER(GetLeafName(aPath, aLeaf))
}
NS_IMETHODIMP nsImapIncomingServer::GetChildren(const nsACString& aPath, nsISimpleEnumerator** aChildren) {
  FORWARD_TO_INNER(GetChildren(aPath, aChildren))
}
NS_IMETHODIMP nsImapIncomingServer::GetFirstChildURI(const nsACString& aPath, nsACString& aUri) {
  FORWARD_TO_INNER(GetFirstChildURI(aPath, aUri))
}
#undef FORWARD_TO_INNER

NS_IMETHODIMP nsImapIncomingServer::StartPopulatingWithUri(nsIMsgWindow*, PRBool, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// The dialog's tree is filled from a discovery of all folders and of the
// subscribed ones; the folder tree stays as it is meanwhile.
NS_IMETHODIMP nsImapIncomingServer::StartPopulating(nsIMsgWindow* aMsgWindow, PRBool, PRBool) {
  nsCOMPtr<nsISubscribableServer> inner;
  nsresult rv = Inner(getter_AddRefs(inner));
  if (NS_FAILED(rv)) return rv;
  // Set before the discovery starts, because PossibleImapMailbox goes by it to send names to the
  // dialog's tree. OnStopRunningUrl or SubscribeCleanup clears it, after which listings build the
  // folder tree again.
  mDoingSubscribeDialog = true;
  inner->StartPopulating(aMsgWindow, PR_FALSE, PR_FALSE);
  nsCOMPtr<nsIMsgFolder> root;
  rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  return service->DiscoverAllAndSubscribedFolders(thread, root, this, nullptr);
}

NS_IMETHODIMP nsImapIncomingServer::SubscribeCleanup() {
  mDoingSubscribeDialog = false;
  return NS_OK;
}
// There is nothing collected to commit: Subscribe and Unsubscribe each start their own URL at
// once. Ending the dialog's state is all that is left.
NS_IMETHODIMP nsImapIncomingServer::CommitSubscribeChanges() { return SubscribeCleanup(); }
NS_IMETHODIMP nsImapIncomingServer::UpdateSubscribed() { return NS_OK; }
NS_IMETHODIMP nsImapIncomingServer::SetSearchValue(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsImapIncomingServer::GetSupportsSubscribeSearch(PRBool* aSupports) {
  NS_ENSURE_ARG_POINTER(aSupports);
  *aSupports = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsImapIncomingServer::Subscribe(const PRUnichar* aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  return SubscribeToFolder(nsString(aName), PR_TRUE, nullptr);
}
NS_IMETHODIMP nsImapIncomingServer::Unsubscribe(const PRUnichar* aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  return SubscribeToFolder(nsString(aName), PR_FALSE, nullptr);
}

NS_IMETHODIMP nsImapIncomingServer::SubscribeToFolder(const nsAString& aName, PRBool aSubscribe, nsIURI** aUrl) {
  // Cleared first, so the caller finds null there if this fails before a URL exists. Subscribe and
  // Unsubscribe pass null, as they do not need the URL.
  if (aUrl) *aUrl = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  return aSubscribe ? service->SubscribeFolder(thread, root, aName, this, aUrl)
                    : service->UnsubscribeFolder(thread, root, aName, this, aUrl);
}

NS_IMETHODIMP nsImapIncomingServer::PerformBiff(nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Set before asking for messages, so that the work started by GetNewMessages can tell a
  // background check from one the user asked for.
  SetPerformingBiff(PR_TRUE);
  return root->GetNewMessages(aMsgWindow, nullptr);
}

// A folder named without the personal namespace is looked up with it too.
NS_IMETHODIMP nsImapIncomingServer::GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI,
                                                        nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMsgFolder> found;
  root->GetChildWithURI(aURI, PR_TRUE, PR_FALSE, getter_AddRefs(found));
  // Tried in order: the URI as given, the URI with the personal prefix, and a folder resource for
  // the prefixed URI, which need not be in the tree. With no prefix to add, the caller's own
  // folder is the answer. NS_OK can come with a null folder, so the caller has to test it.
  if (!found) {
    nsCString prefixed;
    GetUriWithNamespacePrefixIfNecessary(0, aURI, prefixed);
    if (!prefixed.empty()) {
      root->GetChildWithURI(prefixed, PR_TRUE, PR_FALSE, getter_AddRefs(found));
      if (!found) {
        nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
        nsCOMPtr<nsIRDFResource> resource;
        if (rdf && NS_SUCCEEDED(rdf->GetResource(prefixed, getter_AddRefs(resource))))
          found = do_QueryInterface(resource);
      }
    } else {
      found = aFolderResource;
    }
  }
  found.forget(aFolder);
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::GetNewMessagesForNonInboxFolders(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                                                    PRBool aForceAllFolders,
                                                                    PRBool aPerformingBiff) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  PRBool useStatus = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetBoolPref("mail.imap.use_status_for_biff", &useStatus))) useStatus = PR_TRUE;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  // A stack in place of recursion: a folder is taken off the end and its children are added, so
  // the depth of the tree does not matter and no folder is visited twice.
  std::vector<nsCOMPtr<nsIMsgFolder>> pending{aFolder};
  while (!pending.empty()) {
    nsCOMPtr<nsIMsgFolder> folder = pending.back();
    pending.pop_back();
    PRBool isServer = PR_FALSE;
    folder->GetIsServer(&isServer);
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    const uint32_t kSkipped = nsMsgFolderFlags::Trash | nsMsgFolderFlags::Inbox | nsMsgFolderFlags::ImapNoselect |
                              nsMsgFolderFlags::Junk;
    // The skipped kinds matter only when all folders are forced. A folder marked CheckNew is
    // checked in any case, so a junk folder with that mark is included. The children are visited
    // even if the folder itself is not checked.
    bool check = (aForceAllFolders && !(flags & kSkipped)) || (flags & nsMsgFolderFlags::CheckNew);
    if (check) {
      folder->SetGettingNewMessages(PR_TRUE);
      nsRefPtr<nsImapMailFolder> imapFolder;
      folder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapFolder));
      if (aPerformingBiff && imapFolder) imapFolder->SetPerformingBiff(true);
      // A folder shown in a window is brought up to date whole.
      PRBool open = PR_FALSE;
      if (session) session->IsFolderOpenInWindow(folder, &open);
      if (!useStatus || open) {
        folder->UpdateFolder(aMsgWindow);
      } else if (!isServer) {
        // Folders not open in a window are collected and asked for their status one after another,
        // which is cheaper than selecting each. The server's root is no mailbox and is left out.
        mFoldersToStat.push_back(folder);
      }
    }
    nsCOMPtr<nsISimpleEnumerator> children;
    if (NS_SUCCEEDED(folder->GetSubFolders(getter_AddRefs(children))) && children) {
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        children->GetNext(getter_AddRefs(item));
        nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
        if (child) pending.push_back(child);
      }
    }
  }
  PRBool isServer = PR_FALSE;
  aFolder->GetIsServer(&isServer);
  // The status requests start only when the walk began at the server's root, thus after the whole
  // tree has been collected.
  if (isServer && !mFoldersToStat.empty()) return StatNextFolder();
  return NS_OK;
}

nsresult nsImapIncomingServer::StatNextFolder() {
  if (mFoldersToStat.empty()) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  // Asks for the last folder in the list and leaves it there. OnStopRunningUrl takes it off when
  // the answer is in and calls this again, so one request runs at a time until the list is empty.
  return service->UpdateFolderStatus(thread, mFoldersToStat.back(), this, nullptr);
}

NS_IMETHODIMP nsImapIncomingServer::GetUriWithNamespacePrefixIfNecessary(int32_t aNamespaceType,
                                                                         const nsACString& aOriginalUri,
                                                                         nsACString& aConvertedUri) {
  // An empty result means that the URI needs no prefix, which GetMsgFolderFromURI tests for; it is
  // not an error.
  aConvertedUri.clear();
  nsRefPtr<nsImapHostSessionList> hosts;
  nsresult rv = HostSessionList(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  nsImapHostSessionList::NamespaceInfo ns;
  bool found = false;
  hosts->GetDefaultNamespaceOfType(mKey.get(), aNamespaceType, &ns, &found);
  if (!found || ns.prefix.empty()) return NS_OK;
  nsCString dir;
  GetServerDirectory(dir);
  if (!dir.empty()) {
    if (ns.delimiter && dir.back() != ns.delimiter) dir += ns.delimiter;
    // With the server directory equal to the prefix, names are already relative to it and adding
    // it would double it. The delimiter is completed first: directory "INBOX" with "." becomes
    // "INBOX." and matches the prefix "INBOX.".
    if (dir == ns.prefix) return NS_OK;
  }
  std::string prefix = ns.prefix;
  // The prefix comes with the server's delimiter, while a URI has "/" between levels, so "INBOX."
  // is inserted as "INBOX/".
  for (char& c : prefix) {
    if (c == ns.delimiter) c = '/';
  }
  std::string uri(aOriginalUri);
  // Skips the scheme and then the user and host part; the folder path starts behind the next
  // slash. A URI without these parts is left alone, with an empty result.
  size_t slashes = uri.find("//");
  if (slashes == std::string::npos) return NS_OK;
  size_t slash = uri.find('/', slashes + 2);
  if (slash == std::string::npos) return NS_OK;
  size_t at = slash + 1;
  std::string path = uri.substr(at);
  bool inbox = path.size() == 5 && strncasecmp(path.c_str(), "inbox", 5) == 0;
  // With the prefix "INBOX/", the path "Work" becomes "INBOX/Work". "INBOX/Work" has it already,
  // and the Inbox itself, in any spelling, is not put below a prefix.
  if (uri.compare(at, prefix.size(), prefix) != 0 && !inbox) {
    uri.insert(at, prefix);
    aConvertedUri.assign(uri);
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapIncomingServer::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsImapIncomingServer::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  nsCOMPtr<nsIImapUrl> url = do_QueryInterface(aUrl);
  if (!url) return NS_OK;
  nsImapAction action = 0;
  url->GetImapAction(&action);
  // The end of the dialog's listing, whether it succeeded or not: the tree is told that no more
  // names come, and later listings go to the folder tree again.
  if ((action == 11 || action == 14) && mDoingSubscribeDialog) {
    UpdateSubscribed();
    mDoingSubscribeDialog = false;
    if (mInner) mInner->StopPopulating(nullptr);
  }
  // Only a complete listing may tell which folders are gone.
  if (action == 13 && NS_SUCCEEDED(aExitCode)) DiscoveryDone();
  // The folder is taken off whatever the exit code, so one that failed does not hold up the rest.
  // This has to remove the same entry StatNextFolder asked about, the last one.
  if (action == 22 && !mFoldersToStat.empty()) {
    mFoldersToStat.pop_back();
    StatNextFolder();
  }
  return NS_OK;
}
