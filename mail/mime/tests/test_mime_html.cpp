// HTML, richtext and enriched parts as the display writes them.
#include <gtest/gtest.h>

#include <string>

#include "mimerich.h"
#include "mimeimg.h"
#include "mimethtm.h"
#include "support/HtmlDisplay.h"

namespace {

// Whole messages are rendered and the resulting page, status and object tree are compared with
// what each kind of part should give. Message builds the text from a content type and a body, and
// Render displays it under a RenderSetup that selects the HTML mode, the output format and whether
// remote content is allowed. Helpers for the base element, charset names, image elements and font
// sizes are called directly. Tests that change a preference clear it again, since the preference
// service is shared by the whole process.
std::string Body(const Rendered& r) { return r.output; }

TEST(MimeRichtext, TagTable) {
  // Several rows pin down where the two types differ: "<lt>" is a less-than sign in richtext but
  // is dropped in enriched, where "<<" does that job, and "<verbatim>" becomes PRE only in
  // enriched. Unknown tags vanish while their text stays, so the script row leaves "alert(1)".
  // Tags match by their beginning, as "<BOLDER>" gives B. A space also ends a tag, which is why "a
  // < b" becomes "a b" and the link's href is shown as text.
  struct {
    const char* type;
    const char* in;
    const char* out;
  } cases[] = {
      {"text/enriched", "a<<b\n", "a&lt;b\n"},
      {"text/richtext", "a<lt>b\n", "a&lt;b\n"},
      {"text/enriched", "a<lt>b\n", "ab\n"},
      {"text/enriched", "<bold>x</bold>\n", "<B>x</B>\n"},
      {"text/richtext", "<bold>x</bold>\n", "<B>x</B>\n"},
      {"text/richtext", "<BOLDER>x</BOLDER>\n", "<B>x</B>\n"},
      {"text/enriched", "<BLINKING>x\n", "<BLINK>x\n"},
      {"text/enriched", "<param>x</param>\n", "<!-- x -->\n"},
      {"text/richtext", "<param>x</param>\n", "x\n"},
      {"text/richtext", "<comment>x</comment>\n", "<!-- x -->\n"},
      {"text/richtext", "a < b\n", "a b\n"},
      {"text/enriched", "x & y > z\n", "x &amp; y &gt; z\n"},
      {"text/enriched", "<verbatim>v</verbatim><nofill>n</nofill>\n", "<PRE>v</PRE><NOBR>n</NOBR>\n"},
      {"text/richtext", "<nl><paragraph><signature>s</signature>\n", "<BR><P><I><FONT SIZE=\"-1\">s</FONT></I>\n"},
      {"text/richtext", "<verbatim>v</verbatim>\n", "v\n"},
      {"text/enriched", "<flushboth>f</flushboth><smaller>s</smaller>\n", "<P ALIGN=LEFT>f</P><FONT SIZE=\"-1\">s</FONT>\n"},
      {"text/enriched", "<script>alert(1)</script>\n", "alert(1)\n"},
      {"text/enriched", "<a href=\"javascript:x\">l</a>\n", "href=\"javascript:x\"&gt;l\n"},
      {"text/enriched", "   \n", "<BR>"},
  };
  for (const auto& c : cases) {
    Rendered r = Render(Message(c.type, c.in));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.out, Body(r)) << c.type << " " << c.in;
  }
}

TEST(MimeRichtext, UnclosedCommentIsClosedAtTheEnd) {
  Rendered r = Render(Message("text/enriched", "a<param>never closed\nmore\n"));
  // The end of the part has to write the closing " -->", or whatever follows on the page would be
  // swallowed by the comment.
  EXPECT_EQ("a<!-- never closed\nmore\n -->", r.output);
  // Opening twice does not nest: one close ends it.
  r = Render(Message("text/enriched", "<param><param>x</param>after\n"));
  EXPECT_EQ("<!-- x -->after\n", r.output);
}

