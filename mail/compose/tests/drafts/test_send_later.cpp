// Send later: the queue-only header table, and send-later over a real
// Unsent Messages folder through aiosmtpd, the envelopes and DATA read
// back, what is left queued, nothing left in TmpD.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "DraftsTestSupport.h"
#include "nsMsgSendLater.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

// MsgBuildQueuedHeaders edits the header block in place and hands the removed values back in a
// struct. To and Cc stay in the text and are also collected as recipients; BCC and FCC are only
// collected; Lines, Content-Length, Sender and the bookkeeping headers go. Names match whole and
// without regard to case, so T: or X-Divovid-Stat: is kept.
TEST(QueuedHeaders, StripTable) {
  struct Row {
    const char* in;
    // The block as it will be sent. A closing empty line is added even when nothing is left, so
    // the FCC row gives just \r\n, and the row with lone carriage returns ends in \r\r\n.
    const char* kept;
    // To and Cc joined by a comma and a space, in the order they appear: "a@a, c@c".
    const char* to;
    // Taken out with its fold as it stood, so the value can still hold a line end.
    const char* bcc;
    const char* fcc;
  } rows[] = {
      {"To: a@a\r\nCc: c@c\r\n", "To: a@a\r\nCc: c@c\r\n\r\n", "a@a, c@c", "", ""},
      {"BCC: b@b,\r\n x@x\r\nSubject: s\r\n", "Subject: s\r\n\r\n", "", "b@b,\r\n x@x", ""},
      {"FCC: mailbox://f\r\nLines: 3\r\nContent-Length: 9\r\nSender: s@s\r\n", "\r\n", "", "", "mailbox://f"},
      {"X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00000000\r\nX-Divovid-Keys: \r\n    \r\n"
       "X-Divovid-Draft-Info: internal/draft; DSN=0\r\nX-Identity-Key: id1\r\nX-Account-Key: a1\r\nA: b\r\n",
       "A: b\r\n\r\n", "", "", ""},
      // Leading parts of listed names are other headers.
      {"T: t@evil\r\nB: b@evil\r\nF: f@evil\r\nX-Divovid-Stat: 1\r\n",
       "T: t@evil\r\nB: b@evil\r\nF: f@evil\r\nX-Divovid-Stat: 1\r\n\r\n", "", "", ""},
      // A continuation holding a colon belongs to its header.
      {"Subject: a\r\n To: x@evil\r\nTo: r@r\n", "Subject: a\r\n To: x@evil\r\nTo: r@r\n\r\n", "r@r", "", ""},
      {"To : spaced@s\rCC:\tc@c\r", "To : spaced@s\rCC:\tc@c\r\r\n", "spaced@s, c@c", "", ""},
  };
  for (const Row& r : rows) {
    // A copy, because the call rewrites the string it is given.
    std::string headers = r.in;
    nsMsgQueuedHeaders values;
    ASSERT_EQ(NS_OK, MsgBuildQueuedHeaders(headers, values));
    EXPECT_EQ(r.kept, headers) << r.in;
    EXPECT_EQ(r.to, values.to) << r.in;
    EXPECT_EQ(r.bcc, values.bcc) << r.in;
    EXPECT_EQ(r.fcc, values.fcc) << r.in;
  }
  // The draft info line is read as well as removed: DSN=1 among its settings sets dsn, and the two
  // key headers give the identity and the account.
  std::string headers = "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=1; uuencode=0\r\n"
                        "X-Identity-Key: id2\r\nX-Account-Key: account3\r\n";
  nsMsgQueuedHeaders values;
  MsgBuildQueuedHeaders(headers, values);
  EXPECT_TRUE(values.dsn);
  EXPECT_EQ("id2", values.identityKey);
  EXPECT_EQ("account3", values.accountKey);
}

