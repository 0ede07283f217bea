// A view follows its summary: headers changed, added and deleted, flat and
// threaded, its own changes not handled twice, and the summary closing.
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Changes a summary underneath an open view and checks both the rows and the exact calls the tree
// receives. The messages built here form one thread of two and one single message, so a flat view
// has three rows and a threaded, collapsed one has two. Tests change the summary directly, or
// through a view command, and then read TreeCalls, which hands over the recorded calls and starts
// afresh. Calls left over from setup steps must therefore be drained before the step under test.
std::vector<Msg> Three() {
  std::vector<Msg> m(3);
  m[0].id = "a@x";
  m[0].subject = "alpha";
  m[0].date = "Thu, 1 Jan 2026 10:00:00 +0000";
  m[1].id = "b@x";
  m[1].subject = "Re: alpha";
  // This reference puts the message under the first one as its reply.
  m[1].references = "a@x";
  m[1].date = "Fri, 2 Jan 2026 10:00:00 +0000";
  m[2].id = "c@x";
  m[2].subject = "gamma";
  m[2].date = "Sat, 3 Jan 2026 10:00:00 +0000";
  return m;
}

class ViewChangeTest : public ViewTest {
 protected:
  // Gives access to FlagsAt through the concrete class; the cast is unchecked and holds only while
  // view is an nsMsgDBView.
  nsMsgDBView* Base() { return static_cast<nsMsgDBView*>(view.get()); }
};

TEST_F(ViewChangeTest, FlagChangeKeepsViewBitsAndRepaintsTheThreadRow) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           nsMsgViewFlagsType::kThreadedDisplay);
  ASSERT_EQ(2, RowCount());
  // These bits describe the row, not the message, yet they share one flags word with message flags
  // such as Read. Copying new header flags over the whole word would lose them.
  uint32_t viewBits = nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed;
  ASSERT_EQ(viewBits, Base()->FlagsAt(0) & viewBits);
  ASSERT_EQ(NS_OK, db->MarkRead(keys[0], PR_TRUE, nullptr));
  EXPECT_EQ(viewBits | nsMsgMessageFlags::Read, Base()->FlagsAt(0) & (viewBits | nsMsgMessageFlags::Read));
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 0, 0}}), TreeCalls());
  // A hidden reply read: only its thread row is repainted.
  ASSERT_EQ(NS_OK, db->MarkRead(keys[1], PR_TRUE, nullptr));
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 0, 0}}), TreeCalls());
}

TEST_F(ViewChangeTest, OwnChangeIsNotHandledTwice) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  Select({2});
  TreeCalls();
  ASSERT_EQ(NS_OK, view->DoCommand(nsMsgViewCommandType::markMessagesRead));
  PRBool read = PR_FALSE;
  db->IsRead(keys[2], &read);
  EXPECT_TRUE(read);
  // One repaint only: handling the summary's notice of the view's own change as well would add a
  // second.
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 2, 2}}), TreeCalls());
}

TEST_F(ViewChangeTest, AddedHeadersFlatAndThreaded) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  // One minute after keys[1] and a day before keys[2], so by date the new header belongs at row 2.
  AddHeader(50000, "Re: alpha", 1767348000 /* 2 Jan 2026 10:00 */ + 60, keys[0]);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[1], 50000, keys[2]}), RowKeys());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"RowCountChanged", 2, 1}}), TreeCalls());

  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           nsMsgViewFlagsType::kThreadedDisplay);
  // A reply to a collapsed thread changes only the thread row.
  AddHeader(60000, "Re: alpha", 1767348000 + 120, keys[1]);
  EXPECT_EQ(2, RowCount());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"InvalidateRange", 0, 0}}), TreeCalls());
  // In an open thread it is inserted under its parent, one level deeper.
  treeView->ToggleOpenState(0);
  // Drops the calls made by opening the thread.
  TreeCalls();
  // The parent keys[1] is itself a reply at level 1, which puts this header at level 2.
  AddHeader(70000, "Re: alpha", 1767348000 + 180, keys[1]);
  auto rows = Rows();
  auto at = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.key == 70000; });
  ASSERT_NE(rows.end(), at);
  EXPECT_EQ(2, at->level);
  // A new thread goes after the thread tops with smaller keys.
  AddHeader(80000, "fresh", 1767348000 + 240);
  EXPECT_EQ(80000u, RowKeys().back());
}

TEST_F(ViewChangeTest, HeaderOfAnIgnoredThreadMakesNoRow) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  nsCOMPtr<nsIMsgThread> thread;
  db->GetThreadContainingMsgHdr(Hdr(keys[0]), getter_AddRefs(thread));
  ASSERT_TRUE(thread);
  nsMsgKey threadKey = nsMsgKey_None;
  thread->GetThreadKey(&threadKey);
  ASSERT_EQ(NS_OK, db->MarkThreadIgnored(thread, threadKey, PR_TRUE, nullptr));
  // Counted after the thread is ignored, so that only the effect of the new header is measured.
  int32_t before = RowCount();
  AddHeader(50000, "Re: alpha", 1767348000 + 60, keys[0]);
  EXPECT_EQ(before, RowCount());
}

TEST_F(ViewChangeTest, DeletedHeadersLeaveTheRows) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  // The null argument names no instigator, so the view treats this as a change made by someone
  // else.
  ASSERT_EQ(NS_OK, db->DeleteMessage(keys[1], nullptr, PR_TRUE));
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[2]}), RowKeys());
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"RowCountChanged", 1, -1}}), TreeCalls());
}

TEST_F(ViewChangeTest, RemovingTheTopOfACollapsedThreadShowsTheOtherMessage) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending,
           nsMsgViewFlagsType::kThreadedDisplay);
  ASSERT_EQ(NS_OK, db->DeleteMessage(keys[0], nullptr, PR_TRUE));
  // Still two rows: the hidden reply takes over the row of the deleted top.
  ASSERT_EQ(2, RowCount());
  EXPECT_EQ(keys[1], RowKeys()[0]);
  uint32_t flags = Base()->FlagsAt(0);
  EXPECT_TRUE(flags & nsMsgViewRowFlags::ThreadTop);
  // One message is left in the thread, so there is nothing to expand.
  EXPECT_FALSE(flags & (nsMsgViewRowFlags::HasChildren | nsMsgViewRowFlags::Collapsed));
}

TEST_F(ViewChangeTest, SummaryClosingEmptiesTheView) {
  MakeFolder(Three());
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  ASSERT_EQ(NS_OK, db->ForceClosed());
  db = nullptr;
  EXPECT_EQ(0, RowCount());
  // All three rows are reported in one call, starting at row 0.
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"RowCountChanged", 0, -3}}), TreeCalls());
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16("subjectCol"), 0);
  nsString text;
  EXPECT_EQ(NS_MSG_INVALID_DBVIEW_INDEX, treeView->GetCellText(0, col, text));
  nsCOMPtr<nsIMsgDatabase> none;
  // The view must have let go of the summary too, not just emptied its rows.
  view->GetDb(getter_AddRefs(none));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace viewtest
