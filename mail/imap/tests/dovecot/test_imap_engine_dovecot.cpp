// The engine's URL routines against a real dovecot: selecting reports
// the server's flags whole and brings the folder's headers, a second
// session's changes show after the next select, a fetched message is the
// server's bytes, and IDLE hears new mail at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "imap_engine_fakes.h"
#include "nsDovecotServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "nsScratchDir.h"
#include "nsTestCerts.h"
#include "RunProgram.h"

namespace {

// The result only tells the caller whether to run, and each test turns false into a skip. With CI
// set to exactly "true", ADD_FAILURE also marks the current test failed before that skip, so a
// missing dovecot cannot pass unnoticed there.
bool NeedDovecot() {
  if (DovecotServer::ImapInstalled()) return true;
  if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
  return false;
}

// The text depends on the number alone, so a test can call this again later to get the bytes it
// stored. Search cases and size checks rely on the exact sender, subject and line ends; Message(1)
// is 81 bytes.
std::string Message(int aN) {
  return "From: a" + std::to_string(aN) + "@example.org\r\nSubject: number " + std::to_string(aN) +
         "\r\nMessage-ID: <m" + std::to_string(aN) + "@example.org>\r\n\r\nbody " + std::to_string(aN) + "\r\n";
}

// A second client (Python's imaplib) changing the folder meanwhile.
int OtherSession(uint16_t aPort, const std::string& aPython) {
  std::string path = tw::MakeScratchDirForRun("imap-other") + "/other.py";
  // The stream is a temporary, closed at the end of this statement, so the script is fully on disk
  // before python3 starts. The caller's snippet must end in a newline, because the logout line
  // follows it directly.
  std::ofstream(path) << "import imaplib, sys\n"
                      << "m = imaplib.IMAP4('127.0.0.1', " << aPort << ")\n"
                      << "m.login('alice', 'pw')\n"
                      << aPython << "m.logout()\n";
  // Output is thrown away and only the exit status counts. A Python exception makes it non-zero,
  // but a NO answer that imaplib merely returns does not, so the caller still has to check the
  // effect of its commands.
  std::string cmd = "/usr/bin/python3 " + path + " >/dev/null 2>&1";
  return system(cmd.c_str());
}

// Returns the first match in journal order, and an empty string when there is none. Tests
// therefore clear the journal before a second run, or they would find the line of the first one
// again.
std::string Find(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  for (const auto& l : aLines) {
    if (l.compare(0, aPrefix.size(), aPrefix) == 0) return l;
  }
  return std::string();
}

TEST(ImapEngineDovecot, SelectReportsEveryFlagAndBringsTheHeadersTable) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  for (const char* format : {"maildir", "mbox"}) {
    // Two storage formats times two prefixes give four passes, each with its own server and
    // engine, so UIDs start again at 1 every time.
    for (const char* prefix : {"", "INBOX."}) {
      SCOPED_TRACE(std::string(format) + " [" + prefix + "]");
      DovecotServer::Options options;
      options.imap = true;
      options.mailFormat = format;
      options.personalPrefix = prefix;
      DovecotServer dc({{"alice", "pw"}}, options);
      ASSERT_TRUE(dc.Started()) << dc.Error();
      for (int i = 1; i <= 3; ++i) ASSERT_TRUE(dc.AddMessage("alice", Message(i)));
      Engine e(dc.ImapPort(), 0, "alice", "pw");
      e.folder->wanted = {1, 2, 3};
      auto select = e.NewUrl(0x10000002);
      e.RunUrl(select);
      EXPECT_EQ("update INBOX uids=1,2,3 exists=3 complete=1", Find(e.journal.lines, "update")) << dc.Log();
      ASSERT_EQ(3u, e.folder->headers.size());
      // The headers are indexed from zero in UID order here, so headers[1] belongs to UID 2 and
      // headers[2] to UID 3.
      EXPECT_NE(std::string::npos, e.folder->headers[1].find("Subject: number 2\r\n"));
      EXPECT_NE(std::string::npos, e.folder->headers[2].find("Message-ID: <m3@example.org>\r\n"));
      // Meanwhile another client deletes one and flags another: the next
      // select of the folder shows exactly what is left.
      ASSERT_EQ(0, OtherSession(dc.ImapPort(), "m.select('INBOX')\nm.uid('STORE', '1', '+FLAGS', '(\\\\Deleted)')\n"
                                               "m.expunge()\nm.uid('STORE', '3', '+FLAGS', '(\\\\Flagged)')\n"));
      // Without this, Find would return the update line of the first select, which still names
      // three messages.
      e.journal.lines.clear();
      e.folder->wanted.clear();
      auto again = e.NewUrl(0x10000002);
      e.RunUrl(again);
      // UIDs are not renumbered by an expunge: with UID 1 gone, 2 and 3 keep their numbers while
      // the count drops to 2.
      EXPECT_EQ("update INBOX uids=2,3 exists=2 complete=1", Find(e.journal.lines, "update"));
      PRBool found = PR_FALSE;
      uint16_t flags = 0;
      // Asked by UID, not by position: message 3 is now the second in the folder. The query comes
      // before Stop, while the engine's connection object is still in use.
      e.protocol->GetFlagsForUID(3, &found, &flags, nullptr);
      EXPECT_TRUE(found);
      // The mask leaves out other flags the server may report for the message, so only the flag
      // set by the other session decides.
      EXPECT_EQ(kImapMsgFlagged, flags & kImapMsgFlagged);
      e.Stop();
    }
  }
}

