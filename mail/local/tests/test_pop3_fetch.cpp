// The pop3-fetch driver against a real dovecot: every socket type, leave
// on server then delete, a wrong password and bad usage. What it prints
// is checked against the Inbox it leaves.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <map>
#include <sstream>

#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "nsLoopbackPorts.h"
#include "nsSecurityErrors.h"
#include "nsTestCerts.h"
#include "pop3_test_fakes.h"

using namespace pop3test;
using namespace twtools;
namespace fs = std::filesystem;

namespace {

// The second body line starts with "From ", which an mbox reader could take for a new envelope.
// The tests look for it as ">From the start", so changing that line takes away what they check.
const std::string kMsg1 =
    "From: a@example.com\r\nSubject: one\r\nMessage-ID: <one@x>\r\n\r\nfirst body\r\nFrom the start\r\n";
// The tab in the Message-ID is deliberate. The driver's output is split at tabs, so the tab has to
// come out escaped, as a backslash and a t, or the row would gain a fifth field.
const std::string kMsg2 = "From: b@example.com\r\nSubject: two\r\nMessage-ID: <two\t@x>\r\n\r\nsecond\r\n";

// Splits tab-separated output into one row per line. The text after the last tab is pushed even
// when it is empty, so "0\tA1\t120\tone@x\n" gives one row of four fields, a blank line gives one
// empty field and empty output gives no rows.
std::vector<std::vector<std::string>> Rows(const std::string& aOut) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(aOut);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t at = 0, tab;
    while ((tab = line.find('\t', at)) != std::string::npos) {
      f.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    f.push_back(line.substr(at));
    rows.push_back(f);
  }
  return rows;
}

// Binary mode keeps the bytes as they are on disk, so the string's size can be compared with the
// offsets and sizes the driver prints. A file that cannot be opened reads as an empty string, just
// like an empty file.
std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Pop3Fetch : public Pop3Test {
 protected:
  // Prepares what the tests share: an NSS database that trusts the test authority, a good password
  // file and a bad one. FAIL, GTEST_SKIP and the ASSERT macros each return from here, and gtest
  // then leaves the test body out. This also holds for the tests that talk to a scripted server
  // instead of dovecot.
  void SetUp() override {
    Pop3Test::SetUp();
    if (!DovecotServer::Installed()) {
      // Under CI a missing server has to fail, because a skip there would look like a passing run
      // in which nothing was tested.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    ASSERT_TRUE(TW_GetTestCerts().ok) << "test certificates could not be made (Debian package openssl)";
    profile = dir / "profile";
    fs::create_directories(profile);
    chmod(profile.c_str(), 0700);
    std::string db = "sql:" + profile.string();
    ASSERT_EQ(0, system(("certutil -N -d " + db + " --empty-password >/dev/null 2>&1").c_str()));
    // The trust string 'C,,' makes the authority valid for TLS server certificates. Without it the
    // starttls and ssl fetches would end in the untrusted certificate error that
    // FailuresNameTheServerAndTheCause expects.
    ASSERT_EQ(0, system(("certutil -A -d " + db + " -n 'Test CA' -t 'C,,' -i " + TW_GetTestCerts().caCert +
                         " >/dev/null 2>&1").c_str()));
    // The file ends in a newline that is not part of the account's password "s3cret pass", so a
    // successful login also shows that the driver drops the line end.
    std::ofstream(dir / "pw") << "s3cret pass\n";
    std::ofstream(dir / "badpw") << "wrong\n";
  }
  RunResult Fetch(uint16_t aPort, std::vector<std::string> aExtra, const std::string& aPwFile = "pw",
                  const std::string& aTmpDir = "") {
    std::vector<std::string> argv = {TW_POP3_FETCH, "--profile", profile.string(), "--host", "127.0.0.1", "--port",
                                     std::to_string(aPort), "--user", "alice", "--password-file",
                                     (dir / aPwFile).string()};
    argv.insert(argv.end(), aExtra.begin(), aExtra.end());
    RunOptions o;
    o.timeoutSeconds = 60;
    if (!aTmpDir.empty()) o.env["TMPDIR"] = aTmpDir;
    return twtools::Run(argv, o);
  }
  // The server directory holding the Inbox.
  fs::path ServerDir() {
    // The account's directory name is not assumed; the tree is searched for a regular file called
    // Inbox. An empty path means there is none yet, and the profile directory itself must exist or
    // the iterator throws.
    for (auto& e : fs::recursive_directory_iterator(profile))
      if (e.path().filename() == "Inbox" && e.is_regular_file()) return e.path().parent_path();
    return {};
  }
  // Set by SetUp, but some tests point it at another directory. Fetch and ServerDir both follow
  // it.
  fs::path profile;
};

}  // namespace

