// A tree without pixels for views under test: records every call, keeps a
// first visible row over a fixed page length (10 unless set), and moves
// the view's selection on RowCountChanged as a real tree does.
//
// SetView gives a view that has no selection a new nsTreeSelection. The
// view and the tree hold each other: call SetView(nullptr) when done.
#pragma once
#include <vector>
#include "nsITreeBoxObject.h"
#include "nsITreeColumns.h"
#include "nsITreeView.h"

struct nsTreeBoxCall {
  nsCString kind;  // "Invalidate", "InvalidateColumn", "InvalidateRow", "InvalidateCell",
                   // "InvalidateRange", "RowCountChanged", "BeginUpdateBatch",
                   // "EndUpdateBatch", "EnsureRowIsVisible", "ScrollToRow"
  int32_t first = -1;   // row, start index
  int32_t second = -1;  // end of a range, or the count of RowCountChanged
  bool operator==(const nsTreeBoxCall& aOther) const {
    return kind == aOther.kind && first == aOther.first && second == aOther.second;
  }
};

class nsHeadlessTreeBoxObject final : public nsITreeBoxObject {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetView(nsITreeView** aView) override;
  NS_IMETHOD SetView(nsITreeView* aView) override;
  NS_IMETHOD GetFirstVisibleRow(int32_t* aRow) override;
  NS_IMETHOD GetLastVisibleRow(int32_t* aRow) override;
  NS_IMETHOD GetPageLength(int32_t* aLength) override;
  NS_IMETHOD EnsureRowIsVisible(int32_t aIndex) override;
  NS_IMETHOD ScrollToRow(int32_t aIndex) override;
  NS_IMETHOD Invalidate() override;
  NS_IMETHOD InvalidateColumn(nsITreeColumn* aCol) override;
  NS_IMETHOD InvalidateRow(int32_t aIndex) override;
  NS_IMETHOD InvalidateCell(int32_t aRow, nsITreeColumn* aCol) override;
  NS_IMETHOD InvalidateRange(int32_t aStart, int32_t aEnd) override;
  NS_IMETHOD RowCountChanged(int32_t aIndex, int32_t aCount) override;
  NS_IMETHOD BeginUpdateBatch() override;
  NS_IMETHOD EndUpdateBatch() override;
  NS_IMETHOD GetColumns(nsITreeColumns** aColumns) override;

  nsHeadlessTreeBoxObject() = default;
  std::vector<nsTreeBoxCall> TakeCalls();
  void SetPageLength(int32_t aLength) { mPageLength = aLength > 0 ? aLength : 1; }
  int32_t BatchDepth() const { return mBatchDepth; }
  // What GetColumns answers; set before SetView when the view reads them.
  void SetColumns(nsITreeColumns* aColumns) { mColumns = aColumns; }

 private:
  ~nsHeadlessTreeBoxObject() override;
  void Record(const char* aKind, int32_t aFirst = -1, int32_t aSecond = -1);

  nsCOMPtr<nsITreeView> mView;
  nsCOMPtr<nsITreeColumns> mColumns;
  std::vector<nsTreeBoxCall> mCalls;
  int32_t mFirstVisible = 0;
  int32_t mPageLength = 10;
  int32_t mBatchDepth = 0;
};
