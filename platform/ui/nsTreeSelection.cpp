/*
 * Keeps the selected rows of a tree as a sorted list of row ranges, together with a current row
 * and a pivot for extending a selection. The selecting calls change the list through two helpers
 * that merge or cut ranges, then report to the tree's view unless events are suppressed. When rows
 * are inserted or removed, AdjustSelection must be told, since the stored row numbers don't follow
 * the tree by themselves.
 */
#include "nsTreeSelection.h"

#include <algorithm>
#include "nsITreeBoxObject.h"
#include "nsITreeView.h"

NS_IMPL_ISUPPORTS(nsTreeSelection, nsITreeSelection)

already_AddRefed<nsITreeSelection> NS_NewTreeSelection(nsITreeBoxObject* aTree) {
  nsCOMPtr<nsITreeSelection> selection = new nsTreeSelection(aTree);
  return selection.forget();
}

// Rebuilds the list in one pass, letting the new range grow over each range it touches. Adding 5
// to 7 to [2,4] and [8,9] first takes in [2,4], then [8,9], and leaves [2,9].
void nsTreeSelection::Add(int32_t aMin, int32_t aMax) {
  if (aMin > aMax) std::swap(aMin, aMax);
  std::vector<Range> out;
  out.reserve(mRanges.size() + 1);
  bool placed = false;
  for (const Range& r : mRanges) {
    // Overlapping or adjacent ranges merge into the new one (int64 avoids
    // overflow at the ends of the row space).
    if (int64_t(r.second) + 1 < aMin) {
      out.push_back(r);
    } else if (int64_t(aMax) + 1 < r.first) {
      if (!placed) {
        out.emplace_back(aMin, aMax);
        placed = true;
      }
      out.push_back(r);
    } else {
      aMin = std::min(aMin, r.first);
      aMax = std::max(aMax, r.second);
    }
  }
  // Reached with nothing placed when the list was empty or no range lies beyond the new one.
  if (!placed) out.emplace_back(aMin, aMax);
  mRanges.swap(out);
}

// Cuts the rows out, splitting a range that reaches past both ends: removing 4 to 6 from [2,9]
// leaves [2,3] and [7,9].
void nsTreeSelection::Remove(int32_t aMin, int32_t aMax) {
  if (aMin > aMax) std::swap(aMin, aMax);
  std::vector<Range> out;
  for (const Range& r : mRanges) {
    if (r.second < aMin || r.first > aMax) {
      out.push_back(r);
      continue;
    }
    if (r.first < aMin) out.emplace_back(r.first, aMin - 1);
    if (r.second > aMax) out.emplace_back(aMax + 1, r.second);
  }
  mRanges.swap(out);
}

// Without a tree or a view the count is 0, and a negative answer from the view also becomes 0.
int32_t nsTreeSelection::RowCount() {
  if (!mTree) return 0;
  nsCOMPtr<nsITreeView> view;
  mTree->GetView(getter_AddRefs(view));
  int32_t count = 0;
  if (view) view->GetRowCount(&count);
  return std::max(count, 0);
}

// An event held back by suppression is not queued; SetSelectEventsSuppressed fires one when
// suppression ends.
void nsTreeSelection::FireSelectionChanged() {
  if (mSuppressed || !mTree) return;
  nsCOMPtr<nsITreeView> view;
  mTree->GetView(getter_AddRefs(view));
  if (view) view->SelectionChanged();
}

