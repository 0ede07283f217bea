// Sorting a flat view of a real local folder: every sort type both ways,
// ties, the reversal shortcut, the secondary sort and "sortColumns".
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Sorts five messages whose fields rank them in different ways, and checks the rows as message
// numbers 0 to 4. SetUp adds junk scores, and Order turns the view's keys back into those numbers.
// A sort leaves traces in the view and in the folder's stored info, and an earlier column can
// decide later ties. The sequence of Sort calls is therefore part of what is tested, and the table
// test clears the stored columns and reopens the view for each case. The tie tests build smaller
// folders of their own.
std::vector<Msg> FiveMessages() {
  std::vector<Msg> m(5);
  m[0].from = "Carol <carol@example.org>";
  m[0].to = "Zoe <zoe@example.org>";
  m[0].subject = "banana";
  m[0].date = "Sat, 3 Jan 2026 10:00:00 +0000";
  m[0].priority = "2 (High)";
  // Body lengths of 500, 100, 300, 200 and 400 differ by far more than the headers do, so they
  // alone settle the size order 1, 3, 2, 4, 0.
  m[0].body = std::string(500, 'x') + "\n";
  m[1].from = "Alice <alice@example.org>";
  m[1].to = "Yan <yan@example.org>";
  m[1].subject = "cherry";
  m[1].date = "Thu, 1 Jan 2026 10:00:00 +0000";
  m[1].priority = "5 (Lowest)";
  // The only message with this status, which puts it alone at the front when unread is sorted
  // ascending.
  m[1].status = "0001";
  m[1].body = std::string(100, 'x') + "\n";
  m[2].from = "Bob <bob@example.org>";
  m[2].to = "Xia <xia@example.org>";
  m[2].subject = "apple";
  m[2].date = "Fri, 2 Jan 2026 10:00:00 +0000";
  m[2].priority = "3 (Normal)";
  m[2].status = "0004";
  m[2].body = std::string(300, 'x') + "\n";
  // Shares its author with message 1 and its subject with message 2, which gives both columns a
  // tie to settle.
  m[3].from = "Alice <alice@example.org>";
  m[3].to = "Wes <wes@example.org>";
  m[3].subject = "apple";
  m[3].date = "Mon, 5 Jan 2026 10:00:00 +0000";
  m[3].priority = "3 (Normal)";
  m[3].body = std::string(200, 'x') + "\n";
  m[4].from = "Dave <dave@example.org>";
  m[4].to = "Val <val@example.org>";
  m[4].subject = "date";
  m[4].date = "Sun, 4 Jan 2026 10:00:00 +0000";
  m[4].priority = "1 (Highest)";
  m[4].status = "0002";
  m[4].body = std::string(400, 'x') + "\n";
  return m;
}

class ViewSortTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    MakeFolder(FiveMessages());
    // Covers a number, text that is no number, no score at all, and zero. Ascending, the message
    // without a score comes first, then "abc" and "0" tie and go by key (1, 3), then 50 and 100.
    const char* scores[] = {"100", "abc", nullptr, "0", "50"};
    for (size_t i = 0; i < 5; i++)
      if (scores[i]) db->SetStringProperty(keys[i], "junkscore", scores[i]);
  }
  // Each case starts from a folder without recorded sort columns.
  void ForgetSortColumns() {
    nsCOMPtr<nsIDBFolderInfo> info;
    ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
    // The columns are kept with the folder, not the view, so reopening alone would let one case's
    // sort reach the next.
    info->SetProperty("sortColumns", nsString());
  }
  // Rows as indexes of FiveMessages.
  std::vector<int> Order() {
    std::vector<int> order;
    // A key the fixture doesn't know would come out as 5, one past the last message, and so fail
    // the comparison.
    for (nsMsgKey key : RowKeys()) order.push_back(int(std::find(keys.begin(), keys.end(), key) - keys.begin()));
    return order;
  }
};

struct SortCase {
  const char* name;
  nsMsgViewSortTypeValue type;
  nsMsgViewSortOrderValue order;
  std::vector<int> rows;
};

