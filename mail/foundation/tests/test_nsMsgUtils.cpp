/*
 * Tests the shared mail helpers: string hashing and the file-name rule built on it, folder URIs
 * turned into paths, reply prefixes, priorities, host matching, text scanning, digests and charset
 * conversion. StringHash fixes the hash recurrence first; Hex8 and HashUTF16LE then derive the
 * expected file names from MsgStringHash. Table-driven tests run their rows under SCOPED_TRACE, so
 * a failure names its input. The offline test changes the state of the IO service and has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIIOService.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"

namespace {

// Zero-padded to eight digits, which the length sums in the tests below count on; the ninth byte
// of the buffer is the terminator.
std::string Hex8(uint32_t h) {
  char buf[9];
  snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

// Expected hash of a UTF-16 name. Each unit goes in low byte first, so 0xD83D is fed as 3D D8 and
// the hashed length is twice the number of units.
uint32_t HashUTF16LE(const std::u16string& s) {
  std::string bytes;
  for (char16_t u : s) {
    bytes.push_back(char(u & 0xFF));
    bytes.push_back(char(u >> 8));
  }
  return MsgStringHash(bytes.data(), bytes.size());
}

TEST(MsgUtils, StringHash) {
  // With no bytes the seed 1 comes back. The two constants below add up to 0x16 modulo 2^32, so
  // the hash of "a" is 0x16 + 0x61 = 0x77.
  EXPECT_EQ(1u, MsgStringHash("", 0));
  // h = 1 * 0x63C63CD9 + 0x9C39C33D + 'a' (mod 2^32)
  EXPECT_EQ(uint32_t(0x63C63CD9u + 0x9C39C33Du + 'a'), MsgStringHash("a", 1));
  uint32_t h = 1;
  // Unsigned arithmetic wraps, giving the modulo 2^32. The cast to unsigned char keeps bytes from
  // 0x80 up from being sign-extended.
  for (char c : std::string("Inbox")) h = h * 0x63C63CD9u + 0x9C39C33Du + (unsigned char)c;
  EXPECT_EQ(h, MsgStringHash("Inbox", 5));
}

TEST(MsgUtils, HashIfNecessary) {
  // Sixty units exceed the limit of 55. The result keeps the first 47 and adds 8 hex digits, which
  // makes 55 again.
  const std::u16string sixty(60, u'a');
  struct Case {
    const char* name;
    std::u16string in;
    std::u16string out;  // empty: the whole-name hash
  };
  // Three outcomes are possible: the name stays as it is, a long name keeps a prefix and gains the
  // hash, or a name with a forbidden character, a leading dot or a reserved suffix becomes the
  // hash alone. Length 55 is the last one kept.
  const Case kCases[] = {
      {"60 letters", sixty, std::u16string(47, u'a')},
      {"holds #", u"a#b", u""},
      {"holds ;", u"a;b", u""},
      {"holds /", u"../../etc", u""},
      {"dot", u".", u""},
      {"dot dot", u"..", u""},
      {"leading dot", u".hidden", u""},
      {"NUL", std::u16string(u"a\0b", 3), u""},
      {"control", u"a\nb", u""},
      {"empty", u"", u""},
      {"unpaired surrogate", std::u16string(1, char16_t(0xD800)), u""},
      {"plain kept", u"Inbox", u"Inbox"},
      {"55 kept", std::u16string(55, u'b'), std::u16string(55, u'b')},
      {"inner dot kept", u"a.b", u"a.b"},
      {"non-ASCII kept", u"Entw\u00FCrfe", u"Entw\u00FCrfe"},
      {"summary name", u"Inbox.msf", u""},
      {"summary name upper", u"Inbox.MSF", u""},
      {"directory name", u"Lists.sbd", u""},
      {"other suffix kept", u"notes.msg", u"notes.msg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nsString name(c.in);
    ASSERT_EQ(NS_OK, MsgHashIfNecessary(name));
    std::u16string expect = c.out;
    // Equal out and in mean an unchanged name, which gets no hash. The test for an empty out is
    // needed for the "empty" row: there both strings are empty, and comparing them alone would
    // wrongly expect no hash.
    if (c.out.empty() || c.out != c.in) {
      std::string hex = Hex8(HashUTF16LE(c.in));
      for (char ch : hex) expect.push_back(char16_t(ch));
    }
    EXPECT_TRUE(name == expect) << NS_ConvertUTF16toUTF8(name).get();
    // These limits hold for every row, whichever way its name was produced.
    EXPECT_LE(name.size(), 55u);
    EXPECT_EQ(std::u16string::npos, name.find_first_of(u"/;#"));
    EXPECT_NE(u'.', name.empty() ? u'x' : name[0]);
  }
}

// The UTF-16 hash reads each unit as little-endian bytes, whatever the
// machine: "#" is 23 00, so the hash is that of the bytes {0x23, 0x00}.
TEST(MsgUtils, HashByteOrderIsLittleEndian) {
  nsString name(u"#");
  MsgHashIfNecessary(name);
  const unsigned char le[] = {0x23, 0x00};
  EXPECT_TRUE(name == nsString(NS_ConvertUTF8toUTF16(Hex8(MsgStringHash(le, 2)).c_str())));
  // A literal value, so a change to MsgStringHash itself fails here even though the check above
  // would follow it.
  EXPECT_EQ("d35d4f8e", Hex8(MsgStringHash(le, 2)));  // big-endian would give 2f42fe06
}

TEST(MsgUtils, HashSurrogateBoundary) {
  // The 47th unit is the first half of a pair: only 46 are kept.
  std::u16string s(46, u'a');
  // The emoji takes units 47 and 48, and the whole string is 46 + 2 + 10 = 58 units long, enough
  // to be shortened. Cutting after 47 would leave half a pair in the file name.
  s += u"\U0001F600";
  s += std::u16string(10, u'b');
  nsString name(s);
  MsgHashIfNecessary(name);
  // The outcome depends on the file system charset of the machine, so the prefix is checked under
  // UTF-8 alone.
  if (strcasecmp(MsgI18NFileSystemCharset(), "UTF-8") != 0) {
    EXPECT_EQ(8u, name.size());  // a native charset without the emoji: hashed whole
    return;
  }
  EXPECT_TRUE(name.substr(0, 46) == std::u16string(46, u'a'));
  // One unit below the usual 55, because the split pair is dropped as a whole.
  EXPECT_EQ(46u + 8u, name.size());
}

TEST(MsgUtils, HashIfNecessaryCString) {
  nsCString longName(std::string(60, 'x'));
  MsgHashIfNecessaryCString(longName);
  // The hash covers all 60 bytes, not just the part cut off, so names sharing their first 47 bytes
  // still differ.
  EXPECT_EQ(std::string(47, 'x') + Hex8(MsgStringHash(std::string(60, 'x').data(), 60)), longName);
  nsCString bad("a/b");
  MsgHashIfNecessaryCString(bad);
  EXPECT_EQ(Hex8(MsgStringHash("a/b", 3)), bad);
  nsCString dots("..");
  MsgHashIfNecessaryCString(dots);
  EXPECT_EQ(8u, dots.size());
  // A UTF-8 sequence straddling the cut is not split.
  std::string utf8 = std::string(46, 'x') + "\xC3\xA9" + std::string(10, 'y');
  // 46 + 2 + 10 = 58 bytes, with the two-byte character at bytes 47 and 48. Only 46 bytes are
  // kept, followed by the hash.
  nsCString u(utf8);
  MsgHashIfNecessaryCString(u);
  EXPECT_EQ(std::string(46, 'x'), u.substr(0, 46));
  EXPECT_EQ(46u + 8u, u.size());
}

TEST(MsgUtils, PathFromFolderURI) {
  struct Case {
    const char* uri;
    const char* scheme;
    std::string path;
  };
  // Each component but the last gets ".sbd". Components are split before they are unescaped:
  // "a%2Fb" stays one component, decodes to "a/b" and is then hashed for its slash. For imap the
  // name is decoded from modified UTF-7, so "&APw-" becomes the UTF-8 bytes C3 BC. A URI without a
  // folder part gives an empty path.
  const Case kCases[] = {
      {"mailbox://nobody@Local%20Folders/Inbox", "mailbox", "Inbox"},
      {"mailbox://nobody@Local%20Folders/Archive/2008/May", "mailbox", "Archive.sbd/2008.sbd/May"},
      {"mailbox://u@h/My%20Folder", "mailbox", "My Folder"},
      {"imap://u@h/Entw&APw-rfe", "imap", "Entw\xC3\xBCrfe"},
      {"mailbox://u@h/%2E%2E/x", "mailbox", Hex8(HashUTF16LE(u"..")) + ".sbd/x"},
      {"mailbox://u@h/a%2Fb", "mailbox", Hex8(HashUTF16LE(u"a/b"))},
      {"mailbox://u@h", "mailbox", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.uri);
    nsCString path;
    ASSERT_EQ(NS_OK, MsgCreatePathStringFromFolderURI(c.uri, path, nsCString(c.scheme)));
    EXPECT_EQ(c.path, path);
    // No row may let a parent-directory step or a NUL through, including the one that spells ".."
    // as %2E%2E.
    EXPECT_EQ(std::string::npos, path.find(".."));
    EXPECT_EQ(std::string::npos, path.find('\0'));
  }
  // Undecodable IMAP names still end up hashed, never raw.
  nsCString path;
  // The "&" opens a shifted run that is never closed properly, and the last component is a bare
  // "..".
  ASSERT_EQ(NS_OK, MsgCreatePathStringFromFolderURI("imap://u@h/bad&name/..", path, nsCString("imap")));
  EXPECT_EQ(std::string::npos, path.find(".."));
  EXPECT_EQ(std::string::npos, path.find('&'));
}

TEST(MsgUtils, StripRE) {
  struct Case {
    const char* in;
    bool stripped;
    const char* rest;
  };
  // Prefixes are removed repeatedly, and the space after the colon is optional. The colon is
  // required, and a bracketed count needs at least one digit, so "Re[]: x" and "Re[2] x" stay
  // whole. "Re:" alone counts as stripped and leaves nothing.
  const Case kCases[] = {
      {"RE: Re: hello", true, "hello"},
      {"Re: hello", true, "hello"},
      {"Re[2]: hello", true, "hello"},
      {"Re[2]: RE: Re[10]:hello", true, "hello"},
      {"  re: x", true, "x"},
      {"Reply to this", false, "Reply to this"},
      {"Re hello", false, "Re hello"},
      {"Re[]: x", false, "Re[]: x"},
      {"Re[2] x", false, "Re[2] x"},
      {"Re:", true, ""},
      {"AW: Re: x", true, "x"},
      {"", false, ""},
  };
  const nsCString prefixes("Re,RE,re,rE,AW");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    // Pointer and length are both updated by the call, so the remainder has to be read with the
    // new length.
    const char* s = c.in;
    uint32_t len = uint32_t(strlen(s));
    EXPECT_EQ(c.stripped, MsgStripREWithPrefixes(&s, &len, prefixes));
    EXPECT_EQ(std::string(c.rest), std::string(s, len));
  }
  const char* s = "Re: Re: x";
  uint32_t len = 9;
  // Starts as a bogus non-null pointer to show that MsgStripRE clears it.
  char* modified = reinterpret_cast<char*>(1);
  EXPECT_TRUE(MsgStripRE(&s, &len, &modified));
  EXPECT_EQ(nullptr, modified);
  EXPECT_EQ("x", std::string(s, len));
}

TEST(MsgUtils, Priorities) {
  struct Case {
    const char* text;
    nsMsgPriorityValue value;
  };
  // A digit decides wherever it stands in the text. Without one the words count, and overlapping
  // words need care: "Non-urgent" contains "urgent" but is low, and "highest" contains "high".
  // Unknown or empty text falls back to normal.
  const Case kCases[] = {
      {"2", nsMsgPriority::high},           {"1 (Highest)", nsMsgPriority::highest},
      {"x 3 y", nsMsgPriority::normal},     {"4", nsMsgPriority::low},
      {"5 (Lowest)", nsMsgPriority::lowest}, {"Urgent", nsMsgPriority::high},
      {"HIGH", nsMsgPriority::high},        {"highest", nsMsgPriority::highest},
      {"Normal", nsMsgPriority::normal},    {"lowest", nsMsgPriority::lowest},
      {"Low", nsMsgPriority::low},          {"Non-urgent", nsMsgPriority::low},
      {"whatever", nsMsgPriority::normal},  {"", nsMsgPriority::normal},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    nsMsgPriorityValue v = -1;
    EXPECT_EQ(NS_OK, MsgGetPriorityFromString(c.text, v));
    EXPECT_EQ(c.value, v);
  }
  nsMsgPriorityValue v;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgGetPriorityFromString(nullptr, v));

  // Indexed by priority value. Values 0 and 1 share "None" and "0"; from 2 to 6 the digit is 7
  // minus the value, so 6 (Highest) gives "1".
  const char* kNames[] = {"None", "None", "Lowest", "Low", "Normal", "High", "Highest"};
  const char* kDigits[] = {"0", "0", "5", "4", "3", "2", "1"};
  for (int p = 0; p <= 6; p++) {
    nsCString name, digit;
    EXPECT_EQ(NS_OK, MsgGetPriorityValueString(p, name));
    EXPECT_EQ(NS_OK, MsgGetPriorityDigitString(p, digit));
    EXPECT_EQ(kNames[p], name);
    EXPECT_EQ(kDigits[p], digit);
  }
  nsCString out;
  // 7 is the first value past the known range.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, MsgGetPriorityValueString(7, out));
}

TEST(MsgUtils, HostDomainIsTrusted) {
  struct Case {
    const char* host;
    const char* list;
    bool trusted;
  };
  // A host matches an entry when it is equal to it or ends in a dot plus the entry, ignoring case
  // and the blanks around entries. The dot boundary is what rejects "badexample.com", and empty
  // entries match nothing.
  const Case kCases[] = {
      {"mail.example.com", "example.com", true},
      {"example.com", "example.com", true},
      {"EXAMPLE.COM", "other.org, example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com.evil", "example.com", false},
      {"x.org", "", false},
      {"x.org", ",,", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + " in " + c.list);
    EXPECT_EQ(c.trusted, MsgHostDomainIsTrusted(nsCString(c.host), nsCString(c.list)));
  }
}

TEST(MsgUtils, TextHelpers) {
  char* e = MsgEscapeHTML("a<b>&\"c'");
  EXPECT_STREQ("a&lt;b&gt;&amp;&quot;c&#39;", e);
  // The escaped copy belongs to the caller, who frees it with NS_Free.
  NS_Free(e);
  PRUnichar* e2 = MsgEscapeHTML2(u"<\u00E9>", 3);
  EXPECT_TRUE(nsString(e2) == u"&lt;\u00E9&gt;");
  NS_Free(e2);

  struct QP {
    const char* in;
    const char* out;
  };
  // "=" plus two hex digits becomes one byte, and "=" before a line end vanishes together with it.
  // Anything else after "=", including a sequence cut short by the end of the text, is left alone.
  const QP kQP[] = {{"a=3Db", "a=b"}, {"a=3db", "a=b"}, {"soft=\r\nbreak", "softbreak"},
                    {"soft=\nbreak", "softbreak"}, {"keep=zz", "keep=zz"}, {"end=", "end="},
                    {"end=4", "end=4"}, {"=4z", "=4z"}};
  for (const auto& q : kQP) {
    SCOPED_TRACE(q.in);
    std::string buf(q.in);
    // Decoding happens inside the buffer. The text can only shrink, so the check reads up to the
    // new terminator and not to buf.size().
    MsgStripQuotedPrintable(reinterpret_cast<unsigned char*>(buf.data()));
    EXPECT_STREQ(q.out, buf.c_str());
  }

  nsCString ws;
  // Runs of blanks, tabs and line ends become one space, and both ends are trimmed.
  MsgCompressWhitespace(nsCString("  a \t b\r\n c  "), ws);
  EXPECT_EQ("a b c", ws);

  bool ok = true;
  EXPECT_EQ(NS_OK, IsRFC822HeaderFieldName("X-Header", &ok));
  EXPECT_TRUE(ok);
  // Blank, colon, DEL and bytes outside ASCII are each enough to reject a name.
  for (const char* bad : {"X Header", "X:H", "X\x7fH", "X\xC3\xA9"}) {
    EXPECT_EQ(NS_OK, IsRFC822HeaderFieldName(bad, &ok));
    EXPECT_FALSE(ok) << bad;
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, IsRFC822HeaderFieldName(nullptr, &ok));

  EXPECT_TRUE(MsgIsUTF8(nsCString("plain \xC3\xA9")));
  EXPECT_FALSE(MsgIsUTF8(nsCString("\xC3")));
  EXPECT_FALSE(MsgIsUTF8(nsCString("\xC0\xAF")));          // overlong
  EXPECT_FALSE(MsgIsUTF8(nsCString("\xED\xA0\x80")));      // surrogate
  EXPECT_FALSE(MsgIsUTF8(nsCString("\xF4\x90\x80\x80")));  // past U+10FFFF

  // The order of the set decides, not the order of the text: "#" stands at 1, but "/" at 3 wins.
  EXPECT_EQ(3, MsgFindCharInSet(nsCString("a#b/"), "/;#"));  // "/" is tried first
  EXPECT_EQ(1, MsgFindCharInSet(nsString(u"a#b"), "/;#"));
  EXPECT_EQ(-1, MsgFindCharInSet(nsCString("abc"), "/;#"));
  EXPECT_EQ(4, MsgRFindCharInSet(nsCString("a#b##"), "#"));

  // "$label1" fills 0 to 6, "Junk" starts at 8 and, after two spaces, "important" starts at 14.
  // Matching ignores case but needs a whole word, so "port" is not found inside "important" and
  // start becomes -1.
  nsCString keywords("$label1 Junk  important");
  int32_t start, length;
  EXPECT_TRUE(MsgFindKeyword(nsCString("junk"), keywords, &start, &length));
  EXPECT_EQ(8, start);
  EXPECT_EQ(4, length);
  EXPECT_FALSE(MsgFindKeyword(nsCString("port"), keywords, &start, &length));
  EXPECT_EQ(-1, start);
  EXPECT_TRUE(MsgFindKeyword(nsCString("important"), keywords, &start, &length));
  EXPECT_EQ(14, start);

  // The blank after "From" is part of the match, leading ">" marks are skipped, and case matters.
  EXPECT_TRUE(IsFromLine("From x", 6));
  EXPECT_TRUE(IsFromLine(">>From x", 8));
  EXPECT_FALSE(IsFromLine("From", 4));
  EXPECT_FALSE(IsFromLine("from x", 6));

  char* s = nullptr;
  MsgStrAllocCopy(s, "ab");
  MsgStrAllocCat(s, "cd");
  EXPECT_STREQ("abcd", s);
  NS_Free(s);

  uint32_t secs;
  // PRTime counts microseconds; the extra 999999 shows that the fraction is cut off, not rounded
  // up.
  PRTime2Seconds(PRTime(1234567890) * 1000000 + 999999, &secs);
  EXPECT_EQ(1234567890u, secs);
  PRTime t;
  Seconds2PRTime(5, &t);
  EXPECT_EQ(5000000, t);

  nsCString date;
  MsgFormatEnvelopeDate(date);
  EXPECT_EQ(24u, date.size()) << date;  // "Tue Jan 01 12:00:00 2008"

  nsCString contract;
  EXPECT_EQ(NS_OK, GetMessageServiceContractIDForURI("imap-message://u@h/INBOX#3", contract));
  EXPECT_EQ("@zoduvid.ezu/messenger/messageservice;1?type=imap-message", contract);
  // A file URI with this type in its query is served by the mailbox service, although its scheme
  // is "file".
  EXPECT_EQ(NS_OK, GetMessageServiceContractIDForURI("file:///tmp/a.eml?type=application/x-message-display", contract));
  EXPECT_EQ("@zoduvid.ezu/messenger/messageservice;1?type=mailbox", contract);
}

std::string Hex(const unsigned char* d, size_t n) {
  std::string s;
  char b[3];
  // The bytes are unsigned, so each prints as exactly two digits and fits the three-byte buffer.
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

TEST(MsgUtils, Digests) {
  unsigned char digest[16];
  // RFC 1939's APOP example.
  const char* ts = "<1896.697170952@dbc.mtview.ca.us>";
  ASSERT_EQ(NS_OK, MSGApopMD5(ts, int32_t(strlen(ts)), "tanstaaf", 8, digest));
  EXPECT_EQ("c4c9334bac560ecc979e58001b3e22fb", Hex(digest, 16));
  // RFC 2195's CRAM-MD5 example.
  const char* challenge = "<1896.697170952@postoffice.reston.mci.net>";
  ASSERT_EQ(NS_OK, MSGCramMD5(challenge, int32_t(strlen(challenge)), "tanstaaftanstaaf", 16, digest));
  EXPECT_EQ("b913a602c7eda7a495b4e6e7334d3890", Hex(digest, 16));
  // RFC 2202 test case 6: a key longer than 64 bytes is hashed first.
  std::string key(80, '\xaa');
  const char* text = "Test Using Larger Than Block-Size Key - Hash Key First";
  // 80 is past the 64-byte MD5 block, so this takes the branch in which the key is replaced by its
  // digest.
  ASSERT_EQ(NS_OK, MSGCramMD5(text, int32_t(strlen(text)), key.data(), 80, digest));
  EXPECT_EQ("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", Hex(digest, 16));
  // MD5 of a long input crossing blocks ("a" x 1000000 is RFC 1321-style).
  std::string million(1000000, 'a');
  // APOP hashes the text followed by the secret. 999999 letters plus a one-letter secret thus give
  // the MD5 of a million letters "a", or 15625 full blocks.
  ASSERT_EQ(NS_OK, MSGApopMD5(million.data(), 999999, "a", 1, digest));
  EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Hex(digest, 16));
}

TEST(MsgI18N, DirectCharsets) {
  nsString out;
  // The leading byte order mark is dropped from the result.
  EXPECT_EQ(NS_OK, ConvertToUnicode("UTF-8", nsCString("\xEF\xBB\xBFhi\xC3\xA9"), out));
  EXPECT_TRUE(out == u"hi\u00E9");
  // A lead byte with no continuation makes the conversion fail as a whole.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ConvertToUnicode("utf-8", nsCString("bad\xC3"), out));
  EXPECT_EQ(NS_OK, ConvertToUnicode("ISO-8859-1", nsCString("caf\xE9"), out));
  EXPECT_TRUE(out == u"caf\u00E9");
  EXPECT_EQ(NS_OK, ConvertToUnicode("us-ascii", nsCString(""), out));
  EXPECT_TRUE(out.empty());
  // Charset names match in either case, as the upper-case spelling below also shows.
  EXPECT_EQ(NS_OK, ConvertToUnicode("x-imap4-modified-utf7", nsCString("Entw&APw-rfe"), out));
  EXPECT_TRUE(out == u"Entw\u00FCrfe");
  EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, ConvertToUnicode("X-IMAP4-MODIFIED-UTF7", nsCString("&"), out));

  nsCString bytes;
  // U+0141 has no Latin-1 form; its low byte 0x41 is what remains, the letter "A".
  EXPECT_EQ(NS_OK, ConvertFromUnicode("ISO-8859-1", nsString(u"a\u0141"), bytes));
  EXPECT_EQ(std::string("a\x41"), bytes);  // lossy low byte, not "?"
  EXPECT_EQ(NS_OK, ConvertFromUnicode("UTF-8", nsString(u"\u00E9"), bytes));
  EXPECT_EQ("\xC3\xA9", bytes);
  // "&" opens a shifted run in this encoding, so a literal one is written "&-".
  EXPECT_EQ(NS_OK, ConvertFromUnicode("x-imap4-modified-utf7", nsString(u"a&b"), bytes));
  EXPECT_EQ("a&-b", bytes);

  // ISO-2022-JP switches character sets with escape sequences, so the meaning of a byte depends on
  // what came before it.
  EXPECT_TRUE(MsgI18NStatefulCharset("iso-2022-jp"));
  EXPECT_FALSE(MsgI18NStatefulCharset("UTF-8"));
}

}  // namespace

TEST(MsgUtils, WeAreOfflineFollowsTheIOService) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  // Saved before the first change and restored at the end. The checks in between are EXPECTs,
  // which do not return early, so the restore is reached even if one fails.
  PRBool was = PR_FALSE;
  io->GetOffline(&was);
  io->SetOffline(PR_TRUE);
  EXPECT_TRUE(WeAreOffline());
  io->SetOffline(PR_FALSE);
  EXPECT_FALSE(WeAreOffline());
  io->SetOffline(was);
}
