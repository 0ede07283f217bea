// Return receipts through mdn-send: the policy matrix, the report as
// aiosmtpd took it read by Python's email package, and the receipts that
// must never go out.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ComposePython.h"
#include "DraftsTestSupport.h"
#include "nsMsgMdnGenerator.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

TEST(MdnMailbox, WholeMailboxes) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"a@x.example", "a@x.example", true},
      {"Ann <a@x.example>", "a@X.EXAMPLE", true},
      {"A@x.example", "a@x.example", false},
      {"me@x", "name@x", false},
      {"x@example.com.evil.org", "x@example.com", false},
      {"a@x.example", "a@x.example.org", false},
      {"no-at-sign", "no-at-sign", false},
  };
  // Both addresses go into the failure text, because the loop gives no row number.
  for (const Row& r : rows) EXPECT_EQ(r.same, MdnSameMailbox(r.a, r.b)) << r.a << " / " << r.b;
}

// Runs the real mdn-send program as a child process on a profile of its own, so the tests see what
// a user would: exit status, standard output, standard error, and whatever reached the SMTP peer.
class MdnDriver : public draftstest::DriverTest {
 protected:
  MdnDriver() : DriverTest("mdn") {}
  // Stores aMessage as a one-message mbox and asks for message 1 of it. aMore is appended after
  // the fixed options, so a test adds an answer, a disposition or preferences without repeating
  // the rest. The file is overwritten on each call.
  twtools::RunResult Run(const std::string& aMessage, std::vector<std::string> aMore = {}) {
    std::string source = mDir + "/in.mbox";
    // The stream is a temporary, closed and flushed at the end of this statement, so the whole
    // file is on disk before the driver opens it. Binary mode keeps the control bytes and bare
    // carriage returns that some tests put in.
    std::ofstream(source, std::ios::binary) << aMessage;
    std::vector<std::string> args = {"--profile", mProfile, "--identity-from", "me@home.example", "--source", source,
                                     "--message", "1"};
    args.insert(args.end(), aMore.begin(), aMore.end());
    return RunDriver(TW_MDN_SEND, args);
  }
};

// Each line in aHeaders must end in a newline, because the newline added after it is the blank
// line that closes the header block. Neither To nor Return-Path is set here: the policies depend
// on them, so each row brings its own.
std::string Asking(const std::string& aHeaders) {
  return "From - Mon Jan  1 00:00:00 2026\nFrom: Ann <ann@a.example>\nSubject: hello\n"
         "Message-ID: <orig@a.example>\n" + aHeaders + "\nbody\n";
}

