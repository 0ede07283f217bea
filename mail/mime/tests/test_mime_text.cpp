// The text leaves: line step, ROT13, charset choice and the detection
// dam, plain text with quote levels and signature, and flowed text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mimeextb.h"
#include "mimesun.h"
#include "mimetext.h"
#include "mimetpfl.h"
#include "mimetpla.h"
#include "mimeunty.h"
#include "mozITXTToHTMLConv.h"
#include "nsIComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsIFactory.h"
#include "nsIPrefLocalizedString.h"
#include "test_mime_text_harness.h"

namespace {

// What a text part wrote between its opening "<pre wrap>" and its end.
std::string PlainBody(const std::string& out) {
  // The result starts behind the 10 characters of "<pre wrap>". Without that tag the whole output
  // comes back after "<no pre>", so a failed comparison shows it.
  size_t start = out.find("<pre wrap>");
  if (start == std::string::npos) return "<no pre>" + out;
  std::string body = out.substr(start + 10);
  // The order matters: a display page ends in "</pre></div>", so the div has to go first for the
  // pre to be at the end. Each is removed once at most, which leaves a signature's own "</div>" in
  // place.
  for (const std::string end : {"</div>", "</pre>"})
    if (body.size() >= end.size() && body.compare(body.size() - end.size(), end.size(), end) == 0)
      body.resize(body.size() - end.size());
  return body;
}

// What a flowed part wrote inside its div.
std::string FlowedBody(const std::string& out) {
  size_t start = out.find("<div class=\"divo-text-flowed\"");
  if (start == std::string::npos) return "<no div>" + out;
  // The style and lang attributes vary, so the body starts after the ">" that ends the opening
  // tag.
  start = out.find('>', start) + 1;
  std::string body = out.substr(start);
  if (body.size() >= 6 && body.compare(body.size() - 6, 6, "</div>") == 0) body.resize(body.size() - 6);
  return body;
}

// The class depends on more than the type. With format=flowed the flowed class is chosen for the
// body display but not for the filter or attachment output, and unknown text types fall back to
// the plain class unless an exact match is asked for, which gives null.
TEST(MimeTextDispatch, TextClasses) {
  MimeHeaders* flowed = MimeHeaders_new();
  const char kFlowed[] = "Content-Type: text/plain; format=Flowed\n";
  MimeHeaders_parse_line(kFlowed, sizeof kFlowed - 1, flowed);
  MimeHeaders_parse_line("\n", 1, flowed);
  MimeDisplayOptions opt;
  struct {
    const char* type;
    MimeHeaders* headers;
    int format;
    bool exact;
    MimeObjectClass* clazz;
  } cases[] = {
      {"text/plain", flowed, nsMimeOutput_nsMimeMessageBodyDisplay, false,
       &mimeInlineTextPlainFlowedClass.text.leaf.object},
      {"text/plain", flowed, nsMimeOutput_nsMimeMessageFilterSniffer, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"text/plain", flowed, nsMimeOutput_nsMimeMessageAttach, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"text/plain", nullptr, nsMimeOutput_nsMimeMessageBodyDisplay, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"text/x-unknown", nullptr, 2, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"text/x-unknown", nullptr, 2, true, nullptr},
      {"message/x-other", nullptr, 2, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"message/external-body", nullptr, 2, false, &mimeExternalBodyClass.object},
      {"x-sun-attachment", nullptr, 2, false, &mimeSunAttachmentClass.multipart.container.object},
      {"application/pgp", nullptr, 2, false, &mimeInlineTextPlainClass.text.leaf.object},
      {"text", nullptr, 2, false, &mimeUntypedTextClass.container.object},
      {"", nullptr, 2, false, &mimeUntypedTextClass.container.object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " in " + std::to_string(c.format));
    opt.format_out = c.format;
    EXPECT_EQ(c.clazz, mime_find_class(c.type, c.headers, &opt, c.exact));
  }
  {
    // Flowed support turned off by preference: the headers and format that gave the flowed class
    // in the first row now give the plain one.
    ScopedPref off("mailnews.display.disable_format_flowed_support", true);
    opt.format_out = nsMimeOutput_nsMimeMessageBodyDisplay;
    opt.m_prefBranch = Prefs();
    EXPECT_EQ(&mimeInlineTextPlainClass.text.leaf.object, mime_find_class("text/plain", flowed, &opt, false));
  }
  MimeHeaders_free(flowed);
}

// Pins where classes drop out as the level rises: the Sun class is allowed at 2 and refused at 3,
// untyped text is allowed at 99 and refused at 100, and plain and flowed text pass at 100.
TEST(MimeTextDispatch, RestrictionLevels) {
  MimeObjectClass* plain = &mimeInlineTextPlainClass.text.leaf.object;
  MimeObjectClass* untyped = &mimeUntypedTextClass.container.object;
  MimeObjectClass* sun = &mimeSunAttachmentClass.multipart.container.object;
  MimeObjectClass* extb = &mimeExternalBodyClass.object;
  for (MimeObjectClass* c : {plain, untyped, sun, extb}) mime_classinit(c);
  EXPECT_TRUE(mime_is_allowed_class(sun, 2));
  EXPECT_FALSE(mime_is_allowed_class(sun, 3));
  EXPECT_FALSE(mime_is_allowed_class(extb, 3));
  EXPECT_TRUE(mime_is_allowed_class(untyped, 99));
  EXPECT_FALSE(mime_is_allowed_class(untyped, 100));
  EXPECT_TRUE(mime_is_allowed_class(plain, 100));
  EXPECT_TRUE(mime_is_allowed_class(&mimeInlineTextPlainFlowedClass.text.leaf.object, 100));
}

TEST(MimeText, Rot13) {
  // A writable array, because rot13_line rotates the line in place.
  char line[] = "Hello, World 42\n";
  // The method is called straight from the class struct, so the class has to be initialised first.
  mime_classinit(&mimeInlineTextPlainClass.text.leaf.object);
  ASSERT_EQ(0, mimeInlineTextPlainClass.text.rot13_line(nullptr, line, sizeof line - 1));
  EXPECT_STREQ("Uryyb, Jbeyq 42\n", line);
  EXPECT_EQ(MIME_ERROR, mimeInlineTextPlainClass.text.rot13_line(nullptr, nullptr, 3));
  TextSetup t;
  t.rot13 = true;
  const std::string msg = TextMessage("text/plain; charset=us-ascii", "Hello 123\n");
  ParseResult r = RunText(msg, t);
  EXPECT_EQ("Uryyb 123\n", PlainBody(r.output));
  // The rotation works on a copy: the message's own bytes stay as they were.
  EXPECT_NE(std::string::npos, msg.find("Hello 123"));
}

// Style 1 is bold, 2 italic and 3 both; size 1 is large and 2 small. A value outside these, such
// as style 9, adds nothing, and an empty color counts as none. The size and style rules end in a
// space, the color rule does not.
TEST(MimeText, PrefixCss) {
  struct {
    int32_t size, style;
    const char* color;
    const char* css;
  } cases[] = {
      {0, 0, nullptr, ""},
      {0, 1, nullptr, "font-weight: bold; "},
      {0, 2, "", "font-style: italic; "},
      {1, 3, nullptr, "font-weight: bold; font-style: italic; font-size: large; "},
      {2, 9, "#f00", "font-size: small; color: #f00;"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.css, MimeTextBuildPrefixCSS(c.size, c.style, c.color));
}

// ---- plain text

TEST(MimeTextPlain, QuoteLevels) {
  // PlainBody cuts behind the first "<pre wrap>", so the leading "</pre>" closes that one. When
  // the depth changes, the pre is closed, as many blockquotes are opened or closed as the levels
  // differ, and a new pre starts. "> > a" then "b" goes from 2 to 0: two closings, then a pre with
  // "<!---->".
  struct {
    const char* body;
    const char* html;
  } cases[] = {
      {"> > a\nb\n",
       "</pre><blockquote type=cite><blockquote type=cite><pre wrap><span class=\"divo-txt-citetags\">&gt; &gt; "
       "</span>a\n</pre></blockquote></blockquote><pre wrap><!---->b\n"},
      {"> a\n>> b\n> c\n",
       "</pre><blockquote type=cite><pre wrap><span class=\"divo-txt-citetags\">&gt; </span>a\n"
       "</pre><blockquote type=cite><pre wrap><span class=\"divo-txt-citetags\">&gt;&gt; </span>b\n"
       "</pre></blockquote><pre wrap><span class=\"divo-txt-citetags\">&gt; </span>c\n"
       "</pre></blockquote>"},
      {"a <b> & c\n", "a &lt;b&gt; &amp; c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.html, PlainBody(RunText(TextMessage("text/plain; charset=UTF-8", c.body)).output));
  }
}

TEST(MimeTextPlain, QuotedStyleFromPreferences) {
  // The two preferences end up in the blockquote's style attribute, in the form PrefixCss checks.
  ScopedPref style("mail.quoted_style", 1);
  ScopedPref color("mail.citation_color", "blue");
  std::string out = RunText(TextMessage("text/plain", "> a\n")).output;
  EXPECT_NE(std::string::npos, out.find("<blockquote type=cite style=\"font-weight: bold; color: blue;\">"));
  // Quoting output takes no styling.
  TextSetup q;
  // The preferences are still set here, so it is the output type that removes the style.
  q.format = nsMimeOutput_nsMimeMessageQuoting;
  out = RunText(TextMessage("text/plain", "> a\n"), q).output;
  EXPECT_NE(std::string::npos, out.find("<blockquote type=cite><pre wrap>"));
}

TEST(MimeTextPlain, OpeningFollowsOptions) {
  TextSetup t;
  t.wrap = false;
  std::string out = RunText(TextMessage("text/plain", "x\n"), t).output;
  // The body display adds the mail font size of the part's language group.
  EXPECT_EQ(0u, out.find("<div class=\"divo-text-plain\" wrap=false graphical-quote=true "
                         "style=\"font-family: -divo-fixed; font-size: 13px;\" lang=\"x-western\"><pre wrap>"))
      << out;
  TextSetup print;
  print.format = nsMimeOutput_nsMimeMessagePrintOutput;
  EXPECT_NE(std::string::npos, RunText(TextMessage("text/plain", "x\n"), print).output.find("font-size: 13px;"));
  // A language group without a font size preference gets none.
  out = RunText(TextMessage("text/plain; charset=UTF-8", "x\n"), t).output;
  // Position 0 means that the output begins with this tag. UTF-8 gets neither size nor lang,
  // unlike the part without a charset above, which counts as x-western.
  EXPECT_EQ(0u, out.find("<div class=\"divo-text-plain\" wrap=false graphical-quote=true "
                         "style=\"font-family: -divo-fixed\"><pre wrap>"))
      << out;
  TextSetup q;
  q.format = nsMimeOutput_nsMimeMessageQuoting;
  EXPECT_EQ("<pre wrap>x\n</pre>", RunText(TextMessage("text/plain", "x\n"), q).output);
}

TEST(MimeTextFlowed, OpeningCarriesTheMailFont) {
  std::string out = RunText(TextMessage("text/plain; format=flowed", "x\n")).output;
  EXPECT_EQ(0u, out.find("<div class=\"divo-text-flowed\" style=\"font-family: -divo-fixed; font-size: 13px;\" "
                         "lang=\"x-western\">"))
      << out;
}

// A line of exactly "-- " opens the signature, which gets its own div in the display and is
// dropped when quoting.
TEST(MimeTextPlain, Signature) {
  const std::string msg = TextMessage("text/plain", "body\n-- \nMe\n");
  EXPECT_EQ("body\n<div class=\"divo-txt-sig\">-- \nMe\n</div>", PlainBody(RunText(msg).output));
  TextSetup q;
  q.format = nsMimeOutput_nsMimeMessageQuoting;
  EXPECT_EQ("<pre wrap>body\n</pre>", RunText(msg, q).output);
  // Not a separator: "--" without the space, or text after it.
  EXPECT_EQ("--\n-- x\n", PlainBody(RunText(TextMessage("text/plain", "--\n-- x\n")).output));
}

TEST(MimeTextPlain, RecognitionFlagsPerOutputType) {
  const std::string msg = TextMessage("text/plain", "see http://example.org/ :-)\n");
  TextSetup t;
  // Both kinds of recognition are on. The display turns the address into a link; quoting must
  // leave the address and the smiley as typed.
  t.whattodo = mozITXTToHTMLConv::kURLs | mozITXTToHTMLConv::kGlyphSubstitution;
  std::string display = RunText(msg, t).output;
  EXPECT_NE(std::string::npos, display.find("<a "));
  t.format = nsMimeOutput_nsMimeMessageQuoting;
  std::string quoting = RunText(msg, t).output;
  EXPECT_EQ(std::string::npos, quoting.find("<a "));
  EXPECT_NE(std::string::npos, quoting.find("http://example.org/ :-)"));
}

TEST(MimeTextPlain, RawTextPassesUnchanged) {
  TextSetup t;
  t.format = nsMimeOutput_nsMimeMessageFilterSniffer;
  // Neither escaping nor quote markup is applied for the filter, so "<b>" and "> c" appear as
  // sent.
  std::string out = RunText(TextMessage("text/plain", "a <b>\n> c\n"), t).output;
  EXPECT_NE(std::string::npos, out.find("a <b>\n> c\n"));
}

// The user's charset forced: the bytes are not converted, but they are
// still text, never markup.
TEST(MimeTextPlain, ForcedCharsetIsEscaped) {
  TextSetup t;
  t.forceUserCharset = true;
  std::string out = RunText(TextMessage("text/plain", "<script>alert(1)</script> \xe9\n"), t).output;
  EXPECT_EQ(std::string::npos, out.find("<script>"));
  EXPECT_NE(std::string::npos, out.find("&lt;script&gt;alert(1)&lt;/script&gt; \xe9\n"));
  // Inside an ISO-2022-JP double-byte run '<' and '&' are halves of
  // characters and stay as they are.
  std::string jis = "\x1b$B<&\x1b(B<\n";
  out = RunText(TextMessage("text/plain", jis), t).output;
  EXPECT_NE(std::string::npos, out.find("\x1b$B<&\x1b(B&lt;\n"));
}

TEST(MimeTextFlowed, ForcedCharsetIsEscaped) {
  TextSetup t;
  t.forceUserCharset = true;
  std::string out = RunText(TextMessage("text/plain; format=flowed", "<script>x</script> \xe9\n"), t).output;
  EXPECT_EQ(std::string::npos, out.find("<script>"));
  EXPECT_NE(std::string::npos, out.find("&lt;script&gt;x&lt;/script&gt; \xe9<br>"));
}

// Saving as a file keeps the part's own charset: the text is read from it
// and written back in it.
TEST(MimeTextPlain, SaveAsKeepsThePartCharset) {
  TextSetup t;
  t.format = nsMimeOutput_nsMimeMessageSaveAs;
  std::string out = RunText(TextMessage("text/plain; charset=ISO-8859-2", "\xb1 <x> > q\n> quoted\n"), t).output;
  EXPECT_EQ(0u, out.find("<div class=\"divo-text-plain\" style=\"font-family: -divo-fixed\"><pre wrap>"));
  EXPECT_NE(std::string::npos, out.find("\xb1 &lt;x&gt; &gt; q\n"));
  // The quote mark is left out when saving, and no citetags span is written.
  EXPECT_NE(std::string::npos, out.find("<blockquote type=cite><pre wrap>quoted\n"));
  out = RunText(TextMessage("text/plain; charset=ISO-8859-2; format=flowed", "\xb1\xe6 \nnext\n"), t).output;
  EXPECT_NE(std::string::npos, out.find("\xb1\xe6 next<br>"));
}

// A factory that makes nothing, put in place of the text converter.
class NoFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID, void** aResult) override {
    *aResult = nullptr;
    // A null result with a failure code, so creating the converter fails.
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~NoFactory() = default;
};
NS_IMPL_ISUPPORTS(NoFactory, nsIFactory)

class WithoutTextConverter {
 public:
  // Registers NoFactory under its own class ID but the converter's contract ID. Whoever asks by
  // contract ID then reaches the factory that makes nothing.
  WithoutTextConverter() {
    NS_GetComponentRegistrar(getter_AddRefs(mRegistrar));
    mFactory = new NoFactory();
    mRegistrar->RegisterFactory(kNoCID, "no converter", MOZ_TXTTOHTMLCONV_CONTRACTID, mFactory);
  }
  // Undoes this in two steps: NoFactory is removed, then the contract ID is pointed back at the
  // converter's own class ID. A null factory keeps the one already registered for that class.
  ~WithoutTextConverter() {
    mRegistrar->UnregisterFactory(kNoCID, mFactory);
    static const nsCID kConverter = MOZ_TXTTOHTMLCONV_CID;
    mRegistrar->RegisterFactory(kConverter, "Text to HTML converter", MOZ_TXTTOHTMLCONV_CONTRACTID, nullptr);
  }

 private:
  // Different from the converter's class ID, so the real registration is never overwritten.
  static constexpr nsCID kNoCID = {0x5d0b1f44, 0x1c2e, 0x4a57, {0x8b, 0x39, 0x66, 0x0e, 0x2a, 0x71, 0x90, 0x13}};
  nsCOMPtr<nsIComponentRegistrar> mRegistrar;
  nsCOMPtr<nsIFactory> mFactory;
};

TEST(MimeTextPlain, WithoutConverterTextIsEscaped) {
  {
    // Lives to the end of this block; the converter must be back before the check after it.
    WithoutTextConverter none;
    std::string out = RunText(TextMessage("text/plain", "<img src=x onerror=y> & z\n")).output;
    // Without the converter, text still must not turn into markup: "<", ">" and "&" are escaped in
    // both plain and flowed output.
    EXPECT_EQ("&lt;img src=x onerror=y&gt; &amp; z\n", PlainBody(out));
    out = RunText(TextMessage("text/plain; format=flowed", "<img src=x> \nnext\n")).output;
    EXPECT_EQ(std::string::npos, out.find("<img"));
    EXPECT_NE(std::string::npos, out.find("&lt;img src=x&gt; next<br>"));
  }
  // The converter is back for the tests that follow.
  EXPECT_NE(std::string::npos, RunText(TextMessage("text/plain", "> a\n")).output.find("divo-txt-citetags"));
}

// ---- flowed text

TEST(MimeTextFlowed, SoftBreaksStuffingAndDelSp) {
  // A line ending in a space flows into the next: "abc " and "def" give "abc def", or "abcdef"
  // with DelSp, which drops that space. One leading space is stuffing and goes away, so " >x" is
  // text and not a quote. A tab counts as four spaces, "-- " does not flow, and inside a quote it
  // opens no signature.
  struct {
    const char* params;
    const char* body;
    const char* html;
  } cases[] = {
      {"", "abc \r\ndef\r\n", "abc def<br>"},
      {"; delsp=yes", "abc \r\ndef\r\n", "abcdef<br>"},
      {"; DelSp=YES", "abc \ndef\n", "abcdef<br>"},
      {"", " >x\n", "&gt;x<br>"},
      {"", " From here\n", "From&nbsp;here<br>"},
      {"", "> q1 \n> q2\nback\n", "<blockquote type=cite>q1 q2<br></blockquote>back<br>"},
      {"", ">> deep\nflat\n", "<blockquote type=cite><blockquote type=cite>deep<br></blockquote></blockquote>flat<br>"},
      {"", "a  b\tc\n", "a&nbsp;&nbsp;b&nbsp;&nbsp;&nbsp;&nbsp;c<br>"},
      {"", "<b>bold</b> \n", "&lt;b&gt;bold&lt;/b&gt; "},
      {"", "text\n-- \nMe\n",
       "text<br><div class=\"divo-txt-sig\"><span class=\"divo-txt-tag\">--&nbsp;<br></span>Me<br></div>"},
      {"", "> -- \n", "<blockquote type=cite>--&nbsp;<br></blockquote>"},
      // Each line's page is its own, whatever the longer line before it left.
      {"", "a first line longer than the rest\nab\n\nc\n",
       "a&nbsp;first&nbsp;line&nbsp;longer&nbsp;than&nbsp;the&nbsp;rest<br>ab<br><br>c<br>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.params) + " | " + c.body);
    TextSetup t;
    // With wrapping off, spaces inside a line show up as "&nbsp;", while the space at a soft break
    // stays plain; this lets the rows tell them apart.
    t.wrap = false;
    std::string out = RunText(TextMessage(std::string("text/plain; format=flowed") + c.params, c.body), t).output;
    EXPECT_EQ(c.html, FlowedBody(out));
  }
}

TEST(MimeTextFlowed, WrappingKeepsPlainSpaces) {
  TextSetup t;
  t.wrap = true;
  EXPECT_EQ("a b<br>", FlowedBody(RunText(TextMessage("text/plain; format=flowed", "a b\n"), t).output));
  t.wrap = false;
  EXPECT_EQ("a&nbsp;b<br>", FlowedBody(RunText(TextMessage("text/plain; format=flowed", "a b\n"), t).output));
}

TEST(MimeTextFlowed, QuotingDropsSignature) {
  TextSetup q;
  q.format = nsMimeOutput_nsMimeMessageQuoting;
  EXPECT_EQ("body<br>", RunText(TextMessage("text/plain; format=flowed", "body\n-- \nMe\n"), q).output);
}

TEST(MimeTextFlowed, WhiteSpaceRule) {
  // Without all, a run keeps its last space plain and the rest become "&nbsp;", so the line can
  // still break there; a space at the very start is hard. With a tab counted as four, " \t" is
  // five places: four hard ones and a plain one. With all, spaces in text are hard, but those
  // inside a tag stay, even after a ">" within a quoted attribute.
  struct {
    const char* in;
    bool all;
    const char* out;
  } cases[] = {
      {" a b", false, "&nbsp;a b"},
      {"a  b", false, "a&nbsp; b"},
      {"a b", true, "a&nbsp;b"},
      {"a\tb", false, "a&nbsp;&nbsp;&nbsp; b"},
      {"a \tb c ", false, "a&nbsp;&nbsp;&nbsp;&nbsp; b c "},
      {"a\r\n", false, "a\n"},
      {"<a href=\"x y\">l i</a> z", true, "<a href=\"x y\">l&nbsp;i</a>&nbsp;z"},
      {"<a title='q > r'>x</a>", true, "<a title='q > r'>x</a>"},
  };
  for (const auto& c : cases) {
    nsString out;
    MimeFlowedWhiteSpace(NS_ConvertUTF8toUTF16(nsCString(c.in)), c.all, out);
    EXPECT_EQ(c.out, NS_ConvertUTF16toUTF8(out)) << c.in;
  }
}

// Two flowed parts parsed side by side keep their own quote depth.
TEST(MimeTextFlowed, StatePerObject) {
  std::string msg =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; format=flowed\n\n>> a\n"
      "--b\nContent-Type: text/plain; format=flowed\n\nb\n--b--\n";
  std::string out = RunText(msg).output;
  size_t second = out.find("divo-text-flowed", out.find("divo-text-flowed") + 1);
  ASSERT_NE(std::string::npos, second);
  // Catches quote depth leaking from the first part: no blockquote tag, opening or closing, may
  // follow the second div.
  EXPECT_EQ(std::string::npos, out.find("blockquote", second));
  EXPECT_EQ(2u, [&] {
    size_t n = 0;
    for (size_t p = out.find("</blockquote>"); p != std::string::npos; p = out.find("</blockquote>", p + 1)) ++n;
    return n;
  }());
}

// ---- charsets

TEST(MimeTextCharset, DeclaredOverriddenAndDefault) {
  const std::string latin2 = TextMessage("text/plain; charset=ISO-8859-2", "\xb1\xe6\n");  // ą ć
  EXPECT_EQ("\xc4\x85\xc4\x87\n", PlainBody(RunText(latin2).output));
  TextSetup over;
  // overrideCharset makes the default win over the declared charset: the same two bytes now read
  // as "±æ".
  over.defaultCharset = "ISO-8859-1";
  over.overrideCharset = true;
  EXPECT_EQ("\xc2\xb1\xc3\xa6\n", PlainBody(RunText(latin2, over).output));
  // Undeclared: the options' default charset.
  TextSetup def;
  def.defaultCharset = "KOI8-R";
  EXPECT_EQ("\xd0\x9c\n", PlainBody(RunText(TextMessage("text/plain", "\xed\n"), def).output));
  // The Sun header names the charset of a part without one.
  EXPECT_EQ("\xc4\x85\n",
            PlainBody(RunText("Subject: t\nContent-Type: text/plain\nX-Sun-Charset: ISO-8859-2\n\n\xb1\n").output));
}

// Read in a single-byte charset, C3 and A9 would become two characters of their own; as UTF-8 the
// bytes come out unchanged.
TEST(MimeTextCharset, UnknownCharsetReadsAsUtf8) {
  std::string out = RunText(TextMessage("text/plain; charset=x-no-such-charset", "caf\xc3\xa9\n")).output;
  EXPECT_EQ("caf\xc3\xa9\n", PlainBody(out));
}

TEST(MimeTextCharset, InvalidBytesBecomeReplacementCharacters) {
  // FF can start no sequence, and C3 needs a continuation byte that "(" is not. Each gives one
  // U+FFFD, and the "(" survives. The literal is split after \xff because "b" would be read as
  // another hex digit.
  std::string out = RunText(TextMessage("text/plain; charset=UTF-8", "a\xff" "b\xc3(c\n")).output;
  EXPECT_EQ("a\xef\xbf\xbd" "b\xef\xbf\xbd(c\n", PlainBody(out));
}

// An HTML part's declaration is found in any case and at any place in
// its line, past letters that only start like it; the lines after it are
// read in its charset.
TEST(MimeTextCharset, HtmlMetaCharsetFoundAtEveryOffset) {
  const char* const metas[] = {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=koi8-r\">",
                               "<meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET=koi8-r\">",
                               "<mEtA Http-Equiv=\"Content-Type\" cOnTeNt=\"text/html; ChArSeT=koi8-r\">"};
  const std::string koi8 = "<p>\xc1\xc2</p>\n";  // "аб"
  const std::string utf8 = "\xd0\xb0\xd0\xb1";
  for (const char* meta : metas)
    for (size_t pad = 0; pad < 18; ++pad)
      for (const char* filler : {" ", "m", "Mx e "}) {
        // Repeats the filler to at least pad characters and then cuts it to exactly pad: for 7,
        // "Mx e " becomes "Mx e Mx". Over 0 to 17 the declaration starts at 18 offsets, some of
        // them behind letters that begin like "meta".
        std::string lead;
        while (lead.size() < pad) lead += filler;
        lead.resize(pad);
        // The declaration ends its line because the new charset is applied from the next line on.
        std::string body = lead + meta + "\n" + koi8;
        SCOPED_TRACE(body);
        EXPECT_NE(std::string::npos, RunText(TextMessage("text/html", body)).output.find(utf8));
      }
  // Without one, or with one cut before its charset, the bytes are read otherwise.
  EXPECT_EQ(std::string::npos, RunText(TextMessage("text/html", "<meta name=\"m\">\n" + koi8)).output.find(utf8));
  EXPECT_EQ(std::string::npos,
            RunText(TextMessage("text/html", "<meta http-equiv=\"Content-Type\" content=\"text/html\">\n" + koi8))
                .output.find(utf8));
}

TEST(MimeTextCharset, MetaCharsetSwitchesTheDecoder) {
  // The HTML class reports a META charset; an overridable part follows it.
  static MimeObject* sTarget = nullptr;
  // The previous proc is kept and put back at the end, as this one hook serves all text objects.
  MimeTextMetaCharsetProc previous = MimeInlineText_set_meta_charset_proc(
      [](MimeObject* obj) -> const char* { return obj == sTarget ? "koi8-r" : nullptr; });
  MimeDisplayOptions opt;
  opt.charset_conversion_fn = MIME_ConvertCharset;
  opt.write_html_p = true;
  std::string written;
  opt.output_fn = [](const char* buf, int32_t size, void* closure) {
    static_cast<std::string*>(closure)->append(buf, size);
    return 0;
  };
  opt.output_closure = &written;
  MimeHeaders* h = MimeHeaders_new();
  const char kCT[] = "Content-Type: text/plain\n";
  MimeHeaders_parse_line(kCT, sizeof kCT - 1, h);
  MimeHeaders_parse_line("\n", 1, h);
  MimeObject* obj = mime_new(&mimeInlineTextPlainClass.text.leaf.object, h, "text/plain");
  ASSERT_NE(nullptr, obj);
  // The options come before parse_begin, which already writes the opening through output_fn.
  obj->options = &opt;
  ASSERT_EQ(0, obj->clazz->parse_begin(obj));
  // Set after parse_begin, so the part starts without a charset and learns of "koi8-r" while its
  // first line is handled.
  sTarget = obj;
  const char kLine[] = "\xf0\xd2\xc9\xd7\xc5\xd4\n";  // "Привет" in KOI8-R
  ASSERT_EQ(0, obj->clazz->parse_buffer(kLine, sizeof kLine - 1, obj));
  ASSERT_EQ(0, obj->clazz->parse_eof(obj, false));
  EXPECT_STREQ("koi8-r", reinterpret_cast<MimeInlineText*>(obj)->charset);
  EXPECT_NE(std::string::npos, written.find("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n")) << written;
  MimeInlineText_set_meta_charset_proc(previous);  // the HTML class's, when it is there
  sTarget = nullptr;
  // The object goes first, while the headers and options it was made with still exist.
  mime_free(obj);
  MimeHeaders_free(h);
  MimeParseState_free(opt.state);
  opt.state = nullptr;
}

// An undeclared part is held back while its charset is detected: up to
// 1,024 lines or 8,192 bytes, then everything is let through at once.
class DamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nsCOMPtr<nsIPrefLocalizedString> detector = do_CreateInstance(NS_PREFLOCALIZEDSTRING_CONTRACTID);
    ASSERT_TRUE(detector);
    nsString name = NS_ConvertUTF8toUTF16(nsCString("universal_charset_detector"));
    detector->SetData(name.c_str());
    // The detector preference is a localized string, so it is set as a complex value and not as
    // plain text.
    ASSERT_EQ(NS_OK, Prefs()->SetComplexValue("intl.charset.detector", NS_GET_IID(nsIPrefLocalizedString), detector));
    opt.m_prefBranch = Prefs();
    opt.charset_conversion_fn = MIME_ConvertCharset;
    opt.write_html_p = true;
    opt.output_fn = [](const char* buf, int32_t size, void* closure) {
      static_cast<std::string*>(closure)->append(buf, size);
      return 0;
    };
    opt.output_closure = &written;
    h = MimeHeaders_new();
    const char kCT[] = "Content-Type: text/plain\n";
    MimeHeaders_parse_line(kCT, sizeof kCT - 1, h);
    MimeHeaders_parse_line("\n", 1, h);
    obj = mime_new(&mimeInlineTextPlainClass.text.leaf.object, h, "text/plain");
    ASSERT_NE(nullptr, obj);
    obj->options = &opt;
    ASSERT_EQ(0, obj->clazz->parse_begin(obj));
    // parse_begin has already written the opening tag; Text() subtracts this length, so 0 means
    // that no text got through.
    opening = written.size();
  }
  void TearDown() override {
    // Later tests would otherwise run with the detector switched on.
    Prefs()->ClearUserPref("intl.charset.detector");
    mime_free(obj);
    MimeHeaders_free(h);
    MimeParseState_free(opt.state);
    opt.state = nullptr;
  }
  int Feed(const std::string& s) { return obj->clazz->parse_buffer(s.data(), static_cast<int32_t>(s.size()), obj); }
  size_t Text() const { return written.size() - opening; }

  MimeDisplayOptions opt;
  std::string written;
  MimeHeaders* h = nullptr;
  MimeObject* obj = nullptr;
  size_t opening = 0;
};

TEST_F(DamTest, HoldsTheFirst1024Lines) {
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(0, Feed("x\n"));
  EXPECT_EQ(0u, Text());
  EXPECT_TRUE(reinterpret_cast<MimeInlineText*>(obj)->inputAutodetect);
  ASSERT_EQ(0, Feed("y\n"));
  EXPECT_FALSE(reinterpret_cast<MimeInlineText*>(obj)->inputAutodetect);
  std::string all;
  for (int i = 0; i < 1024; ++i) all += "x\n";
  EXPECT_NE(std::string::npos, written.find(all + "y\n"));
}

TEST_F(DamTest, HoldsAt8192Bytes) {
  std::string line(99, 'a');
  line += '\n';
  for (int i = 0; i < 81; ++i) ASSERT_EQ(0, Feed(line));  // 8,100 bytes
  EXPECT_EQ(0u, Text());
  ASSERT_EQ(0, Feed(line));  // would pass 8,192
  // The 82 lines of 100 bytes make 8,200; nothing may be left behind, at far fewer than 1,024
  // lines.
  EXPECT_GT(Text(), 82u * 100u - 1);
}

TEST_F(DamTest, ShortPartIsWrittenAtTheEnd) {
  ASSERT_EQ(0, Feed("\xcf\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2\n"));
  EXPECT_EQ(0u, Text());
  ASSERT_EQ(0, obj->clazz->parse_eof(obj, false));
  // The end of the part has to let the held text out. Just its presence is checked, not the
  // charset the detector settled on.
  EXPECT_GT(Text(), 0u);
}

// ---- hostile input, bounded in time and memory

TEST(MimeTextHostile, LongLineWithoutBreaks) {
  std::string body(50 * 1024 * 1024, 'a');
  // 50 MiB in one line, with a space before each run of 96 letters.
  for (size_t i = 0; i < body.size(); i += 97) body[i] = ' ';
  ParseResult r = RunText(TextMessage("text/plain; charset=ISO-8859-1", body));
  EXPECT_EQ(0, r.status);
  EXPECT_GE(r.output.size(), body.size());
  // The text keeps its tail: the last 1,000 bytes and a line end stand right before the closing
  // tags.
  EXPECT_EQ(body.substr(body.size() - 1000) + "\n", r.output.substr(r.output.find("</pre></div>") - 1001, 1001));
  r = RunText(TextMessage("text/plain; format=flowed; charset=ISO-8859-1", body));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(body.substr(body.size() - 1000) + "<br></div>", r.output.substr(r.output.size() - 1010));
}

TEST(MimeTextHostile, TenThousandQuoteLevels) {
  std::string deep(10000, '>');
  // The "y" line drops from 10,000 levels to none, which makes the part close each blockquote it
  // opened.
  ParseResult r = RunText(TextMessage("text/plain", deep + " x\ny\n"));
  EXPECT_EQ(0, r.status);
  size_t opens = 0, closes = 0;
  for (size_t p = r.output.find("<blockquote"); p != std::string::npos; p = r.output.find("<blockquote", p + 1)) ++opens;
  for (size_t p = r.output.find("</blockquote>"); p != std::string::npos; p = r.output.find("</blockquote>", p + 1))
    ++closes;
  EXPECT_EQ(10000u, opens);
  EXPECT_EQ(10000u, closes);
  r = RunText(TextMessage("text/plain; format=flowed", deep + " x\n"));
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("x<br>"));
}

