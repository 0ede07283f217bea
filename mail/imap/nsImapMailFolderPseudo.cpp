// A copy or move within one server when undo is allowed: it is queued as
// offline operations in the source summary and shows in the destination
// at once under pseudo keys; half a second later (one timer per source
// folder) the source's queue is played back to the server. The server's
// COPYUID turns the pseudo headers into the real ones; without it they go
// and the next header download brings the copies. A refused copy leaves
// every message in its source and keeps its operations queued; the copy
// service hears the end once, when the server has answered.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsISeekableStream.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMsgWindow.h"
#include "nsIThread.h"
#include "nsITimer.h"
#include "nsITransactionManager.h"
#include "nsIAtom.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIArray.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsImapOfflineFlags.h"
#include "nsImapOfflineSync.h"
#include "nsImapUndoTxn.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsThreadUtils.h"

namespace Op = nsMsgOfflineImapOperationType;

// One pseudo-offline copy, shared by the source's queue, the destination
// and the undo record.
struct nsImapPseudoCopy {
  // Shelved: the folder closed before the playback; the operations wait in
  // the summary for the next one.
  enum class State { Queued, Playing, Done, Failed, Undone, UndoneOnline, Shelved };
  nsRefPtr<nsImapMailFolder> src, dst;
  bool isMove = false;
  int32_t model = 1;
  std::vector<nsMsgKey> srcKeys;  // ascending
  std::vector<nsMsgKey> pseudoKeys;
  std::vector<nsMsgKey> realKeys;  // from COPYUID; empty when not known
  std::vector<nsImapHdrSnapshot> snapshots;  // rows a move took from the source summary
  State state = State::Queued;
  nsRefPtr<nsImapMailCopyState> copyState;  // until the copy service is told
  nsCOMPtr<nsITransaction> undoWhenPlayed;  // an undo asked for while the server worked
};

namespace {

nsCOMPtr<nsIEventTarget> MainTarget() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

nsIAtom* MoveCompleted() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgCompleted");
  return sAtom;
}
nsIAtom* MoveFailed() {
  static nsIAtom* sAtom = NS_NewAtom("DeleteOrMoveMsgFailed");
  return sAtom;
}

nsCString UidsOf(std::vector<nsMsgKey> aKeys) {
  std::sort(aKeys.begin(), aKeys.end());
  nsCString ids;
  uint32_t count = uint32_t(aKeys.size());
  AllocateImapUidString(aKeys.data(), count, nullptr, ids);
  return ids;
}

// On a header shown in a move's destination: the message's key in the
// folder it came from (0: none), so that a move back finds it.
const char kMovedFromKey[] = "movedFromKey";

nsCString UriOf(nsIMsgFolder* aFolder) {
  nsCString uri;
  if (aFolder) aFolder->GetURI(uri);
  return uri;
}

nsCString OpText(nsIMsgOfflineImapOperation* aOp, nsresult (nsIMsgOfflineImapOperation::*aGetter)(char**)) {
  char* text = nullptr;
  (aOp->*aGetter)(&text);
  nsCString out(text ? text : "");
  NS_Free(text);
  return out;
}

bool PlayableLeft(uint32_t aKinds) {
  for (uint32_t type : nsImapOfflineSync::kTypeOrder)
    if (aKinds & type) return true;
  return false;
}

void ClearFlagWhenNoneLeft(nsIMsgFolder* aFolder, nsIMsgDatabase* aDb) {
  nsMsgKeyArray left;
  aDb->ListAllOfflineOpIds(&left);
  if (left.empty()) aFolder->ClearFlag(nsMsgFolderFlags::OfflineEvents);
}

// The pseudo headers and their stand-in operations leave the destination.
void RemovePseudoHeaders(nsImapPseudoCopy& aCopy) {
  nsCOMPtr<nsIMsgDatabase> db;
  aCopy.dst->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return;
  for (nsMsgKey key : aCopy.pseudoKeys) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    if (op) db->RemoveOfflineOp(op);
    PRBool has = PR_FALSE;
    db->ContainsKey(key, &has);
    if (has) db->DeleteMessage(key, nullptr, PR_TRUE);
  }
  aCopy.pseudoKeys.clear();
  nsMsgKeyArray left;
  db->ListAllOfflineOpIds(&left);
  if (left.empty()) aCopy.dst->ClearFlag(nsMsgFolderFlags::OfflineEvents);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
}

