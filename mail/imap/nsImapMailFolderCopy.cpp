// Deleting, moving and copying messages of an IMAP folder: deletes follow
// the server's delete model, moves and copies within one server run as
// the server's COPY, files are appended; the summary follows when the URL
// has ended well, so no message leaves its source before its copy exists.
#include <strings.h>

#include <algorithm>
#include <string>

#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIImapIncomingServer.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIImapService.h"
#include "nsIImapUrl.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageService.h"
#include "nsIFile.h"
#include "nsMemory.h"
#include "nsIMsgWindow.h"
#include "nsIThread.h"
#include "nsITransactionManager.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsImapOfflineSync.h"
#include "nsImapUndoTxn.h"
#include "nsImapUrl.h"
#include "nsImapUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// Each operation here is started by one method and completed by a later callback. DeleteMessages
// either hands a move to Trash to the copy service or sets flags on the server, while CopyMessages
// chooses between streaming, the offline queue and a server-side copy. For a server-side copy or a
// file append, an nsImapMailCopyState is kept in mCopyState and also travels with the URL;
// OnStopRunningUrl acts only when the two are the same object. OnCopyCompleted then empties
// mCopyState, which doubles as the folder's busy mark. The append filter at the end keeps its own
// line state between calls, and that state must be reset between messages.
NS_IMPL_ISUPPORTS(nsImapMailCopyState, nsImapMailCopyState)

namespace {

// A delete sets 0x9, which is 0x8 plus the seen bit 0x1, so a deleted message also counts as read.
// Taking the deletion back clears 0x8 alone, so the message stays read afterwards.
const uint32_t kDeletedFlag = 0x8;
const uint32_t kSeenAndDeleted = 0x9;

nsCOMPtr<nsIEventTarget> Target() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// The atom is created on first use and kept in a static for the life of the process, so callers
// may pass the bare pointer without owning a reference.
nsIAtom* MoveCompletedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgCompleted");
  return sAtom;
}
nsIAtom* MoveFailedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgFailed");
  return sAtom;
}

// Elements that are not message headers are skipped, so the result can be shorter than the array.
// Keys and headers are pushed together, which keeps keys[i] and hdrs[i] on the same message;
// CopyMessagesOffline depends on that. A null array gives an empty result, which callers turn into
// an error.
std::vector<nsMsgKey> KeysAndHdrs(nsIArray* aMessages, std::vector<nsCOMPtr<nsIMsgDBHdr>>* aHdrs = nullptr) {
  std::vector<nsMsgKey> keys;
  uint32_t count = 0;
  if (aMessages) aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    keys.push_back(key);
    if (aHdrs) aHdrs->push_back(hdr);
  }
  return keys;
}

// Takes the keys by value because it sorts them: the caller's vector keeps its order and stays
// parallel to its headers.
nsCString UidText(std::vector<nsMsgKey> aKeys) {
  std::sort(aKeys.begin(), aKeys.end());
  nsCString ids;
  uint32_t count = uint32_t(aKeys.size());
  AllocateImapUidString(aKeys.data(), count, nullptr, ids);
  return ids;
}

// Told once the copies exist, before a move's source lets its rows go.
void NotifyMovedOrCopied(bool aIsMove, nsIArray* aMessages, nsIMsgFolder* aDest) {
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  if (notifier && aMessages) notifier->NotifyItemMoveCopyCompleted(aIsMove, aMessages, aDest);
}

// The transaction manager belongs to the window, so an operation started without a window leaves
// nothing to undo.
void RecordUndo(nsIMsgWindow* aWindow, nsMsgTxn* aTxn) {
  if (!aWindow || !aTxn) return;
  nsCOMPtr<nsITransactionManager> manager;
  aWindow->GetTransactionManager(getter_AddRefs(manager));
  if (manager) manager->DoTransaction(aTxn);
}

}  // namespace

// A copy from another account: each message is saved from its source to a
// private temporary and appended here, one after another. A move takes the
// messages from the source only once every one of them is stored here; a
// failure on the way leaves the source whole.
class nsImapStreamCopy final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  nsImapStreamCopy(nsImapMailFolder* aDest, nsIMsgFolder* aSrc, nsIArray* aMessages,
                   std::vector<nsCOMPtr<nsIMsgDBHdr>> aHdrs, bool aIsMove, nsIMsgWindow* aWindow)
      : mDest(aDest), mSrc(aSrc), mMessages(aMessages), mHdrs(std::move(aHdrs)), mIsMove(aIsMove),
        mWindow(aWindow) {}
  // Starts saving the message at mIndex, or finishes with success once mIndex has passed the last
  // one. A step that fails to start is reported through Finish as well as returned, so a caller
  // may ignore the result.
  nsresult Next();
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override;

 private:
  // Covers the case where the object is released before Finish has run: the temporary file must
  // not outlive it.
  ~nsImapStreamCopy() { RemoveTemp(); }
  void RemoveTemp() {
    if (mTemp) mTemp->Remove(PR_FALSE);
    mTemp = nullptr;
  }
  void Finish(nsresult aStatus);
  nsRefPtr<nsImapMailFolder> mDest;
  nsCOMPtr<nsIMsgFolder> mSrc;
  nsCOMPtr<nsIArray> mMessages;
  // Held from the start, so the work list does not change if the source folder does while the copy
  // is running.
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mHdrs;
  bool mIsMove;
  nsCOMPtr<nsIMsgWindow> mWindow;
  // Message now being copied; it advances only after that message's append has succeeded, so it is
  // also the number of messages stored so far.
  size_t mIndex = 0;
  // Tells the two URLs of one message apart, since both end in the same callback: false while
  // saving to the temporary, true while appending from it.
  bool mAppending = false;
  // Set once the outcome has been reported; later callbacks and a second Finish then do nothing.
  bool mDone = false;
  nsCOMPtr<nsIFile> mTemp;
};
NS_IMPL_ISUPPORTS(nsImapStreamCopy, nsIUrlListener)

