// Offline work played back through imap-ops against dovecot: a sent copy
// saved offline is queued with its stand-in and appended on going online,
// byte for byte; a move into a folder gone meanwhile is kept until the
// folder is back; a message copied to two folders reaches both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imap_ops_driver_fixture.h"

namespace {

class OfflinePlaybackDriver : public ImapOpsDriverTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartServer("imap-offplay-"));
    if (!dc) return;  // skipped
    options = {"--delete-model", "1"};
    for (const char* box : {"Sent", "Archive", "Keep"})
      ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "alice", box}));
  }
  std::string Fetch(const char* aBox, const char* aFields, const char* aWhich = "all") {
    std::string out;
    dc->Doveadm({"fetch", "-u", "alice", aFields, "mailbox", aBox, aWhich}, &out);
    return out;
  }
};

}  // namespace

// Saved offline, the sent copy shows at once under a stand-in key and
// nothing reaches the server; online, the playback appends it, the real
// message replaces the stand-in, and its bytes arrive as written.
TEST_F(OfflinePlaybackDriver, SentCopySavedOfflineIsAppendedOnline) {
  std::string body = "From: me@example.org\r\nSubject: written offline\r\nMessage-ID: <off1@example.org>\r\n\r\n";
  body += "From - a body line\r\n";
  for (int i = 0; i < 600; ++i) body += "line " + std::to_string(i) + " of a long sent copy\r\n";
  std::ofstream(dir + "/sent.eml", std::ios::binary) << body;
  // First a sync so the folder is known, then the offline save.
  auto queued = Run({"read:Sent:1:1", "offline", "append:Sent:" + dir + "/sent.eml"});
  ASSERT_EQ(0, queued.status) << queued.err << queued.out;
  EXPECT_NE(std::string::npos, queued.out.find("op\t3\tappend\t0x00000000\n")) << queued.out;
  EXPECT_NE(std::string::npos, queued.out.find("msg\tSent\t4294967280\t")) << queued.out;
  EXPECT_EQ("", Fetch("Sent", "uid"));

  auto played = Run({"online"});
  ASSERT_EQ(0, played.status) << played.err << played.out;
  EXPECT_NE(std::string::npos, played.out.find("op\t1\tonline\t0x00000000\n")) << played.out;
  // The server has the file's bytes: its size with CRLF line ends, and
  // the text as doveadm prints it (LF line ends).
  EXPECT_EQ("size.virtual: " + std::to_string(body.size()) + "\n", Fetch("Sent", "size.virtual"));
  std::string lf;
  for (char c : body)
    if (c != '\r') lf += c;
  const std::string text = Fetch("Sent", "text");
  EXPECT_TRUE(text == "text:\n" + lf) << text.substr(0, 300);
  EXPECT_NE(std::string::npos, Fetch("Sent", "uid").find("uid: 1\n"));
  auto listed = Run({"read:Sent:1:1"});
  ASSERT_EQ(0, listed.status) << listed.err << listed.out;
  EXPECT_NE(std::string::npos, listed.out.find("msg\tSent\t1\t")) << listed.out;
  EXPECT_EQ(std::string::npos, listed.out.find("msg\tSent\t42949")) << listed.out;
}

// A move made offline whose target was deleted on the server before the
// playback: the playback reports the failure and keeps the move, the
// message stays in the Inbox; once the target is back the kept move plays.
TEST_F(OfflinePlaybackDriver, TargetGoneKeepsTheMoveUntilItIsBack) {
  ASSERT_TRUE(dc->AddMessage("alice",
                             "From: b@example.org\r\nSubject: keep me\r\nMessage-ID: <g1@example.org>\r\n\r\nx\r\n"));
  auto queued = Run({"read:INBOX:1:1", "offline", "move:INBOX:1:Archive"});
  ASSERT_EQ(0, queued.status) << queued.err << queued.out;
  EXPECT_NE(std::string::npos, queued.out.find("op\t3\tmove\t0x00000000\n")) << queued.out;
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "delete", "-u", "alice", "Archive"}));

  auto refused = Run({"online"});
  ASSERT_EQ(0, refused.status) << refused.err << refused.out;
  EXPECT_EQ(std::string::npos, refused.out.find("op\t1\tonline\t0x00000000\n")) << refused.out;
  EXPECT_EQ(0u, refused.out.find("op\t1\tonline\t0x8")) << refused.out;
  EXPECT_NE(std::string::npos, Fetch("INBOX", "hdr.message-id flags").find("<g1@example.org>"));
  EXPECT_EQ(std::string::npos, Fetch("INBOX", "flags").find("\\Deleted"));

  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "alice", "Archive"}));
  auto played = Run({"online"});
  ASSERT_EQ(0, played.status) << played.err << played.out;
  EXPECT_NE(std::string::npos, played.out.find("op\t1\tonline\t0x00000000\n")) << played.out;
  EXPECT_NE(std::string::npos, Fetch("Archive", "hdr.message-id").find("<g1@example.org>"));
  EXPECT_EQ(std::string::npos, Fetch("INBOX", "hdr.message-id", "undeleted").find("<g1@example.org>"));
}

// One message copied offline to two folders reaches both on going online,
// and stays in the Inbox.
TEST_F(OfflinePlaybackDriver, CopiesToTwoFoldersReachBoth) {
  ASSERT_TRUE(
      dc->AddMessage("alice", "From: b@example.org\r\nSubject: twice\r\nMessage-ID: <c1@example.org>\r\n\r\nx\r\n"));
  auto r = Run({"read:INBOX:1:1", "offline", "copy:INBOX:1:Archive", "copy:INBOX:1:Keep", "online"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\tread\t0x00000000\nop\t2\toffline\t0x00000000\nop\t3\tcopy\t0x00000000\n"
                           "op\t4\tcopy\t0x00000000\nop\t5\tonline\t0x00000000\n"))
      << r.out;
  for (const char* box : {"Archive", "Keep", "INBOX"})
    EXPECT_NE(std::string::npos, Fetch(box, "hdr.message-id", "undeleted").find("<c1@example.org>")) << box;
}