// The source summary shows the messages again as they were.
void RestoreSource(nsImapPseudoCopy& aCopy) {
  if (!aCopy.isMove) return;
  nsCOMPtr<nsIMsgDatabase> db;
  aCopy.src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return;
  if (aCopy.model == 0) {
    for (nsMsgKey key : aCopy.srcKeys) db->MarkImapDeleted(key, PR_FALSE, nullptr);
  } else {
    for (const nsImapHdrSnapshot& snap : aCopy.snapshots) snap.Restore(db);
  }
  aCopy.snapshots.clear();
  db->Commit(nsMsgDBCommitType::kLargeCommit);
}

// The queued move or copy of each source message is taken back.
void DropSourceOperations(nsImapPseudoCopy& aCopy) {
  nsCOMPtr<nsIMsgDatabase> db;
  aCopy.src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return;
  for (nsMsgKey key : aCopy.srcKeys) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    if (!op) continue;
    op->ClearOperation(aCopy.isMove ? Op::kMsgMoved : Op::kMsgCopy);
    uint32_t kinds = 0;
    op->GetOperation(&kinds);
    if (!PlayableLeft(kinds)) db->RemoveOfflineOp(op);
  }
  nsMsgKeyArray left;
  db->ListAllOfflineOpIds(&left);
  if (left.empty()) aCopy.src->ClearFlag(nsMsgFolderFlags::OfflineEvents);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
}

// Whether the playback took every message's move or copy to the server.
bool PlayedBack(nsImapPseudoCopy& aCopy) {
  nsCOMPtr<nsIMsgDatabase> db;
  aCopy.src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return false;
  for (nsMsgKey key : aCopy.srcKeys) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
    uint32_t kinds = 0;
    if (op) op->GetOperation(&kinds);
    if (kinds & (aCopy.isMove ? Op::kMsgMoved : Op::kMsgCopy)) return false;
  }
  return true;
}

// A message the source holds offline is readable here at once: its text
// goes into this folder's offline store, in pieces of 10240 bytes.
void CopyOfflineBody(nsIMsgFolder* aSrc, nsMsgKey aKey, nsIMsgFolder* aDst, nsIMsgDBHdr* aShown) {
  uint32_t offset = 0, size = 0;
  nsCOMPtr<nsIInputStream> in;
  if (NS_FAILED(aSrc->GetOfflineFileStream(aKey, &offset, &size, getter_AddRefs(in))) || !in || !size) return;
  nsCOMPtr<nsIOutputStream> out;
  nsresult rv = aDst->GetOfflineStoreOutputStream(getter_AddRefs(out));
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
  int64_t at = 0;
  if (NS_SUCCEEDED(rv) && (!seekable || NS_FAILED(seekable->Seek(nsISeekableStream::NS_SEEK_END, 0)) ||
                           NS_FAILED(seekable->Tell(&at)) || at > int64_t(UINT32_MAX)))
    rv = NS_ERROR_FAILURE;
  char buffer[10240];
  uint32_t left = size;
  while (NS_SUCCEEDED(rv) && left) {
    uint32_t got = 0;
    rv = in->Read(buffer, std::min<uint32_t>(left, sizeof buffer), &got);
    if (NS_SUCCEEDED(rv) && !got) rv = NS_ERROR_FAILURE;  // the store ends short
    uint32_t written = 0;
    if (NS_SUCCEEDED(rv)) rv = out->Write(buffer, got, &written);
    if (NS_SUCCEEDED(rv) && written != got) rv = NS_ERROR_FAILURE;
    left -= NS_SUCCEEDED(rv) ? got : 0;
  }
  in->Close();
  if (out) {
    nsresult closed = out->Close();
    if (NS_SUCCEEDED(rv)) rv = closed;
  }
  if (NS_FAILED(rv)) return;  // shown without its text; it is fetched when read
  aShown->SetMessageOffset(uint32_t(at));
  aShown->SetOfflineMessageSize(size);
  uint32_t flags = 0;
  aShown->GetFlags(&flags);
  aShown->SetFlags(flags | nsMsgMessageFlags::Offline);
}

