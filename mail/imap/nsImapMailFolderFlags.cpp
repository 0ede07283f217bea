// Message state the user changes in an IMAP folder reaches the server:
// read, flagged and keyword changes go to the summary and then as STORE
// URLs through the IMAP service, or, while offline, into the summary's
// queued operations for playback.
#include <algorithm>

#include "nsIArray.h"
#include "nsIImapService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMsgThread.h"
#include "nsIThread.h"
#include "nsImapMailFolder.h"
#include "nsImapOfflineFlags.h"
#include "nsImapUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Resolves the event target of whichever thread makes the call, so the service calls below are
// handed the caller's own thread.
nsCOMPtr<nsIEventTarget> CurrentTarget() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// Turns message keys into the UID string the IMAP service takes. It works on a copy, so the
// caller's array keeps its order.
nsCString UidsOf(const nsMsgKey* aKeys, uint32_t aCount) {
  std::vector<nsMsgKey> keys(aKeys, aKeys + aCount);
  std::sort(keys.begin(), keys.end());
  // std::unique drops only neighbouring duplicates, so the sort has to come first: 7, 5, 7, 6 is
  // sorted to 5, 6, 7, 7 and leaves 5, 6, 7.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  nsCString ids;
  uint32_t count = uint32_t(keys.size());
  AllocateImapUidString(keys.data(), count, nullptr, ids);
  return ids;
}

