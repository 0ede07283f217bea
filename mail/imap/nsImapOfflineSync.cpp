/*
 * Plays back on the server what was done to IMAP folders while offline, queues new offline work,
 * and downloads folders for offline use. ProcessNextOperation is the engine: it starts one
 * asynchronous step, sets mInFlight and returns; OnStopRunningUrl or OnStopCopy settles that step
 * and calls it again, until Finish tells the listener. Folders created offline go first, then the
 * operations of one folder at a time in the order of kTypeOrder. Queued work lives in the folder's
 * summary, as operations by message key, with the OfflineEvents flag pointing to it, so failed
 * work stays for a later playback.
 */
#include "nsImapOfflineSync.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapService.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgWindow.h"
#include "nsISeekableStream.h"
#include "nsIOutputStream.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsIURI.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsMsgDBFolder.h"
#include "nsMsgModifiedUTF7.h"
#include "nsImapUtils.h"
#include "nsMailDate.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

namespace Op = nsMsgOfflineImapOperationType;

// A URL that ends with this status ends the playback there and then, instead of leading on to the
// next step.
const nsresult kBindingAborted = nsresult(0x804B0002);

// The flags a flag change plays back; keywords and labels are kept apart.
const uint16_t kSystemFlags = kImapMsgSeen | kImapMsgAnswered | kImapMsgFlagged | kImapMsgDeleted |
                              kImapMsgForwarded | kImapMsgMdnSent;

// Resolves to the calling thread, which is handed to the IMAP service as the event target of a
// URL.
nsCOMPtr<nsIEventTarget> MainTarget() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// Takes the keys by value, so the sort leaves the caller's list in its own order. Ascending order
// puts neighbouring UIDs side by side before the string is built.
nsCString UidString(std::vector<nsMsgKey> aKeys) {
  std::sort(aKeys.begin(), aKeys.end());
  nsCString ids;
  uint32_t count = uint32_t(aKeys.size());
  AllocateImapUidString(aKeys.data(), count, nullptr, ids);
  return ids;
}

// Takes over a string that a getter allocated: copies it, then frees it, so the raw pointer must
// not be used afterwards. A null pointer gives an empty string.
nsCString Owned(char* aText) {
  nsCString out(aText ? aText : "");
  NS_Free(aText);
  return out;
}

// False when either folder has no server, which sends PlayMoveCopy down the route through the copy
// service.
bool SameServer(nsIMsgFolder* aA, nsIMsgFolder* aB) {
  nsCOMPtr<nsIMsgIncomingServer> a, b;
  aA->GetServer(getter_AddRefs(a));
  aB->GetServer(getter_AddRefs(b));
  PRBool same = PR_FALSE;
  if (a && b) a->Equals(b, &same);
  return same;
}

}  // namespace

// mTypeIndex walks this order once per folder. Flags, keywords and copies go before the moves,
// because a moved message no longer has its UID in this folder and a later step naming it would
// find nothing. The same table decides whether an operation still has something pending, so a kind
// absent from it neither plays nor keeps an operation queued.
const uint32_t nsImapOfflineSync::kTypeOrder[8] = {Op::kFlagsChanged, Op::kAddKeywords,   Op::kRemoveKeywords,
                                                   Op::kMsgCopy,      Op::kMsgMoved,      Op::kAppendDraft,
                                                   Op::kAppendTemplate, Op::kDeleteAllMsgs};

NS_IMPL_ISUPPORTS(nsImapOfflineSync, nsIUrlListener, nsIMsgCopyServiceListener)

nsImapOfflineSync::nsImapOfflineSync(nsIMsgWindow* aWindow, nsIUrlListener* aListener, nsIMsgFolder* aSingleFolder,
                                     bool aPseudoOffline)
    : mWindow(aWindow), mListener(aListener), mSingleFolder(aSingleFolder), mPseudoOffline(aPseudoOffline) {}

// Commits the summary if the object goes away while a folder is still open.
nsImapOfflineSync::~nsImapOfflineSync() { CloseFolder(); }

// Builds mFolders: the single folder if one was given, otherwise the descendants of the root
// folder of each IMAP server. The list is a snapshot, which the create pass and the operation pass
// walk with separate indexes.
void nsImapOfflineSync::CollectFolders() {
  // Set before anything can fail, so callers that test it do not repeat a collection that came
  // back empty.
  mFoldersCollected = true;
  if (mSingleFolder) {
    mFolders.push_back(mSingleFolder);
    return;
  }
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIArray> servers;
  if (!accounts || NS_FAILED(accounts->GetAllServers(getter_AddRefs(servers))) || !servers) return;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
    nsCString type;
    if (!server || NS_FAILED(server->GetType(type)) || type != "imap") continue;
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    nsCOMPtr<nsISupportsArray> descendants;
    NS_NewISupportsArray(getter_AddRefs(descendants));
    // A server that cannot list its folders is passed over; the others are still played.
    if (!root || !descendants || NS_FAILED(root->ListDescendants(descendants))) continue;
    uint32_t n = 0;
    descendants->Count(&n);
    for (uint32_t j = 0; j < n; ++j) {
      nsCOMPtr<nsIMsgFolder> folder;
      descendants->QueryElementAt(j, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder));
      if (folder) mFolders.push_back(folder);
    }
  }
}

// Moves to the next folder with queued work and resets the state that is kept per folder. A single
// folder is taken even without the OfflineEvents flag, and OpenFolder then finds out whether its
// summary holds operations.
bool nsImapOfflineSync::AdvanceToNextFolder() {
  if (!mFoldersCollected) CollectFolders();
  while (mNextFolder < mFolders.size()) {
    nsCOMPtr<nsIMsgFolder> folder = mFolders[mNextFolder++];
    PRBool queued = PR_FALSE;
    folder->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
    if (!queued && !mSingleFolder) continue;
    // A folder whose create failed is not on the server, so its operations would have nowhere to
    // play. Its flag is left set and they wait.
    if (std::find(mCreateFailed.begin(), mCreateFailed.end(), folder) != mCreateFailed.end()) continue;
    mCurrentFolder = folder;
    mTypeIndex = 0;
    mSelected = false;
    mFolderFailed = false;
    mFailedKeys.clear();
    mFailedCopies.clear();
    return true;
  }
  return false;
}