void OnPseudoTimer(nsITimer*, void* aClosure) { static_cast<nsImapMailFolder*>(aClosure)->PseudoPlaybackDue(); }

// Hears the end of a source folder's playback.
class nsImapPseudoPlaybackEnd final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsImapPseudoPlaybackEnd(nsImapMailFolder* aSrc) : mSrc(aSrc) {}
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    if (nsRefPtr<nsImapMailFolder> src = mSrc.forget()) src->PseudoPlaybackEnded(aStatus);
    return NS_OK;
  }

 private:
  ~nsImapPseudoPlaybackEnd() = default;
  nsRefPtr<nsImapMailFolder> mSrc;
};
NS_IMPL_ISUPPORTS(nsImapPseudoPlaybackEnd, nsIUrlListener)

}  // namespace

// The undo record of a pseudo-offline copy: before the playback it takes
// the queued operations back in the summaries; once the server has the
// copies it is the online undo of the move or copy.
class nsImapPseudoCopyTxn final : public nsImapMoveCopyMsgTxn {
 public:
  explicit nsImapPseudoCopyTxn(std::shared_ptr<nsImapPseudoCopy> aCopy) : mCopy(std::move(aCopy)) {}
  NS_IMETHOD UndoTransaction() override;
  NS_IMETHOD RedoTransaction() override;
  // The online undo, once the playback has ended well.
  nsresult UndoOnline();

 private:
  ~nsImapPseudoCopyTxn() override = default;
  std::shared_ptr<nsImapPseudoCopy> mCopy;
};

nsresult nsImapPseudoCopyTxn::UndoOnline() {
  nsImapPseudoCopy& copy = *mCopy;
  copy.state = nsImapPseudoCopy::State::UndoneOnline;
  if (copy.realKeys.size() == copy.srcKeys.size() && !copy.realKeys.empty())
    SetCopyResponseUid(UidsOf(copy.realKeys).get());
  return nsImapMoveCopyMsgTxn::UndoTransaction();
}

NS_IMETHODIMP nsImapPseudoCopyTxn::UndoTransaction() {
  nsImapPseudoCopy& copy = *mCopy;
  switch (copy.state) {
    case nsImapPseudoCopy::State::Queued:
      // Nothing reached the server yet: the summaries go back.
      copy.src->UnqueuePseudoCopy(mCopy);
      DropSourceOperations(copy);
      RemovePseudoHeaders(copy);
      RestoreSource(copy);
      copy.state = nsImapPseudoCopy::State::Undone;
      copy.dst->PseudoCopyEnded(copy, NS_OK);
      return NS_OK;
    case nsImapPseudoCopy::State::Playing:
      copy.undoWhenPlayed = static_cast<nsITransaction*>(this);
      return NS_OK;
    case nsImapPseudoCopy::State::Done:
      return UndoOnline();
    default:
      return NS_OK;  // refused, or already undone: nothing moved
  }
}

NS_IMETHODIMP nsImapPseudoCopyTxn::RedoTransaction() {
  nsImapPseudoCopy& copy = *mCopy;
  switch (copy.state) {
    case nsImapPseudoCopy::State::Undone: {
      nsresult rv = copy.dst->QueuePseudoCopy(mCopy, nullptr);
      if (NS_FAILED(rv)) return rv;
      return NS_OK;
    }
    case nsImapPseudoCopy::State::UndoneOnline:
      copy.state = nsImapPseudoCopy::State::Done;
      return nsImapMoveCopyMsgTxn::RedoTransaction();
    case nsImapPseudoCopy::State::Playing:
      copy.undoWhenPlayed = nullptr;
      return NS_OK;
    default:
      return NS_OK;
  }
}

