// The grouped view over a real local folder: age groups in local time
// around a fixed "now", header rows with their counts, grouping by
// author and subject, the saved expansion of date groups, deletes, new
// mail and the rebuild when the day changes.
#include <cstdlib>
#include <ctime>

#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsISupportsArray.h"
#include "nsMsgGroupView.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// 10 Jan 2026 12:00 local time.
time_t LocalNoon(int aDay) {
  // tm_year counts from 1900, so 126 is 2026, and tm_mon 0 is January. With tm_isdst at -1, mktime
  // works out summer time itself from the zone in TZ, so the result is right only after SetUp has
  // set the zone.
  struct tm tm = {};
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = aDay;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

time_t LocalMidnight(int aDay) {
  struct tm tm = {};
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = aDay;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// The date is written in UTC with a matching "+0000", so the header means the same instant in any
// zone. Noon in Berlin in January comes out as 11:00:00 +0000.
std::string RfcDate(time_t aWhen) {
  struct tm tm = {};
  gmtime_r(&aWhen, &tm);
  char text[64];
  strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

class GroupViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    // The old value is copied because setenv may overwrite the memory that getenv pointed to.
    // hadTz is kept apart so that an unset TZ is unset again later, not set to an empty string.
    if (tz) oldTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The zone must be in force before this line, as LocalNoon depends on it. The view counts in
    // microseconds, and the cast comes before the multiplication so that it is done in 64 bits.
    nsMsgGroupView::SetNowForTesting(int64_t(LocalNoon(10)) * 1000000);
  }
  void TearDown() override {
    ViewTest::TearDown();
    nsMsgGroupView::SetNowForTesting(0);
    if (hadTz) setenv("TZ", oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool hadTz = false;
  std::string oldTz;
  // Today, yesterday 23:59, six days before last midnight, 13 days and a
  // second before it, and one more today read.
  std::vector<Msg> AgedMessages() {
    const time_t midnight = LocalMidnight(10);
    // With now at noon on 10 January these are 10 January 11:00, 9 January 23:59, 4 January 00:00,
    // 27 December 23:59:59 and 10 January 11:59. The third sits on the first second of the last
    // seven days. The fourth misses the start of the last fourteen, 28 December 00:00, by one
    // second and so is older.
    std::vector<time_t> when = {LocalNoon(10) - 3600, midnight - 60, midnight - 6 * 86400,
                                midnight - 13 * 86400 - 1, LocalNoon(10) - 60};
    std::vector<Msg> m(when.size());
    for (size_t i = 0; i < m.size(); i++) {
      m[i].subject = "msg " + std::to_string(i);
      m[i].date = RfcDate(when[i]);
      // Messages 0, 2 and 4 are Alice's, 1 and 3 Bob's. As message 4 is read, grouping by author
      // gives "Alice (2/3)" and "Bob (2/2)".
      m[i].from = i % 2 ? "Bob <bob@example.org>" : "Alice <alice@example.org>";
    }
    m[4].status = "0001";  // read
    return m;
  }
  std::vector<std::string> Properties(int32_t aRow) {
    nsCOMPtr<nsISupportsArray> props;
    NS_NewISupportsArray(getter_AddRefs(props));
    treeView->GetRowProperties(aRow, props);
    uint32_t n = 0;
    props->Count(&n);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIAtom> atom;
      props->QueryElementAt(i, NS_GET_IID(nsIAtom), getter_AddRefs(atom));
      nsString name;
      if (atom) atom->ToString(name);
      out.push_back(NS_ConvertUTF16toUTF8(name).get());
    }
    return out;
  }
};

TEST_F(GroupViewTest, RefusedSortTypes) {
  MakeFolder(AgedMessages());
  for (nsMsgViewSortTypeValue type : {17, 21, 22, 25}) {
    nsresult rv = NS_OK;
    OpenView("group", type, nsMsgViewSortOrder::ascending, 0, &rv);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, rv) << type;
  }
}

TEST_F(GroupViewTest, AgeGroupsWithHeaderRows) {
  MakeFolder(AgedMessages());
  OpenView("group", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  nsMsgViewFlagsTypeValue flags = 0;
  view->GetViewFlags(&flags);
  // Both bits of 0x41 have to be set; other view flags are ignored.
  EXPECT_EQ(0x41, flags & 0x41);
  // Four groups, collapsed, oldest first.
  ASSERT_EQ(4, RowCount());
  // The brackets hold unread and total. Today has messages 0 and 4, of which 4 is read, hence
  // "(1/2)".
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 7 Days (1/1)", "Yesterday (1/1)", "Today (1/2)"}),
            Column("subjectCol"));
  EXPECT_EQ((std::vector<std::string>{"1", "1", "1", "2"}), Column("totalCol"));
  EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), Column("senderCol"));
  for (int32_t i = 0; i < 4; i++) {
    // The mask picks the bits under test, so a header row may carry others without failing here.
    EXPECT_EQ(nsMsgViewRowFlags::Dummy | nsMsgViewRowFlags::ThreadTop | nsMsgViewRowFlags::HasChildren |
                  nsMsgViewRowFlags::Collapsed,
              static_cast<nsMsgDBView*>(view.get())->FlagsAt(nsMsgViewIndex(i)) & 0x68000020u);
    EXPECT_EQ(std::vector<std::string>{"dummy"}, Properties(i));
  }
  // Expanded, a group lists its messages at level 1 in date order.
  treeView->ToggleOpenState(3);
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 7 Days (1/1)", "Yesterday (1/1)", "Today (1/2)",
                                      "msg 0", "msg 4"}),
            Column("subjectCol"));
  EXPECT_EQ(1, Rows()[4].level);
  EXPECT_NE(std::vector<std::string>{"dummy"}, Properties(4));
}

