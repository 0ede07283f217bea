// The view of one folder narrowed by a search session: the rows are the
// session's hits, flat or threaded. Inside a virtual folder the hits the
// summary cached for it are shown at once when a search starts, and the
// cache is brought up to date when it ends. New headers get a row only
// when they match. Main thread only.
#pragma once
#include <vector>

#include "nsIMsgDBHdr.h"
#include "nsMsgSearchCore.h"
#include "nsMsgThreadedDBView.h"

class nsMsgQuickSearchDBView : public nsMsgThreadedDBView, public nsIMsgSearchNotify {
 public:
  nsMsgQuickSearchDBView() = default;
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD DoCommand(nsMsgViewCommandTypeValue aCommand) override;
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) override;
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) override;
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;

  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD OnSearchDone(nsresult aStatus) override;
  NS_IMETHOD OnNewSearch() override;

  const std::vector<nsMsgKey>& HitKeys() const { return mOrigKeys; }

 protected:
  ~nsMsgQuickSearchDBView() override = default;
  const char* GetViewName() override { return "QuickSearchView"; }
  nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) override;
  nsresult GetFirstMessageHdrToDisplayInThread(nsIMsgThread* aThread, nsIMsgDBHdr** aHdr) override;
  nsresult GetThreadCount(nsMsgViewIndex aIndex, int32_t* aCount) override;
  nsresult ListIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount) override;
  nsresult ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                   bool aDeleteStorage) override;
  nsresult SortThreads(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) override;

  // The session alive and matching aHdr.
  bool Matches(nsIMsgDBHdr* aHdr);
  void AddHitKey(nsMsgKey aKey);
  bool IsHitKey(nsMsgKey aKey) const;

  nsCOMPtr<nsIWeakReference> mSearchSession;
  std::vector<nsMsgKey> mOrigKeys;  // every hit's key, ascending
  bool mUsingCachedHits = false;
  bool mCacheEmpty = true;
  // Until the first search the rows are the whole folder's, listed as the
  // threaded view lists them.
  bool mSearched = false;
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mHits;  // of the running search, in arrival order
};
