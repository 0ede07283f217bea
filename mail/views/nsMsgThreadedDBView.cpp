/*
 * Builds and maintains the rows of a folder's message list, threaded or flat. Open walks the
 * database's threads in batches: ListThreadBatch picks one header per wanted thread, AddKeys turns
 * these into rows, and InitSort expands and sorts them. Later changes arrive through OnNewHeader
 * and RemoveByIndex, which patch the parallel key, flag and level arrays and must keep them in
 * step. Sort can set the thread-ordered rows aside in the mPrev arrays and bring them back without
 * a new walk. The two subclasses at the end narrow the list through WantsThisThread and
 * AddHdrFromThread.
 */
#include "nsMsgThreadedDBView.h"
#include "nsMsgDBViewServices.h"

#include <algorithm>

#include "nsIDBFolderInfo.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"

namespace {
// Threads fetched per ListThreadBatch call, and the size of the scratch arrays in
// InitThreadedView. A folder with 1000 wanted threads takes three calls: 400, 400 and 200.
constexpr uint32_t kBatch = 400;
// Keeps bits 0 to 24 and bit 28 of a header's stored flags. The others are cleared before thread
// and row flags are merged in, so stale stored values cannot show up as row state.
constexpr uint32_t kListedFlagsMask = 0x11FFFFFF;
// Ends the loop in InitThreadedView. ListThreadBatch therefore never reports a thread key of this
// value as its state while threads remain.
constexpr nsMsgKey kListingDone = nsMsgKey(-1);
}  // namespace

nsMsgThreadedDBView::~nsMsgThreadedDBView() = default;

NS_IMETHODIMP nsMsgThreadedDBView::GetViewType(nsMsgViewTypeValue* aViewType) {
  NS_ENSURE_ARG_POINTER(aViewType);
  *aViewType = nsMsgViewType::eShowAllThreads;
  return NS_OK;
}

NS_IMETHODIMP nsMsgThreadedDBView::GetSupportsThreading(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// Leaves the rows alone, so a message whose parent changes keeps its level until something else
// rebuilds its row.
NS_IMETHODIMP nsMsgThreadedDBView::OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) {
  return NS_OK;
}

template <class T>
nsresult nsMsgThreadedDBView::CloneAs(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                      nsIMsgDBViewCommandUpdater* aUpdater, nsIMsgDBView** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  T* view = new (std::nothrow) T();
  if (!view) return NS_ERROR_OUT_OF_MEMORY;
  // A new object starts with a count of zero. This reference is the one the caller receives, and
  // taking it before CopyDBView means that a temporary reference taken and released in there
  // cannot delete the view.
  NS_ADDREF(view);
  CopyDBView(view, aMessenger, aWindow, aUpdater);
  *aResult = view;
  return NS_OK;
}

NS_IMETHODIMP nsMsgThreadedDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                               nsIMsgDBViewCommandUpdater* aUpdater, nsIMsgDBView** aResult) {
  return CloneAs<nsMsgThreadedDBView>(aMessenger, aWindow, aUpdater, aResult);
}

// The flag has to be reset together with the arrays, since Sort restores the saved rows on the
// strength of the flag alone.
void nsMsgThreadedDBView::ClearPrevView() {
  mPrevKeys.clear();
  mPrevFlags.clear();
  mPrevLevels.clear();
  mHavePrevView = 0;
}

