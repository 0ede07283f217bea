// The imap-sync driver against dovecot: the tree and every summary row
// after a first sync and an unchanged rerun, changes a second session
// makes between runs, and the usage rules.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include "RunProgram.h"
#include "nsDovecotServer.h"
#include "nsTestCerts.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory with a password file and a path for the driver's profile. The
// profile stays between Run calls of one test, which is what makes a second run a rerun; a test
// that needs another first sync removes it, or its ImapMail part, itself.
class ImapSyncDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at the same time, and the test's name
    // separates the tests within one program.
    mDir = fs::temp_directory_path() / ("imap-sync-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier process with the same id would turn a first sync into a
    // rerun. The profile directory itself is not made here, so the mode checked in the first test
    // is the one the driver gave it.
    fs::remove_all(mDir);
    fs::create_directories(mDir);
    // The account's password is "pw", so a driver that sent more than the first line could not log
    // in. The temporary stream closes at the end of the statement, so the file is complete before
    // Run reads it.
    std::ofstream(mDir / "pw") << "pw\nsecond line ignored\n";
  }
  void TearDown() override { fs::remove_all(mDir); }
  twtools::RunResult Run(uint16_t aPort, std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_IMAP_SYNC, "--profile", (mDir / "profile").string(), "--host", "127.0.0.1",
                                     "--port", std::to_string(aPort), "--user", "alice", "--password-file",
                                     (mDir / "pw").string()};
    // The caller's arguments come after the fixed ones, so the Usage case with "--port x" reaches
    // the driver behind a valid --port.
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // False makes the caller skip. With CI set to "true" a failure is recorded first, and a test
  // that has failed is reported as failed even when it then skips, so a missing server can't go
  // unnoticed there.
  bool NeedDovecot() {
    if (DovecotServer::ImapInstalled()) return true;
    // The first getenv guards the second: building a std::string from a null pointer is undefined.
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
    return false;
  }
  fs::path mDir;
};

// A second session through Python's imaplib (imap_other_session.py).
int Session(uint16_t aPort, const std::vector<std::string>& aOps, const std::string& aMailbox = "INBOX") {
  // Each operation is one argument with its fields parted by '|'. Appends name their mailbox,
  // while the store and expunge operations give just a UID.
  std::vector<std::string> argv = {"/usr/bin/python3", TW_OTHER_SESSION, std::to_string(aPort), aMailbox};
  argv.insert(argv.end(), aOps.begin(), aOps.end());
  twtools::RunOptions options;
  options.timeoutSeconds = 60;
  auto r = twtools::Run(argv, options);
  // An ASSERT can't be used in a function that returns a value, so the status is returned as well
  // and callers that must stop on failure assert on it.
  EXPECT_EQ(0, r.status) << r.err;
  return r.status;
}

// Builds one expected message row of eight tab-separated fields. UID 1 of INBOX with flags
// "00000001", not new, size "80", id "a@x" and no keywords gives msg, INBOX, 1, 00000001, 0, 80,
// a@x and "-". The size is text because Sizes keeps it as the server printed it.
std::string Msg(const std::string& aName, uint32_t aUid, const char* aFlags, int aNew, const std::string& aSize,
                const std::string& aId, const std::string& aKeywords) {
  return "msg\t" + aName + "\t" + std::to_string(aUid) + "\t" + aFlags + "\t" + std::to_string(aNew) + "\t" +
         aSize + "\t" + aId + "\t" + aKeywords + "\n";
}

