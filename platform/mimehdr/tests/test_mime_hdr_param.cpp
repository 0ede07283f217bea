// The header-parameter service: RFC 2045 values, RFC 2231 forms and RFC
// 2047 words, through the registered component.
#include <gtest/gtest.h>

#include <string>
#include "nsCOMPtr.h"
#include "nsIMIMEHeaderParam.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

// Fetches the service by contract ID, so the component manager and not a constructor call supplies
// the object. The two helpers turn an nsresult and its out parameters into one string that a table
// row can be compared with.
struct ParamTest : ::testing::Test {
  void SetUp() override {
    svc = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use svc without a null
    // check.
    ASSERT_TRUE(svc);
  }
  // "<missing>" when the parameter is not there.
  std::string Get(const char* aHeader, const char* aName, std::string* aCharset = nullptr,
                  std::string* aLang = nullptr) {
    char* cs = nullptr;
    char* lang = nullptr;
    char* value = nullptr;
    nsresult rv = svc->GetParameterInternal(aHeader, aName, &cs, &lang, &value);
    if (NS_FAILED(rv)) {
      // A missing parameter is the only failure a row may meet; another error code fails the test,
      // although "<missing>" is still returned.
      EXPECT_EQ(NS_ERROR_INVALID_ARG, rv);
      EXPECT_EQ(nullptr, value);
      return "<missing>";
    }
    // A null charset or language becomes an empty string, so a row writes "" for an absent one.
    if (aCharset) *aCharset = cs ? cs : "";
    if (aLang) *aLang = lang ? lang : "";
    std::string r = value;
    NS_Free(cs);
    NS_Free(lang);
    NS_Free(value);
    return r;
  }
  // Folds are eaten unless a test says otherwise. A failure gives "<failed>" because an empty
  // string is the right result for an empty header.
  std::string Decode2047(const char* aHeader, const char* aDefault = nullptr, bool aOverride = false,
                         bool aEat = true) {
    nsCString out;
    nsresult rv = svc->DecodeRFC2047Header(aHeader, aDefault, aOverride, aEat, out);
    return NS_FAILED(rv) ? "<failed>" : std::string(out);
  }
  nsCOMPtr<nsIMIMEHeaderParam> svc;
};

struct GetCase {
  const char* name;
  const char* header;
  const char* param;
  const char* value;
  const char* charset;
  const char* language;
};

// Some rows need care. In o="x\";n=1;" the escaped quote does not close the value, so n=1 is still
// quoted text and the later n=2 is the answer. In t*00=a the section number has a leading zero, so
// that piece is not taken and the plain t=b gives "b". In the gap row section 2 is dropped because
// section 1 is absent.
const GetCase kGetCases[] = {
    {"quoted value", "attachment; filename=\"a b.txt\"", "filename", "a b.txt", "", ""},
    {"token value", "text/plain; charset=UTF-8", "charset", "UTF-8", "", ""},
    {"name without case", "text/plain; CharSet=\"x\"", "charset", "x", "", ""},
    {"leading token", "  attachment ; filename=x", nullptr, "attachment", "", ""},
    {"leading token, empty name", "text/html", "", "text/html", "", ""},
    {"missing", "text/plain; charset=x", "name", "<missing>", "", ""},
    {"escaped quote", "a; n=\"x\\\"y\"", "n", "x\"y", "", ""},
    {"semicolon in quotes", "a; n=\"x;y\"; m=1", "m", "1", "", ""},
    {"semicolon value", "a; n=\"x;y\"; m=1", "n", "x;y", "", ""},
    {"longer name not matched", "a; filenamex=1; filename=2", "filename", "2", "", ""},
    {"unterminated quote", "a; n=\"abc", "n", "abc", "", ""},
    {"escapes at both ends", "a; n=\"\\ab\\\\c\\\"\"", "n", "ab\\c\"", "", ""},
    {"escaped letter", "a; n=\"x\\yz\"", "n", "xyz", "", ""},
    {"unterminated after an escape", "a; n=\"ab\\\"c", "n", "ab\"c", "", ""},
    {"last backslash kept", "a; n=\"ab\\", "n", "ab\\", "", ""},
    {"text after the closing quote dropped", "a; n=\"ab\"cd; m=1", "n", "ab", "", ""},
    {"quotes of a passed-over value still count", "a; o=\"x\\\";n=1;\"; n=2", "n", "2", "", ""},
    {"rfc2231 extended", "application/x-stuff; title*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A", "title",
     "This is ***fun***", "us-ascii", "en-us"},
    {"rfc2231 continuations", "message/external-body; access-type=URL; URL*0=\"ftp://\"; URL*1=\"cs.utk.edu/pub\"",
     "url", "ftp://cs.utk.edu/pub", "", ""},
    {"rfc2231 mixed", "x; title*0*=us-ascii'en'This%20is%20even%20more%20; title*1*=%2A%2A%2Afun%2A%2A%2A%20; "
     "title*2=\"isn't it!\"", "title", "This is even more ***fun*** isn't it!", "us-ascii", "en"},
    {"rfc2231 out of order", "x; t*1=b; t*0=a", "t", "ab", "", ""},
    {"rfc2231 gap ends", "x; t*0=a; t*2=c", "t", "a", "", ""},
    {"rfc2231 beats plain", "x; name=plain; name*=UTF-8''%C3%A9", "name", "\xc3\xa9", "UTF-8", ""},
    {"rfc2231 no quotes is text", "x; name*=abc%41", "name", "abcA", "", ""},
    {"rfc2231 leading zero ignored", "x; t*00=a; t=b", "t", "b", "", ""},
    {"rfc2231 NUL dropped", "x; t*=''a%00b", "t", "ab", "", ""},
};