// Loads the summary and the sorted keys of its queued operations. An early failure leaves the
// OfflineEvents flag as it was, so the folder is visited again at a later playback.
nsresult nsImapOfflineSync::OpenFolder() {
  nsresult rv = mCurrentFolder->GetMsgDatabase(mWindow, getter_AddRefs(mDb));
  if (NS_FAILED(rv)) return rv;
  if (!mDb) return NS_ERROR_FAILURE;
  mKeys.clear();
  mDb->ListAllOfflineOpIds(&mKeys);
  std::sort(mKeys.begin(), mKeys.end());
  // Placeholders of offline moves into this folder: the server's own
  // headers replace them at the next download.
  bool changed = false;
  std::vector<nsMsgKey> kept;
  for (nsMsgKey key : mKeys) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    if (!op) continue;
    uint32_t kinds = 0;
    op->GetOperation(&kinds);
    if (kinds & Op::kMoveResult) {
      mDb->RemoveOfflineOp(op);
      mDb->DeleteMessage(key, nullptr, PR_FALSE);
      changed = true;
      continue;
    }
    kept.push_back(key);
  }
  mKeys.swap(kept);
  if (changed) {
    mDb->Commit(nsMsgDBCommitType::kLargeCommit);
    mCurrentFolder->SummaryChanged();
  }
  return NS_OK;
}

// May be called with nothing open. The commit has to come while mDb still holds the summary;
// clearing mCurrentFolder is what makes ProcessNextOperation go on to the next folder.
void nsImapOfflineSync::CloseFolder() {
  if (mDb) mDb->Commit(nsMsgDBCommitType::kLargeCommit);
  mDb = nullptr;
  mCurrentFolder = nullptr;
  mKeys.clear();
}

// Starts the next pending folder create and returns true once one is in flight; false means that
// none is left to start. A create that cannot start is recorded by FolderCreateEnded and the loop
// goes on, so one refused folder does not hold up the rest. mNextCreate only moves forward, so a
// folder is tried once per playback.
bool nsImapOfflineSync::PlayNextFolderCreate(nsresult* aRv) {
  if (!mFoldersCollected) CollectFolders();
  while (mNextCreate < mFolders.size()) {
    nsCOMPtr<nsIMsgFolder> folder = mFolders[mNextCreate++];
    PRBool queued = PR_FALSE;
    folder->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
    if (!queued || !IsCreatedOffline(folder)) continue;
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    nsString name;
    folder->GetName(name);
    nsCOMPtr<nsIMsgImapMailFolder> imapParent = do_QueryInterface(parent);
    if (imapParent) {
      // The parent's own playback of the create, the sync listening too.
      nsCOMPtr<nsIURI> url;
      *aRv = imapParent->PlaybackOfflineFolderCreate(name, mWindow, getter_AddRefs(url));
      // Registering is needed to hear the end of this URL: with no callback mInFlight would stay
      // set and the playback would stop here.
      nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
      if (NS_SUCCEEDED(*aRv)) *aRv = mailUrl ? mailUrl->RegisterListener(this) : NS_ERROR_FAILURE;
    } else {
      nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, aRv);
      if (NS_SUCCEEDED(*aRv)) *aRv = parent ? service->CreateFolder(MainTarget(), parent, name, this, nullptr)
                                            : NS_ERROR_FAILURE;
    }
    mCreating = folder;
    if (NS_SUCCEEDED(*aRv)) {
      // No kind and no keys: the end of this URL is settled through mCreating, not through
      // StepEnded.
      mStepType = 0;
      mStepKeys.clear();
      mInFlight = true;
      return true;
    }
    FolderCreateEnded(*aRv);
  }
  return false;
}

void nsImapOfflineSync::FolderCreateEnded(nsresult aStatus) {
  // Taking the pointer out of mCreating keeps the end of a later step from being read as the end
  // of a create.
  nsCOMPtr<nsIMsgFolder> folder = mCreating.forget();
  if (!folder) return;
  if (NS_SUCCEEDED(aStatus)) {
    // Only the mark goes. The OfflineEvents flag stays, so AdvanceToNextFolder still visits the
    // folder and plays what was queued in it, or the flag is cleared there when it holds nothing.
    MarkCreatedOffline(folder, false);
    return;
  }
  // Its operations wait with it for a later playback.
  mLastStatus = aStatus;
  mCreateFailed.push_back(folder);
}

// Loops until a step has started or the folders run out. What cannot start is recorded as failed
// and the loop tries the next thing, so the caller learns of failures through the listener's
// status and not through the return value, which stays NS_OK.
nsresult nsImapOfflineSync::ProcessNextOperation() {
  // A call during a running step must not start another: mStepType, mStepKeys and mStepTarget
  // describe one step only.
  if (mFinished || mInFlight) return NS_OK;
  // The listener called by Finish may drop the last outside reference; this one keeps the object
  // alive to the end of the method.
  nsRefPtr<nsImapOfflineSync> kungFuDeathGrip = this;
  // Folders made offline first: the operations of any folder may copy or
  // move into them.
  nsresult createRv = NS_OK;
  if (PlayNextFolderCreate(&createRv)) return NS_OK;
  for (;;) {
    if (!mCurrentFolder) {
      if (!AdvanceToNextFolder()) {
        Finish(mLastStatus);
        return NS_OK;
      }
      nsresult rv = OpenFolder();
      if (NS_FAILED(rv)) {
        mLastStatus = rv;
        CloseFolder();
        continue;
      }
      // The flag outlived its operations, or the folder held nothing but placeholders.
      if (mKeys.empty()) {
        mCurrentFolder->ClearFlag(nsMsgFolderFlags::OfflineEvents);
        CloseFolder();
        continue;
      }
    }
    PRBool isBox = PR_FALSE;
    mCurrentFolder->GetFlag(nsMsgFolderFlags::ImapBox, &isBox);
    // Done once per folder, and not at all when pseudo-offline. mInFlight is set before the call
    // because OnStopRunningUrl ignores a callback that arrives while it is false. The step has no
    // keys, so StepEnded changes no operation for it.
    if (isBox && !mPseudoOffline && !mSelected) {
      // Its UIDs current before anything is sent for them.
      mSelected = true;
      nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
      if (service) {
        mStepType = 0;
        mStepKeys.clear();
        mInFlight = true;
        mSelecting = true;
        nsresult rv = service->LiteSelectFolder(MainTarget(), mCurrentFolder, this, nullptr);
        if (NS_SUCCEEDED(rv)) return NS_OK;
        // The select could not start. mSelected is already true, so the loop does not try it again
        // and goes on to the operations.
        mInFlight = false;
        mSelecting = false;
      }
    }
    nsresult rv = NS_OK;
    // False from PlayCurrentType means that no key has anything of this kind left to play, and the
    // next kind follows. True with a failed rv means that a group was picked but its step did not
    // start.
    if (mTypeIndex < std::size(kTypeOrder) && PlayCurrentType(&rv)) {
      if (NS_SUCCEEDED(rv)) return NS_OK;
      // It could not start: kept, and the next one is tried.
      StepEnded(rv);
      continue;
    }
    if (mTypeIndex + 1 < std::size(kTypeOrder)) {
      ++mTypeIndex;
      // A failure in one kind does not bar the key from the next: a message whose flag change was
      // refused can still be copied. The refused kind stays in its operation.
      mFailedKeys.clear();
      continue;
    }
    // The folder is done: what is left either failed (and stays) or
    // needed nothing of the server.
    for (nsMsgKey key : mKeys) {
      if (mFailedKeys.count(key)) continue;
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
      uint32_t kinds = 0;
      if (op) op->GetOperation(&kinds);
      bool pending = false;
      for (uint32_t type : kTypeOrder) pending = pending || (kinds & type);
      // If key 4 has only kinds outside kTypeOrder and key 9 still has a refused copy, 4 is
      // removed here and 9 stays queued.
      if (op && !pending) mDb->RemoveOfflineOp(op);
    }
    // After a failure the flag is what brings a later playback back to this folder.
    if (mFolderFailed)
      mCurrentFolder->SetFlag(nsMsgFolderFlags::OfflineEvents);
    else
      mCurrentFolder->ClearFlag(nsMsgFolderFlags::OfflineEvents);
    CloseFolder();
  }
}