NS_IMETHODIMP nsTreeSelection::GetTree(nsITreeBoxObject** aTree) {
  NS_ENSURE_ARG_POINTER(aTree);
  NS_IF_ADDREF(*aTree = mTree);
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::SetTree(nsITreeBoxObject* aTree) {
  mTree = aTree;
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetSingle(PRBool* aSingle) {
  NS_ENSURE_ARG_POINTER(aSingle);
  *aSingle = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetCount(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  // Summed in 64 bits because the range from 0 to INT32_MAX alone holds one row more than an
  // int32_t can express.
  int64_t count = 0;
  for (const Range& r : mRanges) count += int64_t(r.second) - r.first + 1;
  *aCount = int32_t(std::min<int64_t>(count, INT32_MAX));
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::IsSelected(int32_t aIndex, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = std::any_of(mRanges.begin(), mRanges.end(),
                         [&](const Range& r) { return r.first <= aIndex && aIndex <= r.second; });
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::Select(int32_t aIndex) {
  if (aIndex < 0) return NS_ERROR_INVALID_ARG;
  mRanges.clear();
  Add(aIndex, aIndex);
  mCurrentIndex = mShiftSelectPivot = aIndex;
  FireSelectionChanged();
  return NS_OK;
}

// No timers here: the selection is made at once.
NS_IMETHODIMP nsTreeSelection::TimedSelect(int32_t aIndex, int32_t aDelayMs) { return Select(aIndex); }

NS_IMETHODIMP nsTreeSelection::ToggleSelect(int32_t aIndex) {
  if (aIndex < 0) return NS_ERROR_INVALID_ARG;
  PRBool selected = PR_FALSE;
  IsSelected(aIndex, &selected);
  if (selected) Remove(aIndex, aIndex);
  else Add(aIndex, aIndex);
  // The pivot moves here even when the row was just deselected.
  mCurrentIndex = mShiftSelectPivot = aIndex;
  FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::RangedSelect(int32_t aStartIndex, int32_t aEndIndex, PRBool aAugment) {
  if (aEndIndex < 0 || aStartIndex < -1) return NS_ERROR_INVALID_ARG;
  // A start of -1 means extend from the pivot, else from the current row, else select the end row
  // alone. With the pivot at 3, an end of 7 selects 3 to 7, and a following end of 1 without
  // augment selects 1 to 3, as the pivot stays.
  if (aStartIndex == -1) {
    if (mShiftSelectPivot != -1) aStartIndex = mShiftSelectPivot;
    else if (mCurrentIndex != -1) aStartIndex = mCurrentIndex;
    else aStartIndex = aEndIndex;
  }
  if (!aAugment) mRanges.clear();
  Add(aStartIndex, aEndIndex);
  mShiftSelectPivot = aStartIndex;
  mCurrentIndex = aEndIndex;
  FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::ClearRange(int32_t aStartIndex, int32_t aEndIndex) {
  Remove(aStartIndex, aEndIndex);
  FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::ClearSelection() {
  mRanges.clear();
  mShiftSelectPivot = -1;
  FireSelectionChanged();
  return NS_OK;
}

// Collects the gaps between the ranges up to the row count. With 10 rows, [2,4] and [7,9] become
// [0,1] and [5,6]. The gaps come out sorted and apart, so Add is not needed. The current row is
// kept.
NS_IMETHODIMP nsTreeSelection::InvertSelection() {
  const int32_t rows = RowCount();
  std::vector<Range> out;
  int32_t next = 0;
  for (const Range& r : mRanges) {
    if (r.first >= rows) break;
    if (r.first > next) out.emplace_back(next, r.first - 1);
    next = r.second + 1;
  }
  if (next < rows) out.emplace_back(next, rows - 1);
  mRanges.swap(out);
  mShiftSelectPivot = -1;
  FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::SelectAll() {
  const int32_t rows = RowCount();
  // With no rows, neither the ranges nor the pivot change and no event is fired.
  if (rows == 0) return NS_OK;
  mRanges.assign(1, Range(0, rows - 1));
  mShiftSelectPivot = -1;
  FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetRangeCount(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = int32_t(mRanges.size());
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetRangeAt(int32_t aIndex, int32_t* aMin, int32_t* aMax) {
  NS_ENSURE_ARG_POINTER(aMin);
  NS_ENSURE_ARG_POINTER(aMax);
  // An index outside the list gives -1 for both ends and still NS_OK.
  if (aIndex < 0 || size_t(aIndex) >= mRanges.size()) {
    *aMin = *aMax = -1;
    return NS_OK;
  }
  *aMin = mRanges[size_t(aIndex)].first;
  *aMax = mRanges[size_t(aIndex)].second;
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::InvalidateSelection() {
  if (!mTree) return NS_OK;
  for (const Range& r : mRanges) mTree->InvalidateRange(r.first, r.second);
  return NS_OK;
}

// Row numbers past the end of the row space stay at its end.
static int32_t Clamp(int64_t aRow) { return int32_t(std::min<int64_t>(aRow, INT32_MAX)); }

// Moves an index past an insertion or removal; -1 when its row went.
static int32_t Shifted(int32_t aRow, int32_t aIndex, int32_t aCount) {
  // Rows before the change keep their number, and -1 (no row) stays -1.
  if (aRow < 0 || aRow < aIndex) return aRow;
  if (aCount > 0) return Clamp(int64_t(aRow) + aCount);
  // Removing 3 rows at 5 takes 5 to 7: row 6 gives -1 and row 9 becomes 6.
  if (int64_t(aRow) < int64_t(aIndex) - aCount) return -1;
  return aRow + aCount;
}

// A positive count means rows inserted before aIndex, a negative one rows removed from aIndex on.
// Inserting 2 at 4 turns [2,6] into [2,3] and [6,8].
NS_IMETHODIMP nsTreeSelection::AdjustSelection(int32_t aIndex, int32_t aCount) {
  if (aCount == 0 || aIndex < 0) return NS_OK;
  mCurrentIndex = Shifted(mCurrentIndex, aIndex, aCount);
  mShiftSelectPivot = Shifted(mShiftSelectPivot, aIndex, aCount);
  bool lostRows = false;
  std::vector<Range> old;
  // The old ranges are moved out first, because Add rebuilds mRanges while the loop walks them.
  old.swap(mRanges);
  for (const Range& r : old) {
    if (aCount > 0) {
      // Inserted rows are not selected: a range they land in splits.
      if (r.second < aIndex) {
        Add(r.first, r.second);
      } else if (r.first >= aIndex) {
        Add(Clamp(int64_t(r.first) + aCount), Clamp(int64_t(r.second) + aCount));
      } else {
        Add(r.first, aIndex - 1);
        Add(Clamp(int64_t(aIndex) + aCount), Clamp(int64_t(r.second) + aCount));
      }
      continue;
    }
    const int64_t goneEnd = int64_t(aIndex) - aCount;  // first row after the removed ones
    int64_t lo = r.first, hi = r.second;
    if (hi >= aIndex && lo < goneEnd) lostRows = true;
    // Keep the part before the hole and the part after it, moved up.
    if (lo < aIndex) Add(int32_t(lo), int32_t(std::min<int64_t>(hi, aIndex - 1)));
    // Going through Add closes the hole: removing 3 rows at 4 from [2,9] gives [2,3] and [4,6],
    // which merge into [2,6].
    if (hi >= goneEnd) Add(int32_t(std::max<int64_t>(lo, goneEnd) + aCount), int32_t(hi + aCount));
  }
  // Rows that only moved are still the same selected rows, so the event is fired only when
  // selected rows were removed.
  if (lostRows) FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetSelectEventsSuppressed(PRBool* aSuppressed) {
  NS_ENSURE_ARG_POINTER(aSuppressed);
  *aSuppressed = mSuppressed;
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::SetSelectEventsSuppressed(PRBool aSuppressed) {
  mSuppressed = aSuppressed;
  // The flag must be cleared before this call, which tests it. The event goes out even if nothing
  // changed meanwhile.
  if (!mSuppressed) FireSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetCurrentIndex(int32_t* aCurrentIndex) {
  NS_ENSURE_ARG_POINTER(aCurrentIndex);
  *aCurrentIndex = mCurrentIndex;
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::SetCurrentIndex(int32_t aCurrentIndex) {
  if (aCurrentIndex < -1) return NS_ERROR_INVALID_ARG;
  // Both the old and the new row are invalidated, since each may look different. No selection
  // event is fired.
  if (mTree && mCurrentIndex != -1) mTree->InvalidateRow(mCurrentIndex);
  mCurrentIndex = aCurrentIndex;
  if (mTree && mCurrentIndex != -1) mTree->InvalidateRow(mCurrentIndex);
  return NS_OK;
}

NS_IMETHODIMP nsTreeSelection::GetShiftSelectPivot(int32_t* aPivot) {
  NS_ENSURE_ARG_POINTER(aPivot);
  *aPivot = mShiftSelectPivot;
  return NS_OK;
}
