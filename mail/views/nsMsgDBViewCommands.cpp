// Commands on the selection, junk by hand and the junk actions, copy,
// move and delete, and navigation between messages.
#include <algorithm>
#include <cstring>

#include "nsIArray.h"
#include "nsIMessenger.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgThread.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISpamSettings.h"
#include "nsMemory.h"
#include "nsMsgDBView.h"
#include "nsMsgDBViewServices.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Ends the view's delete in progress when a move's copy fails, so later
// deletes are not refused for good.
class nsMsgViewCopyListener final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgViewCopyListener(nsMsgDBView* aView) : mView(aView) {}
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  // A successful copy changes nothing here, so the rows recorded for a move stay pending until
  // OnDeleteCompleted is called on the view. On failure, passing PR_FALSE makes that method skip
  // the row removal and only clear the pending state.
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    if (NS_FAILED(aStatus) && mView) mView->OnDeleteCompleted(PR_FALSE);
    return NS_OK;
  }

 private:
  // The destructor is private because the object is reference counted: the last Release destroys
  // it, and an instance on the stack or an outside delete does not compile.
  ~nsMsgViewCopyListener() = default;
  // This strong reference keeps the view alive while the copy runs, so OnStopCopy can still call
  // it after the caller has let go of the view.
  nsCOMPtr<nsIMsgDBView> mView;
};
NS_IMPL_ISUPPORTS(nsMsgViewCopyListener, nsIMsgCopyServiceListener)

