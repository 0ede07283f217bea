// multipart/related: the root is shown with its references pointed at
// the message's own parts.
#include <gtest/gtest.h>

#include <string>

#include "mimemrel.h"
#include "support/HtmlDisplay.h"

namespace {

// The boundary is fixed as r, so parts must be built by Part. The params text lands straight after
// the quoted boundary and has to bring its own leading semicolon. With empty parts the body is
// just the closing delimiter.
std::string Related(const std::string& parts, const std::string& params = "") {
  return Message("multipart/related; boundary=\"r\"" + params, parts + "--r--\n");
}

// Each header line in extra must end in a newline, because the newline added after it is the blank
// line that ends the headers. The newline after the body belongs to the next delimiter, not to the
// content.
std::string Part(const std::string& type, const std::string& body, const std::string& extra = "") {
  return "--r\nContent-Type: " + type + "\n" + extra + "\n" + body + "\n";
}

const char kImage[] = "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=";

std::string ImagePart(const std::string& id, const std::string& extra = "") {
  // The angle brackets belong to the header only; a cid: reference carries the bare id.
  return Part("image/gif", kImage, "Content-ID: <" + id + ">\nContent-Transfer-Encoding: base64\n" + extra);
}

TEST(MimeRelated, CidReferenceBecomesThePartUrlAndIsNotListed) {
  // The upper-case scheme checks that cid: is matched in any case. The root is part 1.1, so the
  // image after it is 1.2.
  std::string msg = Related(Part("text/html", "<p><img src=\"CID:img1\" alt=i></p>") + ImagePart("img1"));
  Rendered r = Render(msg);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\" alt=\"i\">"))
      << r.output;
  EXPECT_TRUE(r.attachmentNames.empty()) << r.attachmentNames.size();
  EXPECT_EQ(0, r.remoteReports);
}

TEST(MimeRelated, CidOfAPartThatCannotBeShownStaysUnlessInALink) {
  // One part is referenced both ways, so only the kind of tag can explain the different results.
  std::string parts = Part("text/html", "<img src=\"cid:doc\"><a href=\"cid:doc\">d</a>") +
                      Part("application/pdf", "%PDF", "Content-ID: <doc>\n");
  Rendered r = Render(Related(parts));
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"cid:doc\">")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("<a href=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\">d</a>"))
      << r.output;
}

TEST(MimeRelated, StartNamesTheRoot) {
  // The image comes first, so taking the first part as root would fail here. Part numbers still
  // follow the order in the message, which makes the picture 1.1.
  std::string parts = ImagePart("pic") + Part("text/html", "<img src=\"cid:pic\">root", "Content-ID: <root@x>\n");
  Rendered r = Render(Related(parts, "; start=\"root@x\""));
  EXPECT_NE(std::string::npos, r.output.find("root")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("part=1.1")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("cid:pic")) << r.output;
}

TEST(MimeRelated, StartNamingNoPartShowsNoRoot) {
  std::string parts = Part("text/html", "never shown") + ImagePart("pic");
  // An unmatched start must not fall back to the first part, and the render still succeeds.
  Rendered r = Render(Related(parts, "; start=\"nobody\""));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string::npos, r.output.find("never shown")) << r.output;
  Rendered empty = Render(Related(""));
  EXPECT_EQ(0, empty.status);
  EXPECT_EQ("", empty.output);
}

TEST(MimeRelated, ContentLocationAgainstTheBase) {
  std::string parts = Part("text/html", "<img src=\"pics/a.gif\"><img src=\"pics/other.gif\">") +
                      Part("image/gif", kImage,
                           "Content-Location: http://example.com/pics/a.gif\nContent-Transfer-Encoding: base64\n");
  // Written out by hand because Content-Base has to stand among the outer headers, where Related
  // can only add Content-Type parameters.
  std::string msg = "From: a@example.com\nMIME-Version: 1.0\nContent-Base: http://example.com/\n"
                    "Content-Type: multipart/related; boundary=\"r\"\n\n" + parts + "--r--\n";
  Rendered r = Render(msg);
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\">")) << r.output;
  // Not in the map: left as it is (relative, and no base is written).
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"pics/other.gif\">")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("BASE")) << r.output;
}