// The RFC822.SIZE of each UID as the server reports it.
std::map<uint32_t, std::string> Sizes(const DovecotServer& aDc, const std::string& aMailbox) {
  std::string out;
  aDc.Doveadm({"fetch", "-u", "alice", "uid size.virtual", "mailbox", aMailbox, "all"}, &out);
  std::map<uint32_t, std::string> sizes;
  std::istringstream in(out);
  uint32_t uid = 0;
  for (std::string line; std::getline(in, line);) {
    // The UID line has to come before its size line, as the fetch asks for them in that order:
    // "uid: 4" sets the key under which the next "size.virtual: " line is stored. Looking up a UID
    // that was not printed gives an empty string, so the expected row then fails to match.
    if (line.rfind("uid: ", 0) == 0) uid = uint32_t(std::stoul(line.substr(5)));
    if (line.rfind("size.virtual: ", 0) == 0) sizes[uid] = line.substr(14);
  }
  return sizes;
}

std::string Validity(const DovecotServer& aDc, const std::string& aMailbox) {
  std::string out;
  aDc.Doveadm({"mailbox", "status", "-u", "alice", "uidvalidity", aMailbox}, &out);
  // The value is what follows the '=', as in "INBOX uidvalidity=17", which gives "17". Without a
  // '=' the whole output is returned, so a failed comparison shows what was printed.
  size_t eq = out.find('=');
  std::string v = eq == std::string::npos ? out : out.substr(eq + 1);
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

TEST_F(ImapSyncDriver, FirstSyncRerunAndChangesFromAnotherSession) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_EQ(0, Session(dc.ImapPort(),
                       {"create|Work", "append|INBOX|(\\Seen)|Subject: one\nMessage-ID: <one@example.org>\n\nbody\n",
                        "append|INBOX|(\\Flagged $Label1 Junk)|Subject: two\nMessage-ID: <two@example.org>\n\nb\n",
                        "append|INBOX|(\\Answered \\Deleted)|Subject: three\nMessage-ID: <-@x>\n\nc\n",
                        "append|Work|-|Subject: w\nMessage-ID: <w@example.org>\n\nw\n"}));
  // Sizes and validities are asked of the server because neither can be known beforehand: the
  // server picks the validity, and the size depends on how the line ends are counted.
  auto sizes = Sizes(dc, "INBOX");
  auto workSizes = Sizes(dc, "Work");
  std::string inboxValidity = Validity(dc, "INBOX"), workValidity = Validity(dc, "Work");
  // The argument is the "new" column of the two rows that differ between the first sync and the
  // rerun. UID 1 is read and UID 2 is junk, so theirs is 0 both times. The folder line ends in
  // total and unread: INBOX has 3 messages, of which UIDs 2 and 3 are unread. The flags of UID 3,
  // 00200002, are the deleted bit 0x200000 plus the answered bit 0x2.
  auto expected = [&](int aNew) {
    return "folder\tINBOX\t/\t0\t" + inboxValidity + "\t3\t2\n" +
           Msg("INBOX", 1, "00000001", 0, sizes[1], "one@example.org", "-") +
           // Junk by its keyword: not new.
           Msg("INBOX", 2, "00000004", 0, sizes[2], "two@example.org", "$label1 junk") +
           Msg("INBOX", 3, "00200002", aNew, sizes[3], "-@x", "-") + "folder\tWork\t/\t0\t" + workValidity +
           "\t1\t1\n" + Msg("Work", 1, "00000000", aNew, workSizes[1], "w@example.org", "-");
  };
  auto r = Run(dc.ImapPort(), {});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(expected(1), r.out);
  // Equality over all permission bits means that group and others have no access to the profile.
  EXPECT_EQ(0700u, unsigned(fs::status(mDir / "profile").permissions() & fs::perms::all));
  EXPECT_TRUE(fs::exists(mDir / "profile" / "ImapMail" / "127.0.0.1" / "INBOX.msf"));
  EXPECT_TRUE(fs::exists(mDir / "profile" / "ImapMail" / "127.0.0.1" / "Work.msf"));
  // Unchanged: the same rows, none new.
  r = Run(dc.ImapPort(), {});
  ASSERT_EQ(0, r.status) << r.err;
  // The unread counts stay 2 and 1 while the new column drops to 0: unread is the server's state,
  // new means not seen by an earlier run.
  EXPECT_EQ(expected(0), r.out);
  // Another session adds, expunges and changes flags, and makes Work again
  // (a new UID validity).
  ASSERT_EQ(0, Session(dc.ImapPort(),
                       {"store|1|-FLAGS|(\\Seen)", "store|2|+FLAGS|(\\Answered NonJunk)", "expunge|3",
                        "append|INBOX|-|Subject: four\nMessage-ID: <four@example.org>\n\nd\n", "recreate|Work",
                        "append|Work|(\\Seen)|Subject: v\nMessage-ID: <v@example.org>\n\nv\n"}));
  // Read again, because UID 4 did not exist before and UID 1 of Work is now another message.
  sizes = Sizes(dc, "INBOX");
  workSizes = Sizes(dc, "Work");
  std::string newWork = Validity(dc, "Work");
  // The rest relies on a changed validity; with the same number, Work would not show that its old
  // row is dropped.
  ASSERT_NE(workValidity, newWork);
  r = Run(dc.ImapPort(), {});
  ASSERT_EQ(0, r.status) << r.err;
  // UID 1 lost its read flag but is not new, since an earlier run had it. UID 2 goes from 4 to 4 +
  // 2 = 6 and gains a keyword, UID 3 is gone, and UID 4 is the one new row. UID 1 of Work must be
  // the recreated mailbox's message, not the old one.
  EXPECT_EQ("folder\tINBOX\t/\t0\t" + inboxValidity + "\t3\t3\n" +
                Msg("INBOX", 1, "00000000", 0, sizes[1], "one@example.org", "-") +
                Msg("INBOX", 2, "00000006", 0, sizes[2], "two@example.org", "$label1 junk nonjunk") +
                Msg("INBOX", 4, "00000000", 1, sizes[4], "four@example.org", "-") + "folder\tWork\t/\t0\t" +
                newWork + "\t1\t0\n" + Msg("Work", 1, "00000001", 0, workSizes[1], "v@example.org", "-"),
            r.out);
  // One folder only, and a message's bytes as the display gets them.
  r = Run(dc.ImapPort(), {"--folder", "Work"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("folder\tWork\t/\t0\t" + newWork + "\t1\t0\n" +
                Msg("Work", 1, "00000001", 0, workSizes[1], "v@example.org", "-"),
            r.out);
  r = Run(dc.ImapPort(), {"--folder", "INBOX", "--fetch", "4"});
  ASSERT_EQ(0, r.status) << r.err;
  // The message was given with bare line feeds and comes back with CRLF, without any listing rows
  // around it.
  EXPECT_EQ("Subject: four\r\nMessage-ID: <four@example.org>\r\n\r\nd\r\n", r.out);
  r = Run(dc.ImapPort(), {"--folder", "INBOX", "--fetch", "3"});
  // UID 3 was expunged above. A run that fails ends with 1, whereas wrong arguments end with 2, as
  // the Usage test shows.
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(r.out.empty());
  r = Run(dc.ImapPort(), {"--folder", "Nowhere"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(0u, r.err.rfind("imap-sync: 0x", 0)) << r.err;
  // The summary on disk holds the rows the listing shows.
  auto dump = twtools::Run({TW_MORK_DUMP, (mDir / "profile" / "ImapMail" / "127.0.0.1" / "INBOX.msf").string()});
  ASSERT_EQ(0, dump.status) << dump.err;
  // The driver has ended by now, so the dump shows what reached the file: the message added last
  // is there, and the id of the expunged UID 3 is not.
  EXPECT_NE(std::string::npos, dump.out.find("four@example.org")) << dump.out;
  EXPECT_EQ(std::string::npos, dump.out.find("-@x")) << dump.out;
}

// The tree in order (the Inbox first, parents before children, siblings
// in byte order) for the mailbox formats and personal namespaces.
TEST_F(ImapSyncDriver, TreeOrderAcrossFormatsAndNamespaces) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  const struct {
    const char* format;
    const char* prefix;
    char delimiter;
  } cases[] = {{"maildir", "", '/'}, {"mbox", "", '/'}, {"maildir", "INBOX.", '.'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.prefix);
    // Every case uses the same host name and so the same summary directory; a profile kept from
    // the last server would mix its folders in.
    fs::remove_all(mDir / "profile");
    DovecotServer::Options options;
    options.imap = true;
    options.mailFormat = c.format;
    options.personalPrefix = c.prefix;
    DovecotServer dc({{"alice", "pw"}}, options);
    ASSERT_TRUE(dc.Started()) << dc.Error();
    std::string p = c.prefix, d(1, c.delimiter);
    // Made in the order b, z, y, so a listing in order of creation can't pass for a sorted one. In
    // the third case the names become "INBOX.b", "INBOX.a.z" and "INBOX.a.y".
    ASSERT_EQ(0, Session(dc.ImapPort(), {"create|" + p + "b", "create|" + p + "a" + d + "z", "create|" + p + "a" + d + "y",
                                         "append|" + p + "a" + d + "y|(\\Seen)|Subject: y\nMessage-ID: <y@x>\n\ny\n"}));
    auto r = Run(dc.ImapPort(), {});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> folders;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("folder\t", 0) != 0) continue;
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      // Name, delimiter, the no-select mark and the message total are kept. The UID validity,
      // field 4, is left out because each server picks its own.
      folders.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[5]);
    }
    // The folders below the Inbox of an "INBOX." namespace are the Inbox's children.
    // "a" was never made: the server lists it as a no-select parent.
    std::vector<std::string> expected = {"INBOX " + d + " 0 0", p + "a " + d + " 1 0", p + "a" + d + "y " + d + " 0 1",
                                         p + "a" + d + "z " + d + " 0 0", p + "b " + d + " 0 0"};
    // Comparing whole vectors checks the order too. For the first case it is "INBOX / 0 0", "a / 1
    // 0", "a/y / 0 1", "a/z / 0 0", "b / 0 0".
    EXPECT_EQ(expected, folders) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\ty@x\t")) << r.out;
  }
}

