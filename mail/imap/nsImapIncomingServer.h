// The incoming server of an IMAP account: its settings over the server
// base's preference branch, the connection cache and URL queue that every
// IMAP URL of the account goes through, and the server sink the
// connections call through their main-thread proxies. Main thread only;
// the cache, the queue and its consumers are guarded by one re-entrant
// monitor, since a connection's proxied calls may arrive while a
// main-thread walk of the cache holds it.
#pragma once
#include <vector>
#include <prmon.h>
#include "nsCOMPtr.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapServerSink.h"
#include "nsIMsgMailNewsUrl.h"  // NS_MSG_ERROR_URL_ABORTED
#include "nsISubscribableServer.h"
#include "nsIUrlListener.h"
#include "nsMsgIncomingServer.h"

class nsIImapProtocol;
class nsIImapUrl;

// The "imap" at the end is the same word that nsImapMailFolder::GetIncomingServerType reports, so
// a change to one has to be matched in the other.
#define NS_IMAPINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=imap"
#define NS_IMAPINCOMINGSERVER_CID {0x8d6a1c2e, 0x4f13, 0x4b7a, {0x9c, 0x55, 0x1e, 0x02, 0xa7, 0xd4, 0x63, 0xb8}}


// Each of the five bases leads back to nsISupports, so a plain conversion of this class to
// nsISupports* is ambiguous and has to go through one chosen base. The class is final and its
// destructor private: an instance lives on the heap and ends through Release, not through delete
// or the end of a scope.
class nsImapIncomingServer final : public nsMsgIncomingServer,
                                   public nsIImapIncomingServer,
                                   public nsIImapServerSink,
                                   public nsISubscribableServer,
                                   public nsIUrlListener {
 public:
  // The reference count is the one in nsMsgIncomingServer, shared by all the interfaces, so a
  // reference taken through the sink or the listener interface keeps the whole server alive.
  NS_DECL_ISUPPORTS_INHERITED
  nsImapIncomingServer();

  // nsIMsgIncomingServer overrides
  NS_IMETHOD SetKey(const nsACString& aKey) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD GetConstructedPrettyName(nsAString& aName) override;
  NS_IMETHOD GeneratePrettyName(nsAString& aName) override;
  NS_IMETHOD SetSocketType(int32_t aType) override;
  // Works on mConnectionCache, so it falls under the rule for mMonitor. Letting go of a cache
  // entry can release the last reference to that connection.
  NS_IMETHOD CloseCachedConnections() override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aResult) override;
  NS_IMETHOD GetCanBeDefaultServer(PRBool* aResult) override;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override;
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aResult) override;
  NS_IMETHOD GetFilterScope(int32_t* aScope) override;
  NS_IMETHOD GetSearchScope(int32_t* aScope) override;
  NS_IMETHOD GetIsSecureServer(PRBool* aResult) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanEmptyTrashOnExit(PRBool* aResult) override;
  NS_IMETHOD GetCanCreateFolders(PRBool* aResult) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanCompactFoldersOnServer(PRBool* aResult) override;
  NS_IMETHOD GetCanUndoDeleteOnServer(PRBool* aResult) override;
  NS_IMETHOD ForgetPassword() override;
  // The start of every search by name: nsImapMailFolder::FindOnServer asks for this folder and
  // walks down from it. The caller gets a reference of its own and should still test it for null,
  // as FindOnServer does.
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) override;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) override;

  // nsIImapIncomingServer
  NS_IMETHOD GetMaximumConnectionsNumber(int32_t* aNumber) override;
  NS_IMETHOD SetMaximumConnectionsNumber(int32_t aNumber) override;
  NS_IMETHOD GetTimeOutLimits(int32_t* aMinutes) override;
  NS_IMETHOD SetTimeOutLimits(int32_t aMinutes) override;
  NS_IMETHOD GetAdminUrl(nsACString& aUrl) override;
  NS_IMETHOD SetAdminUrl(const nsACString& aUrl) override;
  NS_IMETHOD GetServerDirectory(nsACString& aDirectory) override;
  NS_IMETHOD SetServerDirectory(const nsACString& aDirectory) override;
  // Signed, while SetCapability in the sink takes an unsigned value. A value with the top bit set,
  // such as 0x80000000, reads as a negative number here, so a test for "greater than zero" would
  // miss it.
  NS_IMETHOD GetCapabilityPref(int32_t* aCapability) override;
  NS_IMETHOD SetCapabilityPref(int32_t aCapability) override;
  NS_IMETHOD GetCleanupInboxOnExit(PRBool* aValue) override;
  NS_IMETHOD SetCleanupInboxOnExit(PRBool aValue) override;
  NS_IMETHOD GetDeleteModel(int32_t* aModel) override;
  NS_IMETHOD SetDeleteModel(int32_t aModel) override;
  NS_IMETHOD GetDualUseFolders(PRBool* aValue) override;
  NS_IMETHOD SetDualUseFolders(PRBool aValue) override;
  NS_IMETHOD GetEmptyTrashThreshhold(int32_t* aThreshold) override;
  NS_IMETHOD SetEmptyTrashThreshhold(int32_t aThreshold) override;
  NS_IMETHOD GetPersonalNamespace(nsACString& aNamespace) override;
  NS_IMETHOD SetPersonalNamespace(const nsACString& aNamespace) override;
  NS_IMETHOD GetPublicNamespace(nsACString& aNamespace) override;
  NS_IMETHOD SetPublicNamespace(const nsACString& aNamespace) override;
  NS_IMETHOD GetOtherUsersNamespace(nsACString& aNamespace) override;
  NS_IMETHOD SetOtherUsersNamespace(const nsACString& aNamespace) override;
  NS_IMETHOD GetOfflineDownload(PRBool* aValue) override;
  NS_IMETHOD SetOfflineDownload(PRBool aValue) override;
  NS_IMETHOD GetOverrideNamespaces(PRBool* aValue) override;
  NS_IMETHOD SetOverrideNamespaces(PRBool aValue) override;
  NS_IMETHOD GetUsingSubscription(PRBool* aValue) override;
  NS_IMETHOD SetUsingSubscription(PRBool aValue) override;
  NS_IMETHOD GetManageMailAccountUrl(nsACString& aUrl) override;
  NS_IMETHOD SetManageMailAccountUrl(const nsACString& aUrl) override;
  NS_IMETHOD GetFetchByChunks(PRBool* aValue) override;
  NS_IMETHOD SetFetchByChunks(PRBool aValue) override;
  NS_IMETHOD GetMimePartsOnDemand(PRBool* aValue) override;
  NS_IMETHOD SetMimePartsOnDemand(PRBool aValue) override;
  NS_IMETHOD GetIsAOLServer(PRBool* aValue) override;
  NS_IMETHOD SetIsAOLServer(PRBool aValue) override;
  NS_IMETHOD GetAOLMailboxView(int32_t* aView) override;
  NS_IMETHOD SetAOLMailboxView(int32_t aView) override;
  NS_IMETHOD GetStoreReadMailInPFC(PRBool* aValue) override;
  NS_IMETHOD SetStoreReadMailInPFC(PRBool aValue) override;
  NS_IMETHOD GetStoreSentMailInPFC(PRBool* aValue) override;
  NS_IMETHOD SetStoreSentMailInPFC(PRBool aValue) override;
  NS_IMETHOD GetUseIdle(PRBool* aValue) override;
  NS_IMETHOD SetUseIdle(PRBool aValue) override;
  // nsImapMailFolder::CreateSubfolder compares a new folder's name with this one, case included,
  // and refuses an equal name as already existing.
  NS_IMETHOD GetTrashFolderName(nsAString& aName) override;
  NS_IMETHOD SetTrashFolderName(const nsAString& aName) override;
  NS_IMETHOD GetIsPFC(const nsACString& aFolderName, PRBool* aResult) override;
  NS_IMETHOD GetPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetDownloadBodiesOnGetNewMail(PRBool* aValue) override;
  NS_IMETHOD SetDownloadBodiesOnGetNewMail(PRBool aValue) override;
  NS_IMETHOD GetAutoSyncOfflineStores(PRBool* aValue) override;
  NS_IMETHOD SetAutoSyncOfflineStores(PRBool aValue) override;
  NS_IMETHOD GetImapConnectionAndLoadUrl(nsIEventTarget* aEventTarget, nsIURI* aUrl, nsISupports* aConsumer) override;
  // Dropping the cache's entry may release the last reference to aProtocol. A caller that goes on
  // using the connection afterwards needs a reference of its own.
  NS_IMETHOD RemoveConnection(nsIImapProtocol* aProtocol) override;
  NS_IMETHOD ResetNamespaceReferences() override;
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, PRBool* aInterrupted) override;
  NS_IMETHOD ResetConnection(const nsACString& aFolderName) override;
  NS_IMETHOD CloseConnectionForFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD ReDiscoverAllFolders() override;
  NS_IMETHOD SubscribeToFolder(const nsAString& aName, PRBool aSubscribe, nsIURI** aUrl) override;
  NS_IMETHOD GetReadMailPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetSentMailPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) override;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI,
                                 nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetNewMessagesForNonInboxFolders(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                              PRBool aForceAllFolders, PRBool aPerformingBiff) override;
  // One flag for the whole account, not one per connection: a value set on behalf of one
  // connection is what the others read as well.
  NS_IMETHOD GetDoingLsub(PRBool* aValue) override;
  NS_IMETHOD SetDoingLsub(PRBool aValue) override;
  NS_IMETHOD GetUriWithNamespacePrefixIfNecessary(int32_t aNamespaceType, const nsACString& aOriginalUri,
                                                  nsACString& aConvertedUri) override;
  NS_IMETHOD GetShuttingDown(PRBool* aValue) override;
  NS_IMETHOD SetShuttingDown(PRBool aValue) override;

  // nsIImapServerSink
  NS_IMETHOD PossibleImapMailbox(const char* aFolderPath, char aHierarchyDelim, int32_t aBoxFlags,
                                 PRBool* aNewFolder) override;
  // The raw strings passed to the sink's methods belong to the caller and are good for the length
  // of the call. Whatever has to last longer must be copied, not kept as a pointer.
  NS_IMETHOD FolderNeedsACLInitialized(const char* aFolderPath, PRBool* aNeedsACLInitialized) override;
  NS_IMETHOD AddFolderRights(const char* aMailboxName, const char* aUserName, const char* aRights) override;
  NS_IMETHOD RefreshFolderRights(const char* aFolderPath) override;
  NS_IMETHOD DiscoveryDone() override;
  NS_IMETHOD OnlineFolderDelete(const char* aFolderName) override;
  NS_IMETHOD OnlineFolderCreateFailed(const char* aFolderName) override;
  NS_IMETHOD OnlineFolderRename(nsIMsgWindow* aMsgWindow, const char* aOldName, const char* aNewName) override;
  NS_IMETHOD FolderIsNoSelect(const char* aFolderName, PRBool* aResult) override;
  NS_IMETHOD SetFolderAdminURL(const char* aFolderName, const char* aFolderAdminUrl) override;
  NS_IMETHOD FolderVerifiedOnline(const char* aFolderName, PRBool* aResult) override;
  NS_IMETHOD SetCapability(uint32_t aCapability) override;
  // A URL and its consumer leave the queue together, from the same index of mUrlQueue and
  // mUrlConsumers. Removing one alone would hand each later URL the consumer of its neighbour.
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol* aProtocol, PRBool* aResult) override;
  NS_IMETHOD RetryUrl(nsIImapUrl* aImapUrl) override;
  // Both vectors have to be emptied together. Telling a URL's listeners can run code that queues
  // another URL, so a loop over the live queue must allow for it changing underneath.
  NS_IMETHOD AbortQueuedUrls() override;
  // By the XPCOM rule for raw string results, the callee allocates the text and the caller frees
  // it with the XPCOM allocator. The same holds for the other char** and PRUnichar** results of
  // the sink.
  NS_IMETHOD GetImapStringByID(int32_t aMsgId, PRUnichar** aString) override;
  NS_IMETHOD FormatStringWithHostNameByID(int32_t aMsgId, PRUnichar** aString) override;
  NS_IMETHOD FEAlert(const PRUnichar* aText, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD FEAlertFromServer(const char* aServerResponse, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CommitNamespaces() override;
  NS_IMETHOD PromptForPassword(char** aPassword, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetUserAuthenticated(PRBool* aResult) override;
  NS_IMETHOD SetUserAuthenticated(PRBool aAuthenticated) override;
  NS_IMETHOD SetMailServerUrls(const char* aManageMailAccount, const char* aManageLists,
                               const char* aManageFilters) override;
  NS_IMETHOD GetArbitraryHeaders(char** aResult) override;
  NS_IMETHOD GetShowAttachmentsInline(PRBool* aResult) override;
  NS_IMETHOD CramMD5Hash(const char* aDecodedChallenge, const char* aKey, char** aResult) override;

  // nsISubscribableServer: the subscribe dialog's tree, kept by the
  // subscribable server this one makes on first use.
  NS_IMETHOD GetSubscribeListener(nsISubscribeListener** aListener) override;
  NS_IMETHOD SetSubscribeListener(nsISubscribeListener* aListener) override;
  // The delimiter of the subscribe dialog's tree. The one used for a real folder's names is kept
  // per folder and comes from nsImapMailFolder::GetHierarchyDelimiter.
  NS_IMETHOD GetDelimiter(char* aDelimiter) override;
  NS_IMETHOD SetDelimiter(char aDelimiter) override;
  NS_IMETHOD StartPopulating(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, PRBool aGetOnlyNew) override;
  NS_IMETHOD StartPopulatingWithUri(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, const char* aURI) override;
  NS_IMETHOD StopPopulating(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SetState(const nsACString& aPath, PRBool aState, PRBool* aStateChanged) override;
  NS_IMETHOD SubscribeCleanup() override;
  NS_IMETHOD Subscribe(const PRUnichar* aName) override;
  NS_IMETHOD Unsubscribe(const PRUnichar* aName) override;
  NS_IMETHOD CommitSubscribeChanges() override;
  NS_IMETHOD SetIncomingServer(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                   PRBool aChangeIfExists) override;
  NS_IMETHOD SetAsSubscribed(const nsACString& aPath) override;
  NS_IMETHOD UpdateSubscribed() override;
  NS_IMETHOD SetShowFullName(PRBool aShowFullName) override;
  NS_IMETHOD HasChildren(const nsACString& aPath, PRBool* aHasChildren) override;
  NS_IMETHOD IsSubscribed(const nsACString& aPath, PRBool* aIsSubscribed) override;
  NS_IMETHOD IsSubscribable(const nsACString& aPath, PRBool* aIsSubscribable) override;
  NS_IMETHOD GetLeafName(const nsACString& aPath, nsAString& aLeafName) override;
  NS_IMETHOD GetChildren(const nsACString& aPath, nsISimpleEnumerator** aChildren) override;
  NS_IMETHOD GetFirstChildURI(const nsACString& aPath, nsACString& aURI) override;
  NS_IMETHOD SetSearchValue(const nsAString& aSearchValue) override;
  NS_IMETHOD GetSupportsSubscribeSearch(PRBool* aSupports) override;

  // nsIUrlListener
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  // aExitCode can be a failure for a URL that never ran, as EndUnrunUrl ends one, so code here
  // should not count on an earlier OnStartRunningUrl for the same URL.
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  // Connections not busy (those whose IsBusy fails are not counted).
  uint32_t CountIdleConnections();
  uint32_t CountConnections();
  // A number to look at, not a reservation: the queue can change as soon as mMonitor is left. A
  // decision that depends on the count has to be taken while the monitor is still held.
  uint32_t CountQueuedUrls();
  // Connection objects made so far, logged in or not.
  uint32_t CountConnectionsMade() const { return mConnectionsMade; }
  // The clock the idle time-out reads, in microseconds (tests move it).
  static void SetClockForTesting(int64_t (*aNow)());
  // Before a discovery: every folder unconfirmed until listed again.
  void ResetFoldersToUnverified();
  // The folder the server names aOnlineName (its own delimiter; "INBOX"
  // in any case); null when the tree holds none.
  nsRefPtr<class nsImapMailFolder> FindOnlineFolder(const char* aOnlineName);

 private:
  // mMonitor is a raw NSPR pointer, so unlike the nsCOMPtr members it is not freed by its own
  // destructor.
  ~nsImapIncomingServer() override;
  // The result is an owning reference, so the connection stays alive even if its cache entry is
  // dropped before the caller has used it.
  nsresult FindConnectionForUrl(nsIEventTarget* aEventTarget, nsIImapUrl* aUrl, nsIImapProtocol** aConnection);
  // Dropping a connection shortens mConnectionCache, which matters to a loop that calls this. With
  // three entries, dropping index 1 moves the last from 2 to 1, so a loop that then steps on to 2
  // misses it, and an iterator held across the call is no longer valid.
  bool DropIfIdleTooLong(nsIImapProtocol* aConnection);
  nsresult NewConnection(nsIEventTarget* aEventTarget, nsIImapProtocol** aConnection);
  // Gives two answers: the nsresult says whether the check itself worked, aDoomed whether the URL
  // was given up. The second means something when the first is a success.
  nsresult DoomUrlWithFailedChannel(nsIImapUrl* aUrl, bool* aDoomed);
  // Ends a URL that never ran: not running, 0x8055001b, listeners told once.
  void EndUnrunUrl(nsIImapUrl* aUrl);
  // Signed like the preference, while mConnectionCache.size() is unsigned. Compared directly, a
  // limit of -1 would turn into a huge number and never be reached, so convert the size, not the
  // limit.
  int32_t ConnectionLimit();
  // Minutes, whereas the clock behind SetClockForTesting counts microseconds. One minute is
  // 60,000,000, so 35 minutes still fit in 32 bits (2,100,000,000) but 36 do not (2,160,000,000):
  // widen to int64_t before multiplying.
  int32_t TimeoutMinutes();
  void LogUrl(const char* aMessage, nsIImapUrl* aUrl);
  nsresult HostSessionList(class nsImapHostSessionList** aList);

  // Starts the status check of the last folder waiting for one.
  nsresult StatNextFolder();

  // The way to reach mInner: it is null until the first call here has made it, so the
  // nsISubscribableServer methods should not use the member directly.
  nsresult Inner(nsISubscribableServer** aInner);

  nsCOMPtr<nsISubscribableServer> mInner;  // made on first use
  // A strong reference, so the listener lives at least until another, or null, is put in its
  // place.
  nsCOMPtr<nsISubscribeListener> mSubscribeListener;
  // With A, B and C added in that order, C is checked first. The references are strong, so a
  // folder taken out of the tree while it waits is still a live object when its turn comes.
  std::vector<nsCOMPtr<nsIMsgFolder>> mFoldersToStat;  // checked from the last
  // Re-entrant means that the thread holding it can enter again, so it keeps other threads out but
  // not a nested call on the same thread. A walk of the cache must expect the vectors to change
  // during any call that can lead back into this class. Each enter needs its own exit, on early
  // returns too.
  PRMonitor* mMonitor;  // Protects mConnectionCache, mUrlQueue and mUrlConsumers.
  std::vector<nsCOMPtr<nsIImapProtocol>> mConnectionCache;
  std::vector<nsCOMPtr<nsIImapUrl>> mUrlQueue;
  // Entry i belongs to mUrlQueue[i], so the two vectors must have equal length whenever mMonitor
  // is left. A URL without a consumer still needs a null entry here to hold its place.
  std::vector<nsCOMPtr<nsISupports>> mUrlConsumers;  // parallel to mUrlQueue
  uint32_t mCapability = 0;
  // Counts objects made, not connections open now, so it can be larger than
  // mConnectionCache.size().
  uint32_t mConnectionsMade = 0;
  // Of the three addresses SetMailServerUrls receives, this is the one that has a member here.
  nsCString mManageMailAccountUrl;
  // These are real bools while the interface passes PRBool, an integer type. Assignment turns any
  // nonzero value into true, so what is read back is 0 or 1, not necessarily the number that was
  // set.
  bool mUserAuthenticated = false;
  bool mDoingSubscribeDialog = false;
  bool mDoingLsub = false;
  bool mShuttingDown = false;
};
