/*
 * Owns the mail accounts, identities and incoming servers of the running program and keeps them in
 * step with the preferences that describe them. Init() must come first, since it fetches the
 * preference service; LoadAccounts() then builds the objects from the stored keys, and many public
 * methods call it themselves. Servers and identities are kept in tables by key, so accounts refer
 * to shared objects. Saved searches live in a file of their own, with listeners on the folders
 * they cover. ShutdownSequence() saves state before it unloads the objects, and CleanupOnExit()
 * has to run while the servers are still loaded.
 */
#include "nsMsgAccountManager.h"

#include "nsICategoryManager.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapUrl.h"
#include "nsIMsgAccountManagerExtension.h"
#include "nsIMsgBiffManager.h"
#include "nsIMsgPurgeService.h"
#include "nsISupportsPrimitives.h"

#include <algorithm>
#include <fstream>
#include <set>
#include "nsAutoLock.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDatabase.h"
#include "nsISafeOutputStream.h"
#include "nsIComponentManager.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsINoIncomingServer.h"
#include "nsIObserverService.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "nsIURI.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgAccount.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsISimpleEnumerator.h"

TW_LAZY_LOG_MODULE(AccountLog, "MsgAccountManager")

namespace {

const char kAccountsPref[] = "mail.accountmanager.accounts";
const char kAppendAccountsPref[] = "mail.accountmanager.appendaccounts";
const char kDefaultAccountPref[] = "mail.accountmanager.defaultaccount";
const char kLocalFoldersPref[] = "mail.accountmanager.localfoldersserver";
const char kPreconfigVersionPref[] = "append_preconfig_accounts.version";
const uint32_t kMaxKeyLength = 64;
const uint32_t kMaxHostLength = 255;

// Joined("mail.server.", "server1", ".type") gives "mail.server.server1.type"; the prefix and the
// suffix bring their own dots.
nsCString Joined(const char* aPrefix, const nsACString& aKey, const char* aSuffix) {
  nsCString name(aPrefix);
  name.Append(aKey);
  name.Append(aSuffix);
  return name;
}

nsIFolderListener* AsFolderListener(nsISupports* aListener) {
  // Folder listeners are handed in and out as nsIFolderListener, whose only
  // base is nsISupports.
  return reinterpret_cast<nsIFolderListener*>(aListener);
}

nsresult NewArray(nsCOMPtr<nsIMutableArray>& aArray) {
  nsresult rv;
  aArray = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  return rv;
}

// Calls aFn with each element of the array that answers T; aFn returns
// false to stop.
template <class T, class F>
void EachElement(nsIArray* aArray, F aFn) {
  uint32_t count = 0;
  if (aArray) aArray->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<T> item;
    // An element that does not answer T is passed over without ending the walk; only a false from
    // aFn stops it.
    if (NS_SUCCEEDED(aArray->QueryElementAt(i, NS_GET_IID(T), getter_AddRefs(item))) && !aFn(item.get())) return;
  }
}

// An account whose identities cannot be had is treated as one with none: aFn is simply not called.
template <class F>
void EachIdentityOf(nsIMsgAccount* aAccount, F aFn) {
  nsCOMPtr<nsIArray> identities;
  if (NS_SUCCEEDED(aAccount->GetIdentities(getter_AddRefs(identities))))
    EachElement<nsIMsgIdentity>(identities, aFn);
}

}  // namespace

// Splits at commas, trims each piece and drops the blank ones. Keys are appended to aKeys in list
// order, duplicates included, so a caller that needs each key once must check for itself: "a,
// b,,a" gives a, b, a.
void MsgSplitKeyList(const nsACString& aList, std::vector<nsCString>& aKeys) {
  size_t start = 0;
  // start may equal the length, after a trailing comma or for an empty list; substr() then yields
  // an empty piece, which is dropped.
  while (start <= aList.Length()) {
    size_t comma = aList.find(',', start);
    if (comma == nsCString::npos) comma = aList.Length();
    nsCString key(aList.substr(start, comma - start));
    key.Trim(" \t\r\n");
    if (!key.IsEmpty()) aKeys.push_back(key);
    start = comma + 1;
  }
}

// A key becomes part of a preference name, and a server type part of a contract ID, so only ASCII
// letters, digits, '_' and '-' pass. A dot would reach into another branch and a comma would split
// the stored key list: "id1" passes, "id.1" and "id1,id2" do not.
bool nsMsgAccountManager::IsSoundKey(const nsACString& aKey) {
  if (aKey.IsEmpty() || aKey.Length() > kMaxKeyLength) return false;
  for (char c : aKey) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool nsMsgAccountManager::IsSoundHostName(const nsACString& aHost) {
  if (aHost.IsEmpty() || aHost.Length() > kMaxHostLength) return false;
  // Read as unsigned, since on a platform with signed char the bytes of a UTF-8 name would compare
  // as less than 0x20 and be refused.
  for (unsigned char c : aHost)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  // Refused anywhere in the name, not just as a whole path part: "a..b" fails too.
  return aHost.Find("..") == kNotFound;
}

nsMsgAccountManager::nsMsgAccountManager() = default;

nsMsgAccountManager::~nsMsgAccountManager() {
  // A manager that was not told to shut down still saves its state here; after a normal exit the
  // flag is set and nothing runs twice.
  if (!mHaveShutdown) ShutdownSequence();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    obs->RemoveObserver(this, "xpcom-shutdown");
    obs->RemoveObserver(this, "network:offline-about-to-go-offline");
  }
}

// nsISupports is reachable through several bases, so the AMBIGUOUS entry fixes the
// nsIMsgAccountManager branch as the one pointer that stands for the object's identity.
NS_IMPL_ADDREF(nsMsgAccountManager)
NS_IMPL_RELEASE(nsMsgAccountManager)
NS_INTERFACE_MAP_BEGIN(nsMsgAccountManager)
  NS_INTERFACE_MAP_ENTRY(nsIMsgAccountManager)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSessionExitCleanup)
  NS_INTERFACE_MAP_ENTRY(nsIFolderListener)
  NS_INTERFACE_MAP_ENTRY(nsIObserver)
  NS_INTERFACE_MAP_ENTRY(nsIUrlListener)
  NS_INTERFACE_MAP_ENTRY(nsISupportsWeakReference)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgAccountManager)
NS_INTERFACE_MAP_END

nsresult nsMsgAccountManager::Init() {
  nsresult rv;
  mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    // PR_TRUE asks for a weak reference, so the observer service does not keep the manager alive.
    // This depends on the nsISupportsWeakReference entry in the interface map above.
    obs->AddObserver(this, "xpcom-shutdown", PR_TRUE);
    obs->AddObserver(this, "quit-application", PR_TRUE);
    obs->AddObserver(this, "network:offline-about-to-go-offline", PR_TRUE);
    obs->AddObserver(this, "profile-before-change", PR_TRUE);
  }
  return NS_OK;
}

// Keys.

bool nsMsgAccountManager::KeyInUse(const char* aBranch, const nsACString& aKey) {
  // Settings left under the key by an older profile are no free key:
  // taking it would inherit or destroy them.
  nsCString prefix = Joined(aBranch, aKey, ".");
  uint32_t count = 0;
  char** names = nullptr;
  if (NS_SUCCEEDED(mPrefs->GetChildList(prefix.get(), &count, &names))) {
    // Only the number matters here, but the names and their array still have to be freed.
    for (uint32_t i = 0; i < count; ++i) NS_Free(names[i]);
    NS_Free(names);
  }
  return count > 0;
}

// Counts up from 1 and returns the first key that neither a loaded object nor a stored preference
// uses. With "server1" loaded and settings left under "mail.server.server2.", the result is
// "server3". Gaps are filled: with only "id2" taken, the next identity is "id1".
nsCString nsMsgAccountManager::FreeKey(const char* aPrefix, const char* aBranch) {
  for (uint32_t n = 1;; ++n) {
    nsCString key(aPrefix);
    key.AppendInt(n);
    bool used;
    // The prefix also picks the place to look in; anything other than "account" and "id" means the
    // server table.
    if (!strcmp(aPrefix, "account")) {
      used = std::any_of(mAccounts.begin(), mAccounts.end(), [&](const nsCOMPtr<nsIMsgAccount>& a) {
        nsCString other;
        a->GetKey(other);
        return other == key;
      });
    } else if (!strcmp(aPrefix, "id")) {
      used = mIdentities.Get(key) != nullptr;
    } else {
      used = mServers.Get(key) != nullptr;
    }
    // Both tests are needed: a new object may have no preferences yet, and old preferences may
    // have no object.
    if (!used && !KeyInUse(aBranch, key)) return key;
  }
}