NS_IMETHODIMP nsMsgThreadedDBView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                        nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                        int32_t* aCount) {
  nsresult rv = nsMsgDBView::Open(aFolder, aSortType, aSortOrder, aViewFlags, aCount);
  if (NS_FAILED(rv)) return rv;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  int32_t unread = 0, total = 0;
  nsCOMPtr<nsIDBFolderInfo> info;
  mDatabase->GetDBFolderInfo(getter_AddRefs(info));
  if (info) {
    info->GetNumUnreadMessages(&unread);
    info->GetNumMessages(&total);
  }
  // Sizes the header cache for the walk ahead. An unread-only view with 3 unread messages gets 28;
  // otherwise 500 messages get 525 and 10000 get 8192. An empty folder keeps the current setting.
  // The unread count is clamped at zero before the cast, as a negative one would wrap to a huge
  // size.
  uint32_t cacheSize = 0;
  if (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) cacheSize = uint32_t(std::max(unread, 0)) + 25;
  else if (total > 8192) cacheSize = 8192;
  else if (total > 0) cacheSize = uint32_t(total) + 25;
  if (cacheSize) mDatabase->SetMsgHdrCacheSize(cacheSize);
  int32_t count = 0;
  // A failure here is returned only at the end, so that the count is still handed out and the
  // cache size still reset.
  rv = InitThreadedView(&count);
  if (aCount) *aCount = count;
  // In a flat list the unread rows can be compared with the folder's stored count; 12 rows against
  // a stored 10 makes the database recount. A threaded list may hide messages in collapsed
  // threads, so there the comparison would mean nothing.
  if (!Threaded()) {
    int32_t unreadRows = 0;
    for (uint32_t f : mFlags)
      if (!(f & nsMsgMessageFlags::Read)) unreadRows++;
    if (unreadRows != unread) mDatabase->SyncCounts();
  }
  // The large cache was wanted only for the walk, so it shrinks again here.
  mDatabase->SetMsgHdrCacheSize(100);
  return rv;
}

