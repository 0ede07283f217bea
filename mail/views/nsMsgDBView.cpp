// Row model, life cycle, lookups, tree notifications, selection, message
// display and the reaction to summary changes.
#include "nsMsgDBView.h"

#include <algorithm>
#include <ctime>

#include "nsComponentManagerUtils.h"
#include "nsIAtom.h"
#include "nsIDateTimeFormat.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgTagService.h"
#include "nsIStringBundle.h"
#include "nsIDBFolderInfo.h"
#include "nsIImapIncomingServer.h"
#include "nsIMessenger.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgThread.h"
#include "nsIMsgWindow.h"
#include "nsIMsgWindowCommands.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Keeps the rows of a message list as three parallel arrays of keys, flags and levels, and serves
// them to a tree. Open attaches a folder's database and registers the view as its listener; the
// database then reports added, changed and deleted headers, which alter the rows and reach the
// tree through NoteChange. Selection changes come back through SelectionChanged, which loads a
// single selected message or forgets the displayed one. Row indices shift as rows come and go, so
// the selection is saved and restored by message key. Close, or the database going away, empties
// the rows and removes the listener.
NS_IMPL_ADDREF(nsMsgDBView)
NS_IMPL_RELEASE(nsMsgDBView)
NS_INTERFACE_MAP_BEGIN(nsMsgDBView)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgDBView)
  NS_INTERFACE_MAP_ENTRY(nsIMsgDBView)
  NS_INTERFACE_MAP_ENTRY(nsIDBChangeListener)
  NS_INTERFACE_MAP_ENTRY(nsITreeView)
  NS_INTERFACE_MAP_ENTRY(nsIJunkMailClassificationListener)
NS_INTERFACE_MAP_END

nsMsgDBView::nsMsgDBView() {
  // Matched by ReleaseSharedState in the destructor, also for the views CloneDBView creates.
  InitSharedState();
  ReadLabels();
}

nsMsgDBView::~nsMsgDBView() {
  // The database must not keep a pointer to a destroyed listener. After Close or
  // OnAnnouncerGoingAway mDatabase is null and there is nothing left to undo.
  if (mDatabase) mDatabase->RemoveListener(this);
  ReleaseSharedState();
}

// Gives the strong pointer if Init had to keep one, otherwise resolves the weak one. The result is
// null once the messenger is gone, so callers check it.
already_AddRefed<nsIMessenger> nsMsgDBView::Messenger() {
  nsCOMPtr<nsIMessenger> messenger = mMessengerStrong;
  if (!messenger && mMessengerWeak) messenger = do_QueryReferent(mMessengerWeak);
  return messenger.forget();
}

already_AddRefed<nsIMsgWindow> nsMsgDBView::Window() {
  nsCOMPtr<nsIMsgWindow> window = mWindowStrong;
  if (!window && mWindowWeak) window = do_QueryReferent(mWindowWeak);
  return window.forget();
}

// ---- rows ----

void nsMsgDBView::InsertRows(nsMsgViewIndex aAt, uint32_t aCount, nsMsgKey aKey, uint32_t aFlags, uint8_t aLevel) {
  // An index past the end appends. The three arrays must receive the same insertion, because one
  // index addresses the same row in all of them.
  if (aAt > mKeys.size()) aAt = nsMsgViewIndex(mKeys.size());
  mKeys.insert(mKeys.begin() + aAt, aCount, aKey);
  mFlags.insert(mFlags.begin() + aAt, aCount, aFlags);
  mLevels.insert(mLevels.begin() + aAt, aCount, aLevel);
}

void nsMsgDBView::RemoveRows(nsMsgViewIndex aAt, uint32_t aCount) {
  if (aAt >= mKeys.size()) return;
  // The count is cut to what is left: removing 5 rows at index 8 of 10 removes 2.
  uint32_t n = std::min<uint32_t>(aCount, uint32_t(mKeys.size()) - aAt);
  mKeys.erase(mKeys.begin() + aAt, mKeys.begin() + aAt + n);
  mFlags.erase(mFlags.begin() + aAt, mFlags.begin() + aAt + n);
  mLevels.erase(mLevels.begin() + aAt, mLevels.begin() + aAt + n);
}

void nsMsgDBView::SetRowFlags(nsMsgViewIndex aIndex, uint32_t aFlags) {
  if (!IsValidIndex(aIndex)) return;
  mFlags[aIndex] = aFlags;
  // The hook runs after the flags are stored, as in OnHdrChange.
  OnRowExpansionHook(aIndex, aFlags);
}

void nsMsgDBView::ClearRows() {
  mKeys.clear();
  mFlags.clear();
  mLevels.clear();
}

// Tells the tree about a change that has already been made to the rows. aCount is the number of
// rows touched, negative for a removal. Without a tree, or while notifications are suppressed,
// nothing happens here.
void nsMsgDBView::NoteChange(nsMsgViewIndex aFirst, int32_t aCount, ChangeKind aKind) {
  if (!mTree || mSuppressChangeNotification) return;
  switch (aKind) {
    case kChangeChanged:
      // InvalidateRange takes an inclusive end: 3 rows from row 4 are rows 4 to 6.
      mTree->InvalidateRange(int32_t(aFirst), int32_t(aFirst) + aCount - 1);
      break;
    case kChangeInsertOrDelete:
      // The tree may report a selection change while it handles the removal. SelectionChanged
      // reads this flag and then does not load the message that moved into the place of the
      // removed one, so the flag must be set around the call.
      if (aCount < 0) mRemovingRow = true;
      mTree->RowCountChanged(int32_t(aFirst), aCount);
      mRemovingRow = false;
      mCachedKey = nsMsgKey_None;
      mCachedHdr = nullptr;
      break;
    case kChangeAll:
      mCachedKey = nsMsgKey_None;
      mCachedHdr = nullptr;
      break;
    case kChangeNone:
      break;
  }
}