nsresult nsImapMailFolder::CopyMessagesPseudoOffline(nsImapMailFolder* aSrc, nsIArray* aMessages, bool aIsMove,
                                                     nsIMsgWindow* aWindow, nsIMsgCopyServiceListener* aListener) {
  uint32_t count = 0;
  aMessages->GetLength(&count);
  nsCOMPtr<nsIMsgDatabase> srcDb;
  aSrc->GetMsgDatabase(nullptr, getter_AddRefs(srcDb));
  nsCOMPtr<nsIMutableArray> moved = do_CreateInstance(NS_ARRAY_CONTRACTID);
  auto copy = std::make_shared<nsImapPseudoCopy>();
  copy->src = aSrc;
  copy->dst = this;
  copy->isMove = aIsMove;
  copy->model = aSrc->DeleteModel();
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
    if (aIsMove && srcDb && CancelQueuedMoveBack(aSrc, srcDb, hdr)) {
      if (moved) moved->AppendElement(hdr, PR_FALSE);
      continue;
    }
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    // A message not on the server yet cannot be copied there.
    if (key == nsMsgKey_None || key > kFirstFakeOfflineKey - 100000) continue;
    copy->srcKeys.push_back(key);
    if (moved) moved->AppendElement(hdr, PR_FALSE);
  }
  std::sort(copy->srcKeys.begin(), copy->srcKeys.end());
  copy->srcKeys.erase(std::unique(copy->srcKeys.begin(), copy->srcKeys.end()), copy->srcKeys.end());
  uint32_t told = 0;
  if (moved) moved->GetLength(&told);
  auto notify = [&]() {
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    if (notifier && told) notifier->NotifyItemMoveCopyCompleted(aIsMove, moved, this);
  };
  if (copy->srcKeys.empty()) {
    if (!told) return NS_ERROR_NOT_AVAILABLE;
    // Every message went back where it came from: nothing for the server.
    notify();
    aSrc->NotifyFolderEvent(MoveCompleted());
    OnCopyCompleted(static_cast<nsIMsgFolder*>(aSrc), NS_OK);
    return NS_OK;
  }

  nsRefPtr<nsImapMailCopyState> state = new nsImapMailCopyState();
  state->mSrc = static_cast<nsIMsgFolder*>(aSrc);
  state->mMessages = aMessages;
  state->mSrcKeys = copy->srcKeys;
  state->mTotalCount = uint32_t(copy->srcKeys.size());
  state->mIsMove = aIsMove;
  state->mAllowUndo = true;
  state->mMsgWindow = aWindow;
  state->mListener = aListener;
  mCopyState = state;
  copy->copyState = state;

  nsRefPtr<nsImapPseudoCopyTxn> txn = new nsImapPseudoCopyTxn(copy);
  nsresult rv = txn->Init(aSrc, copy->srcKeys, UidsOf(copy->srcKeys).get(), this, true, aIsMove, MainTarget(),
                          nullptr);
  if (NS_SUCCEEDED(rv)) rv = QueuePseudoCopy(copy, aWindow);
  if (NS_FAILED(rv)) {
    copy->copyState = nullptr;
    mCopyState = nullptr;
    return rv;
  }
  notify();
  PRBool isTrash = PR_FALSE;
  GetFlag(nsMsgFolderFlags::Trash, &isTrash);
  txn->SetTransactionType(isTrash ? 1 : aIsMove ? 2 : 3);
  if (aWindow) {
    nsCOMPtr<nsITransactionManager> manager;
    aWindow->GetTransactionManager(getter_AddRefs(manager));
    if (manager) manager->DoTransaction(txn);
  }
  return NS_OK;
}