namespace {
// Gate for ApplyCommandToIndices. A command added here also needs a case in that method's row loop
// or in its IMAP step, otherwise it is accepted, does nothing and reports success. undeleteMsg,
// for instance, has no case in the row loop and acts only in the IMAP step.
bool IsCommandPerRow(nsMsgViewCommandTypeValue aCommand) {
  switch (aCommand) {
    case nsMsgViewCommandType::markMessagesRead:
    case nsMsgViewCommandType::markMessagesUnread:
    case nsMsgViewCommandType::toggleMessageRead:
    case nsMsgViewCommandType::flagMessages:
    case nsMsgViewCommandType::unflagMessages:
    case nsMsgViewCommandType::markThreadRead:
    case nsMsgViewCommandType::junk:
    case nsMsgViewCommandType::unjunk:
    case nsMsgViewCommandType::undeleteMsg:
    case nsMsgViewCommandType::deleteMsg:
    case nsMsgViewCommandType::deleteNoTrash:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Tells whether a command on the selection has a message to act on. A selection made up only of
// dummy rows gives false, and so does a view without a tree selection, even when a message is
// being displayed.
bool nsMsgDBView::SelectionHasMessageRow() {
  if (!mTreeSelection) return false;
  int32_t ranges = 0;
  mTreeSelection->GetRangeCount(&ranges);
  if (ranges <= 0) return false;
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  for (nsMsgViewIndex row : rows)
    if (!(mFlags[row] & nsMsgViewRowFlags::Dummy)) return true;
  return false;
}

// For a local folder the answer is true whatever the rows are, even for an empty list. Otherwise a
// single row with the Offline flag is enough, so true does not mean that the whole selection can
// be read offline.
bool nsMsgDBView::OfflineMessageSelected(const std::vector<nsMsgViewIndex>& aRows) {
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (local) return true;
  for (nsMsgViewIndex row : aRows)
    if (mFlags[row] & nsMsgMessageFlags::Offline) return true;
  return false;
}

// Start row for navigation. With a tree selection its current row is used, and a negative value
// becomes nsMsgViewIndex_None, because the index type is unsigned. Without one, the row of the
// displayed message stands in for it.
nsMsgViewIndex nsMsgDBView::CurrentIndex() {
  if (mTreeSelection) {
    int32_t current = -1;
    mTreeSelection->GetCurrentIndex(&current);
    return current < 0 ? nsMsgViewIndex_None : nsMsgViewIndex(current);
  }
  return FindViewIndex(mCurrentlyDisplayedMessage);
}

// Decides whether a command is enabled, without running it. A command missing from the switch
// fails and leaves aSelectable unwritten, so callers must check the result before they read the
// flag.
NS_IMETHODIMP nsMsgDBView::GetCommandStatus(nsMsgViewCommandTypeValue aCommand, PRBool* aSelectable,
                                            nsMsgViewCommandCheckStateValue*) {
  NS_ENSURE_ARG_POINTER(aSelectable);
  bool messageRow = SelectionHasMessageRow();
  bool canDelete = true;
  // The folder is asked only when there is one and the view is not news. In the other cases
  // canDelete keeps its starting value of true, and deleting depends on the rows alone.
  if (mFolder && !mIsNews) {
    PRBool can = PR_TRUE;
    mFolder->GetCanDeleteMessages(&can);
    canDelete = can;
  }
  switch (aCommand) {
    case nsMsgViewCommandType::markMessagesRead:
    case nsMsgViewCommandType::markMessagesUnread:
    case nsMsgViewCommandType::toggleMessageRead:
    case nsMsgViewCommandType::flagMessages:
    case nsMsgViewCommandType::unflagMessages:
    case nsMsgViewCommandType::toggleThreadWatched:
    case nsMsgViewCommandType::markThreadRead:
    case nsMsgViewCommandType::downloadSelectedForOffline:
      *aSelectable = messageRow;
      return NS_OK;
    case nsMsgViewCommandType::deleteMsg:
    case nsMsgViewCommandType::deleteNoTrash:
      *aSelectable = messageRow && canDelete;
      return NS_OK;
    case nsMsgViewCommandType::markAllRead:
    case nsMsgViewCommandType::downloadFlaggedForOffline:
      *aSelectable = PR_TRUE;
      return NS_OK;
    // While online, a selected message is enough. While offline, OfflineMessageSelected must also
    // find a local folder or at least one row with the Offline flag.
    case nsMsgViewCommandType::cmdRequiringMsgBody: {
      std::vector<nsMsgViewIndex> rows;
      GetSelectedIndices(rows);
      *aSelectable = messageRow && (!WeAreOffline() || OfflineMessageSelected(rows));
      return NS_OK;
    }
    case nsMsgViewCommandType::junk:
    case nsMsgViewCommandType::unjunk:
      *aSelectable = messageRow && !mIsNews;
      return NS_OK;
    // This depends on the whole view and not on the selection: there must be rows, and the server
    // must be able to search messages. canSearch starts false, so a view without a folder or
    // server leaves the command disabled.
    case nsMsgViewCommandType::runJunkControls: {
      PRBool canSearch = PR_FALSE;
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (mFolder) mFolder->GetServer(getter_AddRefs(server));
      if (server) server->GetCanSearchMessages(&canSearch);
      *aSelectable = !mKeys.empty() && canSearch;
      return NS_OK;
    }
    case nsMsgViewCommandType::applyFilters:
      *aSelectable = !mKeys.empty() && !mIsNews;
      return NS_OK;
    case nsMsgViewCommandType::deleteJunk:
      *aSelectable = !mKeys.empty() && canDelete;
      return NS_OK;
    default:
      return NS_ERROR_FAILURE;
  }
}

// Runs a command on the current selection or on the whole view. The selection is read once, before
// the switch, so each case works from the rows as they were when the command came in.
NS_IMETHODIMP nsMsgDBView::DoCommand(nsMsgViewCommandTypeValue aCommand) {
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  switch (aCommand) {
    case nsMsgViewCommandType::markMessagesRead:
    case nsMsgViewCommandType::markMessagesUnread:
    case nsMsgViewCommandType::toggleMessageRead:
    case nsMsgViewCommandType::flagMessages:
    case nsMsgViewCommandType::unflagMessages:
    case nsMsgViewCommandType::deleteMsg:
    case nsMsgViewCommandType::deleteNoTrash:
    case nsMsgViewCommandType::markThreadRead:
    case nsMsgViewCommandType::junk:
    case nsMsgViewCommandType::unjunk:
    case nsMsgViewCommandType::undeleteMsg:
      // With nothing selected, rows.data() may be null. ApplyCommandToIndices returns on a count
      // of zero before it touches the pointer.
      return ApplyCommandToIndices(aCommand, rows.data(), int32_t(rows.size()));
    case nsMsgViewCommandType::toggleThreadWatched:
      return SetThreadWatched(rows);
    case nsMsgViewCommandType::markAllRead:
      return mFolder ? mFolder->MarkAllMessagesRead() : NS_OK;
    case nsMsgViewCommandType::expandAll:
      ExpandAll();
      // Besides expanding the rows, the choice is stored in the view flags. collapseAll clears the
      // same bit, so the flag and the rows shown have to be changed together.
      SetViewFlags(mViewFlags | nsMsgViewFlagsType::kExpandAll);
      if (mTree) mTree->Invalidate();
      return NS_OK;
    case nsMsgViewCommandType::collapseAll:
      CollapseAll();
      SetViewFlags(mViewFlags & ~nsMsgViewFlagsType::kExpandAll);
      if (mTree) mTree->Invalidate();
      return NS_OK;
    case nsMsgViewCommandType::selectAll:
      if (!mTreeSelection || !mTree) return NS_OK;
      // Threads are expanded first because SelectAll covers only the rows the tree has at that
      // moment. Messages inside collapsed threads would otherwise be left out of the selection.
      if (Threaded()) ExpandAll();
      mTreeSelection->SelectAll();
      mTree->Invalidate();
      return NS_OK;
    case nsMsgViewCommandType::downloadSelectedForOffline:
    case nsMsgViewCommandType::downloadFlaggedForOffline: {
      if (!mFolder || !mDatabase) return NS_OK;
      nsCOMPtr<nsIMutableArray> hdrs = do_CreateInstance(NS_ARRAY_CONTRACTID);
      if (!hdrs) return NS_ERROR_OUT_OF_MEMORY;
      if (aCommand == nsMsgViewCommandType::downloadSelectedForOffline) {
        for (nsMsgViewIndex row : rows) {
          nsCOMPtr<nsIMsgDBHdr> hdr;
          // Rows that already carry the Offline flag are skipped, so they are not downloaded
          // again. A row whose header cannot be found is passed over without failing the command.
          if ((mFlags[row] & nsMsgMessageFlags::Offline) ||
              NS_FAILED(GetMsgHdrForViewIndex(row, getter_AddRefs(hdr))) || !hdr)
            continue;
          hdrs->AppendElement(hdr, PR_FALSE);
        }
      } else {
        nsCOMPtr<nsISimpleEnumerator> e;
        // Flagged messages are looked up in the database and not in the rows, so those without a
        // row in this view are found as well.
        mDatabase->EnumerateMessages(getter_AddRefs(e));
        PRBool more = PR_FALSE;
        while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
          nsCOMPtr<nsISupports> item;
          e->GetNext(getter_AddRefs(item));
          nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
          uint32_t flags = 0;
          if (hdr) hdr->GetFlags(&flags);
          // Both bits are masked and the result must equal Marked alone: a flagged message without
          // a local copy passes, while Marked plus Offline does not. A missing header leaves flags
          // at 0, which also fails the test, so no null is appended.
          if ((flags & (nsMsgMessageFlags::Marked | nsMsgMessageFlags::Offline)) == nsMsgMessageFlags::Marked)
            hdrs->AppendElement(hdr, PR_FALSE);
        }
      }
      nsCOMPtr<nsIMsgWindow> window = Window();
      return mFolder->DownloadMessagesForOffline(hdrs, window);
    }
    case nsMsgViewCommandType::selectThread:
      return ExpandAndSelectThread();
    case nsMsgViewCommandType::selectFlagged:
      if (!mTreeSelection) return NS_OK;
      // Select events are held back while rows are toggled one by one, so listeners do not react
      // to each half-built selection. They must be let through again at the end, or later
      // selection changes would go unnoticed.
      mTreeSelection->SetSelectEventsSuppressed(PR_TRUE);
      mTreeSelection->ClearSelection();
      for (nsMsgViewIndex i = 0; i < mKeys.size(); i++)
        if (mFlags[i] & nsMsgMessageFlags::Marked) mTreeSelection->ToggleSelect(int32_t(i));
      mTreeSelection->SetSelectEventsSuppressed(PR_FALSE);
      return NS_OK;
    default:
      return NS_ERROR_UNEXPECTED;
  }
}

// Only copy and move take a destination folder. Any other command is refused before the selection
// is read.
NS_IMETHODIMP nsMsgDBView::DoCommandWithFolder(nsMsgViewCommandTypeValue aCommand, nsIMsgFolder* aDestFolder) {
  NS_ENSURE_ARG_POINTER(aDestFolder);
  if (aCommand != nsMsgViewCommandType::copyMessages && aCommand != nsMsgViewCommandType::moveMessages)
    return NS_ERROR_UNEXPECTED;
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  return CopyMessages(aCommand, rows.data(), int32_t(rows.size()), aDestFolder);
}

// Changes the row's own flags first, then the database, then reports the row. Marking a message
// read also drops its New flag, and marking it unread does not bring New back. Without a database
// the row still changes on screen, but the caller gets an error.
nsresult nsMsgDBView::SetReadByIndex(nsMsgViewIndex aIndex, bool aRead) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  if (aRead) SetRowFlags(aIndex, (mFlags[aIndex] | nsMsgMessageFlags::Read) & ~nsMsgMessageFlags::New);
  else AndRowFlags(aIndex, ~uint32_t(nsMsgMessageFlags::Read));
  nsresult rv = mDatabase ? mDatabase->MarkRead(mKeys[aIndex], aRead, this) : NS_ERROR_NULL_POINTER;
  NoteChange(aIndex, 1, kChangeChanged);
  if (Threaded()) {
    // In a threaded view the top row of the thread is reported as changed too, unless it is the
    // row just handled, which has already been reported.
    nsMsgViewIndex top = ThreadIndexOfMsg(mKeys[aIndex], aIndex);
    if (top != nsMsgViewIndex_None && top != aIndex) NoteChange(top, 1, kChangeChanged);
  }
  return rv;
}

// Works like SetReadByIndex for the Marked flag, except that only the message's own row is
// reported and the thread's top row is left alone.
nsresult nsMsgDBView::SetFlaggedByIndex(nsMsgViewIndex aIndex, bool aFlagged) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  if (aFlagged) OrRowFlags(aIndex, nsMsgMessageFlags::Marked);
  else AndRowFlags(aIndex, ~uint32_t(nsMsgMessageFlags::Marked));
  nsresult rv = mDatabase ? mDatabase->MarkMarked(mKeys[aIndex], aFlagged, this) : NS_ERROR_NULL_POINTER;
  NoteChange(aIndex, 1, kChangeChanged);
  return rv;
}