// The key of a part is its Content-Location made absolute against its
// own Content-Base, else the multipart's (or the root's) base, else taken
// as it stands; its own location is never its base.
TEST(MimeRelated, ContentLocationKeys) {
  struct Row {
    const char* name;
    const char* outer;      // headers of the multipart
    const char* rootExtra;  // headers of the root
    const char* partExtra;  // headers of the image part
    const char* src;
  } rows[] = {
      {"no base at all", "", "", "Content-Location: logo.png\n", "logo.png"},
      {"no base, absolute location", "", "", "Content-Location: http://example.com/l.png\n",
       "http://example.com/l.png"},
      {"the part's own base", "", "", "Content-Base: http://img.example/a/\nContent-Location: logo.png\n",
       "http://img.example/a/logo.png"},
      {"the part's base before the multipart's", "Content-Base: http://example.com/\n", "",
       "Content-Base: http://img.example/a/\nContent-Location: logo.png\n", "http://img.example/a/logo.png"},
      {"the multipart's base", "Content-Base: http://example.com/\n", "", "Content-Location: pics/a.gif\n",
       "pics/a.gif"},
      {"the root's location as base", "", "Content-Location: http://example.com/page/index.html\n",
       "Content-Location: logo.png\n", "logo.png"},
      {"a base that resolves nothing", "", "Content-Location: index.html\n", "Content-Location: logo.png\n",
       "logo.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string parts = Part("text/html", std::string("<img src=\"") + row.src + "\">", row.rootExtra) +
                        Part("image/gif", kImage, std::string(row.partExtra) + "Content-Transfer-Encoding: base64\n");
    std::string msg = "From: a@example.com\nMIME-Version: 1.0\n" + std::string(row.outer) +
                      "Content-Type: multipart/related; boundary=\"r\"\n\n" + parts + "--r--\n";
    // Remote loads allowed: the sanitizer keeps an absolute source for
    // the rewrite to see.
    RenderSetup setup;
    setup.remoteAllowed = true;
    Rendered r = Render(msg, setup);
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\">"))
        << r.output;
    // An image matched by its location leaves the attachment list just as one matched by
    // Content-ID does.
    EXPECT_TRUE(r.attachmentNames.empty()) << r.attachmentNames.size();
  }
}

TEST(MimeRelated, TagSplitAcrossChunksIsRewrittenAsOne) {
  std::string msg = Related(Part("text/html", "<table><tr><td><img alt=\"a b\" src=\"cid:img1\"></td></tr></table>") +
                            ImagePart("img1"));
  std::string whole = Render(msg).output;
  // Without this check, a reference render that rewrote nothing could still equal the sliced ones
  // and pass.
  EXPECT_NE(std::string::npos, whole.find("part=1.2")) << whole;
  for (size_t slice : {1, 2, 7, 13}) {
    RenderSetup s;
    s.slice = slice;
    EXPECT_EQ(whole, Render(msg, s).output) << slice;
  }
}

TEST(MimeRelated, NamesAreEscapedInPartUrls) {
  // After C++ and header unquoting the name is a"b> c&part=9.gif. Left raw, the quote would end
  // the attribute and &part=9 would read as a second part number.
  std::string parts = Part("text/html", "<img src=\"cid:n\">") +
                      ImagePart("n", "Content-Disposition: inline; filename=\"a\\\"b> c&part=9.gif\"\n");
  Rendered r = Render(Related(parts));
  size_t at = r.output.find("<img src=\"");
  ASSERT_NE(std::string::npos, at) << r.output;
  // The tag is cut at the first closing bracket, so an unescaped one from the filename would
  // shorten it and fail the comparison.
  std::string tag = r.output.substr(at, r.output.find('>', at) - at + 1);
  EXPECT_EQ("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2&amp;filename=a%22b%3E%20c%26part%3D9.gif\">", tag);
}

TEST(MimeRelated, UrlsEscapedForAttributes) {
  // A percent sign followed by two hex digits is kept, as in %41, while the one in %zz becomes
  // %25. The ampersand turns into an entity, not a percent escape.
  EXPECT_EQ("a%20b%3E%22%27%3Cc&amp;d%25zz%41", MimeEscapeUrlForAttribute("a b>\"'<c&d%zz%41"));
}

TEST(MimeRelated, TenThousandCidReferences) {
  std::string html;
  // Each of the 50 images is referenced 200 times, so one part must serve many references.
  for (int i = 0; i < 10000; ++i) html += "<img src=\"cid:p" + std::to_string(i % 50) + "\">";
  std::string parts = Part("text/html", html);
  for (int i = 0; i < 50; ++i) parts += ImagePart("p" + std::to_string(i));
  Rendered r = Render(Related(parts));
  ASSERT_EQ(0, r.status);
  size_t count = 0;
  for (size_t at = r.output.find("&amp;part=1."); at != std::string::npos; at = r.output.find("&amp;part=1.", at + 1))
    ++count;
  EXPECT_EQ(10000u, count);
  EXPECT_EQ(std::string::npos, r.output.find("cid:"));
}

TEST(MimeRelated, TagPastTheCapIsPassedOnUnchanged) {
  // The padding alone exceeds the cap. The short tag after it must still be rewritten, which shows
  // that the overflow ends with its own tag.
  std::string huge(kMimeRelatedMaxTag + 1000, 'y');
  std::string msg = Related(Part("text/html", "ok<img src=\"cid:i\" alt=\"" + huge + "\">after<img src=\"cid:i\">") +
                            ImagePart("i"));
  Rendered r = Render(msg);
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"cid:i\" alt=\"" + huge + "\">after")) << r.output.size();
  EXPECT_NE(std::string::npos, r.output.find("after<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\">"));
}

TEST(MimeRelated, LargeRootSpillsToItsFileAndComesBackWhole) {
  // The paragraphs come to 130890 bytes, well past the 51200 at which the part buffer tests expect
  // a file. The image reference stands last, so a lost tail would show.
  std::string html;
  for (int i = 0; i < 6000; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>\n";
  html += "<img src=\"cid:last\">";
  Rendered r = Render(Related(Part("text/html", html) + ImagePart("last")));
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("<p>paragraph 0</p>"));
  EXPECT_NE(std::string::npos, r.output.find("<p>paragraph 5999</p>"));
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2\">"));
}

}  // namespace