// Who asks, from where, for whom, under which policies, and what follows.
TEST_F(MdnDriver, PolicyMatrix) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  // Kept apart from the Return-Path below so that rows can leave out either one. Without a
  // Return-Path equal to the requester, an automatic policy falls back to asking, as the two
  // "asks" rows with outside_domain=1 show.
  const std::string ask = "Disposition-Notification-To: ann@a.example\n";
  const std::string rp = "Return-Path: <ann@a.example>\n";
  // One case: the headers added to the common message, the extra options, and the exact line the
  // driver must print.
  struct Row {
    const char* name;
    std::string headers;
    std::vector<std::string> args;
    // Three fields parted by tabs: the decision, the disposition and the address the report goes
    // to. The last two are dashes when nothing is sent. asked-no and asked-yes mean the question
    // was put, auto that the policy decided alone, and none that there was neither question nor
    // report.
    const char* line;
  } rows[] = {
      {"other policy default asks, no", rp + ask + "To: me@home.example\n", {}, "asked-no\t-\t-\n"},
      {"asked yes", rp + ask + "To: me@home.example\n", {"--answer", "yes"}, "asked-yes\tdisplayed\tann@a.example\n"},
      {"disabled", rp + ask + "To: me@home.example\n", {"--pref", "mail.mdn.report.enabled=false"}, "none\t-\t-\n"},
      {"nobody asked", rp + "To: me@home.example\n", {"--answer", "yes"}, "none\t-\t-\n"},
      {"own address asks", "Disposition-Notification-To: me@home.example\nTo: me@home.example\n",
       {"--answer", "yes"}, "none\t-\t-\n"},
      {"outside auto", rp + ask + "To: me@home.example\n", {"--pref", "mail.mdn.report.outside_domain=1"},
       "auto\tdisplayed\tann@a.example\n"},
      {"outside never", rp + ask + "To: me@home.example\n", {"--pref", "mail.mdn.report.outside_domain=0"},
       "none\t-\t-\n"},
      {"outside auto without Return-Path asks", ask + "To: me@home.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1"}, "asked-no\t-\t-\n"},
      {"Return-Path of someone else asks", "Return-Path: <bounce@evil.example>\n" + ask + "To: me@home.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1"}, "asked-no\t-\t-\n"},
      {"both, policies differ: asked", rp + ask + "To: list@l.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1", "--pref", "mail.mdn.report.not_in_to_cc=2", "--answer", "yes"},
       "asked-yes\tdisplayed\tann@a.example\n"},
      {"both, same policy", rp + ask + "To: list@l.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1", "--pref", "mail.mdn.report.not_in_to_cc=1"},
       "auto\tdisplayed\tann@a.example\n"},
      {"inside, other policy 3 denies", "Return-Path: <boss@home.example>\nDisposition-Notification-To: "
       "boss@home.example\nTo: me@home.example\n", {"--pref", "mail.mdn.report.other=3"},
       "auto\tdenied\tboss@home.example\n"},
      // Not in To or Cc as well as outside, with policies that differ.
      {"a name containing mine is not mine", rp + ask + "To: name@home.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1", "--pref", "mail.mdn.report.not_in_to_cc=0"}, "asked-no\t-\t-\n"},
      {"a longer domain is outside", "Return-Path: <x@home.example.evil.org>\n"
       "Disposition-Notification-To: x@home.example.evil.org\nTo: me@home.example\n",
       {"--pref", "mail.mdn.report.outside_domain=1", "--pref", "mail.mdn.report.other=0"},
       "auto\tdisplayed\tx@home.example.evil.org\n"},
      {"a report is never answered", rp + ask + "To: me@home.example\nContent-Type: multipart/report; "
       "report-type=disposition-notification\n", {"--answer", "yes"}, "none\t-\t-\n"},
      {"automatic mail is never answered", rp + ask + "To: me@home.example\nAuto-Submitted: auto-replied\n",
       {"--answer", "yes"}, "none\t-\t-\n"},
      {"Auto-Submitted: no is a person", rp + ask + "To: me@home.example\nAuto-Submitted: no\n", {"--answer", "yes"},
       "asked-yes\tdisplayed\tann@a.example\n"},
      {"8-bit requester refused", rp + "Disposition-Notification-To: \xc3\xa4nn@a.example\nTo: me@home.example\n",
       {"--answer", "yes"}, "none\t-\t-\n"},
      {"empty requester refused", rp + "Disposition-Notification-To: <>\nTo: me@home.example\n", {"--answer", "yes"},
       "none\t-\t-\n"},
      {"Return-Receipt-To is read too", rp + "Return-Receipt-To: ann@a.example\nTo: me@home.example\n",
       {"--answer", "yes", "--disposition", "deleted"}, "asked-yes\tdeleted\tann@a.example\n"},
  };
  // When a message is both outside the domain and not addressed to the user, two policies apply.
  // Equal values decide alone (1 and 1 gives auto), different ones lead to the question (1 and 2,
  // or 1 and 0).
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    // The peer has to be up before the preferences are written, since they carry the port it was
    // given.
    Peer peer({}, mDir + "/peer");
    ASSERT_NE(0, peer.Port());
    WritePrefs(peer.Port());
    auto run = Run(Asking(r.headers), r.args);
    // Status 0 is expected in every row, also where no receipt goes out: declining to answer is a
    // normal result, not an error.
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(r.line, run.out);
    std::string records = peer.Records();
    bool sent = std::string(r.line).find("\t-\t-") == std::string::npos;
    EXPECT_EQ(sent ? 1u : 0u, peer.Messages().size()) << records;
    // The next row uses the same directory name, so this one is removed, but only after its
    // records and messages have been read.
    fs::remove_all(mDir + "/peer");
  }
}