nsresult nsImapMailFolder::QueuePseudoCopy(const std::shared_ptr<nsImapPseudoCopy>& aCopy, nsIMsgWindow* aWindow) {
  nsImapPseudoCopy& copy = *aCopy;
  nsCOMPtr<nsIMsgDatabase> srcDb, dstDb;
  nsresult rv = copy.src->GetMsgDatabase(nullptr, getter_AddRefs(srcDb));
  if (NS_FAILED(rv) || !srcDb) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = GetMsgDatabase(nullptr, getter_AddRefs(dstDb));
  if (NS_FAILED(rv) || !dstDb) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString srcUri, dstUri;
  copy.src->GetURI(srcUri);
  GetURI(dstUri);
  copy.pseudoKeys.clear();
  copy.realKeys.clear();
  copy.snapshots.clear();
  // Half done is undone: the summaries as they were, nothing queued.
  auto fail = [&copy](nsresult aRv) {
    DropSourceOperations(copy);
    RemovePseudoHeaders(copy);
    RestoreSource(copy);
    return NS_FAILED(aRv) ? aRv : NS_ERROR_FAILURE;
  };
  nsMsgKeyArray fromSummary;
  for (nsMsgKey key : copy.srcKeys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    srcDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (!hdr) return fail(NS_ERROR_NOT_AVAILABLE);
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    rv = srcDb->GetOfflineOpForKey(key, PR_TRUE, getter_AddRefs(op));
    if (NS_FAILED(rv) || !op) return fail(rv);
    if (copy.isMove) {
      op->SetDestinationFolderURI(dstUri.get());
      op->SetOperation(Op::kMsgMoved);
      // The move carries the message's server flags along.
      uint32_t msgFlags = 0;
      hdr->GetFlags(&msgFlags);
      op->SetNewFlags(ImapFlagsFromMsgFlags(msgFlags & (nsMsgMessageFlags::Read | nsMsgMessageFlags::Replied |
                                                         nsMsgMessageFlags::Marked | nsMsgMessageFlags::Forwarded)));
    } else {
      op->AddMessageCopyOperation(dstUri.get());
    }
    // The copy shows here under a key no server UID reaches.
    nsMsgKey pseudo = nsMsgKey_None;
    nsCOMPtr<nsIMsgDBHdr> shown;
    rv = NextFakeOfflineKey(dstDb, &pseudo);
    if (NS_SUCCEEDED(rv)) rv = dstDb->CopyHdrFromExistingHdr(pseudo, hdr, PR_TRUE, getter_AddRefs(shown));
    if (NS_FAILED(rv) || !shown) return fail(rv);
    uint32_t flags = 0;
    shown->GetFlags(&flags);
    shown->SetFlags(flags & ~(nsMsgMessageFlags::Offline | nsMsgMessageFlags::ImapDeleted));
    if (copy.isMove) MarkMovedFrom(shown, key);
    uint32_t srcFlags = 0;
    hdr->GetFlags(&srcFlags);
    if (srcFlags & nsMsgMessageFlags::Offline) CopyOfflineBody(copy.src, key, this, shown);
    copy.pseudoKeys.push_back(pseudo);
    nsCOMPtr<nsIMsgOfflineImapOperation> standIn;
    dstDb->GetOfflineOpForKey(pseudo, PR_TRUE, getter_AddRefs(standIn));
    if (standIn) standIn->SetSourceFolderURI(srcUri.get());
    if (copy.isMove) {
      if (copy.model == 0) {
        srcDb->MarkImapDeleted(key, PR_TRUE, nullptr);
      } else {
        copy.snapshots.push_back(nsImapHdrSnapshot::Of(hdr));
        fromSummary.push_back(key);
      }
    }
  }
  copy.src->SetFlag(nsMsgFolderFlags::OfflineEvents);
  SetFlag(nsMsgFolderFlags::OfflineEvents);
  dstDb->Commit(nsMsgDBCommitType::kLargeCommit);
  // Only the summary lets go here; the server keeps the messages until
  // their copies are stored.
  if (!fromSummary.empty()) srcDb->DeleteMessages(&fromSummary, nullptr);
  srcDb->Commit(nsMsgDBCommitType::kLargeCommit);
  copy.state = nsImapPseudoCopy::State::Queued;
  copy.src->mPseudoQueued.push_back(aCopy);
  copy.src->ArmPseudoPlayback(aWindow);
  return NS_OK;
}

void nsImapMailFolder::ArmPseudoPlayback(nsIMsgWindow* aWindow) {
  if (mPseudoArmed) return;
  if (!mPseudoTimer) mPseudoTimer = do_CreateInstance(NS_TIMER_CONTRACTID);
  if (!mPseudoTimer) {
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("no timer for the queued copies of %s", mOnlineName.c_str()));
    return;
  }
  mPseudoArmed = true;
  mPseudoWindow = aWindow;
  mPseudoKeepAlive = this;
  mPseudoTimer->InitWithFuncCallback(OnPseudoTimer, this, 500, nsITimer::TYPE_ONE_SHOT);
}