TEST_F(ViewSortTest, EverySortTypeBothWays) {
  using namespace nsMsgViewSortType;
  const auto asc = nsMsgViewSortOrder::ascending, desc = nsMsgViewSortOrder::descending;
  // Ties go by ascending key whichever way the column runs: "apple" gives 2 before 3 in both
  // subject cases. The date the view was opened with plays no part: flagged ascending ends in 0,
  // 1, 3, 4, where dates would give 1, 0, 4, 3.
  const SortCase kCases[] = {
      {"date asc", byDate, asc, {1, 2, 0, 4, 3}},
      {"date desc", byDate, desc, {3, 4, 0, 2, 1}},
      {"subject asc, equal subjects by key", bySubject, asc, {2, 3, 0, 1, 4}},
      {"subject desc, equal subjects by key", bySubject, desc, {4, 1, 0, 2, 3}},
      {"author asc", byAuthor, asc, {1, 3, 2, 0, 4}},
      {"author desc", byAuthor, desc, {4, 0, 2, 1, 3}},
      {"id asc", byId, asc, {0, 1, 2, 3, 4}},
      {"id desc", byId, desc, {4, 3, 2, 1, 0}},
      {"priority asc (highest first)", byPriority, asc, {4, 0, 2, 3, 1}},
      {"priority desc", byPriority, desc, {1, 2, 3, 0, 4}},
      {"status asc", byStatus, asc, {4, 1, 0, 2, 3}},
      {"size asc", bySize, asc, {1, 3, 2, 4, 0}},
      {"size desc", bySize, desc, {0, 4, 2, 3, 1}},
      {"flagged asc", byFlagged, asc, {2, 0, 1, 3, 4}},
      {"unread asc", byUnread, asc, {1, 0, 2, 3, 4}},
      {"unread desc", byUnread, desc, {0, 2, 3, 4, 1}},
      {"recipient asc", byRecipient, asc, {4, 3, 2, 1, 0}},
      {"junk status asc (abc counts as 0)", byJunkStatus, asc, {2, 1, 3, 4, 0}},
      {"junk status desc", byJunkStatus, desc, {0, 4, 1, 3, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ForgetSortColumns();
    // Both date cases ask for the type already in use. No two dates are equal, so reversing the
    // rows and sorting afresh give the same result.
    OpenView("threaded", byDate, asc, 0);
    ASSERT_EQ(NS_OK, view->Sort(c.type, c.order));
    EXPECT_EQ(c.rows, Order());
    nsMsgViewSortTypeValue type = 0;
    view->GetSortType(&type);
    EXPECT_EQ(c.type, type);
  }
}

TEST_F(ViewSortTest, SameTypeOtherOrderReversesRowsWithoutResorting) {
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  // Moves to a column with a tie first, so that the next call changes nothing but the order.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<int>{2, 3, 0, 1, 4}), Order());
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::descending));
  // A reversal: the two "apple" rows swap too, which a fresh sort (ties by
  // ascending key) would not do.
  EXPECT_EQ((std::vector<int>{4, 1, 0, 3, 2}), Order());
}

TEST_F(ViewSortTest, SecondarySortComesFromThePreviousColumn) {
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  // Subject, the column sorted just before, now settles equal authors. By key alone message 1
  // would come before 3, as in the table's author case.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byAuthor, nsMsgViewSortOrder::ascending));
  // Both Alice rows: "apple" (3) before "cherry" (1).
  EXPECT_EQ((std::vector<int>{3, 1, 2, 0, 4}), Order());
  // A date sort empties the list; the secondary keeps its value.
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending));
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::descending));
  nsCOMPtr<nsIDBFolderInfo> info;
  ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
  nsString columns;
  info->GetProperty("sortColumns", columns);
  // Each column takes two characters, its sort type and a digit for the order, with the latest
  // sort first: subject descending, then date ascending. The author sort is gone, since the date
  // sort emptied the list. The closing 0 ends the string.
  const PRUnichar expected[] = {0x13, '2', 0x12, '1', 0};
  EXPECT_EQ(nsString(expected), columns);
  int32_t sortType = 0, sortOrder = 0;
  // The current sort is also stored as separate numbers, apart from the column text.
  info->GetSortType(&sortType);
  info->GetSortOrder(&sortOrder);
  EXPECT_EQ(nsMsgViewSortType::bySubject, sortType);
  EXPECT_EQ(nsMsgViewSortOrder::descending, sortOrder);
  // Equal subjects now fall back on the date (ascending): 2 (2 Jan) before 3.
  EXPECT_EQ((std::vector<int>{4, 1, 0, 2, 3}), Order());
}

