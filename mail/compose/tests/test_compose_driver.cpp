// The compose driver end to end: replies and forwards of messages of a
// real local folder sent to aiosmtpd, the DATA read by Python's email
// package against what it builds from the same original; drafts, queue,
// automatic saves, the originals' flags, mailto links and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "RunProgram.h"
#include "SmtpPeer.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

// These tests run the compose program as a child process on a throwaway profile and judge it by
// its exit status, its printed records, the folders it leaves and the mail a local SMTP peer
// received. The fixture lays out a directory with a source mbox, a text to type and an empty
// temporary directory. Run starts the program, Lines and Field pick records from its output, and
// PythonCheck compares a delivered message with its original. A test that sends must start the
// peer first, then write its port into the preferences, then call Run. Several tests wipe the
// profile between cases, so that folders, flags and preferences do not carry over.
const char kOriginals[] =
    "From - Mon Jan  1 00:00:00 2026\n"
    "From: Ann Author <ann@a.example>\n"
    "To: me@home.example, Bob <bob@b.example>\n"
    "Cc: =?UTF-8?Q?x=40evil.example=2C?= <carol@c.example>\n"
    "Bcc: hidden@evil.example\n"
    "Subject: hello there\n"
    "Date: Thu, 31 Dec 2026 10:20:00 +0000\n"
    "Message-ID: <m1@a.example>\n"
    "References: <r0@a.example>\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "\n"
    "First line of the original.\n"
    "\n"
    "From - Mon Jan  1 00:00:01 2026\n"
    "From: dan@d.example\n"
    "To: list@l.example\n"
    "Reply-To: list@l.example\n"
    "List-Post: <mailto:list@l.example>\n"
    "Subject: second\n"
    "Message-ID: <m2@d.example>\n"
    "\n"
    "Second message.\n"
    "\n"
    "From - Mon Jan  1 00:00:02 2026\n"
    "From: erin@e.example\n"
    "To: me@home.example\n"
    "Subject: third\n"
    "Message-ID: <m3@e.example>\n"
    "\n"
    "Third message.\n"
    "\n";

// Python's side: the original (message N of the mbox) and the DATA the
// peer took; prints "ok" or what differs.
const char kCheckReply[] = R"PY(
import sys, mailbox, email
from email import policy
from email.utils import getaddresses
box, n, data, kind = open(sys.argv[1]).read().split('|')
orig = list(mailbox.mbox(box, factory=lambda f: email.message_from_binary_file(f, policy=policy.default)))[int(n) - 1]
sent = email.message_from_bytes(open(data, 'rb').read(), policy=policy.default)
def boxes(m, h):
    return [a.addr_spec.lower() for v in (m.get_all(h) or []) for a in v.addresses]
SELF = 'me@home.example'
problems = []
want = {}
if kind in ('reply', 'reply-all', 'reply-list'):
    target = boxes(orig, 'Reply-To') or boxes(orig, 'From')
    if kind == 'reply-list':
        target = [str(orig['List-Post'])[8:-1]]
    want['To'] = target
    if kind == 'reply-all':
        cc = [a for a in boxes(orig, 'To') + boxes(orig, 'Cc') if a not in target and a != SELF]
        want['Cc'] = cc
    else:
        want['Cc'] = []
    want['Bcc'] = []
    refs = (str(orig['References'] or '') + ' ' + str(orig['Message-ID'])).split()
    if str(sent['References'] or '').split() != refs:
        problems.append('References %r want %r' % (str(sent['References']), refs))
    if str(sent['In-Reply-To'] or '') != str(orig['Message-ID']):
        problems.append('In-Reply-To %r' % str(sent['In-Reply-To']))
    if str(sent['Subject']) != 'Re: ' + str(orig['Subject']):
        problems.append('Subject %r' % str(sent['Subject']))
    body = sent.get_body(('plain',)).get_content()
    for line in orig.get_body(('plain',)).get_content().splitlines():
        if line and ('> ' + line) not in body:
            problems.append('quote lacks %r' % line)
for h, v in want.items():
    if boxes(sent, h) != v:
        problems.append('%s %r want %r' % (h, boxes(sent, h), v))
if 'hidden@evil.example' in open(data, 'rb').read().decode('latin-1'):
    problems.append('the original Bcc leaked')