NS_IMETHODIMP nsMsgThreadedDBView::Close() {
  // Read before the rows are cleared, because the tree must be told how many went away. On a
  // second Close it is 0 and the tree hears nothing.
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  ClearPrevView();
  mJunkKeys.clear();
  mNumMessagesRemainingInBatch = 0;
  mThreadEnumerator = nullptr;
  if (mTree && old) mTree->RowCountChanged(0, -old);
  mCachedKey = nsMsgKey_None;
  mCachedHdr = nullptr;
  if (mDatabase) {
    // Must come before the reference is dropped, or the database could go on notifying a closed
    // view.
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  return NS_OK;
}

// Fills the caller's arrays, which must hold aMax entries, with one row per wanted thread. A state
// of 0 opens a new enumerator; other values continue the open one, whose own position counts, not
// the key in aState. The caller repeats until the state is kListingDone.
nsresult nsMsgThreadedDBView::ListThreadBatch(nsMsgKey* aState, bool aUnreadOnly, nsMsgKey* aKeys,
                                              uint32_t* aFlags, uint8_t* aLevels, uint32_t aMax,
                                              uint32_t* aCount) {
  *aCount = 0;
  if (*aState == 0) {
    if (!mDatabase) return NS_ERROR_UNEXPECTED;
    nsresult rv = mDatabase->EnumerateThreads(getter_AddRefs(mThreadEnumerator));
    if (NS_FAILED(rv)) return rv;
  }
  if (!mThreadEnumerator) return NS_ERROR_UNEXPECTED;
  PRBool more = PR_FALSE;
  nsMsgKey lastKey = nsMsgKey_None;
  while (*aCount < aMax && NS_SUCCEEDED(mThreadEnumerator->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(mThreadEnumerator->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(item);
    if (!thread) continue;
    uint32_t children = 0, threadFlags = 0;
    // In an unread-only listing only unread messages count as children. A thread of five with one
    // unread thus gets a plain row there, but a row with HasChildren otherwise.
    if (aUnreadOnly) thread->GetNumUnreadChildren(&children);
    else thread->GetNumChildren(&children);
    thread->GetFlags(&threadFlags);
    thread->GetThreadKey(&lastKey);
    // A skipped thread uses up no slot, so a batch comes back short only when the enumerator ends
    // or fails.
    if (!children) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (aUnreadOnly) {
      thread->GetFirstUnreadChild(getter_AddRefs(hdr));
    } else {
      int32_t index = 0;
      thread->GetRootHdr(&index, getter_AddRefs(hdr));
    }
    if (!hdr || !WantsThisThread(thread)) continue;
    nsMsgKey key = nsMsgKey_None;
    uint32_t flags = 0;
    hdr->GetMessageKey(&key);
    hdr->GetFlags(&flags);
    flags = SyncReadState(key, nullptr, flags & kListedFlagsMask);
    // Merging in the thread's flags is what lets AddKeys recognise an ignored thread from its top
    // row.
    flags |= threadFlags | nsMsgViewRowFlags::ThreadTop;
    if (children > 1) flags |= nsMsgViewRowFlags::HasChildren;
    uint32_t ignoredResult;
    // Clears bit 0x100 in the header itself. The row's flags were read earlier and are not
    // affected.
    hdr->AndFlags(0xFFFFFEFF, &ignoredResult);
    aKeys[*aCount] = key;
    aFlags[*aCount] = flags;
    aLevels[*aCount] = 0;
    (*aCount)++;
  }
  // Asked again because the loop may have stopped on a full batch. The reset to false makes a
  // failed call count as the end.
  more = PR_FALSE;
  mThreadEnumerator->HasMoreElements(&more);
  // While threads remain, the state must be neither 0, which would restart the walk, nor the end
  // mark, which would cut it short; both are replaced by 1.
  if (more) {
    *aState = lastKey == kListingDone || lastKey == 0 ? 1 : lastKey;
  } else {
    *aState = kListingDone;
    // An enumerator that also listens to the database is told to let go before its last use here
    // ends.
    nsCOMPtr<nsIDBChangeListener> listener = do_QueryInterface(mThreadEnumerator);
    if (listener) listener->OnAnnouncerGoingAway(nullptr);
    mThreadEnumerator = nullptr;
  }
  return NS_OK;
}

uint32_t nsMsgThreadedDBView::AddKeys(const nsMsgKey* aKeys, const uint32_t* aFlags, const uint8_t* aLevels,
                                      nsMsgViewSortTypeValue, uint32_t aCount) {
  bool showIgnored = (mViewFlags & nsMsgViewFlagsType::kShowIgnored) != 0;
  // Counts thread rows only. Rows listed by ExpandByIndex are left out, which is why
  // InitThreadedView takes its final count from mKeys.
  uint32_t added = 0;
  for (uint32_t i = 0; i < aCount; i++) {
    uint32_t flags = aFlags[i];
    if ((flags & nsMsgMessageFlags::Ignored) && !showIgnored) continue;
    // The flag test above catches ignored threads; this one asks the header itself, which costs a
    // database lookup and so is skipped when ignored messages are shown.
    if (!showIgnored && mDatabase) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      mDatabase->GetMsgHdrForKey(aKeys[i], getter_AddRefs(hdr));
      PRBool ignored = PR_FALSE;
      if (hdr) hdr->GetIsIgnored(&ignored);
      if (ignored) continue;
    }
    if (flags & nsMsgViewRowFlags::HasChildren) flags |= nsMsgViewRowFlags::Collapsed;
    flags |= nsMsgViewRowFlags::ThreadTop;
    nsMsgViewIndex at = nsMsgViewIndex(mKeys.size());
    mKeys.push_back(aKeys[i]);
    mFlags.push_back(flags);
    mLevels.push_back(aLevels[i]);
    added++;
    // The new row is still the last one, so its children land behind it and the next thread
    // follows them. Collapsed was set just above so that the row counts as closed and can be
    // opened.
    if ((!Threaded() || (mViewFlags & nsMsgViewFlagsType::kExpandAll)) && (flags & nsMsgViewRowFlags::Collapsed)) {
      uint32_t listed = 0;
      ExpandByIndex(at, &listed);
    }
  }
  return added;
}

nsresult nsMsgThreadedDBView::InitThreadedView(int32_t* aCount) {
  ClearRows();
  ClearPrevView();
  nsMsgKey state = 0;
  std::vector<nsMsgKey> keys(kBatch);
  std::vector<uint32_t> flags(kBatch);
  std::vector<uint8_t> levels(kBatch);
  nsresult rv = NS_OK;
  bool unreadOnly = (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) != 0;
  while (state != kListingDone) {
    uint32_t listed = 0;
    rv = ListThreadBatch(&state, unreadOnly, keys.data(), flags.data(), levels.data(), kBatch, &listed);
    if (NS_FAILED(rv)) break;
    *aCount += int32_t(AddKeys(keys.data(), flags.data(), levels.data(), mSortType, listed));
  }
  // Runs even after a failed batch, so the rows already listed are still sorted; the listing error
  // then takes precedence in the return value.
  nsresult sortRv = InitSort(mSortType, mSortOrder);
  *aCount = int32_t(mKeys.size());
  return NS_FAILED(rv) ? rv : sortRv;
}

nsresult nsMsgThreadedDBView::InitSort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  if (aSortType == nsMsgViewSortType::byThread) {
    // Thread order is id order of the rows, so they are sorted by id and the type is then recorded
    // as byThread.
    nsMsgDBView::SortRows(nsMsgViewSortType::byId, aSortOrder);
    mSortType = nsMsgViewSortType::byThread;
    nsMsgDBView::SetViewFlags((mViewFlags | nsMsgViewFlagsType::kThreadedDisplay) &
                              ~nsMsgViewFlagsType::kGroupBySort);
  }
  // Only a threaded view with neither unread-only nor expand-all set keeps its threads closed.
  if ((Threaded() && (mViewFlags & (nsMsgViewFlagsType::kUnreadOnly | nsMsgViewFlagsType::kExpandAll))) ||
      !Threaded())
    ExpandAll();
  Sort(aSortType, aSortOrder);
  // Sort may have saved rows on the way. They are dropped, so a later switch to thread order reads
  // the database afresh.
  if (aSortType != nsMsgViewSortType::byThread) ClearPrevView();
  SaveSortInfo(aSortType, aSortOrder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgThreadedDBView::Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  int32_t before = int32_t(mKeys.size());
  // With no rows there is nothing to reorder; the choice is just recorded for messages that arrive
  // later.
  if (mKeys.empty()) {
    mSortType = aSortType;
    if (aSortType == nsMsgViewSortType::byThread && !Threaded())
      SetViewFlags(mViewFlags | nsMsgViewFlagsType::kThreadedDisplay);
    SaveSortInfo(aSortType, aSortOrder);
    return NS_OK;
  }
  // In a threaded view this order means threads by id. After the swap, the byThread branch below
  // is reached only from a view that is not threaded.
  if (aSortType == nsMsgViewSortType::byThread && Threaded()) aSortType = nsMsgViewSortType::byId;
  std::vector<nsMsgKey> selected;
  nsMsgKey current = nsMsgKey_None;
  // Saved as keys, because sorting and expanding change the row indices.
  SaveSelection(selected, &current);
  bool threadedOrGrouped =
      (mViewFlags & (nsMsgViewFlagsType::kThreadedDisplay | nsMsgViewFlagsType::kGroupBySort)) != 0;
  nsresult rv = NS_OK;
  if (aSortType == mSortType && mSortValid && !threadedOrGrouped) {
    rv = nsMsgDBView::SortRows(aSortType, aSortOrder);
    SaveSortInfo(aSortType, aSortOrder);
  } else {
    SaveSortInfo(aSortType, aSortOrder);
    if (aSortType == nsMsgViewSortType::byThread) {
      mViewFlags &= nsMsgViewFlagsType::kGroupBySort;
      mSortType = nsMsgViewSortType::byThread;
      mViewFlags |= nsMsgViewFlagsType::kThreadedDisplay;
      // The saved rows already are the threaded list, so they replace the current ones without a
      // database walk, and the copy is then used up.
      if (mHavePrevView) {
        mKeys = mPrevKeys;
        mFlags = mPrevFlags;
        mLevels = mPrevLevels;
        mSortValid = true;
        ClearPrevView();
      } else {
        int32_t count = 0;
        mSortType = nsMsgViewSortType::byThread;
        InitThreadedView(&count);
        // The view is threaded by now, so the nested call turns byThread into byId and cannot come
        // back to this branch.
        if (aSortOrder != nsMsgViewSortOrder::ascending) Sort(nsMsgViewSortType::byThread, aSortOrder);
      }
      mSortOrder = aSortOrder;
    } else if (mSortType == nsMsgViewSortType::byThread && threadedOrGrouped) {
      rv = SortThreads(aSortType, aSortOrder);
    } else if (mSortType == nsMsgViewSortType::byThread) {
      // Copied before ExpandAll, so that the copy keeps the threads as the user had them, open or
      // closed.
      mPrevKeys = mKeys;
      mPrevFlags = mFlags;
      mPrevLevels = mLevels;
      mViewFlags &= ~(nsMsgViewFlagsType::kThreadedDisplay | nsMsgViewFlagsType::kGroupBySort);
      // Rows are about to be sorted one by one, so messages hidden in closed threads must be
      // listed first or they would not appear in the flat list.
      ExpandAll();
      mHavePrevView = 1;
      rv = nsMsgDBView::SortRows(aSortType, aSortOrder);
    } else if (threadedOrGrouped) {
      rv = SortThreads(aSortType, aSortOrder);
    } else {
      rv = nsMsgDBView::SortRows(aSortType, aSortOrder);
    }
  }
  // The tree has to learn the new row count before the selection is restored by index.
  int32_t after = int32_t(mKeys.size());
  if (mTree && after != before) mTree->RowCountChanged(0, after - before);
  RestoreSelection(selected, current);
  if (mTree) mTree->Invalidate();
  return rv;
}

// Sorts whole threads: keeps just the top rows, sorts those, then lists the children of open
// threads again. The compaction works in place, as tops never passes i: with rows T1, c, c, T2, c,
// T2 moves from index 3 to 1 and two rows remain.
nsresult nsMsgThreadedDBView::SortThreads(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  size_t tops = 0;
  for (size_t i = 0; i < mKeys.size(); i++) {
    if (!(mFlags[i] & nsMsgViewRowFlags::ThreadTop)) continue;
    mKeys[tops] = mKeys[i];
    mFlags[tops] = mFlags[i];
    mLevels[tops] = 0;
    tops++;
  }
  mKeys.resize(tops);
  mFlags.resize(tops);
  mLevels.resize(tops);
  mSortType = nsMsgViewSortType::byNone;
  nsresult rv = nsMsgDBView::SortRows(aSortType, aSortOrder);
  mViewFlags |= nsMsgViewFlagsType::kThreadedDisplay;
  bool wasSuppressed = mSuppressChangeNotification;
  // Sort reports the overall change once at the end, so single notices for each thread are held
  // back. The former value is put back afterwards, in case a caller had already silenced them.
  mSuppressChangeNotification = true;
  for (nsMsgViewIndex i = 0; i < mKeys.size(); i++) {
    uint32_t flags = mFlags[i];
    // HasChildren without Collapsed marks a thread that was open, but its child rows were dropped
    // above. It is marked closed so that ExpandByIndex will list them again.
    if ((flags & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed)) ==
        nsMsgViewRowFlags::HasChildren) {
      mFlags[i] = flags | nsMsgViewRowFlags::Collapsed;
      uint32_t listed = 0;
      ExpandByIndex(i, &listed);
      if (listed) mFlags[i] = flags;
      // Steps over the children just listed: a thread at row 2 with three of them moves i to 5,
      // and the loop goes on at row 6.
      i += listed;
    } else if ((flags & nsMsgViewRowFlags::ThreadTop) && !(flags & nsMsgViewRowFlags::HasChildren) && mDatabase) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      nsCOMPtr<nsIMsgThread> thread;
      mDatabase->GetMsgHdrForKey(mKeys[i], getter_AddRefs(hdr));
      if (hdr) mDatabase->GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread));
      // Stays 0 when the header or thread cannot be found, and the row is then left as a single
      // message. A count above 1 shows the row as a closed thread.
      uint32_t n = 0;
      if (thread) thread->GetNumChildren(&n);
      if (n > 1) mFlags[i] |= nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed;
    }
  }
  mSuppressChangeNotification = wasSuppressed;
  return rv;
}

