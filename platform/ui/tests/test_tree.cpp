/*
 * Checks the headless tree box object, its row selection and the column objects against literal
 * expectations. A ListView acts as the tree's view, and attaching it with SetView is what gives it
 * a selection. The tests drive that selection directly or through the tree's row count calls, then
 * read it back as a list of inclusive ranges. Fixture ties view and tree together for one test or
 * one table case and parts them at the end, so no selection state carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>
#include "nsCOMPtr.h"
#include "nsHeadlessTreeBoxObject.h"
#include "nsITreeColumns.h"
#include "nsITreeSelection.h"
#include "nsITreeView.h"

namespace {

// A flat list of rows; counts the selection notifications it gets.
class ListView final : public nsITreeView {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITREEVIEW
  explicit ListView(int32_t aRows) : mRows(aRows) {}
  // Set once by the constructor and still reported by GetRowCount after a test announces inserted
  // or removed rows, so the view does not follow those changes.
  int32_t mRows;
  // Compared before and after an operation to see whether the view was told.
  int32_t mSelectionChanges = 0;
  nsCOMPtr<nsITreeSelection> mSelection;
  // A strong reference back to the tree. Detaching with SetView(nullptr) clears it, which keeps
  // view and tree from holding each other alive.
  nsCOMPtr<nsITreeBoxObject> mTree;

 private:
  // Private because the object is reference counted and must die through Release.
  ~ListView() override = default;
};
NS_IMPL_ISUPPORTS(ListView, nsITreeView)

NS_IMETHODIMP ListView::GetRowCount(int32_t* aRowCount) { *aRowCount = mRows; return NS_OK; }
NS_IMETHODIMP ListView::GetSelection(nsITreeSelection** aSelection) {
  // The caller receives its own reference, as XPCOM getters promise; a null selection is passed on
  // as null without an AddRef.
  NS_IF_ADDREF(*aSelection = mSelection);
  return NS_OK;
}
NS_IMETHODIMP ListView::SetSelection(nsITreeSelection* aSelection) { mSelection = aSelection; return NS_OK; }
NS_IMETHODIMP ListView::GetRowProperties(int32_t, nsISupportsArray*) { return NS_OK; }
NS_IMETHODIMP ListView::GetCellProperties(int32_t, nsITreeColumn*, nsISupportsArray*) { return NS_OK; }
NS_IMETHODIMP ListView::GetColumnProperties(nsITreeColumn*, nsISupportsArray*) { return NS_OK; }
NS_IMETHODIMP ListView::IsContainer(int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::IsContainerOpen(int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::IsContainerEmpty(int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::IsSeparator(int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::IsSorted(PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::CanDrop(int32_t, int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::Drop(int32_t, int32_t) { return NS_OK; }
// No parent (-1) together with level 0 makes each row a top-level one.
NS_IMETHODIMP ListView::GetParentIndex(int32_t, int32_t* r) { *r = -1; return NS_OK; }
NS_IMETHODIMP ListView::HasNextSibling(int32_t, int32_t, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::GetLevel(int32_t, int32_t* r) { *r = 0; return NS_OK; }
NS_IMETHODIMP ListView::GetImageSrc(int32_t, nsITreeColumn*, nsAString&) { return NS_OK; }
NS_IMETHODIMP ListView::GetProgressMode(int32_t, nsITreeColumn*, int32_t*) { return NS_OK; }
NS_IMETHODIMP ListView::GetCellValue(int32_t, nsITreeColumn*, nsAString&) { return NS_OK; }
NS_IMETHODIMP ListView::GetCellText(int32_t, nsITreeColumn*, nsAString&) { return NS_OK; }
NS_IMETHODIMP ListView::SetTree(nsITreeBoxObject* aTree) { mTree = aTree; return NS_OK; }
NS_IMETHODIMP ListView::ToggleOpenState(int32_t) { return NS_OK; }
NS_IMETHODIMP ListView::CycleHeader(nsITreeColumn*) { return NS_OK; }
NS_IMETHODIMP ListView::SelectionChanged() { ++mSelectionChanges; return NS_OK; }
NS_IMETHODIMP ListView::CycleCell(int32_t, nsITreeColumn*) { return NS_OK; }
NS_IMETHODIMP ListView::IsEditable(int32_t, nsITreeColumn*, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::IsSelectable(int32_t, nsITreeColumn*, PRBool* r) { *r = PR_FALSE; return NS_OK; }
NS_IMETHODIMP ListView::SetCellValue(int32_t, nsITreeColumn*, const nsAString&) { return NS_OK; }
NS_IMETHODIMP ListView::SetCellText(int32_t, nsITreeColumn*, const nsAString&) { return NS_OK; }
NS_IMETHODIMP ListView::PerformAction(const PRUnichar*) { return NS_OK; }
NS_IMETHODIMP ListView::PerformActionOnRow(const PRUnichar*, int32_t) { return NS_OK; }
NS_IMETHODIMP ListView::PerformActionOnCell(const PRUnichar*, int32_t, nsITreeColumn*) { return NS_OK; }

// Inclusive first and last rows: {3, 5} covers three rows. Comparing with == checks the order of
// the ranges as well as their content.
typedef std::vector<std::pair<int32_t, int32_t>> Ranges;

Ranges RangesOf(nsITreeSelection* aSel) {
  Ranges out;
  int32_t n = 0;
  aSel->GetRangeCount(&n);
  for (int32_t i = 0; i < n; ++i) {
    // A range the selection did not fill in would show up as {-1, -1} instead of as an
    // indeterminate value.
    int32_t lo = -1, hi = -1;
    aSel->GetRangeAt(i, &lo, &hi);
    out.emplace_back(lo, hi);
  }
  return out;
}

// A view on a ten-row tree, detached again at the end.
struct Fixture {
  Fixture() : view(new ListView(10)), tree(new nsHeadlessTreeBoxObject()) {
    // Must come before mSelection is read, since the field is null until the tree attaches the
    // view.
    tree->SetView(view);
    sel = view->mSelection;
  }
  ~Fixture() { tree->SetView(nullptr); }
  nsCOMPtr<ListView> view;
  nsCOMPtr<nsHeadlessTreeBoxObject> tree;
  nsCOMPtr<nsITreeSelection> sel;
};

// One row of the table below: act runs on a fresh selection, and the other fields are the state
// expected afterwards. For current and pivot, -1 means there is none.
struct SelectionCase {
  const char* name;
  std::function<void(nsITreeSelection*)> act;
  Ranges ranges;
  int32_t current;
  int32_t pivot;
};

}  // namespace

// Runs each case on rows 0 to 9. RangedSelect leaves its end row as the current index and its
// start row as the pivot, so RangedSelect(6, 2) gives the range {2, 6}, current 2 and pivot 6. A
// start of -1 means "from the pivot".
TEST(TreeSelection, Operations) {
  // AdjustSelection takes a row and a signed count: positive inserts rows there, negative removes
  // them. Two rows inserted at 4 split {2, 5} into {2, 3} and {6, 7}, because new rows arrive
  // unselected. In the huge insert, 2 + INT32_MAX and 3 + INT32_MAX must both be held at INT32_MAX
  // instead of overflowing.
  const SelectionCase kCases[] = {
      {"select", [](nsITreeSelection* s) { s->Select(3); }, {{3, 3}}, 3, 3},
      {"select replaces", [](nsITreeSelection* s) { s->Select(3); s->Select(7); }, {{7, 7}}, 7, 7},
      {"toggles merge",
       [](nsITreeSelection* s) { s->ToggleSelect(3); s->ToggleSelect(5); s->ToggleSelect(4); },
       {{3, 5}}, 4, 4},
      {"toggle splits",
       [](nsITreeSelection* s) { s->RangedSelect(3, 5, PR_FALSE); s->ToggleSelect(4); },
       {{3, 3}, {5, 5}}, 4, 4},
      {"ranged", [](nsITreeSelection* s) { s->RangedSelect(6, 2, PR_FALSE); }, {{2, 6}}, 2, 6},
      {"ranged from the pivot",
       [](nsITreeSelection* s) { s->Select(1); s->RangedSelect(-1, 8, PR_TRUE); }, {{1, 8}}, 8, 1},
      {"augment keeps the rest",
       [](nsITreeSelection* s) { s->Select(0); s->RangedSelect(4, 5, PR_TRUE); }, {{0, 0}, {4, 5}}, 5, 4},
      {"adjacent ranges join",
       [](nsITreeSelection* s) { s->RangedSelect(1, 2, PR_FALSE); s->RangedSelect(3, 4, PR_TRUE); }, {{1, 4}}, 4, 3},
      {"clear a range",
       [](nsITreeSelection* s) { s->RangedSelect(1, 8, PR_FALSE); s->ClearRange(3, 4); }, {{1, 2}, {5, 8}}, 8, 1},
      {"invert",
       [](nsITreeSelection* s) {
         s->RangedSelect(2, 3, PR_FALSE);
         s->ToggleSelect(7);
         // Rows 2, 3 and 7 are selected, so inverting leaves 0-1, 4-6 and 8-9. The current index
         // stays at 7 from the toggle, but the pivot is cleared.
         s->InvertSelection();
       },
       {{0, 1}, {4, 6}, {8, 9}}, 7, -1},
      {"invert nothing", [](nsITreeSelection* s) { s->InvertSelection(); }, {{0, 9}}, -1, -1},
      {"select all", [](nsITreeSelection* s) { s->Select(4); s->SelectAll(); }, {{0, 9}}, 4, -1},
      {"clear", [](nsITreeSelection* s) { s->SelectAll(); s->ClearSelection(); }, {}, -1, -1},
      {"insert inside a range splits it",
       [](nsITreeSelection* s) { s->RangedSelect(2, 5, PR_FALSE); s->AdjustSelection(4, 2); },
       {{2, 3}, {6, 7}}, 7, 2},
      {"insert before moves everything",
       [](nsITreeSelection* s) { s->RangedSelect(2, 3, PR_FALSE); s->AdjustSelection(0, 3); }, {{5, 6}}, 6, 5},
      {"insert after changes nothing",
       [](nsITreeSelection* s) { s->RangedSelect(2, 3, PR_FALSE); s->AdjustSelection(4, 3); }, {{2, 3}}, 3, 2},
      {"delete through a range",
       [](nsITreeSelection* s) {
         s->RangedSelect(2, 5, PR_FALSE);
         s->RangedSelect(8, 9, PR_TRUE);
         // Moves the current index only; the pivot stays at 8 from the call before, so the
         // deletion can treat the two differently.
         s->SetCurrentIndex(4);
         // Removes rows 3 to 5. Row 2 stays, and 8-9 move up by three to 5-6. Current row 4 is
         // among the deleted ones and becomes -1, while the pivot moves from 8 to 5.
         s->AdjustSelection(3, -3);
       },
       {{2, 2}, {5, 6}}, -1, 5},
      {"delete joins the rest",
       [](nsITreeSelection* s) {
         s->RangedSelect(1, 2, PR_FALSE);
         s->RangedSelect(4, 5, PR_TRUE);
         // With the unselected row 3 gone, 4-5 become 3-4 and touch 1-2, so one range must be
         // reported. Current goes from 5 to 4 and the pivot from 4 to 3.
         s->AdjustSelection(3, -1);
       },
       {{1, 4}}, 4, 3},
      {"huge insert stays in range",
       [](nsITreeSelection* s) { s->RangedSelect(2, 3, PR_FALSE); s->AdjustSelection(0, INT32_MAX); },
       {{INT32_MAX, INT32_MAX}}, INT32_MAX, INT32_MAX},
      {"delete before moves up",
       [](nsITreeSelection* s) { s->RangedSelect(5, 6, PR_FALSE); s->AdjustSelection(0, -2); }, {{3, 4}}, 4, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.act(f.sel);
    EXPECT_EQ(c.ranges, RangesOf(f.sel));
    // -2 is neither a row nor the -1 for "none", so a getter that wrote nothing fails the
    // comparison.
    int32_t current = -2, pivot = -2;
    f.sel->GetCurrentIndex(&current);
    f.sel->GetShiftSelectPivot(&pivot);
    EXPECT_EQ(c.current, current);
    EXPECT_EQ(c.pivot, pivot);
    int32_t count = 0, expected = 0;
    // Both ends count: {2, 3} and {6, 7} give 2 + 2 = 4. The huge insert gives INT32_MAX -
    // INT32_MAX + 1 = 1, so the sum stays small.
    for (auto& r : c.ranges) expected += r.second - r.first + 1;
    f.sel->GetCount(&count);
    EXPECT_EQ(expected, count);
  }
}

TEST(TreeSelection, IsSelectedAndBadIndexes) {
  Fixture f;
  f.sel->RangedSelect(2, 4, PR_FALSE);
  for (int32_t i = 0; i < 10; ++i) {
    PRBool selected = PR_FALSE;
    f.sel->IsSelected(i, &selected);
    EXPECT_EQ(i >= 2 && i <= 4, bool(selected)) << i;
  }
  EXPECT_EQ(NS_ERROR_INVALID_ARG, f.sel->Select(-1));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, f.sel->ToggleSelect(-3));
  // A start of -1 would mean the pivot, but an end of -1 has no such meaning and is refused.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, f.sel->RangedSelect(1, -1, PR_FALSE));
  int32_t lo = 0, hi = 0;
  // There is one range, so index 5 is past the end. The bounds start at 0 to prove that the call
  // overwrites them with -1.
  f.sel->GetRangeAt(5, &lo, &hi);
  EXPECT_EQ(-1, lo);
  EXPECT_EQ(-1, hi);
}

// Changes made under suppression are owed to the view as a single notification: two selects and a
// toggle raise the count from 1 to 2, at the moment suppression ends.
TEST(TreeSelection, TellsTheViewUnlessSuppressed) {
  Fixture f;
  f.sel->Select(1);
  EXPECT_EQ(1, f.view->mSelectionChanges);
  f.sel->SetSelectEventsSuppressed(PR_TRUE);
  f.sel->Select(2);
  f.sel->ToggleSelect(3);
  f.sel->SelectAll();
  EXPECT_EQ(1, f.view->mSelectionChanges);
  f.sel->SetSelectEventsSuppressed(PR_FALSE);
  EXPECT_EQ(2, f.view->mSelectionChanges);
  // Rows moving do not change what is selected; rows going do.
  f.sel->RangedSelect(5, 6, PR_FALSE);
  // Taken after RangedSelect, so its own notification is not mistaken for one from the row count
  // calls.
  const int32_t before = f.view->mSelectionChanges;
  // Moves {5, 6} to {7, 8}; the same items stay selected, so the view hears nothing.
  f.tree->RowCountChanged(0, 2);
  EXPECT_EQ(before, f.view->mSelectionChanges);
  // Takes away selected row 7. The former row 8 moves up into its place, leaving {7, 7}.
  f.tree->RowCountChanged(7, -1);
  EXPECT_EQ(before + 1, f.view->mSelectionChanges);
  EXPECT_EQ((Ranges{{7, 7}}), RangesOf(f.sel));
}

// The box object logs repaint, batch, row count and scroll calls, including the repaints that the
// selection asks for. The log is compared as a whole, so the order of the calls here matters.
TEST(TreeBoxObject, RecordsAndScrolls) {
  Fixture f;
  f.tree->SetPageLength(5);
  f.sel->Select(2);
  f.sel->SetCurrentIndex(3);
  f.tree->BeginUpdateBatch();
  f.tree->RowCountChanged(0, 1);
  f.tree->InvalidateRange(1, 4);
  f.tree->EndUpdateBatch();
  // The batch is already closed, so this end is refused. It is logged all the same, hence the two
  // EndUpdateBatch entries below.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, f.tree->EndUpdateBatch());
  // With five rows to a page, row 12 at the bottom puts the first visible row at 12 - 5 + 1 = 8.
  // The view's ten rows do not limit the position.
  f.tree->EnsureRowIsVisible(12);
  int32_t first = -1, last = -1;
  f.tree->GetFirstVisibleRow(&first);
  f.tree->GetLastVisibleRow(&last);
  EXPECT_EQ(8, first);
  EXPECT_EQ(12, last);
  f.tree->EnsureRowIsVisible(10);  // already visible
  f.tree->GetFirstVisibleRow(&first);
  EXPECT_EQ(8, first);
  f.tree->ScrollToRow(1);
  f.tree->GetFirstVisibleRow(&first);
  EXPECT_EQ(1, first);

  // Call name and up to two arguments, with -1 in the places a call does not use.
  const std::vector<nsTreeBoxCall> expected = {
      {nsCString("InvalidateRow"), 2, -1},      {nsCString("InvalidateRow"), 3, -1},
      {nsCString("BeginUpdateBatch"), -1, -1},  {nsCString("RowCountChanged"), 0, 1},
      {nsCString("InvalidateRange"), 1, 4},     {nsCString("EndUpdateBatch"), -1, -1},
      {nsCString("EndUpdateBatch"), -1, -1},    {nsCString("EnsureRowIsVisible"), 12, -1},
      {nsCString("EnsureRowIsVisible"), 10, -1}, {nsCString("ScrollToRow"), 1, -1}};
  EXPECT_EQ(expected, f.tree->TakeCalls());
  // Select(2) was shifted to row 3 by the row inserted at 0; SetCurrentIndex(3) did not select
  // anything.
  EXPECT_EQ((Ranges{{3, 3}}), RangesOf(f.sel));
}

// Attaching links both ways: the view learns its tree and gets a selection that knows the tree
// too. Detaching clears the tree from both but leaves the view its selection, which the last lines
// go on using.
TEST(TreeBoxObject, SetViewAttachesAndDetaches) {
  nsCOMPtr<ListView> view = new ListView(3);
  nsCOMPtr<nsHeadlessTreeBoxObject> tree = new nsHeadlessTreeBoxObject();
  tree->SetView(view);
  ASSERT_TRUE(view->mSelection);
  EXPECT_EQ(static_cast<nsITreeBoxObject*>(tree.get()), view->mTree.get());
  nsCOMPtr<nsITreeBoxObject> selTree;
  view->mSelection->GetTree(getter_AddRefs(selTree));
  EXPECT_EQ(static_cast<nsITreeBoxObject*>(tree.get()), selTree.get());
  tree->SetView(nullptr);
  EXPECT_FALSE(view->mTree);
  view->mSelection->GetTree(getter_AddRefs(selTree));
  EXPECT_FALSE(selTree);
  // A selection without a tree still works, with no rows to select all.
  view->mSelection->Select(1);
  view->mSelection->SelectAll();
  EXPECT_EQ((Ranges{{1, 1}}), RangesOf(view->mSelection));
}

TEST(TreeColumn, Basics) {
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(nsString(u"subjectCol"), 2, PR_TRUE);
  const PRUnichar* id = nullptr;
  col->GetIdConst(&id);
  EXPECT_EQ(nsString(u"subjectCol"), nsString(id));
  int32_t index = 0;
  // Both flags start opposite to the expected value, so an unwritten result fails.
  PRBool primary = PR_FALSE, cycler = PR_TRUE;
  col->GetIndex(&index);
  col->GetPrimary(&primary);
  col->GetCycler(&cycler);
  EXPECT_EQ(2, index);
  EXPECT_TRUE(primary);
  EXPECT_FALSE(cycler);
}

// The columns object finds columns by position and id, names the primary
// one (else the first), and each column's element keeps its attributes;
// a tree hands its view the columns it was given.
TEST(TreeColumns, PositionsIdsPrimaryAndAttributes) {
  // Made without the third argument, this column is not primary, so the primary lookup must pass
  // over position 0.
  nsCOMPtr<nsITreeColumn> first = NS_NewTreeColumn(NS_LITERAL_STRING("a"), 0);
  nsCOMPtr<nsITreeColumn> second = NS_NewTreeColumn(NS_LITERAL_STRING("b"), 1, PR_TRUE);
  nsCOMPtr<nsITreeColumns> columns = NS_NewTreeColumns({first, second});
  int32_t count = 0;
  columns->GetCount(&count);
  EXPECT_EQ(2, count);
  nsCOMPtr<nsITreeColumn> found;
  columns->GetNamedColumn(NS_LITERAL_STRING("b"), getter_AddRefs(found));
  EXPECT_EQ(second, found);
  columns->GetNamedColumn(NS_LITERAL_STRING("c"), getter_AddRefs(found));
  EXPECT_FALSE(found);
  // One past the last of two columns; the answer is a null column.
  columns->GetColumnAt(2, getter_AddRefs(found));
  EXPECT_FALSE(found);
  columns->GetPrimaryColumn(getter_AddRefs(found));
  EXPECT_EQ(second, found);
  nsCOMPtr<nsITreeColumns> plain = NS_NewTreeColumns({first});
  plain->GetPrimaryColumn(getter_AddRefs(found));
  EXPECT_EQ(first, found);

  nsCOMPtr<nsITreeColumnElement> element;
  first->GetElement(getter_AddRefs(element));
  nsString value;
  element->GetAttribute(NS_LITERAL_STRING("sortDirection"), value);
  EXPECT_TRUE(value.IsEmpty());
  element->SetAttribute(NS_LITERAL_STRING("sortDirection"), NS_LITERAL_STRING("descending"));
  // A second GetElement must lead to the same stored attributes, so a value set through one
  // reference is seen through another.
  nsCOMPtr<nsITreeColumnElement> again;
  first->GetElement(getter_AddRefs(again));
  again->GetAttribute(NS_LITERAL_STRING("sortDirection"), value);
  EXPECT_STREQ("descending", NS_ConvertUTF16toUTF8(value).get());

  nsRefPtr<nsHeadlessTreeBoxObject> tree = new nsHeadlessTreeBoxObject();
  nsCOMPtr<nsITreeColumns> given;
  tree->GetColumns(getter_AddRefs(given));
  EXPECT_FALSE(given);
  tree->SetColumns(columns);
  tree->GetColumns(getter_AddRefs(given));
  // The tree returns the very object it was given, not a copy.
  EXPECT_EQ(columns, given);
}
