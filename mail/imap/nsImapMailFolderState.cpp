// The folder's mailbox state through nsIMsgImapMailFolder: namespace and
// owner, the simple calls of the IMAP service, identity and compaction.
#include <string>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIImapUrl.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsIURI.h"
#include "nsImapCore.h"
#include "nsImapHostSessionList.h"
#include "nsImapMailFolder.h"
#include "nsImapMoveCoalescer.h"
#include "nsImapUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// The shared start of the calls below: the service, and the thread they pass to it. aService is
// filled last, after both lookups succeeded, so a failed call hands out no service.
nsresult nsImapMailFolder::ServiceCall(nsIImapService** aService, nsIThread** aThread) {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = NS_GetCurrentThread(aThread);
  if (NS_FAILED(rv)) return rv;
  service.forget(aService);
  return NS_OK;
}

// Namespace ---------------------------------------------------------------

void nsImapMailFolder::FindNamespace() {
  // Without a server or a host list nothing is recorded and mNamespaceKnown stays false, so the
  // next question tries again.
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsRefPtr<nsImapHostSessionList> hosts;
  if (NS_FAILED(GetServer(getter_AddRefs(server))) || !server ||
      NS_FAILED(nsImapHostSessionList::Get(getter_AddRefs(hosts))) || !hosts)
    return;
  nsCString key;
  server->GetKey(key);
  nsImapHostSessionList::NamespaceInfo info;
  bool found = false;
  // The lookup goes by the online name, so the result fits the name the folder has now; after a
  // change of names or namespaces ResetNamespaceReferences has to run it again.
  hosts->GetNamespaceForMailbox(key.get(), mOnlineName.c_str(), &info, &found);
  if (!found) {
    // No namespace claims the name, so the folder's flags choose a kind and that kind's default is
    // taken. Other users' is tested first and wins if the public flag is set too; with neither
    // flag the kind is personal.
    int32_t kind = (mFlags & nsMsgFolderFlags::ImapOtherUser) ? kOtherUsersNamespace
                   : (mFlags & nsMsgFolderFlags::ImapPublic)  ? kPublicNamespace
                                                              : kPersonalNamespace;
    hosts->GetDefaultNamespaceOfType(key.get(), kind, &info, &found);
    if (!found) return;
    // A default picked by kind does not say that this folder is the namespace itself, so
    // mIsNamespace and the delimiter keep their values here.
    mNamespaceKnown = true;
    mNamespaceKind = info.kind;
    mNamespacePrefix = info.prefix;
    return;
  }
  mNamespaceKnown = true;
  mNamespaceKind = info.kind;
  mNamespacePrefix = info.prefix;
  // A delimiter the folder already has is kept; just the '^' mark gives way.
  if (info.delimiter && mHierarchyDelimiter == '^') mHierarchyDelimiter = info.delimiter;
  // The namespace itself: its prefix, with or without the closing delimiter.
  std::string prefix = info.prefix;
  // With prefix "Shared/" and delimiter '/', both "Shared/" and "Shared" count as the namespace,
  // while "Shared/a" does not. An empty online name is ruled out below, or it would match an empty
  // prefix.
  if (!prefix.empty() && info.delimiter && prefix.back() == info.delimiter) prefix.pop_back();
  mIsNamespace = !mOnlineName.empty() && (mOnlineName == info.prefix || mOnlineName == prefix);
}

// Worked out on the first question and then kept. If the search finds nothing, the value already
// held is the answer.
NS_IMETHODIMP nsImapMailFolder::GetIsNamespace(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mNamespaceKnown) FindNamespace();
  *aResult = mIsNamespace;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetIsNamespace(PRBool aValue) {
  mIsNamespace = aValue;
  return NS_OK;
}

// Namespace and owner are kept after the first lookup and would outlive a change of the server's
// namespaces. They are cleared before the new search because FindNamespace can return without
// writing them. The owner is worked out again when next asked for.
NS_IMETHODIMP nsImapMailFolder::ResetNamespaceReferences() {
  auto reset = [](nsImapMailFolder* aFolder) {
    aFolder->mNamespaceKnown = false;
    aFolder->mIsNamespace = false;
    aFolder->mOwnerName.clear();
    aFolder->FindNamespace();
  };
  reset(this);
  ForEachDescendant(reset);
  return NS_OK;
}