void nsImapMailFolder::UnqueuePseudoCopy(const std::shared_ptr<nsImapPseudoCopy>& aCopy) {
  mPseudoQueued.erase(std::remove(mPseudoQueued.begin(), mPseudoQueued.end(), aCopy), mPseudoQueued.end());
}

void nsImapMailFolder::PseudoPlaybackDue() {
  nsRefPtr<nsImapMailFolder> kungFuDeathGrip = mPseudoKeepAlive.forget();
  mPseudoArmed = false;
  nsCOMPtr<nsIMsgWindow> window = mPseudoWindow.forget();
  // One playback of a folder at a time; the next follows its end.
  if (mPseudoPlaying) return;
  mPseudoPlaying = true;
  for (auto& copy : mPseudoQueued) copy->state = nsImapPseudoCopy::State::Playing;
  mPseudoInPlay.insert(mPseudoInPlay.end(), mPseudoQueued.begin(), mPseudoQueued.end());
  mPseudoQueued.clear();
  nsRefPtr<nsImapPseudoPlaybackEnd> end = new nsImapPseudoPlaybackEnd(this);
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(window, end, this, true);
  sync->ProcessNextOperation();
}

void nsImapMailFolder::PseudoPlaybackEnded(nsresult aStatus) {
  nsRefPtr<nsImapMailFolder> kungFuDeathGrip = this;
  mPseudoPlaying = false;
  std::vector<std::shared_ptr<nsImapPseudoCopy>> played;
  played.swap(mPseudoInPlay);
  for (auto& copy : played) {
    const bool stored = PlayedBack(*copy);
    nsresult status = stored ? NS_OK : NS_FAILED(aStatus) ? aStatus : NS_ERROR_FAILURE;
    if (!stored)
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("queued %s of %zu messages from %s refused: 0x%08x",
                                        copy->isMove ? "move" : "copy", copy->srcKeys.size(), mOnlineName.c_str(),
                                        unsigned(status)));
    copy->dst->PseudoCopyEnded(*copy, status);
  }
  if (!mPseudoQueued.empty()) ArmPseudoPlayback(mPseudoWindow);
}

void nsImapMailFolder::PseudoCopyEnded(nsImapPseudoCopy& aCopy, nsresult aStatus) {
  nsRefPtr<nsImapMailFolder> kungFuDeathGrip = this;
  bool refresh = false;
  if (aCopy.state == nsImapPseudoCopy::State::Playing) {
    if (NS_SUCCEEDED(aStatus)) {
      aCopy.state = nsImapPseudoCopy::State::Done;
      nsCOMPtr<nsIMsgDatabase> db;
      GetMsgDatabase(nullptr, getter_AddRefs(db));
      if (db && aCopy.realKeys.size() == aCopy.pseudoKeys.size() && !aCopy.realKeys.empty()) {
        // The server named the copies: the pseudo headers become them.
        for (size_t i = 0; i < aCopy.pseudoKeys.size(); ++i) {
          nsCOMPtr<nsIMsgDBHdr> pseudo;
          db->GetMsgHdrForKey(aCopy.pseudoKeys[i], getter_AddRefs(pseudo));
          PRBool known = PR_FALSE;
          db->ContainsKey(aCopy.realKeys[i], &known);
          if (!pseudo) {
            if (!known) refresh = true;
            continue;
          }
          if (known) continue;
          nsCOMPtr<nsIMsgDBHdr> real;
          db->CopyHdrFromExistingHdr(aCopy.realKeys[i], pseudo, PR_TRUE, getter_AddRefs(real));
          if (real) real->SetUint32Property(kMovedFromKey, 0);
          if (!real) refresh = true;
        }
      } else {
        refresh = true;  // the next header download brings them
      }
      RemovePseudoHeaders(aCopy);
      if (aCopy.isMove) aCopy.src->NotifyFolderEvent(MoveCompleted());
    } else {
      // Refused: every message stays where it was; the operations stay
      // queued for a later playback.
      aCopy.state = nsImapPseudoCopy::State::Failed;
      RemovePseudoHeaders(aCopy);
      RestoreSource(aCopy);
      if (aCopy.isMove) aCopy.src->NotifyFolderEvent(MoveFailed());
    }
  }
  if (nsRefPtr<nsImapMailCopyState> state = aCopy.copyState.forget()) {
    if (state == mCopyState) OnCopyCompleted(state->mSrc, aStatus);
  }
  if (refresh) UpdateFolder(nullptr);
  if (nsCOMPtr<nsITransaction> undo = aCopy.undoWhenPlayed.forget()) {
    if (aCopy.state == nsImapPseudoCopy::State::Done)
      static_cast<nsImapPseudoCopyTxn*>(undo.get())->UndoOnline();
  }
}

