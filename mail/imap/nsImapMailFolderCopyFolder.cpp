// Folder trees copied onto an IMAP server: each folder is made on the server
// below its new parent, then its messages follow (the server's COPY within
// one server, streamed otherwise). A move takes the source away only once
// every folder and message is stored; a failure on the way leaves the
// source whole. The copy service hears the end once.
#include <utility>
#include <vector>

#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIImapService.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsComponentManagerUtils.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// Copies or moves a tree of mail folders by working through a queue of source folders, each paired
// with its new parent. CopyFolderTree starts the walk; Next, Made, CopyMessages and the two stop
// callbacks then take one entry at a time through making, refreshing and copying, with mStep
// telling which callback is awaited. Children are queued once their parent exists, so the order is
// breadth first. When the queue runs out, RemoveSource deals with a move, and Finish reports
// through FolderCopyEnded. A lone saved search takes the short path through CopyVirtualFolder,
// which completes before it returns.
#define NS_IMAPFOLDERCOPYSTATE_IID {0x3f1c9a52, 0x7d40, 0x4b8e, {0xa1, 0x6c, 0x52, 0x0e, 0x9b, 0x37, 0xd4, 0x61}}

namespace {

// The calling thread as an event target, which the IMAP service calls below take along with their
// listener.
nsCOMPtr<nsIEventTarget> Here() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// Lists direct children only; deeper levels are reached because Made calls this again for each
// folder it handles. The strong references keep the children alive while the walk goes on.
std::vector<nsCOMPtr<nsIMsgFolder>> ChildrenOf(nsIMsgFolder* aFolder) {
  std::vector<nsCOMPtr<nsIMsgFolder>> children;
  nsCOMPtr<nsISimpleEnumerator> all;
  if (NS_FAILED(aFolder->GetSubFolders(getter_AddRefs(all))) || !all) return children;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(all->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    all->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    if (child) children.push_back(child);
  }
  return children;
}

nsCOMPtr<nsIMutableArray> MessagesOf(nsIMsgFolder* aFolder, nsIMsgWindow* aWindow) {
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  nsCOMPtr<nsISimpleEnumerator> all;
  if (!messages || NS_FAILED(aFolder->GetMessages(aWindow, getter_AddRefs(all))) || !all) return messages;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(all->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    all->GetNext(getter_AddRefs(item));
    // PR_FALSE asks the array for a strong reference, so the headers outlive the enumerator.
    if (item) messages->AppendElement(item, PR_FALSE);
  }
  return messages;
}

bool IsVirtual(nsIMsgFolder* aFolder) {
  uint32_t flags = 0;
  aFolder->GetFlags(&flags);
  return flags & nsMsgFolderFlags::Virtual;
}

// The folder-info properties of a summary (a saved search keeps its
// terms and scope there), through the folder or, where the folder does not
// hand out its folder info, its summary.
nsresult PropertiesOf(nsIMsgFolder* aFolder, nsIDBFolderInfo** aCopy) {
  if (NS_SUCCEEDED(aFolder->GetDBTransferInfo(aCopy)) && *aCopy) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  // The test is on db and not on rv: a summary handed out together with an error code is still
  // used. If no folder info comes of it, the caller gets that error, or NS_ERROR_FAILURE when the
  // calls claimed success.
  if (db) rv = db->GetDBFolderInfo(getter_AddRefs(info));
  if (!info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return info->GetPropertyCopy(aCopy);
}

nsresult TakeProperties(nsIMsgFolder* aFolder, nsIDBFolderInfo* aCopy) {
  if (NS_SUCCEEDED(aFolder->SetDBTransferInfo(aCopy))) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (db) rv = db->GetDBFolderInfo(getter_AddRefs(info));
  if (!info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = info->InitFromPropertyCopy(aCopy);
  // Marked valid before the commit, so that the mark is written out together with the properties.
  if (NS_SUCCEEDED(rv)) db->SetSummaryValid(PR_TRUE);
  if (NS_SUCCEEDED(rv)) rv = db->Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

// A saved search made again below aParent with its flags and summary; it
// has nothing on any server.
nsresult MakeVirtualBelow(nsIMsgFolder* aParent, nsIMsgFolder* aSrc, nsIMsgFolder** aMade) {
  // Without its summary the search itself would be lost.
  nsCOMPtr<nsIDBFolderInfo> properties;
  nsresult rv = PropertiesOf(aSrc, getter_AddRefs(properties));
  if (NS_FAILED(rv)) return rv;
  nsString name;
  aSrc->GetName(name);
  nsCOMPtr<nsIMsgFolder> made;
  // The properties were read before this point, so a source without a readable summary fails
  // before anything is added to the parent.
  rv = aParent->AddSubfolder(name, getter_AddRefs(made));
  if (NS_FAILED(rv) || !made) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  uint32_t flags = 0;
  aSrc->GetFlags(&flags);
  made->SetFlags(flags);
  made->SetPrettyName(name);
  rv = TakeProperties(made, properties);
  made->SetMsgDatabase(nullptr);
  if (NS_FAILED(rv)) {
    // Takes the half-made folder out of the tree again, so that a failure leaves no saved search
    // without its terms.
    aParent->PropagateDelete(made, PR_TRUE, nullptr);
    return rv;
  }
  // Announced only now, with flags, name and properties in place, so that listeners do not see an
  // unfinished folder.
  aParent->NotifyItemAdded(made);
  made.forget(aMade);
  return NS_OK;
}

}  // namespace

void nsImapMailFolder::FolderCopyEnded(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, nsIMsgFolder* aMade,
                                       nsIMsgCopyServiceListener* aListener, nsresult aStatus) {
  if (NS_FAILED(aStatus))
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("folder copy stopped, source kept: 0x%08x", unsigned(aStatus)));
  // The copy service knows the request by the folder it made, or by the
  // destination when none was made.
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  // Only one of the two is called from here: the listener is told directly just when the copy
  // service cannot be had.
  if (copier)
    copier->NotifyCompletion(aSrc, aMade ? aMade : aDst, aStatus);
  else if (aListener)
    aListener->OnStopCopy(aStatus);
}

// The walk over the source tree, one folder at a time: made on the server,
// its source brought up to date, its messages copied, then the next.
class nsImapFolderCopyState final : public nsIUrlListener, public nsIMsgCopyServiceListener {
 public:
  // The class carries an IID of its own so that IsFolderCopyStep can recognise it behind a plain
  // listener pointer.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAPFOLDERCOPYSTATE_IID)
  NS_DECL_ISUPPORTS

  nsImapFolderCopyState(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, bool aIsMove, nsIMsgWindow* aWindow,
                        nsIMsgCopyServiceListener* aListener)
      : mSrc(aSrc), mDst(aDst), mIsMove(aIsMove), mWindow(aWindow), mListener(aListener) {
    // The top folder is entry 0 and its new parent is the destination itself. Entries are appended
    // and stay in place until Finish, so mIndex remains valid as the queue grows.
    mQueue.push_back({aSrc, aDst});
  }
  void Next();

  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override;
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override;

 private:
  ~nsImapFolderCopyState() override = default;
  enum class Step { kIdle, kMake, kRefresh, kCopy, kDeleteSource, kDone };
  struct Pending {
    nsCOMPtr<nsIMsgFolder> src, parent;
  };
  // Goes on from the event loop instead of calling Next directly, so the stack does not deepen
  // with every folder and the callback that got here can unwind first. The runnable holds a
  // reference to this object until it has run.
  void Later() {
    nsCOMPtr<nsIRunnable> next = NS_NewRunnableMethod(this, &nsImapFolderCopyState::Next);
    NS_DispatchToCurrentThread(next);
  }
  void Made(nsresult aStatus);
  void CopyMessages();
  void RemoveSource();
  void Finish(nsresult aStatus);

  // mMade is the copy of the top folder, the one reported at the end. It stays null if the walk
  // fails before that folder is made.
  nsCOMPtr<nsIMsgFolder> mSrc, mDst, mMade;
  bool mIsMove;
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIMsgCopyServiceListener> mListener;
  std::vector<Pending> mQueue;
  size_t mIndex = 0;
  nsCOMPtr<nsIMsgFolder> mCurrent;  // the folder made for mQueue[mIndex]
  // Names the callback being waited for. It is set before the request goes out, since the answer
  // may come while the call is still running; a callback that does not fit the step is ignored.
  Step mStep = Step::kIdle;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsImapFolderCopyState, NS_IMAPFOLDERCOPYSTATE_IID)
NS_IMPL_ADDREF(nsImapFolderCopyState)
NS_IMPL_RELEASE(nsImapFolderCopyState)
NS_IMETHODIMP nsImapFolderCopyState::QueryInterface(REFNSIID aIID, void** aResult) {
  // Hands out the object's own class pointer under its private IID, with no cast to an interface,
  // which is what lets IsFolderCopyStep cast the void pointer straight back.
  if (aResult && aIID.Equals(NS_GET_IID(nsImapFolderCopyState))) {
    AddRef();
    *aResult = this;
    return NS_OK;
  }
  return tw::QueryInterfaceList<nsImapFolderCopyState, nsIUrlListener, nsIMsgCopyServiceListener>(this, aIID,
                                                                                                  aResult);
}

void nsImapFolderCopyState::Next() {
  if (mStep == Step::kDone) return;
  // Every entry has been made and copied. This is the only way to RemoveSource, so a failed
  // folder, which ends in Finish, cannot lead to the source being deleted.
  if (mIndex >= mQueue.size()) {
    RemoveSource();
    return;
  }
  const Pending& item = mQueue[mIndex];
  mCurrent = nullptr;
  if (IsVirtual(item.src)) {
    // A saved search inside the tree comes along without the server.
    nsCOMPtr<nsIMsgFolder> made;
    nsresult rv = MakeVirtualBelow(item.parent, item.src, getter_AddRefs(made));
    if (NS_FAILED(rv)) return Finish(rv);
    // Entry 0 can itself be a saved search, and then this is the folder to report.
    if (mIndex == 0) mMade = made;
    ++mIndex;
    return Later();
  }
  nsString name;
  item.src->GetName(name);
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  mStep = Step::kMake;
  // The answer arrives in OnStopRunningUrl, where kMake leads on to Made. Only a refusal to start
  // is handled here.
  if (NS_SUCCEEDED(rv)) rv = service->EnsureFolderExists(Here(), item.parent, name, this, nullptr);
  if (NS_FAILED(rv)) Finish(rv);
}

NS_IMETHODIMP nsImapFolderCopyState::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  // Finish can lead to the last outside reference being dropped, so the object holds itself until
  // the switch is done.
  nsRefPtr<nsImapFolderCopyState> keep = this;
  switch (mStep) {
    case Step::kMake:
      Made(aExitCode);
      break;
    case Step::kRefresh:
      if (NS_FAILED(aExitCode))
        Finish(aExitCode);
      else
        CopyMessages();
      break;
    case Step::kDeleteSource:
      // The server has deleted the folder, so the local tree follows. On failure the local source
      // stays as it is and the error becomes the result of the whole copy.
      if (NS_SUCCEEDED(aExitCode)) {
        nsCOMPtr<nsIMsgFolder> parent;
        mSrc->GetParent(getter_AddRefs(parent));
        nsCOMPtr<nsIMutableArray> one = do_CreateInstance(NS_ARRAY_CONTRACTID);
        if (parent && one) {
          one->AppendElement(mSrc, PR_FALSE);
          nsImapMailFolder::RemoveDeletedSubFolders(parent, one, mWindow);
        }
      }
      Finish(aExitCode);
      break;
    default:
      break;
  }
  return NS_OK;
}

void nsImapFolderCopyState::Made(nsresult aStatus) {
  if (NS_FAILED(aStatus)) return Finish(aStatus);
  // A copy, not a reference: the push_back below can move the queue's storage while item is still
  // in use.
  const Pending item = mQueue[mIndex];
  nsString name;
  item.src->GetName(name);
  // The URL returns only a status, so the new folder is looked up by name below its parent.
  // Success without such a child counts as a failure, because there would be nowhere to put the
  // messages.
  item.parent->GetChildNamed(name, getter_AddRefs(mCurrent));
  if (!mCurrent) return Finish(NS_ERROR_FAILURE);
  if (mIndex == 0) mMade = mCurrent;
  // Queued behind all entries already waiting. For a top folder A with children B and C, and D
  // below B, the order is A, B, C, D; D is added while B is handled, with the new B as its parent.
  for (const auto& child : ChildrenOf(item.src)) mQueue.push_back({child, mCurrent});
  // The source's summary is what gets copied: an IMAP source learns what
  // its server holds first, so a move leaves nothing behind unseen.
  nsCOMPtr<nsIMsgImapMailFolder> imapSrc = do_QueryInterface(item.src);
  // A Noselect folder cannot be opened with SELECT, so it skips the refresh, as does a source that
  // is not on IMAP.
  PRBool noSelect = PR_FALSE;
  item.src->GetFlag(nsMsgFolderFlags::ImapNoselect, &noSelect);
  if (imapSrc && !noSelect) {
    nsresult rv;
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
    mStep = Step::kRefresh;
    if (NS_SUCCEEDED(rv)) rv = service->SelectFolder(Here(), item.src, this, mWindow, nullptr);
    if (NS_FAILED(rv)) Finish(rv);
    return;
  }
  CopyMessages();
}

void nsImapFolderCopyState::CopyMessages() {
  nsIMsgFolder* src = mQueue[mIndex].src;
  nsCOMPtr<nsIMutableArray> messages = MessagesOf(src, mWindow);
  uint32_t count = 0;
  if (messages) messages->GetLength(&count);
  // Nothing to copy means no OnStopCopy will come, so the walk has to move itself on.
  if (!count) {
    ++mIndex;
    mStep = Step::kIdle;
    return Later();
  }
  // Always a copy: a move's source goes as a whole at the end.
  mStep = Step::kCopy;
  // Held locally because OnStopCopy may run inside the call, and through Finish it clears
  // mCurrent.
  nsCOMPtr<nsIMsgFolder> target = mCurrent;
  nsresult rv = target->CopyMessages(src, messages, PR_FALSE, mWindow, this, PR_TRUE, PR_FALSE);
  // If the step has already changed, OnStopCopy has handled the outcome and the return value must
  // not end the copy a second time.
  if (NS_FAILED(rv) && mStep == Step::kCopy) Finish(rv);
}

NS_IMETHODIMP nsImapFolderCopyState::OnStopCopy(nsresult aStatus) {
  // Leaving kCopy on the first call makes a repeated notification harmless: without this, mIndex
  // would advance twice and a folder would be skipped.
  if (mStep != Step::kCopy) return NS_OK;
  mStep = Step::kIdle;
  if (NS_FAILED(aStatus)) {
    Finish(aStatus);
    return NS_OK;
  }
  ++mIndex;
  Later();
  return NS_OK;
}

void nsImapFolderCopyState::RemoveSource() {
  if (!mIsMove) return Finish(NS_OK);
  nsCOMPtr<nsIMsgFolder> parent;
  mSrc->GetParent(getter_AddRefs(parent));
  if (!parent) return Finish(NS_ERROR_FAILURE);
  nsCOMPtr<nsIMsgImapMailFolder> imapSrc = do_QueryInterface(mSrc);
  // A saved search is excluded even when its class is an IMAP folder, because the server knows
  // nothing of it. It goes the local way below, like a source from another kind of account.
  if (imapSrc && !IsVirtual(mSrc)) {
    // Deleted on its server with its children; it leaves the tree when
    // the server let it go.
    nsresult rv;
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
    mStep = Step::kDeleteSource;
    if (NS_SUCCEEDED(rv)) rv = service->DeleteFolder(Here(), mSrc, this, mWindow, nullptr);
    if (NS_FAILED(rv)) Finish(rv);
    return;
  }
  Finish(parent->PropagateDelete(mSrc, PR_TRUE, mWindow));
}

void nsImapFolderCopyState::Finish(nsresult aStatus) {
  // The first result wins; later calls do nothing, which is what keeps the report to a single one.
  if (mStep == Step::kDone) return;
  mStep = Step::kDone;
  // mIndex counts from 0 and the message from 1: a stop at index 2 with five entries queued reads
  // "folder 3 of 5". The total covers the folders found so far. A failure while deleting the
  // source comes after the last entry and is not logged here.
  if (NS_FAILED(aStatus) && mIndex < mQueue.size())
    PR_LOG(IMAPLog(), PR_LOG_WARNING, ("folder copy stopped at folder %zu of %zu", mIndex + 1, mQueue.size()));
  nsImapMailFolder::FolderCopyEnded(mSrc, mDst, mMade, mListener, aStatus);
  // Releases the folders still queued; the report above has already been made.
  mQueue.clear();
  mCurrent = nullptr;
}

NS_IMETHODIMP nsImapMailFolder::Delete() {
  // The summary file is removed below, so the database on it is closed first.
  ForceDBClosed();
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv) || !path) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> summary;
  PRBool exists = PR_FALSE;
  if (NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary &&
      NS_SUCCEEDED(summary->Exists(&exists)) && exists)
    summary->Remove(PR_FALSE);
  exists = PR_FALSE;
  // A file that is already gone is no error: rv then still holds the success of GetFilePath.
  if (NS_SUCCEEDED(path->Exists(&exists)) && exists) rv = path->Remove(PR_FALSE);
  return rv;
}

