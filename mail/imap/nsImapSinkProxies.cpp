/*
 * Lets an IMAP connection on its own thread call the server, folder and message sinks, which live
 * on another event target, normally the main thread. Each proxy holds the real sink and forwards a
 * call as a lambda through CallOnTarget of the shared base, so results and out parameters come
 * back as from a direct call. Header batches are the exception: they are queued without waiting,
 * up to a limit kept in a counter that both threads share. The registration function at the end
 * makes the proxy classes known by interface and has to run before such proxies are asked for.
 */
#include "nsImapSinkProxies.h"

#include <memory>
#include <mutex>

#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapProtocol.h"
#include "nsIImapServerSink.h"
#include "nsIThread.h"
#include "nsProxyObject.h"
#include "nsThreadUtils.h"

namespace {

// Header batches in flight from one connection to the main thread.
constexpr int kMaxQueuedBatches = 8;
// The counter is changed by the connection thread and by the target thread, so both touch it under
// the lock alone. It is held by shared_ptr: the proxy, a waiting caller and the queued events each
// keep it alive, whichever of them ends last.
struct nsQueuedBatches {
  std::mutex lock;
  int queued = 0;
};

// The methods differ only in the call they forward. Their lambdas capture by reference, so no
// argument is copied and out parameters are written straight into the caller's variables. That
// works because the caller's stack frame stays in place while the call is awaited; a method that
// returns earlier has to take its own references, as ParseMsgHdrs in the folder proxy does.
class nsImapServerSinkProxy final : public nsIImapServerSink, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsImapServerSinkProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD PossibleImapMailbox(const char* aFolderPath, char aHierarchyDelim, int32_t aBoxFlags, PRBool* aNewFolder) override {
    return CallOnTarget([&] { return mReal->PossibleImapMailbox(aFolderPath, aHierarchyDelim, aBoxFlags, aNewFolder); });
  }
  NS_IMETHOD FolderNeedsACLInitialized(const char* aFolderPath, PRBool* aNeedsACLInitialized) override {
    return CallOnTarget([&] { return mReal->FolderNeedsACLInitialized(aFolderPath, aNeedsACLInitialized); });
  }
  NS_IMETHOD AddFolderRights(const char* aMailboxName, const char* aUserName, const char* aRights) override {
    return CallOnTarget([&] { return mReal->AddFolderRights(aMailboxName, aUserName, aRights); });
  }
  NS_IMETHOD RefreshFolderRights(const char* aFolderPath) override {
    return CallOnTarget([&] { return mReal->RefreshFolderRights(aFolderPath); });
  }
  NS_IMETHOD DiscoveryDone() override {
    return CallOnTarget([&] { return mReal->DiscoveryDone(); });
  }
  NS_IMETHOD OnlineFolderDelete(const char* aFolderName) override {
    return CallOnTarget([&] { return mReal->OnlineFolderDelete(aFolderName); });
  }
  NS_IMETHOD OnlineFolderCreateFailed(const char* aFolderName) override {
    return CallOnTarget([&] { return mReal->OnlineFolderCreateFailed(aFolderName); });
  }
  NS_IMETHOD OnlineFolderRename(nsIMsgWindow* aMsgWindow, const char* aOldName, const char* aNewName) override {
    return CallOnTarget([&] { return mReal->OnlineFolderRename(aMsgWindow, aOldName, aNewName); });
  }
  NS_IMETHOD FolderIsNoSelect(const char* aFolderName, PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->FolderIsNoSelect(aFolderName, aResult); });
  }
  NS_IMETHOD SetFolderAdminURL(const char* aFolderName, const char* aFolderAdminUrl) override {
    return CallOnTarget([&] { return mReal->SetFolderAdminURL(aFolderName, aFolderAdminUrl); });
  }
  NS_IMETHOD FolderVerifiedOnline(const char* aFolderName, PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->FolderVerifiedOnline(aFolderName, aResult); });
  }
  NS_IMETHOD SetCapability(uint32_t aCapability) override {
    return CallOnTarget([&] { return mReal->SetCapability(aCapability); });
  }
  // The answer in aResult is needed by the connection at once, to know whether it has further
  // work, which rules out queuing this call in the way header batches are.
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol* aProtocol, PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->LoadNextQueuedUrl(aProtocol, aResult); });
  }
  NS_IMETHOD RetryUrl(nsIImapUrl* aImapUrl) override {
    return CallOnTarget([&] { return mReal->RetryUrl(aImapUrl); });
  }
  NS_IMETHOD AbortQueuedUrls() override {
    return CallOnTarget([&] { return mReal->AbortQueuedUrls(); });
  }
  // The real sink fills the string on the target thread and the connection receives it on its own.
  // By XPCOM convention the buffer then belongs to the caller, who frees it.
  NS_IMETHOD GetImapStringByID(int32_t aMsgId, PRUnichar** aString) override {
    return CallOnTarget([&] { return mReal->GetImapStringByID(aMsgId, aString); });
  }
  NS_IMETHOD FormatStringWithHostNameByID(int32_t aMsgId, PRUnichar** aString) override {
    return CallOnTarget([&] { return mReal->FormatStringWithHostNameByID(aMsgId, aString); });
  }
  NS_IMETHOD FEAlert(const PRUnichar* aText, nsIMsgWindow* aMsgWindow) override {
    return CallOnTarget([&] { return mReal->FEAlert(aText, aMsgWindow); });
  }
  NS_IMETHOD FEAlertFromServer(const char* aServerResponse, nsIMsgWindow* aMsgWindow) override {
    return CallOnTarget([&] { return mReal->FEAlertFromServer(aServerResponse, aMsgWindow); });
  }
  NS_IMETHOD CommitNamespaces() override {
    return CallOnTarget([&] { return mReal->CommitNamespaces(); });
  }
  // The connection thread waits for as long as the prompt stays open, since the password has to be
  // there before it can go on.
  NS_IMETHOD PromptForPassword(char** aPassword, nsIMsgWindow* aMsgWindow) override {
    return CallOnTarget([&] { return mReal->PromptForPassword(aPassword, aMsgWindow); });
  }
  NS_IMETHOD GetUserAuthenticated(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetUserAuthenticated(aResult); });
  }
  NS_IMETHOD SetUserAuthenticated(PRBool aAuthenticated) override {
    return CallOnTarget([&] { return mReal->SetUserAuthenticated(aAuthenticated); });
  }
  NS_IMETHOD SetMailServerUrls(const char* aManageMailAccount, const char* aManageLists, const char* aManageFilters) override {
    return CallOnTarget([&] { return mReal->SetMailServerUrls(aManageMailAccount, aManageLists, aManageFilters); });
  }
  NS_IMETHOD GetArbitraryHeaders(char** aResult) override {
    return CallOnTarget([&] { return mReal->GetArbitraryHeaders(aResult); });
  }
  NS_IMETHOD ForgetPassword() override {
    return CallOnTarget([&] { return mReal->ForgetPassword(); });
  }
  NS_IMETHOD GetShowAttachmentsInline(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetShowAttachmentsInline(aResult); });
  }
  NS_IMETHOD CramMD5Hash(const char* aDecodedChallenge, const char* aKey, char** aResult) override {
    return CallOnTarget([&] { return mReal->CramMD5Hash(aDecodedChallenge, aKey, aResult); });
  }

 private:
  // The last reference to the proxy can go away on either thread. Handing mReal to ReleaseOnTarget
  // keeps the real sink from being released on the connection thread. This has to be done here and
  // not in the base, because members of the derived class are already gone when the base
  // destructor runs.
  ~nsImapServerSinkProxy() override { ReleaseOnTarget(mReal); }
  // Set once in the constructor by QueryInterface. The object passed in must implement the
  // interface, since the query gives null otherwise and the methods call through this pointer
  // directly.
  nsCOMPtr<nsIImapServerSink> mReal;
};
// The count has to be atomic because the connection and the target thread can hold references to
// one proxy at the same time.
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapServerSinkProxy, nsIImapServerSink)

