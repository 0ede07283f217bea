// Draft and template rebuilds take a message apart: the alternative shown
// (the last displayable one) goes whole to the decomposer, with its own
// headers, once; so does a related part's root, its references to the
// other parts rewritten to their part URLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mimehdrs.h"
#include "support/MimeParse.h"

namespace {

// Parses messages in draft or template format with decompose callbacks installed, and checks what
// those receive. The three Record functions ignore their closures and write to the one global
// gDecomposed, so it must be cleared before each parse, which Decompose does and the first test
// does for itself. One entry in `types` and one in `closes` together mean that a single file was
// opened and closed once. The tests repeat their messages at several slice sizes, where 0 means
// all at once.
struct Decomposed {
  std::vector<std::string> types;
  std::string bytes;
  int closes = 0;
};
Decomposed gDecomposed;

int RecordInit(void*, MimeHeaders* aHeaders) {
  // The tests expect plain "text/html" although the header also carries a charset, so the value is
  // recorded without its parameters. The returned string is owned here and freed once copied.
  char* type = MimeHeaders_get(aHeaders, "Content-Type", true, false);
  // A missing type still adds an entry, so the number of entries stays the number of files opened.
  gDecomposed.types.push_back(type ? type : "(none)");
  free(type);
  return 0;
}
int RecordOutput(const char* aBuf, int32_t aSize, void*) {
  gDecomposed.bytes.append(aBuf, size_t(aSize));
  return 0;
}
int RecordClose(void*) {
  // Counted rather than flagged, so that a second close shows up.
  ++gDecomposed.closes;
  return 0;
}

// Installed through ParseSetup::configure, which runs before the root object is created.
void DecomposeInto(MimeDisplayOptions* opt) {
  opt->decompose_file_p = true;
  opt->decompose_file_init_fn = RecordInit;
  opt->decompose_file_output_fn = RecordOutput;
  opt->decompose_file_close_fn = RecordClose;
}

ParseResult Decompose(const std::string& aMessage, size_t aSlice) {
  gDecomposed = Decomposed();
  ParseSetup setup;
  setup.format = nsMimeOutput_nsMimeMessageDraftOrTemplate;
  setup.writeHtml = false;
  setup.slice = aSlice;
  // The part URLs written into the root are built on this address, so kImageUrl has to begin with
  // it.
  setup.url = "mailbox:///tmp/Drafts?number=3";
  setup.configure = DecomposeInto;
  return ParseMessage(aMessage, setup);
}

size_t Count(const std::string& aText, const std::string& aWord) {
  size_t n = 0;
  // Steps one character past each match; the strings searched for here cannot overlap themselves,
  // so this counts plain occurrences.
  for (size_t at = aText.find(aWord); at != std::string::npos; at = aText.find(aWord, at + 1)) ++n;
  return n;
}

const char kAlternative[] =
    "From: a@example.org\r\n"
    "Subject: alt\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "plain body\r\n"
    "--b1\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<b>html body</b>\r\n"
    "--b1--\r\n";

}  // namespace

TEST(MimeAlternativeDecompose, TheShownAlternativeGoesWholeToTheDecomposer) {
  // One byte at a time separates even CR from LF; 7 makes the cuts fall at shifting places within
  // lines.
  for (size_t slice : {size_t(0), size_t(1), size_t(7)}) {
    SCOPED_TRACE(slice);
    gDecomposed = Decomposed();
    ParseSetup setup;
    setup.format = nsMimeOutput_nsMimeMessageDraftOrTemplate;
    setup.writeHtml = false;
    setup.slice = slice;
    setup.configure = DecomposeInto;
    ParseResult r = ParseMessage(kAlternative, setup);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(1u, gDecomposed.types.size());
    EXPECT_EQ("text/html", gDecomposed.types[0]);
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("<b>html body</b>")) << gDecomposed.bytes;
    // The part that was not chosen must not reach the callbacks at all, not even before the later
    // one displaced it.
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("plain body")) << gDecomposed.bytes;
    EXPECT_EQ(1, gDecomposed.closes);
  }
}

namespace {

// The root comes first and the image second, with the Content-ID that "cid:img1" refers to. The
// CRLF after aRootBody belongs to the delimiter, so the body needs no line end of its own.
std::string Related(const std::string& aRootBody) {
  return "From: a@example.org\r\n"
         "Subject: rel\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"r1\"\r\n"
         "\r\n"
         "--r1\r\n"
         "Content-Type: text/html; charset=us-ascii\r\n"
         "\r\n" +
         aRootBody +
         "\r\n--r1\r\n"
         "Content-Type: image/gif; name=\"dot.gif\"\r\n"
         "Content-ID: <img1>\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "R0lGODlhAQABAAAAACw=\r\n"
         "--r1--\r\n";
}

// Part 1.2 is the second child of the related part, and the file name is the image's name
// parameter. The ampersands are written &amp; because the URL stands inside an HTML attribute.
const char kImageUrl[] = "mailbox:///tmp/Drafts?number=3&amp;part=1.2&amp;filename=dot.gif";

}  // namespace

