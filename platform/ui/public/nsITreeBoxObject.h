// What a view may ask of the tree that shows it: repaint requests, row
// count changes, batches and scrolling. Headless: nsHeadlessTreeBoxObject
// records every call for tests and keeps a scroll position over a fixed
// page length.
#pragma once
#include "nsITreeColumn.h"

#define NS_ITREEBOXOBJECT_IID {0xe895b7fa, 0x4ad4, 0x48e9, {0x81, 0xf3, 0x84, 0xd5, 0x77, 0xb0, 0x83, 0x28}}

class nsITreeView;
class nsITreeColumns;

class nsITreeBoxObject : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREEBOXOBJECT_IID)
  NS_IMETHOD GetView(nsITreeView** aView) = 0;
  // Detaches the old view (SetTree(null)) and attaches the new one.
  NS_IMETHOD SetView(nsITreeView* aView) = 0;
  NS_IMETHOD GetFirstVisibleRow(int32_t* aRow) = 0;
  NS_IMETHOD GetLastVisibleRow(int32_t* aRow) = 0;
  NS_IMETHOD GetPageLength(int32_t* aLength) = 0;
  NS_IMETHOD EnsureRowIsVisible(int32_t aIndex) = 0;
  NS_IMETHOD ScrollToRow(int32_t aIndex) = 0;
  NS_IMETHOD Invalidate() = 0;
  NS_IMETHOD InvalidateColumn(nsITreeColumn* aCol) = 0;
  NS_IMETHOD InvalidateRow(int32_t aIndex) = 0;
  NS_IMETHOD InvalidateCell(int32_t aRow, nsITreeColumn* aCol) = 0;
  NS_IMETHOD InvalidateRange(int32_t aStart, int32_t aEnd) = 0;
  // Also moves the selection with the rows (AdjustSelection).
  NS_IMETHOD RowCountChanged(int32_t aIndex, int32_t aCount) = 0;
  NS_IMETHOD BeginUpdateBatch() = 0;
  NS_IMETHOD EndUpdateBatch() = 0;
  // The tree's columns; null when it has none.
  NS_IMETHOD GetColumns(nsITreeColumns** aColumns) = 0;
};
