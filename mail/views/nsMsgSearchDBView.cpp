/*
 * Lists search hits from many folders in one view, and builds on that a view for virtual folders
 * that span folders. mFolders runs parallel to the base's row arrays, so whatever inserts, removes
 * or reorders rows must do the same to it. Commands on a selection are split by folder; moves to
 * Trash run one folder at a time, with OnStopCopy starting the next. The virtual-folder view first
 * shows the hits cached in each searched folder's summary, then corrects cache and rows as the
 * search passes from folder to folder.
 */
#include "nsMsgSearchDBView.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIImapIncomingServer.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsITreeColumn.h"
#include "nsMemory.h"
#include "nsMsgDBViewServices.h"
#include "nsServiceManagerUtils.h"

namespace {
// Compared with the value GetDeleteModel writes. A model that is neither of these two goes
// straight to the folder's DeleteMessages, without storage deletion unless the caller asked for
// it.
constexpr int32_t kMoveToTrash = 1;
constexpr int32_t kDeleteAtOnce = 2;
}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgSearchDBView, nsMsgDBView)
NS_IMPL_RELEASE_INHERITED(nsMsgSearchDBView, nsMsgDBView)
NS_INTERFACE_MAP_BEGIN(nsMsgSearchDBView)
  NS_INTERFACE_MAP_ENTRY(nsIMsgCopyServiceListener)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSearchNotify)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDBView)

nsMsgSearchDBView::nsMsgSearchDBView() { mSuppressMsgDisplay = true; }

// Takes the view off the summaries it still listens to, so that none goes on notifying a destroyed
// object.
nsMsgSearchDBView::~nsMsgSearchDBView() { StopListening(); }

// Covers the summaries registered through mDBsListened; the view's own mDatabase is handled
// separately in Close.
void nsMsgSearchDBView::StopListening() {
  for (const nsCOMPtr<nsIMsgDatabase>& db : mDBsListened) db->RemoveListener(this);
  mDBsListened.clear();
}

// Registers at most once per summary, however often its folder turns up, so the single
// RemoveListener in StopListening is enough.
void nsMsgSearchDBView::ListenTo(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (!db || std::find(mDBsListened.begin(), mDBsListened.end(), db) != mDBsListened.end()) return;
  db->AddListener(this);
  mDBsListened.push_back(db);
}

NS_IMETHODIMP nsMsgSearchDBView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                      nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                      int32_t* aCount) {
  // Folders left from an earlier use would be paired with the wrong rows.
  mFolders.clear();
  nsresult rv = nsMsgDBView::Open(aFolder, aSortType, aSortOrder, aViewFlags, aCount);
  if (NS_FAILED(rv)) return rv;
  if (aCount) *aCount = 0;
  // Rows carry their own folders.
  mFolder = nullptr;
  return NS_OK;
}

