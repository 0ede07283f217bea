// RFC 2047 encoding with folding and charset choice, and the converter
// component's decoding and encoder handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICharsetConverterManager.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIMimeConverter.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringCharsetDetector.h"
#include "nsMemory.h"
#include "MimeTestLines.h"
#include "nsMimeCodecModule.h"
#include "nsMimeConverter.h"
#include "nsModule.h"
#include "nsServiceManagerUtils.h"

namespace {

// Creates a fresh converter through its contract ID for each test. SetUp runs before every test,
// so registering the module must answer NS_OK on repeated calls in one process too.
struct ConverterTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    conv = do_CreateInstance(NS_MIME_CONVERTER_CONTRACTID);
    ASSERT_TRUE(conv);
  }
  // Returns the encoded header, or "<failed>" so that a table row can expect failure as plain
  // text. A failure with any code but NS_ERROR_FAILURE also fails the test. aCursor is the column
  // where the value starts: 9 leaves room for "Subject: ", 4 for "To: ".
  std::string Encode(const char* aText, bool aStructured, const char* aCharset, int aCursor, int aFold = 72) {
    char* out = nullptr;
    nsresult rv = conv->EncodeMimePartIIStrUTF8(aText, aStructured, aCharset, aCursor, aFold, &out);
    if (NS_FAILED(rv)) {
      EXPECT_EQ(NS_ERROR_FAILURE, rv);
      return "<failed>";
    }
    std::string r = out;
    NS_Free(out);
    return r;
  }
  // NS_OK with a null result is a legal outcome, shown as "<null>" to keep it apart from an empty
  // string. The text is passed as a C string, so it must not hold a NUL.
  std::string Decode(const std::string& aText) {
    char* out = nullptr;
    EXPECT_EQ(NS_OK, conv->DecodeMimeHeader(aText.c_str(), nullptr, false, true, &out));
    std::string r = out ? out : "<null>";
    NS_Free(out);
    return r;
  }
  nsCOMPtr<nsIMimeConverter> conv;
};

struct EncodeCase {
  const char* name;
  const char* in;
  bool structured;
  const char* charset;
  int cursor;
  const char* out;
};

// Structured rows are address lists: only the display name is encoded, with "_" for a space, and
// the address stays readable. A substituted "?" has to be written "=3F", since a bare one would
// end the word early. The last row fails although "x" needs no encoding: its charset name alone is
// 64 characters, which after column 9 already passes the fold length of 72.
const EncodeCase kEncodeCases[] = {
    {"plain word stays", "Hello W\xc3\xb6rld", false, "ISO-8859-1", 9, "Hello =?ISO-8859-1?Q?W=F6rld?="},
    {"ascii unchanged", "Just text", false, "ISO-8859-1", 9, "Just text"},
    {"us-ascii label", "\xc3\xa9", false, "us-ascii", 9, "=?ISO-8859-1?Q?=E9?="},
    {"unmappable becomes ?", "\xe4\xb8\x80", false, "ISO-8859-1", 9, "=?ISO-8859-1?Q?=3F?="},
    {"unmappable transliterated", "\xe2\x82\xac", false, "ISO-8859-1", 9, "=?ISO-8859-1?Q?EUR?="},
    {"address with name", "J\xc3\xb6rg M\xc3\xbcller <jm@x.de>, plain@y.org", true, "ISO-8859-1", 4,
     "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <jm@x.de>, plain@y.org"},
    {"quoted name only", "\"Only Name\"", true, "ISO-8859-1", 4, "\"Only Name\""},
    {"empty entry fails", "a@x.org,,b@y.org", true, "ISO-8859-1", 4, "<failed>"},
    {"trailing comma fails", "a@x.org,", true, "ISO-8859-1", 4, "<failed>"},
    {"charset too long", "x", false, "a-very-long-charset-name-that-does-not-fit-at-all-in-the-line-xx", 9,
     "<failed>"},
};

TEST_F(ConverterTest, EncodeCases) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, Encode(c.in, c.structured, c.charset, c.cursor));
  }
}

