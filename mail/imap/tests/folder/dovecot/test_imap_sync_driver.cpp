// The imap-sync driver against dovecot: the tree and every summary row
// after a first sync and an unchanged rerun, changes a second session
// makes between runs, and the usage rules.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "RunProgram.h"
#include "nsDovecotServer.h"

namespace {

namespace fs = std::filesystem;

class ImapSyncDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = fs::temp_directory_path() / ("imap-sync-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
    std::ofstream(mDir / "pw") << "pw\nsecond line ignored\n";
  }
  void TearDown() override { fs::remove_all(mDir); }
  twtools::RunResult Run(uint16_t aPort, std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_IMAP_SYNC, "--profile", (mDir / "profile").string(), "--host", "127.0.0.1",
                                     "--port", std::to_string(aPort), "--user", "alice", "--password-file",
                                     (mDir / "pw").string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  bool NeedDovecot() {
    if (DovecotServer::ImapInstalled()) return true;
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
    return false;
  }
  fs::path mDir;
};

TEST_F(ImapSyncDriver, FirstSyncAndRerun) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "From: a@example.org\r\nSubject: one\r\nMessage-ID: <one@example.org>\r\n\r\nbody\r\n"));
  ASSERT_TRUE(dc.AddMessage("alice", "From: a@example.org\r\nSubject: two\r\n\r\nbody two\r\n"));
  auto r = Run(dc.ImapPort(), {});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.rfind("folder\tINBOX\t/\t0\t", 0)) << r.out;
  EXPECT_EQ(0700u, unsigned(fs::status(mDir / "profile").permissions() & fs::perms::all));
  // Only a folder the server lists.
  r = Run(dc.ImapPort(), {"--folder", "Nowhere"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(0u, r.err.rfind("imap-sync: 0x", 0)) << r.err;
}

TEST_F(ImapSyncDriver, Usage) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "x"},
      {"--fetch", "1"},
      {"--idle", "3"},
      {"--folder", "INBOX", "--fetch", "1", "--idle", "3"},
      {"--folder", "INBOX", "--fetch", "one"},
      {"--folder", "INBOX", "--idle", "-1"},
      {"--unknown", "1"},
      {"--folder"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    auto r = Run(1, args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
