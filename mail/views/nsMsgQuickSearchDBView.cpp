/*
 * Shows the hits of a search session as rows of a single-folder view, flat or threaded. A session
 * calls OnNewSearch, then OnSearchHit per message, then OnSearchDone; the headers gathered in
 * between decide which cached hits have gone stale. The thread methods defer to the threaded view
 * until the first search sets mSearched, and from then on build threads from the keys in
 * mOrigKeys. Headers that arrive or change outside a search are judged by Matches against the
 * session, which is held weakly.
 */
#include "nsMsgQuickSearchDBView.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "nsIDBFolderInfo.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgThread.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsMsgDBViewServices.h"

namespace {
// Enough for any real thread; a parent loop stops the walk sooner.
constexpr uint32_t kNoDepth = 255;
}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgQuickSearchDBView, nsMsgDBView)
NS_IMPL_RELEASE_INHERITED(nsMsgQuickSearchDBView, nsMsgDBView)
NS_INTERFACE_MAP_BEGIN(nsMsgQuickSearchDBView)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSearchNotify)
NS_INTERFACE_MAP_END_INHERITING(nsMsgThreadedDBView)

NS_IMETHODIMP nsMsgQuickSearchDBView::Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType,
                                           nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                                           int32_t* aCount) {
  nsresult rv = nsMsgThreadedDBView::Open(aFolder, aSortType, aSortOrder, aViewFlags, nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  if (aCount) *aCount = 0;
  // The caller names the virtual folder, if any, when its search runs.
  mViewFolder = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuickSearchDBView::GetViewType(nsMsgViewTypeValue* aViewType) {
  NS_ENSURE_ARG_POINTER(aViewType);
  *aViewType = nsMsgViewType::eShowQuickSearchResults;
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuickSearchDBView::GetSearchSession(nsIMsgSearchSession**) { return NS_ERROR_NOT_IMPLEMENTED; }

// The weak reference does not keep the session alive, so Matches has to resolve it on each call.
// Passing null drops the session, after which nothing matches.
NS_IMETHODIMP nsMsgQuickSearchDBView::SetSearchSession(nsIMsgSearchSession* aSession) {
  mSearchSession = nullptr;
  if (aSession) mSearchSession = do_GetWeakReference(aSession);
  return NS_OK;
}

bool nsMsgQuickSearchDBView::Matches(nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgSearchSession> session;
  if (mSearchSession) session = do_QueryReferent(mSearchSession);
  if (!session) return false;
  // Starts false so that a MatchHdr call that leaves it unset counts as no match.
  PRBool match = PR_FALSE;
  session->MatchHdr(aHdr, mDatabase, &match);
  return match;
}

// Inserts at the lower bound to keep the order that IsHitKey's binary search relies on: adding 5
// to {3, 8} gives {3, 5, 8}.
void nsMsgQuickSearchDBView::AddHitKey(nsMsgKey aKey) {
  auto it = std::lower_bound(mOrigKeys.begin(), mOrigKeys.end(), aKey);
  mOrigKeys.insert(it, aKey);
}

bool nsMsgQuickSearchDBView::IsHitKey(nsMsgKey aKey) const {
  return std::binary_search(mOrigKeys.begin(), mOrigKeys.end(), aKey);
}

NS_IMETHODIMP nsMsgQuickSearchDBView::OnNewSearch() {
  // The count is taken before ClearRows, since the tree has to be told how many rows went away.
  int32_t old = int32_t(mKeys.size());
  ClearRows();
  mHits.clear();
  // Set before any cached row is added, so the thread overrides already work from the hit keys.
  mSearched = true;
  mUsingCachedHits = false;
  if (mTree && old) mTree->RowCountChanged(0, -old);
  uint32_t folderFlags = 0;
  if (mViewFolder) mViewFolder->GetFlags(&folderFlags);
  // Open leaves mViewFolder null, so a plain quick search stops here with an empty list and waits
  // for its hits.
  if (!(folderFlags & nsMsgFolderFlags::Virtual) || !mDatabase) return NS_OK;
  nsCString uri;
  mViewFolder->GetURI(uri);
  nsCOMPtr<nsISimpleEnumerator> cached;
  mDatabase->GetCachedHits(uri.get(), getter_AddRefs(cached));
  if (!cached) return NS_OK;
  mUsingCachedHits = true;
  PRBool more = PR_FALSE;
  // Noted before the loop consumes the enumerator; OnSearchHit uses it to skip the row lookup when
  // no cached rows were shown.
  mCacheEmpty = NS_FAILED(cached->HasMoreElements(&more)) || !more;
  if (mTree) mTree->BeginUpdateBatch();
  while (NS_SUCCEEDED(cached->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cached->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (!hdr) break;
    AddHdr(hdr);
  }
  if (mTree) mTree->EndUpdateBatch();
  return NS_OK;
}

NS_IMETHODIMP nsMsgQuickSearchDBView::OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder*) {
  NS_ENSURE_ARG(aHeader);
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  // Recorded even when the row is already there from the cache: OnSearchDone passes these keys to
  // RefreshCache, and a hit left out would look stale.
  mHits.emplace_back(aHeader);
  nsMsgKey key = nsMsgKey_None;
  aHeader->GetMessageKey(&key);
  if (!mCacheEmpty && FindViewIndex(key) != nsMsgViewIndex_None) return NS_OK;
  return AddHdr(aHeader);
}

NS_IMETHODIMP nsMsgQuickSearchDBView::OnSearchDone(nsresult) {
  if (mViewFolder && mDatabase) {
    std::vector<nsMsgKey> keys;
    keys.reserve(mHits.size());
    for (const nsCOMPtr<nsIMsgDBHdr>& hdr : mHits) {
      nsMsgKey key = nsMsgKey_None;
      hdr->GetMessageKey(&key);
      keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    nsCString uri;
    mViewFolder->GetURI(uri);
    uint32_t staleCount = 0;
    nsMsgKey* stale = nullptr;
    // Replaces the hits cached under the virtual folder's URI with this search's and gets back the
    // keys that no longer belong. Their rows are still on show from OnNewSearch and are taken out
    // below; the returned array is ours to free.
    mDatabase->RefreshCache(uri.get(), uint32_t(keys.size()), keys.data(), &staleCount, &stale);
    for (uint32_t i = 0; i < staleCount; i++) {
      nsMsgViewIndex row = FindViewIndex(stale[i], true);
      if (row != nsMsgViewIndex_None) RemoveByIndex(row);
    }
    NS_Free(stale);
  }
  // Hits were added as they arrived, so the current order is marked invalid before the same sort
  // is asked for again.
  if (mSortType != nsMsgViewSortType::byThread) {
    mSortValid = false;
    Sort(mSortType, mSortOrder);
  }
  if (mViewFolder) {
    nsCString now;
    now.AppendInt(uint64_t(time(nullptr)));
    mViewFolder->SetStringProperty("MRUTime", now);
  }
  mHits.clear();
  return NS_OK;
}

nsresult nsMsgQuickSearchDBView::OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) {
  if (!aHdr || !Matches(aHdr)) return NS_OK;
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  // Recorded before the base adds the row, so that threading code asking IsHitKey about this
  // message finds it.
  AddHitKey(key);
  return nsMsgThreadedDBView::OnNewHeader(aHdr, aParentKey, aEnsureListed);
}

NS_IMETHODIMP nsMsgQuickSearchDBView::OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                                  nsIDBChangeListener* aInstigator) {
  nsresult rv = nsMsgDBView::OnHdrChange(aHdr, aOldFlags, aNewFlags, aInstigator);
  if (!aHdr) return rv;
  const uint32_t kClassified = 0x10000;
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(mViewFolder);
  // Covers a listed message whose Read bit flipped while the view folder is an IMAP one. The
  // unread total is adjusted by hand only if the session matches the message under neither its new
  // nor its old flags.
  if ((aOldFlags != aNewFlags || !(aNewFlags & kClassified)) &&
      ((aOldFlags ^ aNewFlags) & nsMsgMessageFlags::Read) && imap &&
      FindViewIndex(key) != nsMsgViewIndex_None && mSearchSession) {
    // Whether the row's change moves it in or out of the folder's unread count.
    bool matchesNew = Matches(aHdr);
    uint32_t ignored = 0;
    // The header carries its old flags just for this one match; the new ones must go back before
    // anything else reads it.
    aHdr->SetFlags(aOldFlags);
    bool matchesOld = Matches(aHdr);
    aHdr->SetFlags(aNewFlags);
    (void)ignored;
    if (!matchesNew && !matchesOld) {
      nsCOMPtr<nsIDBFolderInfo> info;
      nsCOMPtr<nsIMsgDatabase> db;
      mViewFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
      // A message that was read has become unread, which adds one; the other way round takes one
      // off.
      if (info) info->ChangeNumUnreadMessages((aOldFlags & nsMsgMessageFlags::Read) ? 1 : -1);
      mViewFolder->UpdateSummaryTotals(PR_TRUE);
      if (db) db->Commit(nsMsgDBCommitType::kLargeCommit);
    }
  }
  if (aOldFlags == aNewFlags && (aNewFlags & kClassified)) {
    // A junk verdict: a message the plug-in calls junk may no longer match.
    nsCString score, origin;
    aHdr->GetStringProperty("junkscore", getter_Copies(score));
    aHdr->GetStringProperty("junkscoreorigin", getter_Copies(origin));
    // All the conditions must hold: the full score, an origin beginning with 'p', and a session
    // that does not match. With no live session Matches is false too, so the row then goes as
    // well.
    if (score.Equals("100") && !origin.IsEmpty() && origin[0] == 'p' && !Matches(aHdr)) {
      nsMsgViewIndex row = FindViewIndex(key);
      if (row != nsMsgViewIndex_None) RemoveByIndex(row);
    }
  }
  return rv;
}

NS_IMETHODIMP nsMsgQuickSearchDBView::DoCommand(nsMsgViewCommandTypeValue aCommand) {
  if (aCommand != nsMsgViewCommandType::markAllRead) return nsMsgDBView::DoCommand(aCommand);
  if (!mDatabase || !mFolder) return NS_ERROR_NULL_POINTER;
  // Only the listed messages, not the rest of the folder.
  nsresult rv = NS_OK;
  // Folder notifications are off for the loop. A failure ends the loop through its condition
  // rather than a return, so they are switched on again on that path too.
  mFolder->EnableNotifications(0, PR_FALSE, PR_TRUE);
  for (nsMsgViewIndex i = 0; i < mKeys.size() && NS_SUCCEEDED(rv); i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(mKeys[i], getter_AddRefs(hdr));
    rv = hdr ? mDatabase->MarkHdrRead(hdr, PR_TRUE, nullptr) : NS_MSG_MESSAGE_NOT_FOUND;
  }
  mFolder->EnableNotifications(0, PR_TRUE, PR_TRUE);
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(mFolder);
  // The server gets the whole key array in one request, and only if every listed message was
  // marked locally.
  if (imap && NS_SUCCEEDED(rv)) rv = imap->StoreImapFlags(1, PR_TRUE, mKeys.data(), uint32_t(mKeys.size()), nullptr);
  mDatabase->SetSummaryValid(PR_TRUE);
  return rv;
}

nsresult nsMsgQuickSearchDBView::ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices,
                                                         int32_t aCount, bool aDeleteStorage) {
  // The ids are noted before the base deletes, while the headers can still be fetched by row.
  for (int32_t i = 0; i < aCount; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (IsValidIndex(aIndices[i]) && NS_SUCCEEDED(GetMsgHdrForViewIndex(aIndices[i], getter_AddRefs(hdr))) && hdr)
      RememberDeletedMsgId(hdr);
  }
  return nsMsgThreadedDBView::ProcessIndicesWithArray(aWindow, aIndices, aCount, aDeleteStorage);
}

// Gives the change in row count that toggling the thread would bring, not a plain total. With n =
// 4 a collapsed thread answers 3 and an expanded one -3, the top row staying in both cases.
nsresult nsMsgQuickSearchDBView::GetThreadCount(nsMsgViewIndex aIndex, int32_t* aCount) {
  if (!mSearched) return nsMsgThreadedDBView::GetThreadCount(aIndex, aCount);
  *aCount = 0;
  if (!IsValidIndex(aIndex)) return NS_MSG_MESSAGE_NOT_FOUND;
  if (!Threaded()) return NS_OK;
  // The thread's rows in this view, not its messages in the summary.
  int32_t n = CountExpandedThread(aIndex);
  *aCount = (mFlags[aIndex] & nsMsgViewRowFlags::Collapsed) ? n - 1 : 1 - n;
  return NS_OK;
}

// Picks the hit that stands as the thread's top row. The thread's own key wins at once if it is a
// hit; otherwise the hit with the fewest ancestors does, and the earlier child on a tie. If 10 is
// the root, 12 replies to it, 15 to 12 and 20 to 10, and the hits are 15 and 20, their depths are
// 2 and 1, so 20 is chosen. A thread without hits gives null and NS_OK, so callers must test the
// pointer.
nsresult nsMsgQuickSearchDBView::GetFirstMessageHdrToDisplayInThread(nsIMsgThread* aThread, nsIMsgDBHdr** aHdr) {
  if (!mSearched) return nsMsgThreadedDBView::GetFirstMessageHdrToDisplayInThread(aThread, aHdr);
  *aHdr = nullptr;
  if (!aThread) return NS_ERROR_NULL_POINTER;
  uint32_t n = 0;
  aThread->GetNumChildren(&n);
  nsMsgKey threadKey = nsMsgKey_None;
  aThread->GetThreadKey(&threadKey);
  uint32_t best = kNoDepth;
  nsCOMPtr<nsIMsgDBHdr> bestHdr;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> child;
    aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
    if (!child) continue;
    nsMsgKey key = nsMsgKey_None;
    child->GetMessageKey(&key);
    if (!IsHitKey(key)) continue;
    if (key == threadKey) {
      child.forget(aHdr);
      return NS_OK;
    }
    uint32_t depth = 0;
    std::unordered_set<nsMsgKey> seen{key};
    nsCOMPtr<nsIMsgDBHdr> hdr = child;
    while (hdr && depth < kNoDepth) {
      nsMsgKey parent = nsMsgKey_None;
      hdr->GetThreadParent(&parent);
      // The set of visited keys ends the walk if parent links form a loop.
      if (parent == nsMsgKey_None || !seen.insert(parent).second) break;
      nsCOMPtr<nsIMsgDBHdr> up;
      if (mDatabase) mDatabase->GetMsgHdrForKey(parent, getter_AddRefs(up));
      hdr = up;
      depth++;
    }
    // The test for a missing bestHdr lets a hit at the depth limit be taken when it is the first
    // one found.
    if (!bestHdr || depth < best) {
      best = depth;
      bestHdr = child;
    }
  }
  bestHdr.forget(aHdr);
  return NS_OK;
}