TEST_F(ConverterTest, MultibyteCharsetUsesB) {
  std::string out = Encode("\xe6\x97\xa5\xe6\x9c\xac", false, "UTF-8", 9);
  // Position 0 means that nothing, not even a fold, comes before the first encoded word.
  EXPECT_EQ(0u, out.find("=?UTF-8?B?")) << out;
  EXPECT_EQ("\xe6\x97\xa5\xe6\x9c\xac", Decode(out));
}

TEST_F(ConverterTest, LongSubjectIsFoldedIntoWholeWords) {
  std::string subject;
  // Every round adds a trailing space, the last one included, so the final comparison also proves
  // that a space at the very end survives encoding and decoding.
  for (int i = 0; i < 40; i++) subject += "\xc3\xa9t\xc3\xa9 ";
  const int kCursor = 9, kFold = 72;
  std::string out = Encode(subject.c_str(), false, "ISO-8859-1", kCursor, kFold);
  // The fold must fall between two complete encoded words: one closes before the CRLF, and the
  // next opens after the single space that marks a continuation line.
  EXPECT_NE(std::string::npos, out.find("?=\r\n =?ISO-8859-1?Q?"));
  std::vector<std::string> lines = SplitAtCRLF(out);
  // With at least three lines there is a first, a middle and a last one, so each branch of the
  // checks below is used.
  ASSERT_GT(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    // The first word starts at column 0 of the output, later ones at column 1, behind the folding
    // space.
    EXPECT_EQ(i == 0 ? 0u : 1u, line.find("=?ISO-8859-1?Q?"));
    ASSERT_EQ("?=", line.substr(line.size() - 2));
    // A word grows until the character whose estimated width (3 for any
    // byte Q writes as "=XX" or "_", 1 for the rest) takes it past the fold
    // length, and ends after that character: so a full line's estimate,
    // without the tail, passes the fold length by at most one character
    // ("=E9" here), and no line's estimate passes it by more.
    size_t underscores = std::count(line.begin(), line.end(), '_');
    // Each "_" is one character in the line but counts as 3, hence the 2 added for each. The first
    // line holds five rounds of "=E9t=E9_": 15 characters of opening plus 40 of text is 55, plus
    // 10 for five underscores and 9 for the cursor gives 74, which lies between 73 and 75.
    size_t estimate = (i == 0 ? kCursor : 0) + line.size() - 2 + 2 * underscores;
    EXPECT_LE(estimate, size_t(kFold) + 3);
    // The last line holds whatever is left over, so it may be shorter than the fold length.
    if (i + 1 < lines.size()) {
      EXPECT_GT(estimate, size_t(kFold));
    }
  }
  // White space between two neighbouring encoded words is dropped on decoding, so the folds vanish
  // and the exact subject must come back.
  EXPECT_EQ(subject, Decode(out));
  // Emoji stay whole: a surrogate pair is never split between words.
  std::string emoji;
  // Each emoji is four bytes in UTF-8 and a surrogate pair in UTF-16. Thirty of them make 120
  // bytes, or 160 Base64 characters, too many for one line, so words have to break somewhere among
  // the pairs.
  for (int i = 0; i < 30; i++) emoji += "\xf0\x9f\x98\x80";
  std::string e = Encode(emoji.c_str(), false, "UTF-8", 9);
  EXPECT_EQ(emoji, Decode(e));
}

// ISO-2022-JP switches between ASCII and Japanese with escape sequences. Each encoded word has to
// stand alone, so it must return to ASCII before it ends, and the next must switch again; a shift
// state carried across a fold would break the round trip.
TEST_F(ConverterTest, StatefulCharsetRoundTrip) {
  std::string text;
  for (int i = 0; i < 12; i++) text += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ";
  std::string out = Encode(text.c_str(), false, "ISO-2022-JP", 9);
  EXPECT_EQ(0u, out.find("=?ISO-2022-JP?B?")) << out;
  // Without a fold there would be only one word, and the state at a word boundary would go
  // untested.
  EXPECT_NE(std::string::npos, out.find("\r\n "));
  EXPECT_EQ(text, Decode(out));
}