// Sets the read state of every message the thread holds in the database, including those without a
// row because the thread is collapsed. Keys are appended to aChanged, which is never cleared here,
// so a caller can gather several threads in one list.
nsresult nsMsgDBView::SetThreadOfMsgReadByIndex(nsMsgViewIndex aIndex, std::vector<nsMsgKey>& aChanged,
                                                bool aRead) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  nsCOMPtr<nsIMsgThread> thread;
  nsresult rv = GetThreadContainingIndex(aIndex, getter_AddRefs(thread));
  if (NS_FAILED(rv) || !thread) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t n = 0;
  thread->GetNumChildren(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    thread->GetChildHdrAt(int32_t(i), getter_AddRefs(hdr));
    if (!hdr) continue;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    PRBool read = PR_FALSE;
    mDatabase->IsRead(key, &read);
    // Messages already in the wanted state are skipped, so aChanged lists real changes only. For a
    // thread of five with two unread, marking it read adds two keys, and a second selected row of
    // the same thread then adds none.
    if (bool(read) == aRead) continue;
    mDatabase->MarkHdrRead(hdr, aRead, nullptr);
    aChanged.push_back(key);
  }
  return NS_OK;
}

// The thread of the first row decides the direction for the whole selection, and threads in the
// other state are left as they are. If the first thread is watched and the second is not, the
// first becomes unwatched and the second does not change.
nsresult nsMsgDBView::SetThreadWatched(const std::vector<nsMsgViewIndex>& aRows) {
  if (aRows.empty() || !mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgThread> first;
  GetThreadContainingIndex(aRows[0], getter_AddRefs(first));
  uint32_t firstFlags = 0;
  if (first) first->GetFlags(&firstFlags);
  bool watched = (firstFlags & nsMsgMessageFlags::Watched) != 0;
  // The index is tested before it is decremented, so the unsigned counter ends at zero without
  // wrapping: three rows are visited as 2, 1, 0.
  for (size_t i = aRows.size(); i-- > 0;) {
    nsMsgViewIndex top = Threaded() ? ThreadIndexOfMsg(mKeys[aRows[i]], aRows[i]) : aRows[i];
    if (top == nsMsgViewIndex_None) top = aRows[i];
    nsCOMPtr<nsIMsgThread> thread;
    if (NS_FAILED(GetThreadContainingIndex(top, getter_AddRefs(thread))) || !thread) continue;
    uint32_t flags = 0;
    thread->GetFlags(&flags);
    // The flags are read again for each row. When two selected rows belong to one thread, the
    // second finds the state already changed and is skipped, so the thread is not toggled back.
    if (bool(flags & nsMsgMessageFlags::Watched) != watched) continue;
    nsMsgKey threadKey = nsMsgKey_None;
    thread->GetThreadKey(&threadKey);
    NoteChange(top, 1, kChangeChanged);
    mDatabase->MarkThreadWatched(thread, threadKey, !watched, this);
  }
  return NS_OK;
}

// Toggles whole threads, with the first row's thread setting the direction as in SetThreadWatched.
// aIgnored returns the new state and aThreadIndex the top row of the last thread changed, which
// NavigateFromPos uses as its next starting point. With no rows or no database they stay false and
// nsMsgViewIndex_None.
nsresult nsMsgDBView::ToggleIgnored(const std::vector<nsMsgViewIndex>& aRows, nsMsgViewIndex* aThreadIndex,
                                    bool* aIgnored) {
  *aIgnored = false;
  *aThreadIndex = nsMsgViewIndex_None;
  if (aRows.empty() || !mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgThread> first;
  GetThreadContainingIndex(aRows[0], getter_AddRefs(first));
  uint32_t firstFlags = 0;
  if (first) first->GetFlags(&firstFlags);
  bool ignored = (firstFlags & nsMsgMessageFlags::Ignored) != 0;
  for (size_t i = aRows.size(); i-- > 0;) {
    // Collapsing a thread in an earlier pass shortens the row list, so an index that was valid at
    // the start may now lie past the end.
    if (!IsValidIndex(aRows[i])) continue;
    nsMsgViewIndex top = Threaded() ? ThreadIndexOfMsg(mKeys[aRows[i]], aRows[i]) : aRows[i];
    if (top == nsMsgViewIndex_None) top = aRows[i];
    nsCOMPtr<nsIMsgThread> thread;
    if (NS_FAILED(GetThreadContainingIndex(top, getter_AddRefs(thread))) || !thread) continue;
    uint32_t flags = 0;
    thread->GetFlags(&flags);
    if (bool(flags & nsMsgMessageFlags::Ignored) != ignored) continue;
    nsMsgKey threadKey = nsMsgKey_None;
    thread->GetThreadKey(&threadKey);
    // Only a thread that is about to be ignored is marked read and collapsed. When the ignored
    // state is lifted, its messages stay read and the row is not expanded again.
    if (!ignored) {
      std::vector<nsMsgKey> changed;
      SetThreadOfMsgReadByIndex(top, changed, true);
      uint32_t removed = 0;
      CollapseByIndex(top, &removed);
    }
    NoteChange(top, 1, kChangeChanged);
    mDatabase->MarkThreadIgnored(thread, threadKey, !ignored, this);
    *aThreadIndex = top;
  }
  *aIgnored = !ignored;
  return NS_OK;
}

// Counterpart of ToggleIgnored for single messages: the state is kept on the message header, so no
// thread top is looked up and nothing is marked read or collapsed. If the first row has no header,
// there is no direction to follow and the call ends with the default results.
nsresult nsMsgDBView::ToggleSubthreadIgnored(const std::vector<nsMsgViewIndex>& aRows, nsMsgViewIndex* aIndex,
                                             bool* aIgnored) {
  *aIgnored = false;
  *aIndex = nsMsgViewIndex_None;
  if (aRows.empty() || !mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> firstHdr;
  if (NS_FAILED(GetMsgHdrForViewIndex(aRows[0], getter_AddRefs(firstHdr))) || !firstHdr) return NS_OK;
  PRBool firstIgnored = PR_FALSE;
  firstHdr->GetIsIgnored(&firstIgnored);
  for (size_t i = aRows.size(); i-- > 0;) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(GetMsgHdrForViewIndex(aRows[i], getter_AddRefs(hdr))) || !hdr) continue;
    PRBool ignored = PR_FALSE;
    hdr->GetIsIgnored(&ignored);
    if (bool(ignored) != bool(firstIgnored)) continue;
    mDatabase->MarkHeaderIgnored(hdr, !firstIgnored, this);
    NoteChange(aRows[i], 1, kChangeChanged);
    *aIndex = aRows[i];
  }
  *aIgnored = !firstIgnored;
  return NS_OK;
}

// Common path for commands that act on rows. Deletes branch off early. The others change the local
// state row by row with folder notifications off, and for an IMAP folder the change is then sent
// to the server for all collected keys together.
nsresult nsMsgDBView::ApplyCommandToIndices(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices,
                                            int32_t aCount) {
  if (aCount <= 0) return NS_OK;
  if (!IsCommandPerRow(aCommand)) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMsgFolder> folder;
  GetFolderForViewIndex(aIndices[0], getter_AddRefs(folder));
  nsCOMPtr<nsIMsgWindow> window = Window();
  // Deletes leave before the notifications are switched off and before the junk count is raised,
  // because ProcessIndicesWithArray keeps its own pending state.
  if (aCommand == nsMsgViewCommandType::deleteMsg || aCommand == nsMsgViewCommandType::deleteNoTrash)
    return ProcessIndicesWithArray(window, aIndices, aCount, aCommand == nsMsgViewCommandType::deleteNoTrash);
  nsCOMPtr<nsIJunkMailPlugin> junkPlugin;
  if (aCommand == nsMsgViewCommandType::junk || aCommand == nsMsgViewCommandType::unjunk) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (folder) folder->GetServer(getter_AddRefs(server));
    nsCOMPtr<nsIMsgFilterPlugin> plugin;
    if (server) server->GetSpamFilterPlugin(getter_AddRefs(plugin));
    junkPlugin = do_QueryInterface(plugin);
    // Without a junk plugin the command fails here, before a key is stored, the count is raised or
    // a row is touched.
    if (!junkPlugin) return NS_ERROR_FAILURE;
    // Keys are stored and not row numbers, because the junk actions run later, from
    // OnMessageClassified, and rows can have moved by then. unjunk stores none, so a batch of only
    // unjunk commands ends without any action.
    if (aCommand == nsMsgViewCommandType::junk)
      for (int32_t i = 0; i < aCount; i++)
        if (IsValidIndex(aIndices[i])) mJunkKeys.push_back(mKeys[aIndices[i]]);
    // The count covers the whole batch before the first message goes to the plugin. If it were
    // raised one message at a time, an early answer could bring it to zero and start the junk
    // actions on part of the batch.
    mNumMessagesRemainingInBatch += uint32_t(aCount);
  }
  // Every path from here reaches the matching call after the loop. A return added in between would
  // leave the folder's notifications switched off.
  if (folder) folder->EnableNotifications(0, PR_FALSE, PR_TRUE);
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(folder);
  std::vector<nsMsgKey> imapKeys;
  // The keys are taken before the loop, while the indices still point at the rows the caller
  // chose. For markThreadRead the list starts empty, and SetThreadOfMsgReadByIndex fills it with
  // the messages it really changed, which can include ones without a row.
  if (imap && aCommand != nsMsgViewCommandType::markThreadRead)
    for (int32_t i = 0; i < aCount; i++)
      if (IsValidIndex(aIndices[i])) imapKeys.push_back(mKeys[aIndices[i]]);
  nsresult result = NS_OK;
  // One bad row does not stop the others. The result holds the last failure seen, so an error can
  // be returned although most of the rows were changed.
  for (int32_t i = 0; i < aCount; i++) {
    nsMsgViewIndex row = aIndices[i];
    if (!IsValidIndex(row)) {
      result = NS_MSG_INVALID_DBVIEW_INDEX;
      continue;
    }
    nsresult rv = NS_OK;
    switch (aCommand) {
      case nsMsgViewCommandType::markMessagesRead:
        rv = SetReadByIndex(row, true);
        break;
      case nsMsgViewCommandType::markMessagesUnread:
        rv = SetReadByIndex(row, false);
        break;
      case nsMsgViewCommandType::toggleMessageRead:
        rv = SetReadByIndex(row, !(mFlags[row] & nsMsgMessageFlags::Read));
        break;
      case nsMsgViewCommandType::flagMessages:
        rv = SetFlaggedByIndex(row, true);
        break;
      case nsMsgViewCommandType::unflagMessages:
        rv = SetFlaggedByIndex(row, false);
        break;
      case nsMsgViewCommandType::markThreadRead:
        rv = SetThreadOfMsgReadByIndex(row, imapKeys, true);
        break;
      case nsMsgViewCommandType::junk:
        rv = SetMsgHdrJunkStatus(junkPlugin, row, nsIJunkMailPlugin::JUNK);
        break;
      case nsMsgViewCommandType::unjunk:
        rv = SetMsgHdrJunkStatus(junkPlugin, row, nsIJunkMailPlugin::GOOD);
        break;
      // undeleteMsg ends up here and has no effect on the rows themselves. Its work is the flag
      // change sent to the server below, so for a folder that is not IMAP it does nothing.
      default:
        break;
    }
    if (NS_FAILED(rv)) result = rv;
  }
  if (folder) folder->EnableNotifications(0, PR_TRUE, PR_TRUE);
  if (imap) {
    const nsMsgKey* keys = imapKeys.data();
    uint32_t n = uint32_t(imapKeys.size());
    switch (aCommand) {
      case nsMsgViewCommandType::markMessagesRead:
      case nsMsgViewCommandType::markThreadRead:
        imap->StoreImapFlags(0x1, PR_TRUE, keys, n, nullptr);
        break;
      case nsMsgViewCommandType::markMessagesUnread:
        imap->StoreImapFlags(0x1, PR_FALSE, keys, n, nullptr);
        break;
      case nsMsgViewCommandType::toggleMessageRead: {
        PRBool read = PR_FALSE;
        if (mDatabase && IsValidIndex(aIndices[0])) mDatabase->IsRead(mKeys[aIndices[0]], &read);
        imap->StoreImapFlags(0x1, read, keys, n, nullptr);
        break;
      }
      case nsMsgViewCommandType::flagMessages:
        imap->StoreImapFlags(0x4, PR_TRUE, keys, n, nullptr);
        break;
      case nsMsgViewCommandType::unflagMessages:
        imap->StoreImapFlags(0x4, PR_FALSE, keys, n, nullptr);
        break;
      case nsMsgViewCommandType::undeleteMsg:
        imap->StoreImapFlags(0x8, PR_FALSE, keys, n, nullptr);
        break;
      // Junk and unjunk pass the same two keywords in swapped places, the one to add first and the
      // one to remove second, so that a message does not keep both.
      case nsMsgViewCommandType::junk:
        imap->StoreCustomKeywords(window, NS_LITERAL_CSTRING("Junk"), NS_LITERAL_CSTRING("NonJunk"), keys, n,
                                  nullptr);
        break;
      case nsMsgViewCommandType::unjunk:
        imap->StoreCustomKeywords(window, NS_LITERAL_CSTRING("NonJunk"), NS_LITERAL_CSTRING("Junk"), keys, n,
                                  nullptr);
        break;
      default:
        break;
    }
  }
  return result;
}

