// The summary rebuild as a program: mbox-summary [--list] MBOX, run as a
// child process on mboxes written here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include "RunProgram.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Envelope lines at 0, 173 and 371.
const char kMbox[] =
    "From alice@example.org Thu Jan  1 10:00:00 2026\n"
    "From: Alice <alice@example.org>\n"
    "Subject: one\n"
    "Message-ID: <one@example.org>\n"
    "Date: Thu, 1 Jan 2026 10:00:00 +0000\n"
    "\n"
    "first body\n"
    "\n"
    "From bob@example.org Thu Jan  1 11:00:00 2026\n"
    "From: Bob <bob@example.org>\n"
    "Subject: Re: two\n"
    "Message-ID: <two@example.org>\n"
    "Date: Thu, 1 Jan 2026 12:00:00 +0100\n"
    "X-Divovid-Status: 0001\n"
    "\n"
    ">From the body\n"
    "\n"
    "From carol@example.org Thu Jan  1 12:00:00 2026\n"
    "From: Carol \\ <carol@example.org>\n"
    "Subject: tab\there caf\xc3\xa9\n"
    "Message-ID: <three@example.org>\n"
    "Date: Thu, 1 Jan 2026 13:00:00\n"
    "\n"
    "third body\n";

struct Result {
  int status;
  std::string out, err;
};

// The child's zone is always set through TZ, because a Date header without a zone is read as local
// time and the listed seconds would otherwise depend on the machine. A non-empty aUnreadable names
// a path the child must fail to read. A timeout is recorded as a test failure, but the result so
// far is still returned for the caller's own checks.
Result Summary(const std::vector<std::string>& aArgs, const char* aTz = "UTC", const std::string& aUnreadable = "") {
  std::vector<std::string> argv{TW_MBOX_SUMMARY};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  twtools::RunOptions options;
  options.env["TZ"] = std::string(aTz);
  if (!aUnreadable.empty()) options.env["TW_TEST_UNREADABLE"] = aUnreadable;
  options.timeoutSeconds = 60;
  twtools::RunResult run = twtools::Run(argv, options);
  EXPECT_FALSE(run.timedOut);
  return {run.status, run.out, run.err};
}

// Gives names only, one level deep. The set sorts them, so a comparison does not depend on the
// order the directory yields them in.
std::set<std::string> Listing(const std::string& aDir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(aDir)) names.insert(entry.path().filename().string());
  return names;
}

// Counts line ends, so a last line without a newline is not counted: "a\nb" gives 1.
int Lines(const std::string& aText) { return int(std::count(aText.begin(), aText.end(), '\n')); }

class MboxSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Numbers the scratch directories across the tests of one process. The mkdir below fails on a
    // directory that already exists, so no test starts among another's files.
    static int serial = 0;
    dir = std::string(TW_TestProfileDir()) + "/summary-" + std::to_string(++serial);
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    mbox = dir + "/box";
  }
  std::string dir, mbox;
};

}  // namespace

TEST_F(MboxSummaryTest, ListsEveryHeaderInKeyOrderAsStored) {
  WriteFile(mbox, kMbox);
  FileMark before = Mark(mbox);
  Result r = Summary({"--list", mbox});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // The columns are key, flags in hex, date in seconds, subject, author and message id. Bob's
  // 12:00 +0100 is 11:00 UTC, which is 1767265200. His flags 11 join 0001 from the status header
  // with 0x10 for the "Re: " taken off his subject. A tab, a backslash and non-ASCII bytes are
  // escaped, so each message stays on one line with a fixed number of tabs.
  EXPECT_EQ(
      "0\t0\t1767261600\tone\tAlice <alice@example.org>\tone@example.org\n"
      "173\t11\t1767265200\ttwo\tBob <bob@example.org>\ttwo@example.org\n"
      "371\t0\t1767272400\ttab\\there caf\\xc3\\xa9\tCarol \\\\ <carol@example.org>\tthree@example.org\n",
      r.out);
  EXPECT_TRUE(before == Mark(mbox));
  // The exact listing also catches a temporary file left beside the summary.
  EXPECT_EQ((std::set<std::string>{"box", "box.msf"}), Listing(dir));
  EXPECT_EQ(0600u, ModeOf(mbox + ".msf"));
}

TEST_F(MboxSummaryTest, DateWithoutZoneIsLocalTime) {
  WriteFile(mbox, kMbox);
  Result r = Summary({"--list", mbox}, "Asia/Tokyo");
  ASSERT_EQ(0, r.status) << r.err;
  // 13:00 in Tokyo is 04:00 UTC; the dates with a zone do not move.
  EXPECT_NE(std::string::npos, r.out.find("\t1767240000\ttab")) << r.out;
  // The first message names +0000, so its 10:00 stays 1767261600 although the child runs in
  // Tokyo's zone.
  EXPECT_NE(std::string::npos, r.out.find("\t1767261600\tone")) << r.out;
}