// Outside other users' folders the owner is the account's own user name. Otherwise it is cut from
// the online name and kept in mOwnerName until ResetNamespaceReferences clears it.
nsresult nsImapMailFolder::GetOwnersOnlineFolderName(nsACString& aOwner) {
  aOwner.Truncate();
  if (!(mFlags & nsMsgFolderFlags::ImapOtherUser)) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    nsresult rv = GetServer(getter_AddRefs(server));
    if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    return server->GetUsername(aOwner);
  }
  if (mOwnerName.empty()) {
    if (!mNamespaceKnown) FindNamespace();
    // While the delimiter is unknown, '/' is assumed.
    char delimiter = mHierarchyDelimiter == '^' ? '/' : mHierarchyDelimiter;
    // The first level below the other users' prefix names the owner.
    std::string rest = mIsNamespace ? std::string() : mOnlineName;
    // With prefix "Users/" and online name "Users/o1/Drafts" the rest is "o1/Drafts" and the owner
    // "o1". A name that does not start with the prefix is cut at its first delimiter as it stands.
    if (mNamespaceKnown && rest.compare(0, mNamespacePrefix.size(), mNamespacePrefix) == 0)
      rest.erase(0, mNamespacePrefix.size());
    // Without a delimiter find gives npos and the whole rest is the owner. The namespace itself
    // gives an empty owner, which counts as not yet known and is worked out again next time.
    mOwnerName = rest.substr(0, rest.find(delimiter));
  }
  aOwner.assign(mOwnerName);
  return NS_OK;
}

// For a folder of another user this gives an identity in that user's name: an existing one whose
// address fits, or else a new one. It applies when the preference is on and the owner is known;
// otherwise the base class answers. The caller receives a reference.
NS_IMETHODIMP nsImapMailFolder::GetCustomIdentity(nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  *aIdentity = nullptr;
  bool otherUsers = (mFlags & nsMsgFolderFlags::ImapOtherUser) && !(mFlags & nsMsgFolderFlags::ImapPersonal);
  PRBool delegate = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBoolPref("mail.imap.delegateOtherUsersFolders", &delegate);
  nsCString owner;
  // The tests run from left to right, so the owner is looked up after the flags and the preference
  // have let it through. Without a preference service delegate stays false.
  if (!otherUsers || !delegate || NS_FAILED(GetOwnersOnlineFolderName(owner)) || owner.IsEmpty())
    return nsMsgDBFolder::GetCustomIdentity(aIdentity);
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> identities;
  rv = accounts->GetAllIdentities(getter_AddRefs(identities));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  if (identities) identities->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIdentity> identity;
    if (NS_FAILED(identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity))) || !identity)
      continue;
    nsCString email;
    identity->GetEmail(email);
    std::string address(email);
    // Just the part before '@' is compared, and the first match in the list wins. An address
    // without '@' is compared whole, since find then gives npos.
    if (address.substr(0, address.find('@')) == std::string(owner)) {
      identity.forget(aIdentity);
      return NS_OK;
    }
  }
  // None yet: one for the owner, added to this folder's account.
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString host;
  server->GetHostName(host);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = accounts->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  // The new address is the owner's name at this server's host name, so its first part is what the
  // search above compares.
  nsCString email(owner);
  email.Append('@');
  email.Append(host);
  identity->SetEmail(email);
  nsCOMPtr<nsIMsgAccount> account;
  // If no account is found for the server, the identity is still handed to the caller; it is just
  // not added to one.
  if (NS_SUCCEEDED(accounts->FindAccountForServer(server, getter_AddRefs(account))) && account)
    account->AddIdentity(identity);
  identity.forget(aIdentity);
  return NS_OK;
}

// Calls of the IMAP service ------------------------------------------------

NS_IMETHODIMP nsImapMailFolder::List() {
  // The folder passes itself twice, as the folder to list and as the listener, so news of the URL
  // comes back to this object.
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  return service->ListFolder(thread, this, this, nullptr);
}

// The listener is the caller's own, unlike in List, and the window is not handed on.
NS_IMETHODIMP nsImapMailFolder::LiteSelect(nsIUrlListener* aListener, nsIMsgWindow*) {
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  return service->LiteSelectFolder(thread, this, aListener, nullptr);
}

