// The default message list of a folder, flat or threaded, built thread by
// thread from the summary; and the two views that keep only threads with
// unread messages (all of them, or the watched ones).
#pragma once
#include "nsMsgDBView.h"

class nsISimpleEnumerator;

class nsMsgThreadedDBView : public nsMsgDBView {
 public:
  nsMsgThreadedDBView() = default;

  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) override;
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;
  NS_IMETHOD GetSupportsThreading(PRBool* aResult) override;
  NS_IMETHOD OnParentChanged(nsMsgKey aKey, nsMsgKey aOldParent, nsMsgKey aNewParent,
                             nsIDBChangeListener* aInstigator) override;

  bool HasSavedThreadOrder() const { return mHavePrevView; }

 protected:
  ~nsMsgThreadedDBView() override;
  const char* GetViewName() override { return "ThreadedDBView"; }
  nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) override;
  nsresult RemoveByIndex(nsMsgViewIndex aIndex) override;
  void OnRowExpansionHook(nsMsgViewIndex aIndex, uint32_t aNewFlags) override;
  void OnBulkChangeHook() override;

  // Own virtuals.
  virtual uint32_t AddKeys(const nsMsgKey* aKeys, const uint32_t* aFlags, const uint8_t* aLevels,
                           nsMsgViewSortTypeValue aSortType, uint32_t aCount);
  virtual nsresult AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr, bool aEnsureListed);
  virtual nsresult SortThreads(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder);

  nsresult InitThreadedView(int32_t* aCount);
  nsresult ListThreadBatch(nsMsgKey* aState, bool aUnreadOnly, nsMsgKey* aKeys, uint32_t* aFlags,
                           uint8_t* aLevels, uint32_t aMax, uint32_t* aCount);
  nsresult InitSort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder);
  void ClearPrevView();
  template <class T>
  nsresult CloneAs(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                   nsIMsgDBView** aResult);

  int32_t mHavePrevView = 0;
  std::vector<nsMsgKey> mPrevKeys;
  std::vector<uint32_t> mPrevFlags;
  std::vector<uint8_t> mPrevLevels;
  nsCOMPtr<nsISimpleEnumerator> mThreadEnumerator;
};

class nsMsgThreadsWithUnreadDBView : public nsMsgThreadedDBView {
 public:
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;

 protected:
  const char* GetViewName() override { return "ThreadsWithUnreadView"; }
  bool WantsThisThread(nsIMsgThread* aThread) override;
  nsresult AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr, bool aEnsureListed) override;
};

class nsMsgWatchedThreadsWithUnreadDBView : public nsMsgThreadedDBView {
 public:
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;

 protected:
  const char* GetViewName() override { return "WatchedThreadsWithUnreadView"; }
  bool WantsThisThread(nsIMsgThread* aThread) override;
  nsresult AddHdrFromThread(nsIMsgThread* aThread, nsIMsgDBHdr* aHdr, bool aEnsureListed) override;
};