TEST(MimeTextHostile, TenMegabyteFlowedParagraph) {
  std::string body;
  body.reserve(11 * 1024 * 1024);
  while (body.size() < 10 * 1024 * 1024) body += "word word word word word word word word word word word word \n";
  // The lines before this one end in a space, so their breaks are soft; "end" closes the single
  // paragraph, and just one "<br>" may appear.
  body += "end\n";
  ParseResult r = RunText(TextMessage("text/plain; format=flowed", body));
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("word end<br>"));
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t p = r.output.find("<br>"); p != std::string::npos; p = r.output.find("<br>", p + 1)) ++n;
    return n;
  }());
}

// ---- the whole path through mime-render

std::string RunRender(const std::string& path) {
  std::string cmd = std::string(TW_MIME_RENDER) + " --format body " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // When popen fails the result is an empty string, which Fixtures then reports as a mismatch.
  if (p) pclose(p);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MimeTextRender, Fixtures) {
  // Each name stands for a pair: the .eml is rendered and must match the .html byte for byte.
  const char* const names[] = {"plain-latin2", "plain-quotes", "flowed-delsp", "untyped-uuencode", "koi8r-html-escape"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string dir = std::string(TW_TEST_DATA) + "/text/";
    std::string expected = ReadFile(dir + name + ".html");
    // Without this, a missing .html and a failed render would compare equal, both being empty.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, RunRender(dir + name + ".eml"));
  }
}

}  // namespace