TEST_F(Pop3Fetch, EverySocketTypeFetchesIntoTheInbox) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  struct Case {
    const char* socket;
    bool ssl;
  };
  for (const Case& c : {Case{"plain", false}, Case{"starttls", false}, Case{"ssl", true}}) {
    SCOPED_TRACE(c.socket);
    // Each round starts without a mailbox, so the first key is 0 again. The server needs no such
    // reset, as the round before had its messages deleted there.
    fs::remove_all(profile / "Mail");
    ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
    ASSERT_TRUE(dc.AddMessage("alice", kMsg2));
    // The ssl case speaks TLS from the first byte and so needs the server's other port, while
    // starttls begins on the plain one and upgrades.
    RunResult r = Fetch(c.ssl ? dc.Pop3sPort() : dc.Pop3Port(), {"--socket", c.socket});
    ASSERT_EQ(0, r.status) << r.err;
    auto rows = Rows(r.out);
    ASSERT_EQ(2u, rows.size()) << r.out;
    // Without --leave-on-server a fetched message is deleted on the server once the run ends well.
    EXPECT_EQ(0u, dc.MessageCount("alice"));
    fs::path sd = ServerDir();
    ASSERT_FALSE(sd.empty());
    std::string inbox = ReadFile(sd / "Inbox");
    EXPECT_TRUE(fs::exists(sd / "Inbox.msf"));
    EXPECT_TRUE(fs::exists(sd / "popstate.dat"));
    // Keys are the envelope offsets; sizes reach the next envelope.
    ASSERT_EQ(4u, rows[0].size());
    EXPECT_EQ("0", rows[0][0]);
    // The first message starts at 0, so its size is also where the second begins. If it takes 250
    // bytes, the rows start with key 0, size 250 and then key 250.
    EXPECT_EQ(rows[1][0], rows[0][2]);
    // The last key plus the last size is the file's length, so no stray bytes follow the second
    // message.
    EXPECT_EQ(inbox.size(), std::stoul(rows[1][0]) + std::stoul(rows[1][2]));
    EXPECT_EQ("one@x", rows[0][3]);
    EXPECT_EQ("two\\t@x", rows[1][3]);
    EXPECT_NE("-", rows[0][1]);
    EXPECT_EQ(0u, inbox.find("From - "));
    // The printed UIDL must be the one stored with the message. The line breaks on both sides make
    // this match a whole header line, and show that the mbox uses bare line feeds although the
    // message came with CRLF.
    EXPECT_NE(std::string::npos, inbox.find("\nX-UIDL: " + rows[0][1] + "\n"));
    EXPECT_NE(std::string::npos, inbox.find("\nX-Divovid-Status: 0000\n"));
    EXPECT_NE(std::string::npos, inbox.find("\n>From the start"));
  }
}

TEST_F(Pop3Fetch, LeaveOnServerThenDelete) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  RunResult r = Fetch(dc.Pop3Port(), {"--leave-on-server"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1u, Rows(r.out).size());
  EXPECT_EQ(1u, dc.MessageCount("alice"));
  // Nothing new: nothing fetched twice.
  ASSERT_TRUE(dc.AddMessage("alice", kMsg2));
  // The first message is still on the server, so a single row for the second shows that the driver
  // recognised the first from its earlier run.
  r = Fetch(dc.Pop3Port(), {"--leave-on-server"});
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(1u, rows.size()) << r.out;
  EXPECT_EQ("two\\t@x", rows[0][3]);
  EXPECT_EQ(2u, dc.MessageCount("alice"));
  // Switched off: what earlier runs left goes, and is not fetched again.
  r = Fetch(dc.Pop3Port(), {});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(Rows(r.out).empty()) << r.out;
  // Both messages go although this run fetched neither: turning the option off also applies to
  // those left by earlier runs.
  EXPECT_EQ(0u, dc.MessageCount("alice"));
  std::string inbox = ReadFile(ServerDir() / "Inbox");
  size_t envelopes = 0;
  // Counts envelopes. Neither the "From: " headers nor the quoted ">From the start" contains "From
  // - ", so two matches mean two messages and show that the third run appended nothing.
  for (size_t at = 0; (at = inbox.find("From - ", at)) != std::string::npos; ++at) envelopes++;
  EXPECT_EQ(2u, envelopes);
}

TEST_F(Pop3Fetch, WrongPasswordFailsWithTheAlert) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  RunResult r = Fetch(dc.Pop3Port(), {"--auth", "plain"}, "badpw");
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(r.out.empty());
  // A result of 0 from find means the alert is the very start of stderr, with nothing printed
  // before it.
  EXPECT_EQ(0u, r.err.find("4005 Sending of password did not succeed.")) << r.err;
  EXPECT_EQ(1u, dc.MessageCount("alice"));
}