// Lists the thread's other hits below the top row at aStart, in the thread's child order. For
// aStart = 4 they land at 5, 6, 7 and so on, pushing later rows down. The count returned leaves
// out the top row.
nsresult nsMsgQuickSearchDBView::ListIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount) {
  if (!mSearched) return nsMsgThreadedDBView::ListIdsInThread(aThread, aStart, aCount);
  *aCount = 0;
  if (!aThread) return NS_ERROR_INVALID_ARG;
  if (!IsValidIndex(aStart)) return NS_OK;
  uint32_t n = 0;
  aThread->GetNumChildren(&n);
  const nsMsgKey topKey = mKeys[aStart];
  uint32_t inserted = 0;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> child;
    aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
    if (!child) continue;
    nsMsgKey key = nsMsgKey_None;
    child->GetMessageKey(&key);
    if (key == topKey || !IsHitKey(key)) continue;
    uint32_t flags = 0;
    child->GetFlags(&flags);
    // Run before the insertion, with the number of thread rows placed so far, top row included; it
    // supplies the new row's level.
    uint8_t level = AdjustRowsForThread(child, aStart, inserted + 1);
    InsertRow(aStart + 1 + inserted, key, flags, level);
    inserted++;
  }
  if (inserted && !(mFlags[aStart] & nsMsgViewRowFlags::HasChildren)) mFlags[aStart] |= nsMsgViewRowFlags::HasChildren;
  *aCount = inserted;
  return NS_OK;
}

