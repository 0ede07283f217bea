// The account manager service: loads the accounts, identities and servers
// of the profile from the preference tree on first use and keeps them
// until shutdown.
#pragma once

#include "nsVirtualFolderChangeListener.h"
#include <string>
#include <unordered_map>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAtom.h"
#include "nsIFolderListener.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIObserver.h"
#include "nsIPrefBranch.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

// The class ID under which XPCOM can find this class. It has to be unique to the class, and code
// that looks the class up by ID has to use the same value.
#define NS_MSGACCOUNTMANAGER_CID {0x8e4c1b72, 0x3a95, 0x4d06, {0x9f, 0x2a, 0x61, 0x0c, 0x7e, 0xb4, 0x58, 0xd3}}

// The entries of a comma-separated key list, trimmed, blanks skipped.
void MsgSplitKeyList(const nsACString& aList, std::vector<nsCString>& aKeys);

// Objects by key, in the order they were added.
template <class T>
class nsMsgKeyedTable {
 public:
  // Returns null for an unknown key. The pointer is borrowed: no reference is added, so a caller
  // that keeps it, or that may cause a Remove, Clear or replacing Put while using it, has to hold
  // a reference of its own.
  T* Get(const nsACString& aKey) const {
    auto it = mIndex.find(aKey);
    return it == mIndex.end() ? nullptr : mItems[it->second].second.get();
  }
  // A known key keeps its place and gets the new object, so after adding a, b and c, a second Put
  // of b leaves the order a, b, c. A new key goes to the end.
  void Put(const nsACString& aKey, T* aItem) {
    auto it = mIndex.find(aKey);
    if (it != mIndex.end()) {
      mItems[it->second].second = aItem;
      return;
    }
    // The size before the append is the position the new item is about to get. Read after
    // emplace_back, it would point one past the item.
    mIndex[aKey] = mItems.size();
    mItems.emplace_back(nsCString(aKey), aItem);
  }
  // Erasing an item moves the later ones down by one, so their stored positions are stale and the
  // whole index is rebuilt. With a, b, c at 0, 1, 2, removing a leaves b at 0 and c at 1. The cost
  // grows with the table size; an unknown key changes nothing.
  void Remove(const nsACString& aKey) {
    auto it = mIndex.find(aKey);
    if (it == mIndex.end()) return;
    mItems.erase(mItems.begin() + it->second);
    mIndex.clear();
    for (size_t i = 0; i < mItems.size(); ++i) mIndex[mItems[i].first] = i;
  }
  void Clear() {
    mItems.clear();
    mIndex.clear();
  }
  // Gives out the live vector, not a copy. Remove, Clear or a Put with a new key invalidates
  // iterators into it, so a loop whose body can change the table has to walk a copy.
  const std::vector<std::pair<nsCString, nsCOMPtr<T>>>& Items() const { return mItems; }

 private:
  // Holds a reference to each object and sets the order. Each value in mIndex is a position in
  // this vector, and the key stored there has to equal the index key, so the two members must
  // change together.
  std::vector<std::pair<nsCString, nsCOMPtr<T>>> mItems;
  std::unordered_map<std::string, size_t> mIndex;
};