// Waiting in IDLE: the first push that brings headers prints their rows
// and ends the run.
TEST_F(ImapSyncDriver, IdleHearsNewMail) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "Subject: first\r\nMessage-ID: <first@example.org>\r\n\r\nx\r\n"));
  // This file does not exist yet. Its path goes to the pushing session, and writing it after the
  // run is the signal to end.
  std::string stop = (mDir / "stop").string();
  // Run blocks until the driver ends, so the pushing has to happen on a thread started before it.
  std::thread pusher([&] {
    Session(dc.ImapPort(), {"until|" + stop + "|INBOX|Subject: pushed\nMessage-ID: <p@example.org>\n\ny\n"});
  });
  auto r = Run(dc.ImapPort(), {"--folder", "INBOX", "--idle", "40"});
  // The file must be written before the join, or the join waits for a session that has had no
  // signal. Both come before the first ASSERT after the thread starts, because returning with a
  // joinable thread would terminate the program.
  std::ofstream(stop) << "stop\n";
  pusher.join();
  ASSERT_EQ(0, r.status) << r.err;
  std::istringstream in(r.out);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  std::vector<std::string> folder;
  std::istringstream fields(line);
  for (std::string f; std::getline(fields, f, '\t');) folder.push_back(f);
  ASSERT_EQ(7u, folder.size()) << line;
  EXPECT_EQ("folder", folder[0]);
  // The folder line's total tells how many of the rows belong to the first listing. A push may
  // arrive before that listing, so the total need not be 1: with a total of 2, rows 0 and 1 were
  // listed and the pushed ones start at index 2.
  size_t listed = std::stoul(folder[5]);
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  ASSERT_GT(rows.size(), listed) << r.out;
  // What the push brought is new and follows what was listed.
  for (size_t i = listed; i < rows.size(); ++i) {
    EXPECT_NE(std::string::npos, rows[i].find("\tp@example.org\t")) << rows[i];
    EXPECT_NE(std::string::npos, rows[i].find("\t00000000\t1\t")) << rows[i];
  }
}