// Runs the send-later program on a private profile and reads the local folders afterwards, so a
// test can check both what was sent and what stayed behind.
class SendLaterDriver : public draftstest::DriverTest {
 protected:
  SendLaterDriver() : DriverTest("send-later") {}
  // Writes aQueue to a file and hands it over as the queue. An empty aQueue still creates the
  // file, which is how the empty queue is tested.
  twtools::RunResult Run(const std::string& aQueue, std::vector<std::string> aMore = {}) {
    std::string queue = mDir + "/queue.mbox";
    std::ofstream(queue, std::ios::binary) << aQueue;
    std::vector<std::string> args = {"--profile", mProfile, "--identity-from", "me@home.example", "--queue", queue};
    args.insert(args.end(), aMore.begin(), aMore.end());
    return RunDriver(TW_SEND_LATER, args);
  }
  // Reads a folder as the mbox file on disk, so that is where a change has to have arrived for a
  // test to see it.
  std::string Folder(const std::string& aName) { return ReadFile(mProfile + "/Mail/Local Folders/" + aName); }
};

// Builds one queued message with its separator and status lines. Each line in aHeaders must end in
// \r\n, since the \r\n after it closes the header block. aId is given without angle brackets, the
// form in which the driver lists messages that were left.
std::string Queued(const std::string& aId, const std::string& aHeaders, const std::string& aBody) {
  return "From - Mon Jan  1 00:00:00 2026\r\nX-Divovid-Status: 0000\r\nX-Divovid-Status2: 00000000\r\n"
         "From: me@home.example\r\nMessage-ID: <" + aId + ">\r\n" + aHeaders + "\r\n" + aBody + "\r\n";
}

TEST_F(SendLaterDriver, QueueGoesOutOnceEach) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  std::string queue =
      Queued("q1@home.example",
             "To: a@a.example\r\nCc: c@c.example,\r\n d@d.example\r\nBCC: hid@h.example\r\n"
             "FCC: mailbox://nobody@Local%20Folders/Sent\r\nT: t@evil.example\r\nSubject: one\r\n"
             "X-Identity-Key: id1\r\nX-Divovid-Keys: \r\n        \r\n",
             "body one\r\nfrom - a body line that stays\r\n") +
      Queued("q2@home.example", "To: b@b.example\r\nSubject: two\r\n", "body two\r\n");
  auto r = Run(queue);
  ASSERT_EQ(0, r.status) << r.err;
  // The fields after done are the messages tried, the messages sent and the result code, 0 when
  // all went well. Messages that stay queued follow on lines of their own that start with left.
  EXPECT_EQ("done\t2\t2\t0\n", r.out);
  std::string records = peer.Records();
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(2u, messages.size()) << records;
  std::smatch m;
  std::vector<std::string> rcpts;
  // Takes the address between the angle brackets of each recorded recipient command, so the list
  // shows the envelope and not the headers.
  std::regex rcpt("\"TO:<([^>]*)>\"");
  for (std::sregex_iterator it(records.begin(), records.end(), rcpt), end; it != end; ++it)
    rcpts.push_back((*it)[1].str());
  EXPECT_EQ(std::vector<std::string>({"a@a.example", "c@c.example", "d@d.example", "hid@h.example", "b@b.example"}),
            rcpts);
  for (const std::string& data : messages) {
    for (const char* gone : {"BCC", "hid@h.example", "FCC", "X-Divovid", "X-Identity-Key", "From - Mon"})
      EXPECT_EQ(std::string::npos, data.find(gone)) << gone << "\n" << data;
  }
  // Joined so that the checks do not depend on which message is listed first.
  std::string all = messages[0] + messages[1];
  EXPECT_NE(std::string::npos, all.find("T: t@evil.example")) << "an unknown header is sent as it is";
  // A body line that merely resembles the mbox separator, with a small f, must neither split the
  // message nor be altered.
  EXPECT_NE(std::string::npos, all.find("from - a body line that stays"));
  EXPECT_NE(std::string::npos, all.find("Cc: c@c.example,\r\n d@d.example"));
  // Both left the queue; a second run sends nothing again.
  auto again = Run(Folder("Unsent Messages"));
  // The second run is fed what the first one left in the folder, so any message not removed after
  // sending would be counted and sent again.
  EXPECT_EQ("done\t0\t0\t0\n", again.out) << again.err;
}