nsresult nsImapStreamCopy::Next() {
  if (mIndex >= mHdrs.size()) {
    Finish(NS_OK);
    return NS_OK;
  }
  // From here on each step runs only if the ones before it succeeded, and the first error falls
  // through to the single Finish below.
  nsCString uri;
  nsresult rv = mSrc->GetUriForMsg(mHdrs[mIndex], uri);
  nsCOMPtr<nsIMsgMessageService> service;
  if (NS_SUCCEEDED(rv)) rv = GetMessageServiceFromURI(uri, getter_AddRefs(service));
  RemoveTemp();
  if (NS_SUCCEEDED(rv)) rv = MsgCreateProcessTempFile("nscpmsg.txt", getter_AddRefs(mTemp));
  mAppending = false;
  if (NS_SUCCEEDED(rv)) rv = service->SaveMessageToDisk(uri.get(), mTemp, PR_FALSE, this, nullptr, PR_TRUE, mWindow);
  if (NS_FAILED(rv)) Finish(rv);
  return rv;
}

// Drives the copy as a two-step loop. With two messages the order is save 0, append 0, save 1,
// append 1; mIndex then reaches 2 and Next finishes with success. A failed URL at either step ends
// the whole copy, and the remaining messages are not tried.
NS_IMETHODIMP nsImapStreamCopy::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  if (mDone) return NS_OK;
  if (NS_FAILED(aExitCode)) {
    Finish(aExitCode);
    return NS_OK;
  }
  // The URL that just ended may hold the last reference to this listener. The extra one keeps the
  // members valid while the next step is started or the copy is finished.
  nsRefPtr<nsImapStreamCopy> kungFuDeathGrip = this;
  if (!mAppending) {
    // Set before the append is started, so that its end, however soon it comes, is not taken for
    // the end of the save.
    mAppending = true;
    nsresult rv;
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
    nsCOMPtr<nsIThread> thread;
    NS_GetCurrentThread(getter_AddRefs(thread));
    nsCOMPtr<nsIEventTarget> target = do_QueryInterface(thread);
    if (NS_SUCCEEDED(rv))
      rv = service->AppendMessageFromFile(target, mTemp, mDest, nsCString(), PR_TRUE, PR_FALSE, this, nullptr,
                                          nullptr, mWindow);
    if (NS_FAILED(rv)) Finish(rv);
    return NS_OK;
  }
  // The append reads from the temporary, so the file can go only now that the append has ended.
  RemoveTemp();
  ++mIndex;
  Next();
  return NS_OK;
}

void nsImapStreamCopy::Finish(nsresult aStatus) {
  if (mDone) return;
  // Set before anything is called out to: the delete and the notifications below can lead back
  // into this object.
  mDone = true;
  RemoveTemp();
  if (NS_SUCCEEDED(aStatus)) NotifyMovedOrCopied(mIsMove, mMessages, mDest);
  if (mIsMove) {
    if (NS_SUCCEEDED(aStatus)) {
      // Every message is stored here: now the source may let them go.
      nsresult rv = mSrc->DeleteMessages(mMessages, mWindow, PR_TRUE, PR_TRUE, nullptr, PR_FALSE);
      if (NS_FAILED(rv))
        PR_LOG(IMAPLog(), PR_LOG_WARNING, ("moved messages stay in their source: 0x%08x", unsigned(rv)));
      mSrc->NotifyFolderEvent(MoveCompletedAtom());
    } else {
      mSrc->NotifyFolderEvent(MoveFailedAtom());
    }
  }
  if (NS_FAILED(aStatus))
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("copy from another account stopped after %zu of %zu: 0x%08x", mIndex,
                                       mHdrs.size(), unsigned(aStatus)));
  // Comes last because it frees the destination for its next copy; by then this copy has finished
  // with the source.
  mDest->StreamCopyDone(mSrc, aStatus);
}

// As used here, 0 marks messages deleted and leaves their rows in place, 1 moves them to Trash,
// and other values remove them at once. A folder whose server is not an IMAP server, or cannot be
// found, gets 1.
int32_t nsImapMailFolder::DeleteModel() {
  int32_t model = 1;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  if (imap) imap->GetDeleteModel(&model);
  return model;
}