// Carries a row's changed flags, such as Read, into the saved thread rows, so a return to thread
// order does not show old state. The three structural bits keep their saved values, as they
// describe the row's place in that other list.
void nsMsgThreadedDBView::OnRowExpansionHook(nsMsgViewIndex aIndex, uint32_t aNewFlags) {
  if (IsValidIndex(aIndex) && mHavePrevView) {
    auto it = std::find(mPrevKeys.begin(), mPrevKeys.end(), mKeys[aIndex]);
    if (it != mPrevKeys.end()) {
      size_t i = size_t(it - mPrevKeys.begin());
      uint32_t keep = nsMsgViewRowFlags::Collapsed | nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren;
      mPrevFlags[i] = (aNewFlags & ~keep) | (mPrevFlags[i] & keep);
    }
  }
  // These orders depend on values that can change in place, so the rows may no longer be in order
  // and Sort must not take its shortcut for an unchanged type.
  if (mSortType == nsMsgViewSortType::byPriority || mSortType == nsMsgViewSortType::byStatus ||
      mSortType == nsMsgViewSortType::byFlagged || mSortType == nsMsgViewSortType::byUnread)
    mSortValid = false;
}

void nsMsgThreadedDBView::OnBulkChangeHook() { ClearPrevView(); }

// Called for a message whose thread has no row yet. Ignored threads and messages are passed over
// with a success code, so callers cannot tell from the result whether a row was added.
nsresult nsMsgThreadedDBView::AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr, bool) {
  uint32_t threadFlags = 0;
  if (aThread) aThread->GetFlags(&threadFlags);
  PRBool ignored = PR_FALSE;
  aHdr->GetIsIgnored(&ignored);
  if ((threadFlags & nsMsgMessageFlags::Ignored) || ignored) return NS_OK;
  return AddHdr(aHdr);
}