TEST_F(Pop3Fetch, BadUsage) {
  // Apart from the empty list, each case breaks one thing: missing options, a port that is no
  // number, an unknown socket type, an unknown login method, an unknown option. The host and
  // password file are placeholders, as the arguments have to be refused first.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--profile", profile.string()},
      {"--profile", profile.string(), "--host", "h", "--port", "x", "--user", "u", "--password-file", "f"},
      {"--profile", profile.string(), "--host", "h", "--port", "110", "--user", "u", "--password-file", "f",
       "--socket", "tls"},
      {"--profile", profile.string(), "--host", "h", "--port", "110", "--user", "u", "--password-file", "f",
       "--auth", "kerberos"},
      {"--profile", profile.string(), "--host", "h", "--port", "110", "--user", "u", "--password-file", "f",
       "--bogus"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {TW_POP3_FETCH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = twtools::Run(argv);
    // Status 2 sets bad usage apart from the 1 that a failed fetch returns.
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage:"));
  }
}

TEST_F(Pop3Fetch, TemporaryFileModeWritesTheSameInboxAndLeavesNoFile) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::ofstream(profile / "prefs.js") << "user_pref(\"mailnews.downloadToTempFile\", true);\n";
  // A TMPDIR of its own lets the test prove that no temporary file stays behind, since nothing
  // else writes there.
  fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  ASSERT_TRUE(dc.AddMessage("alice", kMsg2));
  RunResult r = Fetch(dc.Pop3Port(), {}, "pw", tmp.string());
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(2u, rows.size()) << r.out;
  std::string inbox = ReadFile(ServerDir() / "Inbox");
  EXPECT_EQ("0", rows[0][0]);
  EXPECT_EQ(rows[1][0], rows[0][2]);
  EXPECT_EQ(inbox.size(), std::stoul(rows[1][0]) + std::stoul(rows[1][2]));
  // In the quoted form a ">" stands between the line break and "From", so this finds an unquoted
  // line and the next check finds the quoted one.
  EXPECT_EQ(std::string::npos, inbox.find("\nFrom the start"));
  EXPECT_NE(std::string::npos, inbox.find("\n>From the start"));
  EXPECT_TRUE(fs::is_empty(tmp));
  // A failed login leaves nothing either.
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  r = Fetch(dc.Pop3Port(), {}, "badpw", tmp.string());
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(fs::is_empty(tmp));
  // The failed login had a message waiting, yet the Inbox must be the same byte for byte as after
  // the good run.
  EXPECT_EQ(inbox, ReadFile(ServerDir() / "Inbox"));
}