NS_IMETHODIMP nsImapMailFolder::UpdateStatus(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  // The URL is asked back so that it can be marked below. The query gives null if there is none,
  // and the service's own result is returned either way.
  rv = service->UpdateFolderStatus(thread, this, aListener, getter_AddRefs(uri));
  // A check nobody watches shows no errors.
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(uri);
  if (url && !aMsgWindow) url->SetSuppressErrorMsgs(PR_TRUE);
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::PerformExpand(nsIMsgWindow*) {
  nsresult rv;
  nsCOMPtr<nsIImapIncomingServer> server;
  // The server is needed first for its discovery state, before a request of its own is considered.
  rv = GetImapServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // A discovery running lists the children anyway.
  PRBool discovering = PR_FALSE;
  server->GetDoingLsub(&discovering);
  // This is a success although no request was started here, so callers must not take NS_OK as a
  // sign that one was.
  if (discovering) return NS_OK;
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  // mOnlineName tells the service below which mailbox to look, so it must be the server's name and
  // not the name shown to the user.
  return service->DiscoverChildren(thread, this, this, nsCString(mOnlineName), nullptr);
}

NS_IMETHODIMP nsImapMailFolder::PlaybackOfflineFolderCreate(const nsAString& aFolderName, nsIMsgWindow*,
                                                            nsIURI** aUrl) {
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  // This folder is the parent of the one to be made and the listener as well. The URL goes back
  // through aUrl so that the playback can follow it.
  return service->CreateFolder(thread, this, aFolderName, this, aUrl);
}

NS_IMETHODIMP nsImapMailFolder::IssueCommandOnMsgs(const nsACString& aCommand, const nsACString& aUids,
                                                   nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  // The command and the UIDs go to the service as given; their form is up to the caller.
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  return service->IssueCommandOnMsgs(thread, this, aMsgWindow, aCommand, aUids, aUrl);
}

NS_IMETHODIMP nsImapMailFolder::FetchCustomMsgAttribute(const nsACString& aAttribute, const nsACString& aUids,
                                                        nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  return service->FetchCustomMsgAttribute(thread, this, aMsgWindow, aAttribute, aUids, aUrl);
}

// Sends a move or copy that was made offline to the server. The keys become one comma-separated
// list, so 3 and 7 give "3,7", and the batch goes out as a single request.
NS_IMETHODIMP nsImapMailFolder::ReplayOfflineMoveCopy(const nsMsgKey* aKeys, uint32_t aCount, PRBool aIsMove,
                                                      nsIMsgFolder* aDstFolder, nsIUrlListener* aListener,
                                                      nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aDstFolder);
  // A null array is accepted just with a count of zero, where the loop does not read it.
  if (!aKeys && aCount) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  nsresult rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  nsCString uids;
  for (uint32_t i = 0; i < aCount; ++i) {
    // The comma goes before each key but the first, so the list has none at its end.
    if (i) uids.Append(',');
    AppendUid(uids, aKeys[i]);
  }
  // PR_TRUE tells the service that the list holds UIDs, not message sequence numbers.
  return service->OnlineMessageCopy(thread, this, uids, aDstFolder, PR_TRUE, aIsMove, aListener, nullptr, nullptr,
                                    aMsgWindow);
}

NS_IMETHODIMP nsImapMailFolder::UpdateFolderWithListener(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) {
  // The summary must be open before the folder is selected, since what the server reports is held
  // against it. If it cannot be opened, no request goes out.
  nsresult rv = GetDatabase(aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIThread> thread;
  rv = ServiceCall(getter_AddRefs(service), getter_AddRefs(thread));
  if (NS_FAILED(rv)) return rv;
  return service->SelectFolder(thread, this, aListener, aMsgWindow, nullptr);
}

// Tree ----------------------------------------------------------------------

NS_IMETHODIMP nsImapMailFolder::RemoveSubFolder(nsIMsgFolder* aFolder) {
  nsRefPtr<nsImapMailFolder> child;
  // The pointer stays null both for a null argument and for a folder of another kind, so one test
  // covers the two.
  if (aFolder) aFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(child));
  if (!child) return NS_ERROR_INVALID_ARG;
  return RemoveSubFolder(child.get());
}

// The form reached through the interface: it works out the leaf itself and leaves the work to the
// overload that takes both names. The last parameter is not used.
NS_IMETHODIMP nsImapMailFolder::CreateClientSubfolderInfo(const nsACString& aFolderName, char aHierarchyDelimiter,
                                                          int32_t aFlags, PRBool) {
  std::string fullName(aFolderName);
  if (fullName.empty()) return NS_ERROR_INVALID_ARG;
  // For "a/b/c" the last slash is at 3, so the leaf starts at 4 and is "c". Without a slash it
  // starts at 0 and is the whole name.
  std::string leaf = fullName.substr(fullName.rfind('/') == std::string::npos ? 0 : fullName.rfind('/') + 1);
  nsRefPtr<nsImapMailFolder> child;
  // The interface has no place for the new folder, so this reference is let go on return and just
  // the result code goes back.
  return CreateClientSubfolderInfo(fullName, leaf, aHierarchyDelimiter, uint32_t(aFlags), getter_AddRefs(child));
}