// Tears the view down itself instead of calling the base's Close. The row count is read before
// ClearRows because the tree needs it as a negative change.
NS_IMETHODIMP nsMsgSearchDBView::Close() {
  StopListening();
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  mFolders.clear();
  if (mTree && old) mTree->RowCountChanged(0, -old);
  // The cached header belongs to a summary being let go.
  mCachedKey = nsMsgKey_None;
  mCachedHdr = nullptr;
  if (mDatabase) {
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchDBView::OnNewSearch() {
  StopListening();
  int32_t old = int32_t(mKeys.size());
  mFolders.clear();
  ClearRows();
  if (mTree && old) mTree->RowCountChanged(0, -old);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchDBView::OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) {
  NS_ENSURE_ARG(aHeader);
  NS_ENSURE_ARG(aFolder);
  // Checked before the row is added, since adding it puts the folder into mFolders. ListenTo has
  // its own check for a folder whose earlier rows have all been removed.
  if (std::find(mFolders.begin(), mFolders.end(), aFolder) == mFolders.end()) ListenTo(aFolder);
  return AddHdrFromFolder(aHeader, aFolder);
}

// Appends the message as the last row, in arrival order and without regard to the sort. A header
// without a key is skipped and still returns NS_OK.
nsresult nsMsgSearchDBView::AddHdrFromFolder(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder) {
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  if (key == nsMsgKey_None) return NS_OK;
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  // Folder and row are added together so that both arrays stay the same length.
  mFolders.emplace_back(aFolder);
  InsertRow(nsMsgViewIndex(mKeys.size()), key, flags, 0);
  // The new row's index is the size less one: with three rows already listed, the tree hears of
  // one row at index 3.
  if (mTree) mTree->RowCountChanged(int32_t(mKeys.size()) - 1, 1);
  return NS_OK;
}

// Takes the first row's folder as representative for mDeleteModel, or the move to Trash if there
// are no rows. Actual deletes ask DeleteModelOf for each folder again.
NS_IMETHODIMP nsMsgSearchDBView::OnSearchDone(nsresult) {
  mDeleteModel = kMoveToTrash;
  if (!mFolders.empty()) mDeleteModel = DeleteModelOf(mFolders[0]);
  return NS_OK;
}

// Falls back to the move to Trash when the folder or its server is missing, when the server is not
// IMAP, or when the getter leaves the value unset.
int32_t nsMsgSearchDBView::DeleteModelOf(nsIMsgFolder* aFolder) {
  int32_t model = kMoveToTrash;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (aFolder) aFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  if (imap) imap->GetDeleteModel(&model);
  return model;
}

// New mail gets no row here; rows come from the hits a search reports.
nsresult nsMsgSearchDBView::OnNewHeader(nsIMsgDBHdr*, nsMsgKey, bool) { return NS_OK; }

nsresult nsMsgSearchDBView::GetMsgHdrForViewIndex(nsMsgViewIndex aIndex, nsIMsgDBHdr** aHdr) {
  *aHdr = nullptr;
  // No header cache: keys repeat across folders.
  if (!IsValidIndex(aIndex) || aIndex >= mFolders.size() || !mFolders[aIndex]) return NS_MSG_INVALID_DBVIEW_INDEX;
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIMsgWindow> window = Window();
  nsresult rv = mFolders[aIndex]->GetMsgDatabase(window, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_MSG_INVALID_DBVIEW_INDEX;
  // A key means something only together with the row's folder, so it is looked up in that folder's
  // summary.
  return db->GetMsgHdrForKey(mKeys[aIndex], aHdr);
}

nsresult nsMsgSearchDBView::GetDBForViewIndex(nsMsgViewIndex aIndex, nsIMsgDatabase** aDb) {
  *aDb = nullptr;
  if (aIndex >= mFolders.size() || !mFolders[aIndex]) return NS_MSG_INVALID_DBVIEW_INDEX;
  nsCOMPtr<nsIMsgWindow> window = Window();
  return mFolders[aIndex]->GetMsgDatabase(window, aDb);
}

// A row may have a null folder, in which case the call succeeds with a null result. A folder that
// is returned carries a reference the caller must release.
NS_IMETHODIMP nsMsgSearchDBView::GetFolderForViewIndex(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (aIndex >= mFolders.size()) return NS_MSG_INVALID_DBVIEW_INDEX;
  NS_IF_ADDREF(*aFolder = mFolders[aIndex]);
  return NS_OK;
}

nsresult nsMsgSearchDBView::GetFolderForViewIndexInternal(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) {
  return GetFolderForViewIndex(aIndex, aFolder);
}

// Answers with the tree's current row, and with an error when there is none (index -1).
NS_IMETHODIMP nsMsgSearchDBView::GetHdrForFirstSelectedMessage(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  if (!mTreeSelection) return NS_ERROR_NULL_POINTER;
  int32_t index = -1;
  mTreeSelection->GetCurrentIndex(&index);
  if (index < 0) return NS_MSG_INVALID_DBVIEW_INDEX;
  return GetMsgHdrForViewIndex(nsMsgViewIndex(index), aHdr);
}

NS_IMETHODIMP nsMsgSearchDBView::GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) {
  NS_ENSURE_ARG_POINTER(aCol);
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  // Any column id that begins with "lo" gets the row's folder name; the rest go to the base. The
  // second character is read only after the first proved to be 'l', so an empty id is not read
  // past its end. A row without a folder gives empty text.
  if (id && id[0] == 'l' && id[1] == 'o') {
    aText.Truncate();
    if (aRow < 0 || nsMsgViewIndex(aRow) >= mFolders.size()) return NS_MSG_INVALID_DBVIEW_INDEX;
    return mFolders[size_t(aRow)] ? mFolders[size_t(aRow)]->GetPrettiestName(aText) : NS_OK;
  }
  return nsMsgDBView::GetCellText(aRow, aCol, aText);
}

// Sorts through the base's SortRows and keeps mFolders in step. Either OnSortedAuxiliary is called
// back with the new order, or the rows were merely reversed and the folders are reversed here.
NS_IMETHODIMP nsMsgSearchDBView::Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  if (mKeys.empty()) return NS_OK;
  std::vector<nsMsgKey> selected;
  nsMsgKey current = nsMsgKey_None;
  SaveSelection(selected, &current);
  int32_t before = int32_t(mKeys.size());
  const nsMsgViewSortOrderValue orderBefore = mSortOrder;
  // Cleared first so that afterwards it tells whether this very sort called OnSortedAuxiliary.
  mAuxSorted = false;
  // Text keys are compared by the view's summary, which makes its collator
  // on first use; the rows' keys come from other summaries.
  if (mDatabase) {
    uint8_t* key = nullptr;
    uint32_t length = 0;
    mDatabase->CreateCollationKey(EmptyString(), &key, &length);
    NS_Free(key);
  }
  nsresult rv = SortRows(aSortType, aSortOrder);
  // The reversal shortcut turns the rows over without a permutation (keys
  // alone may read the same both ways: they repeat across folders).
  if (!mAuxSorted && orderBefore != mSortOrder) std::reverse(mFolders.begin(), mFolders.end());
  int32_t after = int32_t(mKeys.size());
  if (mTree && after != before) mTree->RowCountChanged(0, after - before);
  RestoreSelection(selected, current);
  if (mTree) mTree->Invalidate();
  return rv;
}

// Puts the folders into the order of the sorted elements and notes that it did, which stops Sort
// from reversing them a second time.
void nsMsgSearchDBView::OnSortedAuxiliary(const std::vector<SortKey>& aElements) {
  mAuxSorted = true;
  SortedFolders(aElements, mFolders);
}

nsresult nsMsgSearchDBView::RemoveByIndex(nsMsgViewIndex aIndex) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  // Both arrays lose the row before NoteChange runs, so whoever reacts to it finds keys and
  // folders aligned. During a bulk delete (mDeletingRows) no change is announced here.
  if (aIndex < mFolders.size()) mFolders.erase(mFolders.begin() + ptrdiff_t(aIndex));
  RemoveRows(aIndex, 1);
  if (!mDeletingRows) NoteChange(aIndex, -1, kChangeInsertOrDelete);
  return NS_OK;
}

