// Threads in a view of a real local folder: listing, expanding and
// collapsing, counts, unread-only listing, ignored messages, and summaries
// a sender can shape (deep reply chains, parent loops).
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// A five-message thread (r1 <- r2 <- r4 <- r5, r1 <- r3) and a single s1.
std::vector<Msg> TwoThreads() {
  std::vector<Msg> m(6);
  const char* ids[] = {"r1@x", "r2@x", "r3@x", "r4@x", "r5@x", "s1@x"};
  const char* refs[] = {"", "r1@x", "r1@x", "r1@x r2@x", "r1@x r2@x r4@x", ""};
  for (size_t i = 0; i < 6; i++) {
    m[i].id = ids[i];
    m[i].references = refs[i];
    m[i].subject = i == 5 ? "single" : (i ? "Re: topic" : "topic");
    m[i].date = "Thu, " + std::to_string(i + 1) + " Jan 2026 10:00:00 +0000";
  }
  return m;
}

constexpr nsMsgViewFlagsTypeValue kThreaded = nsMsgViewFlagsType::kThreadedDisplay;

class ViewThreadTest : public ViewTest {};

TEST_F(ViewThreadTest, ExpandListsTheThreadInOrderWithLevels) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  ASSERT_EQ(2, RowCount());
  EXPECT_EQ(keys[0], RowKeys()[0]);
  uint32_t top = static_cast<nsMsgDBView*>(view.get())->FlagsAt(0);
  EXPECT_EQ(nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed,
            top & (nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed));
  PRBool container = PR_FALSE, open = PR_TRUE;
  treeView->IsContainer(0, &container);
  treeView->IsContainerOpen(0, &open);
  EXPECT_TRUE(container);
  EXPECT_FALSE(open);
  ASSERT_EQ(NS_OK, treeView->ToggleOpenState(0));
  EXPECT_EQ((std::vector<Row>{{keys[0], 0, 0}, {keys[1], 0, 1}, {keys[3], 0, 2}, {keys[4], 0, 3}, {keys[2], 0, 1},
                              {keys[5], 0, 0}}),
            Rows());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 0, 0}, {"RowCountChanged", 1, 4}}), TreeCalls());
  int32_t parent = 0;
  treeView->GetParentIndex(3, &parent);
  EXPECT_EQ(2, parent);
  PRBool sibling = PR_TRUE;
  treeView->HasNextSibling(1, 1, &sibling);
  EXPECT_TRUE(sibling);  // r3 follows r2's subtree at level 1
  treeView->HasNextSibling(4, 4, &sibling);
  EXPECT_FALSE(sibling);  // the thread's last child
  EXPECT_EQ("5", Cell(0, "totalCol"));
  EXPECT_EQ("5", Cell(0, "unreadCol"));
  ASSERT_EQ(NS_OK, treeView->ToggleOpenState(2));  // a child row toggles its thread
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[5]}), RowKeys());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 0, 0}, {"RowCountChanged", 1, -4}}), TreeCalls());
}

TEST_F(ViewThreadTest, SingleMessageThreadIsNoContainer) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  PRBool container = PR_TRUE, empty = PR_FALSE;
  treeView->IsContainer(1, &container);
  treeView->IsContainerEmpty(1, &empty);
  EXPECT_FALSE(container);
  EXPECT_TRUE(empty);
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, treeView->ToggleOpenState(1));
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->IsContainer(2, &container));
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, treeView->ToggleOpenState(-1));
}

TEST_F(ViewThreadTest, ExpandAllAndCollapseAllInOneBatch) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::expandAll));
  EXPECT_EQ(6, RowCount());
  auto calls = TreeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("BeginUpdateBatch", calls.front().kind);
  nsMsgViewFlagsTypeValue flags = 0;
  view->GetViewFlags(&flags);
  EXPECT_TRUE(flags & nsMsgViewFlagsType::kExpandAll);
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::collapseAll));
  EXPECT_EQ(2, RowCount());
  view->GetViewFlags(&flags);
  EXPECT_FALSE(flags & nsMsgViewFlagsType::kExpandAll);
}

TEST_F(ViewThreadTest, UnreadOnlyListsTheUnreadReplies) {
  auto m = TwoThreads();
  m[0].status = "0001";
  m[1].status = "0001";
  m[3].status = "0001";
  MakeFolder(m);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           kThreaded | nsMsgViewFlagsType::kUnreadOnly);
  // Unread only opens every thread: the first unread child shows the
  // thread, the other unread ones follow it.
  std::vector<nsMsgKey> expected{keys[2], keys[4], keys[5]};
  EXPECT_EQ(expected, RowKeys());
}

TEST_F(ViewThreadTest, IgnoredReplyIsListedOnlyWithShowIgnored) {
  MakeFolder(TwoThreads());
  uint32_t result = 0;
  Hdr(keys[2])->OrFlags(nsMsgMessageFlags::Ignored, &result);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  treeView->ToggleOpenState(0);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[1], keys[3], keys[4], keys[5]}), RowKeys());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           kThreaded | nsMsgViewFlagsType::kShowIgnored);
  treeView->ToggleOpenState(0);
  EXPECT_EQ(6, RowCount());
}