// Picks one group for the current kind, records it as the step and starts it. It is called again
// for the same kind until no key qualifies: success clears the kind, and failure bars the key, or
// for a copy the key together with its destination, so the repetition ends. Keys 3, 5 and 8 with
// new flags 1, 1 and 4 make two steps: 3 with 5, then 8.
bool nsImapOfflineSync::PlayCurrentType(nsresult* aRv) {
  const uint32_t type = kTypeOrder[mTypeIndex];
  // The first key of this kind names the group: keys whose operation
  // carries the same value go in one URL.
  std::vector<nsMsgKey> group;
  nsCString value;
  for (nsMsgKey key : mKeys) {
    if (mFailedKeys.count(key)) continue;
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    uint32_t kinds = 0;
    if (!op || NS_FAILED(op->GetOperation(&kinds)) || !(kinds & type)) continue;
    nsCString mine;
    switch (type) {
      case Op::kFlagsChanged: {
        uint16_t flags = 0;
        op->GetNewFlags(&flags);
        // Written as text so that flags go through the same comparison as keywords and URIs.
        mine.AppendInt(uint32_t(flags));
        break;
      }
      case Op::kAddKeywords:
      case Op::kRemoveKeywords: {
        char* words = nullptr;
        if (type == Op::kAddKeywords)
          op->GetKeywordsToAdd(&words);
        else
          op->GetKeywordsToRemove(&words);
        mine = Owned(words);
        break;
      }
      case Op::kMsgMoved: {
        char* uri = nullptr;
        op->GetDestinationFolderURI(&uri);
        mine = Owned(uri);
        break;
      }
      case Op::kMsgCopy: {
        // Its first destination not refused in this pass.
        int32_t copies = 0;
        op->GetNumberOfCopies(&copies);
        bool found = false;
        // A message copied to two folders takes part in two steps, one per destination. If the
        // first is refused, the second is still found here.
        for (int32_t i = 0; i < copies && !found; ++i) {
          char* uri = nullptr;
          op->GetCopyDestination(i, &uri);
          mine = Owned(uri);
          found = !mine.IsEmpty() && !mFailedCopies.count({key, std::string(mine)});
        }
        // This goes on with the next key of the outer loop. A copy with nothing but refused
        // destinations stays queued for a later playback.
        if (!found) continue;
        break;
      }
      case Op::kAppendDraft:
      case Op::kAppendTemplate:
        // One message per copy.
        if (!group.empty()) continue;
        break;
      // Delete-all carries no value, so its keys compare equal as empty strings and form one
      // group.
      default:
        break;
    }
    if (group.empty()) {
      value = mine;
    } else if (mine != value) {
      continue;
    }
    group.push_back(key);
  }
  if (group.empty()) return false;
  // Recorded before the step starts, because the callbacks settle it from these fields and are not
  // told which keys it covered.
  mStepType = type;
  mStepKeys = group;
  mStepTarget = value;
  mInFlight = true;
  // StepEnded takes this mark off again, after a success and after a failure.
  for (nsMsgKey key : group) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    if (op) op->SetPlayingBack(PR_TRUE);
  }
  switch (type) {
    case Op::kFlagsChanged:
      *aRv = PlayFlags(group);
      break;
    case Op::kAddKeywords:
    case Op::kRemoveKeywords:
      *aRv = PlayKeywords(group, type == Op::kAddKeywords);
      break;
    case Op::kMsgMoved:
    case Op::kMsgCopy:
      *aRv = PlayMoveCopy(group, type == Op::kMsgMoved, value);
      break;
    case Op::kAppendDraft:
    case Op::kAppendTemplate:
      *aRv = PlayAppend(group[0]);
      break;
    case Op::kDeleteAllMsgs:
      *aRv = PlayDeleteAll(group);
      break;
    default:
      *aRv = NS_ERROR_UNEXPECTED;
  }
  // A step that did not start brings no callback, so ProcessNextOperation settles the group itself
  // through StepEnded.
  if (NS_FAILED(*aRv)) mInFlight = false;
  return true;
}

// The keys of the group share one flag value, so the first speaks for the rest. With seen and
// answered set, those two are added first; mClearFlags keeps the other four, which
// OnStopRunningUrl takes away once the add has succeeded.
nsresult nsImapOfflineSync::PlayFlags(const std::vector<nsMsgKey>& aKeys) {
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  mDb->GetOfflineOpForKey(aKeys[0], PR_FALSE, getter_AddRefs(op));
  uint16_t flags = 0;
  if (op) op->GetNewFlags(&flags);
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The system flags the operation sets are added and the others taken
  // away, in two URLs: a replacing STORE would take the message's
  // keywords with it.
  mClearFlags = uint16_t(kSystemFlags & ~flags);
  // Nothing to add: one URL takes the six flags away, and a zero mClearFlags tells
  // OnStopRunningUrl that no second half follows.
  if (!(flags & kSystemFlags)) {
    mClearFlags = 0;
    return service->SubtractMessageFlags(MainTarget(), mCurrentFolder, this, nullptr, UidString(aKeys),
                                         kSystemFlags, PR_TRUE);
  }
  return service->AddMessageFlags(MainTarget(), mCurrentFolder, this, nullptr, UidString(aKeys),
                                  flags & kSystemFlags, PR_TRUE);
}