// The report byte for byte where it is fixed, by patterns where it is not,
// and Python's reading of its three parts.
TEST_F(MdnDriver, ReportAsPythonReadsIt) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // The message mixes what must survive with what must not: local bookkeeping headers, a folded
  // BCC and an FCC to be dropped, a Message-ID without angle brackets, an encoded subject and two
  // requesters of whom only the first is answered.
  std::string message =
      "From - Mon Jan  1 00:00:00 2026\nX-Account-Key: account1\nX-UIDL: 1234\nX-Divovid-Status: 0001\n"
      "X-Divovid-Status2: 00000000\nX-Divovid-Keys: $label1\n    \nReturn-Path: <ann@a.example>\n"
      "From: Ann <ann@a.example>\nTo: me@home.example\nBCC: secret@home.example,\n other@home.example\n"
      "Subject: =?UTF-8?Q?gr=C3=BC=C3=9Fe?=\nMessage-ID: orig@a.example\n"
      "Original-Recipient: rfc822;me@home.example\n"
      "Disposition-Notification-To: Ann <ann@a.example>, Cat <cat@c.example>\n"
      "FCC: mailbox://nobody@Local%20Folders/Sent\n\nbody\n";
  // --automatic changes only the action half of the Disposition field, checked below as
  // automatic-action. The sending half still reads MDN-sent-manually, because the question was
  // answered by --answer yes.
  auto run = Run(message, {"--answer", "yes", "--automatic"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("asked-yes\tdisplayed\tann@a.example\n", run.out);
  std::string records = peer.Records();
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size()) << records;
  // The envelope recipient is the bare address, without the display name Ann from the header.
  EXPECT_NE(std::string::npos, records.find("\"TO:<ann@a.example>\""));
  EXPECT_EQ(std::string::npos, records.find("cat@c.example")) << "one requester only";
  const std::string& report = messages[0];
  // Matches the whole report, so the order of the headers is fixed as well. Date, Message-ID and
  // boundary vary and are given as patterns. References shows the brackets that the original
  // Message-ID lacked. The closing [^]* takes everything after the headers, line ends included,
  // which a dot would not.
  std::regex head(
      "Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}\r\n"
      "From: me@home\\.example\r\nMessage-ID: <[0-9A-F]+\\.[0-9A-F]+@home\\.example>\r\n"
      "Subject: Return Receipt \\(displayed\\) - =\\?UTF-8\\?[QB]\\?[^\r]*\r\n"
      "To: ann@a\\.example\r\nReferences: <orig@a\\.example>\r\nMIME-Version: 1\\.0\r\n"
      "Content-Type: multipart/report; report-type=disposition-notification;\r\n\tboundary=\"(-+mdn[0-9]+)\"\r\n\r\n"
      "[^]*");
  std::smatch m;
  // An assertion rather than an expectation: the boundary checked further down comes from this
  // match.
  ASSERT_TRUE(std::regex_match(report, m, head)) << report;
  std::string boundary = m[1].str();
  std::string part2 = "Content-Type: message/disposition-notification; name=\"MDNPart2.txt\"\r\n"
                      "Content-Disposition: inline\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  EXPECT_NE(std::string::npos, report.find(part2));
  // The fields must stand together in this order and end in a blank line. The original identifier
  // is given with angle brackets here too, although the message had none.
  EXPECT_NE(std::string::npos,
            report.find("Original-Recipient: rfc822;me@home.example\r\nFinal-Recipient: rfc822;me@home.example\r\n"
                        "Original-Message-ID: <orig@a.example>\r\n"
                        "Disposition: automatic-action/MDN-sent-manually; displayed\r\n\r\n"));
  // The closing delimiter, with the two trailing dashes, shows that the multipart was finished and
  // not cut off after the last part.
  EXPECT_NE(std::string::npos, report.find("\r\n--" + boundary + "--\r\n"));
  // The search covers the whole report, so it also guards the third part, which repeats the
  // original headers. other@home stands on the folded second line of BCC, so dropping only the
  // first line of that header would be caught.
  for (const char* gone : {"X-Account-Key", "X-UIDL", "X-Divovid", "$label1", "BCC", "secret@", "other@home",
                           "FCC", "Local%20Folders", "From - Mon"})
    EXPECT_EQ(std::string::npos, report.find(gone)) << gone;

  std::string data = mDir + "/report.eml";
  std::ofstream(data, std::ios::binary) << report;
  // The script gathers its complaints and prints them together, or ok when there are none, so one
  // failed run shows every difference. It accepts the second part as a string or as a list of
  // messages, since that depends on how the parser treats the type. The third part must hold the
  // Message-ID as it was written, without brackets.
  EXPECT_EQ("ok\n", composetest::RunPythonOver(data, R"PY(
import sys, email
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
p = []
if m.get_content_type() != 'multipart/report': p.append('type %s' % m.get_content_type())
if m.get_param('report-type') != 'disposition-notification': p.append('report-type')
parts = m.get_payload()
types = [x.get_content_type() for x in parts]
if types != ['text/plain', 'message/disposition-notification', 'text/rfc822-headers']: p.append('parts %r' % types)
if 'me@home.example' not in parts[0].get_content(): p.append('first part')
fields = {}
raw = parts[1].get_payload()
raw = raw if isinstance(raw, str) else ''.join(x.as_string() for x in raw)
for line in raw.replace('\r\n', '\n').split('\n'):
    if ':' in line:
        k, v = line.split(':', 1)
        fields[k.strip().lower()] = v.strip()
for k in ('reporting-ua', 'final-recipient', 'original-message-id', 'disposition'):
    if k not in fields: p.append('no ' + k)
if fields.get('disposition', '').split(';')[-1].strip() != 'displayed': p.append('disposition %r' % fields.get('disposition'))
if str(m['Subject']) != 'Return Receipt (displayed) - gr\u00fc\u00dfe': p.append('subject %r' % str(m['Subject']))
orig = email.message_from_string(parts[2].get_payload(), policy=policy.default)
if str(orig['Message-ID']) != 'orig@a.example': p.append('third part %r' % orig.keys())
print('ok' if not p else '\n'.join(p))
)PY"));
}

// Values of the message written into the report carry no control bytes:
// nothing a sender puts in a header starts a new line of the report.
TEST_F(MdnDriver, ControlBytesBecomeSpaces) {
  if (!NeedPeer()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // The lines end in a bare newline, so the carriage return in Subject lies inside the value. The
  // literal is split after \x0c because a hex escape takes every hex digit that follows, and the D
  // of Disposition is one.
  auto run = Run(std::string("From - Mon Jan  1 00:00:00 2026\nFrom: ann@a.example\nTo: me@home.example\n"
                             "Return-Path: <ann@a.example>\nDisposition-Notification-To: ann@a.example\n"
                             "Subject: one\x0btwo\rBcc: victim@v.example\n"
                             "Original-Recipient: rfc822;me@home.example\x0c" "Disposition: forged\n"
                             "Message-ID: <id\x01" "x@a.example>\n\nbody\n"),
                 {"--answer", "yes"});
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  const std::string& report = messages[0];
  for (char c : report) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
    // below 0x20; the cast keeps them out.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      EXPECT_TRUE(c == '\r' || c == '\n' || c == '\t') << "control byte " << int(u);
    }
  }
  // Only the position matters: the forged text may stay inside a value, but it must not follow a
  // line end, where it would be read as a field of its own.
  EXPECT_EQ(std::string::npos, report.find("\r\nDisposition: forged")) << report;
  EXPECT_EQ(std::string::npos, report.find("\r\nBcc: victim")) << report;
  EXPECT_NE(std::string::npos, report.find("Original-Message-ID: <id x@a.example>")) << report;
}

