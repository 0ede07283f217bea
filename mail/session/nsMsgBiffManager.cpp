/*
 * Turns the account manager's server notifications into periodic mail checks. A loaded server that
 * wants checking gets an entry with a due time, and an unloaded one loses it. When the timer
 * fires, PerformBiff works through the due entries from the front, checks or passes over each
 * server, and files the entry again under a later time; SetupNextBiff then arms a new timer for
 * whichever entry is first. Shutdown stops the timer and the notifications but leaves the entries
 * in place, and it clears the flag that would otherwise make a second Init return early.
 */
#include "nsMsgBiffManager.h"

#include <algorithm>
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"
#include "nsServiceManagerUtils.h"

PRLogModuleInfo* BiffLogModule() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("MsgBiff");
  return sModule;
}

namespace {
const int64_t kMicrosecondsPerMinute = 60000000;
}

NS_IMPL_ISUPPORTS(nsMsgBiffManager, nsIMsgBiffManager, nsIIncomingServerListener, nsISupportsWeakReference)

nsMsgBiffManager::~nsMsgBiffManager() {
  // The timer holds a bare pointer to this object as its closure, so it has to be cancelled before
  // the object goes away.
  if (mBiffTimer) mBiffTimer->Cancel();
  if (!mHaveShutdown) Shutdown();
}

NS_IMETHODIMP nsMsgBiffManager::Init() {
  if (mInited) return NS_OK;
  mInited = true;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accountManager = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  // A missing account manager does not make Init fail; servers can then still be entered through
  // AddServerBiff.
  if (NS_SUCCEEDED(rv)) accountManager->AddIncomingServerListener(this);
  if (mHaveShutdown) {
    // Started again after a shutdown: the rest stands from the first start.
    mHaveShutdown = false;
    return NS_OK;
  }
  // The status-bar biff manager shows the states; it may not be part of
  // this program.
  nsCOMPtr<nsISupports> statusBarBiff = do_GetService(NS_STATUSBARBIFFMANAGER_CONTRACTID);
  BiffLogModule();
  return NS_OK;
}

NS_IMETHODIMP nsMsgBiffManager::Shutdown() {
  if (mBiffTimer) {
    mBiffTimer->Cancel();
    mBiffTimer = nullptr;
  }
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accountManager = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) accountManager->RemoveIncomingServerListener(this);
  mHaveShutdown = true;
  mInited = false;
  return NS_OK;
}

NS_IMETHODIMP nsMsgBiffManager::ReservedSucceeds1() { return NS_OK; }
NS_IMETHODIMP nsMsgBiffManager::ReservedSucceeds2() { return NS_OK; }

int32_t nsMsgBiffManager::FindServer(nsIMsgIncomingServer* aServer) const {
  for (size_t i = 0; i < mBiffArray.size(); ++i)
    if (SameCOMIdentity(mBiffArray[i].server.get(), aServer)) return int32_t(i);
  return -1;
}

NS_IMETHODIMP nsMsgBiffManager::AddServerBiff(nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  int32_t minutes = 0;
  nsresult rv = aServer->GetBiffMinutes(&minutes);
  if (NS_FAILED(rv)) return rv;
  if (minutes < 1) return NS_OK;
  // A server already listed keeps its entry and due time. A changed interval takes effect when
  // that entry is next filed, since SetNextBiffTime asks the server for its minutes each time.
  if (FindServer(aServer) != -1) return NS_OK;
  nsBiffEntry entry{aServer, 0};
  SetNextBiffTime(entry, TW_Now());
  AddBiffEntry(std::move(entry));
  SetupNextBiff();
  return NS_OK;
}

NS_IMETHODIMP nsMsgBiffManager::RemoveServerBiff(nsIMsgIncomingServer* aServer) {
  int32_t pos = FindServer(aServer);
  // Erasing keeps the order, and the timer is left running. If it was set for this entry,
  // PerformBiff wakes, finds nothing due and arms it for the new first entry.
  if (pos != -1) mBiffArray.erase(mBiffArray.begin() + pos);
  return NS_OK;
}

NS_IMETHODIMP nsMsgBiffManager::OnServerLoaded(nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  PRBool doBiff = PR_FALSE;
  nsresult rv = aServer->GetDoBiff(&doBiff);
  if (NS_SUCCEEDED(rv) && doBiff) rv = AddServerBiff(aServer);
  return rv;
}

NS_IMETHODIMP nsMsgBiffManager::OnServerUnloaded(nsIMsgIncomingServer* aServer) { return RemoveServerBiff(aServer); }

NS_IMETHODIMP nsMsgBiffManager::OnServerChanged(nsIMsgIncomingServer*) { return NS_OK; }

// Inserts before the first entry that is due later, so equal times stay in order of arrival:
// adding 20 to 10, 20, 30 puts it at index 2.
void nsMsgBiffManager::AddBiffEntry(nsBiffEntry&& aEntry) {
  auto pos = std::find_if(mBiffArray.begin(), mBiffArray.end(),
                          [&aEntry](const nsBiffEntry& e) { return e.nextBiffTime > aEntry.nextBiffTime; });
  PR_LOG(BiffLogModule(), PR_LOG_ALWAYS, ("inserting biff entry at %d\n", int(pos - mBiffArray.begin())));
  mBiffArray.insert(pos, std::move(aEntry));
}