// Nothing here measures time: quadratic work on these sizes would show as a very slow run. The
// assertions only require that encoding succeeds.
TEST_F(ConverterTest, HostileTextStaysLinear) {
  std::string big;
  for (int i = 0; i < 100000; i++) big += "\xc3\xa9";
  std::string addresses;
  for (int i = 0; i < 20000; i++) addresses += "J\xc3\xb6rg <j" + std::to_string(i) + "@x.de>, ";
  // The list must end in an address, because a trailing comma makes structured encoding fail.
  addresses += "last@x.de";
  // The byte 0xff never occurs in UTF-8, so all of this input is malformed, and encoding must
  // still not fail.
  std::string invalid(100000, '\xff');
  for (const std::string* t : {&big, &addresses, &invalid}) {
    // Only the address list is encoded as structured text; the pointer comparison picks it out.
    std::string out = Encode(t->c_str(), t == &addresses, "ISO-8859-1", 9);
    EXPECT_NE("<failed>", out);
  }
}

// An ASCII name needs no encoded word and is not cut. The first entry takes 50 + 2 + 25 + 7 = 84
// characters, past the fold length even without the cursor, yet the only break comes after its
// comma, where the existing space becomes the continuation's leading one.
TEST_F(ConverterTest, LongAsciiNameStartsNewLine) {
  std::string name(50, 'N');
  std::string text = name + " <" + std::string(25, 'a') + "@x.org>, b@y.org";
  std::string out = Encode(text.c_str(), true, "ISO-8859-1", 4);
  EXPECT_EQ(name + " <" + std::string(25, 'a') + "@x.org>,\r\n b@y.org", out);
}

// The two decoding calls differ on bytes that no charset explains: the Unicode one puts U+FFFD in
// their place, while the UTF-8 one returns NS_OK with a null string. A caller of the latter must
// check the pointer as well as the result code.
TEST_F(ConverterTest, DecodeToUnicodeKeepsUndecodable) {
  nsString out;
  EXPECT_EQ(NS_OK, conv->DecodeMimeHeaderToUnicode("=?ISO-8859-1?Q?caf=E9?=", nullptr, false, true, out));
  EXPECT_EQ(nsString(u"caf\u00e9"), out);
  EXPECT_EQ(NS_OK, conv->DecodeMimeHeaderToUnicode("caf\xe9", nullptr, false, true, out));
  EXPECT_EQ(nsString(u"caf\ufffd"), out);
  char* raw = nullptr;
  EXPECT_EQ(NS_OK, conv->DecodeMimeHeader("caf\xe9", nullptr, false, true, &raw));
  EXPECT_EQ(nullptr, raw);
}

TEST_F(ConverterTest, EncodeFromMailCharset) {
  char* out = nullptr;
  // The header arrives in the mail charset (Latin-1 here), not UTF-8.
  EXPECT_EQ(NS_OK, conv->EncodeMimePartIIStr("caf\xe9", false, "ISO-8859-1", 9, 72, &out));
  ASSERT_TRUE(out);
  EXPECT_STREQ("=?ISO-8859-1?Q?caf=E9?=", out);
  NS_Free(out);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, conv->EncodeMimePartIIStr("x", false, "ISO-8859-1", 9, 72, nullptr));
}

TEST_F(ConverterTest, DecodeWithDefaultAndOverride) {
  char* out = nullptr;
  // The default charset reads only the raw byte outside the encoded word; the word keeps its own
  // UTF-8 label. The space between them stays, as only one side is encoded.
  EXPECT_EQ(NS_OK, conv->DecodeMimeHeader("caf\xe9 =?UTF-8?Q?=C3=A9?=", "ISO-8859-1", false, true, &out));
  ASSERT_TRUE(out);
  EXPECT_STREQ("caf\xc3\xa9 \xc3\xa9", out);
  NS_Free(out);
  // With override on, the default charset wins over the word's label. A lone E9 is not valid
  // UTF-8, so getting "é" shows that it was read as ISO-8859-1.
  EXPECT_EQ(NS_OK, conv->DecodeMimeHeader("=?UTF-8?Q?=E9?=", "ISO-8859-1", true, true, &out));
  ASSERT_TRUE(out);
  EXPECT_STREQ("\xc3\xa9", out);
  NS_Free(out);
}