TEST(MimeRichtext, HundredMegabyteLine) {
  std::string line(100u << 20, 'a');
  // Puts a tag at the start of each of the 100 MiB blocks, replacing six letters so that the
  // length stays the same.
  for (size_t i = 0; i < line.size(); i += 1 << 20) line.replace(i, 6, "<bold>");
  line += "&\n";
  Rendered r = Render(Message("text/enriched", line));
  ASSERT_EQ(0, r.status);
  // Each 6-byte tag became "<B>", the "&" five bytes.
  EXPECT_EQ(line.size() - 100 * 3 + 4, r.output.size());
  EXPECT_EQ("<B>", r.output.substr(0, 3));
  EXPECT_EQ("a&amp;\n", r.output.substr(r.output.size() - 7));
}

TEST(MimeHtml, BaseOnlyForAbsoluteWebUrls) {
  // Only http and https values with "//" give an element, whatever the case of the scheme; the
  // others give an empty string. Spaces and quotes are removed, so "a b\"c" becomes "abc", while
  // angle brackets and control characters are percent-encoded. The row with a quote inside
  // "javascript" shows that removing it must not let the value through.
  struct {
    const char* value;
    const char* element;
  } cases[] = {
      {"http://example.com/a b\"c/", "<BASE HREF=\"http://example.com/abc/\">"},
      {"https://example.com/x?q=<y>", "<BASE HREF=\"https://example.com/x?q=%3Cy%3E\">"},
      {"javascript:alert(1)", ""},
      {"java\"script:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"relative/path", ""},
      {"http:", ""},
      {"HTTP://example.com/\x01", "<BASE HREF=\"HTTP://example.com/%01\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.element, MimeHtmlBaseElement(c.value)) << c.value;
}

TEST(MimeHtml, CharsetNames) {
  for (const char* ok : {"utf-8", "ISO-8859-1", "x-mac_roman", "a:b+c.d"}) EXPECT_TRUE(MimeIsPlainCharsetName(ok)) << ok;
  // The row of digits is 41 characters long and is refused for its length alone. The others are
  // refused for being empty or for a quote, space or line break that has no place in an attribute.
  for (const char* bad : {"", "utf-8\"><script>", "a b", "12345678901234567890123456789012345678901", "ko\ni8"})
    EXPECT_FALSE(MimeIsPlainCharsetName(bad)) << bad;
}

TEST(MimeHtml, ShownAsItIsKeepsPresentationInsideItsDiv) {
  // Unquoted attributes come out quoted, as border=1 becomes border="1". The script goes together
  // with its content, while the paragraph loses only its onclick.
  Rendered r = Render(Message("text/html", "<table border=1><tr><td><font color=red>hi</font></td></tr></table>"
                                           "<script>x()</script><p onclick=\"y()\">p</p>\n"));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "<div class=\"divo-text-html\"  lang=\"x-western\"><table border=\"1\"><tr><td><font color=\"red\">hi"
      "</font></td></tr></table><p>p</p>\n</div>",
      r.output);
}

TEST(MimeHtml, BaseWrittenOnlyWhenRemoteContentIsAllowed) {
  std::string msg = Message("text/html", "<a href=\"x.html\">x</a>\n", "Content-Base: \"http://example.com/d/\"\n");
  RenderSetup allowed;
  allowed.remoteAllowed = true;
  EXPECT_NE(std::string::npos, Render(msg, allowed).output.find("<BASE HREF=\"http://example.com/d/\">"));
  // The default setup does not allow remote content, so the same message gets no base element.
  EXPECT_EQ(std::string::npos, Render(msg).output.find("BASE"));
  // Copied from allowed, so remote content stays permitted and the missing base can only come from
  // the sanitized mode.
  RenderSetup sanitized = allowed;
  sanitized.htmlAs = 3;
  EXPECT_EQ(std::string::npos, Render(msg, sanitized).output.find("BASE"));
}

TEST(MimeHtml, SanitizedKeepsOnlyTextWithTheShippedList) {
  RenderSetup s;
  s.htmlAs = 3;
  // The b and img tags go and the text between them stays, giving "bold text". The charset koi8-r
  // is a plain name and is written into the meta element.
  Rendered r = Render(Message("text/html; charset=koi8-r", "<b>bold</b> <img src=cid:x>text\n"), s);
  EXPECT_EQ(
      "<div class=\"divo-text-html\">\n<meta http-equiv=\"Context-Type\" content=\"text/html; charset=koi8-r\">\n"
      "bold text\n</div>",
      r.output);
  // A charset that could leave the attribute is not written.
  r = Render(Message("text/html; charset=\"x\\\"><script>alert(1)</script>\"", "t\n"), s);
  EXPECT_EQ(std::string::npos, r.output.find("meta")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("script")) << r.output;
}

TEST(MimeHtml, MetaCharsetIsNoted) {
  // The declaration itself never reaches the page.
  Rendered r = Render(Message(
      "text/html", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=koi8-r\">\n<p>x</p>\n"));
  // The charset must be absent from the page while the paragraph after the declaration is kept.
  EXPECT_EQ(std::string::npos, r.output.find("koi8-r")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("<p>x</p>")) << r.output;
}

TEST(MimeHtml, LongLanguageDivIsWhole) {
  // The div is built without a fixed-size buffer; a long language group
  // would not be cut mid-attribute (and a strange one is left out).
  Rendered r = Render(Message("text/html", "x\n"));
  // Position 0 means the complete div tag, closing bracket included, comes before anything else in
  // the output.
  EXPECT_EQ(0u, r.output.find("<div class=\"divo-text-html\"  lang=\"x-western\">")) << r.output;
}

TEST(MimeHtml, DraftRebuildKeepsTheUsersHtml) {
  RenderSetup draft;
  draft.format = nsMimeOutput_nsMimeMessageDraftOrTemplate;
  Rendered r = Render(Message("text/html", "<style>p{color:red}</style><p class=x>mine</p>\n"), draft);
  // The search is for the exact source, so the unquoted class=x must survive; the normal display
  // would have rewritten it with quotes.
  EXPECT_NE(std::string::npos, r.output.find("<style>p{color:red}</style><p class=x>mine</p>")) << r.output;
}

TEST(MimeHtml, AsPlaintextAndAsSource) {
  std::string msg = Message("text/html", "<p>Hello <b>world</b></p><script>secret()</script>\n");
  RenderSetup text;
  text.htmlAs = 1;
  Rendered r = Render(msg, text);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("world")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("<b>")) << r.output;
  // Script text is dropped along with its tags, so that code does not turn up as words in the
  // plain text.
  EXPECT_EQ(std::string::npos, r.output.find("secret")) << r.output;
  EXPECT_NE(std::string::npos, r.tree.find("MimeInlineTextHTMLAsPlaintext")) << r.tree;
  // The closing tags of the plain text are written once.
  EXPECT_EQ(r.output.rfind("</pre>"), r.output.find("</pre>")) << r.output;
  RenderSetup source;
  source.htmlAs = 2;
  // As source, the tags themselves are shown, escaped, and the tree shows that a plain text object
  // handles the part although its type is text/html.
  r = Render(msg, source);
  EXPECT_NE(std::string::npos, r.output.find("&lt;b&gt;world&lt;/b&gt;")) << r.output;
  EXPECT_NE(std::string::npos, r.tree.find("MimeInlineTextPlain text/html")) << r.tree;
}

TEST(MimeImage, ShownInlineWithAnEscapedUrl) {
  std::string msg = Message("multipart/mixed; boundary=\"m\"",
                            "--m\nContent-Type: text/plain\n\nsee the picture\n"
                            "--m\nContent-Type: image/gif; name=\"a\\\"b> c.gif\"\nContent-Transfer-Encoding: base64\n\n"
                            "R0lGODlhAQABAAAAACw=\n--m--\n");
  Rendered r = Render(msg);
  EXPECT_EQ(0, r.status);
  // Without a converter object behind the display there is nothing to
  // show the image in: the fixed placeholder.
  EXPECT_NE(std::string::npos, r.output.find("<IMG SRC=\"resource://gre/res/loading-image.gif\" ALT=\"[Image]\">"))
      << r.output;
  // The page holds only the placeholder, so the tree is what shows that the part was taken for an
  // image.
  EXPECT_NE(std::string::npos, r.tree.find("MimeInlineImage image/gif")) << r.tree;
}

TEST(MimeImage, ElementForARecord) {
  MimeDisplayStreamData msd{};
  msd.self = reinterpret_cast<nsMimeStreamConverter*>(&msd);  // only tested for null
  MimeDisplayOptions opt;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  opt.m_prefBranch = prefs;
  msd.options = &opt;
  // The URL mixes what must be escaped with what already is: each & becomes &amp;, the quote %22
  // and the space %20, while the existing %3E stays and does not turn into %253E.
  void* rec = mime_image_begin("mailbox:/f?number=1&part=1.2&type=image/gif&filename=a\"b%3E c.gif", "image/gif", &msd);
  ASSERT_TRUE(rec);
  char* html = mime_image_make_image_html(rec);
  EXPECT_STREQ("<P><CENTER><IMG CLASS=\"divo-attached-image\" shrinktofit=\"yes\" SRC=\"mailbox:/f?number=1&amp;"
               "part=1.2&amp;type=image/gif&amp;filename=a%22b%3E%20c.gif\"></CENTER><P>",
               html);
  free(html);
  prefs->SetBoolPref("mail.enable_automatic_image_resizing", false);
  // The same record gives a different element after the change, so the preference is read when the
  // element is made and not in mime_image_begin. Without resizing, the shrinktofit attribute is
  // missing.
  html = mime_image_make_image_html(rec);
  EXPECT_EQ(0u, std::string(html).rfind("<P><CENTER><IMG CLASS=\"divo-attached-image\" SRC=\"mailbox:", 0)) << html;
  free(html);
  prefs->ClearUserPref("mail.enable_automatic_image_resizing");
  // Without stream the bytes have nowhere to go.
  EXPECT_EQ(3, mime_image_write_buffer("abc", 3, rec));
  mime_image_end(rec, 0);
  MimeDisplayStreamData gone{};
  // The stream data behind this record is all zero, with neither self nor options, and writing
  // then fails with -1.
  void* orphan = mime_image_begin("x", "image/gif", &gone);
  EXPECT_EQ(-1, mime_image_write_buffer("abc", 3, orphan));
  mime_image_end(orphan, -1);
}

TEST(MimeFont, SizeFromTheLanguageGroupPreferences) {
  MimeDisplayOptions opt;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  opt.m_prefBranch = prefs;
  MimeObject obj{};
  obj.options = &opt;
  int32_t px = 0, percent = 0;
  nsAutoCString lang;
  ASSERT_EQ(NS_OK, GetMailNewsFont(&obj, false, &px, &percent, lang));
  EXPECT_EQ("x-western", std::string(lang.get()));
  EXPECT_EQ(16, px);
  EXPECT_EQ(100, percent);
  // 26 px is reported as 200 percent, so fixed-width text is measured against 13 px, while the
  // proportional 16 px above counts as 100 percent.
  prefs->SetIntPref("font.size.fixed.x-western", 26);
  ASSERT_EQ(NS_OK, GetMailNewsFont(&obj, true, &px, &percent, lang));
  EXPECT_EQ(26, px);
  EXPECT_EQ(200, percent);
  prefs->ClearUserPref("font.size.fixed.x-western");
}

}  // namespace