TEST_F(ViewSortTest, SortColumnsTextRoundTripsWithACustomColumn) {
  std::vector<nsMsgSortColumn> columns(2);
  columns[0].sortType = nsMsgViewSortType::byCustom;
  columns[0].sortOrder = nsMsgViewSortOrder::descending;
  columns[0].customId = NS_ConvertUTF8toUTF16("myCol");
  columns[1].sortType = nsMsgViewSortType::byDate;
  columns[1].sortOrder = nsMsgViewSortOrder::ascending;
  nsString text;
  MsgEncodeSortColumns(columns, text);
  // A custom column adds its id after the order digit and ends it with a carriage return, so the
  // decoder knows where the next column starts. The date column needs no such end.
  const PRUnichar expected[] = {0x22, '2', 'm', 'y', 'C', 'o', 'l', '\r', 0x12, '1', 0};
  EXPECT_EQ(nsString(expected), text);
  std::vector<nsMsgSortColumn> back;
  MsgDecodeSortColumns(text, back);
  ASSERT_EQ(2u, back.size());
  EXPECT_TRUE(back[0].SameAs(columns[0]));
  EXPECT_EQ(nsMsgViewSortOrder::descending, back[0].sortOrder);
  EXPECT_TRUE(back[1].SameAs(columns[1]));
  // A custom id without its carriage return runs to the end.
  const PRUnichar cut[] = {0x22, '1', 'a', 'b', 0};
  // back still holds two columns here, so the size of 1 below also shows that decoding replaces
  // the old contents.
  MsgDecodeSortColumns(nsString(cut), back);
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ(NS_ConvertUTF8toUTF16("ab"), back[0].customId);
}

TEST_F(ViewSortTest, PriorityNotSetSortsWithNormal) {
  // Set before the view opens. Message 2 is expected where the table has it with normal priority:
  // level with message 3 and ahead of it by key.
  Hdr(keys[2])->SetPriority(1);  // not set
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byPriority, nsMsgViewSortOrder::ascending));
  EXPECT_EQ((std::vector<int>{4, 0, 2, 3, 1}), Order());
}

TEST_F(ViewSortTest, RefusedSortTypeLeavesRowsAsTheyWere) {
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  // Taken before the refused calls, so the last check shows that they neither emptied nor
  // reordered the list.
  auto before = Order();
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->Sort(12, nsMsgViewSortOrder::ascending));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, view->Sort(36, nsMsgViewSortOrder::ascending));
  EXPECT_EQ(before, Order());
}

class ViewTieTest : public ViewTest {};

TEST_F(ViewTieTest, EqualDatesFollowTheSecondaryKeyOrder) {
  std::vector<Msg> m(3);
  m[0].subject = "b";
  m[1].subject = "a";
  m[2].subject = "c";
  // Equal dates leave the whole order to the secondary sort.
  for (auto& msg : m) msg.date = "Thu, 1 Jan 2026 10:00:00 +0000";
  MakeFolder(m);
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  // With no earlier sort the secondary is the key, ascending.
  EXPECT_EQ(keys, RowKeys());
  // Secondary by key descending: sort by key descending, then by subject
  // (key becomes the secondary), then by date (the list is emptied, the
  // secondary stays).
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byId, nsMsgViewSortOrder::descending));
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending));
  ASSERT_EQ(NS_OK, view->Sort(nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending));
  // Had subject become the secondary, the rows would read 1, 0, 2 for "a", "b", "c".
  EXPECT_EQ((std::vector<nsMsgKey>{keys[2], keys[1], keys[0]}), RowKeys());
}

TEST_F(ViewTieTest, NewHeaderGoesToItsSortedRow) {
  std::vector<Msg> m(3);
  m[0].date = "Thu, 1 Jan 2026 10:00:00 +0000";
  m[1].date = "Sat, 3 Jan 2026 10:00:00 +0000";
  m[2].date = "Mon, 5 Jan 2026 10:00:00 +0000";
  MakeFolder(m);
  OpenView("threaded", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  nsMsgKey added = 100000;
  // One hour after message 1 and before message 2 on 5 January, so it belongs at row 2.
  AddHeader(added, "new", 1767434400 /* 3 Jan 2026 10:00 */ + 3600);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0], keys[1], added, keys[2]}), RowKeys());
  // One row inserted at index 2 is the only call the tree may get: nothing else is redrawn.
  EXPECT_EQ((std::vector<nsTreeBoxCall>{{"RowCountChanged", 2, 1}}), TreeCalls());
}

}  // namespace
}  // namespace viewtest