TEST_F(ConverterTest, CharsetHelpers) {
  nsIUnicodeDecoder* dec = nullptr;
  // The us-ascii label gets a decoder that also accepts high bytes: E9 becomes U+00E9 below. This
  // mirrors the encoding row where a us-ascii label comes out as ISO-8859-1.
  EXPECT_EQ(NS_OK, GetDecoderForCharset("us-ascii", &dec));
  ASSERT_TRUE(dec);
  PRUnichar buf[4];
  // Both lengths go in and out: dstLen starts as the room in buf, four units, and returns as the
  // number written, one.
  int32_t srcLen = 1, dstLen = 4;
  EXPECT_TRUE(NS_SUCCEEDED(dec->Convert("\xe9", &srcLen, buf, &dstLen)));
  EXPECT_EQ(1, dstLen);
  EXPECT_EQ(PRUnichar(0xe9), buf[0]);
  dec->Release();
  EXPECT_TRUE(NS_FAILED(GetDecoderForCharset("x-no-such-charset", &dec)));
  // A marker address that is never dereferenced. If the call wrote anything, even null, the
  // comparison after it would fail.
  nsIUnicodeEncoder* enc = reinterpret_cast<nsIUnicodeEncoder*>(0x1);
  EXPECT_EQ(NS_OK, GetEncoderForCharset("", &enc));  // left untouched
  EXPECT_EQ(reinterpret_cast<nsIUnicodeEncoder*>(0x1), enc);
  char* cs = nullptr;
  // This holds only while no detector preference is set, so a test that sets one has to clear it
  // again.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, DetectCharsetOfText("abc", 3, &cs));  // no detector preference
  NS_Free(cs);
}

// A detector whose answer each case sets.
struct DetectorAnswer {
  nsresult rv;
  const char* charset;
  nsDetectionConfident confidence;
};
// The detector is built by its factory from a contract ID, so a test cannot hand it an answer
// directly; it stores one here before each detection.
DetectorAnswer gAnswer;

// Reports gAnswer whatever text it is given. The charset pointer is handed out uncopied, which
// works because the answers are string literals. The destructor is private since Release is what
// deletes the object.
class FakeDetector final : public nsIStringCharsetDetector {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DoIt(const char*, uint32_t, const char** aCharset, nsDetectionConfident* aConfidence) override {
    *aCharset = gAnswer.charset;
    *aConfidence = gAnswer.confidence;
    return gAnswer.rv;
  }

 private:
  ~FakeDetector() = default;
};
NS_IMPL_ISUPPORTS(FakeDetector, nsIStringCharsetDetector)

NS_GENERIC_FACTORY_CONSTRUCTOR(FakeDetector)

const nsModuleComponentInfo kFakeDetectorComponents[] = {
    {"test charset detector",
     {0x5b0e7f3a, 0x9c41, 0x4d26, {0xa8, 0x13, 0x70, 0x2e, 0xc5, 0x19, 0x6b, 0xd4}},
     NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "test_detector",
     FakeDetectorConstructor,
     nullptr,
     nullptr},
};
const nsModuleInfo kFakeDetectorModule = {"test-charset-detector", kFakeDetectorComponents,
                                          NS_MODULE_COUNT(kFakeDetectorComponents), nullptr};