nsresult nsMsgThreadedDBView::OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) {
  if (!aHdr) return NS_OK;
  if (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) {
    PRBool read = PR_FALSE;
    aHdr->GetIsRead(&read);
    // A read message stays out of an unread-only list unless the caller insists.
    if (read && !aEnsureListed) return NS_OK;
  }
  if (!Threaded()) return AddHdr(aHdr);
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsMsgViewIndex top = ThreadIndexOfMsg(key);
  if (top == nsMsgViewIndex_None) {
    nsCOMPtr<nsIMsgThread> thread;
    GetThreadContainingMsgHdr(aHdr, getter_AddRefs(thread));
    if (thread) AddHdrFromThread(thread, aHdr, aEnsureListed);
    return NS_OK;
  }
  // A row that stood for a single message becomes a thread. It starts closed, except in an
  // unread-only view, where threads are kept open.
  if (!(mFlags[top] & nsMsgViewRowFlags::HasChildren)) {
    uint32_t add = nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop;
    if (!(mViewFlags & nsMsgViewFlagsType::kUnreadOnly)) add |= nsMsgViewRowFlags::Collapsed;
    mFlags[top] |= add;
  }
  uint32_t topFlags = mFlags[top];
  if (topFlags & nsMsgViewRowFlags::Collapsed) {
    // A closed thread shows only its top row, so a new root simply takes over that row's key; a
    // reply changes nothing but the repaint below.
    if (aParentKey == nsMsgKey_None) mKeys[top] = key;
  } else {
    uint32_t msgFlags = 0;
    aHdr->GetFlags(&msgFlags);
    if (aParentKey == nsMsgKey_None) {
      InsertRow(top, key, msgFlags | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop, 0);
      NoteChange(top, 1, kChangeInsertOrDelete);
      // The former top has moved down one row and becomes a child of the new root. Closing and
      // reopening the thread then lists its remaining messages again under that root.
      if (top + 1 < mKeys.size()) {
        mFlags[top + 1] &= ~(nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren);
        mLevels[top + 1] = 1;
      }
      uint32_t removed = 0, listed = 0;
      CollapseByIndex(top, &removed);
      ExpandByIndex(top, &listed);
    } else {
      nsMsgViewIndex parent = FindParentInView(key, top);
      uint8_t level = uint8_t(std::min<uint32_t>(uint32_t(mLevels[parent]) + 1, kMsgViewMaxLevel));
      // Goes past the parent's existing descendants to put the reply last. With the parent at row
      // 4 on level 1, the reply gets level 2; rows 5 and 6 on levels 2 and 3 are passed, and a
      // level 1 row at 7 stops the search. Level 0 starts the next thread.
      nsMsgViewIndex at = parent + 1;
      while (at < mKeys.size() && mLevels[at] >= level && mLevels[at] != 0) at++;
      InsertRow(at, key, msgFlags, level);
      NoteChange(at, 1, kChangeInsertOrDelete);
    }
  }
  NoteChange(top, 1, kChangeChanged);
  return NS_OK;
}