TEST_F(MboxSummaryTest, ReplacesAnOldSummaryAndListsNothingWithoutList) {
  WriteFile(mbox, kMbox);
  WriteFile(mbox + ".msf", "not a summary at all\n");
  Result r = Summary({mbox});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  std::string summary = ReadFile(mbox + ".msf");
  // The old text must be gone entirely, not merely followed by the new summary.
  EXPECT_EQ(std::string::npos, summary.find("not a summary")) << summary.substr(0, 80);
  EXPECT_NE(std::string::npos, summary.find("one@example.org"));
  // A summary of another mbox is no help either: rebuilt for this one.
  std::string other = dir + "/other";
  // Dropping the first 173 bytes puts Bob's message at offset 0 and Carol's at 371 - 173 = 198, so
  // the keys in the borrowed summary no longer fit.
  WriteFile(other, std::string(kMbox).substr(173));
  WriteFile(other + ".msf", summary);
  r = Summary({"--list", other});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(2, Lines(r.out)) << r.out;
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // listing begins with Bob's key 0 and flags 11.
  EXPECT_EQ(0u, r.out.rfind("0\t11\t", 0)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("one@example.org")) << r.out;
}

TEST_F(MboxSummaryTest, EmptyMboxHasAnEmptySummary) {
  WriteFile(mbox, "");
  Result r = Summary({"--list", mbox});
  EXPECT_EQ(0, r.status) << r.err;
  // No messages is a success with an empty listing, and the summary file is still made.
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(Exists(mbox + ".msf"));
}

TEST_F(MboxSummaryTest, RefusesWhatItCannotSummarise) {
  // No mbox named "old" goes with this summary. It stands by to show that the refusals leave a
  // neighbouring file alone.
  WriteFile(dir + "/old.msf", "kept\n");
  struct Row {
    const char* what;
    std::string path;
  };
  // Unreadable through the platform's file hook: a mode would not bind root.
  std::string unreadable = dir + "/unreadable";
  WriteFile(unreadable, kMbox);
  std::string huge = dir + "/huge";
  WriteFile(huge, kMbox);
  // 0x100000000 is 4294967296, one more than the largest 32-bit offset. The file is extended as a
  // hole, so it takes hardly any disk space.
  ASSERT_EQ(0, truncate(huge.c_str(), off_t(0x100000000LL))) << "sparse file";
  mkdir((dir + "/folder").c_str(), 0700);
  std::vector<Row> rows = {
      {"missing", dir + "/missing"},
      {"directory", dir + "/folder"},
      {"too large", huge},
      {"unreadable", unreadable},
  };
  // Taken without the bytes, since reading them would pull 4 GiB into memory. Size and time still
  // show a write.
  FileMark hugeMark = Mark(huge, false);
  for (const Row& row : rows) {
    // The read hook is armed only for the row that needs it, so the other rows fail for their own
    // reasons.
    Result r = Summary({"--list", row.path}, "UTC", row.path == unreadable ? unreadable : "");
    EXPECT_EQ(1, r.status) << row.what;
    // Each refusal is one line on the error stream with the program's name in front, nothing on
    // standard output and no summary file.
    EXPECT_EQ(1, Lines(r.err)) << row.what << ": " << r.err;
    EXPECT_EQ(0u, r.err.rfind("mbox-summary: ", 0)) << r.err;
    EXPECT_EQ("", r.out) << row.what;
    EXPECT_FALSE(Exists(row.path + ".msf")) << row.what;
  }
  EXPECT_TRUE(hugeMark == Mark(huge, false));
  EXPECT_EQ("kept\n", ReadFile(dir + "/old.msf"));
  unlink(huge.c_str());
}

TEST_F(MboxSummaryTest, BadUsage) {
  WriteFile(mbox, kMbox);
  const std::vector<std::vector<std::string>> kRows = {
      {}, {"--list"}, {"--verbose", mbox}, {mbox, mbox}, {"--list", "--list", mbox}, {"-l", mbox},
  };
  for (const auto& args : kRows) {
    Result r = Summary(args);
    // Wrong usage ends with 2, while an mbox that cannot be summarised ends with 1, so a script
    // can tell them apart.
    EXPECT_EQ(2, r.status) << args.size();
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("usage")) << r.err;
  }
  // Several rows name a good mbox, so this shows that the arguments are checked before any work is
  // done on it.
  EXPECT_FALSE(Exists(mbox + ".msf"));
}