// Over TLS (the profile trusts the test CA) the rows are those of a plain
// connection.
TEST_F(ImapSyncDriver, SameRowsOverTls) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  const TestCerts& tc = TW_GetTestCerts();
  ASSERT_TRUE(tc.ok);
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "Subject: s\r\nMessage-ID: <s@example.org>\r\n\r\nsecure\r\n"));
  auto plain = Run(dc.ImapPort(), {});
  ASSERT_EQ(0, plain.status) << plain.err;
  // A rerun would print 0 in the new column and differ from the plain output, so the profile has
  // to go. It is made again by hand because certutil needs the directory for its database.
  fs::remove_all(mDir / "profile");
  fs::create_directories(mDir / "profile");
  std::string db = "sql:" + (mDir / "profile").string();
  ASSERT_EQ(0, twtools::Run({"/usr/bin/certutil", "-N", "-d", db, "--empty-password"}).status);
  // "C,," trusts the CA to issue server certificates and gives it no trust for mail or code
  // signing.
  ASSERT_EQ(0, twtools::Run({"/usr/bin/certutil", "-A", "-d", db, "-n", "test CA", "-t", "C,,", "-i", tc.caCert}).status);
  auto ssl = Run(dc.ImapsPort(), {"--socket", "ssl"});
  ASSERT_EQ(0, ssl.status) << ssl.err;
  EXPECT_EQ(plain.out, ssl.out);
  // A first sync again: the summaries go, the trusted CA stays.
  fs::remove_all(mDir / "profile" / "ImapMail");
  // STARTTLS begins on the plain port and upgrades the connection there, while the run before used
  // the port that speaks TLS from the start.
  auto starttls = Run(dc.ImapPort(), {"--socket", "starttls"});
  ASSERT_EQ(0, starttls.status) << starttls.err;
  EXPECT_EQ(plain.out, starttls.out);
}