// Fails for a server that no longer wants checking.
nsresult nsMsgBiffManager::SetNextBiffTime(nsBiffEntry& aEntry, int64_t aCurrentTime) {
  int32_t minutes = 0;
  nsresult rv = aEntry.server->GetBiffMinutes(&minutes);
  if (NS_FAILED(rv)) return rv;
  if (minutes < 1) return NS_ERROR_INVALID_ARG;
  // The minutes are widened before multiplying because 36 minutes already make 2160000000
  // microseconds, more than a signed 32-bit number holds.
  aEntry.nextBiffTime = aCurrentTime + int64_t(minutes) * kMicrosecondsPerMinute;
  return NS_OK;
}

void nsMsgBiffManager::SetupNextBiff() {
  if (mBiffArray.empty()) return;
  int64_t now = TW_Now();
  int64_t delayUs = mBiffArray[0].nextBiffTime - now;
  // Due already but left for later (its inbox was checked in this pass),
  // or overdue after a sleep.
  if (delayUs <= 0) delayUs = kOverdueDelayUs;
  // Rounded up, so the timer never wakes before the entry is due; a large
  // count of minutes gives delays past what the timer takes: it wakes at
  // the longest and arms again from there.
  int64_t delayMs64 = (delayUs + 999) / 1000;
  // For example, 1500 microseconds become 2 ms, while 50000 minutes, or 3000000000 ms, are cut to
  // 2147483647 ms.
  uint32_t delayMs = delayMs64 > int64_t(kMaxTimerDelayMs) ? kMaxTimerDelayMs : uint32_t(delayMs64);
  if (mBiffTimer) mBiffTimer->Cancel();
  PR_LOG(BiffLogModule(), PR_LOG_ALWAYS, ("setting %d timer\n", int32_t(delayMs)));
  mBiffTimer = do_CreateInstance(NS_TIMER_CONTRACTID);
  if (mBiffTimer) mBiffTimer->InitWithFuncCallback(OnBiffTimer, this, delayMs, nsITimer::TYPE_ONE_SHOT);
}

void nsMsgBiffManager::OnBiffTimer(nsITimer*, void* aClosure) {
  // This reference keeps the manager alive for the whole pass, even if a call into a server
  // releases the last other one.
  nsRefPtr<nsMsgBiffManager> self = static_cast<nsMsgBiffManager*>(aClosure);
  self->PerformBiff();
}

void nsMsgBiffManager::PerformBiff() {
  int64_t now = TW_Now();
  std::vector<nsCOMPtr<nsIMsgFolder>> targetFolders;
  PR_LOG(BiffLogModule(), PR_LOG_ALWAYS, ("performing biffs\n"));
  // The pass takes at most as many steps as there were entries at its start. The index i moves
  // only past entries left waiting; when an entry is refiled or removed, its successor slides into
  // position i.
  size_t count = mBiffArray.size();
  size_t i = 0;
  for (size_t step = 0; step < count && i < mBiffArray.size(); ++step) {
    // The list is sorted, so the first entry not yet due ends the pass.
    if (mBiffArray[i].nextBiffTime > now) break;
    nsCOMPtr<nsIMsgIncomingServer> server = mBiffArray[i].server;
    PRBool serverBusy = PR_FALSE, serverRequiresPassword = PR_TRUE, passwordPromptRequired = PR_FALSE;
    server->GetPasswordPromptRequired(&passwordPromptRequired);
    server->GetServerBusy(&serverBusy);
    server->GetServerRequiresPasswordForBiff(&serverRequiresPassword);
    nsCOMPtr<nsIMsgFolder> rootMsgFolder;
    server->GetRootMsgFolder(getter_AddRefs(rootMsgFolder));
    int32_t targetFolderIndex = -1;
    for (size_t f = 0; f < targetFolders.size(); ++f)
      if (SameCOMIdentity(targetFolders[f].get(), rootMsgFolder.get())) targetFolderIndex = int32_t(f);
    if (targetFolderIndex == -1) targetFolders.push_back(rootMsgFolder);

    // A password stands in the way only if the server needs one for checking and would have to
    // prompt for it. Such a server, like a busy one, is not checked now but is still filed again a
    // full interval later.
    bool needsPassword = serverRequiresPassword && passwordPromptRequired;
    if (serverBusy || needsPassword || targetFolderIndex != -1) {
      PR_LOG(BiffLogModule(), PR_LOG_ALWAYS,
             ("not biffing server serverBusy = %d requirespassword = %d password prompt required = %d "
              "targetFolderIndex = %d\n",
              int(serverBusy), int(serverRequiresPassword), int(passwordPromptRequired), targetFolderIndex));
      if (!serverBusy && !needsPassword) {
        // Its inbox was checked in this pass already: it waits its turn.
        ++i;
        continue;
      }
    } else {
      nsresult rv = server->PerformBiff(nullptr);
      nsCString key;
      server->GetKey(key);
      PR_LOG(BiffLogModule(), PR_LOG_ALWAYS, ("biffing server %s rv = %x\n", key.get(), unsigned(rv)));
    }
    // PerformBiff may have changed the list (a server removed meanwhile).
    int32_t pos = FindServer(server);
    if (pos == -1) continue;
    nsBiffEntry entry = std::move(mBiffArray[pos]);
    mBiffArray.erase(mBiffArray.begin() + pos);
    // Times count from the start of the pass, so a refiled entry lies at least a minute past now
    // and does not come up again in this loop. An entry whose server has dropped below one minute
    // is not put back.
    if (NS_SUCCEEDED(SetNextBiffTime(entry, now))) AddBiffEntry(std::move(entry));
  }
  SetupNextBiff();
}