bool nsImapMailFolder::IsFolderCopyStep(nsIMsgCopyServiceListener* aListener) {
  if (!aListener) return false;
  void* step = nullptr;
  if (NS_FAILED(aListener->QueryInterface(NS_GET_IID(nsImapFolderCopyState), &step)) || !step) return false;
  // QueryInterface added a reference that only served the test, so it is given back at once.
  static_cast<nsImapFolderCopyState*>(step)->Release();
  return true;
}

nsresult nsImapMailFolder::CopyFolderTree(nsIMsgFolder* aSrcFolder, bool aIsMove, nsIMsgWindow* aMsgWindow,
                                          nsIMsgCopyServiceListener* aListener) {
  if (WeAreOffline()) return NS_ERROR_OFFLINE;  // the folders are made on the server
  // This reference covers the first Next call, which may already finish. Errors from the walk are
  // reported through FolderCopyEnded, so after this point the caller gets NS_OK.
  nsRefPtr<nsImapFolderCopyState> copy = new nsImapFolderCopyState(aSrcFolder, this, aIsMove, aMsgWindow, aListener);
  copy->Next();
  return NS_OK;
}

nsresult nsImapMailFolder::CopyVirtualFolder(nsIMsgFolder* aSrcFolder, bool aIsMove, nsIMsgWindow* aMsgWindow,
                                             nsIMsgCopyServiceListener* aListener) {
  nsCOMPtr<nsIMsgFolder> made;
  nsresult rv = MakeVirtualBelow(this, aSrcFolder, getter_AddRefs(made));
  if (NS_SUCCEEDED(rv) && aIsMove) {
    nsCOMPtr<nsIMsgFolder> oldParent;
    aSrcFolder->GetParent(getter_AddRefs(oldParent));
    if (oldParent) oldParent->PropagateDelete(aSrcFolder, PR_TRUE, aMsgWindow);
  }
  // Tested after the move block, which itself runs only on success, so a failed copy leaves the
  // source in place. No end is reported here, as the caller gets the error instead.
  if (NS_FAILED(rv)) return rv;  // the copy service ends a refused request
  FolderCopyEnded(aSrcFolder, this, made, aListener, NS_OK);
  return NS_OK;
}