nsresult nsMsgThreadedDBView::RemoveByIndex(nsMsgViewIndex aIndex) {
  if (!IsValidIndex(aIndex)) return NS_MSG_INVALID_DBVIEW_INDEX;
  // Done first: otherwise a return to thread order could bring the removed message back from the
  // saved rows.
  OnBulkChangeHook();
  if (!Threaded()) return nsMsgDBView::RemoveByIndex(aIndex);
  nsCOMPtr<nsIMsgThread> thread;
  GetThreadContainingIndex(aIndex, getter_AddRefs(thread));
  // Used below as the number of messages left in the thread, so the message must already be out of
  // it; otherwise child 0 could be the very one being removed.
  uint32_t n = 0;
  if (thread) thread->GetNumChildren(&n);
  uint32_t flags = mFlags[aIndex];
  if ((flags & (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed)) ==
      (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren)) {
    // In an open thread the first child's row moves up into aIndex and is made the new top on
    // level 0. With one message left it is a plain top; with more it keeps HasChildren.
    nsresult rv = nsMsgDBView::RemoveByIndex(aIndex);
    if (n > 0 && IsValidIndex(aIndex) && thread) {
      nsCOMPtr<nsIMsgDBHdr> first;
      thread->GetChildHdrAt(0, getter_AddRefs(first));
      uint32_t firstFlags = 0;
      if (first) first->GetFlags(&firstFlags);
      if (n > 1) firstFlags |= nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren;
      else firstFlags |= nsMsgViewRowFlags::ThreadTop;
      mFlags[aIndex] = firstFlags;
      mLevels[aIndex] = 0;
    }
    return rv;
  }
  if (flags & nsMsgViewRowFlags::ThreadTop) {
    // A closed thread has no child row to move up, so this row is reused for the thread's first
    // remaining message. The row count does not change, hence the return without calling the base
    // method.
    if (n > 0 && thread) {
      nsCOMPtr<nsIMsgDBHdr> first;
      thread->GetChildHdrAt(0, getter_AddRefs(first));
      if (first) {
        nsMsgKey firstKey = nsMsgKey_None;
        uint32_t firstFlags = 0;
        first->GetMessageKey(&firstKey);
        first->GetFlags(&firstFlags);
        firstFlags |= nsMsgViewRowFlags::ThreadTop;
        if (n > 1) firstFlags |= nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed;
        mKeys[aIndex] = firstKey;
        mFlags[aIndex] = firstFlags;
        mLevels[aIndex] = 0;
        // The row stays, so its pending entry is withdrawn and a plain change is reported instead.
        mIndicesToNoteChange.erase(std::remove(mIndicesToNoteChange.begin(), mIndicesToNoteChange.end(), aIndex),
                                   mIndicesToNoteChange.end());
        NoteChange(aIndex, 1, kChangeChanged);
        return NS_OK;
      }
    }
    return nsMsgDBView::RemoveByIndex(aIndex);
  }
  if (n == 1 && thread) {
    nsMsgKey onlyKey = nsMsgKey_None;
    thread->GetChildKeyAt(0, &onlyKey);
    nsMsgViewIndex only = FindViewIndex(onlyKey);
    if (only != nsMsgViewIndex_None) {
      mFlags[only] &= ~(nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::Collapsed);
      NoteChange(only, 1, kChangeChanged);
    }
  }
  return nsMsgDBView::RemoveByIndex(aIndex);
}