nsresult nsImapOfflineSync::PlayKeywords(const std::vector<nsMsgKey>& aKeys, bool aAdd) {
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  mDb->GetOfflineOpForKey(aKeys[0], PR_FALSE, getter_AddRefs(op));
  if (!op) return NS_ERROR_UNEXPECTED;
  char* words = nullptr;
  if (aAdd)
    op->GetKeywordsToAdd(&words);
  else
    op->GetKeywordsToRemove(&words);
  nsCString keywords = Owned(words);
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url;
  // One of the two keyword lists is empty, since adding and removing are separate kinds and play
  // as separate steps.
  rv = service->StoreCustomKeywords(MainTarget(), mCurrentFolder, mWindow, aAdd ? keywords : nsCString(),
                                    aAdd ? nsCString() : keywords, UidString(aKeys), getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (!mailUrl) return NS_ERROR_UNEXPECTED;
  // The call above was given no listener, so the sync joins the URL afterwards; its end would
  // otherwise go unheard and the step would stay in flight.
  return mailUrl->RegisterListener(this);
}

// Within one server the messages are copied by UID and the end arrives at OnStopRunningUrl.
// Between servers their headers go to the copy service and the end arrives at OnStopCopy. Both
// settle the step through StepEnded, so the caller need not know which route was taken.
nsresult nsImapOfflineSync::PlayMoveCopy(const std::vector<nsMsgKey>& aKeys, bool aMove, const nsCString& aTarget) {
  const nsCString& target = aTarget;
  nsCOMPtr<nsIMsgFolder> dst;
  nsresult rv = GetExistingFolder(target, getter_AddRefs(dst));
  // A target gone meanwhile keeps the operations.
  if (NS_FAILED(rv) || !dst) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  if (SameServer(mCurrentFolder, dst)) {
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    return service->OnlineMessageCopy(MainTarget(), mCurrentFolder, UidString(aKeys), dst, PR_TRUE, aMove, this,
                                      nullptr, nullptr, mWindow);
  }
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (nsMsgKey key : aKeys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (hdr) messages->AppendElement(hdr, PR_FALSE);
  }
  uint32_t count = 0;
  messages->GetLength(&count);
  // An empty list is a failure, so the operations stay queued instead of being cleared as if the
  // messages had been copied.
  if (!count) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return copier->CopyMessages(mCurrentFolder, messages, dst, aMove, this, mWindow, PR_FALSE);
}

// Sends one message that QueueOfflineAppend stored: cuts it out of the offline store into a
// temporary file and hands that to the copy service. OnStopCopy later deletes the file and settles
// the step. The target is read from the operation, because PlayCurrentType does not collect a
// value for appends.
nsresult nsImapOfflineSync::PlayAppend(nsMsgKey aKey) {
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  mDb->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
  if (!op) return NS_ERROR_UNEXPECTED;
  char* uri = nullptr;
  op->GetDestinationFolderURI(&uri);
  nsCString target = Owned(uri);
  nsCOMPtr<nsIMsgFolder> dst;
  nsresult rv = GetExistingFolder(target, getter_AddRefs(dst));
  if (NS_FAILED(rv) || !dst) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDb->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (!hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t messageSize = 0;
  hdr->GetMessageSize(&messageSize);
  uint32_t offset = 0, size = 0;
  nsCOMPtr<nsIInputStream> in;
  rv = mCurrentFolder->GetOfflineFileStream(aKey, &offset, &size, getter_AddRefs(in));
  if (NS_FAILED(rv) || !in) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The store's envelope lines go first; the server gets the message as
  // it was queued.
  if (messageSize >= size || size - messageSize > 4096) {
    in->Close();
    return NS_ERROR_FAILURE;
  }
  // The stored size counts the envelope and the header's message size does not: 1080 bytes stored
  // for a message of 1000 leave 80 to skip. The check above keeps the difference between 1 and
  // 4096, so back() below has a character to read.
  std::string envelope(size - messageSize, '\0');
  uint32_t skipped = 0;
  // Read may return fewer bytes than asked for, hence the loop. Zero bytes mean that the stream
  // ended inside the envelope.
  while (NS_SUCCEEDED(rv) && skipped < envelope.size()) {
    uint32_t got = 0;
    rv = in->Read(envelope.data() + skipped, uint32_t(envelope.size()) - skipped, &got);
    if (NS_SUCCEEDED(rv) && !got) rv = NS_ERROR_FAILURE;
    skipped += got;
  }
  if (NS_SUCCEEDED(rv) && (envelope.rfind("From ", 0) != 0 || envelope.back() != '\n'))
    rv = NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) {
    in->Close();
    return rv;
  }
  // The stream now stands at the first byte of the message, so the message size is what is left to
  // copy.
  size = messageSize;
  // A file of its own per append: two at once never share one.
  nsCOMPtr<nsIFile> tmp;
  rv = MsgCreateProcessTempFile("nscpmsg.txt", getter_AddRefs(tmp));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(tmp);
  nsCOMPtr<nsIOutputStream> out;
  rv = file ? NS_NewLocalFileOutputStream(getter_AddRefs(out), tmp, -1, 0600) : NS_ERROR_FAILURE;
  // Counting down to the message size keeps bytes that may follow in the stream out of the file.
  uint32_t left = size;
  char buffer[10240];
  while (NS_SUCCEEDED(rv) && left) {
    uint32_t got = 0;
    rv = in->Read(buffer, std::min<uint32_t>(left, sizeof buffer), &got);
    if (NS_FAILED(rv) || !got) {
      if (NS_SUCCEEDED(rv)) rv = NS_ERROR_FAILURE;  // the store ends short
      break;
    }
    uint32_t written = 0;
    rv = out->Write(buffer, got, &written);
    if (NS_SUCCEEDED(rv) && written != got) rv = NS_ERROR_FAILURE;
    left -= got;
  }
  if (out) {
    nsresult closed = out->Close();
    // Close can report a write that failed late, so its result counts, but it does not replace an
    // earlier error.
    if (NS_SUCCEEDED(rv)) rv = closed;
  }
  in->Close();
  if (NS_FAILED(rv)) {
    tmp->Remove(PR_FALSE);
    return rv;
  }
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    tmp->Remove(PR_FALSE);
    return rv;
  }
  // Set before the copy starts, so that OnStopCopy finds the file it has to remove.
  mTmpFile = file;
  mAppendKey = aKey;
  rv = copier->CopyFileMessage(file, dst, nullptr, PR_TRUE, 0, this, mWindow);
  // A copy that did not start brings no OnStopCopy, so the file is removed here.
  if (NS_FAILED(rv)) {
    tmp->Remove(PR_FALSE);
    mTmpFile = nullptr;
  }
  return rv;
}

// The keys show only that the kind is queued; the call names the folder and no messages.
nsresult nsImapOfflineSync::PlayDeleteAll(const std::vector<nsMsgKey>&) {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->DeleteAllMessages(MainTarget(), mCurrentFolder, this, nullptr);
}