// A summary that is closing is dropped from mDBsListened as well, so StopListening will not call
// it later. Its rows stay, and their headers are fetched through the folder when next needed.
NS_IMETHODIMP nsMsgSearchDBView::OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aAnnouncer) {
  nsCOMPtr<nsIMsgDatabase> db = do_QueryInterface(aAnnouncer);
  if (!db) return nsMsgDBView::OnAnnouncerGoingAway(aAnnouncer);
  db->RemoveListener(this);
  auto it = std::find(mDBsListened.begin(), mDBsListened.end(), db);
  if (it != mDBsListened.end()) mDBsListened.erase(it);
  if (db == mDatabase) mDatabase = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchDBView::GetCommandStatus(nsMsgViewCommandTypeValue aCommand, PRBool* aSelectable,
                                                  nsMsgViewCommandCheckStateValue* aSelected) {
  // Filters cannot be applied from this view; aSelected is left untouched in this case.
  if (aCommand == nsMsgViewCommandType::applyFilters) {
    NS_ENSURE_ARG_POINTER(aSelectable);
    *aSelectable = PR_FALSE;
    return NS_OK;
  }
  return nsMsgDBView::GetCommandStatus(aCommand, aSelectable, aSelected);
}

NS_IMETHODIMP nsMsgSearchDBView::DoCommand(nsMsgViewCommandTypeValue aCommand) {
  mCommand = aCommand;
  // Deletes go to the base with the whole selection, as the overrides below split it by folder
  // themselves; selecting all does not depend on what is selected now.
  if (aCommand == nsMsgViewCommandType::deleteMsg || aCommand == nsMsgViewCommandType::deleteNoTrash ||
      aCommand == nsMsgViewCommandType::selectAll)
    return nsMsgDBView::DoCommand(aCommand);
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  // The selection split by folder, first-seen order, selection order kept.
  std::vector<nsIMsgFolder*> folders;
  // Parallel to folders: selected rows 0, 2 and 5 in folders A, B and A give the groups A {0, 5}
  // and B {2}.
  std::vector<std::vector<nsMsgViewIndex>> rowsByFolder;
  for (nsMsgViewIndex row : rows) {
    nsIMsgFolder* folder = row < mFolders.size() ? mFolders[row].get() : nullptr;
    auto it = std::find(folders.begin(), folders.end(), folder);
    if (it == folders.end()) {
      folders.push_back(folder);
      rowsByFolder.emplace_back();
      it = folders.end() - 1;
    }
    rowsByFolder[size_t(it - folders.begin())].push_back(row);
  }
  nsresult rv = NS_OK;
  // The view's own summary and folder are set aside while the loop swaps in those of each group. A
  // failure ends the loop by its condition, so they are put back in that case too.
  nsCOMPtr<nsIMsgDatabase> savedDb = mDatabase;
  nsCOMPtr<nsIMsgFolder> savedFolder = mFolder;
  for (size_t i = 0; i < folders.size() && NS_SUCCEEDED(rv); i++) {
    // The base's per-row commands work on its folder and summary.
    mFolder = folders[i];
    mDatabase = nullptr;
    // A group is created together with its first row, so index 0 exists. Rows without a folder
    // form a group that runs with a null folder and summary.
    if (mFolder) GetDBForViewIndex(rowsByFolder[i][0], getter_AddRefs(mDatabase));
    rv = ApplyCommandToIndices(aCommand, rowsByFolder[i].data(), int32_t(rowsByFolder[i].size()));
  }
  mDatabase = savedDb;
  mFolder = savedFolder;
  return rv;
}

NS_IMETHODIMP nsMsgSearchDBView::DoCommandWithFolder(nsMsgViewCommandTypeValue aCommand, nsIMsgFolder* aDestFolder) {
  // Command and destination are stored before the base starts work, because
  // ProcessRequestsInOneFolder reads them from the members.
  mCommand = aCommand;
  mDestFolder = aDestFolder;
  return nsMsgDBView::DoCommandWithFolder(aCommand, aDestFolder);
}

nsresult nsMsgSearchDBView::CopyMessages(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices,
                                         int32_t aCount, nsIMsgFolder* aDest) {
  mCommand = aCommand;
  mDestFolder = aDest;
  return nsMsgDBView::CopyMessages(aCommand, aIndices, aCount, aDest);
}

// Fills mUniqueFolders and mHdrsByFolder as parallel lists, folders in first-seen order, and
// rewinds mCurIndex. Rows 3, 4 and 9 in folders A, B and A give folders {A, B} with headers {3, 9}
// and {4}. Rows without a folder are passed over.
nsresult nsMsgSearchDBView::GetFoldersAndHdrsForSelection(const nsMsgViewIndex* aIndices, int32_t aCount) {
  mCurIndex = 0;
  mUniqueFolders.clear();
  mHdrsByFolder.clear();
  for (int32_t i = 0; i < aCount; i++) {
    nsMsgViewIndex row = aIndices[i];
    if (row >= mFolders.size() || !mFolders[row]) continue;
    if (std::find(mUniqueFolders.begin(), mUniqueFolders.end(), mFolders[row]) == mUniqueFolders.end())
      mUniqueFolders.push_back(mFolders[row]);
  }
  for (const nsCOMPtr<nsIMsgFolder>& folder : mUniqueFolders) {
    nsCOMPtr<nsIMutableArray> hdrs = do_CreateInstance(NS_ARRAY_CONTRACTID);
    if (!hdrs) return NS_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < aCount; i++) {
      nsMsgViewIndex row = aIndices[i];
      if (row >= mFolders.size() || mFolders[row] != folder) continue;
      nsCOMPtr<nsIMsgDBHdr> hdr;
      nsresult rv = GetMsgHdrForViewIndex(row, getter_AddRefs(hdr));
      if (NS_FAILED(rv)) return rv;
      if (hdr) hdrs->AppendElement(hdr, PR_FALSE);
    }
    mHdrsByFolder.push_back(hdrs);
  }
  return NS_OK;
}