// What the display gets is the server's message, line ends as CRLF.
TEST(ImapEngineDovecot, AFetchedMessageIsTheServersBytes) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // Each body line carries the size reached so far, so no two lines are alike and a lost, doubled
  // or swapped piece changes the comparison.
  std::string big = "Subject: big\r\n\r\n";
  while (big.size() < 40000) big += "a line of the body that goes on " + std::to_string(big.size()) + "\r\n";
  // One line longer than any response line may be: a literal carries it.
  std::string longLine = "Subject: one long line\r\n\r\n" + std::string(3u << 20, 'b') + "\r\n";
  // The order of these three calls fixes the UIDs as 1, 2 and 3, and the table of sent messages
  // below is indexed by them.
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  ASSERT_TRUE(dc.AddMessage("alice", big));
  ASSERT_TRUE(dc.AddMessage("alice", longLine));
  // Slot 0 is never read, since UIDs start at 1. Slot 1 is filled after the named string exists,
  // because a pointer to the temporary returned by Message(1) would dangle.
  const std::string* sent[] = {nullptr, nullptr, &big, &longLine};
  std::string first = Message(1);
  sent[1] = &first;
  for (uint32_t uid : {1u, 2u, 3u}) {
    SCOPED_TRACE(uid);
    std::string server;
    // doveadm reads the mailbox without going through IMAP, which gives a reference independent of
    // the engine under test.
    ASSERT_EQ(0, dc.Doveadm({"fetch", "-u", "alice", "text", "mailbox", "INBOX", "uid", std::to_string(uid)}, &server));
    // doveadm writes "text:" and the message with LF line ends.
    ASSERT_EQ(0u, server.find("text:\n"));
    // Six characters are dropped: the five of "text:" and its line feed. The assertion above has
    // made sure they are there.
    server.erase(0, 6);
    std::string crlf;
    for (char c : server) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // doveadm may end its output with more line ends than the message has. Whole CRLF pairs are
    // cut, but only while the text is longer than what was sent, so the message keeps its own last
    // line end. For UID 1, an 83-byte text is cut once to 81 and the loop stops.
    while (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0 &&
           crlf.size() > sent[uid]->size()) {
      crlf.resize(crlf.size() - 2);
    }
    Engine e(dc.ImapPort(), 0, "alice", "pw");
    auto fetch = e.NewUrl(0x10000018, "INBOX", std::to_string(uid));
    e.RunUrl(fetch);
    e.Stop();
    // Comparing inside EXPECT_TRUE keeps megabytes of body out of a failure report; the two sizes
    // are printed instead.
    EXPECT_TRUE(e.messages->body == crlf) << e.messages->body.size() << " vs " << crlf.size();
    // The second comparison is with the bytes handed to AddMessage, so a change made on storing
    // would show as well as one made on fetching.
    EXPECT_TRUE(e.messages->body == *sent[uid]);
    EXPECT_TRUE(e.journal.Has("end-write " + std::to_string(uid) + " read"));
  }
}

