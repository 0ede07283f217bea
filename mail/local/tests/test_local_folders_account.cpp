// A profile made by mail-accounts and fetched into by pop3-fetch against a
// real dovecot: the Local Folders directory is chosen once and found again,
// and an incoming filter aimed at Local Folders moves the message there or,
// when its folder is missing, is disabled with the alert.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "pop3_test_fakes.h"

using namespace twtools;
namespace fs = std::filesystem;

namespace {

// Its subject contains "report", which is the condition of the rule that WriteRule writes. The
// Message-ID is what the tests look for in the fetch output.
const std::string kReport =
    "From: r@example.com\r\nSubject: weekly report\r\nMessage-ID: <report@x>\r\n\r\nfigures\r\n";
// The control message: its subject doesn't match the rule, so it belongs in the Inbox whatever the
// filter does.
const std::string kOther = "From: o@example.com\r\nSubject: hello\r\nMessage-ID: <other@x>\r\n\r\nhi\r\n";

// Reads in binary so that line endings stay as stored. A file that can't be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts occurrences, moving on one character after each hit, so overlapping ones count too. With
// "\n" it gives the number of output lines.
size_t Count(const std::string& aText, const std::string& aWhat) {
  size_t n = 0;
  for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
  return n;
}

// Lists one level by bare name. Unlike ReadFile it throws when the directory is missing, which
// fails the test.
std::set<std::string> Entries(const fs::path& aDir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(aDir)) names.insert(e.path().filename().string());
  return names;
}

// Runs the two programs one after the other on the same profile directory. Each call is a process
// of its own, so what one run leaves for the next is only what is in the profile's files and on
// the server.
class LocalFoldersAccount : public pop3test::Pop3Test {
 protected:
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      // Under CI a missing server is a failure, so that these tests can't quietly drop out there;
      // elsewhere they are skipped. The first getenv guards the second, as a std::string can't be
      // made from null.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    // Only the path is set here; nothing is created, so a test can begin without a profile at all.
    profile = dir / "profile";
    // Lies beside the profile, not in it, so it survives when a test removes the whole profile.
    // The temporary stream closes at the end of the statement, which puts the password on disk
    // before a program reads it.
    std::ofstream(dir / "pw") << "s3cret pass\n";
  }
  RunResult Accounts(const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {TW_MAIL_ACCOUNTS, "--profile", profile.string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv, RunOptions());
  }
  RunResult Fetch(uint16_t aPort) {
    RunOptions o;
    // Bounds a fetch that hangs, so that the test ends with a result.
    o.timeoutSeconds = 60;
    return twtools::Run({TW_POP3_FETCH, "--profile", profile.string(), "--host", "127.0.0.1", "--port", std::to_string(aPort),
                "--user", "alice", "--password-file", (dir / "pw").string()},
               o);
  }
  // Local Folders and the POP3 account, as a new user makes them.
  void MakeProfile() {
    // Local Folders has to be made first: that makes it server1, the key under which the tests
    // look for its directory in prefs.js.
    RunResult r = Accounts({"create-local"});
    ASSERT_EQ(0, r.status) << r.err;
    r = Accounts({"add-server", "pop3", "127.0.0.1", "alice"});
    ASSERT_EQ(0, r.status) << r.err;
  }
  void WriteRule(const std::string& aTarget, const std::string& aAction = "Move to folder") {
    // Replaces the rule file with a single enabled filter. The account's directory must exist
    // already, since a stream doesn't create directories; the callers run a fetch beforehand.
    std::ofstream(profile / "Mail" / "127.0.0.1" / "msgFilterRules.dat")
        << "version=\"8\"\nlogging=\"yes\"\nname=\"Reports\"\nenabled=\"yes\"\ntype=\"1\"\n"
           "action=\""
        << aAction << "\"\nactionValue=\"" << aTarget << "\"\ncondition=\"AND (subject,contains,report)\"\n";
  }
  fs::path profile;
};

}  // namespace

