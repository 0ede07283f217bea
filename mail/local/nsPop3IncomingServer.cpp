/*
 * Implements a POP3 account whose mail may be delivered into another account's folders. A pref
 * holding the key of that other account decides where downloads go: the delivery root is resolved
 * from it on demand, cached in mDeliveryRoot, and the inbox is then searched below that root.
 * Downloads go through the POP3 service, either directly for one account or through a chainer that
 * runs several accounts one after another into one folder. The chainer is its own URL listener, so
 * the end of one download starts the next. Marks for messages on the server are collected first
 * and applied in one batch.
 */
#include "nsPop3IncomingServer.h"

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIPop3Service.h"
#include "nsISupportsArray.h"
#include "nsMsgUtils.h"
#include "nsPop3Protocol.h"
#include "nsPop3UidlState.h"
#include "nsServiceManagerUtils.h"

namespace {
// The inbox is found by this flag when mail is fetched, so the lookup does not depend on the
// folder's name.
constexpr uint32_t kInboxFlag = 0x1000;
// Inbox, Trash, Sent, Drafts, Templates and Junk.
constexpr uint32_t kDefaultMailboxFlags = 0x40401700;
// Marks of AddUidlToMark.
constexpr int32_t kMarkDelete = 1, kMarkFetch = 2;

// Works on both array interfaces used below because it needs only QueryElementAt. Elements that
// are not POP3 servers are dropped, so the result can be shorter than aCount: three elements with
// one of another type give two. With aCount 0 the array is never touched, so aServers may then be
// null.
template <class Array>
std::vector<nsCOMPtr<nsIPop3IncomingServer>> Pop3Servers(Array* aServers, uint32_t aCount) {
  std::vector<nsCOMPtr<nsIPop3IncomingServer>> out;
  for (uint32_t i = 0; i < aCount; ++i) {
    nsCOMPtr<nsIPop3IncomingServer> server;
    if (NS_SUCCEEDED(aServers->QueryElementAt(i, NS_GET_IID(nsIPop3IncomingServer), getter_AddRefs(server))))
      out.push_back(server);
  }
  return out;
}

// On success the caller owns the reference handed out through aService; on failure aService is
// left unwritten.
nsresult Pop3Service(nsIPop3Service** aService) {
  nsresult rv;
  nsCOMPtr<nsIPop3Service> service = do_GetService(NS_POP3SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  service.forget(aService);
  return NS_OK;
}
}  // namespace

NS_IMPL_ADDREF_INHERITED(nsPop3IncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsPop3IncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsPop3IncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIPop3IncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsILocalMailIncomingServer)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

nsPop3IncomingServer::nsPop3IncomingServer() : mCapabilityFlags(POP3_INITIAL_CAPABILITIES) {
  mCanHaveFilters = PR_TRUE;
}

// The getter writes PR_FALSE before reading the pref, so the caller has a defined value even if
// the read fails without storing one.
#define TW_POP3_BOOL_PREF(_name, _pref)                                  \
  NS_IMETHODIMP nsPop3IncomingServer::Get##_name(PRBool* aValue) {       \
    NS_ENSURE_ARG_POINTER(aValue);                                       \
    *aValue = PR_FALSE;                                                  \
    return GetBoolValue(_pref, aValue);                                  \
  }                                                                      \
  NS_IMETHODIMP nsPop3IncomingServer::Set##_name(PRBool aValue) {        \
    return SetBoolValue(_pref, aValue);                                  \
  }
TW_POP3_BOOL_PREF(LeaveMessagesOnServer, "leave_on_server")
TW_POP3_BOOL_PREF(HeadersOnly, "headers_only")
TW_POP3_BOOL_PREF(DeleteMailLeftOnServer, "delete_mail_left_on_server")
TW_POP3_BOOL_PREF(AuthLogin, "auth_login")
TW_POP3_BOOL_PREF(DotFix, "dot_fix")
TW_POP3_BOOL_PREF(DeleteByAgeFromServer, "delete_by_age_from_server")
TW_POP3_BOOL_PREF(DeferGetNewMail, "defer_get_new_mail")
#undef TW_POP3_BOOL_PREF

NS_IMETHODIMP nsPop3IncomingServer::GetNumDaysToLeaveOnServer(int32_t* aDays) {
  NS_ENSURE_ARG_POINTER(aDays);
  *aDays = 0;
  return GetIntValue("num_days_to_leave_on_server", aDays);
}