// Hands one message to the junk plugin together with its earlier class, then records the user's
// choice in the database. The plugin reports back through OnMessageClassified, since this view is
// passed as the listener.
nsresult nsMsgDBView::SetMsgHdrJunkStatus(nsIJunkMailPlugin* aPlugin, nsMsgViewIndex aIndex,
                                          uint32_t aClassification) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForViewIndex(aIndex, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_INVALID_DBVIEW_INDEX;
  char* origin = nullptr;
  char* score = nullptr;
  hdr->GetStringProperty("junkscoreorigin", &origin);
  hdr->GetStringProperty("junkscore", &score);
  uint32_t old = nsIJunkMailPlugin::UNCLASSIFIED;
  // Only a class set by the user counts as the old one, and the test on the first letter matches
  // the "user" written below. Origin "user" with score "100" gives JUNK and with "0" gives GOOD.
  // Any origin that does not start with 'u' gives UNCLASSIFIED, even with score "100".
  if (origin && origin[0] == 'u' && score && *score)
    old = strcmp(score, "100") == 0 ? nsIJunkMailPlugin::JUNK : nsIJunkMailPlugin::GOOD;
  // The header returns both strings as allocated copies that belong to this method. They are
  // released only after the comparison above has read them, and a string that was never set is
  // still null, which NS_Free accepts.
  NS_Free(origin);
  NS_Free(score);
  nsCString uri;
  GetURIForViewIndex(aIndex, uri);
  nsCOMPtr<nsIMsgWindow> window = Window();
  // The key is taken before the plugin is called. If the plugin answers before it returns,
  // OnMessageClassified can move or delete rows, and the key still names the message when its row
  // number no longer does.
  nsMsgKey key = mKeys[aIndex];
  rv = aPlugin->SetMessageClassification(uri.get(), old, aClassification, window, this);
  nsCOMPtr<nsIMsgDatabase> db;
  GetDBForViewIndex(aIndex, getter_AddRefs(db));
  if (db) {
    db->SetStringProperty(key, "junkscoreorigin", "user");
    db->SetStringProperty(key, "junkscore", aClassification == nsIJunkMailPlugin::JUNK ? "100" : "0");
  }
  // The row is looked up again by key, and when the message is no longer listed nothing is
  // reported.
  nsMsgViewIndex row = FindViewIndex(key);
  if (row != nsMsgViewIndex_None) NoteChange(row, 1, kChangeChanged);
  return rv;
}