// Ignores the last two arguments; what is done to each folder follows from mCommand, which must be
// set beforehand.
nsresult nsMsgSearchDBView::DeleteMessages(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                           bool, nsIMsgFolder*) {
  nsresult rv = GetFoldersAndHdrsForSelection(aIndices, aCount);
  if (NS_FAILED(rv)) return rv;
  return ProcessRequestsInOneFolder(aWindow);
}

nsresult nsMsgSearchDBView::ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices,
                                                    int32_t aCount, bool aDeleteStorage) {
  nsresult rv = GetFoldersAndHdrsForSelection(aIndices, aCount);
  if (NS_FAILED(rv)) return rv;
  // The ids are noted while the headers still exist. WasMsgIdRecentlyDeleted can then recognise a
  // message that turns up again in another folder, as the virtual-folder view's OnNewHeader does.
  for (int32_t i = 0; i < aCount; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (IsValidIndex(aIndices[i]) && NS_SUCCEEDED(GetMsgHdrForViewIndex(aIndices[i], getter_AddRefs(hdr))) && hdr)
      RememberDeletedMsgId(hdr);
  }
  // ProcessRequestsInOneFolder picks its action from this, so it is set from the arguments
  // whatever command ran before.
  mCommand = aDeleteStorage ? nsMsgViewCommandType::deleteNoTrash : nsMsgViewCommandType::deleteMsg;
  // Each folder follows its own server's delete model: those that delete at
  // once (or mark) do so now; those that move to their Trash go one after
  // another through the copy service.
  std::vector<nsCOMPtr<nsIMsgFolder>> trashFolders;
  std::vector<nsCOMPtr<nsIMutableArray>> trashHdrs;
  for (size_t i = 0; i < mUniqueFolders.size(); i++) {
    int32_t model = DeleteModelOf(mUniqueFolders[i]);
    // A request to delete storage overrides the server's model, so nothing is queued for Trash in
    // that case.
    if (model == kMoveToTrash && !aDeleteStorage) {
      trashFolders.push_back(mUniqueFolders[i]);
      trashHdrs.push_back(mHdrsByFolder[i]);
      continue;
    }
    bool storage = aDeleteStorage || model == kDeleteAtOnce;
    // Passes no listener, so these deletes do not call OnStopCopy and cannot advance the queue
    // built for the Trash moves.
    rv = mUniqueFolders[i]->DeleteMessages(mHdrsByFolder[i], aWindow, storage ? PR_TRUE : PR_FALSE, PR_FALSE,
                                           nullptr, PR_FALSE);
    if (NS_FAILED(rv)) {
      // Folders handled before the failure stay deleted; the rest, including those set aside for
      // Trash, are dropped.
      mUniqueFolders.clear();
      mHdrsByFolder.clear();
      return rv;
    }
  }
  // From here the queue holds just the folders that move to Trash, so mCurIndex has to start over.
  mUniqueFolders.swap(trashFolders);
  mHdrsByFolder.swap(trashHdrs);
  mCurIndex = 0;
  if (mUniqueFolders.empty()) return NS_OK;
  return ProcessRequestsInOneFolder(aWindow);
}

