// Sending a message: the envelope recipients, the lines before a stored
// copy, and the mail-send driver end to end against aiosmtpd with the copy
// in a local Sent folder.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "RunProgram.h"
#include "SmtpPeer.h"
#include "nsScriptedServer.h"
#include "nsMsgSend.h"
#include "nsMsgUtils.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

// ---- envelope recipients ----

struct Strip {
  const char* label;
  const char* in;
  // The expected bytes are compared exactly, so leading blanks and comma spacing are part of the
  // rule under test.
  const char* out;
};

class StripGroups : public ::testing::TestWithParam<Strip> {};

TEST_P(StripGroups, Bytes) { EXPECT_EQ(GetParam().out, StripGroupSyntax(GetParam().in)); }

INSTANTIATE_TEST_SUITE_P(
    Send, StripGroups,
    ::testing::Values(Strip{"group_then_address", "friends: a@x.test, b@x.test;, c@x.test", " a@x.test, b@x.test, c@x.test"},
                      Strip{"group_after_address", "a@x.test, team: b@x.test;c@x.test", "a@x.test, b@x.test,c@x.test"},
                      Strip{"colon_in_quotes", "\"a:b\" <a@x.test>", "\"a:b\" <a@x.test>"},
                      Strip{"colon_after_at", "a@x.test:25", "a@x.test:25"},
                      Strip{"doubled_commas", "a@x.test,,b@x.test,", "a@x.test,b@x.test"},
                      Strip{"backslash_quote", "\"a\\\"b\" <c@x.test>", "\"ab\" <c@x.test>"},
                      Strip{"empty_group", "undisclosed-recipients:;", ""}),
    [](const auto& i) { return std::string(i.param.label); });

class Recipients : public composetest::ComposeTest {};