NS_IMETHODIMP nsMsgDBView::OnMessageClassified(const char*, uint32_t, uint32_t) {
  // Counts down the answers still awaited. A batch of three goes 3, 2, 1, 0 and the third answer
  // starts the junk actions. A second batch begun meanwhile adds to the same count, so both are
  // then handled together. The guard keeps the unsigned count from wrapping on an extra answer.
  if (mNumMessagesRemainingInBatch > 0) mNumMessagesRemainingInBatch--;
  if (mNumMessagesRemainingInBatch == 0 && !mJunkKeys.empty()) {
    nsresult rv = PerformActionsOnJunkMsgs();
    // The keys are dropped even when the actions failed, so the next batch does not act on these
    // messages again.
    mJunkKeys.clear();
    return rv;
  }
  return NS_OK;
}

// Applies the server's junk settings to the messages just marked by hand: mark read, then move or
// delete. Missing settings or a level of zero end it with success and no action.
nsresult nsMsgDBView::PerformActionsOnJunkMsgs() {
  // Rows that still show the marked messages; the others went away or were
  // never in this view.
  std::vector<nsMsgViewIndex> rows;
  for (nsMsgKey key : mJunkKeys) {
    nsMsgViewIndex row = FindViewIndex(key);
    // A message marked twice has its key in the list twice, so a row already collected is not
    // added again.
    if (row != nsMsgViewIndex_None && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  if (rows.empty()) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder;
  GetFolderForViewIndex(rows[0], getter_AddRefs(folder));
  if (!folder) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> server;
  folder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsISpamSettings> settings;
  if (server) server->GetSpamSettings(getter_AddRefs(settings));
  if (!settings) return NS_OK;
  int32_t level = 0;
  settings->GetLevel(&level);
  if (!level) return NS_OK;
  PRBool markRead = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBoolPref("mailnews.ui.junk.manualMarkAsJunkMarksRead", &markRead);
  PRBool manual = PR_FALSE;
  settings->GetManualMark(&manual);
  bool doDelete = false, doMove = false;
  nsCOMPtr<nsIMsgFolder> junkFolder;
  // The manual setting governs only moving and deleting. With it off, the messages can still be
  // marked read, because that depends on the preference alone.
  if (manual) {
    int32_t mode = 0;
    settings->GetManualMarkMode(&mode);
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    // A non-zero mode asks for deletion and zero asks for a move, so at most one of the two is
    // chosen. Each can be ruled out by a folder flag, deletion also needs the folder's permission,
    // and a move needs a junk folder that already exists.
    if (mode != 0) {
      PRBool canDelete = PR_FALSE;
      folder->GetCanDeleteMessages(&canDelete);
      doDelete = !(flags & 0x100) && canDelete;
    } else if (!(flags & 0x40000000)) {
      nsCString uri;
      settings->GetSpamFolderURI(uri);
      if (!uri.IsEmpty() && NS_SUCCEEDED(GetExistingFolder(uri, getter_AddRefs(junkFolder))) && junkFolder)
        doMove = true;
    }
  }
  if (!markRead && !doDelete && !doMove) return NS_OK;
  // The keys are in the order in which the messages were marked, so the rows are sorted to pass
  // them on in view order.
  std::sort(rows.begin(), rows.end());
  // Marking read comes first, because after a move or delete the row numbers may no longer stand
  // for these messages.
  if (markRead) ApplyCommandToIndices(nsMsgViewCommandType::markMessagesRead, rows.data(), int32_t(rows.size()));
  if (doDelete || doMove) {
    bool selectedOne = false;
    if (mTreeSelection)
      for (nsMsgViewIndex row : rows) {
        PRBool selected = PR_FALSE;
        mTreeSelection->IsSelected(int32_t(row), &selected);
        if (selected) selectedOne = true;
      }
    // The front end is told to choose the next message before the rows go. This is left out for a
    // single row that is not selected: if row 7 is junk while row 3 is selected, the displayed
    // message should stay.
    if (mCommandUpdater && (rows.size() >= 2 || !mTreeSelection || selectedOne))
      mCommandUpdater->UpdateNextMessageAfterDelete();
    if (doMove)
      return CopyMessages(nsMsgViewCommandType::moveMessages, rows.data(), int32_t(rows.size()), junkFolder);
    return ApplyCommandToIndices(nsMsgViewCommandType::deleteMsg, rows.data(), int32_t(rows.size()));
  }
  return NS_OK;
}

nsresult nsMsgDBView::CopyMessages(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices,
                                   int32_t aCount, nsIMsgFolder* aDest) {
  NS_ENSURE_ARG_POINTER(aDest);
  // Copying or moving messages to the folder they are already in counts as done, so the caller
  // gets success and nothing is started.
  if (aDest == mFolder) return NS_OK;
  if (aCommand != nsMsgViewCommandType::copyMessages && aCommand != nsMsgViewCommandType::moveMessages)
    return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMsgWindow> window = Window();
  return DeleteMessages(window, aIndices, aCount, aCommand == nsMsgViewCommandType::moveMessages, aDest);
}

// The flag and the row list are reset together. Any path that fails after mDeletingRows was set
// has to come through here, or later moves and deletes are refused with NS_MSG_FOLDER_BUSY.
void nsMsgDBView::EndDeleteInProgress() {
  mDeletingRows = false;
  mIndicesToNoteChange.clear();
}

// Carries out both copies and moves, despite its name. Only a move that removes rows marks a
// delete as in progress and records its rows. A plain copy leaves that state alone, but is still
// refused while a delete is running.
nsresult nsMsgDBView::DeleteMessages(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                     bool aIsMove, nsIMsgFolder* aDest) {
  // A second request while one runs is refused, never dropped as a success.
  if (mDeletingRows) return NS_MSG_FOLDER_BUSY;
  // Starts as true, so if the getter fails without writing a value, the rows are treated as going
  // away.
  PRBool removeRows = PR_TRUE;
  GetRemoveRowOnMoveOrDelete(&removeRows);
  if (aIsMove && removeRows) mDeletingRows = true;
  nsCOMPtr<nsIMutableArray> hdrs = do_CreateInstance(NS_ARRAY_CONTRACTID);
  if (!hdrs) {
    EndDeleteInProgress();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < aCount; i++) {
    nsMsgViewIndex row = aIndices[i];
    if (row == nsMsgViewIndex_None || !IsValidIndex(row)) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(GetMsgHdrForViewIndex(row, getter_AddRefs(hdr))) || !hdr) continue;
    hdrs->AppendElement(hdr, PR_FALSE);
    // A row is recorded only after its header has been added, so the rows reported later match the
    // messages handed to the copy service. mDeletingRows must be set before this loop, or nothing
    // would be recorded.
    if (mDeletingRows) mIndicesToNoteChange.push_back(row);
  }
  nsresult rv;
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !copyService) {
    EndDeleteInProgress();
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgCopyServiceListener> listener = new nsMsgViewCopyListener(this);
  rv = copyService->CopyMessages(mFolder, hdrs, aDest, aIsMove, listener, aWindow, PR_TRUE);
  // This covers a copy that could not be started. One that fails later is handled by
  // nsMsgViewCopyListener, and after a successful start the pending state remains until
  // OnDeleteCompleted.
  if (NS_FAILED(rv)) EndDeleteInProgress();
  return rv;
}

// Deletes rows through the view's folder. It keeps the same pending state as DeleteMessages, so a
// move and a delete block each other. aDeleteStorage is true for deleteNoTrash and false for
// deleteMsg.
nsresult nsMsgDBView::ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                              bool aDeleteStorage) {
  if (mDeletingRows) return NS_MSG_FOLDER_BUSY;
  if (!mFolder) return NS_ERROR_NULL_POINTER;
  PRBool removeRows = PR_TRUE;
  GetRemoveRowOnMoveOrDelete(&removeRows);
  if (removeRows) mDeletingRows = true;
  nsCOMPtr<nsIMutableArray> hdrs = do_CreateInstance(NS_ARRAY_CONTRACTID);
  if (!hdrs) {
    EndDeleteInProgress();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < aCount; i++) {
    nsMsgViewIndex row = aIndices[i];
    // Dummy rows stand for no message of their own, so they are neither deleted nor recorded for
    // removal.
    if (!IsValidIndex(row) || (mFlags[row] & nsMsgViewRowFlags::Dummy)) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(GetMsgHdrForViewIndex(row, getter_AddRefs(hdr))) || !hdr) continue;
    hdrs->AppendElement(hdr, PR_FALSE);
    if (mDeletingRows) mIndicesToNoteChange.push_back(row);
  }
  nsresult rv = mFolder->DeleteMessages(hdrs, aWindow, aDeleteStorage, PR_FALSE, nullptr, PR_TRUE);
  // No listener is passed to the folder, so only an immediate failure is handled here. The normal
  // end comes through OnDeleteCompleted.
  if (NS_FAILED(rv)) EndDeleteInProgress();
  return rv;
}