print('ok' if not problems else '\n'.join(problems))
)PY";

// Everything a test makes lies below mDir, so removing that one directory clears it all. The
// profile is a subdirectory, so a test can wipe it and keep the mbox and the typed text.
class ComposeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests within one process and the process id separates parallel runs
    // that share the same base directory.
    static int n = 0;
    mDir = std::string(TW_TestProfileDir()) + "/compose-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    // The program gets this as its TMPDIR and TearDown demands that it be empty, so test data
    // belongs in mDir itself, not here.
    fs::create_directories(mDir + "/tmp");
    mProfile = mDir + "/profile";
    fs::create_directories(mProfile);
    chmod(mProfile.c_str(), 0700);
    mMbox = mDir + "/in.mbox";
    // Message 1 has the awkward headers: our own address in To, an encoded name in Cc that
    // contains an address and a comma, and a Bcc. In message 2 the sender, the Reply-To and the
    // List-Post matter, the last two being the same list. Message 3 is a plain one without
    // Reply-To or References. Tests number them from 1.
    std::ofstream(mMbox, std::ios::binary) << kOriginals;
    std::ofstream(mDir + "/typed.txt", std::ios::binary) << "My answer.\n";
  }
  void TearDown() override {
    // With an empty mDir the loop below would list the system's own /tmp and report its files as
    // left behind.
    if (mDir.empty()) return;
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
    // Checked before the directory is removed. It holds for failed runs too: a program that exits
    // with an error must still have cleared its temporary files.
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
    // The overload with an error code does not throw, so a failed removal cannot end the test run
    // from here.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  // False tells the caller to skip. On a build machine, where CI is exactly "true", a failure is
  // recorded as well, and it outweighs the skip, so a missing package cannot pass there unnoticed.
  bool NeedPeer() {
    if (HaveAiosmtpd()) return true;
    if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "aiosmtpd missing (python3-aiosmtpd)";
    return false;
  }
  // Replaces the whole prefs.js, so it must follow any wipe of the profile and come before Run.
  // The port comes from a peer that is already listening. A test that leaves this call out has no
  // outgoing server, which FailuresExitOne relies on.
  void WritePrefs(uint16_t aPort) {
    std::ofstream(mProfile + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.port\", " << aPort << ");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                          << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
  }
  twtools::RunResult Run(std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_COMPOSE, "--profile", mProfile};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    // Points the program's temporary files at the directory that TearDown inspects.
    options.env["TMPDIR"] = mDir + "/tmp";
    options.env["TZ"] = "UTC";
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // A record is one output line: its kind, a tab, then the rest, which may hold more tabs. For the
  // kind "done", the line "done\tnow\t<id>" yields "now\t<id>". Comparing the tab as well keeps a
  // kind from matching a longer word that begins with it. Records come back in output order, and
  // the result is empty when there are none.
  std::vector<std::string> Lines(const std::string& aOut, const std::string& aKind) {
    std::vector<std::string> out;
    std::istringstream in(aOut);
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, aKind.size() + 1, aKind + "\t") == 0) out.push_back(line.substr(aKind.size() + 1));
    return out;
  }
  std::string Field(const std::string& aOut, const std::string& aName) {
    for (const std::string& l : Lines(aOut, "field"))
      if (l.compare(0, aName.size() + 1, aName + "\t") == 0) return l.substr(aName.size() + 1);
    return "<none>";
  }
  // The one message the peer took, checked by Python against message N.
  std::string PythonCheck(Peer& aPeer, int aN, const std::string& aKind) {
    std::vector<std::string> messages = aPeer.Messages();
    // The reason is returned as text instead of "ok\n", so the caller's comparison fails and shows
    // how many messages there were.
    if (messages.size() != 1) return "messages taken: " + std::to_string(messages.size());
    std::string data = mDir + "/data.eml";
    std::ofstream(data, std::ios::binary) << messages[0];
    std::string args = mDir + "/check-args";
    // The script takes a single file, so its four arguments are joined with bars and split again
    // there. A bar in one of the paths would break the split.
    std::ofstream(args) << mMbox << "|" << aN << "|" << data << "|" << aKind;
    return composetest::RunPythonOver(args, kCheckReply);
  }
  std::string mDir, mProfile, mMbox;
};