// ---- threads with unread ----

NS_IMETHODIMP nsMsgThreadsWithUnreadDBView::GetViewType(nsMsgViewTypeValue* aViewType) {
  NS_ENSURE_ARG_POINTER(aViewType);
  *aViewType = nsMsgViewType::eShowThreadsWithUnread;
  return NS_OK;
}

NS_IMETHODIMP nsMsgThreadsWithUnreadDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                                        nsIMsgDBViewCommandUpdater* aUpdater,
                                                        nsIMsgDBView** aResult) {
  return CloneAs<nsMsgThreadsWithUnreadDBView>(aMessenger, aWindow, aUpdater, aResult);
}

// Keeps fully read threads out of ListThreadBatch's result. A null thread is refused.
bool nsMsgThreadsWithUnreadDBView::WantsThisThread(nsIMsgThread* aThread) {
  if (!aThread) return false;
  uint32_t unread = 0;
  aThread->GetNumUnreadChildren(&unread);
  return unread > 0;
}

nsresult nsMsgThreadsWithUnreadDBView::AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr,
                                                        bool aEnsureListed) {
  // The new message only decides whether the thread is listed; the row shows the header chosen for
  // the whole thread. An unread reply to an old read thread thus brings in that thread's row, not
  // a row of its own.
  nsCOMPtr<nsIMsgDBHdr> show;
  GetFirstMessageHdrToDisplayInThread(aThread, getter_AddRefs(show));
  if (!show) return NS_OK;
  PRBool read = PR_FALSE;
  aHdr->GetIsRead(&read);
  if (read && !aEnsureListed) return NS_OK;
  nsresult rv = AddHdr(show);
  uint32_t n = 0;
  aThread->GetNumChildren(&n);
  nsMsgKey key = nsMsgKey_None;
  show->GetMessageKey(&key);
  // AddHdr puts the row wherever the sort order wants it, so its index is looked up by key. A
  // thread of more than one message is marked as closed with children.
  nsMsgViewIndex row = FindViewIndex(key);
  if (n > 1 && row != nsMsgViewIndex_None)
    mFlags[row] |= nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed;
  return rv;
}

