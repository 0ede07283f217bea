/*
 * Acts as a tree widget without drawing: the scroll position, page length and batch depth are
 * plain numbers, and scroll, invalidate, row count and batch calls are logged for TakeCalls.
 * SetView ties the view, its selection and this object together, and undoes those ties when the
 * view changes.
 */
#include "nsHeadlessTreeBoxObject.h"

#include "nsITreeSelection.h"

NS_IMPL_ISUPPORTS(nsHeadlessTreeBoxObject, nsITreeBoxObject)

nsHeadlessTreeBoxObject::~nsHeadlessTreeBoxObject() {
  // Only reached once the view let go of us; its selection may outlive us.
  if (mView) {
    nsCOMPtr<nsITreeSelection> selection;
    mView->GetSelection(getter_AddRefs(selection));
    if (selection) selection->SetTree(nullptr);
  }
}

void nsHeadlessTreeBoxObject::Record(const char* aKind, int32_t aFirst, int32_t aSecond) {
  nsTreeBoxCall call;
  call.kind.Assign(aKind);
  call.first = aFirst;
  call.second = aSecond;
  mCalls.push_back(std::move(call));
}

std::vector<nsTreeBoxCall> nsHeadlessTreeBoxObject::TakeCalls() {
  std::vector<nsTreeBoxCall> calls;
  calls.swap(mCalls);
  return calls;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::GetView(nsITreeView** aView) {
  NS_ENSURE_ARG_POINTER(aView);
  // Adds a reference for the caller, or returns null when no view is set.
  NS_IF_ADDREF(*aView = mView);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::SetView(nsITreeView* aView) {
  nsCOMPtr<nsITreeView> old = std::move(mView);
  // The old view and its selection are detached before the new one is attached, so neither keeps
  // pointing at this tree. Setting the same view again therefore detaches and reattaches it.
  if (old) {
    nsCOMPtr<nsITreeSelection> selection;
    old->GetSelection(getter_AddRefs(selection));
    if (selection) selection->SetTree(nullptr);
    old->SetTree(nullptr);
  }
  mView = aView;
  mFirstVisible = 0;
  if (!mView) return NS_OK;
  nsCOMPtr<nsITreeSelection> selection;
  mView->GetSelection(getter_AddRefs(selection));
  // A view that brings its own selection keeps it; otherwise a new one is made. Either way the
  // selection is in place before the view's SetTree runs.
  if (selection) {
    selection->SetTree(this);
  } else {
    selection = NS_NewTreeSelection(this);
    mView->SetSelection(selection);
  }
  return mView->SetTree(this);
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::GetFirstVisibleRow(int32_t* aRow) {
  NS_ENSURE_ARG_POINTER(aRow);
  *aRow = mFirstVisible;
  return NS_OK;
}

// Computed from the page length alone, not from the view's row count: first row 5 with a page
// length of 10 gives 14, even in a shorter tree.
NS_IMETHODIMP nsHeadlessTreeBoxObject::GetLastVisibleRow(int32_t* aRow) {
  NS_ENSURE_ARG_POINTER(aRow);
  *aRow = mFirstVisible + mPageLength - 1;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::GetPageLength(int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = mPageLength;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::EnsureRowIsVisible(int32_t aIndex) {
  Record("EnsureRowIsVisible", aIndex);
  // Negative rows are logged but don't scroll. Otherwise the view moves just far enough: with a
  // page length of 10 and first row 0, row 12 makes the first row 12 - 10 + 1 = 3, so rows 3 to 12
  // show.
  if (aIndex < 0) return NS_OK;
  if (aIndex < mFirstVisible) mFirstVisible = aIndex;
  else if (aIndex > mFirstVisible + mPageLength - 1) mFirstVisible = aIndex - mPageLength + 1;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::ScrollToRow(int32_t aIndex) {
  Record("ScrollToRow", aIndex);
  // Negative rows become 0; there is no upper limit.
  mFirstVisible = aIndex > 0 ? aIndex : 0;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::Invalidate() {
  Record("Invalidate");
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::InvalidateColumn(nsITreeColumn* aCol) {
  // -1 is logged when no column is given.
  int32_t index = -1;
  if (aCol) aCol->GetIndex(&index);
  Record("InvalidateColumn", index);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::InvalidateRow(int32_t aIndex) {
  Record("InvalidateRow", aIndex);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::InvalidateCell(int32_t aRow, nsITreeColumn* aCol) {
  int32_t index = -1;
  if (aCol) aCol->GetIndex(&index);
  Record("InvalidateCell", aRow, index);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::InvalidateRange(int32_t aStart, int32_t aEnd) {
  Record("InvalidateRange", aStart, aEnd);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::RowCountChanged(int32_t aIndex, int32_t aCount) {
  Record("RowCountChanged", aIndex, aCount);
  // The call is logged even without a view. The selection is adjusted here, so that selected rows
  // follow insertions and removals.
  if (!mView || aCount == 0) return NS_OK;
  nsCOMPtr<nsITreeSelection> selection;
  mView->GetSelection(getter_AddRefs(selection));
  if (selection) selection->AdjustSelection(aIndex, aCount);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::BeginUpdateBatch() {
  Record("BeginUpdateBatch");
  ++mBatchDepth;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::EndUpdateBatch() {
  Record("EndUpdateBatch");
  // An unmatched end is logged, then refused, so the depth can't drop below zero.
  if (mBatchDepth == 0) return NS_ERROR_UNEXPECTED;
  --mBatchDepth;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessTreeBoxObject::GetColumns(nsITreeColumns** aColumns) {
  NS_ENSURE_ARG_POINTER(aColumns);
  NS_IF_ADDREF(*aColumns = mColumns);
  return NS_OK;
}
