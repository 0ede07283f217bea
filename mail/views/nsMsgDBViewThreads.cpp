// Threads in the rows: listing a thread's messages under its top row,
// expanding, collapsing, counting, and the tree's container questions.
// Walks along thread parents are bounded by the thread's size, so a
// summary whose parent links form a loop cannot hang the view, and deep
// reply chains are listed with an explicit stack, not recursion.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgThread.h"
#include "nsMsgDBView.h"
#include "nsMsgDBViewServices.h"

namespace {
constexpr uint32_t kListedFlagsMask = 0x11FFFFFF;   // clears the view-only high bits
constexpr uint32_t kClearTopAndCollapsed = 0xF7FFFFDF;

uint8_t ChildLevel(uint32_t aParentLevel) {
  return uint8_t(std::min<uint32_t>(aParentLevel + 1, kMsgViewMaxLevel));
}

uint32_t ChildCount(nsIMsgThread* aThread) {
  uint32_t n = 0;
  if (aThread) aThread->GetNumChildren(&n);
  return n;
}
}  // namespace

uint32_t nsMsgDBView::SyncReadState(nsMsgKey aKey, nsIMsgDBHdr* aHdr, uint32_t aFlags) {
  PRBool read = (aFlags & nsMsgMessageFlags::Read) != 0;
  if (mDatabase) mDatabase->IsRead(aKey, &read);
  if (read) aFlags |= nsMsgMessageFlags::Read;
  else aFlags &= ~nsMsgMessageFlags::Read;
  if (mDatabase && aHdr) mDatabase->MarkHdrRead(aHdr, read, nullptr);
  return aFlags;
}

bool nsMsgDBView::WantsThisThread(nsIMsgThread*) { return true; }

nsresult nsMsgDBView::GetFirstMessageHdrToDisplayInThread(nsIMsgThread* aThread, nsIMsgDBHdr** aHdr) {
  *aHdr = nullptr;
  if (!aThread) return NS_ERROR_NULL_POINTER;
  if (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) return aThread->GetFirstUnreadChild(aHdr);
  return aThread->GetChildHdrAt(0, aHdr);
}

int32_t nsMsgDBView::CountExpandedThread(nsMsgViewIndex aIndex) {
  if (!IsValidIndex(aIndex)) return 0;
  nsMsgViewIndex top = aIndex;
  while (top > 0 && mLevels[top] != 0) top--;
  int32_t count = 1;
  for (nsMsgViewIndex i = top + 1; i < mKeys.size() && mLevels[i] != 0; i++) count++;
  return count;
}

nsMsgViewIndex nsMsgDBView::ThreadIndexOfMsg(nsMsgKey aKey, nsMsgViewIndex aHint, int32_t* aThreadCount,
                                             uint32_t* aThreadFlags) {
  if (!Threaded() || !mDatabase) return nsMsgViewIndex_None;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsCOMPtr<nsIMsgThread> thread;
  if (NS_FAILED(mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr))) || !hdr ||
      NS_FAILED(GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread))) || !thread)
    return nsMsgViewIndex_None;
  nsMsgViewIndex row = aHint;
  if (row == nsMsgViewIndex_None || !IsValidIndex(row) || mKeys[row] != aKey) row = FindViewIndex(aKey);
  if (row == nsMsgViewIndex_None) {
    uint32_t n = ChildCount(thread);
    for (uint32_t i = 0; i < n && row == nsMsgViewIndex_None; i++) {
      nsMsgKey child = nsMsgKey_None;
      if (NS_SUCCEEDED(thread->GetChildKeyAt(int32_t(i), &child))) row = FindViewIndex(child);
    }
    if (row == nsMsgViewIndex_None) return nsMsgViewIndex_None;
  }
  if (aThreadFlags) thread->GetFlags(aThreadFlags);
  while (row > 0 && mLevels[row] != 0) row--;
  if (aThreadCount) *aThreadCount = CountExpandedThread(row);
  return row;
}

nsresult nsMsgDBView::GetThreadCount(nsMsgViewIndex aIndex, int32_t* aCount) {
  *aCount = 0;
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  if (!Threaded()) return NS_OK;
  int32_t n;
  if (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) {
    n = CountExpandedThread(aIndex);
  } else {
    nsCOMPtr<nsIMsgThread> thread;
    nsresult rv = GetThreadContainingIndex(aIndex, getter_AddRefs(thread));
    if (NS_FAILED(rv)) return rv;
    n = int32_t(ChildCount(thread));
  }
  *aCount = (mFlags[aIndex] & nsMsgViewRowFlags::Collapsed) ? n - 1 : 1 - n;
  return NS_OK;
}