// The detector's own result comes back whatever its confidence; only a
// failing detector fails.
TEST_F(ConverterTest, DetectCharsetGivesTheDetectorsAnswer) {
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeDetectorModule));
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  nsCOMPtr<nsIPrefBranch> branch;
  ASSERT_EQ(NS_OK, prefs->GetBranch(nullptr, getter_AddRefs(branch)));
  // The preference value is the tail of the contract ID: appended to
  // NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE it names the component registered above.
  ASSERT_EQ(NS_OK, branch->SetCharPref("intl.charset.detector", "test_detector"));

  struct Case {
    const char* name;
    DetectorAnswer answer;
  };
  const Case kCases[] = {
      {"no answer yet", {NS_OK, "windows-1252", eNoAnswerYet}},
      {"no match", {NS_OK, "ISO-8859-2", eNoAnswerMatch}},
      {"best answer", {NS_OK, "UTF-8", eBestAnswer}},
      {"sure answer", {NS_OK, "Shift_JIS", eSureAnswer}},
      {"detector fails", {NS_ERROR_ILLEGAL_VALUE, nullptr, eNoAnswerYet}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gAnswer = c.answer;
    char* charset = nullptr;
    // The result code must be the detector's own, so the failing case expects
    // NS_ERROR_ILLEGAL_VALUE and not some general error.
    EXPECT_EQ(c.answer.rv, DetectCharsetOfText("caf\xe9", 4, &charset));
    EXPECT_EQ(std::string(c.answer.charset ? c.answer.charset : "<none>"), std::string(charset ? charset : "<none>"));
    NS_Free(charset);
  }
  // The platform's own detector, by its preference name.
  ASSERT_EQ(NS_OK, branch->SetCharPref("intl.charset.detector", "universal_charset_detector"));
  char* charset = nullptr;
  EXPECT_EQ(NS_OK, DetectCharsetOfText("caf\xc3\xa9", 5, &charset));
  EXPECT_STREQ("UTF-8", charset);
  NS_Free(charset);
  // Preferences outlive the test. Clearing this one lets CharsetHelpers still find no detector
  // when it runs later in the same process.
  EXPECT_EQ(NS_OK, branch->ClearUserPref("intl.charset.detector"));
}

// Output callback for the encoders. The closure is the std::string that gathers the chunks, so it
// has to outlive the encoder; 0 reports success.
int Collect(const char* aData, int32_t aLength, void* aClosure) {
  static_cast<std::string*>(aClosure)->append(aData, size_t(aLength));
  return 0;
}

TEST_F(ConverterTest, EncoderHandles) {
  std::string out;
  MimeTransferEncoder* enc = nullptr;
  ASSERT_EQ(NS_OK, conv->CreateBase64Encoder(Collect, &out, &enc));
  // Starting from -5 shows that EncoderWrite sets the count. Two bytes don't fill a Base64 group
  // of three, and 0 is expected.
  PRInt32 written = -5;
  EXPECT_EQ(NS_OK, conv->EncoderWrite(enc, "AB", 2, &written));
  EXPECT_EQ(0, written);
  // Destroying with false writes out what is still held back: "AB" becomes "QUI=" only here. The
  // handle is gone afterwards, so enc can take the next encoder.
  EXPECT_EQ(NS_OK, conv->DestroyEncoder(enc, false));
  EXPECT_EQ("QUI=", out);
  out.clear();
  ASSERT_EQ(NS_OK, conv->CreateUuencodeEncoder("f", Collect, &out, &enc));
  // Even with true and no data written, the closing line is expected, but no "begin" line.
  EXPECT_EQ(NS_OK, conv->DestroyEncoder(enc, true));
  EXPECT_EQ("end\r\n", out);
  ASSERT_EQ(NS_OK, conv->CreateQuotedPrintableEncoder(Collect, &out, &enc));
  conv->DestroyEncoder(enc, false);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, conv->CreateBase64Encoder(Collect, &out, nullptr));
}

}  // namespace