NS_IMETHODIMP nsPop3IncomingServer::SetNumDaysToLeaveOnServer(int32_t aDays) {
  return SetIntValue("num_days_to_leave_on_server", aDays);
}

// The flags live in this object only, starting from POP3_INITIAL_CAPABILITIES; setting them writes
// no pref.
NS_IMETHODIMP nsPop3IncomingServer::GetPop3CapabilityFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = mCapabilityFlags;
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::SetPop3CapabilityFlags(uint32_t aFlags) {
  mCapabilityFlags = aFlags;
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::GetAuthenticated(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mAuthenticated;
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::SetAuthenticated(PRBool aValue) {
  mAuthenticated = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::GetRunningProtocol(nsIPop3Protocol** aProtocol) {
  NS_ENSURE_ARG_POINTER(aProtocol);
  // The caller receives its own reference, or null with NS_OK when no protocol is set.
  NS_IF_ADDREF(*aProtocol = mRunningProtocol);
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::SetRunningProtocol(nsIPop3Protocol* aProtocol) {
  mRunningProtocol = aProtocol;
  return NS_OK;
}

// Only queues the mark; nothing changes until MarkMessages runs. Repeated calls for one UIDL
// append further entries in call order rather than replacing the earlier one.
NS_IMETHODIMP nsPop3IncomingServer::AddUidlToMark(const char* aUidl, int32_t aMark) {
  NS_ENSURE_ARG_POINTER(aUidl);
  // Any value other than the two named marks becomes 'k': 1 gives 'd', 2 gives 'f', and 0 or 3
  // gives 'k'.
  char letter = aMark == kMarkDelete ? 'd' : aMark == kMarkFetch ? 'f' : 'k';
  mUidlsToMark.push_back({aUidl, letter});
  return NS_OK;
}

// Applies the queued marks in one of two ways. A running protocol is handed the list itself;
// otherwise the saved state, located by host, user and local path, is relabelled directly. With no
// protocol and no marks, it does nothing and returns NS_OK.
NS_IMETHODIMP nsPop3IncomingServer::MarkMessages() {
  nsresult rv = NS_OK;
  if (mRunningProtocol) {
    rv = mRunningProtocol->MarkMessages(&mUidlsToMark);
  } else if (!mUidlsToMark.empty()) {
    nsCString host, user, dir;
    GetHostName(host);
    GetUsername(user);
    nsCOMPtr<nsILocalFile> path;
    rv = GetLocalPath(getter_AddRefs(path));
    if (NS_SUCCEEDED(rv) && path) {
      path->GetNativePath(dir);
      std::vector<Pop3UidlRelabel> changes;
      changes.reserve(mUidlsToMark.size());
      for (const Pop3UidlMark& m : mUidlsToMark) changes.push_back({m.uidl, m.status});
      rv = RelabelUidlsForHost(host.get(), user.get(), dir.get(), changes);
    }
  }
  // The queue is emptied whatever the result, so a later call handles only marks added since this
  // one.
  mUidlsToMark.clear();
  return rv;
}

NS_IMETHODIMP nsPop3IncomingServer::GetDeferredToAccount(nsACString& aKey) {
  // Clearing first means a pref read that stores nothing leaves an empty key, which IsDeferred and
  // the other callers take as "not deferred" without checking the result.
  aKey.Truncate();
  return GetCharValue("deferred_to_account", aKey);
}

bool nsPop3IncomingServer::IsDeferred() {
  nsCString key;
  GetDeferredToAccount(key);
  return !key.IsEmpty();
}

NS_IMETHODIMP nsPop3IncomingServer::SetDeferredToAccount(const nsACString& aKey) {
  nsCString old;
  GetDeferredToAccount(old);
  // The cached root belongs to the old target. Dropping it before the pref is written makes the
  // next GetRootMsgFolder resolve it again, and if the write fails the old key is simply looked up
  // once more.
  mDeliveryRoot = nullptr;
  nsresult rv = SetCharValue("deferred_to_account", aKey);
  if (NS_FAILED(rv)) return rv;
  // Only a switch between deferred and not deferred counts here. Going from empty to "account2"
  // reloads the server in the account manager; going from "account1" to "account2" does not.
  if (old.IsEmpty() != aKey.IsEmpty()) {
    // The folder tree shows or hides this account's own folders.
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    if (am) {
      am->NotifyServerUnloaded(this);
      am->NotifyServerLoaded(this);
    }
  }
  if (!aKey.IsEmpty()) {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgAccount> account;
    if (am) am->GetAccount(aKey, getter_AddRefs(account));
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (account) account->GetIncomingServer(getter_AddRefs(server));
    nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
    // A target that does not handle local mail, or cannot be found, is skipped and the new key
    // stays stored.
    if (local) {
      nsCOMPtr<nsIMsgFolder> root;
      rv = server->GetRootFolder(getter_AddRefs(root));
      if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
      nsCOMPtr<nsIMsgFolder> inbox;
      // Mail will be delivered into the target's inbox, so one is created if the target has none
      // yet.
      if (NS_FAILED(root->GetChildNamed(NS_LITERAL_STRING("Inbox"), getter_AddRefs(inbox))) || !inbox)
        root->CreateSubfolder(NS_LITERAL_STRING("Inbox"), nullptr);
    }
  }
  return NS_OK;
}

// Returns the root that mail is delivered under, which differs from GetRootFolder when the account
// is deferred. Only a found root is cached, so a failed lookup is tried again on the next call.
NS_IMETHODIMP nsPop3IncomingServer::GetRootMsgFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (!mDeliveryRoot) {
    nsCString key;
    GetDeferredToAccount(key);
    if (!key.IsEmpty()) {
      nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
      nsCOMPtr<nsIMsgAccount> account;
      if (am) am->GetAccount(key, getter_AddRefs(account));
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (account) account->GetIncomingServer(getter_AddRefs(server));
      // An account deferred to itself would make this call recurse without end. The check leaves
      // the root null instead, and the method returns NS_ERROR_FAILURE.
      if (server && server != static_cast<nsIMsgIncomingServer*>(this))
        server->GetRootMsgFolder(getter_AddRefs(mDeliveryRoot));
    } else {
      GetRootFolder(getter_AddRefs(mDeliveryRoot));
    }
  }
  NS_IF_ADDREF(*aFolder = mDeliveryRoot);
  return mDeliveryRoot ? NS_OK : NS_ERROR_FAILURE;
}

// Succeeds only with an inbox that is ready for a download. If its database cannot be opened as it
// stands, a reparse is started and the out-of-date error is returned with *aInbox still null, so
// callers must stop there.
nsresult nsPop3IncomingServer::GetInbox(nsIMsgWindow* aMsgWindow, nsIMsgFolder** aInbox) {
  NS_ENSURE_ARG_POINTER(aInbox);
  *aInbox = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> inbox;
  rv = root->GetFolderWithFlags(kInboxFlag, getter_AddRefs(inbox));
  if (NS_FAILED(rv) || !inbox) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(inbox);
  if (local) {
    nsCOMPtr<nsIMsgDatabase> db;
    if (NS_FAILED(local->GetDatabaseWOReparse(getter_AddRefs(db)))) {
      // A stale summary is rebuilt first; the download waits for it.
      inbox->SetMsgDatabase(nullptr);
      // Set before the reparse starts, so the request for new mail is already recorded when
      // parsing ends.
      local->SetCheckForNewMessagesAfterParsing(PR_TRUE);
      local->GetDatabaseWithReparse(nullptr, aMsgWindow, getter_AddRefs(db));
      return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
  }
  inbox.forget(aInbox);
  return NS_OK;
}

// The folder argument is ignored; mail goes to the inbox that GetInbox finds. Only an account that
// is not itself deferred looks for others deferred to it.
NS_IMETHODIMP nsPop3IncomingServer::GetNewMessages(nsIMsgFolder*, nsIMsgWindow* aMsgWindow,
                                                   nsIUrlListener* aUrlListener) {
  nsCOMPtr<nsIMsgFolder> inbox;
  nsresult rv = GetInbox(aMsgWindow, getter_AddRefs(inbox));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> deferred;
  if (!IsDeferred()) {
    deferred = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    if (deferred) GetDeferredServers(this, deferred);
  }
  uint32_t count = 0;
  if (deferred) deferred->GetLength(&count);
  if (count) {
    std::vector<nsCOMPtr<nsIPop3IncomingServer>> servers = Pop3Servers(deferred.get(), count);
    // This account goes first. With two deferred accounts the chain holds three servers, and the
    // chainer decides which of them really download.
    servers.insert(servers.begin(), this);
    nsRefPtr<nsPop3GetMailChainer> chainer = new nsPop3GetMailChainer();
    return chainer->GetNewMailForServers(std::move(servers), aMsgWindow, inbox, aUrlListener);
  }
  nsCOMPtr<nsIPop3Service> service;
  rv = Pop3Service(getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  return service->GetNewMail(aMsgWindow, aUrlListener, inbox, this, nullptr);
}

// Periodic check for new mail. It either downloads or merely asks whether there is mail, depending
// on the download-on-biff setting. A missing inbox is not an error, and the results of the started
// operations are not passed on.
NS_IMETHODIMP nsPop3IncomingServer::PerformBiff(nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgFolder> root;
  GetRootMsgFolder(getter_AddRefs(root));
  if (!root) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> inbox;
  root->GetFolderWithFlags(kInboxFlag, getter_AddRefs(inbox));
  if (!inbox) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> inboxServer;
  inbox->GetServer(getter_AddRefs(inboxServer));
  // For a deferred account the inbox belongs to another server, so the state is set on that server
  // rather than on this one.
  if (inboxServer) inboxServer->SetPerformingBiff(PR_TRUE);
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(inbox);
  nsCOMPtr<nsIPop3Service> service;
  nsresult rv = Pop3Service(getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  PRBool downloadOnBiff = PR_FALSE;
  GetDownloadOnBiff(&downloadOnBiff);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(inbox);
  if (downloadOnBiff && local) {
    nsCOMPtr<nsIMsgDatabase> db;
    PRBool valid = PR_FALSE;
    // Opening the database is not enough: the summary must also report itself valid before mail is
    // added to the folder.
    if (NS_SUCCEEDED(local->GetDatabaseWOReparse(getter_AddRefs(db))) && db) db->GetSummaryValid(&valid);
    if (valid) {
      service->GetNewMail(aMsgWindow, listener, inbox, this, nullptr);
    } else {
      PRBool locked = PR_FALSE;
      inbox->GetLocked(&locked);
      // A locked folder is left alone, so this round neither reparses nor downloads.
      if (!locked) {
        rv = local->GetDatabaseWithReparse(listener, aMsgWindow, getter_AddRefs(db));
        // The out-of-date code is accepted along with success, and in both cases the check for new
        // mail is left to follow the parsing.
        if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || NS_SUCCEEDED(rv))
          local->SetCheckForNewMessagesAfterParsing(PR_TRUE);
      }
    }
  } else {
    service->CheckForNewMail(nullptr, listener, inbox, this, nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::DownloadMailFromServers(nsISupportsArray* aServers, nsIMsgWindow* aMsgWindow,
                                                            nsIMsgFolder* aFolder, nsIUrlListener* aUrlListener) {
  uint32_t count = 0;
  // A null array counts as empty. The chain then has nothing to fetch and goes straight to
  // notifying the listener, provided aFolder is set.
  if (aServers) aServers->Count(&count);
  nsRefPtr<nsPop3GetMailChainer> chainer = new nsPop3GetMailChainer();
  return chainer->GetNewMailForServers(Pop3Servers(aServers, count), aMsgWindow, aFolder, aUrlListener);
}

NS_IMETHODIMP nsPop3IncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsCOMPtr<nsIFile> dir;
  // The path is extended below, so a copy is used to leave the caller's directory object
  // unchanged.
  nsresult rv = aDirectory->Clone(getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  // CreateLocalFolder names a file beside the one given: start inside.
  dir->AppendNative(NS_LITERAL_CSTRING("Inbox"));
  rv = CreateLocalFolder(dir, NS_LITERAL_CSTRING("Inbox"));
  // Trash is attempted only once Inbox exists. The same path serves both: from "mail/Inbox" the
  // second call names "mail/Trash".
  if (NS_FAILED(rv)) return rv;
  return CreateLocalFolder(dir, NS_LITERAL_CSTRING("Trash"));
}

NS_IMETHODIMP nsPop3IncomingServer::SetFlagsOnDefaultMailboxes() {
  nsCOMPtr<nsIMsgFolder> root;
  // Uses the account's own root and not the delivery root, so a deferred account never sets flags
  // on the target's folders.
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(root, &rv);
  if (NS_FAILED(rv)) return rv;
  return local->SetFlagsOnDefaultMailboxes(kDefaultMailboxFlags);
}

NS_IMETHODIMP nsPop3IncomingServer::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                               nsIMsgFolder* aInbox, nsIURI** aResult) {
  nsCOMPtr<nsIPop3Service> service;
  nsresult rv = Pop3Service(getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  return service->GetNewMail(aMsgWindow, aUrlListener, aInbox, this, aResult);
}

NS_IMETHODIMP nsPop3IncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("mailbox");
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::GetDownloadMessagesAtStartup(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::GetCanBeDefaultServer(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

// Searching follows the same rule as filing: a deferred account offers neither, as its mail lies
// in another account.
NS_IMETHODIMP nsPop3IncomingServer::GetCanSearchMessages(PRBool* aValue) { return GetCanFileMessages(aValue); }

NS_IMETHODIMP nsPop3IncomingServer::GetOfflineSupportLevel(int32_t* aLevel) {
  NS_ENSURE_ARG_POINTER(aLevel);
  *aLevel = 0;
  nsresult rv = GetIntValue("offline_support_level", aLevel);
  // A stored -1 is reported as 0, while other values pass through unchanged.
  if (*aLevel == -1) *aLevel = 0;
  return rv;
}

NS_IMETHODIMP nsPop3IncomingServer::GetCanCreateFolders(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = !IsDeferred();
  return NS_OK;
}

NS_IMETHODIMP nsPop3IncomingServer::GetCanFileMessages(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = !IsDeferred();
  return NS_OK;
}

// The get-mail chainer.

NS_IMPL_ISUPPORTS(nsPop3GetMailChainer, nsIUrlListener)

nsresult nsPop3GetMailChainer::GetNewMailForServers(std::vector<nsCOMPtr<nsIPop3IncomingServer>> aServers,
                                                    nsIMsgWindow* aMsgWindow, nsIMsgFolder* aFolder,
                                                    nsIUrlListener* aListener) {
  NS_ENSURE_ARG_POINTER(aFolder);
  mFolder = aFolder;
  mWindow = aMsgWindow;
  mListener = aListener;
  mServers = std::move(aServers);
  // The chainer holds a reference to itself because the caller's reference goes away while
  // downloads are still running. RunNextServer gives it up at the end of the chain.
  mSelf = this;  // until the chain ends
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (local) {
    nsCOMPtr<nsIMsgDatabase> db;
    if (NS_FAILED(local->GetDatabaseWOReparse(getter_AddRefs(db)))) {
      // With this object as the listener, the end of the reparse arrives in OnStopRunningUrl,
      // which starts the first server. Starting one here as well would run two downloads at once.
      local->GetDatabaseWithReparse(this, aMsgWindow, getter_AddRefs(db));
      return NS_OK;
    }
  }
  return RunNextServer();
}

// Starts the next eligible download and returns, or finishes the chain when none is left. Suppose
// the queue is A, B, C, where A owns the folder and only B has defer_get_new_mail set: A runs,
// then B, C is skipped, and the listener is notified.
nsresult nsPop3GetMailChainer::RunNextServer() {
  nsCOMPtr<nsIMsgIncomingServer> folderServer;
  mFolder->GetServer(getter_AddRefs(folderServer));
  while (!mServers.empty()) {
    nsCOMPtr<nsIPop3IncomingServer> server = mServers.front();
    // Removed before the download starts, so the call made when it stops sees only the servers
    // still waiting.
    mServers.erase(mServers.begin());
    PRBool deferGetNewMail = PR_FALSE;
    server->GetDeferGetNewMail(&deferGetNewMail);
    nsCOMPtr<nsIMsgIncomingServer> asServer = do_QueryInterface(server);
    // The folder's own server always takes part; a server delivering into it from outside needs
    // the pref. The query above gives both sides the same interface type for the comparison.
    if (deferGetNewMail || asServer == folderServer) {
      nsCOMPtr<nsIPop3Service> service = do_GetService(NS_POP3SERVICE_CONTRACTID);
      if (!service) break;
      // Passing this object as the listener is what keeps the chain going. If the start fails, the
      // loop moves on to the next queued server.
      nsresult rv = service->GetNewMail(mWindow, this, mFolder, server, nullptr);
      // A run that could not start ends the chain like the last one.
      if (NS_SUCCEEDED(rv)) return rv;
    }
  }
  nsresult rv = NS_OK;
  // The caller's listener hears once, at the end of the whole chain, and gets NS_OK regardless of
  // how the single downloads went.
  if (mListener) rv = mListener->OnStopRunningUrl(nullptr, NS_OK);
  mListener = nullptr;
  // Moving the self-reference into a local keeps the object alive until the return, even if it was
  // the last reference. Members must not be used after this method has ended the chain.
  nsRefPtr<nsPop3GetMailChainer> self = std::move(mSelf);
  return rv;
}

NS_IMETHODIMP nsPop3GetMailChainer::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// Reached after a reparse as well as after a download. The exit code is ignored, so a failed
// account does not keep the remaining ones from being fetched.
NS_IMETHODIMP nsPop3GetMailChainer::OnStopRunningUrl(nsIURI*, nsresult) {
  RunNextServer();
  return NS_OK;
}