// Settles the step that mStepType, mStepKeys and mStepTarget describe. On success the kind is
// cleared and an operation with nothing left to play is removed; on failure the kind stays and the
// key is barred for the rest of the pass over that kind. A select has no keys, so it changes no
// operation.
void nsImapOfflineSync::StepEnded(nsresult aStatus) {
  mInFlight = false;
  // Only failures are stored, so a later success does not hide an earlier failure when Finish
  // reports the status.
  if (NS_FAILED(aStatus)) mLastStatus = aStatus;
  // The downloader opens no summary of its own, so its steps are done at this point.
  if (!mDb) return;
  for (nsMsgKey key : mStepKeys) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    if (!op) continue;
    op->SetPlayingBack(PR_FALSE);
    if (NS_FAILED(aStatus)) {
      if (mStepType == Op::kMsgCopy)
        mFailedCopies.insert({key, std::string(mStepTarget)});
      else
        mFailedKeys.insert(key);
      mFolderFailed = true;
      continue;
    }
    if (mStepType == Op::kMsgCopy) {
      CopyDestinationPlayed(op, key);
      // CopyDestinationPlayed removed the old record and wrote a new one, so the operation is
      // fetched again before it is read.
      mDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
      if (!op) continue;
    } else {
      op->ClearOperation(mStepType);
    }
    // A message with a flag change and a move keeps its operation after the flags have played;
    // only when the move has succeeded too is nothing pending.
    uint32_t kinds = 0;
    op->GetOperation(&kinds);
    bool pending = false;
    for (uint32_t type : kTypeOrder) pending = pending || (kinds & type);
    if (!pending) mDb->RemoveOfflineOp(op);
    // The queued message is on the server now: its stand-in goes.
    if (mStepType == Op::kAppendDraft || mStepType == Op::kAppendTemplate) mDb->DeleteMessage(key, nullptr, PR_FALSE);
  }
  if (mStepType == Op::kAppendDraft || mStepType == Op::kAppendTemplate) {
    if (NS_SUCCEEDED(aStatus)) mCurrentFolder->SummaryChanged();
  }
  mDb->Commit(nsMsgDBCommitType::kLargeCommit);
  // With no keys left, a further call cannot settle the same operations twice.
  mStepKeys.clear();
}

// Drops the destination just played from an operation's copies. With copies to A and B and A
// played, the new record holds B and keeps the copy kind. With A alone, the copy kind goes, and
// StepEnded then looks at whether anything else is pending.
void nsImapOfflineSync::CopyDestinationPlayed(nsIMsgOfflineImapOperation* aOp, nsMsgKey aKey) {
  // The summary keeps an operation's copy list whole when its kind is
  // cleared, so the operation is written again with what is left.
  uint32_t kinds = 0;
  uint16_t flagOp = 0, newFlags = 0;
  uint32_t msgSize = 0;
  // What has to outlast the old record is read out first: kinds, flags, size, URIs, keywords and
  // the remaining copies.
  aOp->GetOperation(&kinds);
  aOp->GetFlagOperation(&flagOp);
  aOp->GetNewFlags(&newFlags);
  aOp->GetMsgSize(&msgSize);
  auto read = [](auto aGetter) {
    char* text = nullptr;
    aGetter(&text);
    return Owned(text);
  };
  nsCString moveDest = read([&](char** aOut) { aOp->GetDestinationFolderURI(aOut); });
  nsCString source = read([&](char** aOut) { aOp->GetSourceFolderURI(aOut); });
  nsCString added = read([&](char** aOut) { aOp->GetKeywordsToAdd(aOut); });
  nsCString removed = read([&](char** aOut) { aOp->GetKeywordsToRemove(aOut); });
  std::vector<nsCString> left;
  int32_t copies = 0;
  aOp->GetNumberOfCopies(&copies);
  bool dropped = false;
  for (int32_t i = 0; i < copies; ++i) {
    nsCString uri = read([&](char** aOut) { aOp->GetCopyDestination(i, aOut); });
    // Only the first equal entry goes, so a message queued twice for the same folder is also
    // copied twice, in separate steps.
    if (!dropped && uri == mStepTarget) {
      dropped = true;
      continue;
    }
    left.push_back(uri);
  }
  if (left.empty()) kinds &= ~uint32_t(Op::kMsgCopy);
  // The old record has to go first, or the fetch below would find it, with its full copy list,
  // instead of creating an empty one.
  mDb->RemoveOfflineOp(aOp);
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  mDb->GetOfflineOpForKey(aKey, PR_TRUE, getter_AddRefs(op));
  if (!op) return;
  if (kinds & Op::kFlagsChanged) op->SetFlagOperation(flagOp);
  op->SetNewFlags(newFlags);
  if (!moveDest.IsEmpty()) op->SetDestinationFolderURI(moveDest.get());
  if (!source.IsEmpty()) op->SetSourceFolderURI(source.get());
  // Splits a keyword list at spaces and skips empty pieces, so two spaces in a row add no empty
  // keyword.
  auto words = [](const nsCString& aList, auto aAdd) {
    for (size_t at = 0; at < aList.Length();) {
      size_t end = aList.find(' ', at);
      if (end == std::string::npos) end = aList.Length();
      if (end > at) aAdd(nsCString(aList.substr(at, end - at).c_str()));
      at = end + 1;
    }
  };
  words(added, [&](const nsCString& aWord) { op->AddKeywordToAdd(aWord.get()); });
  words(removed, [&](const nsCString& aWord) { op->AddKeywordToRemove(aWord.get()); });
  for (const nsCString& uri : left) op->AddMessageCopyOperation(uri.get());
  if (msgSize) op->SetMsgSize(msgSize);
  // The kinds as they were, less the copy when none is left: setting a
  // value above may have added its kind.
  op->SetOperation(kinds);
  uint32_t now = 0;
  op->GetOperation(&now);
  if (now & ~kinds) op->ClearOperation(now & ~kinds);
}

// Ends the playback once: mFinished stops a second call. The folder is closed first, so the
// summary is committed by the time the listener hears the status, and the listener is let go
// before it is called.
void nsImapOfflineSync::Finish(nsresult aStatus) {
  if (mFinished) return;
  mFinished = true;
  CloseFolder();
  nsCOMPtr<nsIUrlListener> listener = mListener.forget();
  if (listener) listener->OnStopRunningUrl(nullptr, aStatus);
}

