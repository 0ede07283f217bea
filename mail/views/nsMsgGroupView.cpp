/*
 * Sorts messages into groups by a text key made from the value of the sort column, and lists each
 * group in the view's flat row arrays. HashHdr gives the key, mGroups maps it to the group object,
 * and AddHdrToThread creates or extends both the group and its row. Opening and rebuilding feed
 * the database's headers through that path, while later additions, deletions and flag changes edit
 * the group and its rows separately, so the two must be kept in step. Date groups depend on the
 * clock: the change handlers first check whether the day has turned and then rebuild instead of
 * editing.
 */
#include "nsMsgGroupView.h"

#include <algorithm>

#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgWindow.h"
#include "nsIMsgWindowCommands.h"
#include "nsISupportsArray.h"
#include "nsITreeColumn.h"
#include "nsLog.h"
#include "nsMsgDBViewServices.h"

namespace {

// The static inside the function registers the log module once, at the first use.
PRLogModuleInfo* GroupViewLog() {
  static PRLogModuleInfo* const sModule = PR_NewLogModule("MsgGroupView");
  return sModule;
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint32_t kTopAndChildren = nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren;

// The date starts at 0, so a header that gives none counts as the oldest.
uint32_t DateSeconds(nsIMsgDBHdr* aHdr) {
  uint32_t date = 0;
  aHdr->GetDateInSeconds(&date);
  return date;
}

// The tests run from strongest to weakest, so one message falls in one group whatever flags it
// combines. New wins over the rest; Replied with Forwarded gives 1; Replied with Read gives 2,
// since Read is looked at last; Read alone gives 4, and none of these flags gives 5.
uint32_t StatusValue(uint32_t aFlags) {
  if (aFlags & nsMsgMessageFlags::New) return 0;
  uint32_t rf = aFlags & (nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded);
  if (rf == (nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded)) return 1;
  if (rf == nsMsgMessageFlags::Replied) return 2;
  if (rf == nsMsgMessageFlags::Forwarded) return 3;
  return (aFlags & nsMsgMessageFlags::Read) ? 4 : 5;
}

void AppendAtom(nsISupportsArray* aProps, const char* aName) {
  nsCOMPtr<nsIAtom> atom = do_GetAtom(aName);
  if (atom) aProps->AppendElement(atom);
}

}  // namespace

// ---- group thread ----

NS_IMPL_ISUPPORTS(nsMsgGroupThread, nsIMsgThread)

NS_IMETHODIMP nsMsgGroupThread::GetThreadKey(nsMsgKey* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mThreadKey;
  return NS_OK;
}
// The thread key doubles as the root key here, so GetRootHdr looks for that message first and
// searches by parent when the group does not hold it.
NS_IMETHODIMP nsMsgGroupThread::SetThreadKey(nsMsgKey aKey) {
  mThreadKey = aKey;
  mRootKey = aKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetFlags(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mFlags;
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::SetFlags(uint32_t aFlags) {
  mFlags = aFlags;
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetNewestMsgDate(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // Zero means not known. RemoveChildHdr sets it when a message with the newest date leaves, and
  // the scan over the group's headers is put off until someone asks.
  if (!mNewestMsgDate && mDb) {
    for (nsMsgKey key : mKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      mDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      if (hdr) mNewestMsgDate = std::max(mNewestMsgDate, DateSeconds(hdr));
    }
  }
  *aResult = mNewestMsgDate;
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::SetNewestMsgDate(uint32_t aDate) {
  mNewestMsgDate = aDate;
  return NS_OK;
}
// The count includes the header entry: a group with a header row and messages A and B holds A, A,
// B and answers 3. GetCellText takes the extra entry off before showing a total.
NS_IMETHODIMP nsMsgGroupThread::GetNumChildren(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = uint32_t(mKeys.size());
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetNumUnreadChildren(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mNumUnreadChildren;
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetChildAt(int32_t aIndex, nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aIndex < 0 || size_t(aIndex) >= mKeys.size()) return NS_MSG_MESSAGE_NOT_FOUND;
  return mDb ? mDb->GetMsgHdrForKey(mKeys[size_t(aIndex)], aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgGroupThread::GetChildKeyAt(int32_t aIndex, nsMsgKey* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aIndex < 0 || size_t(aIndex) >= mKeys.size()) return NS_ERROR_INVALID_ARG;
  *aResult = mKeys[size_t(aIndex)];
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetChild(nsMsgKey aKey, nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // The key must belong to the group before the database is asked, or a message of another group
  // would be answered as a child of this one.
  if (std::find(mKeys.begin(), mKeys.end(), aKey) == mKeys.end()) return NS_MSG_MESSAGE_NOT_FOUND;
  return mDb ? mDb->GetMsgHdrForKey(aKey, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgGroupThread::GetChildHdrAt(int32_t aIndex, nsIMsgDBHdr** aResult) {
  return GetChildAt(aIndex, aResult);
}
NS_IMETHODIMP nsMsgGroupThread::GetRootHdr(int32_t* aResultIndex, nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aResultIndex) *aResultIndex = 0;
  // An empty group is not an error: the caller gets success with a null header and index 0.
  if (mKeys.empty()) return NS_OK;
  // The remembered root key is used while the group still holds it. Removal does not update
  // mRootKey, so a key that is gone falls through to the search below. In a group with a header
  // entry the match found is the lowest one, so the index can be 0.
  if (mRootKey != nsMsgKey_None) {
    for (size_t i = 0; i < mKeys.size(); i++) {
      if (mKeys[i] != mRootKey) continue;
      if (aResultIndex) *aResultIndex = int32_t(i);
      return GetChildAt(int32_t(i), aResult);
    }
  }
  // Logged, never printed: the output belongs to the program holding the view.
  PR_LOG(GroupViewLog(), PR_LOG_DEBUG, ("need to reset thread root key"));
  // The loop does not stop at the first match, so the last message without a thread parent becomes
  // the root. If each message has a parent, or no header can be read, entry 0 is taken. The choice
  // is stored in mRootKey, which spares the next call the search.
  int32_t root = -1;
  for (size_t i = 0; i < mKeys.size(); i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetChildAt(int32_t(i), getter_AddRefs(hdr));
    nsMsgKey parent = nsMsgKey_None;
    if (hdr) hdr->GetThreadParent(&parent);
    if (hdr && parent == nsMsgKey_None) root = int32_t(i);
  }
  if (root < 0) root = 0;
  mRootKey = mKeys[size_t(root)];
  if (aResultIndex) *aResultIndex = root;
  return GetChildAt(root, aResult);
}
// Takes out just the list entry. The unread count, newest date and header entry stay as they were;
// RemoveChildHdr is the call that updates those.
NS_IMETHODIMP nsMsgGroupThread::RemoveChildAt(int32_t aIndex) {
  if (aIndex < 0 || size_t(aIndex) >= mKeys.size()) return NS_ERROR_INVALID_ARG;
  mKeys.erase(mKeys.begin() + aIndex);
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::RemoveChildHdr(nsIMsgDBHdr* aChild, nsIDBChangeAnnouncer*) {
  NS_ENSURE_ARG_POINTER(aChild);
  // The newest date can't be lowered without looking at the remaining messages, so it is marked
  // unknown for GetNewestMsgDate to work out again.
  if (DateSeconds(aChild) == mNewestMsgDate) mNewestMsgDate = 0;
  PRBool read = PR_FALSE;
  aChild->GetIsRead(&read);
  if (!read && mNumUnreadChildren) mNumUnreadChildren--;
  nsMsgKey key = nsMsgKey_None;
  aChild->GetMessageKey(&key);
  // The search finds the header entry first when the first message is removed. From A, A, B the
  // erase leaves A, B, and copying the second entry over the first gives B, B: the header entry
  // again repeats the first message. With A, A a single A remains, which OnHdrDeleted reads as a
  // group without messages.
  auto it = std::find(mKeys.begin(), mKeys.end(), key);
  if (it == mKeys.end()) return NS_OK;
  bool wasFirst = it == mKeys.begin();
  mKeys.erase(it);
  // The header entry repeats the first message.
  if (mDummy && wasFirst && mKeys.size() >= 2) mKeys[0] = mKeys[1];
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::MarkChildRead(PRBool aRead) {
  if (aRead) {
    // The counter is unsigned, so marking read at zero must not go below it.
    if (mNumUnreadChildren) mNumUnreadChildren--;
  } else {
    mNumUnreadChildren++;
  }
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::GetFirstUnreadChild(nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!mDb) return NS_OK;
  for (nsMsgKey key : mKeys) {
    // Starting from read means that a message whose state can't be looked up is passed over. With
    // no unread message the result is success and a null header.
    PRBool read = PR_TRUE;
    if (NS_SUCCEEDED(mDb->IsRead(key, &read)) && !read) return mDb->GetMsgHdrForKey(key, aResult);
  }
  return NS_OK;
}
NS_IMETHODIMP nsMsgGroupThread::EnumerateMessages(nsMsgKey aParent, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The enumerator is handed over with one reference, which the caller must release. It holds the
  // group alive by its own reference.
  NS_ADDREF(*aResult = new nsMsgGroupThreadEnumerator(this, aParent));
  return NS_OK;
}

// Updates date, unread count, root and key list together. The caller must already have pushed the
// header entry for a group with a header row, because messages are placed from entry 1 on. The
// returned place counts that entry, so 1 means first message there.
uint32_t nsMsgGroupThread::AddChildFromGroupView(nsIMsgDBHdr* aHdr, nsMsgGroupView* aView) {
  const uint32_t date = DateSeconds(aHdr);
  if (date > mNewestMsgDate) mNewestMsgDate = date;
  uint32_t ignored = 0;
  // The mask clears flag bit 0x100 and leaves the other bits alone. The value handed back is not
  // needed.
  aHdr->AndFlags(0xFFFFFEFF, &ignored);
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  const size_t first = mDummy ? 1 : 0;
  if (mKeys.size() <= first) mRootKey = key;
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  if (!(flags & nsMsgMessageFlags::Read)) mNumUnreadChildren++;
  // Descending order applies just to a date sort. In groups by other columns the messages run from
  // oldest to newest, whatever the view's sort order.
  const bool descending = aView->mSortType == nsMsgViewSortType::byDate &&
                          aView->mSortOrder == nsMsgViewSortOrder::descending;
  // By date among the messages (after the header entry), later equal
  // dates after earlier ones. The messages are kept in date order, so a
  // binary search finds the place: a group of every message in the folder
  // would otherwise cost a header look-up per message for each one added.
  size_t lo = first, hi = mKeys.size();
  while (lo < hi) {
    // With dates 10, 20, 20, 30 ascending and no header entry, a new 20 probes index 2, is not
    // earlier and moves lo to 3; it then probes 30, is earlier and sets hi to 3. It lands at 3,
    // after both equal dates. A header that can't be read counts as date 0.
    size_t mid = lo + (hi - lo) / 2;
    nsCOMPtr<nsIMsgDBHdr> other;
    if (mDb) mDb->GetMsgHdrForKey(mKeys[mid], getter_AddRefs(other));
    uint32_t otherDate = other ? DateSeconds(other) : 0;
    if (descending ? date > otherDate : date < otherDate)
      hi = mid;
    else
      lo = mid + 1;
  }
  size_t at = lo;
  mKeys.insert(mKeys.begin() + ptrdiff_t(at), key);
  // A new first message becomes the root, and the header entry must repeat it. Otherwise the
  // header row would go on naming the former first message.
  if (at == first) {
    mRootKey = key;
    if (mDummy) mKeys[0] = key;
  }
  return uint32_t(at);
}

NS_IMETHODIMP nsMsgXFGroupThread::GetNumChildren(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = uint32_t(mFolders.size());
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsMsgGroupThreadEnumerator, nsISimpleEnumerator)

nsMsgGroupThreadEnumerator::nsMsgGroupThreadEnumerator(nsMsgGroupThread* aThread, nsMsgKey aParent)
    : mThread(aThread), mParent(aParent) {}

// Finds the next header and parks it in mNext, or sets mDone. It runs only when nothing is parked,
// so asking HasMoreElements repeatedly does not skip messages.
void nsMsgGroupThreadEnumerator::Prefetch() {
  mNext = nullptr;
  if (mDone) return;
  // Without a parent there is one result, the root. Moving mIndex off -1 records that it was
  // given, so the next call finds mNext empty and ends.
  if (mParent == nsMsgKey_None) {
    if (mIndex < 0) {
      mIndex = 0;
      int32_t index = 0;
      mThread->GetRootHdr(&index, getter_AddRefs(mNext));
    }
    if (!mNext) mDone = true;
    return;
  }
  const nsMsgKey firstKey = mThread->mKeys.empty() ? nsMsgKey_None : mThread->mKeys[0];
  for (mIndex++; size_t(mIndex) < mThread->mKeys.size(); mIndex++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mThread->GetChildAt(mIndex, getter_AddRefs(hdr));
    if (!hdr) continue;
    nsMsgKey parent = nsMsgKey_None, key = nsMsgKey_None;
    hdr->GetThreadParent(&parent);
    hdr->GetMessageKey(&key);
    // Messages without a thread parent count as children of the group's first message, so that a
    // group of unrelated messages still forms one tree. The key test keeps the first message from
    // being its own child, and it also skips the header entry, which has the same key.
    if (parent == mParent || (mParent == firstKey && parent == nsMsgKey_None && key != firstKey)) {
      mNext = hdr;
      return;
    }
  }
  mDone = true;
}

NS_IMETHODIMP nsMsgGroupThreadEnumerator::HasMoreElements(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mNext && !mDone) Prefetch();
  *aResult = mNext ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgGroupThreadEnumerator::GetNext(nsISupports** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mNext && !mDone) Prefetch();
  if (!mNext) return NS_ERROR_FAILURE;
  NS_ADDREF(*aResult = mNext);
  // Emptying the slot makes the next call fetch the following header.
  mNext = nullptr;
  return NS_OK;
}

// ---- grouped view ----

uint32_t nsMsgGroupView::AgeBucket(PRTime aDate) {
  const int64_t nowUs = Now();
  const time_t now = time_t(nowUs / PR_USEC_PER_SEC);
  const time_t date = time_t(aDate / PR_USEC_PER_SEC);
  struct tm nowTm = {}, dateTm = {};
  localtime_r(&now, &nowTm);
  localtime_r(&date, &dateTm);
  if (mHaveLastCurTime && mLastCurTime.tm_mday != nowTm.tm_mday) mDayChanged = true;
  mLastCurTime = nowTm;
  mHaveLastCurTime = true;
  // Today is tested before the future, so a message dated later today still counts as 1. Dates
  // from tomorrow on give 0.
  if (nowTm.tm_year == dateTm.tm_year && nowTm.tm_mon == dateTm.tm_mon && nowTm.tm_mday == dateTm.tm_mday) return 1;
  if (aDate >= nowUs) return 0;
  const int64_t offset = nowTm.tm_gmtoff;
  const int64_t localNow = int64_t(now) + offset;
  const int64_t localDate = int64_t(date) + offset;
  // Rounds down to local midnight; the second remainder keeps the result right for negative times
  // as well. With localNow 900000 the remainder is 36000 and midnight is 864000, so yesterday
  // begins at 777600 and bucket 3 reaches back to 345600.
  const int64_t lastMidnight = localNow - ((localNow % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  if (localDate >= lastMidnight - kSecondsPerDay) return 2;
  if (localDate >= lastMidnight - 6 * kSecondsPerDay) return 3;
  if (localDate >= lastMidnight - 13 * kSecondsPerDay) return 4;
  return 5;
}

// Messages with equal text share a group. The key is worked out from the header and the clock at
// each call, not stored with the message, so the same header can give another key later on. Sort
// types without a case fail, and then no group is made or found.
nsresult nsMsgGroupView::HashHdr(nsIMsgDBHdr* aHdr, nsString& aKey) {
  aKey.Truncate();
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  switch (mSortType) {
    case nsMsgViewSortType::byDate: {
      PRTime date = 0;
      aHdr->GetDate(&date);
      aKey.AppendInt(AgeBucket(date));
      return NS_OK;
    }
    case nsMsgViewSortType::byReceived: {
      uint32_t received = 0;
      aHdr->GetUint32Property("dateReceived", &received);
      aKey.AppendInt(AgeBucket(PRTime(received) * PR_USEC_PER_SEC));
      return NS_OK;
    }
    case nsMsgViewSortType::bySubject:
    case nsMsgViewSortType::byRecipient: {
      nsCString raw;
      if (mSortType == nsMsgViewSortType::bySubject) aHdr->GetSubject(getter_Copies(raw));
      else aHdr->GetRecipients(getter_Copies(raw));
      // The bytes are widened as they are, without decoding, since the key just has to be equal
      // for equal text. The cast to unsigned keeps a byte such as 0xE9 at 0x00E9 instead of
      // extending its sign.
      for (char c : raw) aKey.push_back(PRUnichar(uint8_t(c)));
      return NS_OK;
    }
    case nsMsgViewSortType::byAuthor:
      SenderText(aHdr, false, aKey);
      return NS_OK;
    case nsMsgViewSortType::byPriority: {
      nsMsgPriorityValue priority = 0;
      aHdr->GetPriority(&priority);
      aKey.AppendInt(int32_t(priority));
      return NS_OK;
    }
    case nsMsgViewSortType::byStatus:
      aKey.AppendInt(StatusValue(flags));
      return NS_OK;
    case nsMsgViewSortType::byFlagged:
      aKey.AppendInt((flags & nsMsgMessageFlags::Marked) ? 1 : 0);
      return NS_OK;
    case nsMsgViewSortType::byTags:
      TagsText(aHdr, aKey);
      return NS_OK;
    case nsMsgViewSortType::byAttachments:
      aKey.AppendInt((flags & nsMsgMessageFlags::Attachment) ? 1 : 0);
      return NS_OK;
    case nsMsgViewSortType::byAccount:
      AccountText(aHdr, aKey);
      return NS_OK;
    default:
      return NS_ERROR_FAILURE;
  }
}

// Returns a borrowed pointer: mGroups owns the group. A caller that may cause the entry to be
// erased must take its own reference first.
nsMsgGroupThread* nsMsgGroupView::GroupOf(nsIMsgDBHdr* aHdr) {
  nsString key;
  if (NS_FAILED(HashHdr(aHdr, key))) return nullptr;
  auto it = mGroups.find(key);
  return it == mGroups.end() ? nullptr : it->second.get();
}

// The group's row normally carries the key of entry 0, so the first search mostly finds it. The
// later keys are tried for when that key is not on a row. For an expanded group the header row
// comes before the message row with the same key and is the one found.
nsMsgViewIndex nsMsgGroupView::GroupRow(nsMsgGroupThread* aThread) {
  for (nsMsgKey key : aThread->mKeys) {
    auto it = std::find(mKeys.begin(), mKeys.end(), key);
    if (it != mKeys.end()) return nsMsgViewIndex(it - mKeys.begin());
  }
  return nsMsgViewIndex_None;
}

// Puts the header in its group, creating the group and a collapsed top row when the key is new.
// Message rows below the top row are not made here; OnNewHeader and ExpandByIndex do that. Returns
// null when the sort type has no key.
nsMsgGroupThread* nsMsgGroupView::AddHdrToThread(nsIMsgDBHdr* aHdr, bool* aNewThread) {
  *aNewThread = false;
  nsString hashKey;
  if (NS_FAILED(HashHdr(aHdr, hashKey))) return nullptr;
  nsMsgKey key = nsMsgKey_None;
  uint32_t flags = 0;
  aHdr->GetMessageKey(&key);
  aHdr->GetFlags(&flags);
  nsMsgGroupThread* thread = nullptr;
  nsMsgViewIndex row = nsMsgViewIndex_None;
  auto it = mGroups.find(hashKey);
  if (it != mGroups.end()) {
    thread = it->second;
    row = GroupRow(thread);
  } else {
    nsCOMPtr<nsMsgGroupThread> created = new nsMsgGroupThread(mDatabase);
    thread = created;
    mGroups.emplace(hashKey, created);
    *aNewThread = true;
    uint32_t rowFlags = flags;
    // Subject groups have no header row: their first message is itself the top row. Other groups
    // get a row of their own, marked Dummy, that stands for the group and not for a message.
    if (mSortType != nsMsgViewSortType::bySubject) {
      thread->mDummy = true;
      rowFlags = flags | nsMsgViewRowFlags::Dummy | nsMsgViewRowFlags::HasChildren;
    }
    nsMsgViewIndex at = FindHdr(aHdr);
    // Without a usable place from FindHdr the group goes to the end of the list.
    if (at == nsMsgViewIndex_None || at > mKeys.size()) at = nsMsgViewIndex(mKeys.size());
    InsertRow(at, key, rowFlags | nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::Collapsed, 0);
    if (thread->mDummy) {
      thread->mKeys.push_back(key);
      // For numeric keys the thread key is the bucket number, which the date group mask uses as a
      // bit position. Text that does not begin with a number gives 0.
      thread->mThreadKey = uint32_t(atoi(NS_ConvertUTF16toUTF8(hashKey).get()));
    }
  }
  uint32_t at = thread->AddChildFromGroupView(aHdr, this);
  const uint32_t first = thread->mDummy ? 1 : 0;
  // The group row carries the key of the first message, so it must follow when the new message
  // takes that place. A new group's row was just inserted with this key and needs no change.
  if (!*aNewThread && at == first && row != nsMsgViewIndex_None) mKeys[row] = key;
  return thread;
}

NS_IMETHODIMP nsMsgGroupView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                   nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                   int32_t* aCount) {
  nsresult rv = nsMsgDBView::Open(aFolder, aSortType, aSortOrder, aViewFlags, aCount);
  if (NS_FAILED(rv)) return rv;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISimpleEnumerator> headers;
  rv = mDatabase->EnumerateMessages(getter_AddRefs(headers));
  if (NS_FAILED(rv)) return rv;
  return OpenWithHdrs(headers, aSortType, aSortOrder, aViewFlags, aCount);
}

NS_IMETHODIMP nsMsgGroupView::OpenWithHdrs(nsISimpleEnumerator* aHeaders, nsMsgViewSortTypeValue aSortType,
                                           nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                           int32_t* aCount) {
  // These sort types have no case in HashHdr, so they are turned down before the view's state is
  // touched.
  if (aSortType == nsMsgViewSortType::byNone || aSortType == nsMsgViewSortType::byId ||
      aSortType == nsMsgViewSortType::byThread || aSortType == nsMsgViewSortType::bySize)
    return NS_ERROR_INVALID_ARG;
  NS_ENSURE_ARG_POINTER(aHeaders);
  mSortType = aSortType;
  mSortOrder = aSortOrder;
  mViewFlags = aViewFlags | nsMsgViewFlagsType::kThreadedDisplay | nsMsgViewFlagsType::kGroupBySort;
  nsresult rv = NS_OK;
  PRBool more = PR_FALSE;
  // A failure in the middle ends the reading but not the set-up: the groups made so far still get
  // their flags and are counted, and the error is returned at the end.
  while (NS_SUCCEEDED(rv = aHeaders->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = aHeaders->GetNext(getter_AddRefs(item));
    if (NS_FAILED(rv)) break;
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    bool created = false;
    if (hdr) AddHdrToThread(hdr, &created);
  }
  uint32_t expanded = 0;
  const bool byDate = mSortType == nsMsgViewSortType::byDate;
  if (byDate && mDatabase) {
    nsCOMPtr<nsIDBFolderInfo> info;
    mDatabase->GetDBFolderInfo(getter_AddRefs(info));
    if (info) info->GetUint32Property("dateGroupFlags", 0, &expanded);
  }
  for (nsMsgViewIndex i = 0; i < mKeys.size(); i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (mDatabase) mDatabase->GetMsgHdrForKey(mKeys[i], getter_AddRefs(hdr));
    nsMsgGroupThread* thread = hdr ? GroupOf(hdr) : nullptr;
    if (!thread) continue;
    // A group with a header entry has at least two keys and thus passes. A subject group with a
    // single message has one key and gets no expander.
    if (thread->mKeys.size() > 1 || byDate) {
      mFlags[i] |= nsMsgViewRowFlags::HasChildren;
      if (byDate) mFlags[i] |= nsMsgViewRowFlags::Dummy;
    }
    // Each bit stands for an age bucket left open earlier: today and older give bits 1 and 5, a
    // mask of 34. The remainder by 32 keeps the shift within the width of the mask.
    if (byDate && (expanded & (1u << (thread->mThreadKey & 31)))) {
      uint32_t listed = 0;
      ExpandByIndex(i, &listed);
      // The expanded rows now lie right below i. Stepping over them keeps the loop on group rows.
      i += listed;
    }
  }
  if (aCount) *aCount = int32_t(mKeys.size());
  return NS_FAILED(rv) ? rv : NS_OK;
}

// Needs the groups, the rows and their flags together, so it must run before the rows are cleared
// or the base class closes. Clearing mGroups drops its references, so borrowed group pointers must
// not be used after this call.
void nsMsgGroupView::SaveDateGroupFlagsAndClear() {
  if (mDatabase && IsDateSort()) {
    // By each group's own age, not the age its messages have by now.
    uint32_t mask = 0;
    for (const auto& [key, thread] : mGroups) {
      nsMsgViewIndex row = GroupRow(thread);
      // A top row without the Collapsed flag is an expanded group; groups that have no row are
      // left out of the mask.
      if (row != nsMsgViewIndex_None &&
          (mFlags[row] & (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::Collapsed)) == nsMsgViewRowFlags::ThreadTop)
        mask |= 1u << (thread->mThreadKey & 31);
    }
    nsCOMPtr<nsIDBFolderInfo> info;
    mDatabase->GetDBFolderInfo(getter_AddRefs(info));
    if (info) info->SetUint32Property("dateGroupFlags", mask);
  }
  mGroups.clear();
}

NS_IMETHODIMP nsMsgGroupView::Close() {
  // The saving step reads mDatabase and the rows, so it comes before the base class closes.
  SaveDateGroupFlagsAndClear();
  return nsMsgThreadedDBView::Close();
}

nsresult nsMsgGroupView::RebuildView() {
  if (!mDatabase) return NS_OK;
  // The enumerator is fetched before anything is torn down, so a failure here leaves the old rows
  // and groups in place.
  nsCOMPtr<nsISimpleEnumerator> headers;
  nsresult rv = mDatabase->EnumerateMessages(getter_AddRefs(headers));
  if (NS_FAILED(rv)) return rv;
  mDayChanged = false;
  std::vector<nsMsgKey> selected;
  nsMsgKey current = nsMsgKey_None;
  SaveSelection(selected, &current);
  // Writes the expanded date groups to the folder info, from where OpenWithHdrs reads them back.
  // This has to come before ClearRows, since the mask is taken from the row flags.
  SaveDateGroupFlagsAndClear();
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  if (mTree && old) mTree->RowCountChanged(0, -old);
  bool wasSuppressed = mSuppressChangeNotification;
  // The tree hears of the rebuild as one removal and one insertion. Notices for single rows in
  // between would count the same rows twice.
  mSuppressChangeNotification = true;
  int32_t count = 0;
  rv = OpenWithHdrs(headers, mSortType, mSortOrder, mViewFlags, &count);
  mSuppressChangeNotification = wasSuppressed;
  if (mTree && count) mTree->RowCountChanged(0, count);
  if (NS_SUCCEEDED(rv)) RestoreSelection(selected, current);
  else mSaveSelectionDepth = 0;
  return rv;
}

// True means that groups and rows were rebuilt from the database. The change handlers must then
// stop, because applying their change as well would count it twice.
bool nsMsgGroupView::RebuildIfDayChanged() {
  if (!mDayChanged) {
    // An age computation notices the new day.
    if (IsDateSort()) AgeBucket(0);
    if (!mDayChanged) return false;
  }
  RebuildView();
  return true;
}

nsresult nsMsgGroupView::OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey, bool) {
  if (!aHdr) return NS_OK;
  if (RebuildIfDayChanged()) return NS_OK;
  bool created = false;
  nsMsgGroupThread* thread = AddHdrToThread(aHdr, &created);
  if (!thread) return NS_OK;
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsMsgViewIndex top = GroupRow(thread);
  // A group without a row has nothing to show, though the message is already part of it.
  if (top == nsMsgViewIndex_None) return NS_OK;
  // A group that starts with an arriving message is shown expanded, unlike the groups made while
  // opening. An existing group keeps its state and gains the expander.
  if (created) mFlags[top] &= ~nsMsgViewRowFlags::Collapsed;
  else mFlags[top] |= kTopAndChildren;
  // Counts the rows added for the notice below. A new group with a header row adds two, the header
  // and its message; a message for a collapsed group adds none, and just the group row is reported
  // as changed.
  uint32_t inserted = created ? 1 : 0;
  if (!(mFlags[top] & nsMsgViewRowFlags::Collapsed)) {
    auto it = std::find(thread->mKeys.begin() + (thread->mDummy ? 1 : 0), thread->mKeys.end(), key);
    uint32_t pos = uint32_t(it - thread->mKeys.begin());
    if (thread->mDummy && pos == 0) pos = 1;
    uint32_t flags = 0;
    aHdr->GetFlags(&flags);
    if (thread->mDummy) {
      // Entry 0 of the group is the header row at top, so the message at entry pos belongs at row
      // top + pos.
      InsertRow(top + pos, key, flags, 1);
      mKeys[top] = thread->mKeys[0];
      inserted++;
    } else if (!created && pos == 0) {
      // The new first message leads; the former one moves below it.
      nsMsgKey former = mKeys[top];
      uint32_t formerFlags = mFlags[top];
      mKeys[top] = key;
      mFlags[top] = flags | kTopAndChildren;
      InsertRow(top + 1, former, formerFlags & ~kTopAndChildren, 1);
      inserted++;
    } else if (!created) {
      InsertRow(top + pos, key, flags, 1);
      inserted++;
    }
  }
  if (inserted) NoteChange(created ? top : top + 1, int32_t(inserted), kChangeInsertOrDelete);
  NoteChange(top, 1, kChangeChanged);
  return NS_OK;
}

NS_IMETHODIMP nsMsgGroupView::OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                                           nsIDBChangeListener* aInstigator) {
  NS_ENSURE_ARG_POINTER(aHdr);
  if (RebuildIfDayChanged()) return NS_OK;
  nsMsgGroupThread* thread = GroupOf(aHdr);
  if (!thread) return nsMsgDBView::OnHdrDeleted(aHdr, aParentKey, aFlags, aInstigator);
  // Erasing the map entry below drops the map's reference, so this one keeps the group alive until
  // the method ends.
  nsCOMPtr<nsMsgGroupThread> hold = thread;
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  // The row and what it shows must be noted before RemoveChildHdr changes the group's keys, since
  // GroupRow searches by them.
  nsMsgViewIndex groupRow = GroupRow(thread);
  const bool shownByGroupRow = groupRow != nsMsgViewIndex_None && mKeys[groupRow] == key;
  thread->RemoveChildHdr(aHdr, nullptr);
  nsMsgDBView::OnHdrDeleted(aHdr, aParentKey, aFlags, aInstigator);
  if (thread->mDummy && groupRow != nsMsgViewIndex_None) {
    // One key left is just the header entry, so the last message is gone and the header row must
    // go too.
    if (thread->mKeys.size() <= 1) {
      thread->mKeys.clear();
      // The header row is the group row (still there) or the row above it.
      nsMsgViewIndex header = groupRow;
      if (!IsValidIndex(header) || !(mFlags[header] & nsMsgViewRowFlags::Dummy)) header = groupRow - 1;
      // The index is checked again because groupRow - 1 is no valid row when the group row was the
      // first one.
      if (IsValidIndex(header) && (mFlags[header] & nsMsgViewRowFlags::Dummy)) {
        if (mDeletingRows) mIndicesToNoteChange.push_back(header);
        nsMsgDBView::RemoveByIndex(header);
      }
    } else if (shownByGroupRow && IsValidIndex(groupRow)) {
      // The header row showed the deleted message and now takes the key of the new first message,
      // which RemoveChildHdr has put in entry 0. The flags are set again so that this row still
      // counts as the group's header.
      mKeys[groupRow] = thread->mKeys[0];
      mFlags[groupRow] |= nsMsgViewRowFlags::Dummy | nsMsgViewRowFlags::ThreadTop;
      NoteChange(groupRow, 1, kChangeChanged);
    }
  }
  // A group without messages must leave the map, or the next message with its key would join a
  // group that has no row. The search goes by object, since the key worked out now may differ from
  // the one it was stored under.
  if (thread->mKeys.empty()) {
    for (auto it = mGroups.begin(); it != mGroups.end(); ++it) {
      if (it->second == thread) {
        mGroups.erase(it);
        break;
      }
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgGroupView::OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                          nsIDBChangeListener* aInstigator) {
  NS_ENSURE_ARG_POINTER(aHdr);
  if (RebuildIfDayChanged()) return NS_OK;
  // The unread count moves only when the Read bit differs between old and new flags; other flag
  // changes go straight to the base class.
  if ((aOldFlags ^ aNewFlags) & nsMsgMessageFlags::Read) {
    if (nsMsgGroupThread* thread = GroupOf(aHdr)) thread->MarkChildRead((aNewFlags & nsMsgMessageFlags::Read) != 0);
  }
  return nsMsgDBView::OnHdrChange(aHdr, aOldFlags, aNewFlags, aInstigator);
}

nsresult nsMsgGroupView::GetThreadContainingMsgHdr(nsIMsgDBHdr* aHdr, nsIMsgThread** aThread) {
  *aThread = nullptr;
  nsMsgGroupThread* thread = aHdr ? GroupOf(aHdr) : nullptr;
  if (!thread) return NS_ERROR_FAILURE;
  NS_ADDREF(*aThread = thread);
  return NS_OK;
}

nsMsgViewIndex nsMsgGroupView::ThreadIndexOfMsg(nsMsgKey aKey, nsMsgViewIndex aHint, int32_t* aThreadCount,
                                                uint32_t* aThreadFlags) {
  // A hint on a top row is the answer itself. The count and flags are not filled in on this path.
  if (IsValidIndex(aHint) && (mFlags[aHint] & nsMsgViewRowFlags::ThreadTop) &&
      mSortType != nsMsgViewSortType::bySubject)
    return aHint;
  if (!Threaded() || !mDatabase) return nsMsgViewIndex_None;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  nsMsgGroupThread* thread = hdr ? GroupOf(hdr) : nullptr;
  if (!thread) return nsMsgViewIndex_None;
  nsMsgViewIndex row = aHint;
  // Without a usable hint the message's own row is looked up. If its group is collapsed it may
  // have none, and the group row stands in; that is the one case where the flags are given.
  if (!IsValidIndex(row)) {
    row = FindViewIndex(aKey);
    if (row == nsMsgViewIndex_None) {
      row = GroupRow(thread);
      if (row == nsMsgViewIndex_None) return nsMsgViewIndex_None;
      if (aThreadFlags) *aThreadFlags = mFlags[row];
    }
  }
  while (row > 0 && mLevels[row] != 0) row--;
  // Counts the visible rows of the group, not its messages. With levels 0, 1, 1, 0 a message on
  // row 2 leads to row 0 and a count of 3; a collapsed group counts 1.
  if (aThreadCount) {
    int32_t count = 1;
    for (nsMsgViewIndex i = row + 1; i < mKeys.size() && mLevels[i] != 0; i++) count++;
    *aThreadCount = count;
  }
  return row;
}

// Messages of a group are listed flat, one level below the top row, so the level is 1 whatever the
// thread structure.
uint8_t nsMsgGroupView::AdjustRowsForThread(nsIMsgDBHdr*, nsMsgViewIndex, uint32_t) { return 1; }

NS_IMETHODIMP nsMsgGroupView::LoadMessageByViewIndex(nsMsgViewIndex aIndex) {
  // A header row carries the key of its first message but stands for the group. Passing it to the
  // base class would open that message, so the pane is cleared instead.
  if (IsValidIndex(aIndex) && (mFlags[aIndex] & nsMsgViewRowFlags::Dummy)) {
    nsCOMPtr<nsIMsgWindow> window = Window();
    nsCOMPtr<nsIMsgWindowCommands> commands;
    if (window) window->GetWindowCommands(getter_AddRefs(commands));
    if (commands) commands->ClearMsgPane();
    mCurrentlyDisplayedUri.Truncate();
    return NS_OK;
  }
  return nsMsgDBView::LoadMessageByViewIndex(aIndex);
}

NS_IMETHODIMP nsMsgGroupView::GetRowProperties(int32_t aRow, nsISupportsArray* aProperties) {
  NS_ENSURE_ARG_POINTER(aProperties);
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  if (mFlags[aRow] & nsMsgViewRowFlags::Dummy) {
    AppendAtom(aProperties, "dummy");
    return NS_OK;
  }
  return nsMsgDBView::GetRowProperties(aRow, aProperties);
}

NS_IMETHODIMP nsMsgGroupView::GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) {
  NS_ENSURE_ARG_POINTER(aProperties);
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  if (mFlags[aRow] & nsMsgViewRowFlags::Dummy) {
    AppendAtom(aProperties, "dummy");
    return NS_OK;
  }
  return nsMsgDBView::GetCellProperties(aRow, aCol, aProperties);
}

// The words for status, flag and attachments come from the flags stored on the row, the others
// from the header.
void nsMsgGroupView::GroupName(nsIMsgDBHdr* aHdr, nsMsgViewIndex aRow, nsAString& aName) {
  aName.Truncate();
  uint32_t flags = mFlags[aRow];
  switch (mSortType) {
    case nsMsgViewSortType::byDate:
    case nsMsgViewSortType::byReceived: {
      static const char* const kAges[] = {"today", "yesterday", "lastWeek", "twoWeeksAgo", "older"};
      // The age is worked out again from the current time. Ages 1 to 5 pick the words at index 0
      // to 4, which are looked up once and kept in mAgeNames; age 0, a date after today, leaves
      // the name empty.
      nsString key;
      HashHdr(aHdr, key);
      int age = atoi(NS_ConvertUTF16toUTF8(key).get());
      if (age >= 1 && age <= 5) {
        if (mAgeNames[age - 1].IsEmpty()) LocalizedWord(kAges[age - 1], mAgeNames[age - 1]);
        aName = mAgeNames[age - 1];
      }
      return;
    }
    case nsMsgViewSortType::byAuthor:
      SenderText(aHdr, false, aName);
      return;
    case nsMsgViewSortType::byPriority: {
      nsMsgPriorityValue priority = 0;
      aHdr->GetPriority(&priority);
      static const char* const kWords[] = {nullptr, nullptr, "priorityLowest", "priorityLow",
                                           "priorityNormal", "priorityHigh", "priorityHighest"};
      // The table has words for 2 to 6 only. The range test guards the index, and other values, or
      // a word that comes back empty, fall to the text for no priority.
      if (priority >= 2 && priority <= 6) LocalizedWord(kWords[priority], aName);
      if (aName.IsEmpty()) LocalizedWord("noPriority", aName);
      return;
    }
    case nsMsgViewSortType::byStatus: {
      if (flags & nsMsgMessageFlags::Replied) LocalizedWord("replied", aName);
      else if (flags & nsMsgMessageFlags::Forwarded) LocalizedWord("forwarded", aName);
      else if (flags & nsMsgMessageFlags::New) LocalizedWord("new", aName);
      else if (flags & nsMsgMessageFlags::Read) LocalizedWord("read", aName);
      if (aName.IsEmpty()) LocalizedWord("messagesWithNoStatus", aName);
      return;
    }
    case nsMsgViewSortType::byFlagged:
      LocalizedWord((flags & nsMsgMessageFlags::Marked) ? "groupFlagged" : "notFlagged", aName);
      return;
    case nsMsgViewSortType::byRecipient:
      SenderText(aHdr, true, aName);
      return;
    case nsMsgViewSortType::byTags:
      TagsText(aHdr, aName);
      if (aName.IsEmpty()) LocalizedWord("untaggedMessages", aName);
      return;
    case nsMsgViewSortType::byAttachments:
      LocalizedWord((flags & nsMsgMessageFlags::Attachment) ? "attachments" : "noAttachments", aName);
      return;
    case nsMsgViewSortType::byAccount:
      AccountText(aHdr, aName);
      return;
    default:
      return;
  }
}

NS_IMETHODIMP nsMsgGroupView::GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) {
  NS_ENSURE_ARG_POINTER(aCol);
  aText.Truncate();
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  // Ordinary rows, and on header rows the columns whose id starts with u, are answered by the base
  // class. The remaining header cells show the group's name or total, or stay empty.
  if (!(mFlags[aRow] & nsMsgViewRowFlags::Dummy) || (id && id[0] == 'u'))
    return nsMsgDBView::GetCellText(aRow, aCol, aText);
  if (!id || !mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(mKeys[aRow], getter_AddRefs(hdr));
  nsMsgGroupThread* thread = hdr ? GroupOf(hdr) : nullptr;
  if (!thread) return NS_OK;
  // The header entry repeats a message and must not be counted: keys A, A, B make a total of 2.
  const uint32_t total = uint32_t(thread->mKeys.size()) - (thread->mDummy ? 1 : 0);
  // The second letter is needed because other column ids may start with s as well. With one unread
  // message of two the text is the group's name followed by (1/2); with none unread it is followed
  // by (2).
  if (id[0] == 's' && id[1] == 'u') {
    GroupName(hdr, nsMsgViewIndex(aRow), aText);
    aText.AppendLiteral(" (");
    if (thread->mNumUnreadChildren) {
      aText.AppendInt(thread->mNumUnreadChildren);
      aText.Append(PRUnichar('/'));
    }
    aText.AppendInt(total);
    aText.Append(PRUnichar(')'));
  } else if (id[0] == 't') {
    aText.AppendInt(total);
  }
  return NS_OK;
}
