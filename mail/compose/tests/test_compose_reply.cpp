// What a reply takes from its original: the addresses of every reply type
// over every header set, checked against Python's email package reading the
// same original; the citation line, subjects, URIs and template-reply checks.
#include <fstream>
#include <map>
#include <regex>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "nsMsgComposeReply.h"

using namespace composetest;

namespace {

// The user's own address, in lower case. The Python script repeats it in SELF, so the two have to
// change together or they disagree on which originals count as ours.
const std::vector<std::string> kSelf = {"me@home.example"};

struct Original {
  const char* name;
  // The last header line keeps its LF, so the "\nbody\n" added later begins with the blank line
  // that ends the headers.
  const char* headers;  // LF line ends; the test adds a body
};

// Later tests pick entries by position: 7 is "own-bcc", 8 is "foreign-bcc" and 10 is
// "encoded-names". A new set goes at the end; put earlier, it would shift those indexes onto other
// headers.
const Original kOriginals[] = {
    {"plain",
     "From: Ann Author <ann@a.example>\nTo: me@home.example, Bob <bob@b.example>\nCc: carol@c.example\n"
     "Message-ID: <m1@a.example>\nReferences: <r0@x.example>\nSubject: hello\n"},
    {"reply-to",
     "From: ann@a.example\nReply-To: \"Ann at work\" <ann@work.example>\nTo: me@home.example\n"
     "Cc: ann@work.example, dan@d.example\nMessage-ID: <m2@a.example>\n"},
    {"mail-reply-to",
     "From: ann@a.example\nReply-To: list@l.example\nMail-Reply-To: ann@private.example\n"
     "To: list@l.example\nCc: me@home.example\nMessage-ID: <m3@a.example>\n"},
    {"followup",
     "From: ann@a.example\nMail-Followup-To: list@l.example, ann@a.example\nTo: list@l.example\n"
     "Message-ID: <m4@a.example>\n"},
    {"list-post",
     "From: ann@a.example\nTo: list@l.example\nList-Post: <mailto:list@l.example?subject=help>\n"
     "Message-ID: <m5@a.example>\nReferences: <r1@x> <r2@x>\n"},
    {"news-poster",
     "From: Ann <ann@a.example>\nNewsgroups: comp.test,comp.other\nFollowup-To: poster\n"
     "Message-ID: <m6@a.example>\n"},
    {"news-followup",
     "From: Ann <ann@a.example>\nNewsgroups: comp.test\nFollowup-To: comp.answers\nTo: ann@a.example\n"
     "Message-ID: <m7@a.example>\n"},
    {"own-bcc",
     "From: Me <me@home.example>\nTo: bob@b.example\nCc: carol@c.example\nBcc: boss@secret.example\n"
     "Message-ID: <m8@home.example>\n"},
    {"foreign-bcc",
     "From: ann@a.example\nTo: me@home.example\nBcc: x@evil.example\nMessage-ID: <m9@a.example>\n"},
    {"self-in-cc",
     "From: ann@a.example\nTo: bob@b.example\nCc: ME@home.example, bob@b.example, erin@e.example\n"
     "Message-ID: <m10@a.example>\n"},
    {"encoded-names",
     "From: =?UTF-8?Q?x=40evil.example=2C?= <a@b.example>\nTo: =?UTF-8?B?w4lsaXNl?= <elise@e.example>, "
     "\"=?ISO-8859-1?Q?J=F6rg?=\" <jorg@j.example>\nMessage-ID: <m11@a.example>\n"},
    {"bare", "Subject: no sender\n"},
};

// The script tells these types apart by number (1, 2, 6, 7 and 13), read from the "type" line of
// each .out file, so renumbering the enum means changing expected() as well.
const int32_t kTypes[] = {nsMsgCompType::kReply,        nsMsgCompType::kReplyAll,
                          nsMsgCompType::kReplyToSender, nsMsgCompType::kReplyToGroup,
                          nsMsgCompType::kReplyToSenderAndGroup, nsMsgCompType::kReplyToList};

// Python's side: the original parsed by the email package, the reply's
// fields built from its addresses, compared with what we wrote (itself
// parsed as a header). Prints one line per mismatch and "done".
const char kReference[] = R"PY(
import sys, os, email
from email import policy
SELF = ['me@home.example']
def ours(text):
    if not text:
        return []
    m = email.message_from_string('To: ' + text + '\n\n', policy=policy.default)
    return [(a.display_name, a.addr_spec.lower()) for a in m['To'].addresses]
def theirs(m, name):
    out = []
    for k, v in m.raw_items():
        if k.lower() == name.lower():
            h = policy.default.header_factory('To', v)
            out += [(a.display_name, a.addr_spec.lower()) for a in h.addresses]
    return out
def dedup(lst, exclude):
    seen = set(a for _, a in exclude)
    out = []
    for n, a in lst:
        if a in seen:
            continue
        seen.add(a)
        out.append((n, a))
    return out
def expected(m, t):
    frm, to, cc = theirs(m, 'From'), theirs(m, 'To'), theirs(m, 'Cc')
    mft, rt, mrt = theirs(m, 'Mail-Followup-To'), theirs(m, 'Reply-To'), theirs(m, 'Mail-Reply-To')
    own = bool(frm) and frm[0][1] in SELF
    T, C, B, N = [], [], [], ''
    if t != 7:
        T = to if own and to else frm
    if t == 2:
        if own:
            B = dedup(theirs(m, 'Bcc'), [])
        if mft:
            T = mft
        else:
            C = cc if own else to + cc
    found = False
    lp = str(m.get('List-Post') or '')
    if t == 13 and lp.lower().startswith('<mailto:') and lp.endswith('>'):
        T = [('', lp[8:-1].split('?')[0].lower())]
        found = True
    want = (not mft) if t == 2 else not found
    target = False
    if want and not own:
        if mrt:
            T, target = mrt, True
        elif rt:
            T, target = rt, True
    ng = str(m.get('Newsgroups') or '')
    if ng:
        if t not in (1, 6):
            N = ng
        if t == 7:
            T = []
    fu = str(m.get('Followup-To') or '')
    if fu.lower() == 'poster':
        T = rt or frm
        if ng:
            N = ''
    elif fu:
        if t != 6:
            N = fu
        if t == 1:
            T = []
    refs, mid = str(m.get('References') or ''), str(m.get('Message-ID') or '')
    R = (refs + ' ' + mid) if refs and mid else (refs or mid)
    if t == 2 or target:
        C = dedup(C, T + [('', s) for s in SELF])
    return T, C, B, N, R
d = sys.argv[1]
for name in sorted(os.listdir(d)):
    if not name.endswith('.eml'):
        continue
    base = name[:-4]
    m = email.message_from_bytes(open(os.path.join(d, name), 'rb').read(), policy=policy.default)
    got = dict(l.rstrip('\n').split('\t', 1) for l in open(os.path.join(d, base + '.out'), encoding='utf-8'))
    t = int(got['type'])
    T, C, B, N, R = expected(m, t)
    for field, want, have in (('to', T, ours(got['to'])), ('cc', C, ours(got['cc'])), ('bcc', B, ours(got['bcc'])),
                              ('newsgroups', N, got['newsgroups']), ('references', R, got['references'])):
        if want != have:
            print(base, field, 'want', repr(want), 'got', repr(have))
print('done')
)PY";

