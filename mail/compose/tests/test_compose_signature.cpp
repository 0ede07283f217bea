// The signature a new message gets: kinds of file by mode and placement,
// the separator rules, the loader's charsets and bad files, and the joining
// of a stored body's flowed lines.
#include <fstream>
#include "ComposeTestUtils.h"
#include "nsMsgComposeSignature.h"

using namespace composetest;

namespace {

// Uses the length and not the terminating NUL, so a text with a NUL inside keeps its tail. The
// last row of Charsets depends on this.
std::string U8(const nsString& a) {
  NS_ConvertUTF16toUTF8 c(a);
  return std::string(c.data(), c.size());
}
// Stops at the first NUL, so it suits only inputs without one.
nsString U16(const std::string& a) { return NS_ConvertUTF8toUTF16(a.c_str()); }

class ComposeSignature : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place. Each test gets a
    // directory of its own.
    char tmpl[] = "/tmp/tw-sig-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(mDir);
    ComposeTest::TearDown();
  }
  // Binary mode keeps line ends and charset bytes as given. The temporary stream closes at the end
  // of its statement, so the file is complete when the path is returned.
  std::string Write(const std::string& aName, const std::string& aBytes) {
    std::string path = mDir + "/" + aName;
    std::ofstream(path, std::ios::binary) << aBytes;
    return path;
  }
  // Runs BuildSignature with the given settings; an empty path means that no file is attached.
  std::string Sig(const std::string& aPath, bool aHtml, int32_t aOnTop, bool aBottom, const std::string& aPref = "",
                  bool aWithQuote = true) {
    nsSignatureInput in;
    in.html = aHtml;
    in.withQuote = aWithQuote;
    in.replyOnTop = aOnTop;
    in.sigBottom = aBottom;
    in.attachFile = !aPath.empty();
    in.filePath = aPath;
    in.prefText = U16(aPref);
    // The text starts with an X that is cut off again below. This proves that BuildSignature
    // appends to what is there and does not replace it.
    nsString out = u"X";
    EXPECT_EQ(NS_OK, BuildSignature(in, out));
    return U8(out).substr(1);
  }
  std::string mDir;
};

// The separator is left out only when the reply goes on top, the signature is not at the bottom
// and there is a quote. Plain text then gets a blank line in its place. In a plain text message an
// HTML file is reduced to its text, and an image gives nothing.
TEST_F(ComposeSignature, KindsByModeAndPlacement) {
  std::string text = Write("sig.txt", "Ann <ann@a.example>\n");
  std::string html = Write("sig.html", "<b>Ann</b>");
  std::string image = Write("sig.png", "\x89PNG");
  struct {
    std::string path;
    bool html;
    int32_t onTop;
    bool bottom;
    std::string want;
  } cases[] = {
      {text, false, 0, true, "\r\n-- \r\nAnn <ann@a.example>\n"},
      {text, false, 1, true, "\r\n-- \r\nAnn <ann@a.example>\n"},
      {text, false, 1, false, "\r\n\r\nAnn <ann@a.example>\n"},
      {text, true, 0, true, "<BR><pre class=\"divo-signature\" cols=72>-- \r\nAnn &lt;ann@a.example&gt;\n</pre>"},
      {text, true, 1, false, "<BR><pre class=\"divo-signature\" cols=72>Ann &lt;ann@a.example&gt;\n</pre>"},
      {html, true, 0, true, "<BR><div class=\"divo-signature\">-- <BR><b>Ann</b></div>"},
      {html, true, 1, false, "<BR><div class=\"divo-signature\"><b>Ann</b></div>"},
      {html, false, 0, true, "\r\n-- \r\nAnn\r\n"},
      {image, true, 0, true,
       "<BR><div class=\"divo-signature\">-- <BR><img src=\"file:///" + image.substr(1) + "\" border=0></div>"},
      {image, true, 1, false,
       "<BR><div class=\"divo-signature\"><BR><img src=\"file:///" + image.substr(1) + "\" border=0></div>"},
      {image, false, 0, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, Sig(c.path, c.html, c.onTop, c.bottom)) << c.path << " html " << c.html << " top " << c.onTop
                                                               << " bottom " << c.bottom;
  // Without a quote a signature is never "above" it: a new message keeps
  // its separator.
  EXPECT_EQ("\r\n-- \r\nAnn <ann@a.example>\n", Sig(text, false, 1, false, "", false));
}

// Each body already has a line of two dashes and a blank, at the start or further down, ended by
// LF, CR or CRLF. Only a line break is put in front of it. "--Ann" lacks the blank, so it still
// gets a separator.
TEST_F(ComposeSignature, SeparatorOnlyOnce) {
  for (const char* body : {"Ann\n-- \nmore\n", "-- \nAnn\n", "-- \rAnn\r", "x\r-- \rAnn\r", "x\n-- \r\nAnn\r\n"}) {
    std::string path = Write("s.txt", body);
    std::string want = std::string("\r\n") + body;
    EXPECT_EQ(want, Sig(path, false, 0, true)) << body;
  }
  // Ordinary dashes are no separator.
  EXPECT_EQ("\r\n-- \r\n--Ann\r\n", Sig(Write("d.txt", "--Ann"), false, 0, true));
}

TEST_F(ComposeSignature, PreferenceText) {
  std::string text = Write("sig.txt", "file\n");
  // In plain text the preference loses its tags and follows the file after a line break. In HTML
  // it keeps them and follows a BR inside the same block.
  EXPECT_EQ("\r\n-- \r\nfile\n\r\npref", Sig(text, false, 0, true, "<b>pref</b>"));
  EXPECT_EQ("<BR><pre class=\"divo-signature\" cols=72>-- \r\nfile\n<BR><b>pref</b></pre>",
            Sig(text, true, 0, true, "<b>pref</b>"));
  EXPECT_EQ("\r\n-- \r\npref", Sig("", false, 0, true, "pref"));
  // A file that cannot be read leaves the preference text alone.
  EXPECT_EQ("\r\n-- \r\npref", Sig(mDir + "/gone.txt", false, 0, true, "pref"));
  // With neither file nor text, not even a separator is written.
  EXPECT_EQ("", Sig("", false, 0, true, ""));
}

TEST_F(ComposeSignature, BadFiles) {
  nsString text;
  EXPECT_EQ(NS_MSG_SIGNATURE_IS_DIRECTORY, LoadSignatureFile(mDir, true, true, false, text));
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, LoadSignatureFile(mDir + "/none", true, true, false, text));
  // One byte over the limit, so the check is tried right at its edge.
  std::string big = Write("big.txt", std::string(kMaxSignatureFileBytes + 1, 'a'));
  EXPECT_EQ(NS_ERROR_FILE_TOO_BIG, LoadSignatureFile(big, true, true, false, text));
  // The same string went through all three failed loads, and none of them left anything in it.
  EXPECT_TRUE(text.empty());
  // A directory, a missing or a huge file: no signature at all.
  EXPECT_EQ("", Sig(mDir, false, 0, true));
  // Sig expects NS_OK, so a file that fails to load costs the signature but does not make
  // BuildSignature fail.
  EXPECT_EQ("", Sig(big, true, 0, true));
}

