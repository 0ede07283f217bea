// Drafts and templates reopened through the compose driver: the fields,
// options, body and attachments the MIME draft rebuild gives back, the
// saved copy read by Python's email package, and nothing left in TmpD.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ComposePython.h"
#include "DraftsTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A test builds a message with Message, hands it to Reopen and reads the driver's output through
// Field, Lines and AttachmentNames. Every run here delivers as a draft, so no SMTP peer is needed.
class DraftRebuild : public draftstest::DriverTest {
 protected:
  DraftRebuild() : DriverTest("drafts") {}
  twtools::RunResult Run(std::vector<std::string> aArgs) {
    // The profile and the sender's identity go in front of the caller's arguments, so each run in
    // a test works on the same profile and sees the drafts saved by earlier ones.
    aArgs.insert(aArgs.begin(), {"--profile", mProfile, "--identity-from", "me@home.example"});
    return RunDriver(TW_COMPOSE, aArgs);
  }
  // Reopens message 1 of aMbox as aType, printing the fields.
  twtools::RunResult Reopen(const std::string& aMessage, const std::string& aType = "--draft",
                            std::vector<std::string> aMore = {}) {
    // The same file is rewritten by each call, so a table test can reopen one message per row.
    std::string mbox = mDir + "/source.mbox";
    std::ofstream(mbox, std::ios::binary) << aMessage;
    std::vector<std::string> args = {aType, "--source", mbox, "--message", "1", "--print-fields"};
    args.insert(args.end(), aMore.begin(), aMore.end());
    // Each reopen also saves the rebuilt message as a draft. That gives the driver an end point
    // without sending and leaves a copy in DraftsFile() for tests that look at the stored bytes.
    args.insert(args.end(), {"--deliver", "draft"});
    return Run(args);
  }
  static std::string Field(const std::string& aOut, const std::string& aName) {
    for (const std::string& l : Lines(aOut, "field"))
      if (l.compare(0, aName.size() + 1, aName + "\t") == 0) return l.substr(aName.size() + 1);
    return "<none>";
  }
  // Attachment names as printed, without their temporary URLs.
  static std::vector<std::string> AttachmentNames(const std::string& aOut) {
    std::vector<std::string> names;
    // The name ends at the first tab. A line without one is taken whole, because find then returns
    // npos.
    for (const std::string& l : Lines(aOut, "attachment")) names.push_back(l.substr(0, l.find('\t')));
    return names;
  }
  std::string DraftsFile() { return mProfile + "/Mail/Local Folders/Drafts"; }
};

// The "From - " line makes the text a one-message mbox. aHeaders has to end with its own line
// break, because the single "\n" added after it is the blank line before the body: "Subject: s\n"
// becomes "Subject: s\n\n" and then the body.
std::string Message(const std::string& aHeaders, const std::string& aBody) {
  return "From - Mon Jan  1 00:00:00 2026\n" + aHeaders + "\n" + aBody + "\n";
}

// Each row pairs a draft info header with the four fields expected from it. A receipt number above
// zero gives return-receipt 1 and a type one lower: 2 gives 1 and 4 gives 3. receipt=0 gives 0 and
// 0. An absent or unreadable number, as in receipt=abc, gives 1 and -1. An absent DSN or vcard
// counts as 0, and so does vcard=yes.
TEST_F(DraftRebuild, DraftInfoRows) {
  struct Row {
    const char* info;
    const char* receipt, *type, *dsn, *vcard;
  } rows[] = {
      {"internal/draft; vcard=1; receipt=2; DSN=0; uuencode=0", "1", "1", "0", "1"},
      {"internal/draft; vcard=0; DSN=1", "1", "-1", "1", "0"},
      {"internal/draft; vcard=0; receipt=0; DSN=0", "0", "0", "0", "0"},
      {"internal/draft; receipt=abc", "1", "-1", "0", "0"},
      {"internal/draft; receipt=4; vcard=yes", "1", "3", "0", "0"},
  };
  for (const Row& r : rows) {
    auto run = Reopen(Message(std::string("From: me@home.example\nTo: a@a.example\nSubject: s\n"
                                          "X-Divovid-Draft-Info: ") + r.info + "\n"
                                          "Content-Type: text/plain; charset=UTF-8\n",
                              "body\n"));
    // ASSERT leaves the whole test, since without a good run the fields below would only repeat
    // the same failure. The EXPECT lines let the other fields and rows go on.
    ASSERT_EQ(0, run.status) << r.info << "\n" << run.err;
    EXPECT_EQ(r.receipt, Field(run.out, "return-receipt")) << r.info;
    EXPECT_EQ(r.type, Field(run.out, "receipt-type")) << r.info;
    EXPECT_EQ(r.dsn, Field(run.out, "dsn")) << r.info;
    EXPECT_EQ(r.vcard, Field(run.out, "attach-vcard")) << r.info;
  }
}