class ComposeReply : public ComposeTest {};

// Parses the text into an original, then completes the reply's fields from it. EXPECT doesn't stop
// the test, so after a failure the fields still come back as they stand.
nsReplyFields Complete(const char* aHeaders, int32_t aType) {
  nsReplyFields f;
  EXPECT_EQ(NS_OK, CompleteReplyFields(aType, ReplyOriginalFromMessage(std::string(aHeaders) + "\nbody\n"), kSelf, f));
  return f;
}

// Each case becomes two files with one base name: the .eml holds the original, the .out what
// CompleteReplyFields made of it. The script works out the fields from the .eml by itself and
// compares. For "plain" as a reply-all it expects ann in To; the old To plus Cc gives me, bob and
// carol, and dropping our own address leaves bob and carol in Cc.
TEST_F(ComposeReply, EveryTypeOverEveryHeaderSetMatchesPython) {
  std::string dir = mTmp + "/cases";
  std::filesystem::create_directory(dir);
  for (const Original& o : kOriginals) {
    for (int32_t type : kTypes) {
      std::string base = dir + "/" + o.name + "-" + std::to_string(type);
      std::string message = std::string(o.headers) + "\nbody\n";
      std::ofstream(base + ".eml", std::ios::binary) << message;
      nsReplyFields f = Complete(o.headers, type);
      // One field per line, name and value parted by a tab, empty values included because the
      // script looks up each field by name. A line without a tab, as a line break in a value could
      // cause, stops the script with an error.
      std::ofstream out(base + ".out", std::ios::binary);
      out << "type\t" << type << "\nto\t" << f.to << "\ncc\t" << f.cc << "\nbcc\t" << f.bcc << "\nnewsgroups\t"
          << f.newsgroups << "\nreferences\t" << f.references << "\n";
    }
  }
  std::string result = RunPythonOver(dir, kReference);
  std::filesystem::remove_all(dir);
  // Expecting "done" and not an empty string keeps a script that dies early from passing as one
  // that found no mismatch.
  EXPECT_EQ("done\n", result);
}