nsresult nsMsgAccountManager::WriteAccountKeyList() {
  // With no accounts left the user value is removed, not set to an empty string, so a default
  // value, if there is one, applies again.
  if (mAccountKeyList.IsEmpty()) return mPrefs->ClearUserPref(kAccountsPref);
  return mPrefs->SetCharPref(kAccountsPref, mAccountKeyList.get());
}

// Starts from the stored list, not from mAccountKeyList, and rebuilds the latter without aKey.
// Removing "account2" from "account1,account2,account3" leaves "account1,account3"; an unknown key
// leaves the keys as they are.
void nsMsgAccountManager::RemoveAccountKey(const nsACString& aKey) {
  nsCString stored;
  MsgGetCharPref(mPrefs, kAccountsPref, stored);
  std::vector<nsCString> keys;
  MsgSplitKeyList(stored, keys);
  mAccountKeyList.Truncate();
  for (const nsCString& key : keys) {
    if (key == aKey) continue;
    if (!mAccountKeyList.IsEmpty()) mAccountKeyList.Append(',');
    mAccountKeyList.Append(key);
  }
  WriteAccountKeyList();
}

// Creation by key.

nsresult nsMsgAccountManager::CreateAccountByKey(const nsACString& aKey, bool aWriteList, nsIMsgAccount** aAccount) {
  static const nsCID kAccountCID = NS_MSGACCOUNT_CID;
  nsresult rv;
  nsCOMPtr<nsIMsgAccount> account = do_CreateInstance(kAccountCID, &rv);
  if (NS_FAILED(rv)) return rv;
  // SetKey() loads the account's identities, which calls back into GetIdentity() of this manager.
  // The account enters mAccounts and the key list only after this succeeded.
  rv = account->SetKey(aKey);
  if (NS_FAILED(rv)) return rv;
  mAccounts.push_back(account);
  if (!mAccountKeyList.IsEmpty()) mAccountKeyList.Append(',');
  mAccountKeyList.Append(aKey);
  // LoadAccounts() passes false and writes once at its end; writing here would store a partly
  // built list during loading.
  if (aWriteList) WriteAccountKeyList();
  if (aAccount) account.forget(aAccount);
  return NS_OK;
}

nsresult nsMsgAccountManager::CreateIdentityByKey(const nsACString& aKey, nsIMsgIdentity** aIdentity) {
  nsresult rv;
  nsCOMPtr<nsIMsgIdentity> identity = do_CreateInstance(NS_MSGIDENTITY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = identity->SetKey(aKey);
  if (NS_FAILED(rv)) return rv;
  mIdentities.Put(aKey, identity);
  identity.forget(aIdentity);
  return NS_OK;
}

nsresult nsMsgAccountManager::CreateServerByKey(const nsACString& aKey, const nsACString& aUser,
                                                const nsACString& aHost, const nsACString& aType,
                                                nsIMsgIncomingServer** aServer) {
  // The type completes the contract ID and so chooses the server class; both callers check it with
  // IsSoundKey() first.
  nsCString contract(NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX);
  contract.Append(aType);
  nsresult rv;
  nsCOMPtr<nsIMsgIncomingServer> server = do_CreateInstance(contract.get(), &rv);
  if (NS_FAILED(rv)) return rv;
  rv = server->SetKey(aKey);
  if (NS_FAILED(rv)) return rv;
  server->SetType(aType);
  server->SetUsername(aUser);
  server->SetHostName(aHost);
  mServers.Put(aKey, server);
  NS_ADDREF(*aServer = server);
  nsCOMPtr<nsIMsgFolder> root;
  rv = server->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  // A server made after AddRootFolderListener() was called still gets those listeners on its root
  // folder; servers that existed by then got them in that call.
  if (root)
    for (auto& listener : mRootFolderListeners) root->AddFolderListener(AsFolderListener(listener));
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::CreateAccount(nsIMsgAccount** aAccount) {
  NS_ENSURE_ARG_POINTER(aAccount);
  // Loaded first, so the stored list is extended and never replaced.
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  return CreateAccountByKey(FreeKey("account", "mail.account."), true, aAccount);
}

NS_IMETHODIMP nsMsgAccountManager::CreateIdentity(nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  // Loading comes first so that FreeKey() sees the keys already in use. The new identity belongs
  // to no account yet: GetAllIdentities() finds it only after an account's AddIdentity().
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  return CreateIdentityByKey(FreeKey("id", "mail.identity."), aIdentity);
}

NS_IMETHODIMP nsMsgAccountManager::CreateIncomingServer(const nsACString& aUsername, const nsACString& aHostname,
                                                        const nsACString& aType, nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  // The type names a contract ID; the host becomes a directory name.
  if (!IsSoundKey(aType) || !IsSoundHostName(aHostname)) return NS_ERROR_INVALID_ARG;
  for (unsigned char c : aUsername)
    if (c < 0x20 || c == 0x7f) return NS_ERROR_INVALID_ARG;
  return CreateServerByKey(FreeKey("server", "mail.server."), aUsername, aHostname, aType, aServer);
}

NS_IMETHODIMP nsMsgAccountManager::GetIdentity(const nsACString& aKey, nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  *aIdentity = nullptr;
  // An empty key is no error but means no identity: NS_OK with null.
  if (aKey.IsEmpty()) return NS_OK;
  // One object per key: a loaded identity is shared, and an unknown but sound key gets a new
  // object, even if nothing is stored under it. Accounts call this while they load.
  if (nsIMsgIdentity* identity = mIdentities.Get(aKey)) {
    NS_ADDREF(*aIdentity = identity);
    return NS_OK;
  }
  if (!IsSoundKey(aKey)) {
    PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) unsound identity key skipped: %s", this,
                                          EscapeForLog(aKey).get()));
    return NS_ERROR_INVALID_ARG;
  }
  return CreateIdentityByKey(aKey, aIdentity);
}

NS_IMETHODIMP nsMsgAccountManager::GetIncomingServer(const nsACString& aKey, nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  if (nsIMsgIncomingServer* server = mServers.Get(aKey)) {
    NS_ADDREF(*aServer = server);
    return NS_OK;
  }
  if (!IsSoundKey(aKey)) return NS_ERROR_INVALID_ARG;
  // Type and host are required; without both there is nothing to build, and the call ends before
  // an object is made. The user name may be missing and is then empty.
  nsCString type, user, host;
  if (NS_FAILED(MsgGetCharPref(mPrefs, Joined("mail.server.", aKey, ".type").get(), type)) || type.IsEmpty() ||
      NS_FAILED(MsgGetCharPref(mPrefs, Joined("mail.server.", aKey, ".hostname").get(), host)) || host.IsEmpty())
    return NS_ERROR_NOT_INITIALIZED;
  // The stored values get the same test as those passed to CreateIncomingServer(), because a
  // preferences file can hold anything.
  if (!IsSoundKey(type) || !IsSoundHostName(host)) {
    PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) server %s skipped: unsound type or host %s", this, aKey.get(),
                                          EscapeForLog(host).get()));
    return NS_ERROR_NOT_INITIALIZED;
  }
  MsgGetCharPref(mPrefs, Joined("mail.server.", aKey, ".userName").get(), user);
  return CreateServerByKey(aKey, user, host, type, aServer);
}

// Loading.