// Starts the request for the folder at mCurIndex and returns without waiting; OnStopCopy advances
// the index and calls back in. With the index past the end there is nothing left and it succeeds.
nsresult nsMsgSearchDBView::ProcessRequestsInOneFolder(nsIMsgWindow* aWindow) {
  if (mCurIndex >= mUniqueFolders.size()) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder = mUniqueFolders[mCurIndex];
  nsCOMPtr<nsIMutableArray> hdrs = mHdrsByFolder[mCurIndex];
  nsCOMPtr<nsIMsgCopyServiceListener> listener = this;
  nsresult rv = NS_OK;
  if (mCommand == nsMsgViewCommandType::deleteMsg) {
    rv = folder->DeleteMessages(hdrs, aWindow, PR_FALSE, PR_FALSE, listener, PR_TRUE);
  } else if (folder != mDestFolder && mDestFolder &&
             (mCommand == nsMsgViewCommandType::copyMessages || mCommand == nsMsgViewCommandType::moveMessages)) {
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (!copyService) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    rv = copyService->CopyMessages(folder, hdrs, mDestFolder, mCommand == nsMsgViewCommandType::moveMessages,
                                   listener, aWindow, PR_TRUE);
  } else {
    // Nothing to do for this folder (hits already in the destination).
    mCurIndex++;
    // Each nested call moves one folder on, so the depth is bounded by the number of folders in
    // the queue.
    return ProcessRequestsInOneFolder(aWindow);
  }
  // With the queue emptied, a later OnStopCopy finds nothing to go on with.
  if (NS_FAILED(rv)) {
    mUniqueFolders.clear();
    mHdrsByFolder.clear();
  }
  return rv;
}

// Drives the queue: a success moves on to the next folder, and a failure abandons the rest. The
// failure itself is not passed on, as NS_OK is returned.
NS_IMETHODIMP nsMsgSearchDBView::OnStopCopy(nsresult aStatus) {
  if (NS_FAILED(aStatus)) {
    // The folders not reached yet are left alone.
    mUniqueFolders.clear();
    mHdrsByFolder.clear();
    mCurIndex = 0;
    return NS_OK;
  }
  mCurIndex++;
  if (mCurIndex < mUniqueFolders.size()) {
    nsCOMPtr<nsIMsgWindow> window = Window();
    return ProcessRequestsInOneFolder(window);
  }
  return NS_OK;
}