NS_IMETHODIMP nsImapOfflineSync::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// The URL that ended is the first half of a flag change, a folder create, a select or an ordinary
// step, and the tests below tell them apart in that order. Except after an abort, or when the
// second half of a flag change starts, control goes back to ProcessNextOperation.
NS_IMETHODIMP nsImapOfflineSync::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  // A callback with no step running is dropped; it would otherwise settle old step data and start
  // the next step early.
  if (!mInFlight) return NS_OK;
  nsRefPtr<nsImapOfflineSync> kungFuDeathGrip = this;
  nsCString spec;
  if (aUrl) aUrl->GetSpec(spec);
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
         ("%s%s", NS_SUCCEEDED(aExitCode) ? "offline imap url succeeded " : "offline imap url failed ", spec.get()));
  if (NS_SUCCEEDED(aExitCode) && mStepType == Op::kFlagsChanged && mClearFlags) {
    // The second half of a flag change: the flags it clears.
    const uint16_t clear = mClearFlags;
    // Cleared before the second URL starts, so that its end counts as the end of the step.
    // mInFlight and mStepKeys stay as they are, because the step is still running.
    mClearFlags = 0;
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    nsresult rv = service ? service->SubtractMessageFlags(MainTarget(), mCurrentFolder, this, nullptr,
                                                          UidString(mStepKeys), clear, PR_TRUE)
                          : NS_ERROR_FAILURE;
    if (NS_SUCCEEDED(rv)) return NS_OK;
    aExitCode = rv;
  }
  // If the first half failed, the second is not sent. The operation keeps its flag change, and a
  // later playback sends both halves again.
  mClearFlags = 0;
  if (mCreating) {
    mInFlight = false;
    FolderCreateEnded(aExitCode);
    if (aExitCode == kBindingAborted) {
      Finish(aExitCode);
      return NS_OK;
    }
    return ProcessNextOperation();
  }
  // Read and reset before the step is settled, so that the next step is not taken for a select.
  const bool selecting = mSelecting;
  mSelecting = false;
  StepEnded(aExitCode);
  if (aExitCode == kBindingAborted) {
    Finish(aExitCode);
    return NS_OK;
  }
  if (selecting && NS_FAILED(aExitCode) && mCurrentFolder) {
    // The mailbox cannot be opened (gone from the server, say): what it
    // queued stays for a later playback, and the next folder follows.
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("offline playback: folder skipped, its operations kept"));
    mCurrentFolder->SetFlag(nsMsgFolderFlags::OfflineEvents);
    // Closing empties mCurrentFolder, so the call below moves on to another folder instead of
    // playing operations against a mailbox that did not open.
    CloseFolder();
  }
  return ProcessNextOperation();
}

NS_IMETHODIMP nsImapOfflineSync::OnStartCopy() { return NS_OK; }
NS_IMETHODIMP nsImapOfflineSync::OnProgress(uint32_t, uint32_t) { return NS_OK; }
NS_IMETHODIMP nsImapOfflineSync::SetMessageKey(nsMsgKey) { return NS_OK; }
NS_IMETHODIMP nsImapOfflineSync::GetMessageId(nsACString& aMessageId) {
  aMessageId.Truncate();
  return NS_OK;
}

// Ends an append or a copy between servers, the steps that run through the copy service.
NS_IMETHODIMP nsImapOfflineSync::OnStopCopy(nsresult aStatus) {
  if (!mInFlight) return NS_OK;
  nsRefPtr<nsImapOfflineSync> kungFuDeathGrip = this;
  // The temporary file goes whatever the status was, since a retry writes a new one from the
  // offline store.
  if (mTmpFile) {
    mTmpFile->Remove(PR_FALSE);
    mTmpFile = nullptr;
  }
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
         ("%s", NS_SUCCEEDED(aStatus) ? "offline imap copy succeeded" : "offline imap copy failed"));
  StepEnded(aStatus);
  return ProcessNextOperation();
}

// -------------------------------------------------------------- downloader

nsImapOfflineDownloader::nsImapOfflineDownloader(nsIMsgWindow* aWindow, nsIUrlListener* aListener)
    : nsImapOfflineSync(aWindow, aListener) {}

// Takes whole folders as steps: one DownloadAllForOffline at a time, for the folders that carry
// the Offline flag. A folder whose download cannot start is noted in mLastStatus and the next one
// is tried; when none is left, Finish reports that status.
nsresult nsImapOfflineDownloader::ProcessNextOperation() {
  if (mFinished) return NS_OK;
  nsRefPtr<nsImapOfflineSync> kungFuDeathGrip = this;
  if (!mCollected) {
    mCollected = true;
    CollectFolders();
    for (auto& folder : mFolders) {
      PRBool offline = PR_FALSE;
      folder->GetFlag(nsMsgFolderFlags::Offline, &offline);
      if (offline) mOfflineFolders.push_back(folder);
    }
  }
  while (mNext < mOfflineFolders.size()) {
    nsCOMPtr<nsIMsgFolder> folder = mOfflineFolders[mNext++];
    // Set before the call, so that a callback arriving during it is not ignored. There are no
    // keys, as a download settles no operation.
    mInFlight = true;
    mStepKeys.clear();
    nsresult rv = folder->DownloadAllForOffline(this, mWindow);
    if (NS_SUCCEEDED(rv) || rv == kBindingAborted) return NS_OK;
    mInFlight = false;
    mLastStatus = rv;
  }
  Finish(mLastStatus);
  return NS_OK;
}

// ------------------------------------------------------- offline folder create

const char kCreatedOfflineProperty[] = "createdOffline";

// The mark lives in the folder's own summary, with what it queued.
nsresult MarkCreatedOffline(nsIMsgFolder* aFolder, bool aCreated) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsCOMPtr<nsIDBFolderInfo> info;
  if (NS_SUCCEEDED(rv) && db) rv = db->GetDBFolderInfo(getter_AddRefs(info));
  if (NS_FAILED(rv) || !info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = info->SetUint32Property(kCreatedOfflineProperty, aCreated ? 1 : 0);
  // Committed at once, so the mark is kept even if nothing else is written to the summary
  // afterwards.
  if (NS_SUCCEEDED(rv)) rv = db->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// A summary that cannot be read counts as not created offline, so PlayNextFolderCreate passes the
// folder over.
bool IsCreatedOffline(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIDBFolderInfo> info;
  if (NS_FAILED(aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db))) || !db ||
      NS_FAILED(db->GetDBFolderInfo(getter_AddRefs(info))) || !info)
    return false;
  uint32_t created = 0;
  info->GetUint32Property(kCreatedOfflineProperty, 0, &created);
  return created != 0;
}

// Tries three signs in turn: the folder's flag, the operations in its summary, and the mark of an
// offline create. A null folder or a summary that cannot be opened counts as no work.
bool HoldsOfflineWork(nsIMsgFolder* aFolder) {
  if (!aFolder) return false;
  uint32_t flags = 0;
  aFolder->GetFlags(&flags);
  if (flags & nsMsgFolderFlags::OfflineEvents) return true;
  // The summary itself, should the flag have been lost with a cache.
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_FAILED(aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db))) || !db) return false;
  nsMsgKeyArray keys;
  db->ListAllOfflineOpIds(&keys);
  for (nsMsgKey key : keys) {
    // Placeholders of moves into it are no work of its own.
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    uint32_t kinds = 0;
    if (NS_SUCCEEDED(db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op))) && op) op->GetOperation(&kinds);
    // An operation with nothing but the move-result kind gives zero here; one that also has a flag
    // change counts as work.
    if (kinds & ~uint32_t(Op::kMoveResult)) return true;
  }
  return IsCreatedOffline(aFolder);
}