// A stranger's Bcc stays out of a reply-all; our own goes to the same
// people again.
TEST_F(ComposeReply, BccOnlyFromOwnMessage) {
  // Entry 8 comes from ann, so its Bcc is dropped; entry 7 comes from the address in kSelf, so its
  // Bcc is carried over.
  EXPECT_EQ("", Complete(kOriginals[8].headers, nsMsgCompType::kReplyAll).bcc);
  EXPECT_EQ("boss@secret.example", Complete(kOriginals[7].headers, nsMsgCompType::kReplyAll).bcc);
}

// An encoded name that decodes to an address and a comma is a name, not
// two recipients.
TEST_F(ComposeReply, DecodedNameNeverBecomesAnAddress) {
  nsReplyFields f = Complete(kOriginals[10].headers, nsMsgCompType::kReply);
  EXPECT_EQ(std::vector<std::string>{"a@b.example"}, AddressMailboxes(f.to));
  // The decoded name holds "@" and a comma, from =40 and =2C, so it must be written in quotes;
  // without them the comma would split it off as a recipient of its own.
  EXPECT_EQ("\"x@evil.example,\" <a@b.example>", f.to);
  f = Complete(kOriginals[10].headers, nsMsgCompType::kReplyAll);
  EXPECT_EQ((std::vector<std::string>{"elise@e.example", "jorg@j.example"}), AddressMailboxes(f.cc));
}