// Two routes: a move to Trash through the copy service, which then takes over the listener and the
// undo, or flags set on the server with the local rows changed here. Streamed moves come back
// through this method with aDeleteStorage set, which rules out the Trash route.
NS_IMETHODIMP nsImapMailFolder::DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage,
                                               PRBool aIsMove, nsIMsgCopyServiceListener* aListener,
                                               PRBool aAllowUndo) {
  NS_ENSURE_ARG(aMessages);
  std::vector<nsMsgKey> keys = KeysAndHdrs(aMessages);
  if (keys.empty()) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  if (imapServer) {
    PRBool interrupted = PR_FALSE;
    imapServer->PseudoInterruptMsgLoad(this, aMsgWindow, &interrupted);
  }
  const int32_t model = DeleteModel();
  PRBool isTrash = PR_FALSE;
  GetFlag(nsMsgFolderFlags::Trash, &isTrash);
  nsCOMPtr<nsIMsgFolder> trash;
  // Trash is used only for model 1, outside the Trash folder itself and without aDeleteStorage.
  // For example, model 1 in an ordinary folder goes to Trash, while the same call made inside
  // Trash deletes at once, as it would otherwise move messages onto themselves.
  bool deleteAtOnce = isTrash || model != 1 || aDeleteStorage;
  if (!deleteAtOnce) {
    nsCOMPtr<nsIMsgFolder> root;
    GetRootFolder(getter_AddRefs(root));
    if (root) root->GetFolderWithFlags(nsMsgFolderFlags::Trash, getter_AddRefs(trash));
    // With no Trash folder to move to, the deletion is still carried out, but directly.
    if (!trash) deleteAtOnce = true;
  }
  if (!deleteAtOnce) {
    nsresult rv;
    nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    return copier->CopyMessages(this, aMessages, trash, PR_TRUE, aListener, aMsgWindow, aAllowUndo);
  }

  nsCString ids = UidText(keys);
  if (aAllowUndo) {
    nsRefPtr<nsImapMoveCopyMsgTxn> txn = new nsImapMoveCopyMsgTxn();
    if (NS_SUCCEEDED(txn->Init(this, keys, ids.get(), nullptr, true, true, Target(), nullptr))) {
      txn->SetTransactionType(1);
      RecordUndo(aMsgWindow, txn);
    }
  }
  // Opens the summary if it is not open yet; the code below uses mDatabase directly.
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  bool undelete = false;
  // Deleting works as a toggle under model 0, but only for the selection as a whole. If two of
  // three messages are marked, undelete becomes false and all three are marked; if all three are
  // marked, all three are restored. A key without a header counts as not marked.
  if (model == 0 && !aDeleteStorage) {
    // All of them already marked: the user takes the deletion back.
    undelete = true;
    for (nsMsgKey key : keys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      mDatabase->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      uint32_t flags = 0;
      if (hdr) hdr->GetFlags(&flags);
      if (!(flags & nsMsgMessageFlags::ImapDeleted)) undelete = false;
    }
  }
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUrlListener> self = this;
  if (undelete)
    rv = service->SubtractMessageFlags(Target(), this, self, nullptr, ids, kDeletedFlag, PR_TRUE);
  else
    rv = service->AddMessageFlags(Target(), this, self, nullptr, ids, kSeenAndDeleted, PR_TRUE);
  if (NS_FAILED(rv)) return rv;
  // The rows are touched only after the service has accepted the request, so a request that could
  // not be started leaves the summary as it was. With aDeleteStorage the rows go even under model
  // 0.
  if (model == 0 && !aDeleteStorage) {
    for (nsMsgKey key : keys) mDatabase->MarkImapDeleted(key, !undelete, nullptr);
  } else {
    // Per-row notifications are held back during the bulk removal, and listeners get one completed
    // event afterwards. The two EnableNotifications calls must stay paired.
    EnableNotifications(0, PR_FALSE, PR_TRUE);
    nsMsgKeyArray doomed(keys);
    mDatabase->DeleteMessages(&doomed, nullptr);
    EnableNotifications(0, PR_TRUE, PR_TRUE);
    NotifyFolderEvent(MoveCompletedAtom());
  }
  mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

// Picks the route in a fixed order: a different server means streaming, offline means queuing, and
// undo with an IMAP source means the delayed copy that shows at once. What is left goes to the
// server as one copy command. This folder is the destination, and events about a move go to the
// source.
NS_IMETHODIMP nsImapMailFolder::CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, PRBool aIsMove,
                                             nsIMsgWindow* aMsgWindow, nsIMsgCopyServiceListener* aListener,
                                             PRBool aIsFolder, PRBool aAllowUndo) {
  if (!aSrcFolder || !aMessages) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_OK;
  // Recent folders list where mail was filed, not where it was thrown away.
  if (!(mFlags & (nsMsgFolderFlags::Junk | nsMsgFolderFlags::Trash))) SetMRUTime();
  nsCOMPtr<nsIMsgIncomingServer> srcServer, dstServer;
  aSrcFolder->GetServer(getter_AddRefs(srcServer));
  GetServer(getter_AddRefs(dstServer));
  // Stays false if either server is unknown, so such a copy is streamed, which needs nothing in
  // common between the two sides.
  PRBool sameServer = PR_FALSE;
  if (srcServer && dstServer) srcServer->Equals(dstServer, &sameServer);
  if (!sameServer) {
    if (WeAreOffline()) {
      rv = NS_ERROR_OFFLINE;
      OnCopyCompleted(aSrcFolder, rv);
      return rv;
    }
    if (mCopyState) return NS_ERROR_FAILURE;  // the copy service queues copies per folder
    std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
    if (KeysAndHdrs(aMessages, &hdrs).empty()) return NS_ERROR_NULL_POINTER;
    nsRefPtr<nsImapMailCopyState> state = new nsImapMailCopyState();
    state->mSrc = aSrcFolder;
    state->mMessages = aMessages;
    state->mTotalCount = uint32_t(hdrs.size());
    state->mIsMove = aIsMove;
    state->mMsgWindow = aMsgWindow;
    state->mListener = aListener;
    // This state only marks the folder busy and remembers the listener. The streaming URLs do not
    // carry it, so OnStopRunningUrl passes it over, and StreamCopyDone is what releases it.
    mCopyState = state;
    nsRefPtr<nsImapStreamCopy> copy =
        new nsImapStreamCopy(this, aSrcFolder, aMessages, std::move(hdrs), aIsMove, aMsgWindow);
    // The result can be dropped: a failed start has already gone through Finish and StreamCopyDone
    // to the copy service. After this the running URL's listener reference keeps the object alive.
    copy->Next();
    return NS_OK;
  }
  if (WeAreOffline()) {
    rv = CopyMessagesOffline(aSrcFolder, aMessages, aIsMove);
    if (aIsMove && NS_SUCCEEDED(rv)) aSrcFolder->NotifyFolderEvent(MoveCompletedAtom());
    if (aIsMove && NS_FAILED(rv)) aSrcFolder->NotifyFolderEvent(MoveFailedAtom());
    OnCopyCompleted(aSrcFolder, rv);
    return rv;
  }
  if (mCopyState) return NS_ERROR_FAILURE;  // the copy service queues copies per folder
  if (aAllowUndo) {
    // Shown at once, played to the server half a second later.
    nsRefPtr<nsImapMailFolder> imapSrc;
    aSrcFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapSrc));
    if (imapSrc) {
      rv = CopyMessagesPseudoOffline(imapSrc, aMessages, aIsMove, aMsgWindow, aListener);
      if (NS_FAILED(rv)) {
        if (aIsMove) aSrcFolder->NotifyFolderEvent(MoveFailedAtom());
        OnCopyCompleted(aSrcFolder, rv);
      }
      return rv;
    }
  }
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  std::vector<nsMsgKey> keys = KeysAndHdrs(aMessages, &hdrs);
  if (keys.empty()) return NS_ERROR_NULL_POINTER;
  nsRefPtr<nsImapMailCopyState> state = new nsImapMailCopyState();
  state->mSrc = aSrcFolder;
  state->mMessages = aMessages;
  // Kept so that OnStopRunningUrl can mark or remove exactly these rows later, without asking the
  // source what is selected by then.
  state->mSrcKeys = keys;
  state->mTotalCount = uint32_t(keys.size());
  // The whole set goes out in one command, so there is no per-message progress to count and the
  // index starts at its end.
  state->mCurIndex = state->mTotalCount;
  state->mIsMove = aIsMove;
  state->mSelectedState = true;
  state->mAllowUndo = aAllowUndo;
  state->mMsgWindow = aMsgWindow;
  state->mListener = aListener;
  // Attributes the server cannot keep wait for the copy's new header.
  nsCOMPtr<nsIMsgDatabase> dstDb;
  GetMsgDatabase(nullptr, getter_AddRefs(dstDb));
  if (dstDb) {
    // Where the server stores user flags, these five properties are left out of the pending set.
    // Priority is handed over in either case.
    const bool keepsKeywords = GetSupportedUserFlags() & 0x8000;
    for (const auto& hdr : hdrs) {
      const char* const props[] = {"junkscore", "junkscoreorigin", "junkpercent", "keywords", "label"};
      if (!keepsKeywords) {
        for (const char* prop : props) {
          char* value = nullptr;
          hdr->GetStringProperty(prop, &value);
          if (value && *value) dstDb->SetAttributesOnPendingHdr(hdr, prop, value, 0);
          NS_Free(value);
        }
      }
      char* priority = nullptr;
      hdr->GetStringProperty("priority", &priority);
      if (priority && *priority) dstDb->SetAttributesOnPendingHdr(hdr, "priority", priority, 0);
      NS_Free(priority);
    }
  }
  nsCString ids = UidText(keys);
  // Reached with undo only when the source is not an nsImapMailFolder, since the branch above has
  // returned for those. The transaction is only parked in the state here; it is recorded once the
  // copy has succeeded.
  if (aAllowUndo) {
    nsRefPtr<nsImapMoveCopyMsgTxn> txn = new nsImapMoveCopyMsgTxn();
    if (NS_SUCCEEDED(txn->Init(aSrcFolder, keys, ids.get(), this, true, aIsMove, Target(), nullptr))) {
      PRBool isTrash = PR_FALSE;
      GetFlag(nsMsgFolderFlags::Trash, &isTrash);
      // Type 1 is a delete, 2 a move and 3 a copy. Filing into Trash counts as a delete whether it
      // was asked for as a move or as a copy.
      txn->SetTransactionType(isTrash ? 1 : aIsMove ? 2 : 3);
      state->mUndoTxn = txn;
    }
  }
  // Stored before the service is called, so that callbacks from the URL find it and a second copy
  // is refused meanwhile.
  mCopyState = state;
  // The source stays silent until the URL ends. Each way out from here has to switch it on again:
  // the failure branch below, or OnStopRunningUrl.
  if (aIsMove) aSrcFolder->EnableNotifications(0, PR_FALSE, PR_TRUE);
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv))
    rv = service->OnlineMessageCopy(Target(), aSrcFolder, ids, this, PR_TRUE, aIsMove, this, nullptr, state,
                                    aMsgWindow);
  if (NS_FAILED(rv)) {
    if (aIsMove) {
      aSrcFolder->EnableNotifications(0, PR_TRUE, PR_TRUE);
      aSrcFolder->NotifyFolderEvent(MoveFailedAtom());
    }
    OnCopyCompleted(aSrcFolder, rv);
  }
  return rv;
}

