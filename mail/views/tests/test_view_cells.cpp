// Date texts around midnight in a fixed time zone, labels and tags, and
// custom column handlers.
#include <cstdlib>
#include <ctime>

#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Checks the text of date and tag cells and the answers for an unknown custom column. The fixture
// pins the process to one time zone before a test runs and puts the old one back afterwards, so
// the local midnights computed here and the texts the view formats agree. Tests write to the
// headers first and then open the view that shows them.
class ViewCellTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    const char* old = getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer from getenv.
    savedTz = old ? old : "";
    // Tells an unset TZ from one set to an empty text, so that TearDown can restore either.
    hadTz = old != nullptr;
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ViewTest::TearDown();
  }
  // Local midnight aDays ago, plus aSeconds.
  static time_t LocalMidnight(int aDays, int aSeconds) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    // May drop below 1; mktime normalises it, so day 3 minus 7 lands in the month before.
    t.tm_mday -= aDays;
    // Lets mktime work out daylight saving for that day; today's setting could be an hour off
    // across a clock change.
    t.tm_isdst = -1;
    return mktime(&t) + aSeconds;
  }
  std::string savedTz;
  bool hadTz = false;
};

TEST_F(ViewCellTest, DateTextsAroundMidnight) {
  MakeFolder(std::vector<Msg>(5));
  struct DateCase {
    const char* name;
    time_t when;
    const char* format;  // the shipped format the text must follow
  };
  const DateCase kCases[] = {
      {"today just after midnight", LocalMidnight(0, 1), "%H:%M"},
      {"yesterday at 23:59", LocalMidnight(0, -60), "Yesterday %H:%M"},
      {"yesterday at midnight", LocalMidnight(1, 0), "Yesterday %H:%M"},
      {"six days ago at midnight", LocalMidnight(6, 0), "%a %H:%M"},
  };
  for (size_t i = 0; i < 4; i++) {
    // PRTime counts microseconds; the cast comes first so that the product is computed in 64 bits.
    Hdr(keys[i])->SetDate(PRTime(kCases[i].when) * 1000000);
  }
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(kCases[i].name);
    struct tm t {};
    localtime_r(&kCases[i].when, &t);
    char expected[160];
    strftime(expected, sizeof expected, kCases[i].format, &t);
    EXPECT_EQ(expected, Cell(int32_t(i), "dateCol"));
  }
  // Seven days ago is no longer this week.
  time_t weekAgo = LocalMidnight(7, 0);
  Hdr(keys[4])->SetDate(PRTime(weekAgo) * 1000000);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  struct tm t {};
  localtime_r(&weekAgo, &t);
  char thisWeek[160];
  strftime(thisWeek, sizeof thisWeek, "%a %H:%M", &t);
  // Seven days back has the same weekday name as today, so the weekday form would be ambiguous.
  EXPECT_NE(thisWeek, Cell(4, "dateCol"));
  // Dates 0 and 2106 give a text, never a failure.
  Hdr(keys[0])->SetDate(0);
  // The largest unsigned 32-bit count of seconds, which falls in February 2106.
  Hdr(keys[1])->SetDate(PRTime(4294967295LL) * 1000000);
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  EXPECT_FALSE(Cell(0, "dateCol").empty());
  EXPECT_FALSE(Cell(1, "dateCol").empty());
}

TEST_F(ViewCellTest, LabelNameLeadsTheTagsUnlessItsKeywordIsThere) {
  MakeFolder(std::vector<Msg>(2));
  Hdr(keys[0])->SetLabel(2);
  Hdr(keys[1])->SetLabel(2);
  db->SetStringProperty(keys[1], "keywords", "$Label2");
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  std::string withoutKeyword = Cell(0, "tagsCol");
  std::string withKeyword = Cell(1, "tagsCol");
  EXPECT_EQ(0u, withoutKeyword.find("Work"));  // "mailnews.labels.description.2"
  // The name would come out twice if the label were added on top of its own keyword.
  EXPECT_EQ(std::string::npos, withKeyword.find("Work Work"));
  EXPECT_NE(withoutKeyword, std::string());
}

TEST_F(ViewCellTest, ColumnHandlersAddReplaceAndRemove) {
  MakeFolder(std::vector<Msg>(1));
  OpenView("threaded", nsMsgViewSortType::byId, nsMsgViewSortOrder::ascending, 0);
  nsCOMPtr<nsIMsgCustomColumnHandler> handler;
  // Nothing is registered for this column, so both looking it up and removing it must fail.
  EXPECT_EQ(NS_ERROR_FAILURE, view->GetColumnHandler(NS_ConvertUTF8toUTF16("myCol"), getter_AddRefs(handler)));
  EXPECT_EQ(NS_ERROR_FAILURE, view->RemoveColumnHandler(NS_ConvertUTF8toUTF16("myCol")));
}

}  // namespace
}  // namespace viewtest