class nsImapMailFolderSinkProxy final : public nsIImapMailFolderSink, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsImapMailFolderSinkProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD GetFolderNeedsACLListed(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetFolderNeedsACLListed(aResult); });
  }
  NS_IMETHOD SetFolderNeedsACLListed(PRBool aValue) override {
    return CallOnTarget([&] { return mReal->SetFolderNeedsACLListed(aValue); });
  }
  NS_IMETHOD GetFolderNeedsSubscribing(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetFolderNeedsSubscribing(aResult); });
  }
  NS_IMETHOD SetFolderNeedsSubscribing(PRBool aValue) override {
    return CallOnTarget([&] { return mReal->SetFolderNeedsSubscribing(aValue); });
  }
  NS_IMETHOD GetFolderNeedsAdded(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetFolderNeedsAdded(aResult); });
  }
  NS_IMETHOD SetFolderNeedsAdded(PRBool aValue) override {
    return CallOnTarget([&] { return mReal->SetFolderNeedsAdded(aValue); });
  }
  NS_IMETHOD GetAclFlags(uint32_t* aResult) override {
    return CallOnTarget([&] { return mReal->GetAclFlags(aResult); });
  }
  NS_IMETHOD SetAclFlags(uint32_t aValue) override {
    return CallOnTarget([&] { return mReal->SetAclFlags(aValue); });
  }
  // In IMAP a changed UIDVALIDITY means that UIDs stored earlier no longer name the same messages,
  // so the connection compares values obtained through this call with what the server reports.
  NS_IMETHOD GetUidValidity(int32_t* aResult) override {
    return CallOnTarget([&] { return mReal->GetUidValidity(aResult); });
  }
  NS_IMETHOD SetUidValidity(int32_t aValue) override {
    return CallOnTarget([&] { return mReal->SetUidValidity(aValue); });
  }
  NS_IMETHOD GetFolderQuotaCommandIssued(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetFolderQuotaCommandIssued(aResult); });
  }
  NS_IMETHOD SetFolderQuotaCommandIssued(PRBool aValue) override {
    return CallOnTarget([&] { return mReal->SetFolderQuotaCommandIssued(aValue); });
  }
  NS_IMETHOD SetFolderQuotaData(const char* aFolderQuotaRoot, uint32_t aUsedKB, uint32_t aMaxKB) override {
    return CallOnTarget([&] { return mReal->SetFolderQuotaData(aFolderQuotaRoot, aUsedKB, aMaxKB); });
  }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetShouldDownloadAllHeaders(aResult); });
  }
  NS_IMETHOD GetOnlineDelimiter(char* aResult) override {
    return CallOnTarget([&] { return mReal->GetOnlineDelimiter(aResult); });
  }
  NS_IMETHOD OnNewIdleMessages() override {
    return CallOnTarget([&] { return mReal->OnNewIdleMessages(); });
  }
  // aSpec is passed on as a bare pointer without a reference taken here, so the caller has to keep
  // it until the call returns.
  NS_IMETHOD UpdateImapMailboxInfo(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) override {
    return CallOnTarget([&] { return mReal->UpdateImapMailboxInfo(aProtocol, aSpec); });
  }
  NS_IMETHOD UpdateImapMailboxStatus(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) override {
    return CallOnTarget([&] { return mReal->UpdateImapMailboxStatus(aProtocol, aSpec); });
  }
  // A header batch is queued without waiting for it, so the connection
  // reads the next batches while the main thread files this one; at most
  // kMaxQueuedBatches wait, so nothing piles up when the main thread falls
  // behind. Every other call goes through the same queue and so runs after
  // the batches before it. What ParseMsgHdrs returns was never used.
  NS_IMETHOD ParseMsgHdrs(nsIImapProtocol* aProtocol, nsISupports* aHeaderInfo) override {
    // Starts as false, so that a query that gives no answer is treated like a call from another
    // thread.
    PRBool onTarget = PR_FALSE;
    Target()->IsOnCurrentThread(&onTarget);
    nsCOMPtr<nsIThread> caller;
    // Three cases take the ordinary path. On the target thread itself, waiting for room would mean
    // waiting for events that this very thread must run. A proxy made with INVOKE_ASYNC has its
    // own rule for not waiting. And without a thread object for the caller there is no queue to
    // wait on or to send the wake-up to.
    if (onTarget || (Flags() & nsIProxyObjectManager::INVOKE_ASYNC) ||
        NS_FAILED(NS_GetCurrentThread(getter_AddRefs(caller))) || !caller)
      return CallOnTarget([&] { return mReal->ParseMsgHdrs(aProtocol, aHeaderInfo); });
    // A local copy, so that the event can capture the counter by value and the wait below does not
    // depend on the proxy's member.
    auto queued = mQueued;
    // Takes the lock just for the reading, never during the wait, or the target thread could not
    // lower the count. With 8 batches queued, 8 >= 8 keeps the caller waiting; once one is filed
    // the count is 7, the loop ends and this batch becomes the eighth.
    auto pending = [&queued] {
      std::lock_guard<std::mutex> guard(queued->lock);
      return queued->queued;
    };
    // Waiting, the connection thread still runs its own events, as a
    // synchronous call does.
    while (pending() >= kMaxQueuedBatches) NS_ProcessNextEvent(caller, PR_TRUE);
    {
      // Counted before the dispatch, because the event may run at once on the other thread;
      // counting afterwards could let the number drop to -1 for a moment. The check above and this
      // step lock separately, so the limit is exact for a single calling thread.
      std::lock_guard<std::mutex> guard(queued->lock);
      ++queued->queued;
    }
    // The caller returns before the event runs, so the event needs references of its own: to the
    // proxy, which keeps mReal alive, and to both arguments. These may be dropped on the target
    // thread, which requires thread-safe reference counts of the objects behind them.
    nsRefPtr<nsImapMailFolderSinkProxy> self(this);
    nsCOMPtr<nsIImapProtocol> protocol(aProtocol);
    nsCOMPtr<nsISupports> batch(aHeaderInfo);
    nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction([self, protocol, batch, queued, caller]() {
      // Already on the target thread, so the real sink is called directly. Its result goes
      // nowhere, as the caller has long had its return value.
      self->mReal->ParseMsgHdrs(protocol, batch);
      {
        // The count goes down before the wake-up is sent. In the reverse order a waiting caller
        // could wake, still read 8 and block again. The inner braces also end the lock before the
        // dispatch that follows.
        std::lock_guard<std::mutex> guard(queued->lock);
        --queued->queued;
      }
      // An empty event whose arrival ends the blocking NS_ProcessNextEvent of a waiting caller,
      // which then reads the count anew. It is sent even if nobody waits, and then simply runs
      // without effect.
      caller->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})), nsIEventTarget::DISPATCH_NORMAL);
    });
    // Success means that the batch is queued, not that it has been parsed.
    nsresult rv = Target()->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL);
    if (NS_FAILED(rv)) {
      // An event that was not accepted will never lower the count, so its place is given back
      // here. Otherwise eight failed dispatches would leave the next caller waiting for good.
      std::lock_guard<std::mutex> guard(queued->lock);
      --queued->queued;
    }
    return rv;
  }
  // Does not overtake or discard batches already queued: up to eight of them are still handed to
  // the folder before the abort reaches it.
  NS_IMETHOD AbortHeaderParseStream(nsIImapProtocol* aProtocol) override {
    return CallOnTarget([&] { return mReal->AbortHeaderParseStream(aProtocol); });
  }
  NS_IMETHOD OnlineCopyCompleted(nsIImapProtocol* aProtocol, int32_t aCopyState) override {
    return CallOnTarget([&] { return mReal->OnlineCopyCompleted(aProtocol, aCopyState); });
  }
  NS_IMETHOD StartMessage(nsIMsgMailNewsUrl* aUrl) override {
    return CallOnTarget([&] { return mReal->StartMessage(aUrl); });
  }
  NS_IMETHOD EndMessage(nsIMsgMailNewsUrl* aUrl, uint32_t aUidOfMessage) override {
    return CallOnTarget([&] { return mReal->EndMessage(aUrl, aUidOfMessage); });
  }
  NS_IMETHOD NotifySearchHit(nsIMsgMailNewsUrl* aUrl, const char* aHitLine) override {
    return CallOnTarget([&] { return mReal->NotifySearchHit(aUrl, aHitLine); });
  }
  NS_IMETHOD CopyNextStreamMessage(PRBool aCopySucceeded, nsISupports* aCopyState) override {
    return CallOnTarget([&] { return mReal->CopyNextStreamMessage(aCopySucceeded, aCopyState); });
  }
  NS_IMETHOD CloseMockChannel(nsISupports* aChannel) override {
    return CallOnTarget([&] { return mReal->CloseMockChannel(aChannel); });
  }
  NS_IMETHOD SetUrlState(nsIImapProtocol* aProtocol, nsIMsgMailNewsUrl* aUrl, PRBool aIsRunning, nsresult aStatusCode) override {
    return CallOnTarget([&] { return mReal->SetUrlState(aProtocol, aUrl, aIsRunning, aStatusCode); });
  }
  NS_IMETHOD ReleaseUrlCacheEntry(nsIMsgMailNewsUrl* aUrl) override {
    return CallOnTarget([&] { return mReal->ReleaseUrlCacheEntry(aUrl); });
  }
  // Relies on the shared queue order: the folder hears of the end only after the last batch queued
  // before it has been filed.
  NS_IMETHOD HeaderFetchCompleted(nsIImapProtocol* aProtocol) override {
    return CallOnTarget([&] { return mReal->HeaderFetchCompleted(aProtocol); });
  }
  NS_IMETHOD SetBiffStateAndUpdate(int32_t aBiffState) override {
    return CallOnTarget([&] { return mReal->SetBiffStateAndUpdate(aBiffState); });
  }
  NS_IMETHOD ProgressStatus(nsIImapProtocol* aProtocol, uint32_t aStatusId, const PRUnichar* aExtraInfo) override {
    return CallOnTarget([&] { return mReal->ProgressStatus(aProtocol, aStatusId, aExtraInfo); });
  }
  NS_IMETHOD PercentProgress(nsIImapProtocol* aProtocol, const PRUnichar* aMessage, int64_t aCurrent, int64_t aMax) override {
    return CallOnTarget([&] { return mReal->PercentProgress(aProtocol, aMessage, aCurrent, aMax); });
  }
  NS_IMETHOD ClearFolderRights() override {
    return CallOnTarget([&] { return mReal->ClearFolderRights(); });
  }
  NS_IMETHOD SetCopyResponseUid(const char* aMsgIdString, nsIImapUrl* aUrl) override {
    return CallOnTarget([&] { return mReal->SetCopyResponseUid(aMsgIdString, aUrl); });
  }
  NS_IMETHOD SetAppendMsgUid(uint32_t aNewKey, nsIImapUrl* aUrl) override {
    return CallOnTarget([&] { return mReal->SetAppendMsgUid(aNewKey, aUrl); });
  }
  NS_IMETHOD GetMessageId(nsIImapUrl* aUrl, char** aResult) override {
    return CallOnTarget([&] { return mReal->GetMessageId(aUrl, aResult); });
  }

 private:
  // Queued header events hold a reference to the proxy, so this cannot run while one of them is
  // still outstanding.
  ~nsImapMailFolderSinkProxy() override { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsIImapMailFolderSink> mReal;
  // One counter for each proxy, so a folder with a full queue does not hold up connections that
  // report through another proxy.
  std::shared_ptr<nsQueuedBatches> mQueued = std::make_shared<nsQueuedBatches>();
};
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapMailFolderSinkProxy, nsIImapMailFolderSink)