// Copies this class's state after the base has copied its own. Rows and folders have to travel
// together, or the new view would resolve keys in the wrong summaries.
nsresult nsMsgSearchDBView::CopyDBView(nsMsgSearchDBView* aNew, nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                       nsIMsgDBViewCommandUpdater* aUpdater) {
  nsresult rv = nsMsgDBView::CopyDBView(aNew, aMessenger, aWindow, aUpdater);
  if (NS_FAILED(rv)) return rv;
  aNew->mDestFolder = mDestFolder;
  aNew->mCommand = mCommand;
  aNew->mCurIndex = mCurIndex;
  aNew->mFolders = mFolders;
  aNew->mHdrsByFolder = mHdrsByFolder;
  aNew->mUniqueFolders = mUniqueFolders;
  for (const nsCOMPtr<nsIMsgDatabase>& db : mDBsListened) {
    // Registration is per view object, so the copy has to be added to each summary itself and to
    // list it for its own StopListening.
    db->AddListener(aNew);
    aNew->mDBsListened.push_back(db);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                             nsIMsgDBViewCommandUpdater* aUpdater, nsIMsgDBView** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // Held by a smart pointer until the copy succeeds, so a failure releases the half-filled view;
  // on success the reference passes to the caller.
  nsCOMPtr<nsMsgSearchDBView> view = new nsMsgSearchDBView();
  nsresult rv = CopyDBView(view, aMessenger, aWindow, aUpdater);
  if (NS_FAILED(rv)) return rv;
  *aResult = view.forget().take();
  return NS_OK;
}

// Cross-folder virtual-folder view.

nsMsgXFVirtualFolderDBView::nsMsgXFVirtualFolderDBView() { mSuppressMsgDisplay = false; }

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                               nsMsgViewSortOrderValue aSortOrder,
                                               nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) {
  // Assigned on both sides of the base's Open, so that it names the virtual folder while that call
  // runs and afterwards, whatever the call does to the field.
  mViewFolder = aFolder;
  nsresult rv = nsMsgSearchDBView::Open(aFolder, aSortType, aSortOrder, aViewFlags, aCount);
  mViewFolder = aFolder;
  return rv;
}

void nsMsgXFVirtualFolderDBView::WithdrawPendingListeners() {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  if (!service) return;
  // One registration per searched folder; the service fails once none is left.
  for (int guard = 0; guard < 1000000 && NS_SUCCEEDED(service->UnregisterPendingListener(this)); guard++) {
  }
}

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::Close() {
  // Withdrawn before the teardown so that no pending registration can still bring in a view
  // already closed.
  WithdrawPendingListeners();
  return nsMsgSearchDBView::Close();
}

// The base's mFolder is null once the view is open, so the virtual folder is reported instead.
NS_IMETHODIMP nsMsgXFVirtualFolderDBView::GetMsgFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mViewFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::GetViewType(nsMsgViewTypeValue* aViewType) {
  NS_ENSURE_ARG_POINTER(aViewType);
  *aViewType = nsMsgViewType::eShowVirtualFolderResults;
  return NS_OK;
}

// Held weakly, so each use has to resolve the reference and cope with a session that has gone.
NS_IMETHODIMP nsMsgXFVirtualFolderDBView::SetSearchSession(nsIMsgSearchSession* aSession) {
  mSearchSession = nullptr;
  if (aSession) mSearchSession = do_GetWeakReference(aSession);
  return NS_OK;
}

nsresult nsMsgXFVirtualFolderDBView::CopyDBView(nsMsgSearchDBView* aNew, nsIMessenger* aMessenger,
                                                nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater) {
  nsresult rv = nsMsgSearchDBView::CopyDBView(aNew, aMessenger, aWindow, aUpdater);
  if (NS_FAILED(rv)) return rv;
  // The cast holds because CloneDBView below passes an object of this class; another caller must
  // do the same.
  auto* view = static_cast<nsMsgXFVirtualFolderDBView*>(aNew);
  view->mViewFolder = mViewFolder;
  view->mSearchSession = mSearchSession;
  return NS_OK;
}

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                                      nsIMsgDBViewCommandUpdater* aUpdater, nsIMsgDBView** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsMsgXFVirtualFolderDBView> view = new nsMsgXFVirtualFolderDBView();
  nsresult rv = CopyDBView(view, aMessenger, aWindow, aUpdater);
  if (NS_FAILED(rv)) return rv;
  *aResult = view.forget().take();
  return NS_OK;
}

// Uses the index from FindHdr as the position for the new row. Without a usable index the message
// is appended, and AddHdrFromFolder then tells the tree itself.
nsresult nsMsgXFVirtualFolderDBView::InsertHdrFromFolder(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder) {
  nsMsgViewIndex at = FindHdr(aHdr);
  if (at == nsMsgViewIndex_None || at > mKeys.size()) return AddHdrFromFolder(aHdr, aFolder);
  nsMsgKey key = nsMsgKey_None;
  uint32_t flags = 0;
  aHdr->GetMessageKey(&key);
  aHdr->GetFlags(&flags);
  // The folder goes in at the same index as the row, and the change is announced once both are in
  // place.
  mFolders.emplace(mFolders.begin() + ptrdiff_t(at), aFolder);
  InsertRow(at, key, flags, 0);
  NoteChange(at, 1, kChangeInsertOrDelete);
  return NS_OK;
}