nsMsgViewIndex nsMsgDBView::FindParentInView(nsMsgKey aKey, nsMsgViewIndex aDefault) {
  if (!mDatabase) return aDefault;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  nsCOMPtr<nsIMsgThread> thread;
  if (hdr) GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread));
  uint32_t steps = ChildCount(thread) + 1;
  std::unordered_set<nsMsgKey> seen{aKey};
  while (hdr && steps-- > 0) {
    nsMsgKey parent = nsMsgKey_None;
    hdr->GetThreadParent(&parent);
    if (parent == nsMsgKey_None || !seen.insert(parent).second) break;
    for (nsMsgViewIndex i = aDefault; i < mKeys.size(); i++)
      if (mKeys[i] == parent) return i;
    nsCOMPtr<nsIMsgDBHdr> up;
    mDatabase->GetMsgHdrForKey(parent, getter_AddRefs(up));
    hdr = up;
  }
  return aDefault;
}

uint8_t nsMsgDBView::AdjustRowsForThread(nsIMsgDBHdr* aHdr, nsMsgViewIndex aStart, uint32_t aCount) {
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsCOMPtr<nsIMsgThread> thread;
  GetThreadContainingMsgHdr(aHdr, getter_AddRefs(thread));
  uint32_t steps = ChildCount(thread) + 1;
  std::unordered_set<nsMsgKey> seen{key};
  nsCOMPtr<nsIMsgDBHdr> hdr = aHdr;
  nsMsgViewIndex end = std::min<nsMsgViewIndex>(aStart + aCount, nsMsgViewIndex(mKeys.size()));
  while (hdr && steps-- > 0) {
    nsMsgKey parent = nsMsgKey_None;
    hdr->GetThreadParent(&parent);
    if (parent == nsMsgKey_None || !seen.insert(parent).second) break;
    for (nsMsgViewIndex i = end; i-- > aStart;)
      if (mKeys[i] == parent) return ChildLevel(mLevels[i]);
    nsCOMPtr<nsIMsgDBHdr> up;
    if (mDatabase) mDatabase->GetMsgHdrForKey(parent, getter_AddRefs(up));
    hdr = up;
  }
  return 1;
}

// Lists the thread's messages below aTopKey in thread order, depth first,
// into the aRoom empty rows from aFirst on.
nsresult nsMsgDBView::ListIdsInThreadOrder(nsIMsgThread* aThread, nsMsgKey aTopKey, nsMsgViewIndex aFirst,
                                           uint32_t aRoom, uint32_t* aCount) {
  *aCount = 0;
  // Children of each parent, in thread order: one pass over the thread.
  uint32_t n = ChildCount(aThread);
  std::unordered_map<nsMsgKey, std::vector<nsCOMPtr<nsIMsgDBHdr>>> children;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> child;
    aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
    if (!child) continue;
    nsMsgKey parent = nsMsgKey_None, key = nsMsgKey_None;
    child->GetThreadParent(&parent);
    child->GetMessageKey(&key);
    if (key != parent) children[parent].push_back(child);
  }
  struct Frame {
    const std::vector<nsCOMPtr<nsIMsgDBHdr>>* list;
    size_t next;
    uint8_t level;
  };
  std::vector<Frame> stack;
  std::unordered_set<nsMsgKey> listed{aTopKey};
  auto push = [&](nsMsgKey aParent, uint8_t aLevel) {
    auto it = children.find(aParent);
    if (it != children.end()) stack.push_back({&it->second, 0, aLevel});
  };
  push(aTopKey, 1);
  bool showIgnored = (mViewFlags & nsMsgViewFlagsType::kShowIgnored) != 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.list->size()) {
      stack.pop_back();
      continue;
    }
    nsIMsgDBHdr* hdr = (*frame.list)[frame.next++];
    uint8_t level = frame.level;
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    if (!listed.insert(key).second) continue;  // seen once already
    if (*aCount >= aRoom) {
      if (mDatabase) mDatabase->SetSummaryValid(PR_FALSE);
      return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
    if (!showIgnored) {
      PRBool ignored = PR_FALSE;
      hdr->GetIsIgnored(&ignored);
      if (ignored) continue;
    }
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    flags = SyncReadState(key, hdr, flags);
    nsMsgViewIndex at = aFirst + *aCount;
    mKeys[at] = key;
    mFlags[at] = flags & kListedFlagsMask;
    mLevels[at] = level;
    uint32_t ignoredResult;
    hdr->AndFlags(kClearTopAndCollapsed, &ignoredResult);
    (*aCount)++;
    push(key, ChildLevel(level));
  }
  return NS_OK;
}

