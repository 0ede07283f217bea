// The text-to-HTML converter: escaping, links, glyphs, phrases, quotes.
#include <gtest/gtest.h>

#include "html_test_helpers.h"
#include "mozITXTToHTMLConv.h"
#include "nsServiceManagerUtils.h"

namespace {

// Serves both ScanTXT and ScanHTML, so text is plain text in one table and markup in the other.
// Both strings are UTF-8 here and converted for the call and the comparison.
struct Case {
  const char* name;
  uint32_t flags;
  const char* text;
  const char* expected;
};

// Expected markup of a link whose text already has its scheme. The macros rely on the compiler
// joining adjacent literals, so their arguments must be string literals, already escaped: "&" is
// written "&amp;" in both.
#define LINK(href, text) "<a class=\"divo-txt-link-freetext\" href=\"" href "\">" text "</a>"
#define ABBR(href, text) "<a class=\"divo-txt-link-abbreviated\" href=\"" href "\">" text "</a>"
// The marks around a phrase stay visible in the output, each in its own span.
#define TAG(c) "<span class=\"divo-txt-tag\">" c "</span>"
#define SMILEY1 "<span class=\"divo-smiley-s1\" title=\":-)\"><span>:-)</span></span>"

const Case kScanTXT[] = {
    {"escaping only", 0, "a < b & c > d \"q\"", "a &lt; b &amp; c &gt; d \"q\""},
    {"markup stays text", 0, "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"no links without the flag", 0, "http://example.com/", "http://example.com/"},
    {"line end kept", 2, "text\r\n", "text\r\n"},
    {"URL", 2, "see http://example.com/a?b=1&c=2.",
     "see " LINK("http://example.com/a?b=1&amp;c=2", "http://example.com/a?b=1&amp;c=2") "."},
    {"URL in brackets", 2, "(http://e.com/x)", "(" LINK("http://e.com/x", "http://e.com/x") ")"},
    {"URL with its own brackets", 2, "http://e.org/wiki/Foo_(bar)",
     LINK("http://e.org/wiki/Foo_(bar)", "http://e.org/wiki/Foo_(bar)")},
    {"URL in angle brackets", 2, "<https://e.com/>", "&lt;" LINK("https://e.com/", "https://e.com/") "&gt;"},
    {"URL ends at a quote", 2, "http://e.com/\"onmouseover=\"x",
     LINK("http://e.com/", "http://e.com/") "\"onmouseover=\"x"},
    {"ftp and news", 2, "ftp://f.org/p news:comp.lang.c",
     LINK("ftp://f.org/p", "ftp://f.org/p") " " LINK("news:comp.lang.c", "news:comp.lang.c")},
    {"mailto", 2, "mailto:a@b.com", LINK("mailto:a@b.com", "mailto:a@b.com")},
    {"www", 2, "go to www.example.com, now", "go to " ABBR("http://www.example.com", "www.example.com") ", now"},
    {"mail address", 2, "mail joe.bloggs@example.co.uk.",
     "mail " ABBR("mailto:joe.bloggs@example.co.uk", "joe.bloggs@example.co.uk") "."},
    {"mail address in angle brackets", 2, "Joe <joe@example.com>",
     "Joe &lt;" ABBR("mailto:joe@example.com", "joe@example.com") "&gt;"},
    {"no address without a dotted domain", 2, "user@localhost", "user@localhost"},
    {"scheme alone", 2, "http://", "http://"},
    {"script scheme is not a link", 2, "javascript:alert(1)", "javascript:alert(1)"},
    {"scheme inside a word", 2, "xhttp://e.com", "xhttp://e.com"},
    {"scheme in capitals", 2, "see HTTP://e.com/ and Www.e.com",
     "see " LINK("HTTP://e.com/", "HTTP://e.com/") " and " ABBR("http://Www.e.com", "Www.e.com")},
    {"words that start like a scheme", 2, "how far were snakes near ftp.e.org and h",
     "how far were snakes near " ABBR("ftp://ftp.e.org", "ftp.e.org") " and h"},
    {"smiley", 6, "hi :-) there", "hi " SMILEY1 " there"},
    {"smiley at start and end", 6, ":-)", SMILEY1},
    {"no smiley glued to a word", 6, "hi:-)", "hi:-)"},
    {"no smileys without the flag", 2, "hi :-) there", "hi :-) there"},
    {"glyphs", 6, "(c) 2008 (R) +/-", "&copy; 2008 &reg; &plusmn;"},
    {"marks after runs of text", 6, "plain x(c) ok :-) end 8-)", "plain x&copy; ok " SMILEY1
     " end <span class=\"divo-smiley-s15\" title=\"8-)\"><span>8-)</span></span>"},
    {"phrases", 14, "*bold* and /italic/ and _under_",
     "<b class=\"divo-txt-star\">" TAG("*") "bold" TAG("*") "</b> and <i class=\"divo-txt-slash\">" TAG("/")
     "italic" TAG("/") "</i> and <u class=\"divo-txt-underscore\">" TAG("_") "under" TAG("_") "</u>"},
    {"no phrases without the flag", 6, "*bold*", "*bold*"},
    {"arithmetic is not bold", 14, "2*3*4", "2*3*4"},
    {"identifiers are not underlined", 14, "snake_case_name", "snake_case_name"},
    {"spaced marks are not phrases", 14, "* not bold *", "* not bold *"},
    {"phrase content is escaped", 14, "*<b>*", "<b class=\"divo-txt-star\">" TAG("*") "&lt;b&gt;" TAG("*") "</b>"},
    {"no phrases inside links", 14, "http://e.com/*a*", LINK("http://e.com/*a*", "http://e.com/*a*")},
    {"phrase does not cross lines", 14, "*a\nb*", "*a\nb*"},
};

// Here the input is already HTML, so references are kept and not escaped again. They still count
// as the characters they stand for: "&amp;" continues a URL, "&gt;" ends it. Mode 10 is 8 plus 2,
// phrases and links without the glyphs of 4.
const Case kScanHTML[] = {
    {"URL in text", 2, "<p>see http://e.com/ now</p>", "<p>see " LINK("http://e.com/", "http://e.com/") " now</p>"},
    {"existing link untouched", 2, "<a href=\"http://e.com/\">http://e.com/</a>",
     "<a href=\"http://e.com/\">http://e.com/</a>"},
    {"URL inside a tag untouched", 2, "<img src=\"http://e.com/x.png\" alt=\"www.e.com\">",
     "<img src=\"http://e.com/x.png\" alt=\"www.e.com\">"},
    {"references in the URL", 2, "<p>a &amp; http://e.com/?a=1&amp;b=2 &lt;x&gt;</p>",
     "<p>a &amp; " LINK("http://e.com/?a=1&amp;b=2", "http://e.com/?a=1&amp;b=2") " &lt;x&gt;</p>"},
    {"URL between escaped brackets", 2, "&lt;http://e.com/&gt;",
     "&lt;" LINK("http://e.com/", "http://e.com/") "&gt;"},
    {"script untouched", 2, "<script>var u=\"http://e.com/\";</script>", "<script>var u=\"http://e.com/\";</script>"},
    {"comment untouched", 2, "<!-- http://e.com/ -->", "<!-- http://e.com/ -->"},
    {"quoted > inside a tag", 2, "<p title='a>b'>www.e.com</p>",
     "<p title='a>b'>" ABBR("http://www.e.com", "www.e.com") "</p>"},
    {"phrases with mode 10", 10, "<p>*bold*</p>",
     "<p><b class=\"divo-txt-star\">" TAG("*") "bold" TAG("*") "</b></p>"},
    {"no phrases with mode 2", 2, "<p>*bold*</p>", "<p>*bold*</p>"},
    {"references are not re-escaped", 10, "&amp; &lt; &#169;", "&amp; &lt; &#169;"},
};

// The last two fields are the number of quote marks and the index where the quoted text begins.
struct CiteCase {
  const char* line;
  uint32_t level;
  uint32_t start;
};

// One space after each mark is skipped. In "> > text" the marks are at 0 and 2 and the spaces at 1
// and 3, so the text starts at 4. In ">  x" the second space belongs to the text, which gives 2. A
// line that starts with a space has level 0.
const CiteCase kCites[] = {
    {"> > text", 2, 4}, {">>text", 2, 2}, {">  x", 1, 2}, {"text > x", 0, 0},
    {"", 0, 0},         {" > x", 0, 0},   {">", 1, 1},    {"> >", 2, 3},
};

// Creates a new converter for each test. If that fails, the ASSERT in SetUp keeps the test body
// from running, so the tests use conv without a check.
struct TxtToHtml : ::testing::Test {
  void SetUp() override {
    conv = do_CreateInstance(MOZ_TXTTOHTMLCONV_CONTRACTID);
    ASSERT_TRUE(conv);
  }
  nsCOMPtr<mozITXTToHTMLConv> conv;
};

}  // namespace

TEST_F(TxtToHtml, ScanTXT) {
  for (const Case& c : kScanTXT) {
    SCOPED_TRACE(c.name);
    // Filled beforehand to show that ScanTXT replaces the content of its output and does not
    // append to it.
    nsString out = U16("what the last line left");
    ASSERT_EQ(NS_OK, conv->ScanTXT(U16(c.text), c.flags, out));
    EXPECT_EQ(c.expected, U8(out));
  }
}

TEST_F(TxtToHtml, ScanTXTIntoItsOwnText) {
  nsString text = U16("a < www.e.com");
  // Input and output are the same string. The result grows faster than the text is read, "<" alone
  // becoming four characters, so writing straight into the output would destroy text not yet
  // scanned.
  ASSERT_EQ(NS_OK, conv->ScanTXT(text, 2, text));
  EXPECT_EQ("a &lt; " ABBR("http://www.e.com", "www.e.com"), U8(text));
}

TEST_F(TxtToHtml, ScanHTML) {
  for (const Case& c : kScanHTML) {
    SCOPED_TRACE(c.name);
    nsString out;
    ASSERT_EQ(NS_OK, conv->ScanHTML(U16(c.text), c.flags, out));
    EXPECT_EQ(c.expected, U8(out));
  }
}

TEST_F(TxtToHtml, CiteLevelTXT) {
  for (const CiteCase& c : kCites) {
    SCOPED_TRACE(c.line);
    // Neither value occurs in the table, so the rows that expect 0 also prove that both outputs
    // are written.
    uint32_t start = 99, level = 99;
    // The start comes before the level here, the reverse of the order in CiteCase.
    ASSERT_EQ(NS_OK, conv->CiteLevelTXT(U16(c.line), &start, &level));
    EXPECT_EQ(c.level, level);
    EXPECT_EQ(c.start, start);
  }
  uint32_t level;
  // A null output pointer is answered with an error, not written through.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, conv->CiteLevelTXT(U16(">"), nullptr, &level));
}

TEST_F(TxtToHtml, AvailableAsService) {
  nsCOMPtr<mozITXTToHTMLConv> svc = do_GetService(MOZ_TXTTOHTMLCONV_CONTRACTID);
  ASSERT_TRUE(svc);
  nsString out;
  // kEntities asks for escaping alone.
  EXPECT_EQ(NS_OK, svc->ScanTXT(U16("<&>"), mozITXTToHTMLConv::kEntities, out));
  EXPECT_EQ("&lt;&amp;&gt;", U8(out));
}

TEST_F(TxtToHtml, NonASCIIText) {
  nsString out;
  // The literal is split before "e", a hex digit that would otherwise join the \x9F escape. The
  // letter in the URL goes into the href as it is, without percent encoding.
  ASSERT_EQ(NS_OK, conv->ScanTXT(U16("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 http://e.com/\xC3\xA4"), 2, out));
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 " LINK("http://e.com/\xC3\xA4", "http://e.com/\xC3\xA4"), U8(out));
}

TEST_F(TxtToHtml, HostileSizesStayFast) {
  nsString out;
  // None of the brackets has a partner in the URL, so all 100000 have to be taken off its end.
  std::string brackets = "http://e.com/" + std::string(100000, ')');
  ASSERT_EQ(NS_OK, conv->ScanTXT(U16(brackets), 14, out));
  // Position 0 means that the output starts with the link and that the link stops before the first
  // bracket.
  EXPECT_EQ(0u, U8(out).find(LINK("http://e.com/", "http://e.com/")));
  std::string marks;
  // Each mark could open a phrase, but none closes one, so a search for the end finds nothing
  // 50000 times. Only the return value is checked.
  for (int i = 0; i < 50000; i++) marks += " *a";
  ASSERT_EQ(NS_OK, conv->ScanTXT(U16(marks), 14, out));
  std::string ats;
  // Every "@" could be the middle of an address, but no domain with a dot follows, so the text has
  // to come out unchanged.
  for (int i = 0; i < 50000; i++) ats += "a@";
  ASSERT_EQ(NS_OK, conv->ScanTXT(U16(ats), 14, out));
  EXPECT_EQ(ats, U8(out));
}