// Needs no peer, so it also runs where aiosmtpd is not installed.
TEST_F(MdnDriver, SendingFailsExitsOne) {
  // No server listens on the port: the report is not accepted.
  WritePrefs(1);
  // outside_domain=1 with a matching Return-Path gives auto, so the run reaches the sending step
  // without a question.
  auto run = Run(Asking("Return-Path: <ann@a.example>\nDisposition-Notification-To: ann@a.example\n"
                        "To: me@home.example\n"),
                 {"--pref", "mail.mdn.report.outside_domain=1"});
  EXPECT_EQ(1, run.status) << run.out;
  // The decision is printed just as on success; only the exit status and standard error tell that
  // the report was not delivered.
  EXPECT_EQ("auto\tdisplayed\tann@a.example\n", run.out);
  EXPECT_TRUE(std::regex_search(run.err, std::regex("^mdn-send: 0x[0-9a-f]{8} "))) << run.err;
}

// Usage errors exit with 2, apart from the 1 of a failed sending, and leave standard output empty
// so that a caller reading the decision line finds none.
TEST_F(MdnDriver, BadUsage) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--profile", mProfile}, std::vector<std::string>{"--message", "0"},
        std::vector<std::string>{"--disposition", "read"}, std::vector<std::string>{"--answer", "maybe"}}) {
    // The loop variable is a copy, so the program name can be put in front of it. These cases
    // bypass Run(), which would supply the very options they leave out.
    args.insert(args.begin(), TW_MDN_SEND);
    auto r = twtools::Run(args, twtools::RunOptions());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
  }
}

}  // namespace