// Ends a move or delete. The rows are reported as removed only after success, while the pending
// state is cleared in either case, so that the next request is accepted.
NS_IMETHODIMP nsMsgDBView::OnDeleteCompleted(PRBool aSucceeded) {
  if (mDeletingRows && aSucceeded && !mIndicesToNoteChange.empty()) {
    // Highest row first, so each reported row is still where the tree has it.
    std::vector<nsMsgViewIndex> rows(mIndicesToNoteChange);
    std::sort(rows.begin(), rows.end());
    // unique drops only neighbouring duplicates and therefore relies on the sort. Recorded rows 5,
    // 2, 5 become 2, 5 and are reported as 5, then 2. A duplicate left in would remove one row too
    // many from the tree.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // With several rows the tree is put into a batch, so it updates once at the end and not after
    // each row. BeginUpdateBatch and EndUpdateBatch test the same variable to stay paired.
    bool batch = rows.size() > 1 && mTree;
    if (batch) mTree->BeginUpdateBatch();
    for (size_t i = rows.size(); i-- > 0;) NoteChange(rows[i], -1, kChangeInsertOrDelete);
    if (batch) mTree->EndUpdateBatch();
  }
  EndDeleteInProgress();
  return NS_OK;
}

// Works out which row to show once the selected rows are gone, and has to be called while the
// selection still exists. Nothing selected or displayed gives nsMsgViewIndex_None.
NS_IMETHODIMP nsMsgDBView::GetMsgToSelectAfterDelete(nsMsgViewIndex* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = nsMsgViewIndex_None;
  int32_t ranges = 0;
  nsMsgViewIndex row = nsMsgViewIndex_None;
  bool multiple = false;
  if (!mTreeSelection) {
    row = FindViewIndex(mCurrentlyDisplayedMessage);
  } else {
    mTreeSelection->GetRangeCount(&ranges);
    for (int32_t i = 0; i < ranges; i++) {
      int32_t lo = -1, hi = -1;
      mTreeSelection->GetRangeAt(i, &lo, &hi);
      // Looks for the lowest selected row without relying on the order of the ranges. A range that
      // starts below zero is left out.
      if (lo >= 0 && (row == nsMsgViewIndex_None || nsMsgViewIndex(lo) < row)) row = nsMsgViewIndex(lo);
      if (hi > lo) multiple = true;
    }
    if (ranges > 1) multiple = true;
  }
  // mDeleteModel is refreshed before it is tested below, so the answer follows the current setting
  // and not an older one.
  RefreshDeleteModel();
  bool matchSort = false;
  // Row 0 is excluded because matchSort leads to row - 1, which would wrap round on the unsigned
  // index.
  if (mSortOrder == nsMsgViewSortOrder::descending && row != 0 && row != nsMsgViewIndex_None) {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    PRBool value = PR_FALSE;
    if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("mail.delete_matches_sort_order", &value))) matchSort = value;
  }
  if (row == nsMsgViewIndex_None) return NS_OK;
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(mFolder);
  // Here the answer is a neighbouring row and never the deleted one: for row 4 it is 5, or 3 with
  // matchSort. In the other case below, later rows move up, so index 4 then names the message that
  // was at 5, and matchSort again gives 3.
  if (imap && mDeleteModel == 0) {
    if (multiple) *aIndex = nsMsgViewIndex_None;
    else *aIndex = matchSort ? row - 1 : row + 1;
    return NS_OK;
  }
  *aIndex = matchSort ? row - 1 : row;
  return NS_OK;
}

// ---- navigation ----

