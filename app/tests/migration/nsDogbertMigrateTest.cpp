// The 4.x migrator through build/bin/migrate over small "~/.netscape"
// profiles made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MigrationTestUtil.h"
#include "RunProgram.h"

namespace {

namespace fs = std::filesystem;
using migtest::PrefLine;
using migtest::Quoted;
using migtest::Read;
using migtest::Write;

const std::string kDriver = std::string(TW_BIN_DIR) + "/migrate";


class DogbertMigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-dogbert-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mHome = fs::canonical(tmpl).string();
    mOld = mHome + "/.netscape";
    mTarget = mHome + "-new";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mHome, ec);
    fs::remove_all(mTarget, ec);
  }
  twtools::RunResult Migrate() {
    return twtools::Run({kDriver, "--from", mHome, "--to", mTarget, "--type", "dogbert"});
  }
  std::string mHome, mOld, mTarget;
};

TEST_F(DogbertMigrateTest, PopProfileWithNewsAndFilters) {
  Write(mOld + "/preferences.js", PrefLine("mail.server_type", "0") +
                                      PrefLine("network.hosts.pop_server", Quoted("pop.example.com:110")) +
                                      PrefLine("mail.directory", Quoted(mHome + "/nsmail")) +
                                      PrefLine("news.directory", Quoted(mOld + "/xover-cache")) +
                                      PrefLine("browser.cache.directory", Quoted(mOld + "/cache")) +
                                      PrefLine("mail.identity.useremail", Quoted("me@example.com")));
  Write(mHome + "/nsmail/Inbox", "From a\n\nmail\n");
  Write(mHome + "/nsmail/Inbox.summary", "old summary");
  Write(mHome + "/nsmail/Sub.sbd/Deep", "From b\n\ndeep\n");
  Write(mOld + "/xover-cache/.newsrc-news.example.com", "comp.lang.c: 1-10\n");
  Write(mOld + "/xover-cache/host-news/group.snm", "x");
  Write(mOld + "/mailrule", "rules");
  Write(mOld + "/popstate", "state");
  Write(mOld + "/key3.db", "key");
  auto r = Migrate();
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.rfind("items\t0xc6\nMigration:Started\t\nMigration:ItemBeforeMigrate\t128\n", 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Migration:ItemAfterMigrate\t128\nMigration:Ended\t\nresult\t0x00000000\n"));
  std::string target = fs::canonical(mTarget).string();
  std::string pop = mTarget + "/Mail/pop.example.com";
  EXPECT_EQ("From a\n\nmail\n", Read(pop + "/Inbox"));
  EXPECT_EQ("From b\n\ndeep\n", Read(pop + "/Sub.sbd/Deep"));
  EXPECT_FALSE(fs::exists(pop + "/Inbox.summary"));
  EXPECT_EQ("rules", Read(pop + "/rules.dat"));
  EXPECT_EQ("state", Read(pop + "/popstate.dat"));
  EXPECT_EQ("key", Read(mTarget + "/key3.db"));
  EXPECT_EQ("comp.lang.c: 1-10\n", Read(mTarget + "/News/newsrc-news.example.com"));
  EXPECT_FALSE(fs::exists(mTarget + "/News/host-news/group.snm"));
  std::string prefs = Read(mTarget + "/prefs.js");
  for (const std::string& line :
       {PrefLine("mail.directory", Quoted(target + "/Mail")), PrefLine("news.directory", Quoted(target + "/News")),
        PrefLine("premigration.mail.directory", Quoted(mHome + "/nsmail")),
        PrefLine("premigration.news.directory", Quoted(mOld + "/xover-cache")),
        PrefLine("mail.identity.useremail", Quoted("me@example.com"))})
    EXPECT_NE(std::string::npos, prefs.find(line)) << line << prefs;
  EXPECT_EQ(std::string::npos, prefs.find("browser.cache.directory")) << prefs;
  // The old preferences are only read.
  EXPECT_FALSE(fs::exists(mOld + "/preferences.js.bak"));
  std::vector<std::string> home;
  for (auto& e : fs::directory_iterator(mHome)) home.push_back(e.path().filename().string());
  std::sort(home.begin(), home.end());
  EXPECT_EQ((std::vector<std::string>{".netscape", "nsmail"}), home);
}

// Foreign values as paths: a host name that climbs, a mail directory
// outside home; and filters added in place only under the old trees.
TEST_F(DogbertMigrateTest, HostileValuesAndImapInPlace) {
  Write(mOld + "/preferences.js", PrefLine("mail.server_type", "0") +
                                      PrefLine("network.hosts.pop_server", Quoted("../../.bashrc")) +
                                      PrefLine("mail.directory", Quoted("/etc")));
  auto r = Migrate();
  ASSERT_EQ(0, r.status) << r.err << r.out;
  // The host is one folder name inside Mail; /etc is not taken.
  std::vector<std::string> mail;
  for (auto& e : fs::directory_iterator(mTarget + "/Mail")) mail.push_back(e.path().filename().string());
  ASSERT_EQ(1u, mail.size());
  EXPECT_EQ(std::string::npos, mail[0].find('/'));
  EXPECT_NE("..", mail[0]);
  EXPECT_TRUE(fs::is_empty(mTarget + "/Mail/" + mail[0]));
  EXPECT_FALSE(fs::exists(mHome + "/.bashrc"));

  fs::remove_all(mTarget);
  Write(mOld + "/preferences.js", PrefLine("mail.server_type", "1") +
                                      PrefLine("mail.migration.copyMailFiles", "false") +
                                      PrefLine("mail.imap.root_dir", Quoted(mHome + "/ns_imap")) +
                                      PrefLine("mail.directory", Quoted(mHome + "/nsmail")));
  Write(mHome + "/ns_imap/host/mailrule", "imap rules");
  Write(mHome + "/ns_imap/kept/mailrule", "new");
  Write(mHome + "/ns_imap/kept/rules.dat", "mine");
  Write(mHome + "/elsewhere/mailrule", "far");
  fs::create_directory_symlink(mHome + "/elsewhere", mHome + "/ns_imap/link");
  Write(mHome + "/nsmail/mailrule", "local rules");
  r = Migrate();
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ("imap rules", Read(mHome + "/ns_imap/host/rules.dat"));
  EXPECT_EQ("mine", Read(mHome + "/ns_imap/kept/rules.dat"));
  EXPECT_FALSE(fs::exists(mHome + "/elsewhere/rules.dat"));
  EXPECT_EQ("local rules", Read(mHome + "/nsmail/rules.dat"));
  std::string prefs = Read(mTarget + "/prefs.js");
  EXPECT_NE(std::string::npos, prefs.find(PrefLine("mail.imap.root_dir", Quoted(mHome + "/ns_imap")))) << prefs;

  fs::remove_all(mTarget);
  Write(mOld + "/preferences.js", PrefLine("mail.server_type", "7"));
  r = Migrate();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Migration:Ended\tfailed\nresult\t0x8000ffff\n")) << r.out;
  EXPECT_FALSE(fs::exists(mTarget + "/News"));
}

TEST_F(DogbertMigrateTest, NoSourceWithoutPreferences) {
  fs::create_directories(mOld);
  auto r = Migrate();
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("migrate: no source profile found\n", r.err);
  r = twtools::Run({kDriver, "--from", mHome, "--to", mTarget, "--type", "dogbert", "--list"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  Write(mOld + "/preferences.js", "");
  r = twtools::Run({kDriver, "--from", mHome, "--to", mTarget, "--type", "dogbert", "--list"});
  EXPECT_EQ("Netscape 4.x\n", r.out);
}

}  // namespace