TEST_F(LocalFoldersAccount, TheDirectoryIsChosenOnceAndFoundAgain) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  MakeProfile();
  std::string prefs = ReadFile(profile / "prefs.js");
  // The directory is saved both as an absolute path and, in the next check, relative to the
  // profile.
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.server.server1.directory\", \"" +
                                          (profile / "Mail" / "Local Folders").string() + "\");"))
      << prefs;
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.server.server1.directory-rel\", "
                                          "\"[ProfD]Mail/Local Folders\");"))
      << prefs;
  // Repeats the fetch because a directory chosen anew on a later run would appear as a third entry
  // under Mail. Each run gets one new message and must list just that one.
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(dc.AddMessage("alice", kOther));
    RunResult r = Fetch(dc.Pop3Port());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, Count(r.out, "\n")) << r.out;
    EXPECT_EQ((std::set<std::string>{"127.0.0.1", "Local Folders"}), Entries(profile / "Mail")) << "run " << run;
  }
  // Three runs with one message each, all appended to the same Inbox.
  EXPECT_EQ(3u, Count(ReadFile(profile / "Mail" / "127.0.0.1" / "Inbox"), "Subject: hello"));
}

TEST_F(LocalFoldersAccount, LocalFoldersSavedWithoutTheirDirectoryFindItAgain) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  MakeProfile();
  // prefs.js as an earlier version left it: no directory for server1.
  std::string prefs = ReadFile(profile / "prefs.js"), kept;
  std::istringstream in(prefs);
  // The search text is also the start of the directory-rel key, so both the absolute and the
  // relative setting are dropped while the rest of the file is kept.
  for (std::string line; std::getline(in, line);)
    if (line.find("mail.server.server1.directory") == std::string::npos) kept += line + "\n";
  std::ofstream(profile / "prefs.js") << kept;
  // An empty file as a marker: if it is still there at the end, the old directory was kept in use
  // and not replaced by a fresh one of the same name.
  std::ofstream(profile / "Mail" / "Local Folders" / "Reports").close();
  for (int run = 0; run < 2; ++run) {
    RunResult r = Fetch(dc.Pop3Port());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::set<std::string>{"127.0.0.1", "Local Folders"}), Entries(profile / "Mail")) << "run " << run;
  }
  EXPECT_TRUE(fs::exists(profile / "Mail" / "Local Folders" / "Reports"));
}

TEST_F(LocalFoldersAccount, TheMailDirectoryIsPrivate) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // A first fetch into an empty profile makes the mail root.
  mode_t old = umask(022);
  // The child process inherits the umask of 022. A directory made with the usual 0777 would come
  // out as 0755, so 0700 appears only if the program asks for it.
  RunResult r = Fetch(dc.Pop3Port());
  // Restored before the first assertion, which could leave the test early and pass the changed
  // mask on to later tests.
  umask(old);
  ASSERT_EQ(0, r.status) << r.err;
  for (const fs::path& d : {profile / "Mail", profile / "Mail" / "127.0.0.1"}) {
    struct stat st;
    ASSERT_EQ(0, stat(d.c_str(), &st)) << d;
    // The mask strips the file type bits that st_mode also carries.
    EXPECT_EQ(0700u, st.st_mode & 0777) << d;
  }
}

TEST_F(LocalFoldersAccount, AFilterMovesIntoAnExistingLocalFolder) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  MakeProfile();
  // A fetch with no mail waiting, so that the account is set up on disk before the rule is written
  // into its directory.
  RunResult r = Fetch(dc.Pop3Port());
  ASSERT_EQ(0, r.status) << r.err;
  // The empty file is what makes Reports an existing folder. The rule names it by URI, where the
  // space in Local Folders is written as %20.
  std::ofstream(profile / "Mail" / "Local Folders" / "Reports").close();
  WriteRule("mailbox://nobody@Local%20Folders/Reports");
  ASSERT_TRUE(dc.AddMessage("alice", kReport));
  ASSERT_TRUE(dc.AddMessage("alice", kOther));
  r = Fetch(dc.Pop3Port());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // Only the message left in the Inbox is listed.
  EXPECT_EQ(1u, Count(r.out, "\n")) << r.out;
  // The surrounding tab and newline pin the Message-ID as the last field of its line.
  EXPECT_NE(std::string::npos, r.out.find("\tother@x\n")) << r.out;
  std::string reports = ReadFile(profile / "Mail" / "Local Folders" / "Reports");
  std::string inbox = ReadFile(profile / "Mail" / "127.0.0.1" / "Inbox");
  // Position 0 means that the mailbox starts with the envelope line, with nothing before it.
  EXPECT_EQ(0u, reports.find("From - "));
  EXPECT_EQ(1u, Count(reports, "Subject: weekly report"));
  EXPECT_EQ(0u, Count(inbox, "Subject: weekly report"));
  EXPECT_EQ(1u, Count(inbox, "Subject: hello"));
  // The filtered message must be gone from the server too, not just the one kept in the Inbox.
  EXPECT_EQ(0u, dc.MessageCount("alice"));
  // The move is in the filter log; the filter stays on.
  std::string log = ReadFile(profile / "Mail" / "127.0.0.1" / "filterlog.html");
  EXPECT_NE(std::string::npos, log.find("mailbox://nobody@Local%20Folders/Reports")) << log;
  EXPECT_NE(std::string::npos, ReadFile(profile / "Mail" / "127.0.0.1" / "msgFilterRules.dat").find("enabled=\"yes\""));
}