// Only the root is a part of the rebuilt message; the image stays in the
// original, reached through the part URL that replaces its cid: reference.
TEST(MimeRelatedDecompose, TheRootGoesToTheDecomposerWithItsReferencesRewritten) {
  // The scheme is in capitals to show that it is matched without regard to case.
  const std::string message = Related("<p>see <img src=\"CID:img1\"> here</p>");
  for (size_t slice : {size_t(0), size_t(1), size_t(5), size_t(64)}) {
    SCOPED_TRACE(slice);
    ParseResult r = Decompose(message, slice);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(1u, gDecomposed.types.size()) << "one file, the root's";
    EXPECT_EQ("text/html", gDecomposed.types[0]);
    EXPECT_EQ(1, gDecomposed.closes);
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find(std::string("<img src=\"") + kImageUrl + "\">"))
        << gDecomposed.bytes;
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("<p>see ")) << gDecomposed.bytes;
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find(" here</p>")) << gDecomposed.bytes;
    // No trace of the old reference may remain, even when a slice ends in the middle of it.
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("img1")) << gDecomposed.bytes;
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("R0lGOD")) << "the image's bytes stay out";
  }
}

// A root past the memory buffer is spilled to a file and read back: it
// still arrives whole, once, in order.
TEST(MimeRelatedDecompose, ASpilledRootArrivesWhole) {
  std::string body = "<p>first line</p>\r\n";
  // Makes a body of about 139,000 bytes; the assertion below stops the test from passing on a root
  // too small to be spilled.
  for (int i = 0; i < 4000; ++i) body += "<p>line " + std::to_string(i) + " of the long root</p>\r\n";
  body += "<img src=\"cid:img1\"><p>last line</p>";
  ASSERT_GT(body.size(), 51200u);
  for (size_t slice : {size_t(0), size_t(4096)}) {
    SCOPED_TRACE(slice);
    ParseResult r = Decompose(Related(body), slice);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(1u, gDecomposed.types.size());
    EXPECT_EQ(1, gDecomposed.closes);
    const std::string& out = gDecomposed.bytes;
    // Exactly 4000 means that no line was lost or written twice.
    EXPECT_EQ(4000u, Count(out, " of the long root</p>"));
    size_t first = out.find("<p>first line</p>"), last = out.find("<p>last line</p>");
    size_t l0 = out.find("<p>line 0 "), l3999 = out.find("<p>line 3999 ");
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, last);
    // Also covers the two numbered lines not asserted above: a missing one gives npos, the largest
    // size_t, and breaks the chain.
    EXPECT_TRUE(first < l0 && l0 < l3999 && l3999 < last);
    EXPECT_EQ(1u, Count(out, std::string("<img src=\"") + kImageUrl + "\">"));
  }
}

// The usual shape of an HTML message with pictures: the alternative shows
// the related part, which hands on only its root.
TEST(MimeRelatedDecompose, RelatedShownByAnAlternative) {
  // The related part comes last and so is the alternative chosen; its root must still be the only
  // file handed over.
  const std::string message =
      "From: a@example.org\r\n"
      "Subject: both\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"a1\"\r\n"
      "\r\n"
      "--a1\r\n"
      "Content-Type: text/plain; charset=us-ascii\r\n"
      "\r\n"
      "plain body\r\n"
      "--a1\r\n"
      "Content-Type: multipart/related; boundary=\"r1\"\r\n"
      "\r\n"
      "--r1\r\n"
      "Content-Type: text/html; charset=us-ascii\r\n"
      "\r\n"
      "<b>html body</b><img src=\"cid:img1\">\r\n"
      "--r1\r\n"
      "Content-Type: image/gif; name=\"dot.gif\"\r\n"
      "Content-ID: <img1>\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "R0lGODlhAQABAAAAACw=\r\n"
      "--r1--\r\n"
      "--a1--\r\n";
  for (size_t slice : {size_t(0), size_t(3)}) {
    SCOPED_TRACE(slice);
    ParseResult r = Decompose(message, slice);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(1u, gDecomposed.types.size());
    EXPECT_EQ("text/html", gDecomposed.types[0]);
    EXPECT_EQ(1, gDecomposed.closes);
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("<b>html body</b>")) << gDecomposed.bytes;
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("plain body")) << gDecomposed.bytes;
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("cid:img1")) << gDecomposed.bytes;
    // The URL is checked in two pieces, which leaves the image's part number, different at this
    // depth, out of the test.
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("<img src=\"mailbox:///tmp/Drafts?number=3&amp;part="))
        << gDecomposed.bytes;
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("&amp;filename=dot.gif\">")) << gDecomposed.bytes;
  }
}