// A new parent that is not an IMAP folder is refused before a file is touched. The local reference
// keeps the parent alive while the files move.
NS_IMETHODIMP nsImapMailFolder::RenameLocal(const nsACString& aNewName, nsIMsgFolder* aParent) {
  nsRefPtr<nsImapMailFolder> parent;
  if (aParent) aParent->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(parent));
  if (!parent) return NS_ERROR_INVALID_ARG;
  return RenameLocal(std::string(aNewName), parent.get());
}

// Turns the interface's types into those of the overload that does the work. A caller that needs
// the new folder has to use that overload, as made is released here.
NS_IMETHODIMP nsImapMailFolder::RenameClient(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aMsgFolder,
                                             const nsACString& aOldName, const nsACString& aNewName) {
  nsRefPtr<nsImapMailFolder> old;
  if (aMsgFolder) aMsgFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(old));
  if (!old) return NS_ERROR_INVALID_ARG;
  nsRefPtr<nsImapMailFolder> made;
  return RenameClient(aMsgWindow, old.get(), std::string(aOldName), std::string(aNewName), getter_AddRefs(made));
}

NS_IMETHODIMP nsImapMailFolder::PrepareToRename() {
  // The whole subtree loses its online names, so no folder goes on using the name of its old
  // place. The descendants' fields are emptied directly; this folder goes through its setter.
  ForEachDescendant([](nsImapMailFolder* aFolder) { aFolder->mOnlineName.clear(); });
  SetOnlineName(std::string());
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::RecursiveCloseActiveConnections(nsIImapIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  // Children first, deepest last in the walk: every descendant, then this.
  ForEachDescendant([aServer](nsImapMailFolder* aFolder) { aServer->CloseConnectionForFolder(aFolder); });
  // This result is the one returned. A failure for a descendant neither stops the walk nor shows
  // in the result.
  return aServer->CloseConnectionForFolder(this);
}

// Searches depth first, starting with this folder. A miss is NS_OK with a null result, so callers
// have to test the pointer. A hit carries a reference they must release.
NS_IMETHODIMP nsImapMailFolder::FindOnlineSubFolder(const nsACString& aOnlineName, nsIMsgImapMailFolder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::string wanted(aOnlineName);
  if (mOnlineName == wanted) {
    NS_ADDREF(*aResult = this);
    return NS_OK;
  }
  for (const auto& child : mSubFolders) {
    nsRefPtr<nsImapMailFolder> imap;
    child->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    if (!imap) continue;
    // The result code is not looked at because a miss succeeds too; the pointer tells. If two
    // folders share the name, the first one met wins.
    imap->FindOnlineSubFolder(aOnlineName, aResult);
    if (*aResult) return NS_OK;
  }
  return NS_OK;
}

// Plain state ---------------------------------------------------------------

NS_IMETHODIMP nsImapMailFolder::GetVerifiedAsOnlineFolder(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mVerifiedAsOnlineFolder;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetExplicitlyVerify(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mExplicitlyVerify;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetBoxFlags(uint32_t* aBoxFlags) {
  NS_ENSURE_ARG_POINTER(aBoxFlags);
  *aBoxFlags = mBoxFlags;
  return NS_OK;
}

// Goes through the std::string overload rather than writing the field, so both ways of setting the
// name do the same work.
NS_IMETHODIMP nsImapMailFolder::SetOnlineName(const nsACString& aName) {
  SetOnlineName(std::string(aName));
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetAdminUrl(nsACString& aUrl) {
  aUrl.assign(mAdminUrl);
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetAdminUrl(const nsACString& aUrl) {
  mAdminUrl = std::string(aUrl);
  return NS_OK;
}

// Asks whether the server has a page for managing the account. mAdminUrl, the page of this one
// folder, plays no part in the answer.
NS_IMETHODIMP nsImapMailFolder::GetHasAdminUrl(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIImapIncomingServer> server;
  nsresult rv = GetImapServer(getter_AddRefs(server));
  // GetImapServer reports a missing server as an error, so rv is a failure here and the answer
  // stays false.
  if (NS_FAILED(rv) || !server) return rv;
  nsCString url;
  server->GetManageMailAccountUrl(url);
  *aResult = !url.IsEmpty();
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetPerformingBiff(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mPerformingBiff;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetHdrParser(nsIMsgParseMailMsgState** aParser) {
  NS_ENSURE_ARG_POINTER(aParser);
  return EnsureHdrParser(aParser);
}

// The result is null until the query succeeds. A folder without a server fails here, and a server
// that is not an IMAP one fails in the query. On success the caller owns a reference.
NS_IMETHODIMP nsImapMailFolder::GetImapServer(nsIImapIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return server->QueryInterface(NS_GET_IID(nsIImapIncomingServer), reinterpret_cast<void**>(aServer));
}

// The three values go out together, and the figures have a meaning just while aValid is true.
NS_IMETHODIMP nsImapMailFolder::GetQuota(PRBool* aValid, uint32_t* aUsedKB, uint32_t* aLimitKB) {
  NS_ENSURE_ARG_POINTER(aValid);
  NS_ENSURE_ARG_POINTER(aUsedKB);
  NS_ENSURE_ARG_POINTER(aLimitKB);
  *aValid = mQuotaDataValid;
  *aUsedKB = mQuotaUsedKB;
  *aLimitKB = mQuotaLimitKB;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::ChangePendingTotal(int32_t aDelta) { return ChangeNumPendingTotalMessages(aDelta); }

NS_IMETHODIMP nsImapMailFolder::ChangePendingUnread(int32_t aDelta) { return ChangeNumPendingUnread(aDelta); }

NS_IMETHODIMP nsImapMailFolder::PerformBiffNotifications() { return nsMsgDBFolder::PerformBiffNotifications(); }

// Compaction: an IMAP folder's only local mail is its offline store.
NS_IMETHODIMP nsImapMailFolder::CompactAll(nsIUrlListener*, nsIMsgWindow* aMsgWindow, nsISupportsArray* aFolderArray,
                                           PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolderArray) {
  nsresult rv;
  nsCOMPtr<nsISupportsArray> folders = aFolderArray;
  // With no list given, the whole account is meant: the walk starts at the root, not at this
  // folder. A list from the caller is used as it is, without asking its folders whether they can
  // be compacted.
  if (!folders) {
    rv = NS_NewISupportsArray(getter_AddRefs(folders));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgFolder> root;
    rv = GetRootFolder(getter_AddRefs(root));
    if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsRefPtr<nsImapMailFolder> imapRoot;
    root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    if (!imapRoot) return NS_ERROR_FAILURE;
    imapRoot->ForEachDescendant([&folders](nsImapMailFolder* aFolder) {
      // Preset to false, so a folder whose answer fails is left out.
      PRBool canCompact = PR_FALSE;
      aFolder->GetCanCompact(&canCompact);
      if (canCompact) folders->AppendElement(static_cast<nsIMsgFolder*>(aFolder));
    });
  }
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The compactor does the work and reports through the window; the listener given to this method
  // is not used.
  return compactor->CompactAll(folders, aMsgWindow, aCompactOfflineAlso, aOfflineFolderArray);
}

// Header download -----------------------------------------------------------

void nsImapMailFolder::NotifyHeaderAdded(nsIMsgDBHdr* aHdr) {
  // Listeners are told through the notification service; without it, or with a null header,
  // nothing happens and nothing is reported.
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  if (notifier && aHdr) notifier->NotifyItemAdded(aHdr);
}

void nsImapMailFolder::MoveDuplicatesToTrash() {
  if (mDuplicatesToTrash.empty()) return;
  std::vector<nsMsgKey> keys;
  // The list is taken out of the member first, so a call made during the moves finds it empty and
  // does not move the same messages twice.
  keys.swap(mDuplicatesToTrash);
  nsCOMPtr<nsIMsgFolder> root, trash;
  // Without a Trash folder, or when this folder is the Trash, the messages stay where they are.
  // The keys are gone from the member by then, so they are not tried again later.
  if (NS_FAILED(GetRootFolder(getter_AddRefs(root))) || !root ||
      NS_FAILED(root->GetFolderWithFlags(nsMsgFolderFlags::Trash, getter_AddRefs(trash))) || !trash ||
      SameCOMIdentity(trash.get(), static_cast<nsIMsgFolder*>(this)))
    return;
  // The coalescer gathers the keys per target folder, so the duplicates go out together and not as
  // one request per message.
  nsRefPtr<nsImapMoveCoalescer> moves = new nsImapMoveCoalescer(this, nullptr);
  for (nsMsgKey key : keys) moves->AddMove(trash, key);
  moves->PlaybackMoves(PR_FALSE);
}