TEST_F(ComposeReply, HostileHeaderValues) {
  struct {
    const char* raw;
    const char* to;
  } cases[] = {
      // CR LF and NUL inside an encoded word turn into spaces in the name.
      {"=?UTF-8?Q?A=0D=0ABcc:_x@evil?= <a@a.example>", "\"A  Bcc: x@evil\" <a@a.example>"},
      {"=?UTF-8?Q?A=00B?= <a@a.example>", "A B <a@a.example>"},
      // An unknown charset leaves the encoded word as it stood.
      {"=?X-NONE?Q?abc?= <a@a.example>", "=?X-NONE?Q?abc?= <a@a.example>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.to, DecodeAddressList(c.raw)) << c.raw;
  // A NUL in the raw header keeps the addresses after it.
  std::string withNul("a@a.example,\0b@b.example", 24);
  // The length 24 is 11 + 1 + 1 + 11: an address, the comma, the NUL and the second address.
  // Without it the string would end at the NUL and the second address would go untested.
  EXPECT_EQ((std::vector<std::string>{"a@a.example", "b@b.example"}), AddressMailboxes(DecodeAddressList(withNul)));
}

TEST_F(ComposeReply, TenThousandAddressesAndReferences) {
  std::string to, refs;
  for (int i = 0; i < 10000; ++i) {
    to += (i ? ", " : "") + std::string("u") + std::to_string(i) + "@x.example";
    refs += (i ? " " : "") + std::string("<r") + std::to_string(i) + "@x>";
  }
  nsReplyOriginal o;
  o.from = "ann@a.example";
  o.to = to;
  o.references = refs;
  o.messageId = "<last@x>";
  nsReplyFields f;
  ASSERT_EQ(NS_OK, CompleteReplyFields(nsMsgCompType::kReplyAll, o, kSelf, f));
  // The addresses all differ and none is ours or ann's, so the removal of duplicates must leave
  // all 10000 in Cc.
  EXPECT_EQ(10000u, AddressMailboxes(f.cc).size());
  EXPECT_EQ(refs + " <last@x>", f.references);
}

// Type 0 is a separator line with its own line breaks, the same in both of its rows. Type 1 names
// the author, 2 puts the date first, 3 the author first, and the unknown 7 falls back to 1. A
// reply on top puts two line breaks before the author's name, or one when the signature goes
// above.
TEST_F(ComposeReply, CitationPrefixTypes) {
  nsReplyHeaderPatterns p;
  struct {
    int32_t type, replyOnTop;
    bool sigAbove;
    const char* want;
  } cases[] = {
      {0, 0, false, "\n\n--- Original Message ---\n"},
      {1, 0, false, "Ann wrote:"},
      {2, 0, false, "On 1/2/27, 3:04 PM, Ann wrote:"},
      {3, 0, false, "Ann wrote, On 1/2/27, 3:04 PM:"},
      {7, 0, false, "Ann wrote:"},
      {1, 1, false, "\n\nAnn wrote:"},
      {1, 1, true, "\nAnn wrote:"},
      {0, 1, true, "\n\n--- Original Message ---\n"},
  };
  for (const auto& c : cases) {
    p.type = c.type;
    EXPECT_EQ(c.want, BuildCitationPrefix(p, "Ann", "1/2/27, 3:04 PM", c.replyOnTop, c.sigAbove)) << c.type;
  }
  // The pieces join as "Ann a écrit" + " " + "le d" + " :", so a translation controls the words as
  // well as the spacing around the separator and the colon.
  p.type = 3;
  p.authorWrote = "%s a écrit";
  p.onDate = "le %s";
  p.separator = " ";
  p.colon = " :";
  EXPECT_EQ("Ann a écrit le d :", BuildCitationPrefix(p, "Ann", "d", 0, false));
}

TEST_F(ComposeReply, ShippedPatternsAreTheDefaults) {
  nsReplyHeaderPatterns p = ReadReplyHeaderPatterns();
  EXPECT_EQ(1, p.type);
  EXPECT_EQ("%s wrote", p.authorWrote);
  EXPECT_EQ("On %s", p.onDate);
  EXPECT_EQ(", ", p.separator);
  EXPECT_EQ(":", p.colon);
  EXPECT_EQ("--- Original Message ---", p.originalMessage);
  // The patterns are read anew on each call, so the change shows at once. It is cleared afterwards
  // so that later tests in this process find the default again.
  Prefs()->SetIntPref("mailnews.reply_header_type", 3);
  EXPECT_EQ(3, ReadReplyHeaderPatterns().type);
  Prefs()->ClearUserPref("mailnews.reply_header_type");
}

// AuthorName decodes the display name and falls back to the address when there is none.
// CitationReference drops the angle brackets, percent-encodes characters such as "@" (%40) and the
// space (%20), and gives nothing for an empty id instead of a bare "mid:".
TEST_F(ComposeReply, AuthorAndCitationReference) {
  EXPECT_EQ("Ann Author", AuthorName("\"Ann Author\" <ann@a.example>"));
  EXPECT_EQ("Élise", AuthorName("=?UTF-8?B?w4lsaXNl?= <e@e.example>"));
  EXPECT_EQ("ann@a.example", AuthorName("ann@a.example"));
  EXPECT_EQ("mid:m1%40a.example", CitationReference("<m1@a.example>"));
  EXPECT_EQ("mid:a%20b%40x", CitationReference("<a b@x>"));
  EXPECT_EQ("", CitationReference(""));
}

// Short date and short time, in the process's zone.
TEST_F(ComposeReply, ReplyDateInLocalTime) {
  const char* old = getenv("TZ");
  // Copied before setenv, which may change the text getenv pointed to. After that, old serves just
  // as a flag, so a TZ that was unset is unset again and not left empty.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  std::string text = FormatReplyDate(1798812240, "");  // 2027-01-01 14:04 UTC
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The comma and the space before PM are optional, so either form of the short format passes. The
  // hour must be 2, which is 14:04 UTC on a twelve-hour clock.
  EXPECT_TRUE(std::regex_match(text, std::regex("1/1/27,? 2:04\\s?PM"))) << text;
}

TEST_F(ComposeReply, Subjects) {
  EXPECT_EQ("Re: hello", ReplySubject("hello"));
  EXPECT_EQ("[Fwd: hello]", ForwardSubject("hello", false));
  EXPECT_EQ("[Fwd: Re: hello]", ForwardSubject("hello", true));
}

// In a mailbox URI the display type is replaced by realtype=message/rfc822; in a file URI it is
// taken out. When it came first of several parameters, the next one takes over the "?", so
// "?type=...&number=2" becomes "?number=2".
TEST_F(ComposeReply, OriginalUriCleanUp) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"mailbox-message://nobody@Local%20Folders/Inbox#123", "mailbox-message://nobody@Local%20Folders/Inbox#123"},
      {"mailbox:///p/Inbox?number=5&type=application/x-message-display",
       "mailbox:///p/Inbox?number=5&realtype=message/rfc822"},
      {"file:///tmp/a.eml?type=application/x-message-display", "file:///tmp/a.eml"},
      {"file:///tmp/a.eml?type=application/x-message-display&number=2", "file:///tmp/a.eml?number=2"},
      {"file:///tmp/a.eml", "file:///tmp/a.eml"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, CleanOriginalURI(c.in)) << c.in;
}