bool nsImapMailFolder::NotePseudoCopyUids(const char* aMsgIdString, nsIImapUrl* aUrl) {
  if (mPseudoInPlay.empty() || !aMsgIdString || !aUrl) return false;
  char* text = nullptr;
  aUrl->CreateListOfMessageIdsString(&text);
  std::string sent(text ? text : "");
  NS_Free(text);
  text = nullptr;
  aUrl->CreateServerDestinationFolderPathString(&text);
  std::string dest(text ? text : "");
  NS_Free(text);
  std::vector<uint32_t> sentKeys, copies;
  if (!ParseUidString(sent, sentKeys)) return false;
  std::sort(sentKeys.begin(), sentKeys.end());
  // COPYUID pairs the copies with the sent UIDs in order; a set of another
  // size (messages gone meanwhile, a wrong answer) pairs nothing.
  const bool paired = ParseUidString(std::string_view(aMsgIdString), copies, uint32_t(sentKeys.size())) &&
                      copies.size() == sentKeys.size();
  bool noted = false;
  for (auto& copy : mPseudoInPlay) {
    nsCString dstName;
    copy->dst->GetOnlineName(dstName);
    if (std::string(dstName) != dest) continue;
    std::vector<nsMsgKey> mine;
    for (nsMsgKey key : copy->srcKeys) {
      auto it = std::lower_bound(sentKeys.begin(), sentKeys.end(), key);
      if (it == sentKeys.end() || *it != key) break;
      mine.push_back(paired ? copies[size_t(it - sentKeys.begin())] : nsMsgKey_None);
    }
    if (mine.size() != copy->srcKeys.size()) continue;
    noted = true;
    if (paired) copy->realKeys = mine;
  }
  return noted;
}

void nsImapMailFolder::MarkMovedFrom(nsIMsgDBHdr* aShown, nsMsgKey aSrcKey) {
  if (aShown) aShown->SetUint32Property(kMovedFromKey, aSrcKey);
}