class nsImapMessageSinkProxy final : public nsIImapMessageSink, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsImapMessageSinkProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD SetupMsgWriteStream(nsISupports* aFile, PRBool aAddDummyEnvelope, const char* aMsgKey) override {
    return CallOnTarget([&] { return mReal->SetupMsgWriteStream(aFile, aAddDummyEnvelope, aMsgKey); });
  }
  // Message text takes the waiting path, unlike header batches. aAdoptedMsgLine is the caller's
  // buffer and is not copied here, so it has to stay unchanged until the call returns.
  NS_IMETHOD ParseAdoptedMsgLine(const char* aAdoptedMsgLine, uint32_t aLength, uint32_t aUidOfMsg, nsIImapUrl* aImapUrl) override {
    return CallOnTarget([&] { return mReal->ParseAdoptedMsgLine(aAdoptedMsgLine, aLength, aUidOfMsg, aImapUrl); });
  }
  NS_IMETHOD NormalEndMsgWriteStream(uint32_t aUidOfMessage, PRBool aMarkMsgRead, nsIImapUrl* aImapUrl) override {
    return CallOnTarget([&] { return mReal->NormalEndMsgWriteStream(aUidOfMessage, aMarkMsgRead, aImapUrl); });
  }
  NS_IMETHOD AbortMsgWriteStream() override {
    return CallOnTarget([&] { return mReal->AbortMsgWriteStream(); });
  }
  NS_IMETHOD GetNotifyDownloadedLines(PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->GetNotifyDownloadedLines(aResult); });
  }
  NS_IMETHOD SetNotifyDownloadedLines(PRBool aValue) override {
    return CallOnTarget([&] { return mReal->SetNotifyDownloadedLines(aValue); });
  }
  NS_IMETHOD BeginMessageUpload() override {
    return CallOnTarget([&] { return mReal->BeginMessageUpload(); });
  }
  NS_IMETHOD NotifyMessageFlags(uint32_t aFlags, const char* aKeywords, uint32_t aMessageKey) override {
    return CallOnTarget([&] { return mReal->NotifyMessageFlags(aFlags, aKeywords, aMessageKey); });
  }
  NS_IMETHOD NotifyMessageDeleted(const char* aOnlineFolderName, PRBool aDeleteAllMsgs, const char* aMsgIdString) override {
    return CallOnTarget([&] { return mReal->NotifyMessageDeleted(aOnlineFolderName, aDeleteAllMsgs, aMsgIdString); });
  }
  NS_IMETHOD GetMessageSizeFromDB(const char* aId, uint32_t* aSize) override {
    return CallOnTarget([&] { return mReal->GetMessageSizeFromDB(aId, aSize); });
  }
  NS_IMETHOD SetContentModified(nsIImapUrl* aImapUrl, int32_t aContentModified) override {
    return CallOnTarget([&] { return mReal->SetContentModified(aImapUrl, aContentModified); });
  }
  NS_IMETHOD SetImageCacheSessionForUrl(nsIMsgMailNewsUrl* aUrl) override {
    return CallOnTarget([&] { return mReal->SetImageCacheSessionForUrl(aUrl); });
  }
  // Three results come from one crossing to the target thread, so date, keywords and flags are
  // read together in a single call.
  NS_IMETHOD GetCurMoveCopyMessageInfo(nsIImapUrl* aRunningUrl, int64_t* aDate, char** aKeywords, uint32_t* aFlags) override {
    return CallOnTarget([&] { return mReal->GetCurMoveCopyMessageInfo(aRunningUrl, aDate, aKeywords, aFlags); });
  }

 private:
  ~nsImapMessageSinkProxy() override { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsIImapMessageSink> mReal;
};
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapMessageSinkProxy, nsIImapMessageSink)

}  // namespace

// The proxy classes are in an unnamed namespace, so this function is their one link to the rest of
// the program. A new sink interface needs both a class above and a registration here. The first
// failure is returned at once and leaves the earlier registrations in place.
nsresult nsImapRegisterSinkProxies() {
  // The IID and the interface given to the factory macro must name the same interface, as it is
  // the one callers get their pointer for.
  nsresult rv = NS_RegisterProxyClass(NS_GET_IID(nsIImapServerSink), NS_PROXY_CLASS_FACTORY(nsImapServerSinkProxy, nsIImapServerSink));
  if (NS_FAILED(rv)) return rv;
  rv = NS_RegisterProxyClass(NS_GET_IID(nsIImapMailFolderSink), NS_PROXY_CLASS_FACTORY(nsImapMailFolderSinkProxy, nsIImapMailFolderSink));
  if (NS_FAILED(rv)) return rv;
  rv = NS_RegisterProxyClass(NS_GET_IID(nsIImapMessageSink), NS_PROXY_CLASS_FACTORY(nsImapMessageSinkProxy, nsIImapMessageSink));
  if (NS_FAILED(rv)) return rv;
  return NS_OK;
}