nsresult nsImapMailFolder::CopyMessagesOffline(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, bool aIsMove) {
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  std::vector<nsMsgKey> keys = KeysAndHdrs(aMessages, &hdrs);
  if (keys.empty()) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgDatabase> srcDb, dstDb;
  nsresult rv = aSrcFolder->GetMsgDatabase(nullptr, getter_AddRefs(srcDb));
  if (NS_FAILED(rv) || !srcDb) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = GetMsgDatabase(nullptr, getter_AddRefs(dstDb));
  if (NS_FAILED(rv) || !dstDb) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsRefPtr<nsImapMailFolder> imapSrc;
  aSrcFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapSrc));
  // The source's model decides what happens to its rows, as it is the source that loses them. A
  // source that is not an nsImapMailFolder gets 1, so its rows are removed.
  const int32_t model = imapSrc ? imapSrc->DeleteModel() : 1;
  nsCString srcUri, dstUri;
  aSrcFolder->GetURI(srcUri);
  GetURI(dstUri);
  nsMsgKeyArray toDelete;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Moved back where an earlier queued move took it from: that move goes.
    if (aIsMove && CancelQueuedMoveBack(aSrcFolder, srcDb, hdrs[i])) continue;
    // A message that exists only here cannot be copied on the server.
    if (keys[i] > kFirstFakeOfflineKey - 100000) continue;
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    // A message whose operation cannot be recorded is left alone: removing its row would lose the
    // move, as nothing would be left to play back.
    if (NS_FAILED(srcDb->GetOfflineOpForKey(keys[i], PR_TRUE, getter_AddRefs(op))) || !op) continue;
    aSrcFolder->SetFlag(nsMsgFolderFlags::OfflineEvents);
    if (aIsMove) {
      // A move has one destination, so it is set on the operation. A copy adds a destination
      // instead, which lets one message be queued for several folders.
      op->SetDestinationFolderURI(dstUri.get());
      op->SetOperation(nsMsgOfflineImapOperationType::kMsgMoved);
    } else {
      op->AddMessageCopyOperation(dstUri.get());
    }
    // The copy shows here under a fake key, never one a server's message
    // may take; the next header download brings the real one.
    nsMsgKey fake = nsMsgKey_None;
    nsCOMPtr<nsIMsgDBHdr> copy;
    if (NS_SUCCEEDED(NextFakeOfflineKey(dstDb, &fake)) &&
        NS_SUCCEEDED(dstDb->CopyHdrFromExistingHdr(fake, hdrs[i], PR_TRUE, getter_AddRefs(copy))) && copy) {
      uint32_t flags = 0;
      copy->GetFlags(&flags);
      // The new row must not claim a locally stored body just because the source's row had one.
      copy->SetFlags(flags & ~nsMsgMessageFlags::Offline);
      if (aIsMove) MarkMovedFrom(copy, keys[i]);
      nsCOMPtr<nsIMsgOfflineImapOperation> placeholder;
      dstDb->GetOfflineOpForKey(fake, PR_TRUE, getter_AddRefs(placeholder));
      if (placeholder) {
        // Marks the fake key as the result of a queued move or copy and names the folder it came
        // from, so the row is not mistaken for a message with work of its own to play back.
        placeholder->SetOperation(nsMsgOfflineImapOperationType::kMoveResult);
        placeholder->SetSourceFolderURI(srcUri.get());
      }
      SetFlag(nsMsgFolderFlags::OfflineEvents);
    }
    if (aIsMove) {
      if (model == 0)
        srcDb->MarkImapDeleted(keys[i], PR_TRUE, nullptr);
      else
        toDelete.push_back(keys[i]);
    }
  }
  // Removal waits until the loop is over, so the headers being copied from still have their rows,
  // and the rows then go in one batch.
  if (!toDelete.empty()) srcDb->DeleteMessages(&toDelete, nullptr);
  srcDb->Commit(nsMsgDBCommitType::kLargeCommit);
  dstDb->Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

