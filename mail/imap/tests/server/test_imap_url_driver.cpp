// The imap-url driver's parse form: one line per URL text with the
// connection's view of it, through the real URL object.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <sstream>
#include "RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch directory, runs the program that TW_IMAP_URL names as a child process
// and checks its exit status, stdout and stderr.
class ImapUrlDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. What an earlier run left under the
    // same name is removed first, so a profile from it cannot affect the result.
    mDir = fs::temp_directory_path() / ("imap-url-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }
  // The profile option always goes in front, so a test's list starts at the command word and an
  // empty list still runs with a profile. The profile directory itself is not created here.
  twtools::RunResult Driver(std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_IMAP_URL, "--profile", (mDir / "profile").string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  fs::path mDir;
};

// getline gives no extra entry for a final newline, so comparing the vectors also checks the
// number of lines printed.
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> out;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Rows match URLs by position. A bare "-" marks an empty column, so the rename target "-" comes
// out as \x2d. The %0D%0A in the select URL is decoded but printed as \r\n text, which keeps the
// row on one line, and its last column is 0, as it is for the unknown action.
TEST_F(ImapUrlDriver, ParsePrintsOneLinePerUrl) {
  auto r = Driver({"parse", "imap://me@host:143/select>/INBOX",
                   "imap://me@host:143/fetch>UID>.INBOX.Sub>42?part=2&type=image/jpeg",
                   "imap://me@host:143/search>UID>/INBOX>SUBJECT \"a>b\"",
                   "imap://me@host:143/addmsgflags>UID>/INBOX>1:3>9",
                   "imap://me@host:143/rename>/a>/-",
                   "imap://me@host:143/select>/INBOX%0D%0Aa DELETE x",
                   "imap://me@host:143/nothing"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::vector<std::string>({
                "0x10000002\t1\t0\tINBOX\t-\t/\t-\t-\t0\t0\t0\t0\t-\t-\t-\t-\t-\t1",
                "0x10000018\t1\t1\tINBOX.Sub\t-\t.\t42\t-\t1\t0\t0\t0\t-\t-\t-\t-\t-\t1",
                "0x1000001a\t1\t1\tINBOX\t-\t/\t-\t-\t0\t0\t0\t0\tSUBJECT \"a>b\"\t-\t-\t-\t-\t1",
                "0x1000001d\t1\t1\tINBOX\t-\t/\t1:3\t-\t0\t0\t9\t0\t-\t-\t-\t-\t-\t1",
                "0x00000007\t0\t0\ta\t\\x2d\t/\t-\t-\t0\t0\t0\t0\t-\t-\t-\t-\t-\t1",
                "0x10000002\t1\t0\tINBOX\\r\\na DELETE x\t-\t/\t-\t-\t0\t0\t0\t0\t-\t-\t-\t-\t-\t0",
                "0x00000000\t0\t0\t-\t-\t/\t-\t-\t0\t0\t0\t0\t-\t-\t-\t-\t-\t0",
            }),
            Lines(r.out));
  // SetUp makes only the parent, so the driver must have created the profile itself, with access
  // for the owner alone.
  EXPECT_EQ(fs::perms::owner_all, fs::status(mDir / "profile").permissions() & fs::perms::all);
}

// The number given with --preset appears in the first column, and the text after the empty field,
// "junk", lands in the column before the last.
TEST_F(ImapUrlDriver, PresetActionComesFirst) {
  auto r = Driver({"parse", "--preset", "0x10000037", "imap://me@host:143/customKeywords>UID>/INBOX>5>>junk"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::vector<std::string>({"0x10000037\t1\t1\tINBOX\t-\t/\t5\t-\t0\t0\t0\t0\t-\t-\t-\t-\tjunk\t1"}),
            Lines(r.out));
}

// The cases are a parse without a URL, a preset of "12", an unknown command and no command. Each
// must exit with 2 and put the usage on stderr.
TEST_F(ImapUrlDriver, BadUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"parse"}, {"parse", "--preset", "12", "imap://h/select>/x"}, {"frob"}, {}}) {
    auto r = Driver(args);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("usage: imap-url")) << r.err;
  }
}

}  // namespace