// The messenger's Send Unsent Messages and the offline manager going
// online send the queue through the real sender, and the run ends.
TEST_F(SendLaterDriver, MessengerAndOfflineManagerSendTheQueue) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  // Both passes use one profile, hence a separate peer directory and separate Message-IDs for
  // each, so that neither can be taken for the other.
  for (const char* through : {"messenger", "offline-manager"}) {
    SCOPED_TRACE(through);
    Peer peer({}, mDir + "/peer-" + through);
    ASSERT_NE(0, peer.Port());
    WritePrefs(peer.Port());
    std::string queue = Queued(std::string("m1.") + through + "@home.example", "To: a@a.example\r\nSubject: one\r\n",
                               "x\r\n") +
                        Queued(std::string("m2.") + through + "@home.example", "To: b@b.example\r\nSubject: two\r\n",
                               "y\r\n");
    auto r = Run(queue, {"--through", through});
    ASSERT_EQ(0, r.status) << r.err;
    // The output must be this one line and nothing more, so a message reported as left would fail
    // the comparison.
    EXPECT_EQ(std::string("through\t") + through + "\n", r.out) << "nothing may be left queued";
    std::vector<std::string> messages = peer.Messages();
    ASSERT_EQ(2u, messages.size()) << peer.Records();
    std::string all = messages[0] + messages[1];
    EXPECT_NE(std::string::npos, all.find("Subject: one")) << all;
    EXPECT_NE(std::string::npos, all.find("Subject: two")) << all;
  }
  // An unknown route is a usage error with status 2, not an empty run that succeeds.
  auto bad = Run("", {"--through", "elsewhere"});
  EXPECT_EQ(2, bad.status);
}

TEST_F(SendLaterDriver, RefusedMessageStaysQueued) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  // The peer answers 550 for this one recipient and accepts others.
  Peer peer({"--refuse", "no@x.example=550"}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // The refused message is put first, so the second one shows that the run goes on after a
  // failure.
  std::string queue = Queued("r1@home.example", "To: no@x.example\r\nSubject: refused\r\n", "x\r\n") +
                      Queued("r2@home.example", "To: yes@x.example\r\nSubject: fine\r\n", "y\r\n");
  auto r = Run(queue);
  // The run as a whole still succeeds; the failure is told by the result code and the left line.
  ASSERT_EQ(0, r.status) << r.err;
  // An nsresult that means failure has its top bit set, so eight hex digits starting with 8 accept
  // an error code without fixing which one.
  std::regex done("done\t2\t1\t0x8[0-9a-f]{7}\nleft\tr1@home.example\n");
  EXPECT_TRUE(std::regex_match(r.out, done)) << r.out;
  EXPECT_EQ(1u, peer.Messages().size());
}

// No peer is started: with nothing queued the run has to finish without a server.
TEST_F(SendLaterDriver, EmptyQueue) {
  auto r = Run("");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("done\t0\t0\t0\n", r.out);
}