// New mail during IDLE reaches the folder without a URL; the next URL
// ends the IDLE first.
TEST(ImapEngineDovecot, IdleHearsNewMailAtOnce) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  // The test CA has to be trusted before the TLS pass connects. Doing it ahead of the loop also
  // stops the test early if the certificates cannot be made.
  ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    DovecotServer::Options options;
    options.imap = true;
    DovecotServer dc({{"alice", "pw"}}, options);
    ASSERT_TRUE(dc.Started()) << dc.Error();
    ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
    // Port and socket type must change together: the TLS pass takes the IMAPS port with type 3,
    // the plain pass the IMAP port with type 0.
    Engine e(tls ? dc.ImapsPort() : dc.ImapPort(), 0, "alice", "pw");
    e.server->socketType = tls ? 3 : 0;
    e.server->useIdle = true;
    auto select = e.NewUrl(0x10000002);
    e.RunUrl(select);
    // Time for the IDLE to start, then mail arrives.
    PR_Sleep(PR_MillisecondsToInterval(300));
    ASSERT_TRUE(dc.AddMessage("alice", Message(2)));
    // No URL is running during this wait, so the counter can only rise through what the idle
    // connection hears. The wait is bounded, and the check after it reports a timeout together
    // with the server's log.
    SpinUntil([&] { return e.folder->idleNews > 0; }, 15);
    EXPECT_LT(0, e.folder->idleNews) << dc.Log();
    // Dropping the lines gathered so far makes the update found below the one from the second
    // select.
    e.journal.lines.clear();
    auto again = e.NewUrl(0x10000002);
    e.RunUrl(again);
    EXPECT_EQ("update INBOX uids=1,2 exists=2 complete=1", Find(e.journal.lines, "update"));
    e.Stop();
  }
}

// Discovery lists every folder once, in canonical form with the server's
// delimiter; a rename and a delete of a hierarchy take its children.
TEST(ImapEngineDovecot, DiscoveryRenameAndDeleteOverTheNamespace) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  for (const char* prefix : {"", "INBOX."}) {
    SCOPED_TRACE(prefix);
    DovecotServer::Options options;
    options.imap = true;
    options.personalPrefix = prefix;
    DovecotServer dc({{"alice", "pw"}}, options);
    ASSERT_TRUE(dc.Started()) << dc.Error();
    std::string p = prefix;
    // The delimiter follows the prefix: '/' without one, '.' with "INBOX.". The second pass thus
    // creates INBOX.a, INBOX.a.b and INBOX.c on the server.
    char d = p.empty() ? '/' : '.';
    for (std::string box : {p + "a", p + "a" + d + "b", p + "c"}) {
      ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "alice", box}));
    }
    Engine e(dc.ImapPort(), 0, "alice", "pw");
    auto discover = e.NewUrl(13, "");
    // The URLs with the small action numbers (13, 7, 6 and 19) all set state to 0 before they run;
    // the other URLs in these tests keep the state NewUrl gives them.
    discover->state = 0;
    e.RunUrl(discover);
    std::vector<std::string> got = e.serverSink->mailboxes;
    std::sort(got.begin(), got.end());
    // unique removes only neighbours, which is why the list is sorted first. A folder announced
    // several times counts once here.
    got.erase(std::unique(got.begin(), got.end()), got.end());
    std::string c = p.empty() ? "" : "INBOX/";
    // Expected names always use '/' between levels, while the delimiter is given as a separate
    // field. With the prefix "INBOX.", the child appears as "INBOX/a/b . 40".
    std::vector<std::string> want = {c + "a " + d + " 40", c + "a/b " + d + " 40", c + "c " + d + " 40",
                                     std::string("INBOX ") + d + " 40"};
    std::sort(want.begin(), want.end());
    // Flags beyond the personal bit (\HasChildren and the like) are the
    // server's; compare names and delimiters.
    ASSERT_EQ(want.size(), got.size()) << ::testing::PrintToString(got);
    // The size assertion above keeps got[i] in range. Cutting at the last space drops the flags,
    // so "INBOX/a . 40" is compared as "INBOX/a .".
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].substr(0, want[i].rfind(' ')), got[i].substr(0, got[i].rfind(' ')));
    }
    e.serverSink->mailboxes.clear();
    auto rename = e.NewUrl(7, p + "a");
    rename->state = 0;
    // Source and destination are given in the server's own form, such as "INBOX.z", while the sink
    // is expected to report "INBOX/z".
    rename->destination = p + "z";
    e.RunUrl(rename);
    auto del = e.NewUrl(6, p + "z");
    del->state = 0;
    e.RunUrl(del);
    e.Stop();
    // The whole list is compared, so it must hold these two lines in this order and nothing else;
    // that is why the discovery results were cleared before.
    EXPECT_EQ((std::vector<std::string>{"renamed " + c + "a " + c + "z", "deleted " + c + "z"}),
              e.serverSink->mailboxes);
    std::string list;
    dc.Doveadm({"mailbox", "list", "-u", "alice"}, &list);
    // A substring search also catches the child below a folder. Without a prefix it looks for the
    // bare letter "a" or "z", which works because the names left over, INBOX and c, contain
    // neither.
    EXPECT_EQ(std::string::npos, list.find(p + "a")) << list;
    EXPECT_EQ(std::string::npos, list.find(p + "z")) << list;
    EXPECT_NE(std::string::npos, list.find(p + "c")) << list;
  }
}