nsresult nsMsgDBView::ListIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount) {
  *aCount = 0;
  if (!aThread) return NS_ERROR_INVALID_ARG;
  uint32_t numChildren = ChildCount(aThread);
  if (numChildren <= 1 || !IsValidIndex(aStart)) return NS_OK;
  uint32_t room = numChildren - 1;
  InsertRows(aStart + 1, room, nsMsgKey_None, 0, 1);
  nsresult rv = NS_OK;
  uint32_t listed = 0;
  if (ThreadedUngrouped()) {
    rv = ListIdsInThreadOrder(aThread, mKeys[aStart], aStart + 1, room, &listed);
  } else {
    bool showIgnored = (mViewFlags & nsMsgViewFlagsType::kShowIgnored) != 0;
    uint32_t seen = 0;
    for (uint32_t i = 1; i <= room; i++) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(hdr));
      if (!hdr) continue;
      seen++;
      if (!showIgnored) {
        PRBool ignored = PR_FALSE;
        hdr->GetIsIgnored(&ignored);
        if (ignored) continue;
      }
      nsMsgKey key = nsMsgKey_None;
      uint32_t flags = 0;
      hdr->GetMessageKey(&key);
      hdr->GetFlags(&flags);
      flags = SyncReadState(key, hdr, flags);
      nsMsgViewIndex at = aStart + 1 + listed;
      mKeys[at] = key;
      mFlags[at] = flags & kListedFlagsMask;
      mLevels[at] = 1;
      uint32_t ignoredResult;
      hdr->AndFlags(kClearTopAndCollapsed, &ignoredResult);
      listed++;
    }
    if (seen < room) {
      if (mDatabase) mDatabase->SetSummaryValid(PR_FALSE);
      rv = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
  }
  if (listed < room) RemoveRows(aStart + 1 + listed, room - listed);
  *aCount = listed;
  return rv;
}

nsresult nsMsgDBView::ListUnreadIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount) {
  *aCount = 0;
  if (!aThread) return NS_ERROR_INVALID_ARG;
  if (!IsValidIndex(aStart)) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgKey topKey = mKeys[aStart];
  bool showIgnored = (mViewFlags & nsMsgViewFlagsType::kShowIgnored) != 0;
  uint32_t n = ChildCount(aThread);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(hdr));
    if (!hdr) continue;
    if (!showIgnored) {
      PRBool ignored = PR_FALSE;
      hdr->GetIsIgnored(&ignored);
      if (ignored) continue;
    }
    nsMsgKey key = nsMsgKey_None;
    uint32_t flags = 0;
    hdr->GetMessageKey(&key);
    if (key == topKey) continue;
    hdr->GetFlags(&flags);
    flags = SyncReadState(key, hdr, flags);
    if (flags & nsMsgMessageFlags::Read) continue;
    nsMsgViewIndex at = aStart + 1 + *aCount;
    uint8_t level = AdjustRowsForThread(hdr, aStart, at - aStart);
    InsertRow(at, key, flags & kListedFlagsMask, level);
    (*aCount)++;
  }
  return NS_OK;
}

nsresult nsMsgDBView::ExpandByIndex(nsMsgViewIndex aIndex, uint32_t* aCount) {
  uint32_t dummy = 0;
  uint32_t* count = aCount ? aCount : &dummy;
  *count = 0;
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (NS_FAILED(GetMsgHdrForViewIndex(aIndex, getter_AddRefs(hdr))) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  nsCOMPtr<nsIMsgThread> thread;
  nsresult rv = GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread));
  if (NS_FAILED(rv) || !thread) return NS_MSG_MESSAGE_NOT_FOUND;
  AndRowFlags(aIndex, ~uint32_t(nsMsgViewRowFlags::Collapsed));
  NoteChange(aIndex, 1, kChangeChanged);
  if (mViewFlags & nsMsgViewFlagsType::kUnreadOnly) rv = ListUnreadIdsInThread(thread, aIndex, count);
  else rv = ListIdsInThread(thread, aIndex, count);
  if (*count) NoteChange(aIndex + 1, int32_t(*count), kChangeInsertOrDelete);
  return rv;
}

nsresult nsMsgDBView::CollapseByIndex(nsMsgViewIndex aIndex, uint32_t* aCount) {
  if (aCount) *aCount = 0;
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t flags = mFlags[aIndex];
  if ((flags & nsMsgViewRowFlags::Collapsed) || !Threaded() || !(flags & nsMsgViewRowFlags::HasChildren))
    return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (NS_FAILED(GetMsgHdrForViewIndex(aIndex, getter_AddRefs(hdr))) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  OrRowFlags(aIndex, nsMsgViewRowFlags::Collapsed);
  NoteChange(aIndex, 1, kChangeChanged);
  int32_t count = 0;
  nsresult rv = GetThreadCount(aIndex, &count);
  if (NS_FAILED(rv)) return rv;
  // Never more than the rows the thread shows: a summary that counts more
  // children than it lists must not take the next thread's rows.
  int32_t shown = CountExpandedThread(aIndex) - 1;
  if (count > shown) count = shown;
  if (count > 0) {
    RemoveRows(aIndex + 1, uint32_t(count));
    NoteChange(aIndex + 1, -count, kChangeInsertOrDelete);
    if (aCount) *aCount = uint32_t(count);
  }
  return NS_OK;
}

nsresult nsMsgDBView::ToggleExpansion(nsMsgViewIndex aIndex, uint32_t* aCount) {
  if (!aCount) return NS_ERROR_INVALID_ARG;
  *aCount = 0;
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgViewIndex top = ThreadIndexOfMsg(mKeys[aIndex], aIndex);
  if (top == nsMsgViewIndex_None) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t flags = mFlags[top];
  if ((flags & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop)) !=
      (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop))
    return NS_MSG_MESSAGE_NOT_FOUND;
  if (flags & nsMsgViewRowFlags::Collapsed) return ExpandByIndex(top, aCount);
  return CollapseByIndex(top, aCount);
}