namespace {
// Flattens script fragments into one list in the order given. The order matters, because a script
// is played as a conversation.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> aParts) {
  std::vector<std::string> out;
  for (const auto& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// In these scripts "S: " lines are what the server sends, "C: " lines are what the driver is
// expected to send, and an "X" at the end makes the server hang up.
const std::vector<std::string> kUserLogin = {"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS s3cret pass",
                                             "S: +OK"};
// Two messages: number 1 has 40 octets and UIDL A1, number 2 has 60 and B2, which makes the 100
// that STAT reports. The scripts using it fix the order STAT, LIST, UIDL.
const std::vector<std::string> kTwoListed = {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 40\r\n2 60\r\n.",
                                             "C: UIDL", "S: +OK\r\n1 A1\r\n2 B2\r\n."};
}  // namespace

TEST_F(Pop3Fetch, AnInterruptedMessageLeavesNothingAndIsFetchedNextTime) {
  const std::string one = "Subject: one\r\nMessage-ID: <1@x>\r\n\r\nbody one";
  const std::string two = "Subject: two\r\nMessage-ID: <2@x>\r\n\r\nbody two";
  std::string firstInbox;
  // More than is ever held back in memory, so part of it reached the file.
  std::string partial = "Subject: two\r\n\r\n";
  while (partial.size() < 300000) partial += "some of the second message\r\n";
  {
    // The second message breaks off without the closing "." line, so the driver can tell it is
    // incomplete.
    ScriptedServer srv(Joined({kUserLogin, kTwoListed, {"C: RETR 1", "S: +OK 40 octets\r\n" + one + "\r\n."},
                               {"C: RETR 2", "S: +OK 60 octets\r\n" + partial, "X"}}));
    RunResult r = Fetch(srv.Port(), {"--auth", "user", "--leave-on-server"});
    srv.Wait();
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
    // differing lines.
    EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
    EXPECT_EQ(1, r.status) << r.err;
    auto rows = Rows(r.out);
    ASSERT_EQ(1u, rows.size()) << r.out;
    EXPECT_EQ("A1", rows[0][1]);
    firstInbox = ReadFile(ServerDir() / "Inbox");
    // The Inbox must end exactly where the first message does: whatever was written of the second
    // has been cut off again.
    EXPECT_EQ(firstInbox.size(), std::stoul(rows[0][2]));
    EXPECT_EQ(std::string::npos, firstInbox.find("some of"));
    EXPECT_EQ(std::string::npos, firstInbox.find("Subject: two"));
  }
  // There is no RETR 1 here. The driver must know A1 from the interrupted run and ask for message
  // 2 straight away; any other command would show up as a mismatch.
  ScriptedServer srv(Joined({kUserLogin, kTwoListed, {"C: RETR 2", "S: +OK 60 octets\r\n" + two + "\r\n."},
                             {"C: QUIT", "S: +OK bye"}}));
  RunResult r = Fetch(srv.Port(), {"--auth", "user", "--leave-on-server"});
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(1u, rows.size()) << r.out;
  EXPECT_EQ("B2", rows[0][1]);
  // The new message starts where the old Inbox ended: after a first Inbox of 200 bytes its key is
  // "200".
  EXPECT_EQ(std::to_string(firstInbox.size()), rows[0][0]);
  std::string inbox = ReadFile(ServerDir() / "Inbox");
  EXPECT_EQ(0u, inbox.find(firstInbox));
  EXPECT_EQ(inbox.size(), firstInbox.size() + std::stoul(rows[0][2]));
}

namespace {
// Rows of a --summary file: folder, key, flags, message-id.
std::vector<std::vector<std::string>> SummaryRows(const fs::path& aFile, const std::string& aFolder) {
  // Keeps the rows whose first field is the folder name. A missing file gives no rows, so a caller
  // that needs the file has to check the count.
  std::vector<std::vector<std::string>> out;
  for (auto& row : Rows(ReadFile(aFile)))
    if (!row.empty() && row[0] == aFolder) out.push_back(row);
  return out;
}
// Counts matches that do not overlap. aWhat must not be empty, since the search moves on by its
// length.
size_t Count(const std::string& aText, const std::string& aWhat) {
  size_t n = 0;
  for (size_t at = 0; (at = aText.find(aWhat, at)) != std::string::npos; at += aWhat.size()) n++;
  return n;
}
}  // namespace

TEST_F(Pop3Fetch, IncomingFilterMovesAMessageIntoAnotherFolder) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  for (bool tempFile : {false, true}) {
    SCOPED_TRACE(tempFile ? "temporary file" : "straight into the Inbox");
    // A profile for each round gives the second one no account, folders or state from the first.
    // Fetch and ServerDir use it from here on.
    profile = dir / (tempFile ? "profile-tmp" : "profile-inbox");
    fs::create_directories(profile);
    std::ofstream(profile / "prefs.js") << "user_pref(\"mailnews.downloadToTempFile\", "
                                        << (tempFile ? "true" : "false") << ");\n";
    // The first run makes the account and its folders.
    RunResult r = Fetch(dc.Pop3Port(), {});
    ASSERT_EQ(0, r.status) << r.err;
    fs::path sd = ServerDir();
    ASSERT_FALSE(sd.empty());
    // The target folder is an empty mbox, which is why the moved message is later expected at key
    // 0.
    std::ofstream(sd / "Filed").close();
    // The rule can be written now that the first run has made the directory. It matches kMsg2 by
    // the "two" in its subject and leaves kMsg1 alone. The URI in actionValue has to use the same
    // user and host that Fetch logs in with.
    std::ofstream(sd / "msgFilterRules.dat") << "version=\"8\"\nlogging=\"no\"\nname=\"Second\"\nenabled=\"yes\"\n"
                                                "type=\"1\"\naction=\"Move to folder\"\n"
                                                "actionValue=\"mailbox://alice@127.0.0.1/Filed\"\n"
                                                "condition=\"AND (subject,contains,two)\"\n";
    ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
    ASSERT_TRUE(dc.AddMessage("alice", kMsg2));
    r = Fetch(dc.Pop3Port(), {"--summary", (dir / "summary").string()});
    ASSERT_EQ(0, r.status) << r.err;
    // Only what stayed in the Inbox is reported as delivered there.
    auto rows = Rows(r.out);
    ASSERT_EQ(1u, rows.size()) << r.out;
    EXPECT_EQ("one@x", rows[0][3]);
    std::string inbox = ReadFile(sd / "Inbox"), filed = ReadFile(sd / "Filed");
    // The one row reported must reach the end of the Inbox, so the moved message leaves no
    // trailing bytes there in either mode.
    EXPECT_EQ(inbox.size(), std::stoul(rows[0][0]) + std::stoul(rows[0][2]));
    EXPECT_EQ(std::string::npos, inbox.find("Subject: two"));
    EXPECT_EQ(0u, filed.find("From - "));
    EXPECT_EQ(1u, Count(filed, "Subject: two"));
    EXPECT_EQ(std::string::npos, filed.find("Subject: one"));
    EXPECT_NE(std::string::npos, filed.find("\nX-UIDL: "));
    auto inInbox = SummaryRows(dir / "summary", "Inbox");
    auto inFiled = SummaryRows(dir / "summary", "Filed");
    ASSERT_EQ(1u, inInbox.size());
    EXPECT_EQ("one@x", inInbox[0][3]);
    ASSERT_EQ(1u, inFiled.size()) << ReadFile(dir / "summary");
    EXPECT_EQ("0", inFiled[0][1]);
    EXPECT_EQ("two\\t@x", inFiled[0][3]);
    // On disk in its folder before the server let go of it.
    EXPECT_EQ(0u, dc.MessageCount("alice"));
  }
}