// Plain ASCII values skip the header parameter service: for every value
// the result must be what the service itself gives, with and without
// continuations eaten, with and without a default charset.
TEST_F(ConverterTest, PlainValuesDecodeAsTheServiceDoes) {
  // The service is the reference: each value is decoded by it and by DecodeRfc2047Header under the
  // same eight settings of charset, override and eat.
  nsCOMPtr<nsIMIMEHeaderParam> param = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
  ASSERT_TRUE(param);
  // Many of these are near misses for the shortcut, such as "=?" with nothing after it, "=" at the
  // very end, or "=" and "?" apart from each other.
  const char* const values[] = {"",
                                "Plain subject",
                                "  spaces around  ",
                                "tab\tinside",
                                "a = b ? c",
                                "ends with =",
                                "=?",
                                "x =?UTF-8?Q?caf=C3=A9?= y",
                                "=?ISO-8859-1?Q?=E9?=",
                                "=?bogus?Q?x?=",
                                "folded\r\n continued",
                                "folded\n\tcontinued",
                                "line\rbreak",
                                "caf\xc3\xa9 raw UTF-8",
                                "caf\xe9 raw Latin-1",
                                "\x01\x1f control bytes",
                                "<a@b.example>, \"Name\" <c@d.example>"};
  for (const char* value : values) {
    for (const char* charset : {static_cast<const char*>(nullptr), "ISO-8859-1"}) {
      for (bool override : {false, true}) {
        for (bool eat : {false, true}) {
          SCOPED_TRACE(testing::Message() << "value \"" << value << "\" charset " << (charset ? charset : "none")
                                          << " override " << override << " eat " << eat);
          nsCString expected;
          bool serviceOk =
              NS_SUCCEEDED(param->DecodeRFC2047Header(value, charset, override, eat, expected));
          nsCString got("untouched");
          bool ok = DecodeRfc2047Header(value, charset, override, eat, got);
          EXPECT_EQ(serviceOk, ok);
          // On failure the output strings are not compared, only the fact that both sides failed.
          if (serviceOk && ok) {
            EXPECT_EQ(expected, got);
          }
        }
      }
    }
  }
}

// The plain-value check looks at eight bytes a step: a byte that stops
// it must stop it at every offset, in the step and in the tail, and a
// '=' counts only before a '?'.
TEST(Rfc2047PlainCheck, AgreesWithTheByteRuleAtEveryOffset) {
  // The rule spelled out one byte at a time, as a reference for the faster check. An "=" in last
  // place is plain, because no "?" can follow it.
  auto byByte = [](const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80 || c == '\r' || c == '\n' || (c == '=' && i + 1 < s.size() && s[i + 1] == '?')) return false;
    }
    return true;
  };
  const std::string inserts[] = {"\x80", "\xff", "\r", "\n", "=?", "=", "?", "=x", " ", "~"};
  // Up to 24 filler bytes give zero to three full steps with every size of tail. With "=?"
  // inserted at offset 7, the "=" is the last byte of one step and the "?" the first of the next,
  // a pair that a check confined to one step would miss.
  for (size_t length = 0; length <= 24; ++length) {
    for (const std::string& insert : inserts) {
      for (size_t at = 0; at <= length; ++at) {
        std::string value(length, 'a');
        value.insert(at, insert);
        SCOPED_TRACE(testing::Message() << "length " << length << " insert at " << at << " of 0x" << std::hex
                                        << int(static_cast<unsigned char>(insert[0])));
        // An arbitrary starting value: the length may be written only when the value is plain, so
        // otherwise it must still be here.
        size_t got = 12345;
        bool plain = Rfc2047DecodesToItself(value.c_str(), &got);
        EXPECT_EQ(byByte(value), plain);
        if (plain) {
          EXPECT_EQ(value.size(), got);
        } else {
          EXPECT_EQ(12345u, got);
        }
      }
    }
  }
  // A NUL ends the value: what lies past it is not looked at.
  const char cut[] = "plain text\0=?x?Q?y?=";
  size_t got = 0;
  EXPECT_TRUE(Rfc2047DecodesToItself(cut, &got));
  // Ten is the length of "plain text", counted up to the NUL.
  EXPECT_EQ(10u, got);
}