// Makes the folder locally and leaves what PlayNextFolderCreate looks for later: the OfflineEvents
// flag and the created mark. If the mark cannot be written, the child is taken out of its parent
// again and the error returned.
nsresult CreateImapFolderOffline(nsImapMailFolder* aParent, const nsAString& aName) {
  NS_ENSURE_ARG(aParent);
  char delimiter = '/';
  aParent->GetHierarchyDelimiter(&delimiter);
  if (delimiter == '^' || !delimiter) delimiter = '/';  // not known yet
  nsCString leaf;
  // The name is kept in modified UTF-7, so the separator check and the search for an existing
  // child run on the converted form.
  nsresult rv = CopyUTF16toMUTF7(aName, leaf);
  if (NS_FAILED(rv)) return rv;
  // One level only: a name with the hierarchy's separator would name
  // folders the parent does not have.
  if (leaf.IsEmpty() || leaf.find('/') != std::string::npos || leaf.find(delimiter) != std::string::npos)
    return NS_ERROR_INVALID_ARG;
  if (aParent->FindChild(std::string(leaf))) return NS_MSG_FOLDER_EXISTS;
  const std::string& parentFull = aParent->FullName();
  std::string full = parentFull.empty() ? std::string(leaf) : parentFull + "/" + std::string(leaf);
  nsRefPtr<nsImapMailFolder> child;
  rv = aParent->CreateClientSubfolderInfo(full, std::string(leaf), delimiter, 0, getter_AddRefs(child));
  if (NS_FAILED(rv) || !child) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString parentOnline;
  aParent->GetOnlineName(parentOnline);
  // The local path is joined with '/', the online name with the server's delimiter. Under a parent
  // "INBOX/a" that is "INBOX.a" online, the leaf "b" gives "INBOX/a/b" and "INBOX.a.b".
  std::string online = std::string(leaf);
  if (!parentOnline.IsEmpty()) online = std::string(parentOnline) + delimiter + online;
  child->SetOnlineName(online);
  child->SetFlag(nsMsgFolderFlags::ImapBox);
  child->SetFlag(nsMsgFolderFlags::OfflineEvents);
  nsresult marked = MarkCreatedOffline(child, true);
  if (NS_FAILED(marked)) {
    // Not marked, it would never reach the server.
    aParent->RemoveSubFolder(child);
    return marked;
  }
  // Announced last, so observers meet a folder that already has its online name, flags and mark.
  aParent->NotifyItemAdded(static_cast<nsIMsgFolder*>(child.get()));
  return NS_OK;
}

// ------------------------------------------------------------ offline append

nsresult NextFakeOfflineKey(nsIMsgDatabase* aDb, nsMsgKey* aKey) {
  NS_ENSURE_ARG(aDb);
  *aKey = nsMsgKey_None;
  // Fake keys count down from the top, where servers' UIDs do not reach,
  // so another client's new message never meets one.
  for (nsMsgKey probe = kFirstFakeOfflineKey; IsFakeOfflineKey(probe); --probe) {
    // Starts as taken, so a key is handed out only after ContainsKey has reported it free.
    PRBool taken = PR_TRUE;
    nsCOMPtr<nsIMsgOfflineImapOperation> existing;
    aDb->ContainsKey(probe, &taken);
    // An operation can hold a key that has no header, as QueueOfflineAppend creates the operation
    // first. With the first key used by a header and the second by an operation, the third is
    // returned.
    if (!taken) aDb->GetOfflineOpForKey(probe, PR_FALSE, getter_AddRefs(existing));
    if (!taken && !existing) {
      *aKey = probe;
      return NS_OK;
    }
  }
  // The whole range of fake keys is in use, and the output stays at nsMsgKey_None.
  return NS_ERROR_FAILURE;
}

