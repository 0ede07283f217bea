// The msgview driver against Python's mailbox and email modules over the
// same mbox: flat order by date, reply trees, counts, raw fields; its
// usage and failure lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "tw_testing.h"

namespace {

// Splits the driver's output into lines and tab-separated fields. Empty fields are kept, so the
// field positions stay fixed: "a\t\tb\t" gives "a", "", "b" and "". An empty line gives one empty
// field.
std::vector<std::vector<std::string>> Lines(const std::string& aText) {
  std::vector<std::vector<std::string>> lines;
  std::stringstream ss(aText);
  std::string line;
  while (std::getline(ss, line)) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
      size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

// One line of the oracle script's output, in the order key, date, subject, root. Messages of one
// reply tree share the same root value.
struct OracleRow {
  uint32_t key;
  long long date;
  std::string subject;
  uint32_t root;
};

class MsgviewDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts up over all tests of this process, so each one gets its own directory and no test
    // sees a profile that another has filled.
    static int n = 0;
    dir = std::string(TW_TestProfileDir()) + "/msgview-" + std::to_string(++n);
    twtools::Run({"/bin/mkdir", "-p", dir});
    mboxPath = dir + "/in.mbox";
    // Three threads, dates out of file order, one reply chain three deep.
    struct M {
      const char* id;
      const char* refs;
      const char* subject;
      int day;
      const char* status;
    };
    // File order is a1, b1, a2, c1, a3, b2, while date order is b1, c1, b2, a1, a2, a3, so a view
    // that doesn't sort is noticed. a1 has status 0001 and counts as read, which the navigation
    // test relies on.
    const M kMsgs[] = {
        {"a1@x", "", "apples", 5, "0001"},        {"b1@x", "", "bananas", 2, "0000"},
        {"a2@x", "a1@x", "Re: apples", 6, "0000"}, {"c1@x", "", "caf\xc3\xa9", 3, "0000"},
        {"a3@x", "a1@x a2@x", "Re: apples", 9, "0000"}, {"b2@x", "b1@x", "Re: bananas", 4, "0001"},
    };
    std::string text;
    for (const auto& m : kMsgs) {
      text += "From - Thu Jan  1 10:00:00 2026\nX-Divovid-Status: " + std::string(m.status) +
              "\nFrom: Writer <w@x>\nTo: Reader <r@x>\nSubject: " + m.subject + "\nDate: Thu, " +
              std::to_string(m.day) + " Jan 2026 10:00:00 +0000\nMessage-ID: <" + m.id + ">\n";
      // A message without references gets no such header and starts a thread. For a3 the line
      // becomes "References: <a1@x> <a2@x>", the oldest ancestor first and the direct parent last.
      if (*m.refs) {
        text += "References:";
        std::stringstream refs(m.refs);
        std::string r;
        while (refs >> r) text += " <" + r + ">";
        text += "\n";
      }
      // The first empty line ends the headers. The one after the body separates this message from
      // the next "From " line, as the mbox format wants.
      text += "\nbody\n\n";
    }
    std::ofstream(mboxPath, std::ios::binary) << text;
  }

  // Runs the Python script over an mbox and parses its rows. A failed run is only recorded with
  // EXPECT, because ASSERT can't be used in a function that returns a value. The callers then
  // compare the number of rows before they use them.
  std::vector<OracleRow> Oracle(const std::string& aMbox) {
    auto r = twtools::Run({"/usr/bin/python3", std::string(TW_TEST_DATA) + "/view_oracle.py", aMbox});
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<OracleRow> rows;
    for (const auto& f : Lines(r.out)) {
      // A shorter line is skipped, since the row below reads fields 0 to 3.
      if (f.size() < 4) continue;
      rows.push_back({uint32_t(std::stoul(f[0])), std::stoll(f[1]), f[2], uint32_t(std::stoul(f[3]))});
    }
    return rows;
  }

  // Puts the program's path in front of the arguments. The list is taken by value, so the caller's
  // own stays as it was.
  twtools::RunResult Msgview(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), TW_MSGVIEW);
    return twtools::Run(aArgs);
  }

  std::string dir, mboxPath;
};