// Rebuilds the threaded list in two passes. The rows are first reduced to one root per thread and
// those roots are sorted; then each thread is listed again from its hits. A thread is therefore
// placed by its root message even when the root is not a hit and gets no row.
nsresult nsMsgQuickSearchDBView::SortThreads(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  if (mViewFlags & nsMsgViewFlagsType::kGroupBySort) return NS_OK;
  if (!mDatabase) return NS_ERROR_NULL_POINTER;
  std::vector<nsMsgKey> keys(mKeys);
  std::sort(keys.begin(), keys.end());
  std::vector<nsMsgKey> roots;
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsCOMPtr<nsIMsgThread> thread;
    mDatabase->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (hdr) GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread));
    // The thread's first child stands for the whole thread. The lower-bound check keeps one entry
    // per root, so three rows of one thread leave one root.
    nsMsgKey root = nsMsgKey_None;
    if (!thread || NS_FAILED(thread->GetChildKeyAt(0, &root)) || root == nsMsgKey_None) continue;
    auto it = std::lower_bound(roots.begin(), roots.end(), root);
    if (it == roots.end() || *it != root) roots.insert(it, root);
  }
  // The keys of the rows listed at this point become the hit set that both listing helpers below
  // consult.
  mOrigKeys = keys;
  ClearRows();
  for (nsMsgKey root : roots) InsertRow(nsMsgViewIndex(mKeys.size()), root, 0, 0);
  if (aSortType != nsMsgViewSortType::byId) {
    // The temporary root rows are in key order, not in that of the former sort, so the old sort
    // type must not let SortRows merely reverse them.
    mSortType = nsMsgViewSortType::byNone;
    SortRows(aSortType, aSortOrder);
  }
  roots.assign(mKeys.begin(), mKeys.end());
  ClearRows();
  // The earlier setting is saved and put back rather than cleared, as a caller may already be
  // holding notifications off.
  bool wasSuppressed = mSuppressChangeNotification;
  mSuppressChangeNotification = true;
  for (nsMsgKey root : roots) {
    nsCOMPtr<nsIMsgDBHdr> rootHdr, top;
    nsCOMPtr<nsIMsgThread> thread;
    mDatabase->GetMsgHdrForKey(root, getter_AddRefs(rootHdr));
    if (rootHdr) GetThreadContainingMsgHdr(rootHdr, getter_AddRefs(thread));
    if (!thread) continue;
    GetFirstMessageHdrToDisplayInThread(thread, getter_AddRefs(top));
    if (!top) continue;
    nsMsgKey key = nsMsgKey_None;
    uint32_t flags = 0;
    top->GetMessageKey(&key);
    top->GetFlags(&flags);
    nsMsgViewIndex at = nsMsgViewIndex(mKeys.size());
    InsertRow(at, key, flags | nsMsgViewRowFlags::ThreadTop, 0);
    uint32_t listed = 0;
    ListIdsInThread(thread, at, &listed);
  }
  mSuppressChangeNotification = wasSuppressed;
  mSortType = aSortType;
  mSortOrder = aSortOrder;
  return NS_OK;
}