TEST_F(ImapSyncDriver, Usage) {
  // In order: a port that is no number, --fetch and --idle without a folder, both at once, a UID
  // that is no number, a negative wait, an unknown option, and an option without its value.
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
    // No server is started for port 1. Status 2 instead of the 1 of a failed run shows that the
    // arguments were refused before any connection mattered.
    auto r = Run(1, args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace

namespace {
// A multipart message past the size from which parts come on demand:
// --fetch prints the server's bytes (a preamble, an attachment of 40 KB,
// an epilogue), never the stand-in text a display of parts on demand
// shows.
TEST_F(ImapSyncDriver, FetchPrintsALargeMultipartMessageAsTheServerHasIt) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::string attachment;
  // The counter makes each line different, so a lost, repeated or misplaced line changes the
  // bytes.
  for (int i = 0; attachment.size() < 40000; ++i) {
    attachment += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + std::to_string(i) + "\r\n";
  }
  const std::string message =
      "From: a@example.org\r\nSubject: parts\r\nMessage-ID: <parts@example.org>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\nThe preamble.\r\n--b1\r\n"
      "Content-Type: text/plain\r\n\r\nThe text.\r\n--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" +
      attachment + "--b1--\r\nThe epilogue.\r\n";
  ASSERT_TRUE(dc.AddMessage("alice", message));
  auto r = Run(dc.ImapPort(), {"--folder", "INBOX", "--fetch", "1"});
  ASSERT_EQ(0, r.status) << r.err;
  // The sizes are compared first because two numbers read well in a failure, and the plain
  // comparison below keeps some 40 KB of text out of the log.
  EXPECT_EQ(message.size(), r.out.size());
  EXPECT_TRUE(r.out == message);
}
}  // namespace