TEST_F(MsgviewDriverTest, FlatByDateMatchesTheOracle) {
  auto oracle = Oracle(mboxPath);
  ASSERT_EQ(6u, oracle.size());
  // The key breaks ties between equal dates, so the expected order doesn't depend on the order of
  // the script's output.
  std::stable_sort(oracle.begin(), oracle.end(), [](const OracleRow& a, const OracleRow& b) {
    return a.date != b.date ? a.date < b.date : a.key < b.key;
  });
  // No --view-flags are given, so even the "threaded" view lists flat rows, and each row below
  // must have level 0.
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "date:asc",
                    "--columns", "subjectCol,idCol"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(oracle.size(), lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(i);
    // The checks read up to index 8. Fields 0 to 4 come before the columns, the two requested
    // columns are at 5 and 6, and two more fields follow.
    ASSERT_GE(lines[i].size(), 9u);
    EXPECT_EQ("row", lines[i][0]);
    EXPECT_EQ(std::to_string(i), lines[i][1]);
    EXPECT_EQ("0", lines[i][2]);
    EXPECT_EQ(std::to_string(oracle[i].key), lines[i][3]);
    EXPECT_EQ(lines[i][3], lines[i][6]);  // the id column is the key
    // Python reads the raw 8-bit subject with replacement characters; the
    // driver escapes its bytes.
    std::string subject = oracle[i].subject.rfind("caf", 0) == 0 ? "caf\\xc3\\xa9" : oracle[i].subject;
    EXPECT_EQ(subject, lines[i][5]);
    EXPECT_NE(std::string::npos, lines[i][8].find("none"));  // Local Folders' server type
  }
  struct stat st {};
  ASSERT_EQ(0, stat((dir + "/p").c_str(), &st));
  // The driver has to create the profile directory for its owner only. The mask strips the file
  // type bits from the mode.
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(MsgviewDriverTest, ThreadsMatchTheOracleReplyTrees) {
  auto oracle = Oracle(mboxPath);
  // All three maps are built from the oracle and keyed by message key or by root. Missing entries
  // start at 0, which suits both the counting and the search for the newest date.
  std::map<uint32_t, uint32_t> rootOf;
  std::map<uint32_t, int> sizeOf;
  std::map<uint32_t, long long> newest;
  for (const auto& o : oracle) {
    rootOf[o.key] = o.root;
    sizeOf[o.root]++;
    newest[o.root] = std::max(newest[o.root], o.date);
  }
  // View flag 1 turns on the threaded display that the flat test does without. expand-all opens
  // the threads, so that all six messages have a row to check.
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "date:asc",
                    "--view-flags", "1", "--columns", "subjectCol,totalCol", "--do", "expand-all"});
  ASSERT_EQ(0, r.status) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(oracle.size(), lines.size());
  uint32_t top = 0;
  std::vector<long long> topDates;
  for (const auto& f : lines) {
    uint32_t key = uint32_t(std::stoul(f[3]));
    // A row at level 0 opens a thread, and the rows after it belong to that thread until the next
    // level 0. Its total column must be the size of the reply tree, such as 3 for the apples.
    if (f[2] == "0") {
      top = key;
      EXPECT_EQ(std::to_string(sizeOf[rootOf[key]]), f[6]);
      topDates.push_back(newest[rootOf[key]]);
    }
    EXPECT_EQ(rootOf[top], rootOf[key]) << key;
  }
  EXPECT_EQ(3u, topDates.size());
  // The newest dates are 3 January for c, 4 for b and 9 for a, so the order is c, b, a. Sorting by
  // the roots' own dates would put b, from 2 January, first and fail here.
  EXPECT_TRUE(std::is_sorted(topDates.begin(), topDates.end()));  // threads by their newest date
}