// ---- accessors ----

NS_IMETHODIMP nsMsgDBView::GetViewType(nsMsgViewTypeValue*) { return NS_ERROR_UNEXPECTED; }

NS_IMETHODIMP nsMsgDBView::GetViewFlags(nsMsgViewFlagsTypeValue* aViewFlags) {
  NS_ENSURE_ARG_POINTER(aViewFlags);
  *aViewFlags = mViewFlags;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetViewFlags(nsMsgViewFlagsTypeValue aViewFlags) {
  // Leaving threaded display: collapsed threads are opened while mViewFlags still says threaded,
  // so that the messages inside them have rows. Their order is that of the threads, hence the sort
  // is no longer valid.
  if (Threaded() && !(aViewFlags & nsMsgViewFlagsType::kThreadedDisplay)) {
    ExpandAll();
    mSortValid = false;
  }
  mViewFlags = aViewFlags;
  // The flags are also stored with the folder's summary. Failure to reach it is ignored, and the
  // view still uses the new flags.
  if (mViewFolder) {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    if (NS_SUCCEEDED(mViewFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info)
      info->SetViewFlags(aViewFlags);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSortType(nsMsgViewSortTypeValue* aSortType) {
  NS_ENSURE_ARG_POINTER(aSortType);
  *aSortType = mSortType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetSortType(nsMsgViewSortTypeValue aSortType) {
  mSortType = aSortType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSortOrder(nsMsgViewSortOrderValue* aSortOrder) {
  NS_ENSURE_ARG_POINTER(aSortOrder);
  *aSortOrder = mSortOrder;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetMsgFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetViewFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mViewFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetViewFolder(nsIMsgFolder* aFolder) {
  mViewFolder = aFolder;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetDb(nsIMsgDatabase** aDb) {
  NS_ENSURE_ARG_POINTER(aDb);
  NS_IF_ADDREF(*aDb = mDatabase);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetKeyAt(nsMsgViewIndex aIndex, nsMsgKey* aKey) {
  // A bad index is no error here: the key becomes nsMsgKey_None with NS_OK, so callers have to
  // check the key.
  if (!aKey) return NS_ERROR_INVALID_ARG;
  *aKey = IsValidIndex(aIndex) ? mKeys[aIndex] : nsMsgKey_None;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetFolderForViewIndex(nsMsgViewIndex, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mFolder);
  return NS_OK;
}

nsresult nsMsgDBView::GetFolderForViewIndexInternal(nsMsgViewIndex, nsIMsgFolder** aFolder) {
  // Unlike GetFolderForViewIndex this does not check the out pointer, so callers must pass a valid
  // one.
  NS_IF_ADDREF(*aFolder = mFolder);
  return NS_OK;
}

nsresult nsMsgDBView::GetDBForViewIndex(nsMsgViewIndex, nsIMsgDatabase** aDb) {
  NS_IF_ADDREF(*aDb = mDatabase);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSuppressMsgDisplay(PRBool* aSuppress) {
  NS_ENSURE_ARG_POINTER(aSuppress);
  *aSuppress = mSuppressMsgDisplay;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetSuppressMsgDisplay(PRBool aSuppress) {
  bool wasSuppressed = mSuppressMsgDisplay;
  mSuppressMsgDisplay = aSuppress;
  // While display was suppressed a selected message was not loaded. When it is allowed again, a
  // single selected row is loaded now, and any other selection is left alone.
  if (wasSuppressed && !aSuppress) {
    uint32_t selected = 0;
    GetNumSelected(&selected);
    if (selected == 1) {
      nsMsgViewIndex row = nsMsgViewIndex_None;
      if (NS_SUCCEEDED(GetViewIndexForFirstSelectedMsg(&row)) && row != nsMsgViewIndex_None)
        LoadMessageByViewIndex(row);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSuppressCommandUpdating(PRBool* aSuppress) {
  NS_ENSURE_ARG_POINTER(aSuppress);
  *aSuppress = mSuppressCommandUpdating;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetSuppressCommandUpdating(PRBool aSuppress) {
  mSuppressCommandUpdating = aSuppress;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetUsingLines(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mShowSizeInLines;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSupportsThreading(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSearchSession(nsIMsgSearchSession**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBView::SetSearchSession(nsIMsgSearchSession*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBView::OpenWithHdrs(nsISimpleEnumerator*, nsMsgViewSortTypeValue, nsMsgViewSortOrderValue,
                                        nsMsgViewFlagsTypeValue, int32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsMsgDBView::GetNumSelected(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = 0;
  if (!mTreeSelection) return NS_OK;
  int32_t count = 0;
  mTreeSelection->GetCount(&count);
  *aCount = count > 0 ? uint32_t(count) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetCurrentlyDisplayedMessage(nsMsgViewIndex* aIndex) {
  // The row is looked up by key, since the index stored at load time may be out of date after
  // insertions and removals.
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = FindViewIndex(mCurrentlyDisplayedMessage);
  return NS_OK;
}

// Reads the delete model from the IMAP server. For a folder or server that is not IMAP,
// mDeleteModel keeps its value.
void nsMsgDBView::RefreshDeleteModel() {
  if (!mFolder) return;
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(mFolder);
  if (!imap) return;
  nsCOMPtr<nsIMsgIncomingServer> server;
  mFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  if (imapServer) imapServer->GetDeleteModel(&mDeleteModel);
}

NS_IMETHODIMP nsMsgDBView::GetRemoveRowOnMoveOrDelete(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(mFolder);
  // Outside IMAP a deleted or moved message leaves the list. For IMAP the model is read afresh,
  // and a model of 0 means that the row stays.
  if (!imap) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  RefreshDeleteModel();
  *aResult = mDeleteModel != 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::FindIndexFromKey(nsMsgKey aKey, PRBool aExpand, nsMsgViewIndex* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = FindViewIndex(aKey, aExpand);
  return NS_OK;
}

// ---- lookups ----

nsMsgViewIndex nsMsgDBView::FindViewIndex(nsMsgKey aKey, bool aExpand) {
  // Finds the key from a given row onward. The start is clamped to the row count, so a search that
  // begins after the last row gives None instead of reading past the end.
  auto find = [this, aKey](size_t aFrom) -> nsMsgViewIndex {
    auto it = std::find(mKeys.begin() + std::min(aFrom, mKeys.size()), mKeys.end(), aKey);
    return it == mKeys.end() ? nsMsgViewIndex_None : nsMsgViewIndex(it - mKeys.begin());
  };
  nsMsgViewIndex index = find(0);
  // An expanded dummy row can carry the same key as a real message below it. The search goes on
  // after it so that the caller gets the message and not the heading.
  if (index != nsMsgViewIndex_None && (mFlags[index] & nsMsgViewRowFlags::Dummy) &&
      !(mFlags[index] & nsMsgViewRowFlags::Collapsed))
    index = find(size_t(index) + 1);
  // A key not listed may hide in a collapsed thread: with expansion, that
  // thread is opened.
  if (aKey == nsMsgKey_None || (index != nsMsgViewIndex_None && !(mFlags[index] & nsMsgViewRowFlags::Collapsed)) ||
      !aExpand || !mDatabase)
    return index;
  // The thread is found through its first child, whose key is expected on the row that stands for
  // the thread. If a step fails, the result of the plain search is returned, which may be None.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsCOMPtr<nsIMsgThread> thread;
  nsMsgKey first = nsMsgKey_None;
  if (NS_FAILED(mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr))) || !hdr ||
      NS_FAILED(GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread))) || !thread ||
      NS_FAILED(thread->GetChildKeyAt(0, &first)))
    return index;
  auto it = std::find(mKeys.begin(), mKeys.end(), first);
  nsMsgViewIndex top = it == mKeys.end() ? nsMsgViewIndex_None : nsMsgViewIndex(it - mKeys.begin());
  if (top == nsMsgViewIndex_None) return index;
  uint32_t count = 0;
  // A collapsed thread is opened first, and a dummy row is accepted as it is. The key is then
  // searched below the top row; if it is not there but the top row itself has it, the top row is
  // the answer.
  if (((mFlags[top] & nsMsgViewRowFlags::Collapsed) && NS_SUCCEEDED(ExpandByIndex(top, &count))) ||
      (mFlags[top] & nsMsgViewRowFlags::Dummy)) {
    nsMsgViewIndex after = find(size_t(top) + 1);
    if (after != nsMsgViewIndex_None) index = after;
    else if (mKeys[top] == aKey) index = top;
  }
  return index;
}

nsresult nsMsgDBView::GetMsgHdrForViewIndex(nsMsgViewIndex aIndex, nsIMsgDBHdr** aHdr) {
  *aHdr = nullptr;
  nsMsgKey key = IsValidIndex(aIndex) ? mKeys[aIndex] : nsMsgKey_None;
  if (key == nsMsgKey_None || !mDatabase) return NS_MSG_INVALID_DBVIEW_INDEX;
  // A cache of one header, which helps when a row is asked for several times in a row. NoteChange,
  // Close and OnAnnouncerGoingAway contain the code that empties it.
  if (key == mCachedKey && mCachedHdr) {
    NS_ADDREF(*aHdr = mCachedHdr);
    return NS_OK;
  }
  nsresult rv = mDatabase->GetMsgHdrForKey(key, aHdr);
  // The database may report success without giving a header. That becomes
  // NS_MSG_MESSAGE_NOT_FOUND, so a successful return means a usable pointer.
  if (NS_SUCCEEDED(rv) && *aHdr) {
    mCachedKey = key;
    mCachedHdr = *aHdr;
    return NS_OK;
  }
  return NS_FAILED(rv) ? rv : NS_MSG_MESSAGE_NOT_FOUND;
}

nsresult nsMsgDBView::GetThreadContainingIndex(nsMsgViewIndex aIndex, nsIMsgThread** aThread) {
  *aThread = nullptr;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForViewIndex(aIndex, getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  return GetThreadContainingMsgHdr(hdr, aThread);
}

nsresult nsMsgDBView::GetThreadContainingMsgHdr(nsIMsgDBHdr* aHdr, nsIMsgThread** aThread) {
  *aThread = nullptr;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  return mDatabase->GetThreadContainingMsgHdr(aHdr, aThread);
}

NS_IMETHODIMP nsMsgDBView::GetURIForViewIndex(nsMsgViewIndex aIndex, nsACString& aURI) {
  nsCOMPtr<nsIMsgFolder> folder = mFolder;
  if (!folder) GetFolderForViewIndex(aIndex, getter_AddRefs(folder));
  // Dummy rows are headings without a message of their own, so they have no URI and are refused
  // like an index out of range.
  if (aIndex == nsMsgViewIndex_None || !IsValidIndex(aIndex) || (mFlags[aIndex] & nsMsgViewRowFlags::Dummy))
    return NS_MSG_INVALID_DBVIEW_INDEX;
  if (!folder) return NS_ERROR_INVALID_ARG;
  return folder->GenerateMessageURI(mKeys[aIndex], aURI);
}

// Lists the selected rows in the order of the tree's ranges. Without a tree selection the
// displayed message stands in for the selection, so a view without a tree can still act on it.
void nsMsgDBView::GetSelectedIndices(std::vector<nsMsgViewIndex>& aRows) {
  aRows.clear();
  if (mTreeSelection) {
    int32_t ranges = 0;
    mTreeSelection->GetRangeCount(&ranges);
    int32_t rows = int32_t(mKeys.size());
    for (int32_t i = 0; i < ranges; i++) {
      int32_t lo = 0, hi = -1;
      mTreeSelection->GetRangeAt(i, &lo, &hi);
      // The tree's ranges can lag behind the rows after a removal. Clamping makes the results
      // valid indices: with 4 rows, a range of 3 to 9 gives row 3 alone. The defaults 0 and -1
      // make an unreadable range empty.
      if (lo < 0) lo = 0;
      if (hi >= rows) hi = rows - 1;
      for (int32_t r = lo; r <= hi; r++) aRows.push_back(nsMsgViewIndex(r));
    }
  } else {
    nsMsgViewIndex row = FindViewIndex(mCurrentlyDisplayedMessage);
    if (row != nsMsgViewIndex_None) aRows.push_back(row);
  }
}

NS_IMETHODIMP nsMsgDBView::GetURIsForSelection(uint32_t* aCount, char*** aURIs) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aURIs);
  *aCount = 0;
  *aURIs = nullptr;
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  if (rows.empty()) return NS_OK;
  // The array has space for all selected rows, but rows without a URI, such as dummies, are
  // skipped. aCount can therefore be smaller than the selection. The caller frees the strings and
  // then the array.
  char** uris = static_cast<char**>(NS_Alloc(rows.size() * sizeof(char*)));
  if (!uris) return NS_ERROR_OUT_OF_MEMORY;
  uint32_t n = 0;
  for (nsMsgViewIndex row : rows) {
    nsCString uri;
    if (NS_FAILED(GetURIForViewIndex(row, uri))) continue;
    uris[n] = ToNewCString(uri);
    if (!uris[n]) {
      // The out parameters are still 0 and null at this point, so the strings made so far must be
      // freed here.
      for (uint32_t i = 0; i < n; i++) NS_Free(uris[i]);
      NS_Free(uris);
      return NS_ERROR_OUT_OF_MEMORY;
    }
    n++;
  }
  *aCount = n;
  *aURIs = uris;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetIndicesForSelection(uint32_t* aCount, nsMsgViewIndex** aIndices) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aIndices);
  *aCount = 0;
  *aIndices = nullptr;
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  if (rows.empty()) return NS_OK;
  // The caller owns the copy and frees it with NS_Free. An empty selection returned earlier with 0
  // and null.
  auto* out = static_cast<nsMsgViewIndex*>(NS_Alloc(rows.size() * sizeof(nsMsgViewIndex)));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  std::copy(rows.begin(), rows.end(), out);
  *aCount = uint32_t(rows.size());
  *aIndices = out;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetViewIndexForFirstSelectedMsg(nsMsgViewIndex* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  // Without a selection object this is the index stored when the message was loaded, and it may be
  // nsMsgViewIndex_None even though the call succeeds.
  if (!mTreeSelection) {
    *aIndex = mCurrentlyDisplayedViewIndex;
    return NS_OK;
  }
  int32_t lo = -1, hi = -1;
  // No range, an empty one (negative start) and a start beyond the rows all end here as an error,
  // so a success in this branch gives a valid row.
  if (NS_FAILED(mTreeSelection->GetRangeAt(0, &lo, &hi)) || lo < 0 || !IsValidIndex(nsMsgViewIndex(lo)))
    return NS_ERROR_UNEXPECTED;
  *aIndex = nsMsgViewIndex(lo);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetKeyForFirstSelectedMessage(nsMsgKey* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  if (!mTreeSelection) {
    *aKey = mCurrentlyDisplayedMessage;
    return NS_OK;
  }
  nsMsgViewIndex row;
  nsresult rv = GetViewIndexForFirstSelectedMsg(&row);
  if (NS_FAILED(rv)) return rv;
  // The key on a dummy row belongs to a message shown elsewhere, so it is not passed off as the
  // selected one.
  if (mFlags[row] & nsMsgViewRowFlags::Dummy) return NS_MSG_INVALID_DBVIEW_INDEX;
  *aKey = mKeys[row];
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetURIForFirstSelectedMessage(nsACString& aURI) {
  nsMsgViewIndex row;
  nsresult rv = GetViewIndexForFirstSelectedMsg(&row);
  if (NS_FAILED(rv)) return rv;
  return GetURIForViewIndex(row, aURI);
}

NS_IMETHODIMP nsMsgDBView::GetHdrForFirstSelectedMessage(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  if (!mDatabase) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgKey key;
  nsresult rv = GetKeyForFirstSelectedMessage(&key);
  if (NS_FAILED(rv)) return rv;
  rv = mDatabase->GetMsgHdrForKey(key, aHdr);
  // Success without a header is turned into an error, as in GetMsgHdrForViewIndex.
  if (NS_SUCCEEDED(rv) && !*aHdr) rv = NS_MSG_MESSAGE_NOT_FOUND;
  return rv;
}

// ---- life cycle ----

NS_IMETHODIMP nsMsgDBView::Init(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                nsIMsgDBViewCommandUpdater* aUpdater) {
  // The view holds the messenger and window weakly where they support it, so that it does not keep
  // them alive. A strong reference is taken only when no weak one could be made. Messenger and
  // Window hide the difference.
  mMessengerWeak = nullptr;
  mWindowWeak = nullptr;
  if (aMessenger) mMessengerWeak = do_GetWeakReference(aMessenger);
  if (aWindow) mWindowWeak = do_GetWeakReference(aWindow);
  mMessengerStrong = (aMessenger && !mMessengerWeak) ? aMessenger : nullptr;
  mWindowStrong = (aWindow && !mWindowWeak) ? aWindow : nullptr;
  mCommandUpdater = aUpdater;
  return NS_OK;
}

// Loads the stored sort columns of mFolder, which must be set beforehand; without a folder the
// list is just emptied.
nsresult nsMsgDBView::ReadSortColumns() {
  mSortColumns.clear();
  if (!mFolder) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = mFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv) || !info) return rv;
  nsString text;
  info->GetProperty("sortColumns", text);
  MsgDecodeSortColumns(text, mSortColumns);
  // The stored text holds only the id of a custom column, so its handler has to be looked up again
  // before sorting can use it.
  for (auto& column : mSortColumns)
    if (column.sortType == nsMsgViewSortType::byCustom) column.handler = HandlerFor(column.customId.get());
  // The first entry is the primary column, so the second one supplies the secondary sort. With
  // fewer than two entries the secondary sort keeps its value.
  if (mSortColumns.size() > 1) {
    mSecondarySort = mSortColumns[1].sortType;
    mSecondarySortOrder = mSortColumns[1].sortOrder;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                int32_t*) {
  mViewFlags = aViewFlags;
  mSortType = aSortType;
  mSortOrder = aSortOrder;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (am) {
    PRBool mustAuthenticate = PR_FALSE;
    am->GetUserNeedsToAuthenticate(&mustAuthenticate);
    // This check comes before the database is touched, so nothing of the folder is opened until
    // the user has authenticated.
    if (mustAuthenticate) return NS_MSG_USER_NOT_AUTHENTICATED;
  }
  if (!aFolder) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  rv = aFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(mDatabase));
  if (NS_FAILED(rv)) return rv;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  // Undone by Close, OnAnnouncerGoingAway or the destructor. The later steps can still fail and
  // leave the view registered; one of these three then removes it.
  mDatabase->AddListener(this);
  mFolder = aFolder;
  mViewFolder = aFolder;

  nsCString now;
  // The time of opening is stored on the folder as text, in seconds since 1970.
  now.AppendInt(uint64_t(time(nullptr)));
  aFolder->SetStringProperty("MRUTime", now);

  rv = ReadSortColumns();
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aFolder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCString type;
  if (server) {
    rv = server->GetType(type);
    if (NS_FAILED(rv)) return rv;
  }
  // News servers report the type "nntp", but the atom for them is "news". Other types use their
  // own name, and an unknown type leaves no atom.
  mIsNews = EqualsIgnoreCase(type, NS_LITERAL_CSTRING("nntp"));
  if (mIsNews) mServerTypeAtom = do_GetAtom("news");
  else if (type.IsEmpty()) mServerTypeAtom = nullptr;
  else mServerTypeAtom = do_GetAtom(type.get());
  RefreshDeleteModel();
  if (mIsNews) {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    PRBool lines = PR_FALSE;
    if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("news.show_size_in_lines", &lines))) mShowSizeInLines = lines;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::Close() {
  // The count is taken before the rows go, because the tree is told afterwards how many
  // disappeared: it must already see the emptied view when it asks.
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  mJunkKeys.clear();
  mNumMessagesRemainingInBatch = 0;
  if (mTree && old) mTree->RowCountChanged(0, -old);
  mCachedKey = nsMsgKey_None;
  mCachedHdr = nullptr;
  if (mDatabase) {
    // The listener is removed before the reference is dropped. Clearing mDatabase also makes a
    // second Close, or the destructor, skip this step.
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  return NS_OK;
}

// Copies the folder, sort, server settings and rows into a new view. The selection, the displayed
// message and the cached header are not copied, because they belong to the window showing the old
// view.
nsresult nsMsgDBView::CopyDBView(nsMsgDBView* aNew, nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                 nsIMsgDBViewCommandUpdater* aUpdater) {
  aNew->Init(aMessenger, aWindow, aUpdater);
  if (aWindow) aWindow->SetOpenFolder(mViewFolder ? mViewFolder.get() : mFolder.get());
  aNew->mFolder = mFolder;
  aNew->mViewFolder = mViewFolder;
  aNew->mViewFlags = mViewFlags;
  aNew->mSortOrder = mSortOrder;
  aNew->mSortType = mSortType;
  aNew->mSecondarySort = mSecondarySort;
  aNew->mSecondarySortOrder = mSecondarySortOrder;
  aNew->mSortColumns = mSortColumns;
  aNew->mSortValid = mSortValid;
  aNew->mDatabase = mDatabase;
  // The copy shares the database but must be its own listener, or its rows would miss later
  // changes. Its destructor or Close removes it again.
  if (mDatabase) mDatabase->AddListener(aNew);
  aNew->mDateFormatter = mDateFormatter;
  aNew->mIsNews = mIsNews;
  aNew->mServerTypeAtom = mServerTypeAtom;
  aNew->mShowSizeInLines = mShowSizeInLines;
  aNew->mTagService = mTagService;
  aNew->mDeleteModel = mDeleteModel;
  aNew->mKeys = mKeys;
  aNew->mFlags = mFlags;
  aNew->mLevels = mLevels;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                       nsIMsgDBViewCommandUpdater* aUpdater, nsIMsgDBView** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsMsgDBView* view = new (std::nothrow) nsMsgDBView();
  if (!view) return NS_ERROR_OUT_OF_MEMORY;
  // The reference taken here is the one the caller receives. It is taken before CopyDBView, which
  // passes the view to other objects that may add and release references.
  NS_ADDREF(view);
  CopyDBView(view, aMessenger, aWindow, aUpdater);
  *aResult = view;
  return NS_OK;
}

// ---- selection ----

void nsMsgDBView::SaveSelection(std::vector<nsMsgKey>& aKeys, nsMsgKey* aCurrent) {
  aKeys.clear();
  *aCurrent = nsMsgKey_None;
  // Calls can nest. Only the outermost one saves and clears the selection; an inner one returns no
  // keys, and its RestoreSelection does nothing because the depth is not back to 0. Each save
  // therefore needs exactly one restore.
  if (++mSaveSelectionDepth != 1 || !mTreeSelection || !mTree) return;
  // Clearing the selection must not reach SelectionChanged, which would forget the displayed
  // message. Events stay off until RestoreSelection turns them on again.
  mTreeSelection->SetSelectEventsSuppressed(PR_TRUE);
  int32_t current = -1;
  mTreeSelection->GetCurrentIndex(&current);
  if (current >= 0 && IsValidIndex(nsMsgViewIndex(current))) *aCurrent = mKeys[current];
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  // Keys are stored instead of rows because the rows may be sorted, inserted or removed before the
  // restore.
  for (nsMsgViewIndex row : rows) aKeys.push_back(mKeys[row]);
  mTreeSelection->ClearSelection();
}

void nsMsgDBView::RestoreSelection(const std::vector<nsMsgKey>& aKeys, nsMsgKey aCurrent) {
  if (--mSaveSelectionDepth != 0 || !mTreeSelection) return;
  // Opening a thread inserts rows and shifts those below. All threads with selected messages are
  // therefore opened first, and the row numbers are looked up afterwards.
  if (Threaded())
    for (nsMsgKey key : aKeys) FindViewIndex(key, true);
  for (nsMsgKey key : aKeys) {
    nsMsgViewIndex row = FindViewIndex(key);
    // Keys that no longer have a row are left out. Toggling selects the row because the saved
    // selection was cleared before.
    if (row != nsMsgViewIndex_None) mTreeSelection->ToggleSelect(int32_t(row));
  }
  nsMsgViewIndex current = FindViewIndex(aCurrent, true);
  mTreeSelection->SetCurrentIndex(current == nsMsgViewIndex_None ? -1 : int32_t(current));
  if (mTree && current != nsMsgViewIndex_None) mTree->EnsureRowIsVisible(int32_t(current));
  mTreeSelection->SetSelectEventsSuppressed(PR_FALSE);
}

NS_IMETHODIMP nsMsgDBView::SelectMsgByKey(nsMsgKey aKey) {
  if (aKey == nsMsgKey_None) return NS_OK;
  std::vector<nsMsgKey> keys;
  nsMsgKey current;
  // Used here to clear the old selection with events suppressed. The saved keys are then replaced
  // by the one wanted, so that restoring selects this message alone and opens its thread if
  // needed.
  SaveSelection(keys, &current);
  keys.assign(1, aKey);
  RestoreSelection(keys, aKey);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SelectFolderMsgByKey(nsIMsgFolder* aFolder, nsMsgKey aKey) {
  NS_ENSURE_ARG_POINTER(aFolder);
  if (aKey == nsMsgKey_None) return NS_ERROR_FAILURE;
  nsMsgViewIndex row = FindViewIndex(aKey, true);
  // A message that has no row even after expansion is not an error: the selection stays as it was
  // and the call returns NS_OK.
  if (mTree && mTreeSelection && row != nsMsgViewIndex_None) {
    mTreeSelection->SetCurrentIndex(int32_t(row));
    mTreeSelection->Select(int32_t(row));
    mTree->EnsureRowIsVisible(int32_t(row));
  }
  return NS_OK;
}

// ---- display ----

void nsMsgDBView::UpdateDisplayMessage(nsMsgViewIndex aIndex) {
  if (!mCommandUpdater || aIndex == nsMsgViewIndex_None) return;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Success also means that aIndex is a valid row, which the uses of mFlags and mKeys below rely
  // on.
  if (NS_FAILED(GetMsgHdrForViewIndex(aIndex, getter_AddRefs(hdr)))) return;
  nsString subject;
  SubjectText(hdr, mFlags[aIndex], subject);
  char* keywords = nullptr;
  hdr->GetStringProperty("keywords", &keywords);
  nsCString words(keywords);
  // The view owns the string it got from the header and has copied it into words, so it is freed
  // here. NS_Free accepts the null left by a failed read.
  NS_Free(keywords);
  mCommandUpdater->DisplayMessageChanged(mViewFolder ? mViewFolder.get() : mFolder.get(), subject, words);
  if (mFolder) mFolder->SetLastMessageLoaded(mKeys[aIndex]);
}

NS_IMETHODIMP nsMsgDBView::LoadMessageByViewIndex(nsMsgViewIndex aIndex) {
  if (aIndex == nsMsgViewIndex_None) return NS_ERROR_UNEXPECTED;
  if (mSuppressMsgDisplay) return NS_OK;
  nsCString uri;
  nsresult rv = GetURIForViewIndex(aIndex, uri);
  if (NS_FAILED(rv)) return rv;
  // The message on display is not loaded again when the selection event is repeated. ReloadMessage
  // is the way to force it.
  if (uri == mCurrentlyDisplayedUri) return NS_OK;
  nsCOMPtr<nsIMessenger> messenger = Messenger();
  if (!messenger) return NS_ERROR_FAILURE;
  messenger->OpenURL(uri);
  // The displayed message is remembered by key, URI and row: the key finds it after rows have
  // moved, the URI detects a repeated load, and the row serves a view without a selection object.
  mCurrentlyDisplayedMessage = mKeys[aIndex];
  mCurrentlyDisplayedUri = uri;
  mCurrentlyDisplayedViewIndex = aIndex;
  UpdateDisplayMessage(aIndex);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::LoadMessageByMsgKey(nsMsgKey aKey) { return LoadMessageByViewIndex(FindViewIndex(aKey)); }

NS_IMETHODIMP nsMsgDBView::LoadMessageByUrl(const nsACString& aURL) {
  if (mSuppressMsgDisplay) return NS_OK;
  nsCOMPtr<nsIMessenger> messenger = Messenger();
  if (!messenger) return NS_ERROR_FAILURE;
  messenger->LoadURL(nullptr, aURL);
  // The loaded page belongs to no row. With the URI emptied, selecting the earlier message loads
  // it again instead of being taken for a repetition.
  mCurrentlyDisplayedMessage = nsMsgKey_None;
  mCurrentlyDisplayedUri.Truncate();
  mCurrentlyDisplayedViewIndex = nsMsgViewIndex_None;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::ReloadMessage() {
  if (mCurrentlyDisplayedUri.IsEmpty() || mSuppressMsgDisplay) return NS_OK;
  nsCOMPtr<nsIMessenger> messenger = Messenger();
  if (!messenger) return NS_ERROR_FAILURE;
  return messenger->OpenURL(mCurrentlyDisplayedUri);
}

NS_IMETHODIMP nsMsgDBView::ReloadMessageWithAllParts() {
  if (mCurrentlyDisplayedUri.IsEmpty() || mSuppressMsgDisplay) return NS_OK;
  nsCOMPtr<nsIMessenger> messenger = Messenger();
  if (!messenger) return NS_ERROR_FAILURE;
  nsCString uri(mCurrentlyDisplayedUri);
  // The parameter is joined with & if the URI already has a query, otherwise with ?. It is added
  // to a copy, so the stored URI still matches in LoadMessageByViewIndex.
  uri.Append(uri.FindChar('?') != kNotFound ? '&' : '?');
  uri.AppendLiteral("fetchCompleteMessage=true");
  return messenger->OpenURL(uri);
}

// ---- tree view: rows and selection ----

NS_IMETHODIMP nsMsgDBView::GetRowCount(int32_t* aRowCount) {
  NS_ENSURE_ARG_POINTER(aRowCount);
  *aRowCount = int32_t(mKeys.size());
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetSelection(nsITreeSelection** aSelection) {
  NS_ENSURE_ARG_POINTER(aSelection);
  NS_IF_ADDREF(*aSelection = mTreeSelection);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetSelection(nsITreeSelection* aSelection) {
  mTreeSelection = aSelection;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SetTree(nsITreeBoxObject* aTree) {
  mTree = aTree;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::SelectionChanged() {
  // During a deletion of several rows the selection is in flux, so these events are ignored.
  if (mDeletingRows) return NS_OK;
  std::vector<nsMsgViewIndex> rows;
  GetSelectedIndices(rows);
  int32_t numSelected = int32_t(rows.size());
  // With no rows selected this stays true, so an empty selection also counts as having no message
  // body.
  bool allDummy = true;
  for (nsMsgViewIndex row : rows)
    if (!(mFlags[row] & nsMsgViewRowFlags::Dummy)) allDummy = false;
  bool bodyDisabled = allDummy || (WeAreOffline() && !OfflineMessageSelected(rows));
  if (numSelected == 1) {
    int32_t lo = -1, hi = -1;
    if (mTreeSelection) mTreeSelection->GetRangeAt(0, &lo, &hi);
    // The list above is clamped to the rows, so its one entry can come from a longer stale range.
    // With 4 rows, a range of 3 to 9 gives one row but lo and hi differ, and it is treated as no
    // selection.
    if (mTreeSelection && (lo != hi || lo < 0 || !IsValidIndex(nsMsgViewIndex(lo)))) {
      numSelected = 0;
    } else if (!mRemovingRow) {
      if (!mSuppressMsgDisplay) LoadMessageByViewIndex(rows[0]);
      else UpdateDisplayMessage(rows[0]);
    }
  }
  if (numSelected != 1) {
    // With none or several selected there is no displayed message. Forgetting the URI lets the
    // same message load again when it is next selected alone.
    mCurrentlyDisplayedMessage = nsMsgKey_None;
    mCurrentlyDisplayedUri.Truncate();
    mCurrentlyDisplayedViewIndex = nsMsgViewIndex_None;
    // The message pane is cleared just when the selection grows from one to several, not at each
    // further change.
    if (mNumSelectedRows == 1 && numSelected > 1) {
      nsCOMPtr<nsIMsgWindow> window = Window();
      nsCOMPtr<nsIMsgWindowCommands> commands;
      if (window) window->GetWindowCommands(getter_AddRefs(commands));
      if (commands) commands->ClearMsgPane();
    }
  }
  PRBool back = PR_FALSE, forward = PR_FALSE;
  NavigateStatus(nsMsgNavigationType::back, &back);
  NavigateStatus(nsMsgNavigationType::forward, &forward);
  // Commands depend on none, one or several being selected, not on the exact number. Going from 1
  // to 3 matters, from 2 to 5 does not.
  bool selectionMatters = numSelected != mNumSelectedRows && (numSelected < 2 || mNumSelectedRows < 2);
  // During a row removal the update is put off, as another selection event may follow. If the last
  // row went there is nothing left to select, so the commands are updated at once.
  if (!mSuppressCommandUpdating && mCommandUpdater && (!mRemovingRow || mKeys.empty()) &&
      (selectionMatters || bodyDisabled != mCommandsNeedingBodyDisabled || bool(back) != mGoBackEnabled ||
       bool(forward) != mGoForwardEnabled))
    mCommandUpdater->UpdateCommandStatus();
  mNumSelectedRows = numSelected;
  mCommandsNeedingBodyDisabled = bodyDisabled;
  mGoBackEnabled = back;
  mGoForwardEnabled = forward;
  return NS_OK;
}

// ---- summary changes ----

NS_IMETHODIMP nsMsgDBView::OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                       nsIDBChangeListener* aInstigator) {
  // A change this view caused itself is skipped.
  if (aInstigator == static_cast<nsIDBChangeListener*>(this)) return NS_OK;
  NS_ENSURE_ARG_POINTER(aHdr);
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsMsgViewIndex row = FindViewIndex(key);
  if (row != nsMsgViewIndex_None) {
    // The row flags mix message flags with bits that exist only in the view, such as Collapsed.
    // The latter are kept from the row, and the rest is taken from the database.
    uint32_t flags = (aNewFlags & ~nsMsgViewRowFlags::ViewOnlyMask) | (mFlags[row] & nsMsgViewRowFlags::ViewOnlyMask);
    mFlags[row] = flags;
    OnRowExpansionHook(row, flags);
    NoteChange(row, 1, kChangeChanged);
  }
  // XOR leaves the bits that changed. Read and New also affect how the thread's top row looks, so
  // that row is repainted too, unless it is the changed row itself.
  if ((aOldFlags ^ aNewFlags) & (nsMsgMessageFlags::Read | nsMsgMessageFlags::New)) {
    nsMsgViewIndex top = ThreadIndexOfMsg(key, row);
    if (top != nsMsgViewIndex_None && top != row) NoteChange(top, 1, kChangeChanged);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey, int32_t, nsIDBChangeListener*) {
  NS_ENSURE_ARG_POINTER(aHdr);
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsMsgViewIndex row = FindViewIndex(key);
  // A message inside a collapsed thread has no row to remove. The lookup does not expand, so a
  // deletion does not open threads.
  if (row != nsMsgViewIndex_None) RemoveByIndex(row);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t, nsIDBChangeListener*) {
  return OnNewHeader(aHdr, aParentKey, false);
}

NS_IMETHODIMP nsMsgDBView::OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::OnReadChanged(nsIDBChangeListener*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::OnJunkScoreChanged(nsIDBChangeListener*) { return NS_OK; }

NS_IMETHODIMP nsMsgDBView::OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) {
  // The database is closing, so the reference has to be dropped now, along with the cached header
  // that came from it. The rows go too, because their keys can no longer be looked up.
  if (mDatabase) {
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  mCachedKey = nsMsgKey_None;
  mCachedHdr = nullptr;
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  mJunkKeys.clear();
  mNumMessagesRemainingInBatch = 0;
  if (mTree && old) mTree->RowCountChanged(0, -old);
  return NS_OK;
}

nsresult nsMsgDBView::OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey, bool) {
  return aHdr ? AddHdr(aHdr) : NS_OK;
}

nsresult nsMsgDBView::AddHdr(nsIMsgDBHdr* aHdr) {
  // Unless ignored threads are shown, a message is left out if its whole thread is ignored or it
  // is ignored itself. Returning NS_OK makes this no failure for the caller.
  if (!(mViewFlags & nsMsgViewFlagsType::kShowIgnored)) {
    nsCOMPtr<nsIMsgThread> thread;
    GetThreadContainingMsgHdr(aHdr, getter_AddRefs(thread));
    uint32_t threadFlags = 0;
    if (thread) thread->GetFlags(&threadFlags);
    PRBool ignored = PR_FALSE;
    aHdr->GetIsIgnored(&ignored);
    if ((threadFlags & nsMsgMessageFlags::Ignored) || ignored) return NS_OK;
  }
  nsMsgKey key = nsMsgKey_None, parent = nsMsgKey_None;
  uint32_t flags = 0;
  aHdr->GetMessageKey(&key);
  aHdr->GetThreadParent(&parent);
  aHdr->GetFlags(&flags);
  // A message without a parent starts a thread, so its row is marked as a thread top.
  if (parent == nsMsgKey_None) flags |= nsMsgViewRowFlags::ThreadTop;
  nsMsgViewIndex at = FindHdr(aHdr);
  // Without a position the row goes to the end in ascending order and to the top otherwise. That
  // place is not necessarily the sorted one, so the sort is marked invalid.
  if (at == nsMsgViewIndex_None) {
    at = mSortOrder == nsMsgViewSortOrder::ascending ? nsMsgViewIndex(mKeys.size()) : 0;
    mSortValid = false;
  }
  InsertRow(at, key, flags, 0);
  NoteChange(at, 1, kChangeInsertOrDelete);
  OnBulkChangeHook();
  return NS_OK;
}

nsresult nsMsgDBView::RemoveByIndex(nsMsgViewIndex aIndex) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  RemoveRows(aIndex, 1);
  // While several rows are being deleted, the tree is not told about single ones here; the code
  // that set mDeletingRows is then responsible for it.
  if (!mDeletingRows) NoteChange(aIndex, -1, kChangeInsertOrDelete);
  return NS_OK;
}

void nsMsgDBView::RememberDeletedMsgId(nsIMsgDBHdr* aHdr) {
  char* id = nullptr;
  aHdr->GetMessageId(&id);
  std::string text(id ? id : "");
  NS_Free(id);
  // A ring of the last 20 ids. While it fills, the position moves along with the size; after 20
  // entries it is back at 0, the oldest, which is overwritten next.
  if (mRecentlyDeletedIds.size() < 20) {
    mRecentlyDeletedIds.push_back(text);
  } else {
    mRecentlyDeletedIds[mRecentlyDeletedPos] = text;
  }
  mRecentlyDeletedPos = (mRecentlyDeletedPos + 1) % 20;
}

bool nsMsgDBView::WasMsgIdRecentlyDeleted(nsIMsgDBHdr* aHdr) {
  char* id = nullptr;
  aHdr->GetMessageId(&id);
  // A missing id is treated as an empty string here and in RememberDeletedMsgId, so messages
  // without an id match one another.
  std::string text(id ? id : "");
  NS_Free(id);
  return std::find(mRecentlyDeletedIds.begin(), mRecentlyDeletedIds.end(), text) != mRecentlyDeletedIds.end();
}
