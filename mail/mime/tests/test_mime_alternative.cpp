// multipart/alternative: the last part the display can show, held until
// the end of input.
#include <gtest/gtest.h>

#include <string>

#include "support/HtmlDisplay.h"

namespace {

// Renders small multipart/alternative messages and checks which part reached the output and which
// objects are in the tree. Alternative wraps the text made by Part in a preamble and a closing
// delimiter, and Render returns the status, output and tree. The boundary "b" is written into both
// helpers, so a change to one must be made in the other.
std::string Alternative(const std::string& parts) {
  return Message("multipart/alternative; boundary=\"b\"", "preamble\n" + parts + "--b--\n");
}

// Each line in `extra` must end with a newline, because the "\n" after it is the blank line that
// closes the headers.
std::string Part(const std::string& type, const std::string& body, const std::string& extra = "") {
  return "--b\nContent-Type: " + type + "\n" + extra + "\n" + body + "\n";
}

TEST(MimeAlternative, LastDisplayablePartIsShown) {
  std::string msg = Alternative(Part("text/plain", "plain words") + Part("text/html", "<b>html words</b>"));
  Rendered r = Render(msg);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("<b>html words</b>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("plain words")) << r.output;
  // The whole tree is compared: the plain part that lost leaves no object behind.
  EXPECT_EQ("MimeMessage message/rfc822\n  MimeMultipartAlternative multipart/alternative\n"
            "    MimeInlineTextHTML text/html\n",
            r.tree);
  EXPECT_TRUE(r.attachmentNames.empty());
}

TEST(MimeAlternative, LaterPartNoClassCanShowDoesNotDisplaceIt) {
  std::string msg = Alternative(Part("text/html", "<i>first</i>") + Part("application/x-unknown-thing", "zzz"));
  Rendered r = Render(msg);
  EXPECT_NE(std::string::npos, r.output.find("<i>first</i>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("zzz"));
}

TEST(MimeAlternative, NothingDisplayableShowsNothing) {
  Rendered r = Render(Alternative(Part("application/x-one", "one") + Part("image/x-two", "two")));
  EXPECT_EQ(0, r.status);
  // With no candidate the container stays childless, and that is not an error.
  EXPECT_EQ("MimeMessage message/rfc822\n  MimeMultipartAlternative multipart/alternative\n", r.tree);
}

TEST(MimeAlternative, PreferPlaintextSkipsHtmlExceptWhenSaving) {
  std::string msg = Alternative(Part("text/plain", "plain words") + Part("text/html", "<b>html</b>") +
                                Part("text/enriched", "<bold>rich</bold>"));
  RenderSetup plain;
  plain.preferPlain = true;
  Rendered r = Render(msg, plain);
  // Both richer parts come later and would normally win; the preference passes over them and keeps
  // the first.
  EXPECT_EQ(std::string::npos, r.tree.find("MimeInlineTextHTML")) << r.tree;
  EXPECT_EQ(std::string::npos, r.tree.find("Enriched")) << r.tree;
  EXPECT_EQ(std::string::npos, r.output.find("html")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("plain words")) << r.output;
  EXPECT_NE(std::string::npos, r.tree.find("MimeInlineTextPlain text/plain")) << r.tree;
  // Only the format changes, and the preference no longer counts: the last part is chosen again.
  plain.format = nsMimeOutput_nsMimeMessageSaveAs;
  r = Render(msg, plain);
  EXPECT_NE(std::string::npos, r.tree.find("MimeInlineTextEnriched")) << r.tree;
  RenderSetup normal;
  r = Render(msg, normal);
  // The default setup also picks the enriched part, whose <bold> is written as HTML <B>.
  EXPECT_NE(std::string::npos, r.output.find("<B>rich</B>")) << r.output;
}

TEST(MimeAlternative, LargeCandidateSpillsAndComesBackWhole) {
  std::string big;
  // Adds up to roughly 349,000 bytes; finding the first and last lines below shows that both ends
  // came back.
  for (int i = 0; i < 20000; ++i) big += "<p>line " + std::to_string(i) + "</p>\n";
  Rendered r = Render(Alternative(Part("text/html", big)), RenderSetup{});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("<p>line 0</p>"));
  EXPECT_NE(std::string::npos, r.output.find("<p>line 19999</p>"));
}

TEST(MimeAlternative, SlicedInputGivesTheSamePage) {
  std::string msg = Alternative(Part("text/plain", "p") + Part("text/html", "<b>x</b> <i>y</i>", "Content-Transfer-Encoding: quoted-printable\n"));
  std::string whole = Render(msg).output;
  RenderSetup sliced;
  // Even the delimiter line "--b\n" is 4 bytes, so it never arrives in one piece.
  sliced.slice = 3;
  EXPECT_EQ(whole, Render(msg, sliced).output);
}

}  // namespace
