// The msgview driver's searching views over an mbox, against Python's
// reading of the same mbox: the search view lists the hits in file order
// with their folder, the quick search sorts them, the grouped view shows
// header rows; and the usage rules of terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "tw_testing.h"

namespace {

// Splits lines at tabs. Reading up to a tab drops an empty last field, so a line that ends in a
// tab gets that field added back: "a\t" gives "a" and "". An empty line gives no fields at all, so
// check the size before indexing.
std::vector<std::vector<std::string>> Fields(const std::string& aText) {
  std::vector<std::vector<std::string>> lines;
  std::stringstream ss(aText);
  std::string line;
  while (std::getline(ss, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string field;
    while (std::getline(ls, field, '\t')) f.push_back(field);
    if (!line.empty() && line.back() == '\t') f.push_back("");
    lines.push_back(f);
  }
  return lines;
}

// The key stays text because it is only compared with the driver's output. The date is a number so
// that the tests can sort by it.
struct Msg {
  std::string key, subject;
  long long date;
};

class MsgviewSearchDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir = std::string(TW_TestProfileDir()) + "/msgview-search-" + std::to_string(++n);
    twtools::Run({"/bin/mkdir", "-p", dir});
    mbox = dir + "/in.mbox";
    // Messages 0, 2 and 3 contain "report", on 4, 2 and 9 January. File order is thus 0, 2, 3,
    // ascending date 2, 0, 3 and descending date 3, 0, 2. All three differ, so a test that expects
    // one of them fails on the others.
    const char* subjects[] = {"Weekly REPORT", "lunch", "report (final)", "reports due", "nothing"};
    const int days[] = {4, 1, 2, 9, 3};
    std::string text;
    for (int i = 0; i < 5; i++)
      text += "From - Thu Jan  1 10:00:00 2026\nFrom: W" + std::to_string(i % 2) + " <w@x>\nSubject: " + subjects[i] +
              "\nDate: Thu, " + std::to_string(days[i]) + " Jan 2026 10:00:00 +0000\nMessage-ID: <" +
              std::to_string(i) + "@x>\n\nbody\n\n";
    std::ofstream(mbox, std::ios::binary) << text;
    // The oracle runs once per test, and its rows stay in file order in "all". Its output is key,
    // date, subject, so the fields are taken in another order below.
    auto r = twtools::Run({"/usr/bin/python3", std::string(TW_TEST_DATA) + "/view_oracle.py", mbox});
    ASSERT_EQ(0, r.status) << r.err;
    for (const auto& f : Fields(r.out))
      if (f.size() >= 3) all.push_back({f[0], f[2], std::stoll(f[1])});
    // The tests take their expected counts from this list, so an incomplete one must stop the test
    // here.
    ASSERT_EQ(5u, all.size());
  }
  // Python's subjects, the term "subject contains report" applied as the
  // matcher does (case-insensitive).
  std::vector<Msg> Reports() {
    std::vector<Msg> out;
    for (const Msg& m : all) {
      // Works on a lowercase copy, so the returned message keeps its subject as written for the
      // comparison with the driver's column. "Weekly REPORT", "report (final)" and "reports due"
      // are found, in file order.
      std::string lower = m.subject;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find("report") != std::string::npos) out.push_back(m);
    }
    return out;
  }
  twtools::RunResult Msgview(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), TW_MSGVIEW);
    return twtools::Run(aArgs);
  }
  std::string dir, mbox;
  std::vector<Msg> all;
};

TEST_F(MsgviewSearchDriverTest, SearchListsHitsInFileOrderWithTheirFolder) {
  // date:desc is asked for on purpose. If the search view followed it, the first key would be that
  // of message 3 and not of message 0.
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mbox, "--view", "search", "--sort", "date:desc", "--columns",
                    "subjectCol", "--term", "AND (subject,contains,report)"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Fields(r.out);
  std::vector<Msg> want = Reports();
  // One line per hit, then the closing "done" line.
  ASSERT_EQ(want.size() + 1, lines.size()) << r.out;
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    // Only the subject column is requested, at field 5. The search view adds the location after
    // it, at field 6.
    ASSERT_GE(lines[i].size(), 7u);
    EXPECT_EQ(want[i].key, lines[i][3]);
    EXPECT_EQ(want[i].subject, lines[i][5]);
    EXPECT_EQ("msgview", lines[i][6]) << "the location column";
  }
  EXPECT_EQ((std::vector<std::string>{"done", "00000000"}), lines.back());
}