// Collects the keys of the headers in the array, in array order. A null array gives an empty
// vector, which callers test before storing anything.
std::vector<nsMsgKey> KeysOf(nsIArray* aMessages) {
  std::vector<nsMsgKey> keys;
  uint32_t count = 0;
  if (aMessages) aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // Elements that aren't message headers are skipped, so the result can be shorter than the
    // array.
    if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

// Fetches the queued operation for a key, creating it if there is none, and makes sure it holds a
// full set of flags for the caller to modify. On failure *aOp stays null.
nsresult nsImapMailFolder::OfflineOpFor(nsIMsgDatabase* aDb, nsMsgKey aKey, nsIMsgOfflineImapOperation** aOp) {
  *aOp = nullptr;
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  nsresult rv = aDb->GetOfflineOpForKey(aKey, PR_TRUE, getter_AddRefs(op));
  if (NS_FAILED(rv) || !op) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  uint32_t kinds = 0;
  op->GetOperation(&kinds);
  // An operation that already carries a flag change keeps its queued flags, so a second offline
  // change builds on the first. One that was queued only for keywords still needs the starting
  // flags.
  if (!(kinds & nsMsgOfflineImapOperationType::kFlagsChanged)) {
    // Played back as the flags to set, so it starts from the message's
    // own: a change of one flag leaves the others as they are.
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    uint32_t flags = 0;
    // Without a header the starting set is zero, meaning no flags.
    if (hdr) hdr->GetFlags(&flags);
    op->SetNewFlags(ImapFlagsFromMsgFlags(flags));
  }
  // Marks the folder as having queued operations; the keyword path, which doesn't come through
  // here, sets the same flag itself.
  SetFlag(nsMsgFolderFlags::OfflineEvents);
  op.forget(aOp);
  return NS_OK;
}

// Adds or removes the given flags for a set of keys. It doesn't touch the message headers: the
// Mark methods below change the summary first and then call this. aListener is used only on the
// online path.
NS_IMETHODIMP nsImapMailFolder::StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                                               nsIUrlListener* aListener) {
  if (!aKeys || !aCount) return NS_ERROR_INVALID_ARG;
  if (WeAreOffline()) {
    nsCOMPtr<nsIMsgDatabase> db;
    nsresult rv = GetMsgDatabase(nullptr, getter_AddRefs(db));
    if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    for (uint32_t i = 0; i < aCount; ++i) {
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      // A key whose operation can't be obtained is passed over, and the remaining keys are still
      // queued.
      if (NS_FAILED(OfflineOpFor(db, aKeys[i], getter_AddRefs(op)))) continue;
      uint16_t flags = 0;
      op->GetNewFlags(&flags);
      // Combines the change with the flags already held. If those are seen and flagged, removing
      // kImapMsgSeen leaves flagged; adding kImapMsgSeen again changes nothing, as happens when
      // the summary was marked read just before.
      op->SetFlagOperation(aAdd ? uint16_t(flags | aFlags) : uint16_t(flags & ~aFlags));
    }
    db->Commit(nsMsgDBCommitType::kLargeCommit);
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUrlListener> listener = aListener;
  // With no listener given, the folder itself is told about the URL.
  if (!listener) listener = do_QueryInterface(static_cast<nsIMsgFolder*>(this));
  nsCString ids = UidsOf(aKeys, aCount);
  if (aAdd)
    return service->AddMessageFlags(CurrentTarget(), this, listener, nullptr, ids, uint32_t(aFlags), PR_TRUE);
  return service->SubtractMessageFlags(CurrentTarget(), this, listener, nullptr, ids, uint32_t(aFlags), PR_TRUE);
}

// Replaces the flags of the messages with aFlags, where StoreImapFlags adds or subtracts. aUids is
// already a UID string, so it goes to the service as it is.
nsresult nsImapMailFolder::SetImapFlags(const nsACString& aUids, int32_t aFlags, nsIURI** aUrl) {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(static_cast<nsIMsgFolder*>(this));
  return service->SetMessageFlags(CurrentTarget(), this, listener, aUrl, aUids, uint32_t(aFlags), PR_TRUE);
}

NS_IMETHODIMP nsImapMailFolder::StoreCustomKeywords(nsIMsgWindow* aWindow, const nsACString& aFlagsToAdd,
                                                    const nsACString& aFlagsToRemove, const nsMsgKey* aKeys,
                                                    uint32_t aCount, nsIURI** aUrl) {
  // Cleared up front, so the error and offline returns leave the caller a null URL.
  if (aUrl) *aUrl = nullptr;
  if (!aKeys || !aCount) return NS_ERROR_INVALID_ARG;
  if (WeAreOffline()) {
    nsCOMPtr<nsIMsgDatabase> db;
    nsresult rv = GetMsgDatabase(nullptr, getter_AddRefs(db));
    if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    for (uint32_t i = 0; i < aCount; ++i) {
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      // Taken straight from the database and not through OfflineOpFor, because a keyword change
      // needs no starting flags.
      if (NS_FAILED(db->GetOfflineOpForKey(aKeys[i], PR_TRUE, getter_AddRefs(op))) || !op) continue;
      SetFlag(nsMsgFolderFlags::OfflineEvents);
      // The nsCString copy supplies the null-terminated buffer that get() returns; it lives until
      // the call ends.
      if (!aFlagsToAdd.IsEmpty()) op->AddKeywordToAdd(nsCString(aFlagsToAdd).get());
      if (!aFlagsToRemove.IsEmpty()) op->AddKeywordToRemove(nsCString(aFlagsToRemove).get());
    }
    db->Commit(nsMsgDBCommitType::kLargeCommit);
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->StoreCustomKeywords(CurrentTarget(), this, aWindow, aFlagsToAdd, aFlagsToRemove,
                                      UidsOf(aKeys, aCount), aUrl);
}

// The base class updates the summary first, and a failure there returns before anything is sent or
// queued.
NS_IMETHODIMP nsImapMailFolder::MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) {
  nsresult rv = nsMsgDBFolder::MarkMessagesRead(aMessages, aMarkRead);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys = KeysOf(aMessages);
  // StoreImapFlags rejects a zero count with NS_ERROR_INVALID_ARG, so having nothing to store has
  // to end here as success.
  if (keys.empty()) return NS_OK;
  rv = StoreImapFlags(kImapMsgSeen, aMarkRead, keys.data(), uint32_t(keys.size()), nullptr);
  // Commits whether or not the store succeeded, so the local change is kept while rv still reports
  // the failure.
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// Same sequence as MarkMessagesRead, with kImapMsgFlagged as the flag.
NS_IMETHODIMP nsImapMailFolder::MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) {
  nsresult rv = nsMsgDBFolder::MarkMessagesFlagged(aMessages, aMarkFlagged);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys = KeysOf(aMessages);
  if (keys.empty()) return NS_OK;
  rv = StoreImapFlags(kImapMsgFlagged, aMarkFlagged, keys.data(), uint32_t(keys.size()), nullptr);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::MarkAllMessagesRead() {
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsMsgKeyArray marked;
  // Notifications are held off while the whole folder is marked. The result of MarkAllRead is
  // checked only after they are back on, so a failure can't leave the folder silenced.
  EnableNotifications(0, PR_FALSE, PR_TRUE);
  rv = mDatabase->MarkAllRead(&marked);
  EnableNotifications(0, PR_TRUE, PR_TRUE);
  SetHasNewMessages(PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  // Only the keys that MarkAllRead reported go to the server; when there are none, the store is
  // skipped and rv stays a success.
  if (!marked.empty()) rv = StoreImapFlags(kImapMsgSeen, PR_TRUE, marked.data(), uint32_t(marked.size()), nullptr);
  mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// Works like MarkAllMessagesRead for a single thread, but leaves notifications and the new-message
// state alone. An object that isn't an nsIMsgThread, null included, is refused before the database
// is opened.
NS_IMETHODIMP nsImapMailFolder::MarkThreadRead(nsISupports* aThread) {
  nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(aThread);
  if (!thread) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsMsgKeyArray marked;
  rv = mDatabase->MarkThreadRead(thread, nullptr, &marked);
  if (NS_FAILED(rv)) return rv;
  if (!marked.empty()) rv = StoreImapFlags(kImapMsgSeen, PR_TRUE, marked.data(), uint32_t(marked.size()), nullptr);
  mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// The summary gets the keywords first, then StoreCustomKeywords sends or queues them with nothing
// to remove.
NS_IMETHODIMP nsImapMailFolder::AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  nsresult rv = nsMsgDBFolder::AddKeywordsToMessages(aMessages, aKeywords);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys = KeysOf(aMessages);
  if (keys.empty()) return NS_OK;
  rv = StoreCustomKeywords(nullptr, aKeywords, nsCString(), keys.data(), uint32_t(keys.size()), nullptr);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  nsresult rv = nsMsgDBFolder::RemoveKeywordsFromMessages(aMessages, aKeywords);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsMsgKey> keys = KeysOf(aMessages);
  if (keys.empty()) return NS_OK;
  // The keywords go in the third argument here, the removal side, with nothing to add.
  rv = StoreCustomKeywords(nullptr, nsCString(), aKeywords, keys.data(), uint32_t(keys.size()), nullptr);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}