// 0 stands for replied, 1 for forwarded and -1 for no known disposition. "forward" is accepted on
// reading, although the text written is "forwarded".
TEST_F(ComposeReply, QueuedDisposition) {
  EXPECT_EQ(0, ParseQueuedDisposition("replied"));
  EXPECT_EQ(1, ParseQueuedDisposition("forwarded"));
  EXPECT_EQ(1, ParseQueuedDisposition("forward"));
  EXPECT_EQ(-1, ParseQueuedDisposition(""));
  EXPECT_EQ(-1, ParseQueuedDisposition("junk"));
  EXPECT_STREQ("forwarded", QueuedDispositionText(nsMsgCompType::kForwardAsAttachment));
  EXPECT_STREQ("forwarded", QueuedDispositionText(nsMsgCompType::kForwardInline));
  EXPECT_STREQ("replied", QueuedDispositionText(nsMsgCompType::kReplyToList));
  // A new message has no original to mark, so callers must expect a null pointer here.
  EXPECT_EQ(nullptr, QueuedDispositionText(nsMsgCompType::kNew));
  // What the session writes reads back as the same disposition.
  EXPECT_EQ(1, ParseQueuedDisposition(QueuedDispositionText(nsMsgCompType::kForwardInline)));
}

// Auto-Submitted blocks a reply unless it is "no", in any case and with what follows ";" ignored.
// Precedence blocks for bulk, list and junk, also in any case. So do a List-Id, an empty
// Return-Path, our own address as sender, and a missing From, which leaves nobody to answer.
TEST_F(ComposeReply, TemplateRepliesThatWouldLoop) {
  struct {
    const char* headers;
    bool allowed;
  } cases[] = {
      {"From: ann@a.example\n", true},
      {"From: ann@a.example\nAuto-Submitted: no\n", true},
      {"From: ann@a.example\nAuto-Submitted: No ; comment\n", true},
      {"From: ann@a.example\nAuto-Submitted: auto-replied\n", false},
      {"From: ann@a.example\nAuto-Submitted: auto-generated\n", false},
      {"From: ann@a.example\nPrecedence: bulk\n", false},
      {"From: ann@a.example\nPrecedence: List\n", false},
      {"From: ann@a.example\nPrecedence: junk\n", false},
      {"From: ann@a.example\nPrecedence: first-class\n", true},
      {"From: ann@a.example\nList-Id: <l.example>\n", false},
      {"From: ann@a.example\nReturn-Path: <>\n", false},
      {"From: ann@a.example\nReturn-Path: <ann@a.example>\n", true},
      {"From: Me <ME@home.example>\n", false},
      {"Subject: no sender\n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.allowed, TemplateReplyAllowed(std::string(c.headers) + "\nbody\n", kSelf)) << c.headers;
  // A header in the body is not a header.
  EXPECT_TRUE(TemplateReplyAllowed("From: ann@a.example\r\n\r\nPrecedence: bulk\r\n", kSelf));
}

// The offset is that of the first byte after the blank line: "A: b" is 4 bytes, and two CR LF make
// it 8. Without a blank line the result is the length of the text, which means an empty body.
TEST_F(ComposeReply, TemplateBodyStart) {
  struct {
    std::string in;
    size_t at;
  } cases[] = {
      {"A: b\r\n\r\nbody", 8}, {"A: b\n\nbody", 6}, {"\nbody", 1}, {"\r\nbody", 2}, {"A: b\n", 5}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.at, TemplateBodyOffset(c.in)) << c.in;
}

}  // namespace

namespace {

// Only the quoted message's own parts go with a reply: another message of
// the same folder differs only in its number.
TEST_F(ComposeReply, ObjectsOfTheOriginalOnly) {
  // 5 is a prefix of 55, so a comparison by prefix would take number=55 for this message. The
  // parameter has to match as a whole, and by name, since part may stand before it.
  const std::string original = "mailbox:///p/Mail/Inbox?number=5";
  struct {
    const char* object;
    bool same;
  } cases[] = {
      {"mailbox:///p/Mail/Inbox?number=5&part=2&filename=a.png", true},
      {"mailbox:///p/Mail/Inbox?part=2&number=5", true},
      {"mailbox:///p/Mail/Inbox?number=6&part=2", false},
      {"mailbox:///p/Mail/Inbox?number=55&part=2", false},
      {"mailbox:///p/Mail/Other?number=5&part=2", false},
      {"file:///home/u/.ssh/id_rsa", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.same, SameMessageURL(c.object, original)) << c.object;
}

}  // namespace