// Appends one message file, with the file itself as the copy's source. Only one copy may run in
// the folder, so a busy folder refuses before any state is set.
NS_IMETHODIMP nsImapMailFolder::CopyFileMessage(nsILocalFile* aFile, nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft,
                                                uint32_t aNewMsgFlags, nsIMsgWindow* aMsgWindow,
                                                nsIMsgCopyServiceListener* aListener) {
  NS_ENSURE_ARG(aFile);
  if (mCopyState) return NS_ERROR_FAILURE;
  nsRefPtr<nsImapMailCopyState> state = new nsImapMailCopyState();
  state->mSrc = aFile;
  state->mTotalCount = 1;
  state->mIsDraft = aIsDraft;
  state->mNewMsgFlags = aNewMsgFlags;
  state->mMsgWindow = aMsgWindow;
  state->mListener = aListener;
  mCopyState = state;
  nsCString messageId;
  if (aMsgToReplace) {
    nsMsgKey key = nsMsgKey_None;
    aMsgToReplace->GetMessageKey(&key);
    // The message being replaced is named by its key in decimal, so key 42 becomes "42". The text
    // stays empty when nothing is replaced.
    messageId.AppendInt(uint32_t(key));
  }
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv))
    rv = service->AppendMessageFromFile(Target(), aFile, this, messageId, PR_TRUE, bool(aMsgToReplace), this,
                                        nullptr, state, aMsgWindow);
  if (NS_FAILED(rv)) OnCopyCompleted(aFile, rv);
  return rv;
}