TEST_F(ParamTest, GetParameterInternal) {
  for (const auto& c : kGetCases) {
    SCOPED_TRACE(c.name);
    std::string cs, lang;
    EXPECT_EQ(c.value, Get(c.header, c.param, &cs, &lang));
    // The field is a char pointer; wrapping it in a std::string compares the text and not the
    // address.
    if (std::string(c.value) != "<missing>") {
      EXPECT_EQ(c.charset, cs);
      EXPECT_EQ(c.language, lang);
    }
  }
  char* value = nullptr;
  // No place for the result is NS_ERROR_NULL_POINTER, while a null header counts as a missing
  // parameter.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, svc->GetParameterInternal("a", "b", nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, svc->GetParameterInternal(nullptr, "b", nullptr, nullptr, &value));
}

TEST_F(ParamTest, DecodeParameter) {
  nsCString out;
  // With a charset given the bytes are converted from it: 0xE9 in ISO-8859-1 is U+00E9, which
  // UTF-8 writes as C3 A9.
  EXPECT_EQ(NS_OK, svc->DecodeParameter(nsCString("\xe9t\xe9"), "ISO-8859-1", nullptr, false, out));
  EXPECT_EQ("\xc3\xa9t\xc3\xa9", out);
  // Without a charset the encoded word is decoded: w6k= is base64 for the bytes C3 A9.
  EXPECT_EQ(NS_OK, svc->DecodeParameter(nsCString("=?UTF-8?B?w6k=?=.txt"), nullptr, nullptr, false, out));
  EXPECT_EQ("\xc3\xa9.txt", out);
  EXPECT_EQ(NS_OK, svc->DecodeParameter(nsCString("caf\xe9"), nullptr, "ISO-8859-1", false, out));
  EXPECT_EQ("caf\xc3\xa9", out);
  // A lone 0xE9 is not valid UTF-8 and no default charset says how to read it, so the call has to
  // fail.
  EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, svc->DecodeParameter(nsCString("caf\xe9"), nullptr, nullptr, false, out));
}

TEST_F(ParamTest, GetParameterAsText) {
  nsString out;
  char* lang = nullptr;
  EXPECT_EQ(NS_OK, svc->GetParameter(nsCString("a; name*=ISO-8859-1'fr'%E9"), "name", nsCString(), false, &lang,
                                     out));
  EXPECT_EQ(nsString(u"\u00e9"), out);
  ASSERT_TRUE(lang);
  EXPECT_STREQ("fr", lang);
  NS_Free(lang);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, svc->GetParameter(nsCString("a"), "name", nsCString(), false, nullptr, out));
}

// One header and the UTF-8 expected for it. YWJjZ has five base64 digits: four give "abc", and the
// fifth holds only six bits and is dropped. The bytes =0D, =0A and =00 each come out as a space,
// so a decoded word cannot break the line. C3 in one word and A9 in the next must give one
// character, so converting each of those words alone would fail the row.
struct WordCase {
  const char* name;
  const char* in;
  // A literal is split after \xa9 when a letter such as a follows, because C++ would read that
  // letter as another hex digit.
  const char* out;
};