NS_IMETHODIMP nsMsgAccountManager::LoadAccounts() {
  if (mAccountsLoaded) return NS_OK;
  if (mLoadingAccounts) return NS_OK;  // an account asking back while it loads
  mDefaultServerAtom = do_GetAtom("DefaultServer");
  // New-mail checks and purging start with the accounts. (The OS
  // integration service does not exist in this program.)
  nsCOMPtr<nsIMsgBiffManager> biff = do_GetService(NS_MSGBIFFMANAGER_CONTRACTID);
  if (biff) biff->Init();
  nsCOMPtr<nsIMsgPurgeService> purge = do_GetService(NS_MSGPURGESERVICE_CONTRACTID);
  if (purge) purge->Init();

  nsCString accountList;
  MsgGetCharPref(mPrefs, kAccountsPref, accountList);
  // The list as read, kept for the comparison at the end; accountList may grow in the merge below.
  nsCString readList = accountList;

  // Preconfigured accounts, merged once per shipped version.
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefService = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefBranch> defaultBranch, userBranch;
  rv = prefService->GetDefaultBranch("mailnews.", getter_AddRefs(defaultBranch));
  if (NS_FAILED(rv)) return rv;
  rv = prefService->GetBranch("mailnews.", getter_AddRefs(userBranch));
  if (NS_FAILED(rv)) return rv;
  int32_t current = 0, shipped = 0;
  if (NS_FAILED(userBranch->GetIntPref(kPreconfigVersionPref, &current))) current = 0;
  if (NS_FAILED(defaultBranch->GetIntPref(kPreconfigVersionPref, &shipped))) shipped = 0;
  // With both at 1 the merge runs and stores 2, so the next start finds 2 greater than 1 and skips
  // it. A missing value counts as 0.
  if (current <= shipped) {
    nsCString append;
    MsgGetCharPref(mPrefs, kAppendAccountsPref, append);
    if (!append.IsEmpty()) {
      std::vector<nsCString> have, extra;
      MsgSplitKeyList(accountList, have);
      MsgSplitKeyList(append, extra);
      for (const nsCString& key : extra) {
        // have grows along with the list, so a key named twice in the addition goes in once:
        // "account1" plus "account1,account2,account2" gives "account1,account2".
        if (std::find(have.begin(), have.end(), key) != have.end()) continue;
        if (!accountList.IsEmpty()) accountList.Append(',');
        accountList.Append(key);
        have.push_back(key);
      }
    }
    userBranch->SetIntPref(kPreconfigVersionPref, current + 1);
  }

  // Set before an account is made: accounts call back into this manager while they load, and a
  // nested LoadAccounts() has to return at once instead of loading again.
  mAccountsLoaded = true;
  // Accounts can be loaded again after a shutdown; clearing this lets the folder cache open and
  // makes the next shutdown run in full.
  mHaveShutdown = false;
  // Folders added and removed anywhere reach us, so saved searches stay saved.
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  if (session) session->AddFolderListener(this, nsIFolderListenerMask::added | nsIFolderListenerMask::removed);
  if (accountList.IsEmpty()) return NS_OK;

  std::vector<nsCString> keys;
  MsgSplitKeyList(accountList, keys);
  std::set<std::string> seen;
  mLoadingAccounts = true;
  for (const nsCString& key : keys) {
    // The first mention of a key wins; a second would put the same account into mAccounts twice.
    if (!seen.insert(key).second) {
      PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) account %s listed twice", this, key.get()));
      continue;
    }
    // The form is tested first, so an unsound key is not used to build a preference name. A key
    // skipped here does not enter mAccountKeyList and so drops out of the stored list.
    if (!IsSoundKey(key) || !KeyInUse("mail.account.", key)) {
      PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) account key names nothing: %s", this, EscapeForLog(key).get()));
      continue;
    }
    nsCOMPtr<nsIMsgAccount> account;
    if (NS_FAILED(CreateAccountByKey(key, false, getter_AddRefs(account)))) continue;
    nsCOMPtr<nsIArray> identities;
    account->GetIdentities(getter_AddRefs(identities));
    nsCOMPtr<nsIMsgIncomingServer> server;
    // Asked for its effect: the first call makes the server, puts it into mServers and tells the
    // listeners. Without it the server would be missing from the table until something asked the
    // account for it.
    account->GetIncomingServer(getter_AddRefs(server));
  }
  // mAccountKeyList now holds the keys that loaded. A stored "account1, account2" comes out as
  // "account1,account2" and is rewritten for the blank alone.
  mLoadingAccounts = false;
  // Written back once, and only when the list was cleaned.
  if (mAccountKeyList != readList) WriteAccountKeyList();
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::UnloadAccounts() {
  mDefaultServerAtom = nullptr;
  // Cleared directly and not through SetDefaultAccount(nullptr), which would erase the stored
  // choice.
  mDefaultAccount = nullptr;
  for (auto& [key, server] : mServers.Items()) {
    NotifyServerUnloaded(server);
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    if (!root) continue;
    for (auto& listener : mRootFolderListeners) root->RemoveFolderListener(AsFolderListener(listener));
    root->Shutdown(PR_TRUE);
  }
  // Dropped only after the loop, which walks mServers and needs each server's root folder.
  // Clearing mAccountsLoaded then lets a later LoadAccounts() start over.
  mAccounts.clear();
  mIdentities.Clear();
  mServers.Clear();
  mAccountsLoaded = false;
  mAccountKeyList.Truncate();
  // Otherwise FindServerInternal() could hand out a server that has just been unloaded.
  ResetSearchCache();
  return NS_OK;
}

void nsMsgAccountManager::ResetSearchCache() {
  mLastFindServer = nullptr;
  mLastFindHost.Truncate();
  mLastFindUser.Truncate();
  mLastFindType.Truncate();
  mLastFindPort = 0;
}

// Accounts.

NS_IMETHODIMP nsMsgAccountManager::GetAccount(const nsACString& aKey, nsIMsgAccount** aAccount) {
  NS_ENSURE_ARG_POINTER(aAccount);
  *aAccount = nullptr;
  for (auto& account : mAccounts) {
    nsCString key;
    account->GetKey(key);
    if (key == aKey) {
      NS_ADDREF(*aAccount = account);
      break;
    }
  }
  // Not found is NS_OK with null, so callers have to test the pointer.
  return NS_OK;
}

bool nsMsgAccountManager::IdentityInUse(const nsACString& aKey) {
  bool used = false;
  for (auto& account : mAccounts) {
    // The lambda returns false to end the walk at the first match, and the outer loop stops on the
    // same flag.
    EachIdentityOf(account, [&](nsIMsgIdentity* aIdentity) {
      nsCString key;
      aIdentity->GetKey(key);
      used |= key == aKey;
      return !used;
    });
    if (used) break;
  }
  return used;
}