NS_IMETHODIMP nsMsgDBView::NavigateStatus(nsMsgNavigationTypeValue aMotion, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsMsgViewIndex current = CurrentIndex();
  // Signed 64-bit values let "no current row" be -1, and the comparisons below then need no
  // special case. With three rows and none current, nextMessage tests -1 < 2 and is enabled. In an
  // empty view it tests -1 < -1 and is disabled.
  int64_t cur = current == nsMsgViewIndex_None ? -1 : int64_t(current);
  int64_t rows = int64_t(mKeys.size());
  bool enable = false;
  switch (aMotion) {
    case nsMsgNavigationType::firstMessage:
    case nsMsgNavigationType::lastMessage:
      enable = rows > 0;
      break;
    case nsMsgNavigationType::nextMessage:
      enable = cur < rows - 1;
      break;
    case nsMsgNavigationType::previousMessage:
      enable = cur > 0 && cur < rows && rows > 1;
      break;
    // These motions are enabled without a search, so running one may still find nothing.
    case nsMsgNavigationType::toggleThreadKilled:
    case nsMsgNavigationType::nextUnreadMessage:
    case nsMsgNavigationType::nextUnreadThread:
    case nsMsgNavigationType::readMore:
    case nsMsgNavigationType::laterMessage:
      enable = true;
      break;
    case nsMsgNavigationType::previousUnreadMessage:
      // Clamping to the row count keeps the loop inside mFlags if the current row lies past the
      // end. Only listed rows are checked, so unread messages hidden in collapsed threads do not
      // enable the command.
      for (int64_t i = std::min(cur, rows) - 1; i >= 0 && cur > 0; i--)
        if (!(mFlags[size_t(i)] & (uint32_t(nsMsgMessageFlags::Read) | uint32_t(nsMsgViewRowFlags::Dummy)))) {
          enable = true;
          break;
        }
      break;
    case nsMsgNavigationType::back:
    case nsMsgNavigationType::forward: {
      nsCOMPtr<nsIMessenger> messenger = Messenger();
      if (!messenger) break;
      int32_t pos = 0;
      uint32_t count = 0;
      messenger->GetNavigateHistory(&pos, &count, nullptr);
      // The history holds two items per entry, so half the count is the number of entries. At
      // position 2 with a count of 6 there are three entries: back tests 1 and is enabled, while
      // forward tests 3 < 3 and is disabled.
      int32_t pairs = int32_t(count / 2);
      if (aMotion == nsMsgNavigationType::back) enable = pos - 1 >= 0 && pos - 1 < pairs;
      else enable = pos + 1 < pairs;
      break;
    }
    case nsMsgNavigationType::firstFlagged:
      for (uint32_t f : mFlags)
        if (f & nsMsgMessageFlags::Marked) enable = true;
      break;
    case nsMsgNavigationType::nextFlagged:
      for (int64_t i = cur + 1; i < rows; i++)
        if (mFlags[size_t(i)] & nsMsgMessageFlags::Marked) {
          enable = true;
          break;
        }
      break;
    case nsMsgNavigationType::previousFlagged:
      for (int64_t i = std::min(cur, rows) - 1; i >= 0 && cur > 0; i--)
        if (mFlags[size_t(i)] & nsMsgMessageFlags::Marked) {
          enable = true;
          break;
        }
      break;
    case nsMsgNavigationType::firstNew: {
      nsMsgKey first = nsMsgKey_None;
      if (mDatabase) mDatabase->GetFirstNew(&first);
      enable = first != nsMsgKey_None && FindViewIndex(first, false) != nsMsgViewIndex_None;
      break;
    }
    default:
      enable = false;
  }
  *aResult = enable;
  return NS_OK;
}