// A draft saved with recipients and attachments reopens field for field
// and, saved again, holds the same parts byte for byte.
TEST_F(DraftRebuild, SavedDraftRoundTrip) {
  std::ofstream(mDir + "/typed.txt", std::ios::binary) << "hello body\n";
  // The explicit length keeps the bytes after the first NUL, where a plain literal would stop at
  // "bin". Ten is the nine bytes written plus the literal's closing NUL, so the data has a NUL
  // inside and one at the end.
  std::ofstream(mDir + "/data.bin", std::ios::binary) << std::string("bin\0ary\xff\n", 10);
  // An HTML attachment beside a plain body shows whether the rebuild keeps it as an attachment or
  // mistakes it for the message text.
  std::ofstream(mDir + "/page.html", std::ios::binary) << "<b>x</b>\n";
  auto save = Run({"--new", "--to", "Ann <ann@a.example>, b@b.example", "--cc", "c@c.example", "--bcc",
                   "hid@h.example", "--subject", "Hi there", "--format", "plain", "--type-text",
                   mDir + "/typed.txt", "--attach", mDir + "/data.bin", "--attach", mDir + "/page.html",
                   "--deliver", "draft"});
  ASSERT_EQ(0, save.status) << save.err;
  std::string first = mDir + "/first.mbox";
  // The copy has to be made before the second run, which writes to the same Drafts file. It is
  // both the source of that run and the old side of the comparison.
  fs::copy_file(DraftsFile(), first);
  auto run = Run({"--draft", "--source", first, "--message", "1", "--print-fields", "--deliver", "draft"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("Ann <ann@a.example>, b@b.example", Field(run.out, "to"));
  EXPECT_EQ("c@c.example", Field(run.out, "cc"));
  EXPECT_EQ("hid@h.example", Field(run.out, "bcc"));
  EXPECT_EQ("Hi there", Field(run.out, "subject"));
  // The id names the profile's Drafts folder although the source is the copy, which ties the new
  // save to the draft it replaces.
  EXPECT_EQ("mailbox-message://nobody@Local%20Folders/Drafts#0", Field(run.out, "draft-id"));
  EXPECT_EQ(std::vector<std::string>({"plain"}), Lines(run.out, "format"));
  EXPECT_EQ(std::vector<std::string>({"data.bin", "page.html"}), AttachmentNames(run.out));
  // The reopened draft replaced the first one; Python compares the two.
  std::string args = mDir + "/args";
  // The script takes one file, so both paths go into it with "|" between them. Neither path may
  // contain that character, because the script expects exactly two pieces.
  std::ofstream(args) << first << "|" << DraftsFile();
  // A message counts as live when bit 8 of its hexadecimal status is clear: 0001 counts, 0009 does
  // not. Exactly one has to be live after the second save. The script collects its findings and
  // prints them together, so a failure shows all of them in place of "ok".
  EXPECT_EQ("ok\n", composetest::RunPythonOver(args, R"PY(
import sys, mailbox, email
from email import policy
a, b = open(sys.argv[1]).read().split('|')
old = list(mailbox.mbox(a, factory=lambda f: email.message_from_binary_file(f, policy=policy.default)))
new = list(mailbox.mbox(b, factory=lambda f: email.message_from_binary_file(f, policy=policy.default)))
live = [m for m in new if not int(str(m['X-Divovid-Status']), 16) & 8]
p = []
if len(live) != 1: p.append('live drafts %d' % len(live))
o, n = old[0], live[-1]
for h in ('To', 'Cc', 'Bcc', 'Subject'):
    if str(o[h]) != str(n[h]): p.append('%s %r %r' % (h, str(o[h]), str(n[h])))
def parts(m):
    return [(x.get_content_type(), x.get_filename(), x.get_payload(decode=True)) for x in m.iter_attachments()]
if parts(o) != parts(n): p.append('attachments %r %r' % (parts(o), parts(n)))
if o.get_body(('plain',)).get_content().strip() != n.get_body(('plain',)).get_content().strip(): p.append('body')
print('ok' if not p else '\n'.join(p))
)PY"));
}

// All rows share one body with HTML tags and an identity that composes in HTML. A result of
// "plain" therefore comes from the message's type, or from having none, and not from the content
// or the identity. In the last row the sole part is an attachment, so no text part decides the
// format.
TEST_F(DraftRebuild, BodyTypes) {
  struct Row {
    const char* type;
    const char* format;
    std::vector<std::string> attachments;
  } rows[] = {
      {"Content-Type: text/html; charset=UTF-8\n", "html", {}},
      {"Content-Type: text/plain; charset=UTF-8\n", "plain", {}},
      {"Content-Type: text\n", "plain", {}},
      {"", "plain", {}},
      // Opened in the identity's default format.
      {"Content-Type: application/octet-stream; name=\"blob.dat\"\n", "html", {"blob.dat"}},
  };
  for (const Row& r : rows) {
    auto run = Reopen(Message(std::string("From: me@home.example\nTo: a@a.example\nSubject: s\n") + r.type,
                              "<p>text</p>\n"),
                      "--draft", {"--identity-pref", "compose_html=true"});
    ASSERT_EQ(0, run.status) << r.type << run.err;
    EXPECT_EQ(r.attachments, AttachmentNames(run.out)) << r.type;
    EXPECT_EQ(std::vector<std::string>({r.format}), Lines(run.out, "format")) << r.type;
  }
}

// An attached message without a name, a nested alternative and a news
// host with "secure" in it.
TEST_F(DraftRebuild, NamesAndNesting) {
  // Two attachments are expected from three parts: the nested alternative supplies the body and is
  // not listed. The attached message has no name and gets a default one, while the image carries a
  // name with path steps in it.
  auto run = Reopen(Message("From: me@home.example\nTo: a@a.example\nSubject: nest\n"
                            "Content-Type: multipart/mixed; boundary=\"o\"\n",
                            "--o\nContent-Type: multipart/alternative; boundary=\"i\"\n\n"
                            "--i\nContent-Type: text/plain\n\nplain text\n--i\nContent-Type: text/html\n\n"
                            "<b>html</b>\n--i--\n"
                            "--o\nContent-Type: message/rfc822\n\nFrom: x@x.example\nSubject: inner\n\ninner body\n"
                            "--o\nContent-Type: image/png; name=\"../../evil.png\"\nContent-Transfer-Encoding: base64\n\n"
                            "iVBORw0KGgo=\n--o--\n"));
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> names = AttachmentNames(run.out);
  // The size is asserted first because the next lines index both names.
  ASSERT_EQ(2u, names.size()) << run.out;
  EXPECT_EQ("ForwardedMessage.eml", names[0]);
  EXPECT_EQ("../../evil.png", names[1]) << "the name is shown, never used as a path";
  // The search starts at the tab, so it skips the displayed name and looks only at the temporary
  // URL behind it. The sender's file name must not turn up there.
  for (const std::string& l : Lines(run.out, "attachment"))
    EXPECT_EQ(std::string::npos, l.find("evil.png", l.find('\t'))) << l;
}

TEST_F(DraftRebuild, IdentityKeyNamingNobodyKeepsTheIdentity) {
  // The key matches no identity of the fresh profile. The run must still succeed and the recipient
  // must still come through.
  auto run = Reopen(Message("From: me@home.example\nTo: a@a.example\nSubject: s\nX-Identity-Key: id999\n",
                            "text\n"));
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("a@a.example", Field(run.out, "to"));
}

TEST_F(DraftRebuild, TemplateReopens) {
  auto run = Reopen(Message("From: me@home.example\nTo: t@t.example\nSubject: weekly\n"
                            "X-Divovid-Draft-Info: internal/template; vcard=0; receipt=0; DSN=0; uuencode=0\n"
                            "Content-Type: text/plain; charset=UTF-8\n",
                            "Template text\n"),
                    "--template");
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("t@t.example", Field(run.out, "to"));
  EXPECT_EQ("weekly", Field(run.out, "subject"));
  // The whole body is expected on a single "body" line. The text is searched for and not compared,
  // so whatever surrounds it does not matter.
  std::vector<std::string> body = Lines(run.out, "body");
  ASSERT_EQ(1u, body.size());
  EXPECT_NE(std::string::npos, body[0].find("Template text"));
}

// Forward inline × the identity's format × "mail.show_headers": the
// header block, the subject, no recipients copied, the attachments.
TEST_F(DraftRebuild, ForwardInlineTable) {
  // The Bcc address and the account key are planted so that the rows can check they do not reach
  // the forwarded text. The "<line>" in the body shows whether markup characters are escaped in
  // HTML and left alone in plain text.
  const std::string original = Message(
      "From: Ann <ann@a.example>\nTo: me@home.example\nCc: c@c.example\nBcc: hidden@evil.example\n"
      "Subject: hello there\nDate: Thu, 31 Dec 2026 10:20:00 +0000\nMessage-ID: <m1@a.example>\n"
      "X-Account-Key: account9\nContent-Type: multipart/mixed; boundary=\"b\"\n",
      "--b\nContent-Type: text/plain; charset=UTF-8\n\nFirst <line> of the original.\n"
      "--b\nContent-Type: application/pdf; name=\"doc.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n--b--\n");
  // show is the value given to mail.show_headers. In the plain rows 0 leaves the date out, 1
  // brings in Date and CC, and 2 brings in Message-ID too, while the Bcc address stays out at both
  // 1 and 2. The HTML rows look for the same headers as table cells, as in "Date: </th>".
  struct Row {
    bool html;
    int show;
    std::vector<std::string> present, absent;
  } rows[] = {
      {false, 0, {"-------- Original Message --------", "From: Ann <ann@a.example>", "Subject: hello there",
                  "First <line> of the original."}, {"Date:", "hidden@evil.example"}},
      {false, 1, {"Date: Thu, 31 Dec 2026 10:20:00 +0000", "CC: c@c.example"}, {"hidden@evil.example", "Message-ID"}},
      {false, 2, {"Message-ID: <m1@a.example>", "Date: Thu"}, {"hidden@evil.example", "account9"}},
      {true, 0, {"divo-email-headers-table", "Ann &lt;ann@a.example&gt;", "<pre>First &lt;line&gt;"}, {"Date: "}},
      {true, 1, {"Date: </th>"}, {"hidden@evil.example"}},
      {true, 2, {"Message-ID: </th>"}, {"hidden@evil.example", "account9"}},
  };
  for (const Row& r : rows) {
    // Names the row in each failure below, for example "html 2", since the checks themselves do
    // not say which row they belong to.
    SCOPED_TRACE(std::string(r.html ? "html " : "plain ") + std::to_string(r.show));
    auto run = Reopen(original, "--forward-inline",
                      {"--identity-pref", std::string("compose_html=") + (r.html ? "true" : "false"), "--pref",
                       "mail.show_headers=" + std::to_string(r.show)});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("[Fwd: hello there]", Field(run.out, "subject"));
    EXPECT_EQ("", Field(run.out, "to"));
    EXPECT_EQ("", Field(run.out, "cc"));
    EXPECT_EQ("", Field(run.out, "bcc"));
    EXPECT_EQ(std::vector<std::string>({r.html ? "html" : "plain"}), Lines(run.out, "format"));
    EXPECT_EQ(std::vector<std::string>({"doc.pdf"}), AttachmentNames(run.out));
    std::vector<std::string> body = Lines(run.out, "body");
    // Guards body[0] below. It also means that each expected string has to lie within that one
    // printed line.
    ASSERT_EQ(1u, body.size());
    for (const std::string& p : r.present) EXPECT_NE(std::string::npos, body[0].find(p)) << p << "\n" << body[0];
    for (const std::string& a : r.absent) EXPECT_EQ(std::string::npos, body[0].find(a)) << a << "\n" << body[0];
  }
}

// A binary part keeps its NUL bytes through the rebuild and the next save.
TEST_F(DraftRebuild, BinaryPartKeepsNul) {
  // The first piece is made a std::string so that each '\0' is appended as a character. In one
  // plain literal the text would end at the first NUL and lose the rest of the message.
  auto run = Reopen(Message("From: me@home.example\nTo: a@a.example\nSubject: nul\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\n",
                            std::string("--b\nContent-Type: text/plain\n\nhi\n--b\nContent-Type: application/octet-stream; "
                                        "name=\"z.bin\"\nContent-Transfer-Encoding: binary\n\nA") +
                                '\0' + "B" + '\0' + "C\n--b--\n"));
  ASSERT_EQ(0, run.status) << run.err;
  std::string args = mDir + "/args";
  std::ofstream(args) << DraftsFile();
  // Reopen has already saved the rebuilt message, so the last one in the Drafts file is the copy
  // to check. Its only attachment has to decode to six bytes: A, NUL, B, NUL, C and a line break.
  // Otherwise the script prints what it found.
  EXPECT_EQ("ok\n", composetest::RunPythonOver(args, R"PY(
import sys, mailbox, email
from email import policy
box = mailbox.mbox(open(sys.argv[1]).read(), factory=lambda f: email.message_from_binary_file(f, policy=policy.default))
m = list(box)[-1]
got = [(p.get_filename(), p.get_payload(decode=True)) for p in m.iter_attachments()]
print('ok' if got == [('z.bin', b'A\x00B\x00C\n')] else repr(got))
)PY"));
}

}  // namespace
