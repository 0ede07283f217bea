// HTML to plain text with the flag sets the mail code passes.
#include <gtest/gtest.h>

#include "html_test_helpers.h"

namespace {

// The sets are sums of bits: 7274 is 7176 plus 66 plus 32, and 66 contains the 2 of kFormatted. So
// kFormattedAll holds every bit of kBodyLF, while kFormatted and kFormattedFlowed share none with
// it; that is why noscript text shows up in the kFormatted row below.
const uint32_t kBodyLF = 7176;       // body only, LF, no script/frames content
const uint32_t kFormattedAll = 7274; // formatted, body, wrap, flowed, LF, no script/frames
const uint32_t kFormattedFlowed = 66;
const uint32_t kFormatted = 2;

struct Case {
  const char* name;
  uint32_t flags;
  // Column handed to ToText. It has an effect only when the flags ask for wrapping: the kBodyLF
  // rows pass 80, yet the Wrapping test shows such text staying on one line.
  uint32_t wrap;
  const char* html;
  const char* expected;
};

// Joins word01, word02 and so on, both ends included; an empty range gives an empty string. With
// two-digit numbers each word has six letters, so n words take 7n - 1 columns: 10 words take 69,
// 11 take 76, 12 take 83. The line breaks expected below rest on these widths.
std::string Words(int aFrom, int aTo) {
  std::string s;
  for (int i = aFrom; i <= aTo; i++) {
    if (!s.empty()) s += ' ';
    // Sixteen bytes hold "word", the longest 32-bit int with its sign (11 characters) and the
    // final NUL.
    char buf[16];
    snprintf(buf, sizeof buf, "word%02d", i);
    s += buf;
  }
  return s;
}

// In flowed text a space at a line end marks a soft break, so hard lines lose theirs, and only the
// signature separator "-- " keeps it. Lines that begin with a space, ">" or "From" get one extra
// space in front, which a reader of flowed text removes again. Nested quote marks also depend on
// the mode: "> > b" when fixed, ">> b" when flowed.
const Case kCases[] = {
    {"paragraphs, unformatted", kBodyLF, 80, "<p>Hello <b>world</b></p><p>Second</p>", "Hello world\nSecond"},
    {"line breaks", kBodyLF, 80, "a<br>b<br><br>c", "a\nb\n\nc"},
    {"white space collapses", kBodyLF, 80, "  a \n\t b  ", "a b"},
    {"script content never", kBodyLF, 80, "a<script>x()</script>b", "ab"},
    {"noscript content with the flag", kBodyLF, 80, "a<noscript>n</noscript>b", "ab"},
    {"noscript content without the flag", kFormatted, 72, "a<noscript>n</noscript>b", "a\nn\nb"},
    {"noframes content with the flag", kBodyLF, 80, "a<noframes>n</noframes>b", "ab"},
    {"head never", kBodyLF, 80, "<html><head><title>T</title><style>p{}</style></head><body>B</body></html>", "B"},
    {"list, unformatted", kBodyLF, 80, "<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
    {"quote, unformatted", kBodyLF, 80, "a<blockquote>b</blockquote>c", "a\nb\nc"},
    {"link, unformatted", kBodyLF, 80, "<a href=\"http://e.com/x\">site</a>", "site"},
    {"entities", kBodyLF, 80, "&lt;tag&gt; &amp; &nbsp;x", "<tag> &  x"},
    {"CRLF in pre becomes LF", kBodyLF, 80, "<pre>a\r\nb</pre>", "a\nb"},
    {"CR inside a pre line is dropped", kBodyLF, 80, "<pre>ab\rcd\ne\r</pre>", "abcd\ne"},
    {"link of two words shows its URL", kFormatted, 72, "<a href=\"http://e.com/x\">two words</a>",
     "two words <http://e.com/x>"},
    {"table cells", kBodyLF, 80, "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
    {"paragraphs, formatted", kFormattedAll, 80, "<p>one</p><p>two</p>", "one\n\ntwo"},
    {"bullets", kFormattedAll, 80, "<ul><li>one</li><li>two</li></ul>", "* one\n* two"},
    {"numbers", kFormatted, 72, "<ol><li>a<li>b</ol>", "1. a\n2. b"},
    {"numbers from start", kFormatted, 72, "<ol start=\"3\"><li>x</ol>", "3. x"},
    {"nested list", kFormatted, 72, "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "* a\n  * b\n* c"},
    {"list after text", kFormatted, 72, "x<ul><li>a</li></ul>y", "x\n\n* a\n\ny"},
    {"quote, flowed", kFormattedAll, 80, "<p>x</p><blockquote type=\"cite\"><p>quoted</p></blockquote><p>y</p>",
     "x\n\n> quoted\n\ny"},
    {"nested quote, fixed", kFormatted, 72, "<blockquote>a<blockquote>b</blockquote></blockquote>", "> a\n> > b"},
    {"nested quote, flowed", kFormattedFlowed, 72, "<blockquote>a<blockquote>b</blockquote></blockquote>c",
     "> a\n>> b\nc"},
    {"blank line inside a quote", kFormatted, 72, "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"},
    {"link shows its URL", kFormatted, 72, "see <a href=\"http://e.com/x\">site</a>.", "see site <http://e.com/x>."},
    {"link that is its URL", kFormatted, 72, "<a href=\"http://e.com/\">http://e.com/</a>", "http://e.com/"},
    {"mail link", kFormatted, 72, "<a href=\"mailto:a@b.c\">a@b.c</a>", "a@b.c"},
    {"anchor link", kFormatted, 72, "<a href=\"#top\">top</a>", "top"},
    {"script link", kFormatted, 72, "<a href=\"javascript:x()\">go</a>", "go"},
    {"hard line has no trailing space", kFormattedFlowed, 72, "<pre>x  \ny</pre>", "x\ny"},
    {"From is stuffed", kFormattedFlowed, 72, "<p>From here</p>", " From here"},
    {"leading space is stuffed", kFormattedFlowed, 72, "<pre> indented</pre>", "  indented"},
    {"quote mark is stuffed", kFormattedFlowed, 72, "<p>&gt;not a quote</p>", " >not a quote"},
    {"no stuffing when fixed", kFormatted, 72, "<p>From here</p>", "From here"},
    {"signature separator keeps its space", kFormattedFlowed, 72, "text<br>-- <br>sig", "text\n-- \nsig"},
    {"pre keeps spaces", kFormatted, 72, "<pre>  a\n    b</pre>", "  a\n    b"},
    {"line feed after pre start", kFormatted, 72, "<pre>\nx</pre>", "x"},
    {"image alt text", kFormatted, 72, "a <img src=\"x\" alt=\"[pic]\"> b", "a [pic] b"},
};

}  // namespace

TEST(PlainTextSink, Table) {
  for (const Case& c : kCases) {
    // All rows share one check, so the row's name is what tells a failure apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ToText(c.html, c.flags, c.wrap));
  }
}

TEST(PlainTextSink, Wrapping) {
  struct Row {
    const char* name;
    uint32_t flags;
    uint32_t wrap;
    std::string expected;
  };
  // One paragraph of 139 columns, which needs exactly one break at either width.
  std::string html = "<p>" + Words(1, 20) + "</p>";
  // At 72, ten words (69 columns) fit and an eleventh would reach 76. At 80, eleven fit and a
  // twelfth would reach 83. The space of a soft break still fits in both: 70 and 77 columns.
  const Row rows[] = {
      {"fixed at 72", kFormatted, 72, Words(1, 10) + "\n" + Words(11, 20)},
      {"flowed at 72: soft breaks end in a space", kFormattedFlowed, 72, Words(1, 10) + " \n" + Words(11, 20)},
      {"flowed at 80", kFormattedAll, 80, Words(1, 11) + " \n" + Words(12, 20)},
      {"no wrap flag: one line", kBodyLF, 80, Words(1, 20)},
      {"wrap column 0: one line", kFormatted, 0, Words(1, 20)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.expected, ToText(html, r.flags, r.wrap));
  }
}

TEST(PlainTextSink, LongWordStaysWhole) {
  std::string word(100, 'a');
  // The 100 letters exceed the 72 columns but are not split; the break comes at the next space, so
  // "b" gets its own line.
  EXPECT_EQ(word + "\nb", ToText("<p>" + word + " b</p>", kFormatted, 72));
}

TEST(PlainTextSink, WrappedQuoteKeepsItsMarks) {
  std::string out = ToText("<blockquote type=\"cite\">" + Words(1, 20) + "</blockquote>", kFormatted, 72);
  // The mark counts towards the width: 2 + 69 = 71 columns, so the break falls after word10 as it
  // does in plain text, and the second line repeats the mark.
  EXPECT_EQ("> " + Words(1, 10) + "\n> " + Words(11, 20), out);
}

TEST(PlainTextSink, WrappedListItemIsIndented) {
  std::string out = ToText("<ul><li>" + Words(1, 20) + "</li></ul>", kFormatted, 72);
  // The second line starts with two spaces, as wide as "* ", so the item's text stays aligned.
  EXPECT_EQ("* " + Words(1, 10) + "\n  " + Words(11, 20), out);
}

TEST(PlainTextSink, RuleIsAsWideAsTheWrapColumn) {
  EXPECT_EQ("a\n" + std::string(72, '-') + "\nb", ToText("a<hr>b", kFormatted, 72));
}

TEST(PlainTextSink, NoOutputLineHasCR) {
  // Covers CRLF in a paragraph, CRLF in pre and a lone CR in pre. Only the absence of CR is
  // checked, not the rest of the text.
  std::string out = ToText("<p>a\r\nb</p><pre>c\r\nd\re</pre>", kFormattedAll, 80);
  EXPECT_EQ(std::string::npos, out.find('\r'));
}