// Also the session's exit clean-up (one CleanupOnExit answers both), a
// folder listener of the session, for saved searches, and the listener of
// the IMAP clean-up URLs it waits for on exit.
class nsMsgAccountManager final : public nsIMsgAccountManager,
                                  public nsIMsgSessionExitCleanup,
                                  public nsIFolderListener,
                                  public nsIObserver,
                                  public nsIUrlListener,
                                  public nsSupportsWeakReference {
 public:
  // Work that can fail or that hands this object to others belongs in Init: a constructor cannot
  // return an nsresult, and while it runs the reference count is still zero, so an AddRef and
  // Release pair would delete the object half built.
  nsMsgAccountManager();
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER
  NS_DECL_NSIURLLISTENER
  nsresult Init();


  NS_IMETHOD CreateAccount(nsIMsgAccount** aAccount) override;
  // As usual in XPCOM, an interface handed back through a double pointer here carries a reference
  // that the caller must release; receiving it with getter_AddRefs does that.
  NS_IMETHOD GetAccount(const nsACString& aKey, nsIMsgAccount** aAccount) override;
  NS_IMETHOD RemoveAccount(nsIMsgAccount* aAccount) override;
  NS_IMETHOD ReservedSucceeds() override;
  NS_IMETHOD ReservedNotImplemented() override;
  NS_IMETHOD CreateIdentity(nsIMsgIdentity** aIdentity) override;
  NS_IMETHOD CreateIncomingServer(const nsACString& aUsername, const nsACString& aHostname,
                                  const nsACString& aType, nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD GetIdentity(const nsACString& aKey, nsIMsgIdentity** aIdentity) override;
  NS_IMETHOD GetIncomingServer(const nsACString& aKey, nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD GetDefaultAccount(nsIMsgAccount** aAccount) override;
  NS_IMETHOD SetDefaultAccount(nsIMsgAccount* aAccount) override;
  NS_IMETHOD GetAccounts(nsIArray** aAccounts) override;
  NS_IMETHOD GetAllIdentities(nsIArray** aIdentities) override;
  NS_IMETHOD GetAllServers(nsIArray** aServers) override;
  NS_IMETHOD GetFolderCache(nsIMsgFolderCache** aCache) override;
  NS_IMETHOD GetShutdownInProgress(PRBool* aValue) override;
  NS_IMETHOD GetUserNeedsToAuthenticate(PRBool* aValue) override;
  NS_IMETHOD SetUserNeedsToAuthenticate(PRBool aValue) override;
  NS_IMETHOD FindServer(const nsACString& aUsername, const nsACString& aHostname, const nsACString& aType,
                        nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD FindServerByURI(nsIURI* aURI, PRBool aRealFlag, nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD FindRealServer(const nsACString& aUsername, const nsACString& aHostname, const nsACString& aType,
                            int32_t aPort, nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD FindServerIndex(nsIMsgIncomingServer* aServer, int32_t* aIndex) override;
  NS_IMETHOD FindAccountForServer(nsIMsgIncomingServer* aServer, nsIMsgAccount** aAccount) override;
  NS_IMETHOD GetIdentitiesForServer(nsIMsgIncomingServer* aServer, nsIArray** aIdentities) override;
  NS_IMETHOD GetFirstIdentityForServer(nsIMsgIncomingServer* aServer, nsIMsgIdentity** aIdentity) override;
  NS_IMETHOD GetServersForIdentity(nsIMsgIdentity* aIdentity, nsIArray** aServers) override;
  NS_IMETHOD GetLocalFoldersServer(nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD SetLocalFoldersServer(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD CreateLocalMailAccount() override;
  NS_IMETHOD LoadAccounts() override;
  NS_IMETHOD SetSpecialFolders() override;
  NS_IMETHOD LoadVirtualFolders() override;
  NS_IMETHOD UnloadAccounts() override;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aCache) override;
  NS_IMETHOD SaveVirtualFolders() override;
  NS_IMETHOD CloseCachedConnections() override;
  NS_IMETHOD ShutdownServers() override;
  NS_IMETHOD CleanupOnExit() override;
  NS_IMETHOD SetFolderDoingEmptyTrash(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetEmptyTrashInProgress(PRBool* aValue) override;
  NS_IMETHOD SetFolderDoingCleanupInbox(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetCleanupInboxInProgress(PRBool* aValue) override;
  NS_IMETHOD AddRootFolderListener(nsIFolderListener* aListener) override;
  NS_IMETHOD RemoveRootFolderListener(nsIFolderListener* aListener) override;
  NS_IMETHOD AddIncomingServerListener(nsIIncomingServerListener* aListener) override;
  NS_IMETHOD RemoveIncomingServerListener(nsIIncomingServerListener* aListener) override;
  NS_IMETHOD NotifyServerLoaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD NotifyServerUnloaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD NotifyServerChanged(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD SaveAccountInfo() override;
  NS_IMETHOD GetChromePackageName(const nsACString& aExtensionName, nsACString& aPackageName) override;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  // Keys and host names read from the profile or handed in: a key is a
  // short run of letters, digits, "_" and "-"; a host name holds no
  // control character, "/" or "..", and fits a DNS name.
  static bool IsSoundKey(const nsACString& aKey);
  static bool IsSoundHostName(const nsACString& aHost);

 private:
  // Private because the object is reference counted: it has to die through Release, and outside
  // code can neither delete it nor put it on the stack.
  ~nsMsgAccountManager() override;

  nsresult CreateAccountByKey(const nsACString& aKey, bool aWriteList, nsIMsgAccount** aAccount);
  nsresult CreateIdentityByKey(const nsACString& aKey, nsIMsgIdentity** aIdentity);
  nsresult CreateServerByKey(const nsACString& aKey, const nsACString& aUser, const nsACString& aHost,
                             const nsACString& aType, nsIMsgIncomingServer** aServer);
  nsCString FreeKey(const char* aPrefix, const char* aBranch);
  bool KeyInUse(const char* aPrefix, const nsACString& aKey);
  nsresult WriteAccountKeyList();
  void RemoveAccountKey(const nsACString& aKey);
  void ResetSearchCache();
  nsresult FindServerInternal(const nsACString& aUser, const nsACString& aHost, const nsACString& aType,
                              int32_t aPort, bool aRealFlag, nsIMsgIncomingServer** aServer);
  bool IdentityInUse(const nsACString& aKey);
  nsresult ShutdownSequence();
  nsresult LinkVirtualFolder(nsIMsgFolder* aFolder, const nsCString& aURI);
  // One change listener per folder of the "|"-separated search scope.
  nsresult AddVFListenersForVF(nsIMsgFolder* aVirtualFolder, const nsCString& aSearchFolderUris);
  void RemoveVFListeners();
  // Waits, boundedly, for an exit clean-up URL to clear aInProgress.
  void WaitForCleanupUrl(nsIMsgFolder* aRoot, const bool& aInProgress);
  // Ends a clean-up wait: wakes the waiters on the folder and drops it.
  void EndCleanupWait(nsCOMPtr<nsIMsgFolder>& aFolder, bool& aInProgress);

  // A plain list without a key index, unlike identities and servers, so finding an account by key
  // means walking it.
  std::vector<nsCOMPtr<nsIMsgAccount>> mAccounts;
  nsMsgKeyedTable<nsIMsgIdentity> mIdentities;
  nsMsgKeyedTable<nsIMsgIncomingServer> mServers;
  nsCOMPtr<nsIMsgAccount> mDefaultAccount;
  // Strong references: a listener stays alive while it is in the list. One that also held the
  // manager strongly would form a cycle, which is why the account datasource keeps just a weak
  // reference to the manager.
  std::vector<nsCOMPtr<nsIIncomingServerListener>> mServerListeners;
  // Folder listeners, held through nsISupports (their interface comes with
  // the mail session).
  std::vector<nsCOMPtr<nsISupports>> mRootFolderListeners;
  // Each folder belongs with the flag of the same task below. EndCleanupWait takes such a pair by
  // reference so that both are settled in one place.
  nsCOMPtr<nsIMsgFolder> mFolderDoingEmptyTrash, mFolderDoingCleanupInbox;
  // WaitForCleanupUrl takes its flag by const reference so that it can notice a change made during
  // the wait. Given a copy, it would see the starting value until its bound ran out.
  bool mEmptyTrashInProgress = false, mCleanupInboxInProgress = false;
  nsCString mAccountKeyList;
  bool mAccountsLoaded = false, mHaveShutdown = false, mShutdownInProgress = false, mUserAuthenticated = false;
  bool mLoadingAccounts = false;
  bool mLoadingVirtualFolders = false, mVirtualFoldersLoaded = false;
  // Holds one entry per searched folder, not per saved search: a scope of two URIs joined by "|"
  // adds two listeners. Keep them here, since they are needed again to unregister them.
  std::vector<nsCOMPtr<nsVirtualFolderChangeListener>> mVirtualFolderListeners;

  // The one-entry cache of server searches.
  nsCOMPtr<nsIMsgIncomingServer> mLastFindServer;
  // These values and the port are the question that mLastFindServer answers, so they must be set
  // and reset together with it. The cached pointer is a strong reference and keeps its server
  // alive until the entry is replaced or reset.
  nsCString mLastFindHost, mLastFindUser, mLastFindType;
  int32_t mLastFindPort = 0;

  nsCOMPtr<nsIPrefBranch> mPrefs;
  // Atoms are interned: two made from the same string are the same pointer, so listeners can tell
  // properties apart without comparing text.
  nsCOMPtr<nsIAtom> mDefaultServerAtom;
  nsCOMPtr<nsIMsgFolderCache> mFolderCache;
};