// Searches downwards for an unread message and expands collapsed threads on the way when they hold
// one. nsMsgViewIndex_None as start means from the top with row 0 included, while a real start row
// is never itself the result.
nsresult nsMsgDBView::FindNextUnread(nsMsgViewIndex aStart, nsMsgKey* aKey, nsMsgViewIndex* aIndex,
                                     nsMsgViewIndex* aThreadIndex, bool aWrap) {
  *aKey = nsMsgKey_None;
  *aIndex = nsMsgViewIndex_None;
  nsMsgViewIndex from = aStart == nsMsgViewIndex_None ? 0 : aStart;
  for (nsMsgViewIndex i = from; i < mKeys.size(); i++) {
    uint32_t flags = mFlags[i];
    // Both bits must be set, so this matches only the top row of a collapsed thread. Its hidden
    // children have no rows to test, which is why the thread is asked for its unread count.
    if (Threaded() && (flags & (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::Collapsed)) ==
                          (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::Collapsed)) {
      nsCOMPtr<nsIMsgThread> thread;
      uint32_t unread = 0;
      if (NS_SUCCEEDED(GetThreadContainingIndex(i, getter_AddRefs(thread))) && thread)
        thread->GetNumUnreadChildren(&unread);
      if (unread) {
        uint32_t listed = 0;
        // Expanding lists the children after row i and the loop reads mKeys.size() on each pass,
        // so they are visited next. The flags are read again because expanding changes those of
        // the top row.
        ExpandByIndex(i, &listed);
        if (aThreadIndex) *aThreadIndex = i;
        flags = mFlags[i];
      }
    }
    // The start row is skipped only after the expansion above, so unread messages hidden in its
    // own collapsed thread can still be found.
    if (i == aStart) continue;
    if (!(flags & (uint32_t(nsMsgMessageFlags::Read) | uint32_t(nsMsgViewRowFlags::Dummy)))) {
      *aKey = mKeys[i];
      *aIndex = i;
      return NS_OK;
    }
  }
  if (aWrap) {
    nsMsgKey startKey = IsValidIndex(aStart) ? mKeys[aStart] : nsMsgKey_None;
    // The second search starts at the top with wrapping off, so it goes no deeper. It may come
    // back to the start message: with only row 2 of five unread and the search starting there, it
    // finds row 2 again, and the result is cleared because there is no other unread message.
    nsresult rv = FindNextUnread(nsMsgViewIndex_None, aKey, aIndex, aThreadIndex, false);
    if (*aKey == startKey && startKey != nsMsgKey_None) {
      *aKey = nsMsgKey_None;
      *aIndex = nsMsgViewIndex_None;
    }
    return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::ViewNavigate(nsMsgNavigationTypeValue aMotion, nsMsgKey* aResultKey,
                                        nsMsgViewIndex* aResultIndex, nsMsgViewIndex* aThreadIndex, PRBool aWrap) {
  NS_ENSURE_ARG_POINTER(aResultKey);
  NS_ENSURE_ARG_POINTER(aResultIndex);
  NS_ENSURE_ARG_POINTER(aThreadIndex);
  return NavigateFromPos(aMotion, CurrentIndex(), aResultKey, aResultIndex, aThreadIndex, aWrap);
}

// Turns a motion and a start row into a key and a row. Some cases write the results only when they
// find something, so the caller must give them known values beforehand. aThreadIndex is set only
// by the unread searches.
nsresult nsMsgDBView::NavigateFromPos(nsMsgNavigationTypeValue aMotion, nsMsgViewIndex aStart, nsMsgKey* aKey,
                                      nsMsgViewIndex* aIndex, nsMsgViewIndex* aThreadIndex, bool aWrap) {
  nsMsgViewIndex last = mKeys.empty() ? 0 : nsMsgViewIndex(mKeys.size() - 1);
  if (mKeys.empty()) {
    *aKey = nsMsgKey_None;
    *aIndex = nsMsgViewIndex_None;
    return NS_OK;
  }
  auto result = [&](nsMsgViewIndex aRow) {
    *aIndex = aRow;
    *aKey = IsValidIndex(aRow) ? mKeys[aRow] : nsMsgKey_None;
  };
  switch (aMotion) {
    case nsMsgNavigationType::firstMessage:
      result(0);
      return NS_OK;
    case nsMsgNavigationType::nextMessage:
      // At the last row the motion stays there and does not run past the end. previousMessage
      // likewise stays at row 0.
      result(aStart == nsMsgViewIndex_None ? 0 : std::min(aStart + 1, last));
      return NS_OK;
    case nsMsgNavigationType::previousMessage:
      result(aStart == nsMsgViewIndex_None || aStart == 0 ? 0 : aStart - 1);
      return NS_OK;
    case nsMsgNavigationType::lastMessage:
      result(last);
      return NS_OK;
    case nsMsgNavigationType::firstUnreadMessage:
      return FindNextUnread(nsMsgViewIndex_None, aKey, aIndex, aThreadIndex, aWrap);
    case nsMsgNavigationType::nextUnreadMessage:
      return FindNextUnread(aStart, aKey, aIndex, aThreadIndex, aWrap);
    case nsMsgNavigationType::previousUnreadMessage: {
      if (aStart == nsMsgViewIndex_None || !IsValidIndex(aStart)) return NS_OK;
      *aKey = nsMsgKey_None;
      for (nsMsgViewIndex i = aStart; i-- > 0;) {
        if (!(mFlags[i] & (uint32_t(nsMsgMessageFlags::Read) | uint32_t(nsMsgViewRowFlags::Dummy)))) {
          *aKey = mKeys[i];
          *aIndex = FindViewIndex(*aKey);
          if (Threaded()) *aThreadIndex = ThreadIndexOfMsg(*aKey, *aIndex);
          break;
        }
      }
      return NS_OK;
    }
    case nsMsgNavigationType::nextUnreadThread: {
      // The thread is marked read first, so the search that follows passes over what was unread in
      // it and stops in another thread. It always wraps, whatever aWrap says.
      if (aStart != nsMsgViewIndex_None && IsValidIndex(aStart))
        ApplyCommandToIndices(nsMsgViewCommandType::markThreadRead, &aStart, 1);
      return FindNextUnread(aStart, aKey, aIndex, aThreadIndex, true);
    }
    case nsMsgNavigationType::toggleThreadKilled:
    case nsMsgNavigationType::toggleSubthreadKilled: {
      std::vector<nsMsgViewIndex> rows;
      GetSelectedIndices(rows);
      nsMsgViewIndex at = nsMsgViewIndex_None;
      bool ignored = false;
      if (aMotion == nsMsgNavigationType::toggleThreadKilled) ToggleIgnored(rows, &at, &ignored);
      else ToggleSubthreadIgnored(rows, &at, &ignored);
      // Navigation continues only when something was newly ignored. Lifting the ignored state, or
      // having nothing selected, returns no target, so the display is not moved.
      if (!ignored) {
        *aKey = nsMsgKey_None;
        *aIndex = nsMsgViewIndex_None;
        return NS_OK;
      }
      // The call goes one level deep, because neither of the two motions passed on leads back to
      // this case.
      return NavigateFromPos(aMotion == nsMsgNavigationType::toggleThreadKilled
                                 ? nsMsgNavigationType::nextUnreadThread
                                 : nsMsgNavigationType::nextUnreadMessage,
                             at, aKey, aIndex, aThreadIndex, true);
    }
    case nsMsgNavigationType::back:
    case nsMsgNavigationType::forward: {
      *aKey = nsMsgKey_None;
      *aIndex = nsMsgViewIndex_None;
      nsCOMPtr<nsIMessenger> messenger = Messenger();
      if (!messenger) return NS_OK;
      // With no message on display, back uses step 0, the entry at the current history position.
      // Otherwise it goes one entry back.
      int32_t step = aMotion == nsMsgNavigationType::forward ? 1 : (mCurrentlyDisplayedUri.IsEmpty() ? 0 : -1);
      int32_t pos = 0;
      messenger->GetNavigatePos(&pos);
      nsCString folderUri, viewUri;
      if (NS_FAILED(messenger->GetFolderUriAtNavigatePos(step, folderUri))) return NS_OK;
      nsIMsgFolder* folder = mViewFolder ? mViewFolder.get() : mFolder.get();
      if (folder) folder->GetURI(viewUri);
      // An entry that belongs to another folder is not followed from this view. The method returns
      // with no key and leaves the history position as it was.
      if (folderUri != viewUri) return NS_OK;
      nsCString msgUri;
      messenger->GetMsgUriAtNavigatePos(step, msgUri);
      nsCOMPtr<nsIMsgDBHdr> hdr;
      messenger->MsgHdrFromURI(msgUri, getter_AddRefs(hdr));
      if (!hdr) return NS_OK;
      hdr->GetMessageKey(aKey);
      *aIndex = FindViewIndex(*aKey);
      // The position moves only after the header was found, so a failed step does not shift the
      // history. The lookups above take a relative step, while this call takes the absolute
      // position.
      messenger->SetNavigatePos(pos + step);
      return NS_OK;
    }
    case nsMsgNavigationType::firstFlagged:
    case nsMsgNavigationType::nextFlagged:
    case nsMsgNavigationType::previousFlagged: {
      nsMsgViewIndex found = nsMsgViewIndex_None;
      if (aMotion == nsMsgNavigationType::firstFlagged) {
        for (nsMsgViewIndex i = 0; i < mKeys.size() && found == nsMsgViewIndex_None; i++)
          if (mFlags[i] & nsMsgMessageFlags::Marked) found = i;
      } else if (aMotion == nsMsgNavigationType::nextFlagged) {
        nsMsgViewIndex from = aStart == nsMsgViewIndex_None ? 0 : aStart + 1;
        for (nsMsgViewIndex i = from; i < mKeys.size() && found == nsMsgViewIndex_None; i++)
          if (mFlags[i] & nsMsgMessageFlags::Marked) found = i;
      } else {
        // The loop tests the rows below this value. From row 5 it checks 4 down to 0, from row 0
        // it checks row 0 itself, and without a start row it checks nothing.
        nsMsgViewIndex from = aStart == nsMsgViewIndex_None ? 0 : (aStart == 0 ? 1 : aStart);
        for (nsMsgViewIndex i = std::min<nsMsgViewIndex>(from, nsMsgViewIndex(mKeys.size())); i-- > 0;)
          if (mFlags[i] & nsMsgMessageFlags::Marked) {
            found = i;
            break;
          }
      }
      if (found != nsMsgViewIndex_None) result(found);
      return NS_OK;
    }
    case nsMsgNavigationType::firstNew: {
      nsMsgKey first = nsMsgKey_None;
      if (mDatabase) mDatabase->GetFirstNew(&first);
      // A missing first new message is sorted out before the lookup, and the results are written
      // only if a row was found.
      nsMsgViewIndex row = first == nsMsgKey_None ? nsMsgViewIndex_None : FindViewIndex(first, true);
      if (row != nsMsgViewIndex_None) result(row);
      return NS_OK;
    }
    default:
      return NS_OK;
  }
}