nsresult nsImapMailFolder::CreateBaseMessageURI(const nsACString& aURI) {
  return CreateImapBaseMessageURI(aURI, mBaseMessageURI);
}

// The state is released before the update starts, so the folder no longer counts as busy while the
// new headers are fetched. After a failure no update is started.
void nsImapMailFolder::StreamCopyDone(nsIMsgFolder* aSrc, nsresult aStatus) {
  OnCopyCompleted(aSrc, aStatus);
  // The next header download brings the copies' rows.
  if (NS_SUCCEEDED(aStatus)) UpdateFolder(nullptr);
}

void nsImapMailFolder::OnCopyCompleted(nsISupports* aSrc, nsresult aStatus) {
  // Emptied before anyone is told, because the notification may start the next copy into this
  // folder, and that copy would be refused while mCopyState is set. The local reference keeps the
  // listener reachable until the end.
  nsRefPtr<nsImapMailCopyState> state = mCopyState.forget();
  // One step of a folder copy: that copy tells the copy service at its end.
  if (state && IsFolderCopyStep(state->mListener)) {
    state->mListener->OnStopCopy(aStatus);
    return;
  }
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  // The listener is called directly only if there is no copy service; otherwise the service is the
  // one told.
  if (copier) copier->NotifyCompletion(aSrc, this, aStatus);
  else if (state && state->mListener) state->mListener->OnStopCopy(aStatus);
}

// Returns a borrowed pointer: it stays valid only while the caller holds aState. Null or any other
// kind of object gives null, which is how callers tell a mail copy from an undo or a played-back
// operation.
nsImapMailCopyState* nsImapMailFolder::CopyStateOf(nsISupports* aState) {
  if (!aState) return nullptr;
  nsRefPtr<nsImapMailCopyState> state;
  aState->QueryInterface(NS_GET_IID(nsImapMailCopyState), getter_AddRefs(state));
  return state;
}

NS_IMETHODIMP nsImapMailFolder::OnlineCopyCompleted(nsIImapProtocol*, int32_t aCopyState) {
  // 1: the copy itself went well; what follows comes with the URL's end.
  if (aCopyState == 1) return NS_ERROR_FAILURE;
  if (!mCopyState) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(mCopyState->mSrc);
  if (src) src->NotifyFolderEvent(MoveCompletedAtom());
  return NS_OK;
}

