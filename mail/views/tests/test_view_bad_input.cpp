// Summaries a sender can shape: huge subjects, many keywords, moves whose
// rows go away, and rows outside the view.
#include <fstream>

#include "nsIAtom.h"
#include "nsISupportsArray.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Opens views over small generated folders and checks them at their limits: a very long subject, a
// long keyword list, row numbers out of range, and rows taken away by a move. The tests read
// results back through the tree interface and name messages by keys, which stay the same when rows
// move. The move test depends on order: rows vanish first, and the tree is told at
// OnDeleteCompleted.
class ViewBadInputTest : public ViewTest {};

TEST_F(ViewBadInputTest, MegabyteSubjectAndThousandKeywords) {
  std::vector<Msg> m(3);
  m[0].subject = "b";
  // A run of 'a' sorts before "b", so the sort must move this message from row 1 to row 0.
  m[1].subject = std::string(1 << 20, 'a');
  m[2].subject = "c";
  MakeFolder(m);
  std::string keywords;
  // Only the first word goes without a leading space, giving "k0 k1 ... k999".
  for (int i = 0; i < 1000; i++) keywords += (i ? " k" : "k") + std::to_string(i);
  db->SetStringProperty(keys[2], "keywords", keywords.c_str());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[1], keys[0], keys[2]}), RowKeys());
  EXPECT_EQ(size_t(1 << 20), Cell(0, "subjectCol").size());
  nsCOMPtr<nsISupportsArray> props = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("subjectCol"), 0);
  // Row 2 still shows keys[2], which has the keywords, because "c" sorts last.
  ASSERT_EQ(NS_OK, treeView->GetCellProperties(2, col, props));
  uint32_t n = 0;
  props->Count(&n);
  EXPECT_GE(n, 1000u);
  // Finding the last keyword shows that the list was not cut short; IndexOf gives -1 for a missing
  // element.
  nsCOMPtr<nsIAtom> last = do_GetAtom("kw-k999");
  EXPECT_GE(props->IndexOf(last), 0);
}

TEST_F(ViewBadInputTest, RowsOutsideTheViewAreRefused) {
  MakeFolder(std::vector<Msg>(2));
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, nsMsgViewFlagsType::kThreadedDisplay);
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("subjectCol"), 0);
  nsString text;
  nsCOMPtr<nsISupportsArray> props = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  int32_t level = 0;
  PRBool flag = PR_FALSE;
  // Rows 0 and 1 exist, so 2 is the first row past the end.
  for (int32_t row : {-1, 2, 1000000}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetCellText(row, col, text));
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetCellValue(row, col, text));
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetRowProperties(row, props));
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetLevel(row, &level));
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->IsContainerOpen(row, &flag));
    EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->CycleCell(row, col));
    // The cast turns -1 into the largest unsigned index.
    EXPECT_NE(NS_OK, view->ExpandAndSelectThreadByIndex(nsMsgViewIndex(row), PR_FALSE));
  }
  EXPECT_EQ(2, RowCount());
}

class ViewMoveTest : public ViewTest {};

// A move removes its rows silently while it runs; OnDeleteCompleted then
// reports them in one batch, highest row first.
TEST_F(ViewMoveTest, MovedRowsAreReportedTogetherWhenTheDeleteCompletes) {
  std::ofstream(dir + "/other", std::ios::binary).close();
  std::vector<Msg> m(4);
  MakeFolder(m);
  nsCOMPtr<nsIMsgFolder> other;
  {
    nsCOMPtr<nsISimpleEnumerator> e;
    root->GetSubFolders(getter_AddRefs(e));
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgFolder> f = do_QueryInterface(item);
      nsString name;
      if (f) f->GetName(name);
      if (NS_ConvertUTF16toUTF8(name) == "other") other = f;
    }
  }
  ASSERT_TRUE(other);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  Select({1, 2});
  // Drops the calls recorded so far, so that the checks below see just those of the move.
  TreeCalls();
  ASSERT_EQ(NS_OK, view->DoCommandWithFolder(nsMsgViewCommandType::moveMessages, other));
  ASSERT_TRUE(SpinUntil([&] { return !Hdr(keys[1]) && !Hdr(keys[2]); }, 10000));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[3]}), RowKeys());
  // The first move stays pending until OnDeleteCompleted, even though its rows are already gone.
  EXPECT_EQ(NS_MSG_FOLDER_BUSY, view->DoCommandWithFolder(nsMsgViewCommandType::moveMessages, other));
  for (const auto& call : TreeCalls()) EXPECT_NE("RowCountChanged", call.kind);
  ASSERT_EQ(NS_OK, view->OnDeleteCompleted(PR_TRUE));
  // Going from high to low keeps the numbers valid: taking out row 2 leaves row 1 where it was.
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"BeginUpdateBatch", -1, -1},
                                        {"RowCountChanged", 2, -1},
                                        {"RowCountChanged", 1, -1},
                                        {"EndUpdateBatch", -1, -1}}),
            TreeCalls());
}

}  // namespace
}  // namespace viewtest