TEST_F(Recipients, ListComesBackByteForByte) {
  struct Case {
    const char* list;
  } cases[] = {{"\"john smith\"@x.test"},
               {"Ann <ann@x.test>, \"Bo B\" <bo@x.test>"},
               {"100%@x.test"},
               {"a%0D%0Ab@x.test"},
               {"%25%41@x.test, z@x.test"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string escaped, bad;
    ASSERT_EQ(NS_OK, EscapeRecipientList(c.list, escaped, bad));
    EXPECT_EQ("", bad);
    nsCString back;
    ASSERT_EQ(NS_OK, MsgUnescapeString(nsCString(escaped.c_str()), 0, back));
    EXPECT_EQ(std::string(c.list), back.get());
  }
}

TEST_F(Recipients, MailboxOutsidePrintableAsciiFailsNamingIt) {
  struct Case {
    const char* list;
    // Null where the exact text reported is not fixed; such a case still has to report something.
    const char* bad;
  } cases[] = {{"ok@x.test, j\xc3\xb6rg@x.test", "j\xc3\xb6rg@x.test"},
               {"\"J\xc3\xb6rg\" <j\xc3\xb6rg@x.test>", "j\xc3\xb6rg@x.test"},
               {"a@x.test\r\nRCPT TO:<evil@x.test>", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string escaped, bad;
    EXPECT_EQ(NS_MSG_INVALID_RECIPIENT, EscapeRecipientList(c.list, escaped, bad));
    if (c.bad) {
      EXPECT_EQ(c.bad, bad);
    }
    EXPECT_NE("", bad);
    EXPECT_EQ("", escaped);
  }
}

// ---- the lines before a stored copy ----

struct Prefix {
  const char* label;
  // Copy mode as a plain number. The labels of the cases pair them: 0 sent, 1 queued, 4 draft, 5
  // template, 6 sending what was queued.
  int32_t mode;
  // True for a copy into a local mbox folder, which gets the envelope and status lines; the IMAP
  // cases pass false and get neither.
  bool mbox;
  const char* bcc;
  const char* news;
  std::string out;
};

// This is the time 1798761600 written in UTC, so it holds only while the fixture keeps TZ at UTC.
const std::string kEnvelope = "From - Fri Jan 01 00:00:00 2027\r\n";
// Ends in a bare LF while the lines around it end in CR LF. The comparisons are byte for byte,
// here and in the check of the Sent folder further down, so both notice a change to the padding or
// the line end.
const std::string kKeys = "X-Divovid-Keys:" + std::string(81, ' ') + "\n";
// The lines kept for a message that will be opened or sent again: the queued, draft and template
// cases expect them, the sent ones do not.
const std::string kSaved = "FCC: mailbox://nobody@Local%20Folders/Q\r\nX-Identity-Key: id1\r\nX-Account-Key: account1\r\n";

// Pins the process time zone for each case, because the envelope line holds a formatted local
// time, and puts the old setting back afterwards so that later tests in the same process don't see
// UTC.
class CopyPrefix : public ::testing::TestWithParam<Prefix> {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, composetest::RegisterModules());
    const char* tz = getenv("TZ");
    mHadTz = tz != nullptr;
    // Copied into a string, since the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (tz) mTz = tz;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ now rather than at some later time call.
    tzset();
  }
  void TearDown() override {
    // A TZ that was unset and one that was set to an empty string mean different things, so the
    // flag decides here and not whether mTz is empty.
    if (mHadTz)
      setenv("TZ", mTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string mTz;
  bool mHadTz = false;
};

TEST_P(CopyPrefix, Bytes) {
  const Prefix& p = GetParam();
  time_t when = 1798761600;  // 2027-01-01 00:00:00 UTC
  EXPECT_EQ(p.out, CopyFilePrefix(p.mode, p.mbox, nsCString("mailbox://nobody@Local%20Folders/Q"), nsCString("id1"),
                                  nsCString("account1"), p.bcc, p.news, "UTF-8", when));
}

INSTANTIATE_TEST_SUITE_P(
    Send, CopyPrefix,
    ::testing::Values(
        Prefix{"sent_local", 0, true, "", "",
               kEnvelope + "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00800000\r\n" + kKeys},
        Prefix{"send_unsent_local", 6, true, "", "",
               kEnvelope + "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00800000\r\n" + kKeys},
        Prefix{"queued_local", 1, true, "", "",
               kEnvelope + "X-Divovid-Status: 0800\r\nX-Divovid-Status2: 00000000\r\n" + kKeys + kSaved},
        Prefix{"draft_local", 4, true, "", "",
               kEnvelope + "X-Divovid-Status: 0000\r\nX-Divovid-Status2: 00000000\r\n" + kKeys + kSaved},
        Prefix{"template_local", 5, true, "", "",
               kEnvelope + "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 01000000\r\n" + kKeys + kSaved},
        Prefix{"sent_imap", 0, false, "", "", ""},
        Prefix{"draft_imap", 4, false, "", "", kSaved},
        Prefix{"bcc_any_mode", 0, false, "Hidden <h@x.test>", "", "BCC: Hidden <h@x.test>\r\n"},
        Prefix{"news_host", 4, false, "", "news://user@news.x.test:119",
               kSaved + "X-Divovid-News-Host: news.x.test:119\r\n"},
        Prefix{"secure_news_host", 1, false, "", "snews://news.x.test",
               kSaved + "X-Divovid-News-Host: news.x.test/secure\r\n"},
        Prefix{"news_ignored_when_sent", 0, false, "", "news://news.x.test", ""}),
    [](const auto& i) { return std::string(i.param.label); });

// ---- the driver ----

std::string RandomBytes(size_t aCount, unsigned aSeed) {
  // The output sequence of mt19937 is fixed by the C++ standard, so a seed gives the same
  // attachment in each run and a failure can be repeated.
  std::mt19937 gen(aSeed);
  std::string out(aCount, '\0');
  // Keeps the low byte, so the data holds NULs, bare CRs and LFs and bytes above 0x7F, which an
  // attachment must carry through unchanged.
  for (char& c : out) c = char(gen() & 0xFF);
  return out;
}

// Reads a message with Python's email package: defects, decoded headers,
// the tree, and each leaf's file name and decoded bytes in hex.
const char kReadScript[] = R"PY(
import sys, email
from email import policy
raw = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(raw, policy=policy.default)
defects = list(m.defects)
for k, v in m.items():
    defects.extend(getattr(v, 'defects', ()))
for k in ('Subject', 'From', 'To', 'Cc', 'Bcc'):
    v = m.get(k)
    print(k + '\t' + ('<none>' if v is None else str(v)))
def walk(p):
    defects.extend(p.defects)
    if p.is_multipart():
        return p.get_content_type() + '[' + ','.join(walk(c) for c in p.iter_parts()) + ']'
    data = p.get_payload(decode=True) or b''
    print('leaf\t' + str(p.get_filename()) + '\t' + data.hex())
    return p.get_content_type()
print('tree\t' + walk(m))
print('defects\t' + str(len(defects)))
)PY";

// Turns the script's tab-separated lines into a map, so "Subject\tsaved" becomes out["Subject"] =
// "saved". Leaves go into aLeaves in the order of the tree, as "name\thex". A line without a tab
// is gathered under "error".
std::map<std::string, std::string> ReadMessage(const std::string& aPath, std::vector<std::string>* aLeaves) {
  std::string copy = aPath + ".copy";
  // Overwriting is needed because a test may read the same path more than once, as the NUL test
  // does with got.eml; copy_file would otherwise throw on the second pass.
  fs::copy_file(aPath, copy, fs::copy_options::overwrite_existing);
  std::string text = composetest::RunPythonOver(copy, kReadScript);
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    // Five is the length of "leaf\t". When the caller passes null for aLeaves, leaf lines fall
    // through to the map, where the last one wins.
    if (line.compare(0, 5, "leaf\t") == 0 && aLeaves)
      aLeaves->push_back(line.substr(5));
    else if (tab != std::string::npos)
      out[line.substr(0, tab)] = line.substr(tab + 1);
    else if (!line.empty())
      out["error"] += line + "\n";
    start = end + 1;
  }
  return out;
}