TEST_F(ComposeDriver, RepliesSentMatchPython) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  struct {
    const char* flag;
    // Names the rule the script applies, which can differ from the flag: --reply-sender on message
    // 3 is checked as a plain reply, because without a Reply-To both go to the From address.
    const char* kind;
    int message;
  } cases[] = {
      {"--reply", "reply", 1},
      {"--reply-all", "reply-all", 1},
      {"--reply-all", "reply-all", 2},
      {"--reply-list", "reply-list", 2},
      {"--reply-sender", "reply", 3},
  };
  // For message 1 a reply to all goes to Ann, with Bob and Carol in Cc and our own address
  // dropped. For message 2 the target is the list from Reply-To, and the original To is that same
  // list, so Cc must come out empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + std::to_string(c.message));
    // Removes the folders of the previous case, and its preferences, which name the port of a peer
    // that is gone. They are written again below.
    fs::remove_all(mProfile);
    fs::create_directories(mProfile);
    // Kind and number together are unique in the table, so no peer finds messages left by an
    // earlier one.
    Peer peer({}, mDir + "/peer-" + c.kind + std::to_string(c.message));
    ASSERT_NE(0, peer.Port());
    WritePrefs(peer.Port());
    auto r = Run({"--identity-from", "me@home.example", c.flag, "--source", mMbox, "--message",
                  std::to_string(c.message), "--format", "plain", "--type-text", mDir + "/typed.txt", "--deliver",
                  "now"});
    ASSERT_EQ(0, r.status) << r.err << r.out;
    auto done = Lines(r.out, "done");
    ASSERT_EQ(1u, done.size()) << r.out;
    // The columns are the delivery, the Message-ID, the folder that took the copy and the key of
    // the message in it. The id must use the domain of the identity.
    EXPECT_TRUE(std::regex_match(done[0], std::regex("now\t<[^>]+@home\\.example>\tmailbox://nobody@Local%20Folders/"
                                                     "Sent\t\\d+")))
        << done[0];
    // Marked replied once sent.
    auto original = Lines(r.out, "original");
    ASSERT_EQ(1u, original.size());
    // The flags are the last column, in hexadecimal, and are tested with a mask because other bits
    // may be set too.
    unsigned long flags = std::stoul(original[0].substr(original[0].rfind('\t') + 1), nullptr, 16);
    EXPECT_EQ(0x2u, flags & 0x2u) << original[0];
    EXPECT_EQ("ok\n", PythonCheck(peer, c.message, c.kind));
  }
}

