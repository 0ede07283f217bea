// The model behind a tree: row count, per-row and per-cell answers, and
// the calls the tree makes when the user acts. Property arrays are
// nsISupportsArray of atoms that the caller passes in for the view to
// append to.
#pragma once
#include "nsITreeColumn.h"

#define NS_ITREEVIEW_IID {0x637276b5, 0x58c0, 0x4eff, {0x89, 0xea, 0xc7, 0xf3, 0xc5, 0xbf, 0x0b, 0x54}}

class nsISupportsArray;
class nsITreeSelection;
class nsITreeBoxObject;

// Rows are named by their current position, from 0 to the row count less one. An index stops
// naming the same row once rows are inserted or removed above it, so don't keep one across such a
// change.
class nsITreeView : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREEVIEW_IID)
  enum : int32_t { DROP_BEFORE = -1, DROP_ON = 0, DROP_AFTER = 1 };
  enum : int32_t { PROGRESS_NORMAL = 1, PROGRESS_UNDETERMINED = 2, PROGRESS_NONE = 3 };
  // The tree learns of a new count through nsITreeBoxObject::RowCountChanged. Three rows inserted
  // at row 5 are reported as (5, 3), their removal as (5, -3); without that call the selection
  // would stay on the old positions.
  NS_IMETHOD GetRowCount(int32_t* aRowCount) = 0;
  NS_IMETHOD GetSelection(nsITreeSelection** aSelection) = 0;
  // Selected rows live in this object, not in the view's own data. The view keeps the reference so
  // that SelectionChanged can look up what is selected.
  NS_IMETHOD SetSelection(nsITreeSelection* aSelection) = 0;
  // Append only: the array belongs to the caller and may already hold atoms, so don't clear it.
  NS_IMETHOD GetRowProperties(int32_t aIndex, nsISupportsArray* aProperties) = 0;
  NS_IMETHOD GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) = 0;
  NS_IMETHOD GetColumnProperties(nsITreeColumn* aCol, nsISupportsArray* aProperties) = 0;
  NS_IMETHOD IsContainer(int32_t aIndex, PRBool* aResult) = 0;
  // This and IsContainerEmpty matter only for rows where IsContainer answers true.
  NS_IMETHOD IsContainerOpen(int32_t aIndex, PRBool* aResult) = 0;
  NS_IMETHOD IsContainerEmpty(int32_t aIndex, PRBool* aResult) = 0;
  NS_IMETHOD IsSeparator(int32_t aIndex, PRBool* aResult) = 0;
  NS_IMETHOD IsSorted(PRBool* aResult) = 0;
  // One gap can arrive in two forms: between rows 3 and 4 it is either (3, DROP_AFTER) or (4,
  // DROP_BEFORE). A view should treat both alike, here and in Drop.
  NS_IMETHOD CanDrop(int32_t aIndex, int32_t aOrientation, PRBool* aResult) = 0;
  NS_IMETHOD Drop(int32_t aRow, int32_t aOrientation) = 0;
  // The answer is -1 for a top-level row. It must agree with GetLevel: with levels 0, 1, 1 the
  // parent of row 2 is row 0.
  NS_IMETHOD GetParentIndex(int32_t aRowIndex, int32_t* aResult) = 0;
  // Asks whether a sibling of aRowIndex comes after aAfterIndex. With levels 0, 1, 2, 1, row 1
  // after index 2 gives true because of row 3, while row 3 after index 3 gives false.
  NS_IMETHOD HasNextSibling(int32_t aRowIndex, int32_t aAfterIndex, PRBool* aResult) = 0;
  NS_IMETHOD GetLevel(int32_t aIndex, int32_t* aResult) = 0;
  NS_IMETHOD GetImageSrc(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) = 0;
  // Answers with a PROGRESS_ constant, for columns of TYPE_PROGRESSMETER. These start at 1, so a
  // result left at 0 is none of them.
  NS_IMETHOD GetProgressMode(int32_t aRow, nsITreeColumn* aCol, int32_t* aResult) = 0;
  NS_IMETHOD GetCellValue(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) = 0;
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) = 0;
  // Null means the view is being detached, as nsITreeBoxObject::SetView does to the old view. Drop
  // the stored tree then: calls on it would concern another view's rows, and a strong reference
  // both ways would keep both objects alive.
  NS_IMETHOD SetTree(nsITreeBoxObject* aTree) = 0;
  // The view itself adds or removes the child rows and reports them below the toggled row. Opening
  // row 4 with three visible children means RowCountChanged(5, 3), closing it (5, -3).
  NS_IMETHOD ToggleOpenState(int32_t aIndex) = 0;
  NS_IMETHOD CycleHeader(nsITreeColumn* aCol) = 0;
  // Carries no details, so the view reads the new state from its nsITreeSelection. Several changes
  // made while select events are suppressed arrive as one call.
  NS_IMETHOD SelectionChanged() = 0;
  NS_IMETHOD CycleCell(int32_t aRow, nsITreeColumn* aCol) = 0;
  NS_IMETHOD IsEditable(int32_t aRow, nsITreeColumn* aCol, PRBool* aResult) = 0;
  NS_IMETHOD IsSelectable(int32_t aRow, nsITreeColumn* aCol, PRBool* aResult) = 0;
  // Takes the value that GetCellValue reports, such as a checkbox state; SetCellText takes the
  // displayed text.
  NS_IMETHOD SetCellValue(int32_t aRow, nsITreeColumn* aCol, const nsAString& aValue) = 0;
  NS_IMETHOD SetCellText(int32_t aRow, nsITreeColumn* aCol, const nsAString& aValue) = 0;
  NS_IMETHOD PerformAction(const PRUnichar* aAction) = 0;
  NS_IMETHOD PerformActionOnRow(const PRUnichar* aAction, int32_t aRow) = 0;
  NS_IMETHOD PerformActionOnCell(const PRUnichar* aAction, int32_t aRow, nsITreeColumn* aCol) = 0;
};