TEST_F(LocalFoldersAccount, AFilterWhoseFolderIsMissingIsDisabledWithTheAlert) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  struct Case {
    const char* action;
    std::string target;
  } cases[] = {
      {"Move to folder", "mailbox://nobody@Local%20Folders/Reports"},
      {"Copy to folder", "mailbox://nobody@Local%20Folders/Reports"},
      {"Move to folder", "nowhere"},  // not a folder's URI
  };
  for (const Case& c : cases) {
    const char* action = c.action;
    const std::string& target = c.target;
    SCOPED_TRACE(std::string(action) + " " + target);
    // Each case starts from nothing. An Inbox left from the case before would upset the counts
    // below, and its rule would already be disabled.
    fs::remove_all(profile);
    MakeProfile();
    RunResult r = Fetch(dc.Pop3Port());
    ASSERT_EQ(0, r.status) << r.err;
    WriteRule(target, action);
    ASSERT_TRUE(dc.AddMessage("alice", kReport));
    ASSERT_TRUE(dc.AddMessage("alice", kOther));
    r = Fetch(dc.Pop3Port());
    // The run reports failure through its status although both messages were delivered; the checks
    // below separate the two.
    EXPECT_EQ(1, r.status) << r.err;
    // Both messages stay in the Inbox and are listed; the alert names the folder.
    EXPECT_EQ(2u, Count(r.out, "\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\treport@x\n")) << r.out;
    // Compared whole, so the alert must come exactly once and nothing else may be printed with it.
    EXPECT_EQ("pop3-fetch: " + target +
                  ": The folder could not be found, so filter(s) associated with this folder will be disabled. "
                  "Verify that the folder exists, and that filters point to a valid destination folder.\n",
              r.err);
    std::string inbox = ReadFile(profile / "Mail" / "127.0.0.1" / "Inbox");
    EXPECT_EQ(1u, Count(inbox, "Subject: weekly report"));
    EXPECT_EQ(1u, Count(inbox, "Subject: hello"));
    // The filter must not create the folder it failed to find.
    EXPECT_FALSE(fs::exists(profile / "Mail" / "Local Folders" / "Reports"));
    EXPECT_EQ(0u, dc.MessageCount("alice"));
    // The filter is saved disabled, and the failure is in its log.
    std::string rules = ReadFile(profile / "Mail" / "127.0.0.1" / "msgFilterRules.dat");
    EXPECT_NE(std::string::npos, rules.find("enabled=\"no\"")) << rules;
    std::string log = ReadFile(profile / "Mail" / "127.0.0.1" / "filterlog.html");
    EXPECT_NE(std::string::npos, log.find("message id = report@x stays: the folder " + target +
                                          " could not be found, so the filter is disabled"))
        << log;
    // Disabled, it no longer fires: the next fetch is quiet.
    ASSERT_TRUE(dc.AddMessage("alice", kReport));
    r = Fetch(dc.Pop3Port());
    EXPECT_EQ(0, r.status) << r.err;
    // One report from the fetch that disabled the filter and one from this fetch: 1 + 1 = 2, both
    // left in the Inbox.
    EXPECT_EQ(2u, Count(ReadFile(profile / "Mail" / "127.0.0.1" / "Inbox"), "Subject: weekly report"));
  }
}