// Through the service, the message service and the display channel: what
// the display hears is the whole message (the imap-url driver counts it).
TEST(ImapEngineDovecot, ADisplayThroughTheServiceGetsTheMessage) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::string big = "Subject: big\r\n\r\n";
  while (big.size() < 30000) big += "more of the body " + std::to_string(big.size()) + "\r\n";
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  ASSERT_TRUE(dc.AddMessage("alice", big));
  std::string dir = tw::MakeScratchDirForRun("imap-display");
  std::ofstream(dir + "/pw") << "pw\n";
  // The driver is a separate process with its own profile and performs the three fetches in this
  // order, so its first three output lines can be matched to them by position. UID 9 was never
  // stored.
  std::vector<std::string> argv = {TW_IMAP_URL, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                   std::to_string(dc.ImapPort()), "--user", "alice", "--password-file",
                                   dir + "/pw", "run", "fetch:INBOX:1", "fetch:INBOX:2", "fetch:INBOX:9"};
  twtools::RunOptions run;
  run.timeoutSeconds = 60;
  twtools::RunResult r = twtools::Run(argv, run);
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_LE(3u, lines.size()) << r.out;
  // Takes the text after the last tab. For a line without a tab, rfind gives npos, adding 1 wraps
  // to 0, and the whole line comes back.
  auto bytes = [](const std::string& aLine) { return aLine.substr(aLine.rfind('\t') + 1); };
  EXPECT_EQ(std::to_string(Message(1).size()), bytes(lines[0])) << r.out;
  EXPECT_EQ(std::to_string(big.size()), bytes(lines[1])) << r.out;
  EXPECT_EQ("0", bytes(lines[2])) << r.out;  // no such message: nothing shown
}

// A server with quotas tells the folder its use and limit once.
TEST(ImapEngineDovecot, TheQuotaComesOnceAfterTheFirstSelect) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.quotaKiB = 2048;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  Engine e(dc.ImapPort(), 0, "alice", "pw");
  auto select = e.NewUrl(0x10000002);
  e.RunUrl(select);
  std::string quota = Find(e.journal.lines, "quota");
  // The limit must appear as given in the options. If no quota line was written, Find returns an
  // empty string and this check fails too.
  EXPECT_NE(std::string::npos, quota.find("/2048")) << quota << dc.Log();
  // The same engine runs both selects, and clearing the journal between them means a quota line
  // found afterwards could only come from the second.
  e.journal.lines.clear();
  auto again = e.NewUrl(0x10000002);
  e.RunUrl(again);
  e.Stop();
  EXPECT_EQ("", Find(e.journal.lines, "quota"));
}