// The URL's copy state decides who gets the new UIDs: none means a queued copy being played back,
// an nsImapMailCopyState passes them to its undo transaction, and a transaction takes them itself.
NS_IMETHODIMP nsImapMailFolder::SetCopyResponseUid(const char* aMsgIdString, nsIImapUrl* aUrl) {
  if (!aMsgIdString || !aUrl) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> support;
  aUrl->GetCopyState(getter_AddRefs(support));
  nsImapMailCopyState* state = CopyStateOf(support);
  // A queued copy played back: the server names its copies.
  if (!support && NotePseudoCopyUids(aMsgIdString, aUrl)) return NS_OK;
  if (state && state->mUndoTxn) state->mUndoTxn->SetCopyResponseUid(aMsgIdString);
  // An undo's copy back carries its transaction.
  void* txn = nullptr;
  if (!state && support && NS_SUCCEEDED(support->QueryInterface(NS_GET_IID(nsImapMoveCopyMsgTxn), &txn)) && txn) {
    // The cast goes through nsITransaction, the type the returned pointer is treated as, before
    // going down to the concrete class. The Release that follows gives back the reference
    // QueryInterface added.
    nsImapMoveCopyMsgTxn* undo = static_cast<nsImapMoveCopyMsgTxn*>(static_cast<nsITransaction*>(txn));
    undo->SetCopyBackUids(aMsgIdString);
    undo->Release();
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetAppendMsgUid(uint32_t aNewKey, nsIImapUrl* aUrl) {
  if (!aUrl) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> support;
  aUrl->GetCopyState(getter_AddRefs(support));
  nsImapMailCopyState* state = CopyStateOf(support);
  if (!state) return NS_OK;
  // The new key goes to one receiver only: the undo transaction if there is one, otherwise the
  // listener.
  if (state->mUndoTxn)
    state->mUndoTxn->AddDstKey(aNewKey);
  else if (state->mListener)
    state->mListener->SetMessageKey(aNewKey);
  return NS_OK;
}

// Returns the current header's id without its angle brackets, so "<abc>" becomes "abc". Each
// bracket is checked separately and an id without them is returned unchanged. The caller owns the
// string.
NS_IMETHODIMP nsImapMailFolder::GetMessageId(nsIImapUrl* aUrl, char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsISupports> support;
  if (aUrl) aUrl->GetCopyState(getter_AddRefs(support));
  nsImapMailCopyState* state = CopyStateOf(support);
  if (!state || !state->mCurrentHdr) return NS_ERROR_FAILURE;
  char* id = nullptr;
  state->mCurrentHdr->GetMessageId(&id);
  nsCString text(id ? id : "");
  NS_Free(id);
  if (!text.IsEmpty() && text.First() == '<') text.erase(0, 1);
  if (!text.IsEmpty() && text.Last() == '>') text.SetLength(text.Length() - 1);
  *aResult = NS_strdup(text.get());
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Ends appends and server-side copies, then passes every URL on to the base class and to a waiting
// listener. URLs that carry no copy state, or one that is not the current one, skip the first
// part.
NS_IMETHODIMP nsImapMailFolder::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  nsImapAction action = 0;
  if (imapUrl) imapUrl->GetImapAction(&action);
  nsCOMPtr<nsISupports> support;
  if (imapUrl) imapUrl->GetCopyState(getter_AddRefs(support));
  // An owning reference, because OnCopyCompleted drops the member's while state and its mSrc are
  // still in use.
  nsRefPtr<nsImapMailCopyState> state = CopyStateOf(support);
  if (state && state == mCopyState) {
    switch (action) {
      case nsImapActions::kAppendMsgFromFile:
      case nsImapActions::kAppendDraftFromFile: {
        if (NS_SUCCEEDED(aExitCode)) {
          state->mCurIndex++;
          // Recorded only after success, so there is no undo entry for an append that never
          // happened.
          if (state->mUndoTxn) RecordUndo(state->mMsgWindow, state->mUndoTxn);
        }
        OnCopyCompleted(state->mSrc, aExitCode);
        break;
      }
      case nsImapActions::kOnlineCopy:
      case nsImapActions::kOnlineMove: {
        nsCOMPtr<nsIMsgFolder> src = do_QueryInterface(state->mSrc);
        // A queued copy played back carries no copy state: it was told of
        // when it showed.
        if (NS_SUCCEEDED(aExitCode)) NotifyMovedOrCopied(state->mIsMove, state->mMessages, this);
        if (state->mIsMove && src) {
          if (NS_FAILED(aExitCode)) {
            // Undoes the silence set in CopyMessages. The rows were not touched, so the source
            // shows its messages as before.
            src->EnableNotifications(0, PR_TRUE, PR_TRUE);
            src->NotifyFolderEvent(MoveFailedAtom());
          } else {
            // Only now, with the copies on the server, do the source's
            // rows go.
            nsCOMPtr<nsIMsgDatabase> srcDb;
            src->GetMsgDatabase(nullptr, getter_AddRefs(srcDb));
            if (srcDb) {
              nsMsgKeyArray keys(state->mSrcKeys);
              nsRefPtr<nsImapMailFolder> imapSrc;
              src->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapSrc));
              // Follows the source's delete model: under 0 the rows stay and are marked deleted,
              // otherwise they are removed.
              if (imapSrc && imapSrc->DeleteModel() == 0) {
                for (nsMsgKey key : keys) srcDb->MarkImapDeleted(key, PR_TRUE, nullptr);
              } else {
                srcDb->DeleteMessages(&keys, nullptr);
              }
              srcDb->Commit(nsMsgDBCommitType::kLargeCommit);
            }
            // Switched on again before the completed event is sent, and after the row changes, so
            // that listeners see the finished result.
            src->EnableNotifications(0, PR_TRUE, PR_TRUE);
            src->NotifyFolderEvent(MoveCompletedAtom());
          }
        }
        if (NS_SUCCEEDED(aExitCode) && state->mUndoTxn) RecordUndo(state->mMsgWindow, state->mUndoTxn);
        OnCopyCompleted(state->mSrc, aExitCode);
        break;
      }
      default:
        break;
    }
  }
  nsresult rv = nsMsgDBFolder::OnStopRunningUrl(aUrl, aExitCode);
  SetGettingNewMessages(PR_FALSE);
  // Detached before the call, so the listener is told once and may install a new one from inside
  // its callback.
  if (nsCOMPtr<nsIUrlListener> stop = mStopListener.forget()) stop->OnStopRunningUrl(aUrl, aExitCode);
  return rv;
}