// Queues a message for PlayAppend: picks a fake key, creates the operation, copies the file behind
// an envelope into the offline store and writes a header that points there. If storing the bytes
// fails, the operation is removed again and earlier queued versions are left alone.
nsresult QueueOfflineAppend(nsIFile* aFile, nsIURI* aUrl, nsIMsgFolder* aDstFolder, const nsACString& aMessageId,
                            bool aInSelectedState, nsIUrlListener* aListener, nsIURI** aUrlOut,
                            nsISupports* aCopyState) {
  NS_ENSURE_ARG(aFile);
  NS_ENSURE_ARG(aDstFolder);
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aDstFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  (void)aCopyState;  // the URL carries it
  // A draft saved again while offline replaces its queued version, which
  // never reached the server.
  std::vector<nsMsgKey> replaced;
  // Reads the ids as a comma-separated list. For "12,34" the first piece ends at 2 and the second
  // starts at 3; after it, position 6 lies past the length of 5 and the loop ends.
  for (size_t at = 0; aInSelectedState && at < aMessageId.Length();) {
    size_t end = aMessageId.find(',', at);
    if (end == std::string::npos) end = aMessageId.Length();
    std::string id(aMessageId.substr(at, end - at));
    at = end + 1;
    char* stop = nullptr;
    unsigned long key = strtoul(id.c_str(), &stop, 10);
    // Skips empty pieces, pieces that are not numbers to their end, and keys outside the fake
    // range, which can belong to messages already on the server.
    if (id.empty() || *stop || !IsFakeOfflineKey(nsMsgKey(key))) continue;
    nsCOMPtr<nsIMsgOfflineImapOperation> queued;
    db->GetOfflineOpForKey(nsMsgKey(key), PR_FALSE, getter_AddRefs(queued));
    uint32_t kinds = 0;
    if (queued) queued->GetOperation(&kinds);
    if (kinds & (Op::kAppendDraft | Op::kAppendTemplate)) replaced.push_back(nsMsgKey(key));
  }
  nsMsgKey fakeKey = nsMsgKey_None;
  rv = NextFakeOfflineKey(db, &fakeKey);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  rv = db->GetOfflineOpForKey(fakeKey, PR_TRUE, getter_AddRefs(op));
  if (NS_FAILED(rv) || !op) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString uri;
  aDstFolder->GetURI(uri);
  op->SetOperation(Op::kAppendDraft);
  op->SetDestinationFolderURI(uri.get());

  // The bytes into the offline store; the summary's header points at them.
  nsCOMPtr<nsIOutputStream> store;
  rv = aDstFolder->GetOfflineStoreOutputStream(getter_AddRefs(store));
  nsCOMPtr<nsIInputStream> in;
  if (NS_SUCCEEDED(rv)) rv = NS_NewLocalFileInputStream(getter_AddRefs(in), aFile);
  int64_t fileSize = 0;
  if (NS_SUCCEEDED(rv)) rv = aFile->GetFileSize(&fileSize);
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(store);
  // Offsets into the store are what the header keeps.
  if (NS_SUCCEEDED(rv) && !seekable) rv = NS_ERROR_FAILURE;
  int64_t offset = 0;
  // The new message goes at the end of the store, so the position is read after the seek.
  if (NS_SUCCEEDED(rv)) rv = seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
  if (NS_SUCCEEDED(rv)) rv = seekable->Tell(&offset);
  // The store's own envelope first, as for a downloaded message: readers
  // of the store check for it. The header's message size stays the
  // file's, so the playback knows where the message itself starts.
  if (NS_SUCCEEDED(rv)) {
    nsCString date;
    MsgFormatEnvelopeDate(date);
    nsCString envelope("From - ");
    envelope.Append(date);
    envelope.Append("\nX-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n");
    uint32_t written = 0;
    rv = store->Write(envelope.get(), envelope.Length(), &written);
    if (NS_SUCCEEDED(rv) && written != envelope.Length()) rv = NS_ERROR_FAILURE;
  }
  int64_t stored = 0;
  // If the store ended at 5000 and the envelope takes 80 bytes, this is 5080, and a file of 1000
  // bytes ends at 6080. The header then keeps offset 5000, message size 1000 and offline size
  // 1080, from which PlayAppend gets the 80 bytes to skip.
  if (NS_SUCCEEDED(rv)) rv = seekable->Tell(&stored);
  nsCString head;
  char buffer[10240];
  while (NS_SUCCEEDED(rv)) {
    uint32_t got = 0;
    rv = in->Read(buffer, sizeof buffer, &got);
    if (NS_FAILED(rv) || !got) break;
    // Keeps at most the first 65536 bytes for reading the headers. With full reads of 10240, six
    // give 61440 and the seventh adds only 4096.
    if (head.Length() < 65536) head.Append(buffer, std::min<uint32_t>(got, 65536 - head.Length()));
    uint32_t written = 0;
    rv = store->Write(buffer, got, &written);
    if (NS_SUCCEEDED(rv) && written != got) rv = NS_ERROR_FAILURE;
  }
  int64_t end = 0;
  if (NS_SUCCEEDED(rv)) rv = seekable->Tell(&end);
  // The store took the whole file, or the message is not queued.
  if (NS_SUCCEEDED(rv) && end - stored != fileSize) rv = NS_ERROR_FAILURE;
  // The header keeps sizes and the offset in 32 bits, and larger values would be cut. The end
  // position counts as well, so even a small message is refused once the store would grow past
  // that limit.
  if (NS_SUCCEEDED(rv) && (fileSize > int64_t(UINT32_MAX) || end > int64_t(UINT32_MAX))) rv = NS_ERROR_FILE_TOO_BIG;
  if (in) in->Close();
  if (store) {
    nsresult closed = store->Close();
    if (NS_SUCCEEDED(rv)) rv = closed;
  }
  if (NS_FAILED(rv)) {
    db->RemoveOfflineOp(op);
    db->Commit(nsMsgDBCommitType::kLargeCommit);
    return rv;
  }
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = db->CreateNewHdr(fakeKey, getter_AddRefs(hdr));
  if (NS_SUCCEEDED(rv) && hdr) {
    // The subject, sender and id of the header block, for the list.
    size_t blockEnd = head.find("\r\n\r\n");
    if (blockEnd == std::string::npos) blockEnd = head.find("\n\n");
    // The 2 extra characters keep the line ending of the last header line. Without a blank line,
    // the whole of head is taken as headers.
    nsCString block(head.substr(0, blockEnd == std::string::npos ? head.size() : blockEnd + 2).c_str());
    nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
    if (headers) headers->Initialize(block.get(), int32_t(block.Length()));
    // Returns an empty string for a missing header and frees what ExtractHeader allocated.
    auto field = [&](const char* aName) {
      char* value = nullptr;
      if (headers) headers->ExtractHeader(aName, PR_FALSE, &value);
      nsCString out(value ? value : "");
      NS_Free(value);
      return out;
    };
    hdr->SetSubject(field("Subject").get());
    hdr->SetAuthor(field("From").get());
    hdr->SetMessageId(field("Message-ID").get());
    hdr->SetFlags(nsMsgMessageFlags::Read | nsMsgMessageFlags::Offline);
    hdr->SetMessageSize(uint32_t(fileSize));
    hdr->SetOfflineMessageSize(uint32_t(end - offset));
    hdr->SetMessageOffset(uint32_t(offset));
    hdr->SetRecipients(field("To").get());
    hdr->SetCcList(field("Cc").get());
    // The message's own date, as the server's header will carry it.
    PRTime date = 0;
    nsCString dateText = field("Date");
    // A Date that is missing or cannot be parsed gives way to the present time, so the header
    // still gets a date.
    if (dateText.IsEmpty() || TW_ParseDateTime(std::string_view(dateText.get(), dateText.Length()), PR_FALSE,
                                               &date) != PR_SUCCESS)
      date = PR_Now();
    hdr->SetDate(date);
    db->AddNewHdrToDB(hdr, PR_TRUE);
  }
  // Earlier versions go only now that the new bytes are in the store; a failed write has returned
  // before this point and lost no draft.
  for (nsMsgKey key : replaced) {
    nsCOMPtr<nsIMsgOfflineImapOperation> earlier;
    db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(earlier));
    if (earlier) db->RemoveOfflineOp(earlier);
    db->DeleteMessage(key, nullptr, PR_TRUE);
  }
  aDstFolder->SetFlag(nsMsgFolderFlags::OfflineEvents);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  // The copy's listener learns the stand-in's key, as it learns the new
  // UID online: a draft saved again names it as the one to replace.
  nsCOMPtr<nsIImapMailFolderSink> sink = do_QueryInterface(aDstFolder);
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  // Passed on before the listener is called, so the key is already known when the listener hears
  // that the append has ended.
  if (sink && imapUrl) sink->SetAppendMsgUid(fakeKey, imapUrl);
  // The caller gets a reference of its own, which it has to release.
  if (aUrlOut) NS_IF_ADDREF(*aUrlOut = aUrl);
  // Success here means that the message is queued; sending it is left to the playback.
  if (aListener) aListener->OnStopRunningUrl(aUrl, NS_OK);
  return NS_OK;
}