// RFC 2047 section 8, and the faults a decoder meets in real mail.
const WordCase kWordCases[] = {
    {"single", "(=?ISO-8859-1?Q?a?=)", "(a)"},
    {"word then text", "(=?ISO-8859-1?Q?a?= b)", "(a b)"},
    {"adjacent words", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"adjacent, more space", "(=?ISO-8859-1?Q?a?=  \t =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"adjacent across fold", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"underscore", "(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
    {"two charsets", "(=?ISO-8859-1?Q?a?= =?UTF-8?Q?_b?=)", "(a b)"},
    {"ascii name", "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
    {"latin1 name", "=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
     "Andr\xc3\xa9 Pirard <PIRARD@vm1.ulg.ac.be>"},
    {"base64", "=?UTF-8?B?w6k=?=", "\xc3\xa9"},
    {"lower-case method", "=?utf-8?b?w6k=?= =?utf-8?q?=C3=A9?=", "\xc3\xa9\xc3\xa9"},
    {"character split across words", "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "\xc3\xa9"},
    {"language suffix", "=?ISO-8859-1*fr?Q?=E9?=", "\xc3\xa9"},
    {"unterminated word", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
    {"unknown charset kept", "x =?x-no-such-charset?Q?abc?= y", "x =?x-no-such-charset?Q?abc?= y"},
    {"bad base64 kept", "=?UTF-8?B?!!!?=", "=?UTF-8?B?!!!?="},
    {"base64 without padding", "=?UTF-8?B?w6k?= =?US-ASCII?B?YWI?=", "\xc3\xa9" "ab"},
    {"base64 with a lone last digit", "=?US-ASCII?B?YWJjZ?=", "abc"},
    {"base64 with extra padding", "=?US-ASCII?B?YQ===?=", "a"},
    {"base64 text after padding kept", "=?US-ASCII?B?YQ==YQ==?=", "=?US-ASCII?B?YQ==YQ==?="},
    {"base64 bad lone digit kept", "=?US-ASCII?B?YWJj!?=", "=?US-ASCII?B?YWJj!?="},
    {"Q hex digits either case", "=?ISO-8859-1?Q?=e9=E9=4?=", "\xc3\xa9\xc3\xa9=4"},
    {"bad method kept", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
    {"empty charset kept", "=??Q?abc?=", "=??Q?abc?="},
    {"line break smuggled", "=?UTF-8?Q?a=0D=0Ab=00c?=", "a  b c"},
    {"word inside text", "ab=?UTF-8?Q?c?=d", "abcd"},
    {"invalid UTF-8 repaired", "=?UTF-8?Q?=FF?=", "\xef\xbf\xbd"},
    {"folded text eaten", "a\r\n b", "a b"},
    {"plain UTF-8 kept", "J\xc3\xb6rg", "J\xc3\xb6rg"},
    {"empty", "", ""},
    {"stateful charset word by word", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= =?ISO-2022-JP?B?GyRCOGwbKEI=?=",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
};

TEST_F(ParamTest, DecodeRFC2047Words) {
  for (const auto& c : kWordCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, Decode2047(c.in));
  }
}

TEST_F(ParamTest, DecodeRFC2047Charsets) {
  EXPECT_EQ("a\r\n b", Decode2047("a\r\n b", nullptr, false, false));
  EXPECT_EQ("caf\xc3\xa9", Decode2047("caf\xe9", "ISO-8859-1"));
  EXPECT_EQ("<failed>", Decode2047("caf\xe9"));
  // Override: the default replaces the label.
  EXPECT_EQ("\xc3\xa9", Decode2047("=?UTF-8?Q?=E9?=", "ISO-8859-1", true));
  // Text that is already UTF-8 is kept in spite of the default charset. With the override, the
  // same two bytes are read as ISO-8859-1 characters: C3 becomes C3 83 and B6 becomes C2 B6.
  EXPECT_EQ("J\xc3\xb6rg", Decode2047("J\xc3\xb6rg", "ISO-8859-1", false));
  EXPECT_EQ("J\xc3\x83\xc2\xb6rg", Decode2047("J\xc3\xb6rg", "ISO-8859-1", true));
  nsCString out;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, svc->DecodeRFC2047Header(nullptr, nullptr, false, true, out));
}

// No time is measured; a quadratic scan would show as a very long run. The 500000 bare "=?" make a
// megabyte, so a scan that ran from each of them to the end would visit about 250 billion bytes.
TEST_F(ParamTest, HostileInputsStayLinear) {
  std::string many;
  for (int i = 0; i < 200000; i++) many += "=?UTF-8?Q?a?= ";
  const std::string cases[] = {
      std::string(4 << 20, '='),
      [] {
        std::string s;
        for (int i = 0; i < 500000; i++) s += "=?";
        return s;
      }(),
      "=?" + std::string(4 << 20, 'a'),
      "=?a?Q?" + std::string(4 << 20, 'b'),
      many,
  };
  for (const auto& c : cases) {
    Decode2047(c.c_str());
    // The prefix turns the same bytes into parameter text, so the parameter scan meets them too.
    Get(("a; " + c).c_str(), "n");
  }
  // The space between two encoded words is dropped, but the last one has no word after it and
  // stays.
  EXPECT_EQ(std::string(200000, 'a') + " ", Decode2047(many.c_str()));
}

}  // namespace