TEST_F(GroupViewTest, DateGroupsStayExpandedAcrossReopen) {
  MakeFolder(AgedMessages());
  OpenView("group", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  // Row 2 is the "Yesterday" header while all groups are collapsed. Opening a group above it would
  // shift the row numbers.
  treeView->ToggleOpenState(2);  // yesterday
  CloseView();
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  uint32_t mask = 0;
  info->GetUint32Property("dateGroupFlags", 0, &mask);
  // Exactly one bit is set, for the one group that was open. The value is read after the view has
  // closed, so it comes from the folder's database and not from the view.
  EXPECT_EQ(1u << 2, mask);
  OpenView("group", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 7 Days (1/1)", "Yesterday (1/1)", "msg 1",
                                      "Today (1/2)"}),
            Column("subjectCol"));
}

TEST_F(GroupViewTest, ByAuthor) {
  MakeFolder(AgedMessages());
  OpenView("group", nsMsgViewSortType::byAuthor, nsMsgViewSortOrder::ascending, 0);
  EXPECT_EQ((std::vector<std::string>{"Alice (2/3)", "Bob (2/2)"}), Column("subjectCol"));
}

TEST_F(GroupViewTest, BySubjectWithoutHeaderRows) {
  std::vector<Msg> m = AgedMessages();
  // Messages 0, 1 and 3 now share a subject, so five messages make three groups. The rows show
  // real messages, which is why no count follows the subject.
  m[1].subject = "msg 0";
  m[3].subject = "msg 0";
  MakeFolder(m);
  OpenView("group", nsMsgViewSortType::bySubject, nsMsgViewSortOrder::ascending, 0);
  // Each subject's first message leads its group.
  EXPECT_EQ((std::vector<std::string>{"msg 0", "msg 2", "msg 4"}), Column("subjectCol"));
  for (int32_t i = 0; i < RowCount(); i++)
    EXPECT_EQ(0u, static_cast<nsMsgDBView*>(view.get())->FlagsAt(nsMsgViewIndex(i)) & nsMsgViewRowFlags::Dummy);
}