NS_IMETHODIMP nsMsgAccountManager::RemoveAccount(nsIMsgAccount* aAccount) {
  NS_ENSURE_ARG_POINTER(aAccount);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCString key;
  aAccount->GetKey(key);
  // The key leaves the stored list first, so the account is not loaded again at the next start
  // even if a later step returns early.
  RemoveAccountKey(key);
  // mAccounts may hold the last reference to aAccount; this one keeps it valid until the method
  // ends.
  nsCOMPtr<nsIMsgAccount> hold(aAccount);
  // Taken out before the identities are looked at, since IdentityInUse() walks mAccounts and would
  // otherwise count this account too.
  mAccounts.erase(std::remove(mAccounts.begin(), mAccounts.end(), hold), mAccounts.end());
  if (mDefaultAccount == aAccount) SetDefaultAccount(nullptr);

  nsCOMPtr<nsIMsgIncomingServer> server;
  // Fetched before the account's settings are cleared, since an account that has not made its
  // server yet reads the server's key from them.
  aAccount->GetIncomingServer(getter_AddRefs(server));
  if (server) {
    nsCString serverKey;
    server->GetKey(serverKey);
    server->Shutdown();
    // The stored password goes with the account, under both its keys.
    server->ForgetPassword();
    // The last search may have found this server; it must not come out of the cache once it has
    // left the table.
    ResetSearchCache();
    mServers.Remove(serverKey);
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    if (root) {
      nsCOMPtr<nsISupportsArray> descendants;
      NS_NewISupportsArray(getter_AddRefs(descendants));
      if (descendants && NS_SUCCEEDED(root->ListDescendants(descendants))) {
        uint32_t count = 0;
        descendants->Count(&count);
        for (uint32_t i = 0; i < count; ++i) {
          nsCOMPtr<nsISupports> item;
          descendants->GetElementAt(i, getter_AddRefs(item));
          nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
          // The message databases below the root are closed before PrepareForRemoval(), while the
          // folder tree can still be walked.
          if (folder) folder->ForceDBClosed();
        }
      }
      for (auto& listener : mRootFolderListeners) root->RemoveFolderListener(AsFolderListener(listener));
    }
    NotifyServerUnloaded(server);
    rv = server->PrepareForRemoval();
    if (NS_FAILED(rv)) return rv;
    server->ClearAllValues();
    if (root) root->Shutdown(PR_TRUE);
  }

  // Identities another account still lists keep their settings.
  EachIdentityOf(aAccount, [&](nsIMsgIdentity* aIdentity) {
    nsCString identityKey;
    aIdentity->GetKey(identityKey);
    if (!IdentityInUse(identityKey)) {
      aIdentity->ClearAllValues();
      mIdentities.Remove(identityKey);
    }
    return true;
  });
  // Removes what is stored under the account's branch. KeyInUse() then no longer reports the key,
  // so a later CreateAccount() may give it out again.
  aAccount->ClearAllValues();
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::ReservedSucceeds() { return NS_OK; }
NS_IMETHODIMP nsMsgAccountManager::ReservedNotImplemented() { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgAccountManager::GetDefaultAccount(nsIMsgAccount** aAccount) {
  NS_ENSURE_ARG_POINTER(aAccount);
  *aAccount = nullptr;
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  // The choice is made once and kept. The stored key comes first, then the first account whose
  // server can be the default, then simply the first account; SetDefaultAccount() stores the
  // result.
  if (!mDefaultAccount) {
    if (mAccounts.empty()) return NS_ERROR_FAILURE;
    nsCString key;
    MsgGetCharPref(mPrefs, kDefaultAccountPref, key);
    nsCOMPtr<nsIMsgAccount> account;
    // A key that names no loaded account leaves account null, and the search below takes over.
    if (!key.IsEmpty()) GetAccount(key, getter_AddRefs(account));
    if (!account) {
      for (auto& candidate : mAccounts) {
        nsCOMPtr<nsIMsgIncomingServer> server;
        rv = candidate->GetIncomingServer(getter_AddRefs(server));
        if (NS_FAILED(rv)) return rv;
        PRBool canBeDefault = PR_FALSE;
        if (server && NS_SUCCEEDED(server->GetCanBeDefaultServer(&canBeDefault)) && canBeDefault) {
          account = candidate;
          break;
        }
      }
      if (!account) account = mAccounts.front();
    }
    SetDefaultAccount(account);
  }
  NS_IF_ADDREF(*aAccount = mDefaultAccount);
  return NS_OK;
}

// Tells the listeners of the account's root folder that it gained or lost the default mark. It
// does nothing without an account, a server or a root, and nothing once UnloadAccounts() has
// dropped the atom.
static void NotifyDefaultServer(nsIMsgAccount* aAccount, nsIAtom* aAtom, bool aOld, bool aNew) {
  if (!aAccount || !aAtom) return;
  nsCOMPtr<nsIMsgIncomingServer> server;
  aAccount->GetIncomingServer(getter_AddRefs(server));
  if (!server) return;
  nsCOMPtr<nsIMsgFolder> root;
  server->GetRootFolder(getter_AddRefs(root));
  if (root) root->NotifyBoolPropertyChanged(aAtom, aOld, aNew);
}

NS_IMETHODIMP nsMsgAccountManager::SetDefaultAccount(nsIMsgAccount* aAccount) {
  // Setting the same account again causes no write and no notification.
  if (mDefaultAccount == aAccount) return NS_OK;
  nsCOMPtr<nsIMsgAccount> old = mDefaultAccount;
  // Changed before anyone is told, so a listener that asks for the default account gets the new
  // one.
  mDefaultAccount = aAccount;
  if (aAccount) {
    nsCString key;
    aAccount->GetKey(key);
    mPrefs->SetCharPref(kDefaultAccountPref, key.get());
  } else {
    mPrefs->ClearUserPref(kDefaultAccountPref);
  }
  NotifyDefaultServer(old, mDefaultServerAtom, true, false);
  NotifyDefaultServer(aAccount, mDefaultServerAtom, false, true);
  // Sent for a change from one account to another, not when a default is first chosen or taken
  // away.
  if (old && aAccount) {
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    if (obs) obs->NotifyObservers(nullptr, "mailDefaultAccountChanged", nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetAccounts(nsIArray** aAccounts) {
  NS_ENSURE_ARG_POINTER(aAccounts);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> array;
  rv = NewArray(array);
  if (NS_FAILED(rv)) return rv;
  // Each call builds a new array: a caller may change it without touching mAccounts, but the
  // accounts in it are the live objects.
  for (auto& account : mAccounts) array->AppendElement(account, PR_FALSE);
  NS_ADDREF(*aAccounts = array);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetAllIdentities(nsIArray** aIdentities) {
  NS_ENSURE_ARG_POINTER(aIdentities);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> array;
  rv = NewArray(array);
  if (NS_FAILED(rv)) return rv;
  std::set<std::string> seen;
  for (auto& account : mAccounts) {
    EachIdentityOf(account, [&](nsIMsgIdentity* aIdentity) {
      nsCString key;
      aIdentity->GetKey(key);
      // An identity used by two accounts appears once, at its first place in account order.
      if (seen.insert(key).second) array->AppendElement(aIdentity, PR_FALSE);
      return true;
    });
  }
  NS_ADDREF(*aIdentities = array);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetAllServers(nsIArray** aServers) {
  NS_ENSURE_ARG_POINTER(aServers);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> array;
  rv = NewArray(array);
  if (NS_FAILED(rv)) return rv;
  // Taken from the table and not from the accounts, so a server that no account uses is included.
  for (auto& [key, server] : mServers.Items()) array->AppendElement(server, PR_FALSE);
  NS_ADDREF(*aServers = array);
  return NS_OK;
}

// Servers are compared by key, not by pointer. A null on either side does not match, so an account
// without a server is passed over.
static bool SameServerKey(nsIMsgIncomingServer* aA, nsIMsgIncomingServer* aB) {
  if (!aA || !aB) return false;
  nsCString a, b;
  aA->GetKey(a);
  aB->GetKey(b);
  return a == b;
}

NS_IMETHODIMP nsMsgAccountManager::GetIdentitiesForServer(nsIMsgIncomingServer* aServer, nsIArray** aIdentities) {
  NS_ENSURE_ARG_POINTER(aServer);
  NS_ENSURE_ARG_POINTER(aIdentities);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> array;
  rv = NewArray(array);
  if (NS_FAILED(rv)) return rv;
  for (auto& account : mAccounts) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    account->GetIncomingServer(getter_AddRefs(server));
    if (!SameServerKey(server, aServer)) continue;
    EachIdentityOf(account, [&](nsIMsgIdentity* aIdentity) {
      array->AppendElement(aIdentity, PR_FALSE);
      return true;
    });
  }
  NS_ADDREF(*aIdentities = array);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetFirstIdentityForServer(nsIMsgIncomingServer* aServer,
                                                             nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aServer);
  NS_ENSURE_ARG_POINTER(aIdentity);
  *aIdentity = nullptr;
  nsCOMPtr<nsIArray> identities;
  nsresult rv = GetIdentitiesForServer(aServer, getter_AddRefs(identities));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  identities->GetLength(&count);
  // A server with no identities gives NS_OK and null.
  if (!count) return NS_OK;
  return identities->QueryElementAt(0, NS_GET_IID(nsIMsgIdentity), reinterpret_cast<void**>(aIdentity));
}

NS_IMETHODIMP nsMsgAccountManager::GetServersForIdentity(nsIMsgIdentity* aIdentity, nsIArray** aServers) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  NS_ENSURE_ARG_POINTER(aServers);
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMutableArray> array;
  rv = NewArray(array);
  if (NS_FAILED(rv)) return rv;
  nsCString wanted;
  aIdentity->GetKey(wanted);
  for (auto& account : mAccounts) {
    bool holds = false;
    EachIdentityOf(account, [&](nsIMsgIdentity* aIdentity) {
      nsCString key;
      aIdentity->GetKey(key);
      // The walk ends on a match, so holds keeps its value; a further identity would overwrite it.
      holds = key == wanted;
      return !holds;
    });
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (holds) account->GetIncomingServer(getter_AddRefs(server));
    if (server) array->AppendElement(server, PR_FALSE);
  }
  NS_ADDREF(*aServers = array);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::FindAccountForServer(nsIMsgIncomingServer* aServer, nsIMsgAccount** aAccount) {
  NS_ENSURE_ARG_POINTER(aAccount);
  *aAccount = nullptr;
  if (!aServer) return NS_OK;
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  for (auto& account : mAccounts) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    account->GetIncomingServer(getter_AddRefs(server));
    if (SameServerKey(server, aServer)) {
      NS_ADDREF(*aAccount = account);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::FindServerIndex(nsIMsgIncomingServer* aServer, int32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aServer);
  NS_ENSURE_ARG_POINTER(aIndex);
  // An unknown server has no position.
  *aIndex = -1;
  // The index is the position in mAccounts, so an account without a server still takes up a
  // number: if the first has none and the second has aServer, the result is 1.
  for (size_t i = 0; i < mAccounts.size(); ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    mAccounts[i]->GetIncomingServer(getter_AddRefs(server));
    if (SameServerKey(server, aServer)) {
      *aIndex = int32_t(i);
      break;
    }
  }
  return NS_OK;
}

// Searches.

nsresult nsMsgAccountManager::FindServerInternal(const nsACString& aUser, const nsACString& aHost,
                                                 const nsACString& aType, int32_t aPort, bool aRealFlag,
                                                 nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  // A repeated search with the same terms skips the walk. The terms are compared exactly here, so
  // another spelling of the host merely misses the cache.
  if (!aRealFlag && mLastFindServer && mLastFindHost == aHost && mLastFindUser == aUser &&
      mLastFindType == aType && mLastFindPort == aPort) {
    NS_ADDREF(*aServer = mLastFindServer);
    return NS_OK;
  }
  nsresult rv = LoadAccounts();
  if (NS_FAILED(rv)) return rv;
  for (auto& [key, server] : mServers.Items()) {
    nsCString type, host, user;
    server->GetType(type);
    // An empty type, host or user and a zero port each mean "any", so empty names with type "none"
    // and port 0 find the first server of that type.
    if (!aType.IsEmpty() && type != aType) continue;
    if (aRealFlag)
      server->GetRealHostName(host);
    else
      server->GetHostName(host);
    // Host names ignore case, while user names below must match exactly.
    if (!aHost.IsEmpty() && !host.EqualsIgnoreCase(nsCString(aHost).get())) continue;
    if (aRealFlag)
      server->GetRealUsername(user);
    else
      server->GetUsername(user);
    if (!aUser.IsEmpty() && user != aUser) continue;
    if (aPort) {
      // A server of type "none" is not asked for a port; it keeps -1 and so does not match a port
      // such as 143.
      int32_t port = -1;
      if (!type.EqualsLiteral("none")) server->GetPort(&port);
      if (port != aPort) continue;
    }
    mLastFindServer = server;
    mLastFindHost = aHost;
    mLastFindUser = aUser;
    mLastFindType = aType;
    mLastFindPort = aPort;
    NS_ADDREF(*aServer = server);
    return NS_OK;
  }
  // Finding nothing is an error here, unlike in GetAccount() or FindAccountForServer().
  return NS_ERROR_UNEXPECTED;
}

NS_IMETHODIMP nsMsgAccountManager::FindServer(const nsACString& aUsername, const nsACString& aHostname,
                                              const nsACString& aType, nsIMsgIncomingServer** aServer) {
  return FindServerInternal(aUsername, aHostname, aType, 0, false, aServer);
}

NS_IMETHODIMP nsMsgAccountManager::FindServerByURI(nsIURI* aURI, PRBool aRealFlag, nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aURI);
  nsCString user, host, type, raw;
  // The parts of a URI are escaped and the stored names are not: "Local%20Folders" has to be
  // compared as "Local Folders".
  aURI->GetUsername(raw);
  MsgUnescapeString(raw, 0, user);
  aURI->GetHost(raw);
  MsgUnescapeString(raw, 0, host);
  aURI->GetScheme(type);
  // Some schemes differ from the server types: "pop" means "pop3" and "news" means "nntp", while
  // "any" becomes an empty type, which matches all. Other schemes are used as they are.
  if (type.EqualsLiteral("pop"))
    type.AssignLiteral("pop3");
  else if (type.EqualsLiteral("news"))
    type.AssignLiteral("nntp");
  else if (type.EqualsLiteral("any"))
    type.Truncate();
  int32_t port = 0;
  if (!type.IsEmpty() && !type.EqualsLiteral("none")) {
    aURI->GetPort(&port);
    // -1 stands for a URI without a port; 0 makes the search ignore the port.
    if (port == -1) port = 0;
  }
  return FindServerInternal(user, host, type, port, aRealFlag, aServer);
}

NS_IMETHODIMP nsMsgAccountManager::FindRealServer(const nsACString& aUsername, const nsACString& aHostname,
                                                  const nsACString& aType, int32_t aPort,
                                                  nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  // No match counts as success here: the caller gets NS_OK and null.
  FindServerInternal(aUsername, aHostname, aType, aPort == -1 ? 0 : aPort, true, aServer);
  return NS_OK;
}

// Local Folders.

NS_IMETHODIMP nsMsgAccountManager::GetLocalFoldersServer(nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsCString key;
  MsgGetCharPref(mPrefs, kLocalFoldersPref, key);
  // A stored key is final: if it names no usable server, that error is returned and the searches
  // below are not tried.
  if (!key.IsEmpty()) {
    nsresult rv = LoadAccounts();
    if (NS_FAILED(rv)) return rv;
    return GetIncomingServer(key, aServer);
  }
  // From the most exact pair to the widest: the last one takes any server of type "none". The find
  // is stored, so the next call goes straight to its key.
  static const char* const kTries[][2] = {
      {"nobody", "Local Folders"}, {"nobody", ""}, {"", "Local Folders"}, {"", ""}};
  for (const auto& tryPair : kTries) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(FindServer(nsCString(tryPair[0]), nsCString(tryPair[1]), NS_LITERAL_CSTRING("none"),
                                getter_AddRefs(server))) &&
        server) {
      SetLocalFoldersServer(server);
      server.forget(aServer);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgAccountManager::SetLocalFoldersServer(nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  nsCString key;
  nsresult rv = aServer->GetKey(key);
  if (NS_FAILED(rv)) return rv;
  return mPrefs->SetCharPref(kLocalFoldersPref, key.get());
}

NS_IMETHODIMP nsMsgAccountManager::CreateLocalMailAccount() {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("Local Folders"),
                                     NS_LITERAL_CSTRING("none"), getter_AddRefs(server));
  if (!server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  server->SetPrettyName(NS_LITERAL_STRING("Local Folders"));
  // A check only: a server that does not answer this interface ends the setup before an account is
  // made.
  nsCOMPtr<nsINoIncomingServer> noServer = do_QueryInterface(server, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> mailDir;
  rv = NS_GetSpecialDirectory("MailD", getter_AddRefs(mailDir));
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  mailDir->Exists(&exists);
  if (!exists) {
    // 0700 opens the directory to its owner alone.
    rv = mailDir->Create(nsIFile::DIRECTORY_TYPE, 0700);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsILocalFile> localDir = do_QueryInterface(mailDir, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = server->SetDefaultLocalPath(localDir);
  if (NS_FAILED(rv)) return rv;
  // The directory is chosen now, so it is saved with the account; chosen
  // later (say while the folder cache is written at shutdown) it would be
  // lost and chosen anew, beside the old one, on the next start.
  nsCOMPtr<nsILocalFile> serverDir;
  rv = server->GetLocalPath(getter_AddRefs(serverDir));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  // Made after the steps on the server and its directories, so a failure in those leaves no
  // account without a server in the list.
  rv = CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return rv;
  account->SetIncomingServer(server);
  return SetLocalFoldersServer(server);
}

// Folders.

NS_IMETHODIMP nsMsgAccountManager::GetFolderCache(nsIMsgFolderCache** aCache) {
  NS_ENSURE_ARG_POINTER(aCache);
  *aCache = nullptr;
  if (!mFolderCache) {
    // Summaries closing after the shutdown sequence must not open the
    // cache file again behind it.
    if (mHaveShutdown) return NS_ERROR_NOT_AVAILABLE;
    nsresult rv;
    nsCOMPtr<nsIMsgFolderCache> cache = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1", &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIFile> file;
    rv = NS_GetSpecialDirectory("MFCaF", getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsILocalFile> local = do_QueryInterface(file, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = cache->Init(local);
    if (NS_FAILED(rv)) return rv;
    // Kept only after Init() succeeded; after a failure the next call starts afresh.
    mFolderCache = cache;
  }
  NS_ADDREF(*aCache = mFolderCache);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::WriteToFolderCache(nsIMsgFolderCache* aCache) {
  NS_ENSURE_ARG_POINTER(aCache);
  for (auto& [key, server] : mServers.Items()) server->WriteToFolderCache(aCache);
  return aCache->Close();
}

static void FlagFolder(const nsACString& aURI, uint32_t aFlag) {
  if (aURI.IsEmpty()) return;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> resource;
  if (!rdf || NS_FAILED(rdf->GetResource(aURI, getter_AddRefs(resource)))) return;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  nsCOMPtr<nsIMsgFolder> parent;
  // A folder without a parent is not part of a tree and gets no flag. The RDF service can return
  // an object for a URI that names no existing folder, so getting one proves nothing.
  if (folder && NS_SUCCEEDED(folder->GetParent(getter_AddRefs(parent))) && parent) folder->SetFlag(aFlag);
}

NS_IMETHODIMP nsMsgAccountManager::SetSpecialFolders() {
  nsCOMPtr<nsIArray> identities;
  nsresult rv = GetAllIdentities(getter_AddRefs(identities));
  if (NS_FAILED(rv)) return rv;
  EachElement<nsIMsgIdentity>(identities, [](nsIMsgIdentity* aIdentity) {
    nsCString uri;
    if (NS_SUCCEEDED(aIdentity->GetFccFolder(uri))) FlagFolder(uri, 0x200);
    if (NS_SUCCEEDED(aIdentity->GetDraftFolder(uri))) FlagFolder(uri, 0x400);
    if (NS_SUCCEEDED(aIdentity->GetStationeryFolder(uri))) FlagFolder(uri, 0x400000);
    return true;
  });
  return NS_OK;
}

// Saved searches: "virtualFolders.dat" in the profile.

namespace {
// 16 << 20 is 16 MiB for the whole file and 64 << 10 is 64 KiB for one line; LoadVirtualFolders()
// does not use what is larger.
const uint64_t kMaxVirtualFoldersFileSize = 16 << 20;
const size_t kMaxVirtualFoldersLine = 64 << 10;

bool OneLine(const nsACString& aText) { return aText.FindCharInSet("\r\n") == kNotFound; }
}  // namespace

nsresult nsMsgAccountManager::LinkVirtualFolder(nsIMsgFolder* aFolder, const nsCString& aURI) {
  // Missing folders between the virtual folder and the tree are made on
  // the way up, until a folder already in the tree (or its server).
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCString uri(aURI);
  for (int depth = 0; rdf && depth < 64; ++depth) {
    int32_t slash = uri.RFindChar('/');
    if (slash <= 0) break;
    nsCString parentURI(uri.substr(0, slash));
    int32_t scheme = parentURI.Find("://");
    if (scheme < 0 || uint32_t(scheme) + 3 >= parentURI.Length()) break;
    nsCOMPtr<nsIRDFResource> resource;
    if (NS_FAILED(rdf->GetResource(parentURI, getter_AddRefs(resource)))) break;
    nsCOMPtr<nsIMsgFolder> parent = do_QueryInterface(resource);
    if (!parent) break;
    nsString name;
    // The last part of the URI is escaped, while AddSubfolder() is given the readable name:
    // "My%20Search" becomes "My Search".
    if (NS_FAILED(MsgDecodeUnescapeURLPath(nsCString(uri.substr(slash + 1)), name))) break;
    nsCOMPtr<nsIMsgFolder> child;
    nsresult rv = parent->AddSubfolder(name, getter_AddRefs(child));
    // 0x20 is the flag SaveVirtualFolders() asks for; a folder without it would not be written
    // back.
    aFolder->SetFlag(0x20);
    if (NS_SUCCEEDED(rv) && child) parent->NotifyItemAdded(child);
    nsCOMPtr<nsIMsgFolder> grandParent;
    PRBool isServer = PR_FALSE;
    parent->GetParent(getter_AddRefs(grandParent));
    parent->GetIsServer(&isServer);
    if (NS_FAILED(rv) || grandParent || isServer) break;
    uri = parentURI;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::LoadVirtualFolders() {
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(file));
  if (NS_FAILED(rv) || NS_FAILED(file->AppendNative(NS_LITERAL_CSTRING("virtualFolders.dat")))) return NS_ERROR_FAILURE;
  mLoadingVirtualFolders = true;
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    mLoadingVirtualFolders = false;
    mVirtualFoldersLoaded = true;
    return rv;
  }
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  file->GetNativePath(path);
  PRInt64 size = 0;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (exists) file->GetFileSize(&size);
  std::ifstream in;
  // Cast to unsigned, a negative size becomes huge and fails the test as well. With the stream
  // left unopened, the loop below reads nothing.
  if (exists && uint64_t(size) <= kMaxVirtualFoldersFileSize)
    in.open(path.get(), std::ios::binary);
  else if (exists)
    PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) virtualFolders.dat too large, not read", this));

  int32_t version = -1;
  nsCOMPtr<nsIDBFolderInfo> info;
  // The change listeners read the saved search, which follows the scope
  // line: they are attached once the folder's record is complete.
  nsCOMPtr<nsIMsgFolder> recordFolder;
  nsCString recordScope;
  auto finishRecord = [&]() {
    if (recordFolder && !recordScope.IsEmpty()) AddVFListenersForVF(recordFolder, recordScope);
    recordFolder = nullptr;
    recordScope.Truncate();
  };
  std::string line;
  while (in && std::getline(in, line)) {
    // getline() leaves the '\r' of a CRLF ending in place; it must not become part of a value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.size() > kMaxVirtualFoldersLine) {
      PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) over-long saved-search line skipped", this));
      // An over-long URI line still begins a new record, so the lines after it have to be ignored.
      if (line.compare(0, 4, "uri=") == 0) info = nullptr;
      continue;
    }
    // Built from a C string, so the text ends at the first NUL byte in the line.
    nsCString text(line.c_str());
    if (version == -1) {
      nsresult err;
      // The first line that is not blank is taken as the version: for "version=1" eight characters
      // are skipped and "1" is read. min() keeps the start inside a shorter line. An unreadable
      // number becomes 0, not -1, so the next line is not taken for the version too.
      version = nsCString(text.substr(std::min<size_t>(8, text.size()))).ToInteger(&err);
      if (NS_FAILED(err)) version = 0;
      continue;
    }
    if (text.compare(0, 4, "uri=") == 0) {
      // The record before this one ends here; the last one in the file is finished after the loop.
      finishRecord();
      // A record that cannot be had is skipped whole: its scope and terms
      // must not land on the search before it.
      info = nullptr;
      nsCString uri(text.substr(4));
      nsCOMPtr<nsIRDFResource> resource;
      if (NS_FAILED(rdf->GetResource(uri, getter_AddRefs(resource)))) continue;
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
      if (!folder) {
        PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) saved search of no folder skipped: %s", this,
                                              EscapeForLog(uri).get()));
        continue;
      }
      LinkVirtualFolder(folder, uri);
      folder->SetFlag(0x20);
      nsCOMPtr<nsIMsgDatabase> db;
      // info stays set for the lines that follow and marks an open record; while it is null,
      // scope, terms and searchOnline lines are ignored.
      folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
      if (info) recordFolder = folder;
    } else if (info && text.compare(0, 6, "scope=") == 0) {
      nsCString scope(text.substr(6));
      if (!scope.IsEmpty()) {
        info->SetCharPtrProperty("searchFolderUri", scope.get());
        recordScope = scope;
      }
    } else if (info && text.compare(0, 6, "terms=") == 0) {
      info->SetCharPtrProperty("searchStr", nsCString(text.substr(6)).get());
    } else if (info && text.compare(0, 13, "searchOnline=") == 0) {
      // Anything other than "true" counts as false.
      info->SetBooleanProperty("searchOnline", text.substr(13) == "true");
    }
  }
  finishRecord();
  mLoadingVirtualFolders = false;
  mVirtualFoldersLoaded = true;
  return NS_OK;
}

// aSearchFolderUris holds folder URIs separated by '|'. Empty pieces are skipped, so "|a|b|" gives
// listeners on a and b. A URI that leads to no folder, or whose listener fails to start, is passed
// over and the rest are still watched.
nsresult nsMsgAccountManager::AddVFListenersForVF(nsIMsgFolder* aVirtualFolder, const nsCString& aSearchFolderUris) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  size_t start = 0;
  while (start <= aSearchFolderUris.Length()) {
    size_t end = aSearchFolderUris.find('|', start);
    if (end == nsCString::npos) end = aSearchFolderUris.Length();
    nsCString uri(Substring(aSearchFolderUris, start, end - start));
    start = end + 1;
    if (uri.IsEmpty()) continue;
    nsCOMPtr<nsIRDFResource> resource;
    if (NS_FAILED(rdf->GetResource(uri, getter_AddRefs(resource)))) continue;
    nsCOMPtr<nsIMsgFolder> watched = do_QueryInterface(resource);
    if (!watched) continue;
    nsCOMPtr<nsVirtualFolderChangeListener> listener = new nsVirtualFolderChangeListener(aVirtualFolder, watched);
    if (NS_FAILED(listener->Init())) {
      PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) saved search over %s not watched", this, EscapeForLog(uri).get()));
      continue;
    }
    // Listed here as well as registered, which is how RemoveVFListeners() finds it again.
    mVirtualFolderListeners.push_back(listener);
    dbService->RegisterPendingListener(watched, listener);
  }
  return NS_OK;
}

void nsMsgAccountManager::RemoveVFListeners() {
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  for (auto& listener : mVirtualFolderListeners)
    if (dbService) dbService->UnregisterPendingListener(listener);
  mVirtualFolderListeners.clear();
}

NS_IMETHODIMP nsMsgAccountManager::SaveVirtualFolders() {
  // Until the file has been read, the folders in memory need not be the full set, and saving them
  // would overwrite stored searches.
  if (!mVirtualFoldersLoaded) return NS_OK;
  nsCOMPtr<nsISafeOutputStream> safe;
  nsCOMPtr<nsIFileOutputStream> out;
  nsCOMPtr<nsIFile> file;
  std::string content;
  for (auto& [key, server] : mServers.Items()) {
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    if (!root) continue;
    nsCOMPtr<nsIArray> folders;
    nsresult rv = root->GetFoldersWithFlags(0x20, getter_AddRefs(folders));
    if (NS_FAILED(rv)) return rv;  // the file stays as it was
    // Opened at the first server with a root folder and shared by the rest; if there is none, no
    // stream is made and the file is not touched.
    if (!out) {
      rv = NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(file));
      if (NS_FAILED(rv)) return rv;
      file->AppendNative(NS_LITERAL_CSTRING("virtualFolders.dat"));
      // A safe output stream writes to a temporary file, and only Finish() puts that in place of
      // the old one; a return before it leaves the stored file unchanged.
      out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      rv = out->Init(file, 0x02 | 0x08 | 0x20, 0600, 0);
      if (NS_FAILED(rv)) return rv;
      content = "version=1\n";
    }
    EachElement<nsIMsgFolder>(folders, [&](nsIMsgFolder* aFolder) {
      nsCOMPtr<nsIDBFolderInfo> info;
      nsCOMPtr<nsIMsgDatabase> db;
      if (NS_FAILED(aFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) || !info) return true;
      PRBool online = PR_FALSE;
      info->GetBooleanProperty("searchOnline", PR_FALSE, &online);
      char* scope = nullptr;
      char* terms = nullptr;
      info->GetCharPtrProperty("searchFolderUri", &scope);
      info->GetCharPtrProperty("searchStr", &terms);
      nsCString uri;
      aFolder->GetURI(uri);
      // Copied before the C strings are freed; a null becomes empty, and the record is then left
      // out.
      nsCString scopeText(scope ? scope : ""), termsText(terms ? terms : "");
      NS_Free(scope);
      NS_Free(terms);
      // A line break inside a value would split its record.
      if (!scopeText.IsEmpty() && !termsText.IsEmpty() && OneLine(uri) && OneLine(scopeText) && OneLine(termsText))
        content += "uri=" + uri + "\nscope=" + scopeText + "\nterms=" + termsText + "\nsearchOnline=" +
                   (online ? "true" : "false") + "\n";
      return true;
    });
  }
  if (!out) return NS_OK;
  uint32_t written = 0;
  nsresult rv = out->Write(content.data(), uint32_t(content.size()), &written);
  // A short write counts as a failure, so a truncated file does not replace the old one.
  if (NS_SUCCEEDED(rv) && written != content.size()) rv = NS_ERROR_FAILURE;
  safe = do_QueryInterface(out);
  if (NS_SUCCEEDED(rv) && safe) {
    rv = safe->Finish();
    // Private whatever mode an older file had.
    if (NS_SUCCEEDED(rv)) file->SetPermissions(0600);
    return rv;
  }
  out->Close();
  // Also reached when the stream does not answer nsISafeOutputStream; rv is then a success code
  // and has to become an error, since nothing was put in place.
  return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgAccountManager::CloseCachedConnections() {
  for (auto& [key, server] : mServers.Items()) server->CloseCachedConnections();
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::ShutdownServers() {
  for (auto& [key, server] : mServers.Items()) server->Shutdown();
  return NS_OK;
}

namespace {
// An exit clean-up wait gives up after this many rounds of at most
// kCleanupWaitMicros each, so a URL that never ends cannot hold the exit.
const int kCleanupWaitRounds = 5000;
// 5000 rounds of 1000 microseconds come to about 5 seconds of waiting, not counting the time spent
// in events.
const uint32_t kCleanupWaitMicros = 1000;
// OnStopRunningUrl() compares a finished URL's action with these two to tell which wait has ended.
const nsImapAction kImapExpunge = 0x10000004;
const nsImapAction kImapDeleteAllMsgs = 0x1000001C;

// The monitor of a folder is the cached monitor of its identity, so the
// waiter and the URL's end agree whatever interface they hold.
void* MonitorKey(nsIMsgFolder* aFolder) {
  // A COM object answers a query for nsISupports with the same pointer each time, whichever
  // interface was asked. The pointer serves as a key only; the caller's own reference keeps the
  // folder alive.
  nsCOMPtr<nsISupports> identity = do_QueryInterface(aFolder);
  return identity.get();
}

// Looks at direct children only and returns the first one flagged as an inbox, or null.
nsCOMPtr<nsIMsgFolder> FirstInboxChild(nsIMsgFolder* aRoot) {
  nsCOMPtr<nsISimpleEnumerator> children;
  if (NS_FAILED(aRoot->GetSubFolders(getter_AddRefs(children))) || !children) return nullptr;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    uint32_t flags = 0;
    if (child && NS_SUCCEEDED(child->GetFlags(&flags)) && (flags & nsMsgFolderFlags::Inbox)) return child;
  }
  return nullptr;
}
}  // namespace

NS_IMETHODIMP nsMsgAccountManager::CleanupOnExit() {
  // The table may change under the URLs' events: walk a copy.
  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  for (auto& [key, server] : mServers.Items()) servers.push_back(server);
  for (auto& server : servers) {
    // Asked again for each server, since the state can change while an earlier clean-up waits.
    if (WeAreOffline()) continue;
    PRBool emptyTrash = PR_FALSE, cleanupInbox = PR_FALSE;
    server->GetEmptyTrashOnExit(&emptyTrash);
    nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
    if (imapServer) {
      imapServer->GetCleanupInboxOnExit(&cleanupInbox);
      imapServer->SetShuttingDown(PR_TRUE);
    }
    // cleanupInbox stays false for a server that is not IMAP, so for those only the trash setting
    // counts.
    if (!emptyTrash && !cleanupInbox) continue;
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    if (!root) continue;
    if (!imapServer) {
      // Local trash is emptied synchronously; nothing to wait for.
      if (emptyTrash) root->EmptyTrash(nullptr, nullptr);
      continue;
    }
    PRBool needsPassword = PR_FALSE;
    server->GetServerRequiresPasswordForBiff(&needsPassword);
    nsCString password;
    server->GetPassword(password);
    // Without a password the URLs would prompt at exit.
    if (needsPassword && password.IsEmpty()) continue;

    // Each folder is recorded before its URL starts: a URL may end inside
    // the call that starts it, and its end must find the record.
    bool waitInbox = false, waitTrash = false;
    if (cleanupInbox) {
      nsCOMPtr<nsIMsgFolder> inbox = FirstInboxChild(root);
      if (inbox) {
        SetFolderDoingCleanupInbox(inbox);
        waitInbox = NS_SUCCEEDED(inbox->Compact(this, nullptr));
        // No URL was started, so no end will be reported; the flag is cleared by hand.
        if (!waitInbox) EndCleanupWait(mFolderDoingCleanupInbox, mCleanupInboxInProgress);
      }
    }
    if (emptyTrash) {
      SetFolderDoingEmptyTrash(root);
      waitTrash = NS_SUCCEEDED(root->EmptyTrash(nullptr, this));
      if (!waitTrash) EndCleanupWait(mFolderDoingEmptyTrash, mEmptyTrashInProgress);
    }
    // Both URLs are started before either wait, so they may overlap; each wait ends on its own
    // flag.
    if (waitInbox) WaitForCleanupUrl(root, mCleanupInboxInProgress);
    if (waitTrash) WaitForCleanupUrl(root, mEmptyTrashInProgress);
  }
  return NS_OK;
}

// aInProgress refers to the member flag and is not a copy: OnStopRunningUrl() clears the flag in
// an event run from this loop, and the loop has to see the change.
void nsMsgAccountManager::WaitForCleanupUrl(nsIMsgFolder* aRoot, const bool& aInProgress) {
  void* key = MonitorKey(aRoot);
  int rounds = 0;
  while (aInProgress && rounds < kCleanupWaitRounds) {
    {
      nsAutoCMonitor monitor(key);
      // The wait is timed, so a missed notification costs one round and does not hang the exit.
      if (aInProgress) monitor.Wait(PR_MicrosecondsToInterval(kCleanupWaitMicros));
    }
    // The URL's end arrives as an event of this thread; bounded so a
    // stream of events cannot keep the round going.
    NS_ProcessPendingEvents(nullptr, 1);
    ++rounds;
  }
  if (aInProgress)
    PR_LOG(AccountLog(), PR_LOG_WARNING, ("(%p) exit clean-up URL still running after %d rounds", this, rounds));
}

void nsMsgAccountManager::EndCleanupWait(nsCOMPtr<nsIMsgFolder>& aFolder, bool& aInProgress) {
  // Moves the folder out of the member, so the reference is dropped when this call ends, and a
  // second call finds null and merely clears the flag.
  nsCOMPtr<nsIMsgFolder> folder = std::move(aFolder);
  if (!folder) {
    aInProgress = false;
    return;
  }
  nsAutoCMonitor monitor(MonitorKey(folder));
  monitor.NotifyAll();
  // Still inside the monitor, so a thread waiting on the same monitor cannot go on before the flag
  // is cleared.
  aInProgress = false;
}

NS_IMETHODIMP nsMsgAccountManager::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// The status is ignored: a failed clean-up ends its wait just as a successful one does. URLs that
// are not IMAP, and IMAP URLs with other actions, change nothing.
NS_IMETHODIMP nsMsgAccountManager::OnStopRunningUrl(nsIURI* aUrl, nsresult) {
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  if (!imapUrl) return NS_OK;
  nsImapAction action = 0;
  imapUrl->GetImapAction(&action);
  if (action == kImapExpunge) EndCleanupWait(mFolderDoingCleanupInbox, mCleanupInboxInProgress);
  else if (action == kImapDeleteAllMsgs) EndCleanupWait(mFolderDoingEmptyTrash, mEmptyTrashInProgress);
  return NS_OK;
}

// Folder listener.

namespace {
// aFolder is set even when the answer is false; it is null if aItem is no folder.
bool IsVirtualFolder(nsISupports* aItem, nsCOMPtr<nsIMsgFolder>& aFolder) {
  aFolder = do_QueryInterface(aItem);
  uint32_t flags = 0;
  return aFolder && NS_SUCCEEDED(aFolder->GetFlags(&flags)) && (flags & nsMsgFolderFlags::Virtual);
}
}  // namespace

NS_IMETHODIMP nsMsgAccountManager::OnItemAdded(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgFolder> folder;
  // While the file loads, LinkVirtualFolder() announces the folders it adds. Their listeners are
  // attached by finishRecord(), and going on here could attach them a second time.
  if (mLoadingVirtualFolders || !IsVirtualFolder(aItem, folder)) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (info) {
    char* scope = nullptr;
    info->GetCharPtrProperty("searchFolderUri", &scope);
    nsCString scopeText(scope ? scope : "");
    NS_Free(scope);
    if (!scopeText.IsEmpty()) AddVFListenersForVF(folder, scopeText);
  }
  // Rewrites the whole file with the new search in it; does nothing as long as the stored searches
  // have not been loaded.
  return SaveVirtualFolders();
}

NS_IMETHODIMP nsMsgAccountManager::OnItemRemoved(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgFolder> folder;
  if (!IsVirtualFolder(aItem, folder)) return NS_OK;
  return SaveVirtualFolders();
}

// LoadAccounts() registers the manager for added and removed items only, so this method and the
// other change methods below merely complete the interface.
NS_IMETHODIMP nsMsgAccountManager::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgAccountManager::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgAccountManager::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgAccountManager::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                const PRUnichar*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgAccountManager::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgAccountManager::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgAccountManager::SetFolderDoingEmptyTrash(nsIMsgFolder* aFolder) {
  // Folder and flag go together: EndCleanupWait() takes the folder for its monitor and clears the
  // flag.
  mFolderDoingEmptyTrash = aFolder;
  mEmptyTrashInProgress = true;
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManager::GetEmptyTrashInProgress(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mEmptyTrashInProgress;
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManager::SetFolderDoingCleanupInbox(nsIMsgFolder* aFolder) {
  mFolderDoingCleanupInbox = aFolder;
  mCleanupInboxInProgress = true;
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManager::GetCleanupInboxInProgress(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mCleanupInboxInProgress;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetShutdownInProgress(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mShutdownInProgress;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::GetUserNeedsToAuthenticate(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // The session flag is asked first: once the user has authenticated, the preference no longer
  // matters. Until then the preference decides, and a missing one means no authentication is
  // needed.
  if (mUserAuthenticated) {
    *aValue = PR_FALSE;
    return NS_OK;
  }
  if (NS_FAILED(mPrefs->GetBoolPref("mail.password_protect_local_cache", aValue))) *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::SetUserNeedsToAuthenticate(PRBool aValue) {
  // Stored the other way round: passing false records that the user has authenticated.
  mUserAuthenticated = !aValue;
  return NS_OK;
}

// Listeners.

NS_IMETHODIMP nsMsgAccountManager::AddRootFolderListener(nsIFolderListener* aListener) {
  if (!aListener) return NS_OK;
  nsISupports* listener = reinterpret_cast<nsISupports*>(aListener);
  // Remembered for servers made later, which CreateServerByKey() connects; the loop connects the
  // root folders of those that exist now.
  mRootFolderListeners.emplace_back(listener);
  for (auto& [key, server] : mServers.Items()) {
    nsCOMPtr<nsIMsgFolder> root;
    if (NS_SUCCEEDED(server->GetRootFolder(getter_AddRefs(root))) && root) root->AddFolderListener(aListener);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::RemoveRootFolderListener(nsIFolderListener* aListener) {
  if (!aListener) return NS_OK;
  nsISupports* listener = reinterpret_cast<nsISupports*>(aListener);
  mRootFolderListeners.erase(
      std::remove_if(mRootFolderListeners.begin(), mRootFolderListeners.end(),
                     [&](const nsCOMPtr<nsISupports>& l) { return l.get() == listener; }),
      mRootFolderListeners.end());
  for (auto& [key, server] : mServers.Items()) {
    nsCOMPtr<nsIMsgFolder> root;
    if (NS_SUCCEEDED(server->GetRootFolder(getter_AddRefs(root))) && root) root->RemoveFolderListener(aListener);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::AddIncomingServerListener(nsIIncomingServerListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mServerListeners.emplace_back(aListener);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::RemoveIncomingServerListener(nsIIncomingServerListener* aListener) {
  mServerListeners.erase(std::remove(mServerListeners.begin(), mServerListeners.end(), aListener),
                         mServerListeners.end());
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::NotifyServerLoaded(nsIMsgIncomingServer* aServer) {
  // A copy is walked, because a listener may add or remove listeners while it is being told, which
  // would upset a loop over the member itself. The two methods below do the same.
  auto listeners = mServerListeners;
  for (auto& listener : listeners) listener->OnServerLoaded(aServer);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::NotifyServerUnloaded(nsIMsgIncomingServer* aServer) {
  if (aServer) aServer->SetFilterList(nullptr);
  auto listeners = mServerListeners;
  for (auto& listener : listeners) listener->OnServerUnloaded(aServer);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::NotifyServerChanged(nsIMsgIncomingServer* aServer) {
  // A renamed server must not be found under its old names.
  ResetSearchCache();
  auto listeners = mServerListeners;
  for (auto& listener : listeners) listener->OnServerChanged(aServer);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::SaveAccountInfo() {
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Null means the current preferences file. The setters in this class change preferences in
  // memory; this call writes them to disk.
  return prefs->SavePrefFile(nullptr);
}

// Each entry of the category holds the contract ID of an extension service. The service is asked
// for its name, and the one that equals aExtensionName supplies the package name; no match ends in
// NS_ERROR_UNEXPECTED.
NS_IMETHODIMP nsMsgAccountManager::GetChromePackageName(const nsACString& aExtensionName, nsACString& aName) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> entries;
  rv = categories->EnumerateCategory(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, getter_AddRefs(entries));
  if (NS_FAILED(rv) || !entries) return NS_ERROR_UNEXPECTED;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsISupportsCString> entry = do_QueryInterface(item);
    if (!entry) break;
    nsCString entryName;
    entry->GetData(entryName);
    char* contractID = nullptr;
    if (NS_FAILED(categories->GetCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, entryName.get(),
                                               &contractID)) ||
        !contractID)
      break;
    nsCOMPtr<nsIMsgAccountManagerExtension> extension = do_GetService(contractID);
    NS_Free(contractID);
    if (!extension) break;
    nsCString name;
    if (NS_FAILED(extension->GetName(name))) break;
    if (name.Equals(aExtensionName)) return extension->GetChromePackageName(aName);
  }
  return NS_ERROR_UNEXPECTED;
}

// Shutdown.

nsresult nsMsgAccountManager::ShutdownSequence() {
  // Two observer topics and the destructor lead here; the flag makes a repeated call do nothing.
  if (mHaveShutdown) return NS_OK;
  // The order matters. Saving the searches and filling the folder cache both walk mServers, so
  // they come before UnloadAccounts(), which empties that table.
  SaveVirtualFolders();
  RemoveVFListeners();
  if (mFolderCache) WriteToFolderCache(mFolderCache);
  ShutdownServers();
  UnloadAccounts();
  nsCOMPtr<nsIMsgBiffManager> biff = do_GetService(NS_MSGBIFFMANAGER_CONTRACTID);
  if (biff) biff->Shutdown();
  nsCOMPtr<nsIMsgPurgeService> purge = do_GetService(NS_MSGPURGESERVICE_CONTRACTID);
  if (purge) purge->Shutdown();
  // Dropped together with setting the flag below, so GetFolderCache() refuses from now on instead
  // of making a new cache.
  mFolderCache = nullptr;
  mHaveShutdown = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManager::Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, "xpcom-shutdown") || !strcmp(aTopic, "profile-before-change")) return ShutdownSequence();
  if (!strcmp(aTopic, "quit-application")) {
    // Only noted here; saving and unloading wait for profile-before-change or xpcom-shutdown.
    mShutdownInProgress = true;
    return NS_OK;
  }
  // Connections are closed just for the value "offline"; aData is tested for null first, because
  // the conversion needs a string.
  if (!strcmp(aTopic, "network:offline-about-to-go-offline") && aData &&
      NS_ConvertUTF16toUTF8(aData) == "offline")
    return CloseCachedConnections();
  return NS_OK;
}