// With mail.really_delete_draft off, a message that was sent moves from the queue to Trash instead
// of being removed for good.
TEST_F(SendLaterDriver, KeptDraftsGoToTrash) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  auto r = Run(Queued("k1@home.example", "To: a@a.example\r\nSubject: kept\r\n", "x\r\n"),
               {"--pref", "mail.really_delete_draft=false"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("done\t1\t1\t0\n", r.out);
  EXPECT_NE(std::string::npos, Folder("Trash").find("k1@home.example"));
}

// The wish for a delivery notification was stored with the queued message. It has to come back as
// the NOTIFY parameter in the SMTP dialogue, with the peer started with --dsn.
TEST_F(SendLaterDriver, QueuedDsnIsAsked) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({"--dsn"}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  auto r = Run(Queued("d1@home.example",
                      "To: a@a.example\r\nSubject: dsn\r\n"
                      "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=1; uuencode=0\r\n",
                      "x\r\n"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("done\t1\t1\t0\n", r.out);
  EXPECT_NE(std::string::npos, peer.Records().find("NOTIFY")) << peer.Records();
}

TEST_F(SendLaterDriver, HugeHeaderBlockFailsThatMessageOnly) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  std::string huge;
  // Each line is 10 + 90 + 2 = 102 bytes, so the block comes to 10,200,000 bytes.
  for (int i = 0; i < 100000; ++i) huge += "X-Filler: " + std::string(90, 'f') + "\r\n";
  auto r = Run(Queued("h1@home.example", "To: a@a.example\r\n" + huge, "x\r\n") +
               Queued("h2@home.example", "To: b@b.example\r\nSubject: small\r\n", "y\r\n"));
  ASSERT_EQ(0, r.status) << r.err;
  // Two tried, one sent: the oversized message keeps its place in the queue and the small one
  // behind it still goes out. The code is compared exactly, so a failure for some other reason
  // does not pass.
  EXPECT_EQ("done\t2\t1\t0x805530e0\nleft\th1@home.example\n", r.out);
}

// Queued through the compose session, then sent by send later: each copy
// is a message of its own in Unsent Messages (envelope and queue status),
// and once sent its original is marked as the session queued it.
TEST_F(SendLaterDriver, QueuedReplyAndForwardMarkTheirOriginals) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // Two originals, both already read (status 0001), so the marks added later can be told from the
  // bits that were there.
  const std::string mbox = mDir + "/inbox.mbox";
  std::ofstream(mbox, std::ios::binary) << "From - Mon Jan  1 00:00:00 2026\nX-Divovid-Status: 0001\n"
                                           "From: ann@a.example\nTo: me@home.example\nSubject: first\n"
                                           "Message-ID: <o1@a.example>\n\nOne.\n\n"
                                           "From - Mon Jan  1 00:00:01 2026\nX-Divovid-Status: 0001\n"
                                           "From: bob@b.example\nTo: me@home.example\nSubject: second\n"
                                           "Message-ID: <o2@b.example>\n\nTwo.\n\n";
  struct Step {
    const char* type;
    const char* number;
  } steps[] = {{"--reply", "1"}, {"--forward-inline", "2"}};
  // The first original is replied to and the second forwarded. With --deliver later the compose
  // program only queues its copy.
  for (const Step& s : steps) {
    auto r = RunDriver(TW_COMPOSE, {"--profile", mProfile, "--identity-from", "me@home.example", s.type, "--source",
                                    mbox, "--message", s.number, "--to", "fwd@f.example", "--deliver", "later"});
    ASSERT_EQ(0, r.status) << s.type << "\n" << r.err << r.out;
    ASSERT_EQ(1u, Lines(r.out, "done").size()) << r.out;
    // The tabs on both sides make this a whole field of the done line, so a longer folder URL
    // would not match.
    EXPECT_NE(std::string::npos, Lines(r.out, "done")[0].find("\tmailbox://nobody@Local%20Folders/Unsent%20Messages\t"))
        << r.out;
  }
  std::string queue = Folder("Unsent Messages");
  // The status line must directly follow a separator at the start of a line, which proves that
  // each copy was stored as its own message with status 0800.
  std::regex queued("(^|\n)From - [^\r\n]*\r\nX-Divovid-Status: 0800\r\n");
  // A default-built iterator marks the end, so the distance is the number of matches.
  EXPECT_EQ(2, std::distance(std::sregex_iterator(queue.begin(), queue.end(), queued), std::sregex_iterator()))
      << queue;
  EXPECT_EQ(0u, peer.Messages().size()) << "queued, not sent";

  // No --queue is given: the run takes the Unsent Messages folder as the compose sessions left it.
  auto sent = RunDriver(TW_SEND_LATER, {"--profile", mProfile, "--identity-from", "me@home.example"});
  ASSERT_EQ(0, sent.status) << sent.err;
  EXPECT_EQ("done\t2\t2\t0\n", sent.out);
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(2u, messages.size());
  std::string both = messages[0] + messages[1];
  EXPECT_NE(std::string::npos, both.find("Subject: Re: first\r\n")) << both;
  EXPECT_NE(std::string::npos, both.find("Subject: [Fwd: second]\r\n")) << both;
  EXPECT_EQ(std::string::npos, both.find("X-Divovid")) << both;
  // Read, then replied (0x2) or forwarded (0x1000), in the Inbox's own lines.
  std::string inbox = Folder("Inbox");
  std::vector<std::string> status;
  std::regex line("X-Divovid-Status: ([0-9a-f]{4})");
  for (std::sregex_iterator it(inbox.begin(), inbox.end(), line), end; it != end; ++it) status.push_back((*it)[1]);
  // The marks are added to the read bit: 0x0001 + 0x0002 = 0003 for the reply and 0x0001 + 0x1000
  // = 1001 for the forward. The order is that of the messages in the folder, so marks on the wrong
  // original would show.
  EXPECT_EQ(std::vector<std::string>({"0003", "1001"}), status) << inbox;
}

// Covers a missing identity, a preference without an equals sign and an unknown option. Each must
// stop with status 2 and print nothing on standard output.
TEST_F(SendLaterDriver, BadUsage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--profile", mProfile},
                                        std::vector<std::string>{"--profile", mProfile, "--identity-from", "a@b",
                                                                 "--pref", "x"},
                                        std::vector<std::string>{"--bogus", "1"}}) {
    args.insert(args.begin(), TW_SEND_LATER);
    auto r = twtools::Run(args, twtools::RunOptions());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
  }
}

}  // namespace