TEST_F(MsgviewDriverTest, AddedMessagesGetTheirFileOffsetsAsKeys) {
  std::string add = dir + "/add.mbox";
  // One reply to b1 in an mbox of its own. There it starts at offset 0, so its key in the folder
  // can't be the offset in this file.
  std::ofstream(add, std::ios::binary)
      << "From - Thu Jan  1 10:00:00 2026\nFrom: N <n@x>\nSubject: Re: bananas\nDate: Sat, 10 Jan 2026 10:00:00 "
         "+0000\nMessage-ID: <b3@x>\nReferences: <b1@x>\n\nnew\n\n";
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "date:asc",
                    "--columns", "subjectCol", "--do", "add:" + add, "--do", "navigate:7"});
  ASSERT_EQ(0, r.status) << r.err;
  // Reads the folder's own file in the profile, which holds the six first messages and the added
  // one. The new message is at its end, so grown.back() is that message.
  auto grown = Oracle(dir + "/p/Mail/Local Folders/msgview");
  ASSERT_EQ(7u, grown.size());
  auto lines = Lines(r.out);
  // The line printed by navigate comes first, then the seven rows.
  ASSERT_EQ(8u, lines.size());
  EXPECT_EQ("navigate", lines[0][0]);
  EXPECT_EQ("7", lines[0][1]);
  // Flat by date: the new message (10 Jan) is the last row.
  EXPECT_EQ(std::to_string(grown.back().key), lines.back()[3]);
  EXPECT_EQ("Re: bananas", lines.back()[5]);
}

TEST_F(MsgviewDriverTest, StatusAndNavigateLines) {
  // Command 0 is asked about before and after rows are selected, and so answers 0 and then 1. The
  // failure at status:11 ends the run: the actions after it print nothing, and neither do the
  // rows.
  auto r = Msgview({"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "id:asc",
                    "--columns", "subjectCol", "--do", "status:0", "--do", "select:1..2", "--do", "status:0",
                    "--do", "status:11", "--do", "select:5", "--do", "navigate:6", "--do", "navigate:1"});
  ASSERT_EQ(1, r.status);  // status:11 has no status: the call fails
  auto lines = Lines(r.out);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ((std::vector<std::string>{"status", "0", "0"}), lines[0]);
  EXPECT_EQ((std::vector<std::string>{"status", "0", "1"}), lines[1]);
  EXPECT_EQ("msgview: 0x80004005 GetCommandStatus\n", r.err);
  r = Msgview({"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "id:asc", "--columns",
               "subjectCol", "--do", "select:5", "--do", "navigate:6", "--do", "navigate:8"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  // First unread: row 1 (b1); previous unread from there: none.
  EXPECT_EQ("1", lines[0][3]);
  // Row 0 is a1, which is already read, so nothing unread lies before row 1. A navigation that
  // finds nothing prints -1 in all three places.
  EXPECT_EQ((std::vector<std::string>{"navigate", "8", "-1", "-1", "-1"}), lines[1]);
}

TEST_F(MsgviewDriverTest, UsageAndFailures) {
  // Arguments the driver must refuse before it prints anything: missing options, an unknown view,
  // sort direction or action, --mbox together with --folder, and an import name that climbs out of
  // its directory with "../".
  const std::vector<std::vector<std::string>> kBad = {
      {},
      {"--profile", dir + "/p"},
      {"--profile", dir + "/p", "--mbox", mboxPath, "--view", "flat", "--sort", "date:asc"},
      {"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "date:up"},
      {"--profile", dir + "/p", "--mbox", mboxPath, "--folder", "mailbox://x", "--view", "threaded", "--sort",
       "date:asc"},
      {"--profile", dir + "/p", "--mbox", mboxPath, "--view", "threaded", "--sort", "date:asc", "--do", "jump"},
      {"--profile", dir + "/p", "--import", "../x=" + mboxPath, "--mbox", mboxPath, "--view", "threaded", "--sort",
       "date:asc"},
  };
  for (const auto& args : kBad) {
    auto r = Msgview(args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  auto help = Msgview({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("usage: msgview"));
  auto r = Msgview({"--profile", dir + "/p", "--mbox", dir + "/missing.mbox", "--view", "threaded", "--sort",
                    "date:asc"});
  // Status 1 is for a run that failed, 2 for bad usage. Only the start of the error line is
  // checked, so the exact error code is left open.
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("msgview: 0x"));
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