nsresult nsMsgDBView::ExpandAll() {
  if (mTree) mTree->BeginUpdateBatch();
  for (nsMsgViewIndex i = nsMsgViewIndex(mKeys.size()); i-- > 0;) {
    if (mFlags[i] & nsMsgViewRowFlags::Collapsed) {
      uint32_t count = 0;
      ExpandByIndex(i, &count);
    }
  }
  if (mTree) mTree->EndUpdateBatch();
  return NS_OK;
}

nsresult nsMsgDBView::CollapseAll() {
  if (mTree) mTree->BeginUpdateBatch();
  for (nsMsgViewIndex i = 0; i < mKeys.size(); i++) {
    if ((mFlags[i] & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed)) ==
        nsMsgViewRowFlags::HasChildren) {
      uint32_t count = 0;
      CollapseByIndex(i, &count);
    }
  }
  if (mTree) mTree->EndUpdateBatch();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::ExpandAndSelectThreadByIndex(nsMsgViewIndex aIndex, PRBool aAugment) {
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgViewIndex top = aIndex;
  int32_t count = 1;
  if (Threaded()) {
    top = ThreadIndexOfMsg(mKeys[aIndex], aIndex);
    if (top == nsMsgViewIndex_None) return NS_MSG_MESSAGE_NOT_FOUND;
    uint32_t flags = mFlags[top];
    if ((flags & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop)) ==
        (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::ThreadTop)) {
      if (flags & nsMsgViewRowFlags::Collapsed) {
        uint32_t listed = 0;
        ExpandByIndex(top, &listed);
      }
      count = CountExpandedThread(top);
    }
  }
  if (!mTreeSelection) return NS_ERROR_UNEXPECTED;
  return mTreeSelection->RangedSelect(int32_t(top + count - 1), int32_t(top), aAugment);
}

nsresult nsMsgDBView::ExpandAndSelectThread() {
  if (!mTreeSelection) return NS_ERROR_UNEXPECTED;
  int32_t current = -1;
  mTreeSelection->GetCurrentIndex(&current);
  if (current < 0) return NS_ERROR_UNEXPECTED;
  return ExpandAndSelectThreadByIndex(nsMsgViewIndex(current), PR_FALSE);
}

// ---- tree questions ----

NS_IMETHODIMP nsMsgDBView::IsContainer(int32_t aIndex, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  *aResult = Threaded() && (mFlags[aIndex] & nsMsgViewRowFlags::HasChildren);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::IsContainerOpen(int32_t aIndex, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  *aResult = Threaded() && (mFlags[aIndex] & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed)) ==
                               nsMsgViewRowFlags::HasChildren;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::IsContainerEmpty(int32_t aIndex, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  *aResult = Threaded() && !(mFlags[aIndex] & nsMsgViewRowFlags::HasChildren);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::IsSeparator(int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetLevel(int32_t aIndex, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  *aResult = Threaded() ? mLevels[aIndex] : 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetParentIndex(int32_t aIndex, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = -1;
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  uint8_t level = mLevels[aIndex];
  for (int32_t i = aIndex - 1; i >= 0; i--) {
    if (mLevels[i] < level) {
      *aResult = i;
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::HasNextSibling(int32_t aIndex, int32_t aAfter, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (aIndex < 0 || !IsValidIndex(nsMsgViewIndex(aIndex))) return NS_MSG_INVALID_DBVIEW_INDEX;
  uint8_t level = mLevels[aIndex];
  for (size_t i = size_t(std::max(aAfter, -1) + 1); i < mKeys.size(); i++) {
    if (mLevels[i] == level) {
      *aResult = PR_TRUE;
      break;
    }
    if (mLevels[i] < level) break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::ToggleOpenState(int32_t aIndex) {
  uint32_t count = 0;
  if (aIndex < 0) return NS_MSG_MESSAGE_NOT_FOUND;
  nsresult rv = ToggleExpansion(nsMsgViewIndex(aIndex), &count);
  return NS_FAILED(rv) ? rv : NS_OK;
}