namespace {

// Feeds the chunks as a reader would: pending carries an unfinished line from one call to the
// next, false says that more text may come, and the last call with true gives out what remains.
// Nothing may be left in pending after that.
std::vector<std::string> Cut(const std::vector<std::string>& aChunks) {
  std::vector<std::string> lines;
  std::string pending;
  auto take = [&](const char* aLine, uint32_t aLength) {
    // Built from pointer and length, because a line may hold a zero byte at which a plain C string
    // would end.
    lines.emplace_back(aLine, aLength);
    return NS_OK;
  };
  for (const std::string& c : aChunks) {
    pending += c;
    EXPECT_EQ(NS_OK, MsgCutQueuedLines(pending, false, take));
  }
  EXPECT_EQ(NS_OK, MsgCutQueuedLines(pending, true, take));
  EXPECT_EQ("", pending);
  return lines;
}

// Every line end, cut at every position into two chunks and byte by byte,
// gives the same lines as the whole text.
TEST(QueuedLines, SplitAtEveryEdge) {
  // The zero byte is added as a char, since appending it within a literal would stop in front of
  // it.
  const std::string text = std::string("To: a\r\nCc: b\n\rX: c\n\n\r\rbody\r\nnul") + '\0' + "after\r\n\r\nlast";
  const std::vector<std::string> whole = Cut({text});
  // Shows what ends a line: \r\n and \n\r count as one end, a lone \n or \r as another, and so
  // does a zero byte. In "c\n\n\r\rbody" the first \n closes the X line, \n\r is an empty line and
  // the last \r another. The final piece needs no line end.
  EXPECT_EQ(std::vector<std::string>({"To: a\r\n", "Cc: b\n\r", "X: c\n", "\n\r", "\r", "body\r\n",
                                      std::string("nul") + '\0', "after\r\n", "\r\n", "last"}),
            whole);
  // Includes 0 and the full size, so one chunk can be empty. The hard cuts fall between \r and \n:
  // the first chunk then ends in a character that may be half of a pair, and the cutter has to
  // wait for the next chunk.
  for (size_t i = 0; i <= text.size(); ++i)
    EXPECT_EQ(whole, Cut({text.substr(0, i), text.substr(i)})) << "cut at " << i;
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  EXPECT_EQ(whole, Cut(bytes));
}

// An error from the callback ends the cutting at once and is returned unchanged: of three complete
// lines, the second fails and the third is not handed over.
TEST(QueuedLines, FailureStopsTheCut) {
  std::string pending = "one\ntwo\nthree\n";
  int calls = 0;
  nsresult rv = MsgCutQueuedLines(pending, false, [&](const char*, uint32_t) {
    return ++calls == 2 ? NS_ERROR_FAILURE : NS_OK;
  });
  EXPECT_EQ(NS_ERROR_FAILURE, rv);
  EXPECT_EQ(2, calls);
}

}  // namespace