// A byte order mark selects UTF-16 only if the length is even: FF FE C9 00 6C 00 gives "Él", while
// the three bytes FF FE C9 become three characters. Without a mark, valid UTF-8 is taken as such
// and other bytes one by one. Strings with a NUL inside need their length spelled out.
TEST_F(ComposeSignature, Charsets) {
  struct {
    std::string bytes;
    bool html;
    std::string want;
  } cases[] = {
      {"\xc3\x89lise", false, "Élise"},
      {std::string("\xff\xfe\xc9\x00l\x00", 6), false, "Él"},
      {std::string("\xfe\xff\x00\xc9\x00l", 6), false, "Él"},
      // Odd length: not UTF-16, read byte by byte.
      {std::string("\xff\xfe\xc9", 3), false, "ÿþÉ"},
      {"\xc9lise", false, "Élise"},
      {"<meta charset=\"ISO-8859-1\">\xe9", true, "<meta charset=\"ISO-8859-1\">é"},
      {std::string("a\0b", 3), false, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    std::string path = Write("c.txt", c.bytes);
    nsString text;
    ASSERT_EQ(NS_OK, LoadSignatureFile(path, true, true, c.html, text));
    EXPECT_EQ(c.want, U8(text)) << c.bytes;
  }
}

// A line that ends in a blank is joined with the next: its line break goes and the blank stays.
// Quoted lines, the signature separator and a line made of a single blank keep their breaks. Lines
// below the separator are joined again, so "sig " and "more" become one.
TEST_F(ComposeSignature, FlowedLinesJoined) {
  struct {
    std::string in, out;
  } cases[] = {
      {"one \ntwo\n", "one two\n"},
      {"one \r\ntwo\r\n", "one two\r\n"},
      {"> quoted \nnext\n", "> quoted \nnext\n"},
      {"text\n-- \nsig \nmore\n", "text\n-- \nsig more\n"},
      {"hard\nbreak\n", "hard\nbreak\n"},
      {" \nx", " \nx"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // JoinFlowedLines changes its argument in place, so each row works on a fresh copy.
    nsString body = U16(c.in);
    JoinFlowedLines(body);
    EXPECT_EQ(c.out, U8(body)) << c.in;
  }
}

}  // namespace