TEST_F(GroupViewTest, DeletingTheLastMessageRemovesItsHeaderRow) {
  MakeFolder(AgedMessages());
  OpenView("group", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  treeView->ToggleOpenState(2);
  // Four headers plus the one message under "Yesterday".
  ASSERT_EQ(5, RowCount());
  // The message is deleted in the database and not through the view, so the view has to hear of it
  // by notification. Its group falls empty, and both the message row and the header must go.
  ASSERT_EQ(NS_OK, db->DeleteMessage(keys[1], nullptr, PR_TRUE));
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 7 Days (1/1)", "Today (1/2)"}),
            Column("subjectCol"));
  auto* group = static_cast<nsMsgGroupView*>(view.get());
  EXPECT_EQ(3u, group->GroupCount());
}

TEST_F(GroupViewTest, NewMailJoinsItsGroupAndTheDayChangeRebuilds) {
  MakeFolder(AgedMessages());
  OpenView("group", nsMsgViewSortType::byDate, nsMsgViewSortOrder::ascending, 0);
  treeView->ToggleOpenState(3);
  // The date is 30 seconds before noon, later than message 4 at 11:59, so it lands last in the
  // open group. It is unread, which moves the header from (1/2) to (2/3).
  AddHeader(90000, "fresh", uint32_t(LocalNoon(10) - 30));
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 7 Days (1/1)", "Yesterday (1/1)", "Today (2/3)",
                                      "msg 0", "msg 4", "fresh"}),
            Column("subjectCol"));
  // Past midnight the next notification regroups everything.
  nsMsgGroupView::SetNowForTesting(int64_t(LocalNoon(11)) * 1000000);
  AddHeader(90500, "tomorrow", uint32_t(LocalNoon(11) - 30));
  // With now on 11 January the last seven days begin on 5 January, so message 2 of the 4th drops
  // into "Last 14 Days". Message 1 of the 9th moves to "Last 7 Days", and messages 0, 4 and
  // "fresh" become "Yesterday (2/3)".
  std::vector<std::string> subjects = Column("subjectCol");
  ASSERT_FALSE(subjects.empty());
  // Today's messages of before are yesterday's now; the group that was
  // open (today's) is open again.
  EXPECT_EQ((std::vector<std::string>{"Older Messages (1/1)", "Last 14 Days (1/1)", "Last 7 Days (1/1)",
                                      "Yesterday (2/3)", "Today (1/1)", "tomorrow"}),
            subjects);
}

// A group without a known root picks the last message without a parent,
// and says so in the log, not on the program's standard output.
TEST_F(GroupViewTest, RootOfAGroupWithoutRootKey) {
  MakeFolder(AgedMessages());
  nsCOMPtr<nsMsgGroupThread> thread = new nsMsgGroupThread(db);
  // The keys are put straight into the thread and no root key is set. None of these messages has a
  // parent, so the last slot, keys[3] at index 2, must be chosen.
  thread->mKeys = {keys[2], keys[0], keys[3]};
  testing::internal::CaptureStdout();
  int32_t index = -1;
  nsCOMPtr<nsIMsgDBHdr> root;
  ASSERT_EQ(NS_OK, thread->GetRootHdr(&index, getter_AddRefs(root)));
  // Fetching the text also ends the capture, so this call is needed to give standard output back
  // to the later tests.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(2, index);
  // The choice is remembered in the thread as well as returned.
  EXPECT_EQ(keys[3], thread->mRootKey);
  // Accessors of the slots.
  nsMsgKey key = 0;
  // Index 3 is one past the three slots. The two accessors report it with different codes, so
  // callers cannot test both in the same way.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, thread->GetChildKeyAt(3, &key));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  EXPECT_EQ(nsresult(0x80550008), thread->GetChildAt(3, getter_AddRefs(hdr)));
  nsCString subject;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, thread->GetSubject(subject));
}

}  // namespace
}  // namespace viewtest
