// The working tree selection (see nsITreeSelection.h). Ranges are sorted,
// disjoint and never adjacent: [2,4] and [5,6] are kept as [2,6]. The
// tree is not owned: the tree detaches itself (SetTree(null)) before it
// goes. Main thread only.
#pragma once
#include <utility>
#include <vector>
#include "nsITreeSelection.h"

// Row numbers passed in are not checked against the tree's row count; only InvertSelection and
// SelectAll ask for it.
class nsTreeSelection final : public nsITreeSelection {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetTree(nsITreeBoxObject** aTree) override;
  NS_IMETHOD SetTree(nsITreeBoxObject* aTree) override;
  NS_IMETHOD GetSingle(PRBool* aSingle) override;
  NS_IMETHOD GetCount(int32_t* aCount) override;
  NS_IMETHOD IsSelected(int32_t aIndex, PRBool* aResult) override;
  NS_IMETHOD Select(int32_t aIndex) override;
  NS_IMETHOD TimedSelect(int32_t aIndex, int32_t aDelayMs) override;
  NS_IMETHOD ToggleSelect(int32_t aIndex) override;
  NS_IMETHOD RangedSelect(int32_t aStartIndex, int32_t aEndIndex, PRBool aAugment) override;
  NS_IMETHOD ClearRange(int32_t aStartIndex, int32_t aEndIndex) override;
  NS_IMETHOD ClearSelection() override;
  NS_IMETHOD InvertSelection() override;
  NS_IMETHOD SelectAll() override;
  NS_IMETHOD GetRangeCount(int32_t* aCount) override;
  NS_IMETHOD GetRangeAt(int32_t aIndex, int32_t* aMin, int32_t* aMax) override;
  NS_IMETHOD InvalidateSelection() override;
  NS_IMETHOD AdjustSelection(int32_t aIndex, int32_t aCount) override;
  NS_IMETHOD GetSelectEventsSuppressed(PRBool* aSuppressed) override;
  NS_IMETHOD SetSelectEventsSuppressed(PRBool aSuppressed) override;
  NS_IMETHOD GetCurrentIndex(int32_t* aCurrentIndex) override;
  NS_IMETHOD SetCurrentIndex(int32_t aCurrentIndex) override;
  NS_IMETHOD GetShiftSelectPivot(int32_t* aPivot) override;

  // A null tree is accepted: ranges can still be changed, but no events are fired and the row
  // count is 0.
  explicit nsTreeSelection(nsITreeBoxObject* aTree) : mTree(aTree) {}

 private:
  ~nsTreeSelection() override = default;
  // Both ends belong to the range, so {3,3} is one row and an empty range can't be written.
  typedef std::pair<int32_t, int32_t> Range;  // inclusive
  // Add and Remove take their ends in either order and fire no event; that is left to the calling
  // method, so one user action gives one event.
  void Add(int32_t aMin, int32_t aMax);
  void Remove(int32_t aMin, int32_t aMax);
  int32_t RowCount();
  void FireSelectionChanged();

  nsITreeBoxObject* mTree;  // not owned
  std::vector<Range> mRanges;
  // The row last acted on, or -1 for none. It need not be selected: toggling a row off still makes
  // it current.
  int32_t mCurrentIndex = -1;
  // The fixed end when a selection is extended, or -1 for none. ClearSelection, InvertSelection
  // and SelectAll reset it.
  int32_t mShiftSelectPivot = -1;
  bool mSuppressed = false;
};