bool nsImapMailFolder::CancelQueuedMoveBack(nsIMsgFolder* aSrc, nsIMsgDatabase* aSrcDb, nsIMsgDBHdr* aHdr) {
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsCOMPtr<nsIMsgOfflineImapOperation> standIn;
  aSrcDb->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(standIn));
  uint32_t kinds = 0;
  if (!standIn || NS_FAILED(standIn->GetOperation(&kinds)) || !(kinds & Op::kMoveResult)) return false;
  if (OpText(standIn, &nsIMsgOfflineImapOperation::GetSourceFolderURI) != UriOf(this)) return false;
  uint32_t origin = 0;
  aHdr->GetUint32Property(kMovedFromKey, &origin);
  if (!origin) return false;
  nsCOMPtr<nsIMsgDatabase> db;
  GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return false;
  // The move that brought it there, still queued and not on its way.
  nsCOMPtr<nsIMsgOfflineImapOperation> first;
  db->GetOfflineOpForKey(origin, PR_FALSE, getter_AddRefs(first));
  uint32_t firstKinds = 0;
  if (!first || NS_FAILED(first->GetOperation(&firstKinds)) || !(firstKinds & Op::kMsgMoved)) return false;
  PRBool playing = PR_FALSE;
  first->GetPlayingBack(&playing);
  if (playing) return false;
  if (OpText(first, &nsIMsgOfflineImapOperation::GetDestinationFolderURI) != UriOf(aSrc)) return false;

  first->ClearOperation(Op::kMsgMoved);
  first->GetOperation(&firstKinds);
  if (!PlayableLeft(firstKinds)) db->RemoveOfflineOp(first);
  // A pseudo-offline move still waiting for its timer forgets the message.
  std::shared_ptr<nsImapPseudoCopy> pending;
  for (const auto& queued : mPseudoQueued)
    if (queued->isMove && queued->dst.get() == static_cast<nsIMsgFolder*>(aSrc) &&
        std::find(queued->srcKeys.begin(), queued->srcKeys.end(), origin) != queued->srcKeys.end())
      pending = queued;
  const nsImapHdrSnapshot* snapshot = nullptr;
  if (pending)
    for (const nsImapHdrSnapshot& snap : pending->snapshots)
      if (snap.key == origin) snapshot = &snap;
  // The message shows here again as it was before the move.
  PRBool here = PR_FALSE;
  db->ContainsKey(origin, &here);
  if (here) {
    db->MarkImapDeleted(origin, PR_FALSE, nullptr);
  } else if (snapshot) {
    snapshot->Restore(db);
  } else {
    nsCOMPtr<nsIMsgDBHdr> back;
    db->CopyHdrFromExistingHdr(origin, aHdr, PR_TRUE, getter_AddRefs(back));
    if (back) {
      uint32_t flags = 0;
      back->GetFlags(&flags);
      back->SetFlags(flags & ~(nsMsgMessageFlags::Offline | nsMsgMessageFlags::ImapDeleted));
      back->SetUint32Property(kMovedFromKey, 0);
    }
  }
  ClearFlagWhenNoneLeft(this, db);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  // And it leaves the folder it was moved to.
  aSrcDb->RemoveOfflineOp(standIn);
  aSrcDb->DeleteMessage(key, nullptr, PR_TRUE);
  ClearFlagWhenNoneLeft(aSrc, aSrcDb);
  aSrcDb->Commit(nsMsgDBCommitType::kLargeCommit);
  if (pending) {
    auto& keys = pending->srcKeys;
    keys.erase(std::remove(keys.begin(), keys.end(), origin), keys.end());
    auto& pseudo = pending->pseudoKeys;
    pseudo.erase(std::remove(pseudo.begin(), pseudo.end(), key), pseudo.end());
    auto& snaps = pending->snapshots;
    snaps.erase(std::remove_if(snaps.begin(), snaps.end(), [&](const nsImapHdrSnapshot& s) { return s.key == origin; }),
                snaps.end());
    if (keys.empty()) {
      // Nothing of it is left to play: the move ends here.
      UnqueuePseudoCopy(pending);
      pending->state = nsImapPseudoCopy::State::Undone;
      nsRefPtr<nsImapMailFolder> dst = pending->dst;
      dst->PseudoCopyEnded(*pending, NS_OK);
    }
  }
  return true;
}

void nsImapMailFolder::ShutdownPseudoCopies() {
  if (mPseudoTimer) mPseudoTimer->Cancel();
  mPseudoTimer = nullptr;
  mPseudoArmed = false;
  mPseudoWindow = nullptr;
  nsRefPtr<nsImapMailFolder> keepAlive = mPseudoKeepAlive.forget();
  std::vector<std::shared_ptr<nsImapPseudoCopy>> queued;
  queued.swap(mPseudoQueued);
  for (auto& copy : queued) {
    // Its operations and pseudo headers are in the summaries already; the
    // next playback takes them, and its placeholders go then.
    copy->state = nsImapPseudoCopy::State::Shelved;
    if (nsRefPtr<nsImapMailCopyState> state = copy->copyState.forget()) {
      if (copy->dst && state == copy->dst->mCopyState) copy->dst->OnCopyCompleted(state->mSrc, NS_ERROR_ABORT);
    }
    copy->snapshots.clear();
    copy->src = nullptr;
    copy->dst = nullptr;
  }
}
