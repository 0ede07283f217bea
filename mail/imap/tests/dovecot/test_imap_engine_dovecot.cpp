// The engine's URL routines against a real dovecot: selecting reports
// the server's flags whole and brings the folder's headers, a second
// session's changes show after the next select, a fetched message is the
// server's bytes, and IDLE hears new mail at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "imap_engine_fakes.h"
#include "nsDovecotServer.h"
#include "nsScratchDir.h"

namespace {

bool NeedDovecot() {
  if (DovecotServer::ImapInstalled()) return true;
  if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "dovecot missing under CI";
  return false;
}

std::string Message(int aN) {
  return "From: a" + std::to_string(aN) + "@example.org\r\nSubject: number " + std::to_string(aN) +
         "\r\nMessage-ID: <m" + std::to_string(aN) + "@example.org>\r\n\r\nbody " + std::to_string(aN) + "\r\n";
}

// A second client (Python's imaplib) changing the folder meanwhile.
int OtherSession(uint16_t aPort, const std::string& aPython) {
  std::string path = tw::MakeScratchDirForRun("imap-other") + "/other.py";
  std::ofstream(path) << "import imaplib, sys\n"
                      << "m = imaplib.IMAP4('127.0.0.1', " << aPort << ")\n"
                      << "m.login('alice', 'pw')\n"
                      << aPython << "m.logout()\n";
  std::string cmd = "/usr/bin/python3 " + path + " >/dev/null 2>&1";
  return system(cmd.c_str());
}

std::string Find(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  for (const auto& l : aLines) {
    if (l.compare(0, aPrefix.size(), aPrefix) == 0) return l;
  }
  return std::string();
}

TEST(ImapEngineDovecot, SelectReportsEveryFlagAndBringsTheHeadersTable) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  for (const char* format : {"maildir", "mbox"}) {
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
      EXPECT_NE(std::string::npos, e.folder->headers[1].find("Subject: number 2\r\n"));
      EXPECT_NE(std::string::npos, e.folder->headers[2].find("Message-ID: <m3@example.org>\r\n"));
      // Meanwhile another client deletes one and flags another: the next
      // select of the folder shows exactly what is left.
      ASSERT_EQ(0, OtherSession(dc.ImapPort(), "m.select('INBOX')\nm.uid('STORE', '1', '+FLAGS', '(\\\\Deleted)')\n"
                                               "m.expunge()\nm.uid('STORE', '3', '+FLAGS', '(\\\\Flagged)')\n"));
      e.journal.lines.clear();
      e.folder->wanted.clear();
      auto again = e.NewUrl(0x10000002);
      e.RunUrl(again);
      EXPECT_EQ("update INBOX uids=2,3 exists=2 complete=1", Find(e.journal.lines, "update"));
      PRBool found = PR_FALSE;
      uint16_t flags = 0;
      e.protocol->GetFlagsForUID(3, &found, &flags, nullptr);
      EXPECT_TRUE(found);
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
  std::string big = "Subject: big\r\n\r\n";
  while (big.size() < 40000) big += "a line of the body that goes on " + std::to_string(big.size()) + "\r\n";
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  ASSERT_TRUE(dc.AddMessage("alice", big));
  for (uint32_t uid : {1u, 2u}) {
    SCOPED_TRACE(uid);
    std::string server;
    ASSERT_EQ(0, dc.Doveadm({"fetch", "-u", "alice", "text", "mailbox", "INBOX", "uid", std::to_string(uid)}, &server));
    // doveadm writes "text:" and the message with LF line ends.
    ASSERT_EQ(0u, server.find("text:\n"));
    server.erase(0, 6);
    std::string crlf;
    for (char c : server) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    while (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0 &&
           crlf.size() > (uid == 1 ? Message(1).size() : big.size())) {
      crlf.resize(crlf.size() - 2);
    }
    Engine e(dc.ImapPort(), 0, "alice", "pw");
    auto fetch = e.NewUrl(0x10000018, "INBOX", std::to_string(uid));
    e.RunUrl(fetch);
    e.Stop();
    EXPECT_TRUE(e.messages->body == crlf) << e.messages->body.size() << " vs " << crlf.size();
    EXPECT_TRUE(e.journal.Has("end-write " + std::to_string(uid) + " read"));
  }
}

// New mail during IDLE reaches the folder without a URL; the next URL
// ends the IDLE first.
TEST(ImapEngineDovecot, IdleHearsNewMailAtOnce) {
  if (!NeedDovecot()) GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", Message(1)));
  Engine e(dc.ImapPort(), 0, "alice", "pw");
  e.server->useIdle = true;
  auto select = e.NewUrl(0x10000002);
  e.RunUrl(select);
  // Time for the IDLE to start, then mail arrives.
  PR_Sleep(PR_MillisecondsToInterval(300));
  ASSERT_TRUE(dc.AddMessage("alice", Message(2)));
  SpinUntil([&] { return e.folder->idleNews > 0; }, 15);
  EXPECT_LT(0, e.folder->idleNews) << dc.Log();
  e.journal.lines.clear();
  auto again = e.NewUrl(0x10000002);
  e.RunUrl(again);
  EXPECT_EQ("update INBOX uids=1,2 exists=2 complete=1", Find(e.journal.lines, "update"));
  e.Stop();
}

}  // namespace