TEST_F(ViewThreadTest, ThreadCountBeforeAndAfterExpanding) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  nsMsgKey key = nsMsgKey_None;
  nsMsgViewIndex index = nsMsgViewIndex_None;
  // A key hidden in a collapsed thread: found with expansion.
  ASSERT_EQ(NS_OK, view->FindIndexFromKey(keys[4], PR_FALSE, &index));
  EXPECT_EQ(nsMsgViewIndex_None, index);
  ASSERT_EQ(NS_OK, view->FindIndexFromKey(keys[4], PR_TRUE, &index));
  EXPECT_EQ(3u, index);
  view->GetKeyAt(index, &key);
  EXPECT_EQ(keys[4], key);
  EXPECT_EQ(6, RowCount());
}

TEST_F(ViewThreadTest, SelectThreadSelectsEveryRowOfIt) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  Select({0});
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::selectThread));
  int32_t count = 0;
  selection->GetCount(&count);
  EXPECT_EQ(5, count);
}

TEST_F(ViewThreadTest, SortingThreadsKeepsChildrenUnderTheirTops) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           kThreaded | nsMsgViewFlagsType::kExpandAll);
  ASSERT_EQ(6, RowCount());
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byId, nsMsgViewSortOrder::descending));
  EXPECT_EQ((std::vector<Row>{{keys[5], 0, 0}, {keys[0], 0, 0}, {keys[1], 0, 1}, {keys[3], 0, 2}, {keys[4], 0, 3},
                              {keys[2], 0, 1}}),
            Rows());
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[5], keys[0], keys[1], keys[3], keys[4], keys[2]}), RowKeys());
}

TEST_F(ViewThreadTest, FlatSortOfThreadOrderComesBackExactly) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byThread, nsMsgViewSortOrder::ascending, kThreaded);
  treeView->ToggleOpenState(0);
  auto before = Rows();
  std::vector<uint32_t> flagsBefore;
  for (int32_t i = 0; i < RowCount(); i++) flagsBefore.push_back(static_cast<nsMsgDBView*>(view.get())->FlagsAt(i));
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byDate, nsMsgViewSortOrder::descending));
  EXPECT_EQ(6, RowCount());
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byThread, nsMsgViewSortOrder::ascending));
  EXPECT_EQ(before, Rows());
  for (int32_t i = 0; i < RowCount(); i++) EXPECT_EQ(flagsBefore[i], static_cast<nsMsgDBView*>(view.get())->FlagsAt(i));
}

// A reply chain deeper than a level can show: every reply keeps a level of
// at least 1 (level 256 read as 0 would make it pass for a thread top).
TEST_F(ViewThreadTest, DeepReplyChainStopsAtLevel255) {
  const int kDepth = 300;
  std::vector<Msg> m(kDepth);
  std::string refs;
  for (int i = 0; i < kDepth; i++) {
    m[i].id = "d" + std::to_string(i) + "@x";
    // References carry only the last few ids, as long chains do.
    m[i].references = i ? "d" + std::to_string(i - 1) + "@x" : "";
    m[i].subject = i ? "Re: deep" : "deep";
    m[i].body = "b\n";
  }
  MakeFolder(m);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  ASSERT_EQ(1, RowCount());
  ASSERT_EQ(NS_OK, treeView->ToggleOpenState(0));
  auto rows = Rows();
  ASSERT_EQ(size_t(kDepth), rows.size());
  for (int i = 1; i < kDepth; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::min(i, 255), rows[i].level);
  }
  int32_t parent = -2;
  treeView->GetParentIndex(kDepth - 1, &parent);
  EXPECT_GE(parent, 0);
}

// Parent links that form a loop (as re-parenting can leave them): listing
// unread messages walks up the parents to find a level and must stop.
TEST_F(ViewThreadTest, ParentLoopDoesNotHang) {
  auto m = TwoThreads();
  m[0].status = "0001";
  MakeFolder(m);
  Hdr(keys[3])->SetThreadParent(keys[4]);  // r4 <-> r5
  Hdr(keys[4])->SetThreadParent(keys[3]);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           kThreaded | nsMsgViewFlagsType::kUnreadOnly);
  auto rows = Rows();
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) EXPECT_LE(r.level, 255);
  // A new reply under the loop: its parent walk in the view ends too.
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           kThreaded | nsMsgViewFlagsType::kExpandAll);
  int32_t before = RowCount();
  AddHeader(900000, "Re: topic", 1767520800, keys[4]);
  EXPECT_EQ(before + 1, RowCount());
}

// A reply whose parent has no header is not reached from the top: the
// thread shows fewer rows than it counts, and closing it removes only its
// own rows, never the next thread's.
TEST_F(ViewThreadTest, OrphanedReplyLeavesTheNextThreadAlone) {
  MakeFolder(TwoThreads());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, kThreaded);
  Hdr(keys[2])->SetThreadParent(777777);
  ASSERT_EQ(NS_OK, treeView->ToggleOpenState(0));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[1], keys[3], keys[4], keys[5]}), RowKeys());
  ASSERT_EQ(NS_OK, treeView->ToggleOpenState(0));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[5]}), RowKeys());
}

}  // namespace
}  // namespace viewtest