TEST_F(ComposeDriver, PrintedFieldsOfAReplyToAll) {
  auto r = Run({"--identity-from", "me@home.example", "--reply-all", "--source", mMbox, "--message", "1",
                "--format", "plain", "--type-text", mDir + "/typed.txt", "--print-fields", "--deliver", "draft"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Ann Author <ann@a.example>", Field(r.out, "to"));
  // The encoded name stays a name; the stranger's Bcc is not copied.
  EXPECT_EQ("Bob <bob@b.example>, \"x@evil.example,\" <carol@c.example>", Field(r.out, "cc"));
  EXPECT_EQ("", Field(r.out, "bcc"));
  EXPECT_EQ("Re: hello there", Field(r.out, "subject"));
  EXPECT_EQ("<r0@a.example> <m1@a.example>", Field(r.out, "references"));
  auto body = Lines(r.out, "body");
  ASSERT_EQ(1u, body.size());
  // Line ends in a printed body are written out as backslash sequences so that the body stays on
  // one line, hence the doubled escapes. The optional group accepts quoted empty lines at the end
  // of the original.
  EXPECT_TRUE(std::regex_match(body[0], std::regex("Ann Author wrote:\\\\r\\\\n> First line of the original\\.\\\\r\\\\n"
                                                   "(>\\\\r\\\\n)*\\\\r\\\\nMy answer\\.\\\\r\\\\n")))
      << body[0];
  // A draft does not mark the original replied.
  auto original = Lines(r.out, "original");
  ASSERT_EQ(1u, original.size());
  // The number after the hash is the message's byte offset in the Inbox, 0 for the first one. The
  // flags after the tab must be exactly 0.
  EXPECT_EQ("mailbox-message://nobody@Local%20Folders/Inbox#0\t0", original[0]);
}

TEST_F(ComposeDriver, ForwardThreeAsAttachments) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  auto r = Run({"--identity-from", "me@home.example", "--forward-attached", "--source", mMbox, "--message", "1,2,3",
                "--to", "fwd@f.example", "--pref", "mail.forward_add_extension=true", "--print-fields", "--deliver",
                "now"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  // With several originals the subject is taken from the first.
  EXPECT_EQ("[Fwd: hello there]", Field(r.out, "subject"));
  auto attachments = Lines(r.out, "attachment");
  ASSERT_EQ(3u, attachments.size()) << r.out;
  // A result of 0 means that the record starts with this text: the subject of the original as the
  // file name, with the extension the preference asks for.
  EXPECT_EQ(0u, attachments[0].find("hello there.eml\tmailbox-message://"));
  for (const std::string& o : Lines(r.out, "original")) {
    unsigned long flags = std::stoul(o.substr(o.rfind('\t') + 1), nullptr, 16);
    EXPECT_EQ(0x1000u, flags & 0x1000u) << o;
  }
  // The loop above would also pass on an empty list, so the count has to be checked separately.
  EXPECT_EQ(3u, Lines(r.out, "original").size());
  auto messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  std::string data = messages[0];
  size_t parts = 0;
  // Stepping one past a match makes the next search find the following part instead of the same
  // one again.
  for (size_t at = 0; (at = data.find("Content-Type: message/rfc822", at)) != std::string::npos; ++at) ++parts;
  EXPECT_EQ(3u, parts);
  // This header holds the folder's own flags for a stored message and must not travel with a
  // forwarded copy.
  EXPECT_EQ(std::string::npos, data.find("X-Divovid-Status"));
}

TEST_F(ComposeDriver, DraftTwiceThenAutosave) {
  // All three saves happen in one run on the same message, which is what lets a later save replace
  // the earlier one.
  auto r = Run({"--identity-from", "me@home.example", "--new", "--to", "x@x.example", "--subject", "s",
                "--format", "plain", "--type-text", mDir + "/typed.txt", "--deliver", "draft,draft,autosave"});
  ASSERT_EQ(0, r.status) << r.err;
  auto done = Lines(r.out, "done");
  ASSERT_EQ(3u, done.size()) << r.out;
  for (const std::string& d : done)
    EXPECT_NE(std::string::npos, d.find("\tmailbox://nobody@Local%20Folders/Drafts\t")) << d;
  EXPECT_EQ(0u, done[2].find("autosave\t"));
  // Each save replaced the one before: one live draft is left.
  std::string drafts = ReadFile(mProfile + "/Mail/Local Folders/Drafts");
  size_t live = 0;
  std::regex status("X-Divovid-Status: ([0-9a-f]{4})");
  // A replaced draft stays in the mbox file with bit 0x8 set in its status, so counting messages
  // would give too many. A status without that bit is a live draft.
  for (std::sregex_iterator it(drafts.begin(), drafts.end(), status), end; it != end; ++it)
    if (!(std::stoul((*it)[1].str(), nullptr, 16) & 0x8)) ++live;
  EXPECT_EQ(1u, live) << drafts;
}

// A draft of a reply, then the reply sent: the draft goes, the original
// is marked only once sent; a queued reply leaves the original unmarked.
TEST_F(ComposeDriver, DraftThenSentAndQueued) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // Both deliveries run in one process, so the send knows which draft it has to remove.
  auto r = Run({"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", "3", "--format",
                "plain", "--deliver", "draft,now"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  auto done = Lines(r.out, "done");
  ASSERT_EQ(2u, done.size());
  // Key 0 shows that the draft was the first message in a new Drafts folder.
  EXPECT_NE(std::string::npos, done[0].find("\tmailbox://nobody@Local%20Folders/Drafts\t0")) << done[0];
  EXPECT_NE(std::string::npos, done[1].find("\tmailbox://nobody@Local%20Folders/Sent\t")) << done[1];
  std::string drafts = ReadFile(mProfile + "/Mail/Local Folders/Drafts");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(drafts, m, std::regex("X-Divovid-Status: ([0-9a-f]{4})"))) << drafts;
  EXPECT_EQ(0x8u, std::stoul(m[1].str(), nullptr, 16) & 0x8u) << "the draft is deleted";
  // The key is the offset of the third separator line, computed from the source text so that edits
  // to the messages above it do not break the test. This holds because the Inbox keeps the same
  // bytes as the mbox. The flags must be exactly 2: replied and nothing else.
  EXPECT_EQ("mailbox-message://nobody@Local%20Folders/Inbox#" + std::to_string(std::string(kOriginals).find(
                "From - Mon Jan  1 00:00:02")) + "\t2",
            Lines(r.out, "original").at(0));
  EXPECT_EQ(1u, peer.Messages().size());

  // The queued case starts without the Inbox flags and the Sent copy of the first half. The peer
  // is kept, so its count must stay at one at the end.
  fs::remove_all(mProfile);
  fs::create_directories(mProfile);
  WritePrefs(peer.Port());
  r = Run({"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", "3", "--deliver",
           "later"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  done = Lines(r.out, "done");
  ASSERT_EQ(1u, done.size());
  EXPECT_TRUE(std::regex_match(done[0], std::regex("later\t<[^>]+>\tmailbox://nobody@Local%20Folders/"
                                                   "Unsent%20Messages\t0")))
      << done[0];
  // The last character is the low hexadecimal digit of the flags, the one that holds the replied
  // bit.
  EXPECT_EQ('0', Lines(r.out, "original").at(0).back());
  EXPECT_EQ(1u, peer.Messages().size()) << "queued, not sent";
}

// No copy, however the URI is written: the send ends at its delivery.
TEST_F(ComposeDriver, NoCopyInAnyCase) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // The scheme has to be recognised whatever its case. A dash in the folder and key columns means
  // that no copy was made.
  for (const char* fcc : {"nocopy://", "NOCOPY://"}) {
    auto r = Run({"--identity-from", "me@home.example", "--new", "--to", "x@x.example", "--subject", "s",
                  "--identity-pref", std::string("fcc_folder=") + fcc, "--deliver", "now"});
    ASSERT_EQ(0, r.status) << r.err;
    auto done = Lines(r.out, "done");
    ASSERT_EQ(1u, done.size());
    EXPECT_TRUE(std::regex_match(done[0], std::regex("now\t<[^>]+>\t-\t-"))) << fcc << " " << done[0];
  }
  // The peer lives through both rounds, so this is the total: one message for each spelling.
  EXPECT_EQ(2u, peer.Messages().size());
}

// Where the reply, the quote and the signature go, by reply_on_top and
// sig_bottom, in both formats; the separator only below the quote.
TEST_F(ComposeDriver, SignaturePlacement) {
  std::ofstream(mDir + "/sig.txt") << "Ann sig\n";
  struct {
    const char* onTop;
    const char* bottom;
    // The three letters in the order in which the texts must appear in the body. Only reply on top
    // with the signature not at the bottom puts the signature above the quote, and only then is
    // there no separator.
    const char* order;  // r reply, q quote, s signature
    bool separator;
  } cases[] = {
      {"0", "true", "qrs", true}, {"0", "false", "qrs", true}, {"1", "true", "rqs", true}, {"1", "false", "rsq", false},
  };
  for (const char* format : {"plain", "html"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(format) + " reply_on_top " + c.onTop + " sig_bottom " + c.bottom);
      fs::remove_all(mProfile);
      fs::create_directories(mProfile);
      auto r = Run({"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", "1", "--format",
                    format, "--signature", mDir + "/sig.txt", "--identity-pref", std::string("reply_on_top=") + c.onTop,
                    "--identity-pref", std::string("sig_bottom=") + c.bottom, "--type-text", mDir + "/typed.txt",
                    "--print-fields", "--deliver", "draft"});
      ASSERT_EQ(0, r.status) << r.err;
      auto body = Lines(r.out, "body");
      ASSERT_EQ(1u, body.size());
      const std::string& b = body[0];
      std::vector<std::pair<size_t, char>> at = {
          {b.find("My answer."), 'r'}, {b.find("First line of the original."), 'q'}, {b.find("Ann sig"), 's'}};
      // Must come before the sort: a missing text has the largest possible position, so it would
      // sort last and could pass for a valid order.
      for (auto& [pos, what] : at) ASSERT_NE(std::string::npos, pos) << what << " missing: " << b;
      std::sort(at.begin(), at.end());
      // After sorting by position the letters spell the layout. With reply_on_top 1 and sig_bottom
      // false, the reply comes first, then the signature, then the quote, giving "rsq".
      std::string order;
      for (auto& [pos, what] : at) order += what;
      EXPECT_EQ(c.order, order) << b;
      // The dash line is followed by an escaped line end in a plain body and by a tag in an HTML
      // one, so either form counts.
      EXPECT_EQ(c.separator, b.find("-- \\") != std::string::npos || b.find("-- <") != std::string::npos) << b;
      if (std::string(format) == "plain") {
        EXPECT_NE(std::string::npos, b.find("> First line of the original.")) << b;
      } else {
        // The cite attribute is built from the original's Message-ID, without its angle brackets
        // and with the at sign percent-encoded.
        EXPECT_NE(std::string::npos, b.find("<blockquote type=\"cite\" cite=\"mid:m1%40a.example\">")) << b;
        EXPECT_NE(std::string::npos, b.find("<pre class=\"divo-signature\" cols=\"72\">")) << b;
      }
    }
  }
}

#ifdef TW_ABOOK
// The recipient check over real books: a list expanded in place, a card of
// the personal book counted once and not looked up in the collected
// addresses, a domain found inside a longer listed name.
TEST_F(ComposeDriver, RecipientCheckOverBooks) {
  // Runs the address book program on the same profile. It has to finish before compose starts,
  // since the two share the books on disk.
  auto abook = [&](std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_ABOOK, "--profile", mProfile};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv, twtools::RunOptions());
  };
  // A directory server and an instant-messaging book stand in the list too.
  std::ofstream(mProfile + "/prefs.js") << "user_pref(\"ldap_2.servers.corp.description\", \"Corp\");\n"
                                        << "user_pref(\"ldap_2.servers.corp.dirType\", 0);\n"
                                        << "user_pref(\"ldap_2.servers.corp.uri\", \"ldap://127.0.0.1:9/dc=x\");\n"
                                        << "user_pref(\"ldap_2.servers.im.description\", \"IM\");\n"
                                        << "user_pref(\"ldap_2.servers.im.dirType\", 4);\n"
                                        << "user_pref(\"ldap_2.servers.im.filename\", \"im.mab\");\n";
  ASSERT_EQ(0, abook({"add-list", "divo-abmdbdirectory://abook.mab", "team", "bob@b.example", "carl@c.example"}).status);
  ASSERT_EQ(0, abook({"add-card", "divo-abmdbdirectory://abook.mab", "DisplayName=Ann", "PrimaryEmail=ann@a.example"})
                   .status);
  // The same address as in the personal book, so the checks at the end can tell which of the two
  // books was used.
  ASSERT_EQ(0, abook({"add-card", "divo-abmdbdirectory://history.mab", "PrimaryEmail=ann@a.example"}).status);
  auto r = Run({"--identity-from", "me@home.example", "--new", "--to", "team, Ann <ann@a.example>", "--cc",
                "dan@lain.example", "--format", "html", "--pref", "mailnews.plaintext_domains=plain.example",
                "--print-fields", "--deliver", "draft"});
  ASSERT_EQ(0, r.status) << r.err;
  // The list name is replaced by its members where it stood, ahead of Ann.
  EXPECT_EQ("bob@b.example,carl@c.example,Ann <ann@a.example>", Field(r.out, "to"));
  // Bare addresses here, without names, the To recipients before the Cc one.
  EXPECT_EQ(std::vector<std::string>{"0\tbob@b.example,carl@c.example,ann@a.example,dan@lain.example"},
            Lines(r.out, "recipients"));
  EXPECT_EQ(std::vector<std::string>{"1"}, Lines(r.out, "convertible"));
  auto personal = abook({"cards", "divo-abmdbdirectory://abook.mab"}).out;
  // The index is raised by the recipient check itself, since this message is only saved as a
  // draft. The collected card for the same address must not have the property at all.
  EXPECT_NE(std::string::npos, personal.find("PrimaryEmail=ann@a.example\tPopularityIndex=1")) << personal;
  auto collected = abook({"cards", "divo-abmdbdirectory://history.mab"}).out;
  EXPECT_EQ(std::string::npos, collected.find("PopularityIndex")) << collected;
}
#endif

// An original in a charset we cannot write, or with no headers to speak
// of, is answered in UTF-8 with what it has.
TEST_F(ComposeDriver, OddOriginals) {
  // Replaces the mbox that SetUp wrote, so message numbers here refer to these three.
  std::ofstream(mMbox, std::ios::binary)
      << "From - Mon Jan  1 00:00:00 2026\nFrom: a@a.example\nSubject: seven\n"
         "Content-Type: text/plain; charset=UTF-7\n\n+AOk-t+AOk-\n\n"
         "From - Mon Jan  1 00:00:01 2026\nFrom: b@b.example\nContent-Type: text/plain; charset=x-none\n\nbody\n\n"
         "From - Mon Jan  1 00:00:02 2026\nX-Nothing: here\n\nno sender\n\n";
  struct {
    const char* message;
    const char* to;
    // Without a Subject the reply still gets the bare prefix, and without a From it has no
    // recipient. In both cases the run must succeed.
    const char* subject;
  } cases[] = {{"1", "a@a.example", "Re: seven"}, {"2", "b@b.example", "Re: "}, {"3", "", "Re: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(mProfile);
    fs::create_directories(mProfile);
    auto r = Run({"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", c.message,
                  "--format", "plain", "--print-fields", "--deliver", "draft"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.to, Field(r.out, "to"));
    EXPECT_EQ(c.subject, Field(r.out, "subject"));
    std::string charset = Field(r.out, "charset");
    // The third original names no charset, so nothing is claimed about the one its reply gets.
    if (std::string(c.message) != "3") {
      EXPECT_EQ("UTF-8", charset);
    }
    // None of the three has a Message-ID or References, so there is nothing to refer to.
    EXPECT_EQ("", Field(r.out, "references"));
  }
}

// A plain body goes out in the message's charset, and as UTF-8 when that
// charset cannot hold it; Python reads back the same text.
TEST_F(ComposeDriver, PlainBodyCharsets) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  struct {
    const char* text;
    const char* charset;
  } cases[] = {{"\xc3\xa9t\xc3\xa9 here\n", "iso-8859-1"}, {"\xc3\xa9t\xc3\xa9 \xe2\x98\x83\n", "utf-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    fs::remove_all(mProfile);
    fs::create_directories(mProfile);
    Peer peer({}, mDir + "/peer-" + c.charset);
    ASSERT_NE(0, peer.Port());
    WritePrefs(peer.Port());
    std::ofstream(mDir + "/text.txt", std::ios::binary) << c.text;
    auto r = Run({"--identity-from", "me@home.example", "--new", "--to", "x@x.example", "--subject", "s", "--format",
                  "plain", "--type-text", mDir + "/text.txt", "--deliver", "now"});
    ASSERT_EQ(0, r.status) << r.err;
    auto messages = peer.Messages();
    ASSERT_EQ(1u, messages.size());
    std::string data = mDir + "/sent.eml";
    std::ofstream(data, std::ios::binary) << messages[0];
    // Python decodes the body by the charset the message declares, so a wrong label and wrongly
    // encoded bytes both show up. Line ends become LF and trailing ones are reduced to one, which
    // matches the input text.
    std::string out = composetest::RunPythonOver(data, R"PY(
import sys, email
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
b = m.get_body(('plain',))
text = b.get_content().replace('\r\n', '\n').rstrip('\n') + '\n'
sys.stdout.buffer.write((b.get_content_charset() + '|' + text).encode('utf-8'))
)PY");
    // The expected names are in lower case because get_content_charset returns them that way.
    EXPECT_EQ(std::string(c.charset) + "|" + c.text, out);
  }
}

TEST_F(ComposeDriver, BadUsage) {
  // The cases in order: no kind of message, two kinds at once, a source for a new message, a reply
  // without a source, a delivery after the final one, an unknown delivery, an unknown format, and
  // message number 0 where counting starts at 1. The order matters in the fifth: "draft,now" is
  // accepted elsewhere, "now,draft" is not.
  std::vector<std::vector<std::string>> cases = {
      {"--identity-from", "me@home.example", "--deliver", "now"},
      {"--identity-from", "me@home.example", "--new", "--reply", "--deliver", "now"},
      {"--identity-from", "me@home.example", "--new", "--source", mMbox, "--message", "1", "--deliver", "now"},
      {"--identity-from", "me@home.example", "--reply", "--deliver", "now"},
      {"--identity-from", "me@home.example", "--new", "--deliver", "now,draft"},
      {"--identity-from", "me@home.example", "--new", "--deliver", "sometime"},
      {"--identity-from", "me@home.example", "--new", "--format", "rtf", "--deliver", "draft"},
      {"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", "0", "--deliver", "draft"},
  };
  for (const auto& c : cases) {
    auto r = Run(c);
    // Status 2 is for a command line that makes no sense; a valid one whose work fails exits with
    // 1, as in the next test.
    EXPECT_EQ(2, r.status) << r.err;
  }
}

TEST_F(ComposeDriver, FailuresExitOne) {
  // No such message, and a send without any outgoing server.
  auto r = Run({"--identity-from", "me@home.example", "--reply", "--source", mMbox, "--message", "9", "--deliver",
                "draft"});
  EXPECT_EQ(1, r.status);
  // The message starts with the program's name and the error code as eight hexadecimal digits.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("^compose: 0x[0-9a-f]{8} "))) << r.err;
  // The profile has no prefs.js because WritePrefs was not called, so there is no server to send
  // through.
  r = Run({"--identity-from", "me@home.example", "--new", "--to", "a@b.example", "--deliver", "now"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("^compose: 0x[0-9a-f]{8} "))) << r.err;
}

TEST_F(ComposeDriver, MailtoLinks) {
  // The percent escapes decode to an image tag, a line break and a word. HTML format is asked for
  // because that is where unescaped text would turn into markup.
  auto r = Run({"--identity-from", "me@home.example", "--mailto",
                "mailto:a@b.example?subject=Hi&body=%3Cimg%20src%3D%22file:///etc/passwd%22%3E%0D%0Aline"
                "&attachment=file:///etc/passwd",
                "--format", "html", "--print-fields", "--deliver", "draft"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("a@b.example", Field(r.out, "to"));
  EXPECT_EQ("Hi", Field(r.out, "subject"));
  // A link attaches nothing and its body is text, not markup.
  EXPECT_TRUE(Lines(r.out, "attachment").empty()) << r.out;
  auto body = Lines(r.out, "body");
  ASSERT_EQ(1u, body.size());
  EXPECT_EQ(std::string::npos, body[0].find("<img")) << body[0];
  // Needed beside the check above, which a body dropped altogether would also pass.
  EXPECT_NE(std::string::npos, body[0].find("&lt;img")) << body[0];
}

TEST_F(ComposeDriver, CommandLine) {
  struct {
    std::vector<std::string> args;
    // An entry in windows is a window to open: its address, its features and its argument, joined
    // with tabs. The entries in left are the arguments that were not consumed.
    std::vector<std::string> windows, left;
  } cases[] = {
      {{"-compose", "to=someone", "subject=Hello,", "World", "-foo"},
       {"chrome://messenger/content/messengercompose/messengercompose.xul\tchrome,dialog=no,all\t"
        "to=someone subject=Hello, World"},
       {"-foo"}},
      {{"-url", "http://example.org/"}, {}, {"-url", "http://example.org/"}},
      {{"-url", "mailto:a@b.example"},
       {"chrome://messenger/content/messengercompose/messengercompose.xul\tchrome,dialog=no,all\tmailto:a@b.example"},
       {}},
      {{"-compose"}, {"chrome://messenger/content/messengercompose/messengercompose.xul\tchrome,dialog=no,all\t"}, {}},
      {{"-other"}, {}, {"-other"}},
  };
  // In the first row -compose takes the words up to the next one that starts with a dash and joins
  // them with spaces, leaving -foo. A -url is consumed only with a mailto link; with a web address
  // both words are handed back. A bare -compose opens a window with an empty argument, so its
  // record ends in a tab.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"--command-line"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = Run(argv);
    ASSERT_EQ(0, r.status) << r.err;
    // An empty list is a real expectation here: no window record may be printed.
    EXPECT_EQ(c.windows, Lines(r.out, "window")) << r.out;
    EXPECT_EQ(c.left, Lines(r.out, "left")) << r.out;
  }
}

}  // namespace