// Stores aNewHits as the folder's cached hits for this virtual folder and removes the rows of
// cached messages that did not match again. The vector is sorted in place. An empty one makes all
// the folder's cached hits stale.
void nsMsgXFVirtualFolderDBView::UpdateCacheAndViewForFolder(nsIMsgFolder* aFolder, std::vector<nsMsgKey>& aNewHits) {
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db || !mViewFolder) return;
  nsCString uri;
  mViewFolder->GetURI(uri);
  std::sort(aNewHits.begin(), aNewHits.end());
  uint32_t staleCount = 0;
  nsMsgKey* stale = nullptr;
  db->RefreshCache(uri.get(), uint32_t(aNewHits.size()), aNewHits.data(), &staleCount, &stale);
  for (uint32_t i = 0; i < staleCount; i++) {
    // Only this folder's row of that key.
    for (nsMsgViewIndex row = 0; row < mKeys.size(); row++) {
      if (mKeys[row] == stale[i] && row < mFolders.size() && mFolders[row] == aFolder) {
        RemoveByIndex(row);
        // Removing a row shifts those after it, so the scan stops here and starts afresh for the
        // next stale key.
        break;
      }
    }
  }
  NS_Free(stale);
}

// Settles the folders the search has left behind, relying on hits arriving folder by folder in
// scope order. With scopes A, B, C, D and hits from A and then C, the first hit in C stores A's
// hits, empties B's cache and takes C off the queue. The null passed at the end of the search
// stores C's hits and empties D's cache.
void nsMsgXFVirtualFolderDBView::UpdateCacheAndViewForPrevSearchedFolders(nsIMsgFolder* aCurSearchFolder) {
  if (mCurFolderGettingHits) {
    std::vector<nsMsgKey> keys;
    for (const nsCOMPtr<nsIMsgDBHdr>& hdr : mHdrHits) {
      nsMsgKey key = nsMsgKey_None;
      hdr->GetMessageKey(&key);
      keys.push_back(key);
    }
    UpdateCacheAndViewForFolder(mCurFolderGettingHits, keys);
  }
  while (!mFoldersSearchingOver.empty()) {
    nsCOMPtr<nsIMsgFolder> head = mFoldersSearchingOver.front();
    if (head == aCurSearchFolder) {
      // Says that the folder was queued by OnNewSearch, so its cached rows, if it had any, are on
      // show. OnSearchHit combines this with a per-message cache check.
      mCurFolderHasCachedHits = true;
      mFoldersSearchingOver.erase(mFoldersSearchingOver.begin());
      break;
    }
    // Keeps the hits just stored above from being wiped if the same folder stands in the queue
    // again.
    if (head != mCurFolderGettingHits) {
      // A folder that gave no hit loses its cached ones.
      std::vector<nsMsgKey> none;
      UpdateCacheAndViewForFolder(head, none);
    }
    mFoldersSearchingOver.erase(mFoldersSearchingOver.begin());
  }
}