namespace {
// A message of about 4 KB: past a 1 KB limit, and more than 20 body lines.
std::string BigMessage(const std::string& aId) {
  // aId ends up in both the subject and the Message-ID, so BigMessage("big") is looked up as
  // "big@x". The body lines are numbered 0 to 99, which lets a test tell from the text how much of
  // it arrived.
  std::string m = "From: c@example.com\r\nSubject: big " + aId + "\r\nMessage-ID: <" + aId + "@x>\r\n\r\n";
  for (int i = 0; i < 100; ++i) m += "body line " + std::to_string(i) + " of the big message\r\n";
  return m;
}
}  // namespace

TEST_F(Pop3Fetch, PartialMessageIsFetchedWholeLaterAndItsPartialCopyGoes) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // The limit is 1 KB: the big message of 100 body lines exceeds it and comes in part, while the
  // short kMsg1 comes whole.
  std::ofstream(profile / "prefs.js") << "user_pref(\"mail.server.default.limit_message_size\", true);\n"
                                         "user_pref(\"mail.server.default.max_size\", 1);\n";
  ASSERT_TRUE(dc.AddMessage("alice", BigMessage("big")));
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  RunResult r = Fetch(dc.Pop3Port(), {"--leave-on-server", "--summary", (dir / "summary").string()});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(2u, Rows(r.out).size()) << r.out;
  fs::path sd = ServerDir();
  std::string inbox = ReadFile(sd / "Inbox");
  // The head and 20 body lines, marked partial in the mbox and the summary.
  EXPECT_NE(std::string::npos, inbox.find("\nX-Divovid-Status: 0400\n"));
  EXPECT_NE(std::string::npos, inbox.find("body line 19 "));
  EXPECT_EQ(std::string::npos, inbox.find("body line 20 "));
  auto rows = SummaryRows(dir / "summary", "Inbox");
  ASSERT_EQ(2u, rows.size());
  std::map<std::string, uint32_t> flags;
  // The flags column is hexadecimal: "0400" parses to 0x400. The checks mask that one bit, because
  // other flags may be set beside it.
  for (auto& row : rows) flags[row[3]] = uint32_t(std::stoul(row[2], nullptr, 16));
  EXPECT_TRUE(flags["big@x"] & 0x400);
  EXPECT_FALSE(flags["one@x"] & 0x400);
  EXPECT_NE(std::string::npos, ReadFile(sd / "popstate.dat").find("\nb "));

  // The folder's download of the rest: the whole copy comes, the partial
  // one leaves the summary.
  r = Fetch(dc.Pop3Port(), {"--leave-on-server", "--rest-of-partial", "--summary", (dir / "summary").string()});
  ASSERT_EQ(0, r.status) << r.err;
  auto fetched = Rows(r.out);
  // One row: the big message is fetched again in full, but kMsg1 was whole already and is not.
  ASSERT_EQ(1u, fetched.size()) << r.out;
  EXPECT_EQ("big@x", fetched[0][3]);
  std::string after = ReadFile(sd / "Inbox");
  EXPECT_NE(std::string::npos, after.find("body line 99 "));
  rows = SummaryRows(dir / "summary", "Inbox");
  ASSERT_EQ(2u, rows.size());
  // Without this, a flag from the first summary would stand in for a message missing from the
  // second.
  flags.clear();
  std::map<std::string, std::string> keys;
  for (auto& row : rows) {
    flags[row[3]] = uint32_t(std::stoul(row[2], nullptr, 16));
    keys[row[3]] = row[1];
  }
  EXPECT_FALSE(flags["big@x"] & 0x400);
  // The summary must point at the copy just fetched. A key that still named the partial copy would
  // differ from the one the run printed.
  EXPECT_EQ(fetched[0][0], keys["big@x"]);
  EXPECT_EQ(2u, dc.MessageCount("alice"));
}