// The search adapter's commands as dovecot answers them: a subject in
// quotes, and one with umlauts as a UTF-8 literal, after the continuation
// and with LITERAL+.
TEST(ImapEngineDovecot, SearchesWithQuotedAndLiteralValues) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  ASSERT_TRUE(dc.AddMessage("alice", "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_Bern?=\r\n\r\nx\r\n"));
  // A near miss, stored as UID 3: the same greeting without umlaut and sharp s. None of the
  // expected hits contains 3, so a search that lost the special characters would be noticed.
  ASSERT_TRUE(dc.AddMessage("alice", "Subject: Grusse aus Bern\r\n\r\nx\r\n"));
  ASSERT_TRUE(dc.AddMessage("alice", Message(4)));
  // The literal is split because a hex escape takes every hex digit that follows, and the "e"
  // would be swallowed by \x9f. The word has 5 letters but 7 bytes, the count announced as {7} in
  // the criteria.
  const std::string umlauts = "Gr\xc3\xbc\xc3\x9f" "e";
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  for (bool literalPlus : {true, false}) {
    SCOPED_TRACE(literalPlus ? "LITERAL+" : "continuation");
    // The order matters: set the pref, drop the protocol's static state, then build a new engine,
    // so that each pass starts with its own literal setting.
    prefs->SetBoolPref("mail.imap.use_literal_plus", literalPlus ? PR_TRUE : PR_FALSE);
    nsImapProtocol::ForgetStaticsForTesting();
    Engine e(dc.ImapPort(), 0, "alice", "pw");
    struct Case {
      std::string criteria;
      const char* hits;
    } cases[] = {
        {"SEARCH UNDELETED SUBJECT \"number 4\"", "search-hit * SEARCH 4"},
        {"SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}\r\n" + umlauts, "search-hit * SEARCH 2"},
        {"SEARCH CHARSET UTF-8 UNDELETED (OR SUBJECT {7}\r\n" + umlauts + " FROM \"a1@\")",
         "search-hit * SEARCH 1 2"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.criteria);
      e.journal.lines.clear();
      auto url = e.NewUrl(0x1000001a);
      url->criteria = c.criteria;
      e.RunUrl(url);
      EXPECT_EQ(c.hits, Find(e.journal.lines, "search-hit")) << dc.Log();
    }
    e.Stop();
  }
  // Prefs and statics outlive this test within the process, so both are put back for whatever runs
  // next.
  prefs->ClearUserPref("mail.imap.use_literal_plus");
  nsImapProtocol::ForgetStaticsForTesting();
}

