// Which rows of a tree are selected, as sorted disjoint ranges, plus the
// current row and the pivot of shift-selection. Changes tell the tree's
// view (SelectionChanged) unless select events are suppressed; lifting
// the suppression tells it once.
#pragma once
#include "nsCOMPtr.h"

#define NS_ITREESELECTION_IID {0xe7a082fe, 0xf18f, 0x4924, {0x90, 0x2c, 0xae, 0x3e, 0x38, 0x08, 0xc2, 0x0d}}

class nsITreeBoxObject;

class nsITreeSelection : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREESELECTION_IID)
  NS_IMETHOD GetTree(nsITreeBoxObject** aTree) = 0;
  NS_IMETHOD SetTree(nsITreeBoxObject* aTree) = 0;
  NS_IMETHOD GetSingle(PRBool* aSingle) = 0;
  NS_IMETHOD GetCount(int32_t* aCount) = 0;
  NS_IMETHOD IsSelected(int32_t aIndex, PRBool* aResult) = 0;
  // Only aIndex selected; it becomes current and the pivot.
  NS_IMETHOD Select(int32_t aIndex) = 0;
  NS_IMETHOD TimedSelect(int32_t aIndex, int32_t aDelayMs) = 0;
  NS_IMETHOD ToggleSelect(int32_t aIndex) = 0;
  // A start of -1 means from the pivot (or from aEnd when there is none).
  NS_IMETHOD RangedSelect(int32_t aStartIndex, int32_t aEndIndex, PRBool aAugment) = 0;
  NS_IMETHOD ClearRange(int32_t aStartIndex, int32_t aEndIndex) = 0;
  NS_IMETHOD ClearSelection() = 0;
  NS_IMETHOD InvertSelection() = 0;
  NS_IMETHOD SelectAll() = 0;
  NS_IMETHOD GetRangeCount(int32_t* aCount) = 0;
  NS_IMETHOD GetRangeAt(int32_t aIndex, int32_t* aMin, int32_t* aMax) = 0;
  NS_IMETHOD InvalidateSelection() = 0;
  // aCount rows were inserted (> 0) or removed (< 0) at aIndex: selected
  // rows, current index and pivot move with their rows.
  NS_IMETHOD AdjustSelection(int32_t aIndex, int32_t aCount) = 0;
  NS_IMETHOD GetSelectEventsSuppressed(PRBool* aSuppressed) = 0;
  NS_IMETHOD SetSelectEventsSuppressed(PRBool aSuppressed) = 0;
  // -1 when there is no current row.
  NS_IMETHOD GetCurrentIndex(int32_t* aCurrentIndex) = 0;
  NS_IMETHOD SetCurrentIndex(int32_t aCurrentIndex) = 0;
  NS_IMETHOD GetShiftSelectPivot(int32_t* aPivot) = 0;
};

// A working selection for aTree (may be null; then SelectAll and
// InvertSelection have no rows to work on).
already_AddRefed<nsITreeSelection> NS_NewTreeSelection(nsITreeBoxObject* aTree);
