// A folder's messages grouped by the value of the current sort: by age
// (today, yesterday, last week, two weeks ago, older) for dates, else by
// priority, status, flagged, recipient, author, tags, attachments, account
// or subject. Each group is a thread of its own under a header row (none
// when grouping by subject). Rebuilds itself once the calendar day has
// changed. Main thread only.
#pragma once
#include <ctime>
#include <map>

#include "nsMsgGroupThread.h"
#include "nsMsgThreadedDBView.h"

class nsMsgGroupView : public nsMsgThreadedDBView {
 public:
  nsMsgGroupView() = default;

  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD OpenWithHdrs(nsISimpleEnumerator* aHeaders, nsMsgViewSortTypeValue aSortType,
                          nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                          int32_t* aCount) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD LoadMessageByViewIndex(nsMsgViewIndex aIndex) override;
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD GetRowProperties(int32_t aRow, nsISupportsArray* aProperties) override;
  NS_IMETHOD GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) override;
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) override;

  size_t GroupCount() const { return mGroups.size(); }

 protected:
  ~nsMsgGroupView() override = default;
  nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) override;
  nsMsgViewIndex ThreadIndexOfMsg(nsMsgKey aKey, nsMsgViewIndex aHint = nsMsgViewIndex_None,
                                  int32_t* aThreadCount = nullptr, uint32_t* aThreadFlags = nullptr) override;
  nsresult GetThreadContainingMsgHdr(nsIMsgDBHdr* aHdr, nsIMsgThread** aThread) override;
  uint8_t AdjustRowsForThread(nsIMsgDBHdr* aHdr, nsMsgViewIndex aStart, uint32_t aCount) override;

  friend class nsMsgGroupThread;
  nsresult HashHdr(nsIMsgDBHdr* aHdr, nsString& aKey);
  uint32_t AgeBucket(PRTime aDate);
  nsMsgGroupThread* AddHdrToThread(nsIMsgDBHdr* aHdr, bool* aNewThread);
  nsMsgGroupThread* GroupOf(nsIMsgDBHdr* aHdr);
  nsMsgViewIndex GroupRow(nsMsgGroupThread* aThread);
  void SaveDateGroupFlagsAndClear();
  nsresult RebuildView();
  bool RebuildIfDayChanged();
  void GroupName(nsIMsgDBHdr* aHdr, nsMsgViewIndex aRow, nsAString& aName);
  bool IsDateSort() const {
    return mSortType == nsMsgViewSortType::byDate || mSortType == nsMsgViewSortType::byReceived;
  }

  std::map<nsString, nsCOMPtr<nsMsgGroupThread>> mGroups;
  struct tm mLastCurTime = {};
  bool mHaveLastCurTime = false;
  bool mDayChanged = false;
  nsString mAgeNames[5];
};