// A message streamed in for an APPEND: lines end in CRLF, and only what the
// local store added goes, the envelope line at the very start and the
// status lines of the header block; the body is sent as it is.
NS_IMETHODIMP nsImapMailFolder::CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength,
                                                                nsIOutputStream* aOutputStream) {
  NS_ENSURE_ARG_POINTER(aIStream);
  NS_ENSURE_ARG_POINTER(aOutputStream);
  if (aLength <= 0) return NS_OK;
  std::string chunk(size_t(aLength), '\0');
  uint32_t got = 0, total = 0;
  // A stream may return less than was asked for, so reading goes on until aLength bytes are in or
  // the stream ends. A short result is not an error.
  while (total < uint32_t(aLength)) {
    nsresult rv = aIStream->Read(chunk.data() + total, uint32_t(aLength) - total, &got);
    if (NS_FAILED(rv)) return rv;
    if (!got) break;
    total += got;
  }
  chunk.resize(total);
  size_t pos = 0;
  // A CR that ended the last piece already ended its line.
  if (mAppendLastCR && !chunk.empty() && chunk[0] == '\n') pos = 1;
  mAppendLastCR = false;
  std::string out;
  // CR, LF and CRLF each end a line, so "a\nb\rc\r\n" goes out as three lines ending in CRLF. An
  // unfinished line waits in mAppendLine: with pieces "Sub", "ject: a\r" and "\nX", the first
  // writes nothing, the second completes "Subject: a", and the third skips the LF and keeps "X".
  while (pos < chunk.size()) {
    size_t end = chunk.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      mAppendLine.append(chunk, pos, std::string::npos);
      break;
    }
    mAppendLine.append(chunk, pos, end - pos);
    if (chunk[end] == '\r') {
      if (end + 1 < chunk.size()) {
        if (chunk[end + 1] == '\n') ++end;
      } else {
        // The next piece may begin with the LF of this same pair. Without the mark, that LF would
        // be read as an extra empty line and could end the headers early.
        mAppendLastCR = true;
      }
    }
    pos = end + 1;
    const std::string& line = mAppendLine;
    bool drop = false;
    // Tested against the first line alone, so a later line that begins with "From " is sent
    // unchanged.
    if (mAppendAtStart && line.rfind("From ", 0) == 0) drop = true;  // the envelope line
    if (mAppendInHeaders && (!strncasecmp(line.c_str(), "X-Divovid-Status:", 17) ||
                             !strncasecmp(line.c_str(), "X-Divovid-Status2:", 18)))
      drop = true;
    // The first empty line closes the header block and is itself sent. From then on, body lines
    // that look like status headers are kept.
    if (line.empty()) mAppendInHeaders = false;
    mAppendAtStart = false;
    if (!drop) out += line + "\r\n";
    mAppendLine.clear();
  }
  uint32_t written = 0;
  nsresult rv = out.empty() ? NS_OK : aOutputStream->Write(out.data(), uint32_t(out.size()), &written);
  // A short write counts as a failure, since the message would otherwise be stored with a gap.
  if (NS_SUCCEEDED(rv) && written != out.size()) rv = NS_ERROR_FAILURE;
  return rv;
}

// To be called after the last piece, as the filter holds back a line until it sees its end. The
// rest is written without an added CRLF.
nsresult nsImapMailFolder::FinishAppendData(nsIOutputStream* aOutputStream) {
  // A last line without its end is still the message's.
  std::string rest;
  // Swapping empties the member first, so the state is reset for the next message even if the
  // write below fails.
  rest.swap(mAppendLine);
  mAppendAtStart = mAppendInHeaders = true;
  mAppendLastCR = false;
  if (rest.empty() || !aOutputStream) return NS_OK;
  uint32_t written = 0;
  nsresult rv = aOutputStream->Write(rest.data(), uint32_t(rest.size()), &written);
  return NS_SUCCEEDED(rv) && written != rest.size() ? NS_ERROR_FAILURE : rv;
}

// Discards a held-back line instead of writing it, so FinishAppendData has to come first if that
// line is to be kept. The flags return to their start-of-message values.
NS_IMETHODIMP nsImapMailFolder::CopyDataDone() {
  mAppendLine.clear();
  mAppendAtStart = mAppendInHeaders = true;
  mAppendLastCR = false;
  return nsMsgDBFolder::CopyDataDone();
}