// Declares every nsITreeView method for a concrete view. Keep it in step with the interface: a
// changed signature fails on override, and a method missing here leaves the view abstract unless
// it declares that method itself. The macro sets no access level, so use it under public. Every
// line but the last needs its trailing backslash, and a // comment inside would swallow the lines
// joined after it.
#define NS_DECL_NSITREEVIEW                                                                              \
  NS_IMETHOD GetRowCount(int32_t* aRowCount) override;                                                   \
  NS_IMETHOD GetSelection(nsITreeSelection** aSelection) override;                                       \
  NS_IMETHOD SetSelection(nsITreeSelection* aSelection) override;                                        \
  NS_IMETHOD GetRowProperties(int32_t aIndex, nsISupportsArray* aProperties) override;                   \
  NS_IMETHOD GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) override; \
  NS_IMETHOD GetColumnProperties(nsITreeColumn* aCol, nsISupportsArray* aProperties) override;           \
  NS_IMETHOD IsContainer(int32_t aIndex, PRBool* aResult) override;                                      \
  NS_IMETHOD IsContainerOpen(int32_t aIndex, PRBool* aResult) override;                                  \
  NS_IMETHOD IsContainerEmpty(int32_t aIndex, PRBool* aResult) override;                                 \
  NS_IMETHOD IsSeparator(int32_t aIndex, PRBool* aResult) override;                                      \
  NS_IMETHOD IsSorted(PRBool* aResult) override;                                                         \
  NS_IMETHOD CanDrop(int32_t aIndex, int32_t aOrientation, PRBool* aResult) override;                    \
  NS_IMETHOD Drop(int32_t aRow, int32_t aOrientation) override;                                          \
  NS_IMETHOD GetParentIndex(int32_t aRowIndex, int32_t* aResult) override;                               \
  NS_IMETHOD HasNextSibling(int32_t aRowIndex, int32_t aAfterIndex, PRBool* aResult) override;           \
  NS_IMETHOD GetLevel(int32_t aIndex, int32_t* aResult) override;                                        \
  NS_IMETHOD GetImageSrc(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) override;                \
  NS_IMETHOD GetProgressMode(int32_t aRow, nsITreeColumn* aCol, int32_t* aResult) override;              \
  NS_IMETHOD GetCellValue(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) override;               \
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) override;                \
  NS_IMETHOD SetTree(nsITreeBoxObject* aTree) override;                                                  \
  NS_IMETHOD ToggleOpenState(int32_t aIndex) override;                                                   \
  NS_IMETHOD CycleHeader(nsITreeColumn* aCol) override;                                                  \
  NS_IMETHOD SelectionChanged() override;                                                                \
  NS_IMETHOD CycleCell(int32_t aRow, nsITreeColumn* aCol) override;                                      \
  NS_IMETHOD IsEditable(int32_t aRow, nsITreeColumn* aCol, PRBool* aResult) override;                    \
  NS_IMETHOD IsSelectable(int32_t aRow, nsITreeColumn* aCol, PRBool* aResult) override;                  \
  NS_IMETHOD SetCellValue(int32_t aRow, nsITreeColumn* aCol, const nsAString& aValue) override;          \
  NS_IMETHOD SetCellText(int32_t aRow, nsITreeColumn* aCol, const nsAString& aValue) override;           \
  NS_IMETHOD PerformAction(const PRUnichar* aAction) override;                                           \
  NS_IMETHOD PerformActionOnRow(const PRUnichar* aAction, int32_t aRow) override;                        \
  NS_IMETHOD PerformActionOnCell(const PRUnichar* aAction, int32_t aRow, nsITreeColumn* aCol) override;