TEST_F(Pop3Fetch, PartialMessageGoneFromTheServerLeavesTheSummary) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::ofstream(profile / "prefs.js") << "user_pref(\"mail.server.default.limit_message_size\", true);\n"
                                         "user_pref(\"mail.server.default.max_size\", 1);\n";
  ASSERT_TRUE(dc.AddMessage("alice", BigMessage("gone")));
  RunResult r = Fetch(dc.Pop3Port(), {"--leave-on-server"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(1u, Rows(r.out).size()) << r.out;
  // Deleted on the server by someone else; a new message arrives.
  for (const char* sub : {"/new", "/cur"})
    for (auto& e : fs::directory_iterator(dc.Dir() + "/home/alice/Maildir" + sub)) fs::remove(e.path());
  ASSERT_EQ(0u, dc.MessageCount("alice"));
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  r = Fetch(dc.Pop3Port(), {"--leave-on-server", "--summary", (dir / "summary").string()});
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = SummaryRows(dir / "summary", "Inbox");
  // The single row is the new message. The partial one, whose rest can no longer be fetched, has
  // been dropped although this run did not use --rest-of-partial.
  ASSERT_EQ(1u, rows.size()) << ReadFile(dir / "summary");
  EXPECT_EQ("one@x", rows[0][3]);
}

TEST_F(Pop3Fetch, FailedCopyOutOfTheTemporaryFileIsNeverDeletedNorRemembered) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::ofstream(profile / "prefs.js") << "user_pref(\"mailnews.downloadToTempFile\", true);\n";
  fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  RunResult r = Fetch(dc.Pop3Port(), {}, "pw", tmp.string());
  ASSERT_EQ(0, r.status) << r.err;
  fs::path sd = ServerDir();
  // Files may not grow past 12 KB: the first message fits in the Inbox,
  // the second (each alone fits the temporary file) does not.
  const std::string first = BigMessage("first"), second = BigMessage("second") + std::string(6000, 'x') + "\r\n";
  // leftOnServer follows from POP3 applying deletions at QUIT. A run that stops early leaves both
  // messages, even the one already copied; a run that goes on deletes the first and leaves the
  // second.
  struct Case {
    std::vector<std::string> extra;
    int status;
    size_t leftOnServer;
  } cases[] = {
      // "stop": the run ends before QUIT, so the first goes only next time.
      {{}, 1, 2},
      // "go on": the run ends normally.
      {{"--go-on-after-copy-failure"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "stop" : "go on");
    // Empties the mailbox but keeps the account. The summary and popstate.dat have to go with it,
    // or old keys and remembered UIDLs would affect the next case.
    fs::resize_file(sd / "Inbox", 0);
    fs::remove(sd / "Inbox.msf");
    fs::remove(sd / "popstate.dat");
    ASSERT_EQ(0u, dc.MessageCount("alice"));
    ASSERT_TRUE(dc.AddMessage("alice", first));
    ASSERT_TRUE(dc.AddMessage("alice", second));
    std::vector<std::string> args = c.extra;
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // As sent, the messages take about 3.4 KB and 9.4 KB. Either fits under 12000 bytes, but
    // together they make about 12.7 KB. Lowering just the soft limit leaves the hard one in place,
    // so it can be raised again.
    small.rlim_cur = 12000;
    // By default a write past the limit kills the process with SIGXFSZ. When the signal is ignored
    // the write fails instead, and that failure is what the test needs. The driver inherits both
    // the limit and the ignored signal.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    r = Fetch(dc.Pop3Port(), args, "pw", tmp.string());
    // Put back before any check, because the limit also binds the test process and a failing
    // ASSERT would return with it still set.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(c.status, r.status) << r.err;
    auto rows = Rows(r.out);
    ASSERT_EQ(1u, rows.size()) << r.out;
    EXPECT_EQ("first@x", rows[0][3]);
    std::string inbox = ReadFile(sd / "Inbox");
    // The first message fills the whole Inbox, so the part of the second that was written before
    // the failure has been removed.
    EXPECT_EQ(inbox.size(), std::stoul(rows[0][2]));
    EXPECT_EQ(std::string::npos, inbox.find("Subject: big second"));
    // The one that never reached the Inbox stays on the server, unknown
    // to popstate.dat, so the next run fetches it.
    EXPECT_EQ(c.leftOnServer, dc.MessageCount("alice"));
    EXPECT_TRUE(fs::is_empty(tmp));
    r = Fetch(dc.Pop3Port(), {}, "pw", tmp.string());
    ASSERT_EQ(0, r.status) << r.err;
    rows = Rows(r.out);
    // With the limit gone the second message arrives. In the "stop" case the first is still on the
    // server too, but it is remembered: it is deleted without being fetched twice.
    ASSERT_EQ(1u, rows.size()) << r.out;
    EXPECT_EQ("second@x", rows[0][3]);
    EXPECT_EQ(0u, dc.MessageCount("alice"));
  }
}

TEST_F(Pop3Fetch, HelpPrintsTheUsageAndItsColumnsOnStdout) {
  RunResult r = twtools::Run({TW_POP3_FETCH, "--help"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(0u, r.out.find("usage: pop3-fetch --profile DIR")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("KEY UIDL SIZE MESSAGE-ID")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FOLDER KEY FLAGS MESSAGE-ID")) << r.out;
  // Bad usage still answers on stderr with exit 2.
  r = twtools::Run({TW_POP3_FETCH, "--bogus"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(0u, r.err.find("usage: pop3-fetch"));
}

TEST_F(Pop3Fetch, WithoutAPasswordFileThePasswordManagersPasswordIsUsed) {
  DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
  // Built by hand because Fetch would add --password-file.
  std::vector<std::string> argv = {TW_POP3_FETCH, "--profile", profile.string(), "--host", "127.0.0.1",
                                   "--port", std::to_string(dc.Pop3Port()), "--user", "alice"};
  // Nothing stored: nothing is sent, nothing fetched.
  RunResult r = twtools::Run(argv);
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_EQ("pop3-fetch: no password for alice@127.0.0.1\n", r.err);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(1u, dc.MessageCount("alice"));
  // Stored under the server's URI, as a login that saved it leaves it.
  RunResult stored = twtools::Run({TW_SIGNON, "--profile", profile.string(), "add", "mailbox://alice@127.0.0.1",
                                   "alice", (dir / "pw").string()});
  ASSERT_EQ(0, stored.status) << stored.err;
  // The arguments are the same as in the failing run, so the stored login is what makes the
  // difference.
  r = twtools::Run(argv);
  ASSERT_EQ(0, r.status) << r.err;
  auto rows = Rows(r.out);
  ASSERT_EQ(1u, rows.size()) << r.out;
  EXPECT_EQ("one@x", rows[0][3]);
  EXPECT_EQ(0u, dc.MessageCount("alice"));
}

// Each failure names the server and its cause beside the code.
TEST_F(Pop3Fetch, FailuresNameTheServerAndTheCause) {
  // 3 << 20 is 3145728 bytes and 10 << 20 is 10485760.
  const std::string greeting(3 << 20, 'g'), challenge(10 << 20, 'A');
  uint16_t closed = TW_FreeLoopbackPort();  // nothing listens there
  ASSERT_NE(0, closed);
  {
    SCOPED_TRACE("nothing listens");
    RunResult r = Fetch(closed, {"--auth", "user"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pop3-fetch: 0x804b000d cannot connect to 127.0.0.1:" + std::to_string(closed) + "\n", r.err);
  }
  {
    SCOPED_TRACE("untrusted certificate");
    DovecotServer dc({{"alice", "s3cret pass"}}, DovecotServer::Options());
    ASSERT_TRUE(dc.Started()) << dc.Error();
    ASSERT_TRUE(dc.AddMessage("alice", kMsg1));
    // A profile without the test authority.
    profile = dir / "untrusting";
    RunResult r = Fetch(dc.Pop3sPort(), {"--socket", "ssl"});
    EXPECT_EQ(1, r.status);
    // The text takes 11 bytes: "0x", eight digits and the terminating zero.
    char code[16];
    snprintf(code, sizeof code, "0x%08x", unsigned(NS_ERROR_SEC_UNTRUSTED_CERT));
    EXPECT_EQ("pop3-fetch: " + std::string(code) + " TLS handshake failed: 127.0.0.1:" +
                  std::to_string(dc.Pop3sPort()) + ": the certificate is not signed by a trusted authority\n",
              r.err);
    EXPECT_EQ(1u, dc.MessageCount("alice"));
    // The cases below need the usual profile again, both for fetching and for finding the Inbox.
    profile = dir / "profile";
  }
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"huge greeting", {"S: +OK " + greeting, "X"}, {"--auth", "user"},
       "pop3-fetch: 0x8050000e 127.0.0.1: the greeting is too long\n"},
      {"10 MB challenge",
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nPLAIN\r\n.", "C: CAPA", "S: -ERR", "C: AUTH PLAIN", "S: + " + challenge,
        "X"},
       {"--auth", "plain"},
       "pop3-fetch: 0x8050000e 127.0.0.1: a login challenge is too long\n"},
      {"hang-up inside a message",
       Joined({kUserLogin, kTwoListed, {"C: RETR 1", "P: +OK 40 octets\r\nSubject: one\r\n\r\nbody", "X"}}),
       {"--auth", "user"}, "pop3-fetch: 0x804b0047 127.0.0.1: the server closed the connection\n"},
      {"hang-up after the greeting", {"S: +OK ready", "C: USER alice", "X"}, {"--auth", "user"},
       "pop3-fetch: 0x804b0047 127.0.0.1: the server closed the connection\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    RunResult r = Fetch(srv.Port(), c.extra);
    srv.Wait();
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.err, r.err);
    EXPECT_TRUE(r.out.empty()) << r.out;
    fs::path sd = ServerDir();
    // A run that fails early may not have made an Inbox. Where one exists it must be empty, also
    // after the hang-up in the middle of message 1.
    if (!sd.empty()) {
      EXPECT_EQ("", ReadFile(sd / "Inbox"));
    }
  }
}

// An answer past its bound ends the run: the alert names it, nothing of
// the message stays in the Inbox and the server deletes nothing (no QUIT).
TEST_F(Pop3Fetch, AnswersPastTheirBoundEndTheRunAndNothingIsDeleted) {
  // Repeats one line with CRLF, so lines("1 40", 3) is 18 bytes. The closing "." is left to the
  // caller.
  auto lines = [](const std::string& aLine, size_t aCount) {
    std::string out;
    out.reserve((aLine.size() + 2) * aCount);
    for (size_t i = 0; i < aCount; ++i) out += aLine + "\r\n";
    return out;
  };
  const std::string first = "Subject: one\r\nMessage-ID: <1@x>\r\n\r\nbody one";
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> extra;
    std::string err;
    size_t stored;  // messages the Inbox keeps
  };
  // Each answer breaks one bound: 100001 lines against 100000 for CAPA, 3 and 200000 lines against
  // the 2 messages STAT announced, and 20000 lines of 13 bytes, 260000 in all, against 65602 for
  // message 2.
  const std::vector<Case> cases = {
      {"CAPA of 100,001 lines",
       {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\n" + lines("X-CAPABILITY", 100001) + "."},
       {"--auth", "plain"},
       "pop3-fetch: 0x8050000e 127.0.0.1: the answer to CAPA is too long (more than 100000 lines)\n", 0},
      {"LIST longer than STAT",
       Joined({kUserLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n" + lines("1 40", 3) + "."}}),
       {"--auth", "user"}, "pop3-fetch: 0x8050000e 127.0.0.1: the answer to LIST is too long (more than 2 lines)\n",
       0},
      {"UIDL longer than STAT",
       Joined({kUserLogin,
               {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 40\r\n2 60\r\n.", "C: UIDL",
                "S: +OK\r\n" + lines("1 A1", 200000) + "."}}),
       {"--auth", "user"}, "pop3-fetch: 0x8050000e 127.0.0.1: the answer to UIDL is too long (more than 2 lines)\n",
       0},
      {"RETR past its listed size",
       Joined({kUserLogin, kTwoListed, {"C: RETR 1", "S: +OK 40 octets\r\n" + first + "\r\n."}, {"C: DELE 1", "S: +OK"},
               {"C: RETR 2", "S: +OK 60 octets\r\nSubject: two\r\n\r\n" + lines("endless two", 20000) + "."}}),
       {"--auth", "user"},
       "pop3-fetch: 0x8050000e 127.0.0.1: message 2 is too long (more than 65602 bytes for its listed size)\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the mail and the remembered UIDLs, so stored counts the messages of this case alone.
    fs::remove_all(profile / "Mail");
    ScriptedServer srv(c.script);
    RunResult r = Fetch(srv.Port(), c.extra);
    srv.Wait(60000);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.stored, Rows(r.out).size()) << r.out;
    std::string inbox = ReadFile(ServerDir() / "Inbox");
    EXPECT_EQ(std::string::npos, inbox.find("endless")) << inbox.size();
    EXPECT_EQ(std::string::npos, inbox.find("Subject: two"));
    // In the RETR case message 1 was complete before the overflow and has to stay, although the
    // run as a whole fails.
    EXPECT_EQ(c.stored ? 1u : 0u, Count(inbox, "Subject: one"));
    EXPECT_EQ(std::string::npos, srv.Received().find("QUIT"));
  }
}

// Whole messages wait in the sink's buffer while nothing may read the Inbox
// back; a message cut off after them takes none of them along.
TEST_F(Pop3Fetch, AnInterruptedSmallMessageKeepsTheWholeOnesBeforeIt) {
  const std::string one = "Subject: one\r\nMessage-ID: <1@x>\r\n\r\nbody one";
  // The second message is a few bytes long, unlike the 300000 in the earlier interruption test, so
  // here the cut has to work on data that may still be in the buffer.
  ScriptedServer srv(Joined({kUserLogin, kTwoListed, {"C: RETR 1", "S: +OK 40 octets\r\n" + one + "\r\n."},
                             {"C: RETR 2", "P: +OK 60 octets\r\nSubject: two\r\n\r\nsome of two", "X"}}));
  RunResult r = Fetch(srv.Port(), {"--auth", "user", "--leave-on-server"});
  srv.Wait();
  EXPECT_EQ(1, r.status);
  auto rows = Rows(r.out);
  ASSERT_EQ(1u, rows.size()) << r.out;
  std::string inbox = ReadFile(ServerDir() / "Inbox");
  EXPECT_EQ(inbox.size(), std::stoul(rows[0][2]));
  EXPECT_EQ(1u, Count(inbox, "body one"));
  EXPECT_EQ(std::string::npos, inbox.find("Subject: two"));
  // The file must end on a line break, so that the next envelope starts on a line of its own.
  EXPECT_EQ('\n', inbox.back());
}