// The selected-state extras against dovecot: the provider form of a
// folder delete empties and removes the folder with its child, a custom
// attribute (dovecot's X-GUID) is the server's, and a select naming "-"
// ids undoes their deletion.
TEST(ImapEngineDovecot, DeleteFolderCustomFetchAndUndoReStore) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  for (int i = 1; i <= 2; ++i) ASSERT_TRUE(dc.AddMessage("alice", Message(i)));
  ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "alice", "Old"}));
  ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "alice", "Old/Sub"}));
  // Backslashes pass through two languages: four in C++ leave two in the script, which Python
  // reads as the single one in \Deleted. UID 1 is marked but not expunged, so it is still there
  // for the undo at the end.
  ASSERT_EQ(0, OtherSession(dc.ImapPort(), "m.append('Old', None, None, b'Subject: old\\r\\n\\r\\nx\\r\\n')\n"
                                           "m.select('INBOX')\nm.uid('STORE', '1', '+FLAGS', '(\\\\Deleted)')\n"));
  Engine e(dc.ImapPort(), 0, "alice", "pw");
  auto del = e.NewUrl(0x10000033, "Old");
  e.RunUrl(del);
  EXPECT_TRUE(e.journal.Has("deleted Old all"));
  std::string list;
  dc.Doveadm({"mailbox", "list", "-u", "alice"}, &list);
  // Searching for "Old" covers "Old/Sub" as well, so one check shows that parent and child are
  // both gone.
  EXPECT_EQ(std::string::npos, list.find("Old")) << list;
  EXPECT_EQ(std::vector<std::string>{"deleted Old"}, e.serverSink->mailboxes);

  std::string guid;
  ASSERT_EQ(0, dc.Doveadm({"fetch", "-u", "alice", "guid", "mailbox", "INBOX", "uid", "2"}, &guid));
  ASSERT_EQ(0u, guid.find("guid: ")) << guid;
  // Skips the six characters of "guid: " and stops before the line feed, leaving the bare value to
  // compare with the engine's result.
  guid = guid.substr(6, guid.find('\n') - 6);
  auto custom = e.NewUrl(0x10000035, "INBOX", "2");
  custom->customAttribute = "X-GUID";
  e.RunUrl(custom);
  EXPECT_EQ(guid, custom->customResult);

  // The minus sign makes "-1" mean UID 1 with its deletion mark taken away, not a message to be
  // fetched.
  auto undo = e.NewUrl(0x10000002, "INBOX", "-1");
  e.RunUrl(undo);
  e.Stop();
  std::string flags;
  dc.Doveadm({"fetch", "-u", "alice", "flags", "mailbox", "INBOX", "uid", "1"}, &flags);
  EXPECT_EQ(std::string::npos, flags.find("\\Deleted")) << flags;
}

// With dovecot's acl plugin: a folder discovery calls new gets the rights
// MYRIGHTS and GETACL give, and a refresh of all rights reaches every
// selectable folder.
TEST(ImapEngineDovecot, RightsOfNewFoldersAndOfAll) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  options.sharedNamespace = true;
  options.personalPrefix = "INBOX.";
  DovecotServer dc({{"alice", "pw"}, {"bob", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "alice", "INBOX.Work"}));
  Engine e(dc.ImapPort(), 0, "alice", "pw");
  // The sink treats the names listed here as new. INBOX is left out on purpose of the check below,
  // which expects no rights refresh for it after discovery.
  e.serverSink->newFolders = {"INBOX/Work"};
  auto discover = e.NewUrl(13, "");
  discover->state = 0;
  e.RunUrl(discover);
  auto has = [&](const std::string& aLine) {
    return std::find(e.serverSink->mailboxes.begin(), e.serverSink->mailboxes.end(), aLine) !=
           e.serverSink->mailboxes.end();
  };
  auto startsWith = [&](const std::string& aPrefix) {
    for (const auto& l : e.serverSink->mailboxes) {
      if (l.rfind(aPrefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(startsWith("rights INBOX/Work [] l")) << ::testing::PrintToString(e.serverSink->mailboxes);
  // GETACL's entries name their holder (the owner, in dovecot's words).
  bool named = false;
  // The prefix is 19 characters long, so l[19] is the first one after the bracket. A ']' there
  // means an empty holder, as in the line checked above; anything else is a name. The prefix test
  // comes first and so guards the index.
  for (const auto& l : e.serverSink->mailboxes) named |= l.rfind("rights INBOX/Work [", 0) == 0 && l[19] != ']';
  EXPECT_TRUE(named) << ::testing::PrintToString(e.serverSink->mailboxes);
  EXPECT_TRUE(has("refresh-rights INBOX/Work"));
  EXPECT_FALSE(has("refresh-rights INBOX"));
  // Discovery has already produced a refresh line for INBOX/Work; it must go, or the last check
  // would pass without the second URL doing anything.
  e.serverSink->mailboxes.clear();
  auto all = e.NewUrl(19, "");
  all->state = 0;
  e.RunUrl(all);
  e.Stop();
  EXPECT_TRUE(has("refresh-rights INBOX")) << ::testing::PrintToString(e.serverSink->mailboxes);
  EXPECT_TRUE(has("refresh-rights INBOX/Work")) << ::testing::PrintToString(e.serverSink->mailboxes);
}

}  // namespace