// Lets a message that contains a path be matched literally inside a larger pattern: "missing.bin"
// becomes "missing\.bin", so the dot no longer stands for any character.
std::string RegexEscape(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

std::string Hex(const std::string& aBytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a plain char above 0x7F may be negative, and the shift would then
  // index before the table. For example 0xE9 gives "e9".
  for (unsigned char c : aBytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// Runs the real mail-send program against a fresh profile and a temporary directory of its own. A
// test writes the preferences first, since they carry the port of the server it has just started,
// and then calls Run.
class MailSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the server package a developer's run skips these tests, but a CI run fails, so that
    // the tests can't silently drop out there. Both macros return from SetUp, which leaves mDir
    // empty.
    if (!HaveAiosmtpd()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
      GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
    }
    static int n = 0;
    // The pid keeps test processes running side by side apart, and the counter does the same for
    // the tests within one process.
    mDir = std::string(TW_TestProfileDir()) + "/mail-send-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    fs::create_directories(mDir + "/tmp");
    mProfile = mDir + "/profile";
    fs::create_directories(mProfile);
    chmod(mProfile.c_str(), 0700);
    // Written with bare LFs; the sent message is expected to have CR LF in their place.
    std::ofstream(mDir + "/body.txt", std::ios::binary) << "Hello,\n\nthe report is attached.\n";
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is no directory to look into.
    if (mDir.empty()) return;
    std::vector<std::string> left;
    // Checked after each test of this fixture, so a test that puts files into tmp itself has to
    // remove them before it ends.
    for (auto& e : fs::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
  }
  // prefs.js with one SMTP server, the default, at aPort, and aExtra.
  void WritePrefs(uint16_t aPort, const std::string& aExtra = "") {
    // Opening the stream truncates, so each call replaces the whole file, and aExtra must consist
    // of complete user_pref lines. The unnamed stream is closed at the end of the statement, which
    // puts the preferences on disk before the program is started.
    std::ofstream(mProfile + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.port\", " << aPort << ");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                          << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n"
                                          << aExtra;
  }
  twtools::RunResult Run(std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_MAIL_SEND, "--profile", mProfile};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    // Sends the program's temporaries to the directory that TearDown inspects.
    options.env["TMPDIR"] = mDir + "/tmp";
    // Bounds a run that waits for a server that does not answer.
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  std::string Sent() { return ReadFile(mProfile + "/Mail/Local Folders/Sent"); }
  std::string mDir, mProfile;
};

TEST_F(MailSend, SendsToEveryRecipientWithoutBccAndCopiesToSent) {
  Peer peer({}, mDir + "/peer");
  // Port 0 would mean there is no server to send to, so going on makes no sense.
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  // Large enough to take many lines once encoded, so an error at a line or buffer boundary would
  // show up in the hex comparison.
  std::string pdf = RandomBytes(70000, 1);
  std::string text = "line one\nline two \xc3\xa9t\xc3\xa9\n";
  std::ofstream(mDir + "/report.pdf", std::ios::binary) << pdf;
  std::ofstream(mDir + "/notes d\xc3\xa9j\xc3\xa0.txt", std::ios::binary) << text;
  // Accented letters, a dash and Japanese text in UTF-8: the header has to be encoded for the
  // wire, and the parsed subject must decode to these same bytes.
  const std::string subject = "Quarterly r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac";
  twtools::RunResult r = Run({"--identity-from", "me@example.org", "--to",
                              "\"Smith, John\" <john@example.net>, ann@example.net, Bo <bo@example.net>",
                              "--cc", "Carl <carl@example.net>", "--subject", subject, "--attach",
                              mDir + "/report.pdf", "--attach", mDir + "/notes d\xc3\xa9j\xc3\xa0.txt",
                              mDir + "/body.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  std::smatch m;
  // One line on standard output: the Message-ID, whose domain is that of the identity, a tab, and
  // the key of the stored copy. For the first message in Sent that key is the offset 0.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("(<[0-9A-F]{8}\\.[0-9A-F]{1,8}@example\\.org>)\t(\\d+)\n")))
      << r.out;
  // Copied out because m is filled again by the search in the Sent folder below.
  const std::string messageId = m[1];
  EXPECT_EQ("0", m[2].str()) << "the first message of Sent starts at 0";

  std::string records = peer.Records();
  // The comma inside "Smith, John" must not split the recipient, and Cc addresses must be offered
  // to the server as well as those in To.
  for (const char* rcpt : {"TO:<john@example.net>", "TO:<ann@example.net>", "TO:<bo@example.net>",
                           "TO:<carl@example.net>"})
    EXPECT_NE(std::string::npos, records.find(rcpt)) << rcpt << "\n" << records;
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  const std::string& data = messages[0];
  EXPECT_EQ(std::string::npos, data.find("\nBCC:"));
  EXPECT_NE(std::string::npos, data.find("Message-ID: " + messageId + "\r\n"));

  std::string dataPath = mDir + "/data.eml";
  std::ofstream(dataPath, std::ios::binary) << data;
  std::vector<std::string> leaves;
  auto parsed = ReadMessage(dataPath, &leaves);
  EXPECT_EQ("", parsed["error"]);
  // Looking up a missing key gives an empty string, so "0" also proves that the script reached its
  // last line.
  EXPECT_EQ("0", parsed["defects"]);
  EXPECT_EQ(subject, parsed["Subject"]);
  EXPECT_EQ("me@example.org", parsed["From"]);
  EXPECT_EQ("<none>", parsed["Bcc"]);
  EXPECT_EQ("multipart/mixed[text/plain,application/pdf,text/plain]", parsed["tree"]);
  ASSERT_EQ(3u, leaves.size());
  // "None" is how the script prints a part that has no file name, here the body.
  EXPECT_EQ("None\t" + Hex("Hello,\r\n\r\nthe report is attached.\r\n"), leaves[0]);
  EXPECT_EQ("report.pdf\t" + Hex(pdf), leaves[1]);
  std::string crlfText = "line one\r\nline two \xc3\xa9t\xc3\xa9\r\n";
  // The text attachment may arrive with the line ends of the file or with CR LF; the binary one
  // above has no such freedom.
  EXPECT_TRUE(leaves[2] == "notes d\xc3\xa9j\xc3\xa0.txt\t" + Hex(text) ||
              leaves[2] == "notes d\xc3\xa9j\xc3\xa0.txt\t" + Hex(crlfText))
      << leaves[2];

  // The copy: its prefix lines, then the message as it was sent.
  std::string sent = Sent();
  ASSERT_TRUE(std::regex_search(sent, m, std::regex("^From - [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                    "\\d{4}\r\n")));
  // The pattern is anchored at the start, so the length of the match is also the offset of what
  // follows.
  std::string afterEnvelope = sent.substr(m.length(0));
  const std::string status = "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00800000\r\n" + kKeys;
  ASSERT_EQ(status, afterEnvelope.substr(0, status.size()));
  std::string stored = afterEnvelope.substr(status.size());
  // A stored message is followed by one extra line end that is not part of what was sent.
  EXPECT_EQ(data + "\r\n", stored) << "the copy is the message as sent";
}

TEST_F(MailSend, BodyWithNulBytesGoesWholeAndEncoded) {
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  struct Case {
    const char* label;
    std::string body;
    const char* encoding;
  } cases[] = {
      {"one_nul_in_200k", std::string("nul ") + '\0' + " byte in the first line\n", "quoted-printable"},
      {"mostly_nul", std::string(900, '\0') + "\n" + std::string(900, '\0') + "\nend\n", "base64"},
  };
  // Takes the first body past 200,000 bytes, so its single NUL sits near the start of a long text.
  // A reader that stopped at the NUL would lose nearly everything.
  for (int i = 0; i < 60000; i++) cases[0].body += "line " + std::to_string(i) + " of the body\n";
  ASSERT_GT(cases[0].body.size(), 200000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(mDir + "/nul.txt", std::ios::binary | std::ios::trunc) << c.body;
    twtools::RunResult r =
        Run({"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "nul", mDir + "/nul.txt"});
    ASSERT_EQ(0, r.status) << r.err;
  }
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(2u, messages.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string* data = nullptr;
    // Each message is found by its transfer encoding, which differs between the two cases, so the
    // order in which the peer returns them doesn't matter.
    for (const std::string& m : messages)
      if (m.find(std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n") != std::string::npos) data = &m;
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(std::string::npos, data->find('\0')) << "no NUL on the wire";
    std::ofstream(mDir + "/got.eml", std::ios::binary | std::ios::trunc) << *data;
    std::vector<std::string> leaves;
    auto parsed = ReadMessage(mDir + "/got.eml", &leaves);
    EXPECT_EQ("0", parsed["defects"]);
    ASSERT_EQ(1u, leaves.size());
    // Line ends as CR LF, and the writer's closing line end aside.
    std::string crlf;
    for (char ch : c.body) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    std::string got = leaves[0];
    // Five characters for "None\t", two hex digits per byte, and four for one extra CR LF. For a
    // body "a\n" the CR LF form has 3 bytes, so 11 characters are the plain result and 15 the one
    // with the extra line end, which is cut off.
    if (got.size() == 5 + crlf.size() * 2 + 4 && got.compare(got.size() - 4, 4, "0d0a") == 0) got.resize(got.size() - 4);
    EXPECT_TRUE(got == "None\t" + Hex(crlf) || got == "None\t" + Hex(c.body)) << "the whole body, NUL bytes included";
  }
  std::string sent = Sent();
  // "=00" is a NUL in quoted-printable, so the folder holds the encoded form and not the raw body.
  EXPECT_NE(std::string::npos, sent.find("=00")) << "the copy is the message as sent";
  EXPECT_EQ(std::string::npos, sent.find('\0'));
}

TEST_F(MailSend, SaveAsOnlyAssemblesIntoAPrivateFile) {
  std::string pdf = RandomBytes(5000, 2);
  std::ofstream(mDir + "/a.pdf", std::ios::binary) << pdf;
  WritePrefs(1);  // nothing listens there: nothing may be sent
  std::string out = mDir + "/saved.eml";
  twtools::RunResult r = Run({"--identity-from", "me@example.org", "--to", "x@example.net", "--subject", "saved",
                              "--attach", mDir + "/a.pdf", "--save-as", out, mDir + "/body.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  // No Message-ID line is printed, since that line reports a send.
  EXPECT_EQ("", r.out);
  struct stat st;
  ASSERT_EQ(0, stat(out.c_str(), &st));
  // The file holds a whole message, so only its owner may read it, whatever other permission bits
  // a new file would normally get.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  std::vector<std::string> leaves;
  auto parsed = ReadMessage(out, &leaves);
  EXPECT_EQ("0", parsed["defects"]);
  EXPECT_EQ("saved", parsed["Subject"]);
  ASSERT_EQ(2u, leaves.size());
  EXPECT_EQ("a.pdf\t" + Hex(pdf), leaves[1]);
  // Sent may be missing or exist empty; both mean that no copy was stored. The existence test
  // comes first so that a missing file is not read.
  EXPECT_FALSE(fs::exists(mProfile + "/Mail/Local Folders/Sent") && !Sent().empty());
}

TEST_F(MailSend, FailuresNameTheirStepAndLeaveNothing) {
  Peer peer({"--refuse", "nobody@example.net=550"}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  struct Case {
    const char* label;
    std::string to;
    uint16_t port;
    int status;
    const char* code;
    const char* text;
    bool connects;
  } cases[] = {
      {"refused_recipient", "nobody@example.net", peer.Port(), 1, "0x8055311f", "nobody@example.net", true},
      {"non_ascii_mailbox", "j\xc3\xb6rg@example.net", peer.Port(), 1, "0x80553140", "j\xc3\xb6rg@example.net",
       false},
      {"nothing_listens", "a@example.net", 1, 1, "0x8055312e", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Rewritten for each case because the last one points at a port without a listener.
    WritePrefs(c.port);
    twtools::RunResult r =
        Run({"--identity-from", "me@example.org", "--to", c.to, "--subject", "s", mDir + "/body.txt"});
    EXPECT_EQ(c.status, r.status) << r.err;
    // rfind with position 0 looks at the very start of the text, so this is a prefix test: the
    // program's name, then the code, then a blank.
    EXPECT_EQ(0u, r.err.rfind(std::string("mail-send: ") + c.code + " ", 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.text)) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(!fs::exists(mProfile + "/Mail/Local Folders/Sent") || Sent().empty()) << "Sent untouched";
  }
  std::string records = peer.Records();
  EXPECT_NE(std::string::npos, records.find("TO:<nobody@example.net>"));
  EXPECT_EQ(std::string::npos, records.find("rg@example.net")) << "never offered to the server";
  EXPECT_TRUE(peer.Messages().empty());
}

TEST_F(MailSend, LargeMessageQuestionIsAnsweredNo) {
  WritePrefs(1);
  std::string out = mDir + "/probe.eml";
  std::vector<std::string> args = {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s"};
  // Puts the further options before the body file, which is the last argument.
  auto with = [&](std::vector<std::string> aMore) {
    std::vector<std::string> all = args;
    all.insert(all.end(), aMore.begin(), aMore.end());
    all.push_back(mDir + "/body.txt");
    return all;
  };
  // The size is measured by saving the same message first; that needs no server, so the port
  // written above can be a dead one.
  ASSERT_EQ(0, Run(with({"--save-as", out})).status);
  // Suppose 500 bytes are measured. The next message can then have 493 to 507, so a limit of 508
  // is above all of them and one of 492 is below all of them.
  uintmax_t size = fs::file_size(out);
  Peer peer({}, mDir + "/peer");
  // Each send makes its own Message-ID, whose random field has one to eight
  // hex digits: the size varies by up to seven bytes, so the limits keep
  // that far from it. (The sender's own test checks the exact byte.)
  WritePrefs(peer.Port(), "user_pref(\"mailnews.message_warning_size\", " + std::to_string(size + 8) + ");\n");
  twtools::RunResult r = Run(with({}));
  EXPECT_EQ(0, r.status) << r.err;
  // Over the limit: asked, answered no, not sent.
  WritePrefs(peer.Port(), "user_pref(\"mailnews.message_warning_size\", " + std::to_string(size - 8) + ");\n");
  r = Run(with({}));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("mail-send: 0x805530ef ", 0)) << r.err;
  // Just the first of the two sends arrived; the refused one must not have reached the server.
  EXPECT_EQ(1u, peer.Messages().size());
}

// The related group: each local image once, under a Content-ID the HTML
// points at; remote links and objects marked not to send stay as they are.
const char kRelatedScript[] = R"PY(
import sys, email, re
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
defects = list(m.defects)
def walk(p):
    defects.extend(p.defects)
    if p.is_multipart():
        return p.get_content_type() + '[' + ','.join(walk(c) for c in p.iter_parts()) + ']'
    return p.get_content_type()
print('tree\t' + walk(m))
html = None
for part in m.walk():
    if part.get_content_type() == 'text/html':
        html = part.get_content()
    elif part.get_content_maintype() == 'image':
        print('image\t' + str(part.get('Content-ID')) + '\t' + part.get_payload(decode=True).hex())
print('cids\t' + ','.join(re.findall(r'src="cid:([^"]+)"', html or '')))
print('remote\t' + str('href="https://example.com/page"' in (html or '')))
print('kept\t' + str('src="skip.png"' in (html or '')))
print('defects\t' + str(len(defects)))
)PY";

TEST_F(MailSend, HtmlBodyTakesItsLocalImagesAlong) {
  // Starts with the PNG signature, followed by random bytes. The image need not be drawable, as
  // only its type and its bytes are checked.
  std::string png = "\x89PNG\r\n\x1a\n" + RandomBytes(3000, 3);
  std::ofstream(mDir + "/logo.png", std::ios::binary) << png;
  std::ofstream(mDir + "/skip.png", std::ios::binary) << "not sent";
  std::ofstream(mDir + "/page.html", std::ios::binary)
      << "<html><body><p>Hello <b>there</b></p><img src=\"logo.png\"><img src=\"logo.png\">"
         "<img src=\"skip.png\" divo-do-not-send=\"true\"><a href=\"https://example.com/page\">link</a>"
         "</body></html>";
  std::string out = mDir + "/html.eml";
  WritePrefs(1);
  twtools::RunResult r = Run({"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "html",
                              "--html", "--save-as", out, mDir + "/page.html"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string text = composetest::RunPythonOver(out, kRelatedScript);
  std::map<std::string, std::string> v;
  std::vector<std::string> images;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Compares the whole key before the tab. The image lines go into a list because a second one
    // would overwrite the first in the map, and a duplicated image would go unnoticed.
    if (line.compare(0, tab, "image") == 0)
      images.push_back(line.substr(tab + 1));
    else
      v[line.substr(0, tab)] = line.substr(tab + 1);
  }
  EXPECT_EQ("multipart/related[text/html,image/png]", v["tree"]) << text;
  EXPECT_EQ("0", v["defects"]) << text;
  ASSERT_EQ(1u, images.size()) << text;
  std::string cid = images[0].substr(0, images[0].find('\t'));
  EXPECT_EQ(Hex(png), images[0].substr(images[0].find('\t') + 1));
  ASSERT_GT(cid.size(), 2u);
  // The Content-ID header wraps the identifier in angle brackets and a cid: link leaves them out,
  // so "<x>" in the header must match "cid:x" in the HTML.
  std::string bare = cid.substr(1, cid.size() - 2);
  EXPECT_EQ(bare + "," + bare, v["cids"]) << "both images point at the one part";
  EXPECT_EQ("True", v["remote"]);
  // The image marked not to send keeps its plain file name in the HTML and gets no part of its
  // own, which is why one image is expected above.
  EXPECT_EQ("True", v["kept"]);

  // With an attachment the related group is the first part of the mix.
  std::ofstream(mDir + "/a.pdf", std::ios::binary) << RandomBytes(2000, 4);
  r = Run({"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "html", "--html", "--attach",
           mDir + "/a.pdf", "--save-as", out, mDir + "/page.html"});
  ASSERT_EQ(0, r.status) << r.err;
  text = composetest::RunPythonOver(out, kRelatedScript);
  // The page is saved again over the same file, now with an attachment, and the related group has
  // to stay whole inside the mix.
  EXPECT_NE(std::string::npos, text.find("tree\tmultipart/mixed[multipart/related[text/html,image/png],application/pdf]"))
      << text;
}

// Failures found before anything is sent: said with the code and what is
// missing, and nothing is left behind.
TEST_F(MailSend, MissingAttachmentOrServerEndsAsAFailedSend) {
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  struct Case {
    const char* label;
    bool server;
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {"missing_attachment", true, {"--attach", mDir + "/missing.bin"},
       "The file " + mDir + "/missing.bin could not be opened for reading."},
      {"no_outgoing_server", false, {}, "no outgoing server is set up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case without a server gets an empty preferences file, which also removes what the case
    // before it wrote.
    if (c.server)
      WritePrefs(peer.Port());
    else
      std::ofstream(mProfile + "/prefs.js", std::ios::trunc) << "";
    std::vector<std::string> args = {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(mDir + "/body.txt");
    twtools::RunResult r = Run(args);
    EXPECT_EQ(1, r.status) << r.err;
    // The whole of standard error has to match, so extra output fails the test. The code may be
    // any eight hex digits, while the text is compared literally.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("mail-send: 0x[0-9a-f]{8} " + RegexEscape(c.text) + "\n")))
        << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(!fs::exists(mProfile + "/Mail/Local Folders/Sent") || Sent().empty()) << "Sent untouched";
  }
  EXPECT_TRUE(peer.Messages().empty());
}

// A send killed while it waits for the server leaves its message file,
// named after it and private; the next start on the profile removes it and
// what other ended senders left, says nothing and ends as it would have.
TEST_F(MailSend, TemporariesOfAKilledSendGoAtTheNextStart) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  // The kernel completes connections to a listening socket even though accept is not called here.
  // The program therefore connects and then waits for a greeting that doesn't come.
  ASSERT_EQ(0, listen(listener, 1));
  socklen_t len = sizeof addr;
  // The socket was bound to port 0, which lets the system pick a free one; this reads back which
  // it was.
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  WritePrefs(ntohs(addr.sin_port));  // accepts, never greets

  // Started by hand and not through Run, because the test needs the pid and has to kill the
  // program while it is still at work.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", (mDir + "/tmp").c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(TW_MAIL_SEND, TW_MAIL_SEND, "--profile", mProfile.c_str(), "--identity-from", "me@example.org", "--to",
          "a@example.net", "--subject", "s", (mDir + "/body.txt").c_str(), (char*)nullptr);
    // Reached only if execl fails. _exit ends the child without running the exit handlers it
    // inherited from the test process.
    _exit(127);
  }
  std::vector<std::string> left;
  // Polls every 10 ms, for about 20 seconds at most, until a temporary file shows up.
  for (int i = 0; i < 2000 && left.empty(); i++) {
    usleep(10000);
    for (auto& e : fs::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
  }
  usleep(100000);  // the message is written before the connection is made
  kill(child, SIGKILL);
  // Must come before the next start: until it is reaped, a killed child still exists as a zombie
  // under its pid, and a check for a running process would find it.
  waitpid(child, nullptr, 0);
  close(listener);
  ASSERT_EQ(1u, left.size());
  // The name holds the pid of its sender, which lets a later start tell files of ended senders
  // from those still in use.
  EXPECT_TRUE(std::regex_match(left[0], std::regex("nsemail-" + std::to_string(child) + "-[0-9a-f]{16}\\.eml")))
      << left[0];
  struct stat st;
  ASSERT_EQ(0, stat((mDir + "/tmp/" + left[0]).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);

  // Beside it: a copy left by another ended sender, one of a sender still
  // running (pid 1) and a file that only looks alike.
  std::string dead = std::to_string(child);
  // Uses the pid of the killed child, which is known to have ended.
  std::ofstream(mDir + "/tmp/nscopy-" + dead + "-0123456789abcdef.tmp") << "copy";
  std::ofstream(mDir + "/tmp/nscopy-1-0123456789abcdef.tmp") << "busy";
  std::ofstream(mDir + "/tmp/nscopy-3.tmp") << "not ours to judge";
  std::vector<std::string> save = {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s",
                                   "--save-as", mDir + "/saved.eml", mDir + "/body.txt"};
  twtools::RunResult r = Run(save);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  // The clean-up is silent: a warning about the removed files would fail here.
  EXPECT_EQ("", r.err);
  std::vector<std::string> kept;
  for (auto& e : fs::directory_iterator(mDir + "/tmp")) kept.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ((std::vector<std::string>{"nscopy-1-0123456789abcdef.tmp", "nscopy-3.tmp"}), kept);
  // What the program rightly kept has to go now, or TearDown would report it as left behind.
  for (const std::string& k : kept) fs::remove(mDir + "/tmp/" + k);
}

// The disk fills while the copy goes into Sent (a file-size limit the copy
// crosses, as root ignores permissions): the message is out, so the run
// says so and exits 0, with the copy's failure as a warning.
TEST_F(MailSend, SentMessageWhoseCopyFailsIsReportedSent) {
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  std::vector<std::string> args = {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s",
                                   mDir + "/body.txt"};
  // An ordinary run first, which creates Sent and shows that these arguments work without the
  // limit.
  ASSERT_EQ(0, Run(args).status);
  std::string sentPath = mProfile + "/Mail/Local Folders/Sent";
  {
    std::ofstream grow(sentPath, std::ios::binary | std::ios::app);
    // 400 messages of more than 500 bytes each bring the folder past 200,000 bytes. With the limit
    // of 100,000 set below, an append to it fails at once, while the small files of the same run
    // stay far under the limit.
    for (int i = 0; i < 400; i++) grow << "From - Mon Jan 01 00:00:00 2001\r\nSubject: old " << i << "\r\n\r\n" << std::string(500, 'x') << "\r\n\r\n";
  }
  uintmax_t before = fs::file_size(sentPath);
  ASSERT_GT(before, 200000u);

  // Forked by hand so that the limit, the ignored signal and TMPDIR apply to the program alone.
  // The limit and an ignored signal both carry over through execv.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // By default the signal ends the process, and the program would then have no chance to report
    // the failed copy.
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    setenv("TMPDIR", (mDir + "/tmp").c_str(), 1);
    int out = open((mDir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((mDir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> argv = {TW_MAIL_SEND, "--profile", mProfile};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // The pointers refer into argv, which must not be changed between here and execv.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(TW_MAIL_SEND, raw.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string out = ReadFile(mDir + "/out.txt"), err = ReadFile(mDir + "/err.txt");
  // Rules out an end by a signal, for which the exit status would have no meaning.
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(0, WEXITSTATUS(status)) << err;
  // The tab is still printed but the key after it is empty, as there is no stored copy to point
  // at. Callers can rely on two columns either way.
  EXPECT_TRUE(std::regex_match(out, std::regex("<[0-9A-F]{8}\\.[0-9A-F]{1,8}@example\\.org>\t\n"))) << out;
  EXPECT_TRUE(std::regex_match(
      err, std::regex("mail-send: warning: 0x[0-9a-f]{8} The message was sent, but the copy into the folder failed\\.\n")))
      << err;
  // One message from the first run and one from this one: a failed copy must not cause a second
  // delivery.
  EXPECT_EQ(2u, peer.Messages().size()) << "sent once, and not again";
  // The folder must have exactly its old length, so a copy that fails partway is taken back.
  EXPECT_EQ(before, fs::file_size(sentPath)) << "no partial copy";
}

TEST_F(MailSend, ReplyPastItsBoundEndsTheSendNamingIt) {
  std::string greeting = "S: 220-x";
  // One line plus 1,000 more makes 1,001, just over the bound. The hyphen after 220 says that
  // another line follows, so the reply does not end by itself and the client has to stop reading.
  for (int i = 0; i < 1000; i++) greeting += "\r\n220-x";
  ScriptedServer srv({greeting});
  WritePrefs(srv.Port());
  twtools::RunResult r =
      Run({"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s", mDir + "/body.txt"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("mail-send: 0x8055313a Sending through 127.0.0.1 failed: the server's reply was too long (more than "
            "1,000 lines).\n",
            r.err);
  EXPECT_EQ("", r.out);
  srv.Wait();
}

TEST_F(MailSend, HelpGoesToStandardOutput) {
  // Works without any preferences written, so help does not depend on a usable profile.
  twtools::RunResult r = Run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0u, r.out.rfind("usage: mail-send ", 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("MESSAGE-ID<TAB>COPY-KEY")) << "names the output columns";
}

TEST_F(MailSend, BadUsageExitsTwo) {
  // In turn: no arguments, no subject, a body file that doesn't exist, and an unknown option. A
  // missing body file is wrong usage and exits with 2, unlike a missing attachment, which ends as
  // a failed send with 1.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--identity-from", "me@example.org", "--to", "a@example.net", mDir + "/body.txt"},
      {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s", mDir + "/missing.txt"},
      {"--identity-from", "me@example.org", "--to", "a@example.net", "--subject", "s", "--bogus",
       mDir + "/body.txt"},
  };
  for (const auto& args : cases) {
    twtools::RunResult r = Run(args);
    EXPECT_EQ(2, r.status) << r.err;
    // The usage text goes to standard error here, while for --help it goes to standard output.
    EXPECT_NE(std::string::npos, r.err.find("usage: mail-send")) << r.err;
  }
}

}  // namespace