// ---- watched threads with unread ----

NS_IMETHODIMP nsMsgWatchedThreadsWithUnreadDBView::GetViewType(nsMsgViewTypeValue* aViewType) {
  NS_ENSURE_ARG_POINTER(aViewType);
  *aViewType = nsMsgViewType::eShowWatchedThreadsWithUnread;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWatchedThreadsWithUnreadDBView::CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                                                               nsIMsgDBViewCommandUpdater* aUpdater,
                                                               nsIMsgDBView** aResult) {
  return CloneAs<nsMsgWatchedThreadsWithUnreadDBView>(aMessenger, aWindow, aUpdater, aResult);
}

// Both conditions must hold: a watched thread leaves the listing once everything in it is read.
bool nsMsgWatchedThreadsWithUnreadDBView::WantsThisThread(nsIMsgThread* aThread) {
  if (!aThread) return false;
  uint32_t unread = 0, flags = 0;
  aThread->GetNumUnreadChildren(&unread);
  aThread->GetFlags(&flags);
  return unread > 0 && (flags & nsMsgMessageFlags::Watched);
}

nsresult nsMsgWatchedThreadsWithUnreadDBView::AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr,
                                                               bool aEnsureListed) {
  uint32_t threadFlags = 0;
  aThread->GetFlags(&threadFlags);
  // Tested before a display header is looked up, so mail in unwatched threads ends here and adds
  // no row, even when aEnsureListed is set.
  if (!(threadFlags & nsMsgMessageFlags::Watched)) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> show;
  GetFirstMessageHdrToDisplayInThread(aThread, getter_AddRefs(show));
  if (!show) return NS_OK;
  PRBool read = PR_FALSE;
  aHdr->GetIsRead(&read);
  // A read message does not bring its watched thread in, unless the caller asks for it to be
  // listed.
  if (read && !aEnsureListed) return NS_OK;
  nsresult rv = AddHdr(show);
  nsMsgKey key = nsMsgKey_None;
  show->GetMessageKey(&key);
  nsMsgViewIndex row = FindViewIndex(key);
  if (row != nsMsgViewIndex_None)
    mFlags[row] |= nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed;
  return rv;
}