// Resets the state of any earlier search, then walks the session's scopes. Each searched folder
// gets a pending registration and a place in the queue, and its cached hits are listed at once.
// Without a live session there are no scopes and the view is left empty.
NS_IMETHODIMP nsMsgXFVirtualFolderDBView::OnNewSearch() {
  WithdrawPendingListeners();
  mDoingSearch = true;
  int32_t old = int32_t(mKeys.size());
  mFolders.clear();
  ClearRows();
  mFoldersSearchingOver.clear();
  mHdrHits.clear();
  if (mTree && old) mTree->RowCountChanged(0, -old);
  nsCOMPtr<nsIMsgSearchSession> session;
  if (mSearchSession) session = do_QueryReferent(mSearchSession);
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCString uri;
  if (mViewFolder) mViewFolder->GetURI(uri);
  int32_t scopes = 0;
  if (session) session->GetNumSearchScopes(&scopes);
  if (mTree) mTree->BeginUpdateBatch();
  for (int32_t i = 0; i < scopes; i++) {
    nsMsgSearchScopeValue type = 0;
    nsCOMPtr<nsIMsgFolder> folder;
    session->GetNthSearchScope(i, &type, getter_AddRefs(folder));
    if (!folder) continue;
    nsCOMPtr<nsIMsgDatabase> db;
    folder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    if (service) service->RegisterPendingListener(folder, this);
    mFoldersSearchingOver.push_back(folder);
    nsCOMPtr<nsISimpleEnumerator> cached;
    // The cache lives in the searched folder's summary under the virtual folder's URI, so several
    // virtual folders can keep hits there side by side.
    if (db) db->GetCachedHits(uri.get(), getter_AddRefs(cached));
    PRBool more = PR_FALSE;
    while (cached && NS_SUCCEEDED(cached->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(cached->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
      if (hdr) AddHdrFromFolder(hdr, folder);
    }
  }
  if (mTree) mTree->EndUpdateBatch();
  mCurFolderStartKeyIndex = 0;
  // With no current folder, the first hit counts as a change of folder, and the partial hits of an
  // interrupted search are not stored.
  mCurFolderGettingHits = nullptr;
  mCurFolderHasCachedHits = false;
  if (!mKeys.empty() && mSortType != nsMsgViewSortType::byThread) {
    // Puts the cached rows in order now; new hits can then be inserted in place if the sort is
    // valid when they arrive.
    mSortValid = false;
    Sort(mSortType, mSortOrder);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) {
  NS_ENSURE_ARG(aHeader);
  NS_ENSURE_ARG(aFolder);
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_NULL_POINTER;
  if (aFolder != mCurFolderGettingHits && mDoingSearch) {
    // Cleared first because the next call may set it again. That call also has to run before the
    // current folder and mHdrHits are replaced, as it stores both.
    mCurFolderHasCachedHits = false;
    UpdateCacheAndViewForPrevSearchedFolders(aFolder);
    mCurFolderGettingHits = aFolder;
    mHdrHits.clear();
    mCurFolderStartKeyIndex = uint32_t(mKeys.size());
  }
  nsCString uri;
  if (mViewFolder) mViewFolder->GetURI(uri);
  PRBool cached = PR_FALSE;
  db->HdrIsInCache(uri.get(), aHeader, &cached);
  // During a search, a hit whose row is already on show from the cache is not added twice. Outside
  // one the header gets its row regardless of the cache.
  if (!mDoingSearch || !mCurFolderHasCachedHits || !cached) {
    if (mSortValid) InsertHdrFromFolder(aHeader, aFolder);
    else AddHdrFromFolder(aHeader, aFolder);
  }
  // Cached hits are recorded too; otherwise the refresh for this folder would call them stale and
  // remove their rows.
  mHdrHits.emplace_back(aHeader);
  return NS_OK;
}

NS_IMETHODIMP nsMsgXFVirtualFolderDBView::OnSearchDone(nsresult aStatus) {
  // Run first, while the last folder and its hits are still held, so that stale rows are gone
  // before the messages are counted below.
  UpdateCacheAndViewForPrevSearchedFolders(nullptr);
  mDoingSearch = false;
  nsMsgSearchDBView::OnSearchDone(aStatus);
  if (mViewFolder) {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    nsresult rv = mViewFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
    if (NS_FAILED(rv)) return rv;
    // The virtual folder's totals come straight from the rows: five rows, two of them without the
    // Read flag, are stored as 5 messages and 2 unread.
    int32_t unread = 0;
    for (uint32_t f : mFlags)
      if (!(f & nsMsgMessageFlags::Read)) unread++;
    if (info) {
      info->SetNumUnreadMessages(unread);
      info->SetNumMessages(int32_t(mKeys.size()));
    }
    mViewFolder->UpdateSummaryTotals(PR_TRUE);
    if (db) db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  if (!mSortValid && mSortType != nsMsgViewSortType::byThread) Sort(mSortType, mSortOrder);
  mFoldersSearchingOver.clear();
  mCurFolderGettingHits = nullptr;
  return NS_OK;
}

// Adds a row for a new header that the session matches or whose message id was lately deleted.
// With no live session the second test alone decides, and a header without a folder is ignored.
nsresult nsMsgXFVirtualFolderDBView::OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey, bool) {
  if (!aHdr) return NS_OK;
  nsCOMPtr<nsIMsgSearchSession> session;
  if (mSearchSession) session = do_QueryReferent(mSearchSession);
  PRBool match = PR_FALSE;
  if (session) session->MatchHdr(aHdr, mDatabase, &match);
  // A message the user just moved between searched folders stays.
  if (!match) match = WasMsgIdRecentlyDeleted(aHdr);
  if (!match) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder;
  aHdr->GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_OK;
  bool saved = mDoingSearch;
  // Keeps OnSearchHit from taking this header for the search's move to another folder, which would
  // settle caches and shorten the queue too early. The old value is restored since a search may be
  // running.
  mDoingSearch = false;
  OnSearchHit(aHdr, folder);
  mDoingSearch = saved;
  return NS_OK;
}