TEST_F(MsgviewSearchDriverTest, QuickSearchSortsItsHits) {
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mbox, "--view", "quicksearch", "--sort", "date:desc",
                    "--columns", "subjectCol", "--term", "AND (subject,contains,report)"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<Msg> want = Reports();
  // Newest first: the hits of 9, 4 and 2 January.
  std::stable_sort(want.begin(), want.end(), [](const Msg& a, const Msg& b) { return a.date > b.date; });
  auto lines = Fields(r.out);
  ASSERT_EQ(want.size() + 1, lines.size()) << r.out;
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(want[i].key, lines[i][3]) << i;
  EXPECT_EQ("done", lines.back()[0]);
  // Without terms: the whole folder and no done line.
  r = Msgview({"--profile", dir + "/q", "--mbox", mbox, "--view", "quicksearch", "--sort", "date:desc", "--columns",
               "subjectCol"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Fields(r.out);
  EXPECT_EQ(all.size(), lines.size());
  EXPECT_EQ("row", lines.back()[0]);
}

TEST_F(MsgviewSearchDriverTest, GroupShowsHeaderRows) {
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mbox, "--view", "group", "--sort", "author:asc", "--columns",
                    "subjectCol,totalCol"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Fields(r.out);
  // Only the two group headers are printed, one per sender. The five messages below them get no
  // rows.
  ASSERT_EQ(2u, lines.size()) << r.out;
  for (const auto& f : lines) {
    ASSERT_GE(f.size(), 9u);
    EXPECT_EQ("dummy", f[7]);
    EXPECT_EQ("dummy", f[8]);
  }
  // The count text " (3/3)" is six characters long, so only the end of the header is compared and
  // the group's name is left open.
  EXPECT_EQ(" (3/3)", lines[0][5].substr(lines[0][5].size() - 6));
  EXPECT_EQ("3", lines[0][6]);
  EXPECT_EQ(" (2/2)", lines[1][5].substr(lines[1][5].size() - 6));
}

TEST_F(MsgviewSearchDriverTest, TermUsage) {
  // An empty err means that only the exit status is checked. Status 2 stands for options that
  // don't go together, and 1 for terms that were accepted as options but then failed to parse or
  // to run.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--view", "search", "--sort", "date:asc"}, 2, ""},
      {{"--view", "group", "--sort", "author:asc", "--term", "AND (subject,contains,x)"}, 2, ""},
      {{"--view", "threaded", "--sort", "date:asc", "--scope", "mailbox://nobody@Local%20Folders/msgview"}, 2, ""},
      {{"--view", "search", "--sort", "date:asc", "--term", "AND (subject,sounds like,x)"}, 1,
       "msgview: 0x80070057 terms\n"},
      // A pair local folders cannot evaluate: refused before any listener hears.
      {{"--view", "search", "--sort", "date:asc", "--term", "AND (size,begins with,5)", "--scope",
        "mailbox://nobody@Local%20Folders/msgview"},
       1, "msgview: 0x80550011 Search\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a new profile, u0, u1 and so on, so a folder left by one case can't change
    // the result of the next.
    std::vector<std::string> args = {"--profile", dir + "/u" + std::to_string(n++), "--mbox", mbox};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Msgview(args);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(c.err, r.err);
      EXPECT_EQ("", r.out) << "no rows";
    }
  }
}

TEST_F(MsgviewSearchDriverTest, MailViewsListedSavedAndSearched) {
  std::string profile = dir + "/mv";
  // Listing the mail views needs neither an mbox nor a view. All runs of this test share one
  // profile, because each one checks what an earlier one saved.
  auto r = Msgview({"--profile", profile, "--list-mail-views"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Fields(r.out);
  ASSERT_EQ(5u, lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    ASSERT_EQ(5u, lines[i].size());
    EXPECT_EQ("mailview", lines[i][0]);
    EXPECT_EQ(std::to_string(i), lines[i][1]);
  }
  // Field 2 is the stored name. The pretty form would be "Not Junk Mail".
  EXPECT_EQ("Not Junk", lines[3][2]);
  // The save runs first, replacing a view of that name; a new name appends.
  r = Msgview({"--profile", profile, "--list-mail-views", "--save-mail-view", "Not Junk",
               "AND (subject,contains,report)"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Fields(r.out);
  ASSERT_EQ(5u, lines.size());
  // The replaced view keeps its place at index 3 and the list still has five entries, so nothing
  // was appended.
  EXPECT_EQ("AND (subject,contains,report)", lines[3][4]);
  r = Msgview({"--profile", profile, "--save-mail-view", "Bob", "AND (from,contains,\"bob (work)\") OR (subject,is,x)"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  r = Msgview({"--profile", profile, "--list-mail-views"});
  lines = Fields(r.out);
  ASSERT_EQ(6u, lines.size());
  // The new view lands at index 5. Its condition comes back character for character, with the
  // quotes around the value that contains parentheses.
  EXPECT_EQ((std::vector<std::string>{"mailview", "5", "Bob", "Bob",
                                      "AND (from,contains,\"bob (work)\") OR (subject,is,x)"}),
            lines[5]);
  // A search by a mail view's terms.
  r = Msgview({"--profile", profile, "--mbox", mbox, "--view", "search", "--sort", "date:asc", "--columns",
               "subjectCol", "--mail-view", "Not Junk"});
  ASSERT_EQ(0, r.status) << r.err;
  // "Not Junk" was replaced above, so this search looks for "report" in the subject: three hits
  // and the done line make four.
  EXPECT_EQ(Reports().size() + 1, Fields(r.out).size());
  struct Case {
    std::vector<std::string> args;
  } usage[] = {{{"--profile", profile, "--list-mail-views", "--view", "search"}},
               {{"--profile", profile, "--mbox", mbox, "--view", "search", "--sort", "date:asc", "--mail-view",
                 "Not Junk", "--term", "AND (subject,contains,x)"}},
               {{"--profile", profile, "--mbox", mbox, "--view", "group", "--sort", "date:asc", "--mail-view",
                 "Not Junk"}}};
  for (const Case& c : usage) EXPECT_EQ(2, Msgview(c.args).status);
}

// A virtual folder saved on first use over the given scope and terms, then
// reused with its own: the rows, the done line and its counts.
TEST_F(MsgviewSearchDriverTest, CrossFolderViewOfASavedSearch) {
  std::string profile = dir + "/vf";
  const std::string scope = "mailbox://nobody@Local%20Folders/msgview";
  std::vector<Msg> want = Reports();
  std::stable_sort(want.begin(), want.end(), [](const Msg& a, const Msg& b) { return a.date < b.date; });
  auto r = Msgview({"--profile", profile, "--mbox", mbox, "--view", "xfvf", "--virtual", "Reports", "--sort",
                    "date:asc", "--columns", "subjectCol", "--scope", scope, "--term",
                    "AND (subject,contains,report)"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Fields(r.out);
  // Three rows, the done line and the counts line, five in all.
  ASSERT_EQ(want.size() + 2, lines.size()) << r.out;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(want[i].key, lines[i][3]) << i;
    EXPECT_EQ("msgview", lines[i][6]);
  }
  EXPECT_EQ((std::vector<std::string>{"done", "00000000"}), lines[want.size()]);
  const std::string total = std::to_string(want.size());
  EXPECT_EQ((std::vector<std::string>{"counts", total, total}), lines.back());
  // Saved: other terms given now are ignored.
  r = Msgview({"--profile", profile, "--view", "xfvf", "--virtual", "Reports", "--sort", "date:asc", "--columns",
               "subjectCol", "--term", "AND (subject,contains,lunch)"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(want.size() + 2, Fields(r.out).size()) << r.out;
  // Not saved and without scope or terms: bad usage.
  EXPECT_EQ(2, Msgview({"--profile", profile, "--view", "xfvf", "--virtual", "Other", "--sort", "date:asc"}).status);
  EXPECT_EQ(2, Msgview({"--profile", profile, "--view", "xfvf", "--sort", "date:asc"}).status);
}

// The driver's local time is UTC while one lives; TZ as it was after.
struct UtcForTheDriver {
  // The old value is copied before setenv, which may invalidate the pointer from getenv. An unset
  // TZ is remembered apart from an empty one, because the destructor has to remove the variable
  // again and not set it to "".
  UtcForTheDriver() {
    const char* tz = getenv("TZ");
    had = tz != nullptr;
    old = tz ? tz : "";
    setenv("TZ", "UTC", 1);
  }
  ~UtcForTheDriver() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
  }
  bool had = false;
  std::string old;
};

// --now sets the clock of the age groups: the newest message (9 Jan) is
// today on 9 Jan and yesterday on 10 Jan, both at noon UTC.
TEST_F(MsgviewSearchDriverTest, NowSetsTheAgeGroupsClock) {
  // 1767960000 is 9 January 2026, 12:00 UTC, and 1768046400 is exactly 86400 seconds later. Noon
  // keeps both clocks well away from midnight, where the day would change.
  struct Case {
    const char* now;
    const char* last;
  } cases[] = {{"1767960000", "Today"}, {"1768046400", "Yesterday"}};
  // Has to be alive while the driver runs, since the driver reads TZ from the environment it is
  // started with.
  UtcForTheDriver utc;
  for (const Case& c : cases) {
    auto r = Msgview({"--profile", dir + "/now" + c.now, "--mbox", mbox, "--view", "group", "--sort", "date:asc",
                      "--columns", "subjectCol", "--now", c.now});
    ASSERT_EQ(0, r.status) << r.err;
    auto lines = Fields(r.out);
    ASSERT_FALSE(lines.empty());
    // Groups ascend by date, so the last header is that of the newest message, which is alone in
    // its group.
    EXPECT_EQ(std::string(c.last) + " (1/1)", lines.back()[5]) << c.now;
  }
}

// --now sets the date texts' clock too: the newest message (9 Jan 10:00)
// reads as today's time on 9 Jan and as yesterday on 10 Jan, the 4 Jan one
// by its weekday; in a later year both are whole dates.
TEST_F(MsgviewSearchDriverTest, NowSetsTheDateTextsClock) {
  // The third clock, 1800000000, is 15 January 2027, 08:00 UTC. The weekday is worked out from the
  // date: 4 January 2026 is a Sunday, whatever day name the header gives. On 10 January it is six
  // days back and still shown by weekday.
  struct Case {
    const char* now;
    const char* fourth;
    const char* ninth;
  } cases[] = {{"1767960000", "Sun 10:00", "10:00"},
               {"1768046400", "Sun 10:00", "Yesterday 10:00"},
               {"1800000000", "04/01/2026 10:00", "09/01/2026 10:00"}};
  UtcForTheDriver utc;
  for (const Case& c : cases) {
    auto r = Msgview({"--profile", dir + "/date" + c.now, "--mbox", mbox, "--view", "threaded", "--sort", "date:asc",
                      "--columns", "dateCol", "--now", c.now});
    ASSERT_EQ(0, r.status) << r.err;
    auto lines = Fields(r.out);
    ASSERT_EQ(5u, lines.size()) << r.out;
    // Sorted by date the rows are 1, 2, 3, 4 and 9 January, so index 3 is the fourth and index 4
    // the ninth. Whole dates put the day before the month.
    EXPECT_EQ(c.fourth, lines[3][5]) << c.now;
    EXPECT_EQ(c.ninth, lines[4][5]) << c.now;
  }
}

}  // namespace
