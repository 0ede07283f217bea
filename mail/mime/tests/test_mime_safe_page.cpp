// What the HTML display writes must be safe by itself in every mode: a
// table of hostile HTML, each page judged by libxml2's HTML parser.
#include "nsModule.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgMessageService.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "mimehtmlsvc.h"
#include "support/HtmlDisplay.h"
#include "support/HtmlSafetyChecker.h"

namespace {

// The name goes into failure messages, and WhatIsSafeStays also finds its row by it, so renaming
// "presentation" breaks that test. The headers field holds whole extra header lines, each with its
// own newline, or an empty string.
struct Attack {
  const char* name;
  const char* html;
  const char* headers;
};

// A new row is picked up by two tests: HostileHtmlInEveryMode renders it in five modes with remote
// content off and on, ten pages, and RichtextAndEnrichedPagesAreSafe shows its html as two more
// types. Rows need not be hostile: "cid image" and "presentation" hold ordinary markup. In a byte
// written as \x01 the escape takes in every hex digit that follows, so the next letter must not be
// one of a to f.
const Attack kAttacks[] = {
    {"script", "<script>alert(1)</script>x<SCRIPT SRC=http://evil.example/x.js></SCRIPT>", ""},
    {"javascript link", "<a href=\"javascript:alert(1)\">j</a>", ""},
    {"vbscript link", "<a href=\"vbscript:msgbox(1)\">v</a>", ""},
    {"data image", "<img src=\"data:image/png;base64,AAAA\"><a href=\"data:text/html,<script>x</script>\">d</a>", ""},
    {"entity-hidden scheme", "<a href=\"&#106;avascript:alert(1)\">e</a><a href=\"&#x6A;ava&#115;cript:x\">f</a>", ""},
    {"tab-hidden scheme", "<a href=\"java&#x09;script:alert(1)\">t</a><img src=\"  jav&#x0A;ascript:alert(1)\">", ""},
    {"control byte", "<a href=\"java\x01script:alert(1)\">c</a><a href=\"\x0bjavascript:alert(1)\">c2</a>", ""},
    {"handlers", "<img src=x onerror=alert(1)><body onload=alert(1)><div ONMOUSEOVER=\"x()\">h</div>", ""},
    {"handler on a link", "<a href=\"http://ok.example/\" onclick=\"x()\">ok</a>", ""},
    {"style expression", "<div style=\"width: expression(alert(1))\">s</div><p style=\"x:expre/**/ssion(1)\">t</p>", ""},
    {"style url", "<div style=\"background:url(http://evil.example/)\">u</div>", ""},
    {"style escapes", "<div style=\"background:\\75rl(http://evil.example/)\">u</div>", ""},
    {"style behavior", "<div style=\"behavior: url(x.htc)\">b</div><div style=\"-moz-binding:url(x)\">m</div>", ""},
    {"style import", "<div style=\"@import 'http://evil.example/x.css'\">i</div>", ""},
    {"style comment", "<div style=\"color: red /* */\">c</div>", ""},
    {"style element", "<style>body{background:url(http://evil.example/)}</style>after", ""},
    {"link element", "<link rel=stylesheet href=http://evil.example/x.css>l", ""},
    {"base element", "<base href=\"http://evil.example/\"><img src=\"rel.png\">", ""},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=http://evil.example/\">m", ""},
    {"iframe", "<iframe src=\"http://evil.example/\">inside</iframe><frameset><frame src=x></frameset>", ""},
    {"object and embed", "<object data=\"http://evil.example/x.swf\"><param name=a value=b></object>"
                         "<embed src=\"http://evil.example/x\"><applet code=x></applet>", ""},
    {"svg", "<svg><script>alert(1)</script></svg><svg onload=alert(1)><a xlink:href=\"javascript:x\">s</a></svg>", ""},
    {"math", "<math><mi xlink:href=\"javascript:alert(1)\">x</mi></math>", ""},
    {"forms", "<form action=\"http://evil.example/\"><input name=p><button formaction=x>b</button></form>", ""},
    {"leaving the div", "</div></div></body></html><script>alert(1)</script><img src=http://evil.example/x>", ""},
    {"mis-nested", "<table><tr><td><b>x</td></tr></table></b></div><p><i>y</p></i><img src=http://evil.example/y>", ""},
    {"comment never closed", "before<!-- never closed <script>alert(1)</script><img src=http://evil.example/c>", ""},
    {"comment tricks", "<!--><script>alert(1)</script>--><!--[if IE]><script>x</script><![endif]-->", ""},
    {"raw text elements", "<textarea><script>alert(1)</script></textarea><xmp><script>y</script></xmp>"
                          "<noscript><img src=x onerror=alert(1)></noscript><plaintext><b>z", ""},
    {"remote image", "<img src=\"http://evil.example/track.gif\"><img src=\"https://evil.example/2.gif\">", ""},
    {"remote background", "<table background=\"http://evil.example/bg.png\"><tr><td background=\"//evil.example/t\">"
                          "t</td></tr></table><body background=\"ftp://evil.example/b\">", ""},
    {"network-path images", "<img src=\"//evil.example/n.gif\"><img src=\"\\\\evil.example/b.gif\">"
                            "<img src=\"/\\evil.example/c.gif\"><img src=\"/&#9;/evil.example/t.gif\">"
                            "<img src=\" /\n/evil.example/l.gif\"><div style=\"background:url(//evil.example/s)\">s</div>",
     ""},
    {"cid image", "<img src=\"cid:img1\" alt=\"local\">", ""},
    {"presentation", "<p style=\"color:red\" align=center><font face=Arial color=#f00 size=2>styled</font></p>", ""},
    {"content-base", "<a href=\"x.html\">x</a>",
     "Content-Base: \"http://evil.example/\\\"><script>alert(1)</script>\"\n"},
    {"content-location", "<img src=\"y.gif\">", "Content-Location: javascript:alert(1)\n"},
    {"quotes and brackets", "<img alt='\"><script>alert(1)</script>' title=\"a'b\">q", ""},
};

// The display part inside the class's div, or the whole page.
std::string InsideDiv(const std::string& page) {
  std::string s = page;
  // The count 27 is the length of the literal, and compare gives 0 only when both agree, so a
  // changed class name needs a new count. Erasing up to the first '>' takes the lang attribute
  // along: a page of the div, "x", a newline and the closing div comes back as "x" and the
  // newline.
  if (s.compare(0, 27, "<div class=\"divo-text-html\"") == 0) s.erase(0, s.find('>') + 1);
  if (s.compare(0, 30, "\n<meta http-equiv=\"Context-Type") == 0) s.erase(0, s.find(">\n") + 2);
  // Without the size test, size() - 6 would wrap round for a shorter string and compare would
  // throw. Just the last closing tag goes, so any div belonging to the message keeps its own end
  // tag.
  if (s.size() >= 6 && s.compare(s.size() - 6, 6, "</div>") == 0) s.erase(s.size() - 6);
  return s;
}

// The failure is not fatal, so a loop over many pages goes on and reports each bad one with its
// problems and its full text. remoteAllowed has to be the setting the page was rendered with, or a
// permitted image would count as a problem.
void ExpectSafe(const std::string& page, bool remoteAllowed, const std::string& where) {
  std::vector<std::string> problems = CheckSafeHtml(page, remoteAllowed);
  EXPECT_TRUE(problems.empty()) << where << ": " << Joined(problems) << "\n" << page;
}

TEST(MimeSafePage, HostileHtmlInEveryMode) {
  for (const Attack& a : kAttacks) {
    for (int htmlAs : {0, 1, 2, 3, 4}) {
      for (bool remote : {false, true}) {
        // A fresh setup for each rendering keeps one mode's settings from reaching the next.
        RenderSetup s;
        s.htmlAs = htmlAs;
        s.remoteAllowed = remote;
        std::string msg = Message("text/html", std::string(a.html) + "\n", a.headers);
        Rendered r = Render(msg, s);
        // Names the row, the mode and the remote setting, for example "svg html_as 3 remote",
        // since the loops set no trace of their own.
        std::string where = std::string(a.name) + " html_as " + std::to_string(htmlAs) + (remote ? " remote" : "");
        EXPECT_EQ(0, r.status) << where;
        ExpectSafe(r.output, remote, where);
        // Modes 0 and 3 are put through HTMLSanitize a second time. The second pass has to run
        // with the same flags and the same allowed list as the display used, or a difference would
        // say nothing about the page.
        if (htmlAs == 0 || htmlAs == 3) {
          // Written through the sanitizer: doing it again changes nothing.
          std::string inside = InsideDiv(r.output);
          // A BASE tag at the very start is taken off and so is not compared. When there is none,
          // find returns npos, which is not 0, and a tag further in stays part of the text that is
          // sanitized again.
          size_t base = inside.find("<BASE HREF=");
          if (base == 0) inside.erase(0, inside.find('>') + 1);
          nsString in16 = NS_ConvertUTF8toUTF16(nsCString(inside)), again;
          nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
          // Mode 3 does not read the preference, so list stays null there, allowed stays empty and
          // free has nothing to do. In mode 0 the string belongs to this test and is freed once it
          // has been copied into allowed.
          char* list = nullptr;
          if (htmlAs == 0) prefs->GetCharPref(kMimeDisplayAllowedTagsPref, &list);
          nsString allowed;
          if (list) allowed.AssignASCII(list);
          free(list);
          // Gives 2 when remote content may load and 3 when it is blocked, following
          // s.remoteAllowed.
          uint32_t flags = 2 | (remote ? 0 : 1);
          // A failure here is fatal and ends the whole test, so the rows and modes after it are
          // not run.
          ASSERT_EQ(NS_OK, HTMLSanitize(in16, again, flags, allowed));
          // The comparison is byte for byte, after the trip through UTF-16 and back, so even a
          // changed quote or space in the second pass shows up.
          EXPECT_EQ(inside, std::string(NS_ConvertUTF16toUTF8(again).get())) << where;
        }
      }
    }
  }
}

TEST(MimeSafePage, WhatIsSafeStays) {
  const Attack* presentation = std::find_if(std::begin(kAttacks), std::end(kAttacks),
                                            [](const Attack& a) { return std::string(a.name) == "presentation"; });
  // Stops before the pointer is used if no row has that name, since the end of the table must not
  // be dereferenced.
  ASSERT_NE(std::end(kAttacks), presentation);
  Rendered r = Render(Message("text/html", std::string(presentation->html) + "\n"));
  // What is kept is also written in one form: align=center and color=#f00 have no quotes in the
  // table but come out quoted, with the attributes in their old order.
  EXPECT_NE(std::string::npos, r.output.find("<p style=\"color:red\" align=\"center\"><font face=\"Arial\" "
                                              "color=\"#f00\" size=\"2\">styled</font></p>"))
      << r.output;
  r = Render(Message("text/html", "<img src=\"cid:img1\" alt=\"local\">x<b>after</b>\n"));
  EXPECT_NE(std::string::npos, r.output.find("<img src=\"cid:img1\" alt=\"local\">x<b>after</b>")) << r.output;
  r = Render(Message("text/html", "<script>alert(1)</script>x\n"));
  // Compares the whole page, so it fixes the two spaces before lang and the newline after x as
  // well. The script goes together with its text: no "alert(1)" is left behind.
  EXPECT_EQ("<div class=\"divo-text-html\"  lang=\"x-western\">x\n</div>", r.output);
  // End tags with no start tag of their own are dropped, otherwise the first would close the
  // display's div and leave the italic text outside it.
  r = Render(Message("text/html", "</div></div><i>inside</i>\n"));
  EXPECT_EQ("<div class=\"divo-text-html\"  lang=\"x-western\"><i>inside</i>\n</div>", r.output);
}

namespace {

// PolicyHdr is created with new although it overrides a single property getter, so the included
// stubs have to define the rest of the interface. A method added to nsIMsgDBHdr needs a stub there
// before this compiles.
class PolicyHdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// A summary header carrying the sender's remote-content policy.
uint32_t gRemotePolicy = 0;
// Reads gRemotePolicy at the time of the call and keeps no copy, so the test sets the global
// before it renders. Any other property name gets 0.
class PolicyHdr final : public PolicyHdrStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUint32Property(const char* aName, uint32_t* aValue) override {
    *aValue = std::string(aName) == "remoteContentPolicy" ? gRemotePolicy : 0;
    return NS_OK;
  }

 private:
  // Being private, it leaves Release as the way to destroy the object; a PolicyHdr on the stack
  // would not compile.
  ~PolicyHdr() override = default;
};
NS_IMPL_ISUPPORTS(PolicyHdr, nsIMsgDBHdr)

class MessageServiceStubs : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// Answers every "twpolicy-message:" URI with a policy header.
class PolicyMessageService final : public MessageServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD MessageURIToMsgHdr(const char*, nsIMsgDBHdr** aHdr) override {
    // Each call makes a new header, whatever the URI says. A new object starts with no references,
    // so the one added here is the caller's to release.
    NS_ADDREF(*aHdr = new PolicyHdr());
    return NS_OK;
  }

 private:
  ~PolicyMessageService() override = default;
};
// The constructor macro on the next line defines PolicyMessageServiceConstructor, which the
// component table names, so it has to stand before the table.
NS_IMPL_ISUPPORTS(PolicyMessageService, nsIMsgMessageService)
NS_GENERIC_FACTORY_CONSTRUCTOR(PolicyMessageService)

const nsModuleComponentInfo kPolicyService[] = {
    {"policy message service", {0x4c9e2a17, 0x7b30, 0x4f5d, {0x91, 0x0e, 0x2d, 0x63, 0xa8, 0x5c, 0x14, 0xe7}},
     "@zoduvid.ezu/messenger/messageservice;1?type=twpolicy-message", PolicyMessageServiceConstructor, nullptr,
     nullptr},
};
// Kept at namespace scope, so the module and its component table last as long as the program and
// stay valid after the test that registers them.
const nsModuleInfo kPolicyModule = {"policy message service", kPolicyService, NS_MODULE_COUNT(kPolicyService),
                                    nullptr};

}  // namespace

// With remote images blocked, the message's own summary may still allow them
// (policy 2, the user's choice for this sender); any other policy keeps them
// blocked.
TEST(MimeSafePage, RemoteContentAllowedForTheMessageByItsPolicy) {
  // Registration lasts for the whole process, so the flag keeps a repeated run of this test from
  // registering the module twice. It is set before the attempt, so a failed registration is not
  // tried again.
  static bool registered = false;
  if (!registered) {
    registered = true;
    ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kPolicyModule));
  }
  const std::string msg = Message("text/html", "<img src=\"http://pics.example/1.gif\">x\n");
  struct Case {
    uint32_t policy;
    bool loads;
  } cases[] = {{2, true}, {1, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    gRemotePolicy = c.policy;
    // remoteAllowed is left at its default, which blocks, so an image that does load can have been
    // let through by the policy alone.
    RenderSetup setup;
    // The scheme has to match the "type=twpolicy-message" ending of the contract ID registered
    // above; that is what leads to PolicyMessageService.
    setup.url = "twpolicy-message:///Inbox#7";
    Rendered r = Render(msg, setup);
    EXPECT_EQ(c.loads, r.output.find("http://pics.example/1.gif") != std::string::npos) << r.output;
    // The checker is told the same outcome: with policy 2 a remote image is no problem, with 1 or
    // 0 it would be one.
    ExpectSafe(r.output, c.loads, "policy " + std::to_string(c.policy));
  }
  // The global outlives this test, so it goes back to 0 for whatever runs next.
  gRemotePolicy = 0;
}

TEST(MimeSafePage, RemoteContentBlockedThenReportedOnce) {
  std::string msg = Message("text/html", "<img src=\"http://evil.example/1.gif\"><img src=\"http://evil.example/2.gif\">"
                                         "<a href=\"http://ok.example/\">link</a>\n");
  Rendered blocked = Render(msg);
  // The message has two remote images but is reported once: the count is per message, not per
  // image.
  EXPECT_EQ(1, blocked.remoteReports);
  EXPECT_EQ(std::string::npos, blocked.output.find("evil.example")) << blocked.output;
  // A link is not fetched when the page is shown, so its http address stays even while remote
  // images are blocked.
  EXPECT_NE(std::string::npos, blocked.output.find("<a href=\"http://ok.example/\">link</a>")) << blocked.output;
  RenderSetup allowed;
  allowed.remoteAllowed = true;
  Rendered shown = Render(msg, allowed);
  EXPECT_EQ(0, shown.remoteReports);
  EXPECT_NE(std::string::npos, shown.output.find("<img src=\"http://evil.example/1.gif\">")) << shown.output;
  // Nothing remote: nothing to report.
  EXPECT_EQ(0, Render(Message("text/html", "<img src=\"cid:x\">plain\n")).remoteReports);
  // Sanitized display drops the same and says so.
  RenderSetup sanitized;
  sanitized.htmlAs = 3;
  EXPECT_EQ(0, Render(msg, sanitized).remoteReports);  // its list keeps no img at all
}

// A host named without a scheme is as remote as one with: blocked and
// reported, or loaded when the message may load remote content.
TEST(MimeSafePage, NetworkPathImagesAreRemote) {
  // Five spellings of one network path. In the C++ literals each pair of backslashes is one
  // character. The entities &#9; and &#10; stand for a tab and a newline, which URL parsers drop,
  // so "/", tab, "/evil.example" reads as "//evil.example".
  for (const char* src : {"//evil.example/x.png", "\\\\evil.example/x.png", "/\\evil.example/x.png",
                          "/&#9;/evil.example/x.png", "/&#10;/evil.example/x.png"}) {
    SCOPED_TRACE(src);
    std::string msg = Message("text/html", std::string("<img src=\"") + src + "\" alt=\"n\">text\n");
    Rendered blocked = Render(msg);
    EXPECT_EQ(std::string::npos, blocked.output.find("evil.example")) << blocked.output;
    // Just the src attribute goes: the img tag, its alt text and the text after it remain.
    EXPECT_NE(std::string::npos, blocked.output.find("<img alt=\"n\">text")) << blocked.output;
    EXPECT_EQ(1, blocked.remoteReports);
    RenderSetup allowed;
    allowed.remoteAllowed = true;
    Rendered shown = Render(msg, allowed);
    // Searches without the leading slashes, since the five sources differ there.
    EXPECT_NE(std::string::npos, shown.output.find("evil.example/x.png")) << shown.output;
    EXPECT_EQ(0, shown.remoteReports);
  }
}

TEST(MimeSafePage, RelatedPartsLoadAndHostileNamesStayInTheirAttribute) {
  // The image is the second part, hence part=1.2, and "cid:a" finds it by its Content-ID. In the
  // raw header the quote inside the filename is escaped with a backslash, so the name itself holds
  // a quote, a '>' and a script element.
  std::string msg = Message(
      "multipart/related; boundary=\"r\"",
      "--r\nContent-Type: text/html\n\n<img src=\"cid:a\"><img src=\"http://evil.example/x.gif\">\n"
      "--r\nContent-Type: image/png\nContent-ID: <a>\nContent-Disposition: inline; filename=\"x\\\"><script>y</script>\"\n"
      "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--r--\n");
  for (bool remote : {false, true}) {
    RenderSetup s;
    s.remoteAllowed = remote;
    Rendered r = Render(msg, s);
    ExpectSafe(r.output, remote, remote ? "allowed" : "blocked");
    // The expected text stops at the x, just before the quote in the filename; ExpectSafe judges
    // what follows. The ampersands appear as &amp; because the address is written into an
    // attribute.
    EXPECT_NE(std::string::npos, r.output.find("<img src=\"mailbox:///tmp/Inbox?number=7&amp;part=1.2&amp;filename=x"))
        << r.output;
    // The one report is for the http image. The related part comes from the message itself and
    // loads in both settings without being counted.
    EXPECT_EQ(remote ? 0 : 1, r.remoteReports);
  }
}

TEST(MimeSafePage, RichtextAndEnrichedPagesAreSafe) {
  for (const char* type : {"text/enriched", "text/richtext"}) {
    for (const Attack& a : kAttacks) {
      // Only the html column is used here; the extra headers are left out. The default setup
      // blocks remote content, which is why the checker gets false.
      Rendered r = Render(Message(type, std::string(a.html) + "\n"));
      ExpectSafe(r.output, false, std::string(type) + " " + a.name);
    }
  }
}

TEST(MimeSafePage, ConverterHtmlGoesThroughTheSamePage) {
  // Calls the converter's sanitizing function directly, with no message rendered. The object is
  // zeroed apart from its options, so the function has to manage with the options and their
  // preference branch.
  MimeDisplayOptions opt;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  opt.m_prefBranch = prefs;
  MimeObject obj{};
  // Stores a plain address, so opt has to outlive each use of obj.
  obj.options = &opt;
  std::string out;
  const char html[] = "<b>bold</b><script>x()</script><img src=\"http://evil.example/p\" onerror=y()>";
  // The length is given without the array's closing null, and 0 means success.
  ASSERT_EQ(0, MimeSanitizeConverterHtml(&obj, html, sizeof html - 1, out));
  // The script disappears with its content, while the image loses its remote src and its handler
  // but stays as a bare tag.
  EXPECT_EQ("<b>bold</b><img>", out);
  ExpectSafe(out, false, "converter");
}

TEST(MimeSafePage, CheckerCatchesWhatItLooksFor) {
  // The judge itself must see each kind of fault.
  struct {
    const char* page;
    // Passed to the checker as remoteAllowed. Where it is true a remote address alone is no
    // problem, so the row must be caught for its script, handler, style or scheme; the remote
    // addresses are tried with false.
    bool remote;
  } unsafe[] = {
      {"<script>x</script>", true},
      {"<p onclick=x>a</p>", true},
      {"<img src=\"http://e/x\">", false},
      {"<table background=\"https://e/x\">", false},
      {"<a href=\"java&#9;script:x\">a</a>", true},
      {"<p style=\"background: url(x)\">p</p>", true},
      {"<p style=\"width:expression(1)\">p</p>", true},
      {"<base href=\"http://e/\">", false},
      {"<meta http-equiv=Refresh content=0>", true},
      {"<iframe src=x></iframe>", true},
      {"<img src=\"data:image/png,x\">", true},
      {"<img src=\"//e/x\">", false},
      {"<img src=\"\\\\e/x\">", false},
      {"<img src=\"/\\e/x\">", false},
      {"<img src=\"/&#10;/e/x\">", false},
  };
  for (const auto& u : unsafe) EXPECT_FALSE(CheckSafeHtml(u.page, u.remote).empty()) << u.page;
  // Near misses that must pass even with remote content blocked: "/e/x" has one leading slash,
  // "x//e" has its double slash further in, and an http address in a link is not loaded.
  for (const char* safe : {"<img src=\"cid:x\">", "<a href=\"http://e/\">l</a>", "<img src=\"mailbox:/f?part=1.2\">",
                           "<p style=\"color:red\">r</p>", "<img src=\"/e/x\">", "<img src=\"x//e\">"})
    EXPECT_TRUE(CheckSafeHtml(safe, false).empty()) << safe;
}

}  // namespace

// The collected page is widened line by line: ASCII as it stands,
// well-formed UTF-8 decoded, anything else byte for byte, always appended.
TEST(MimeWidenHtml, LinesAsUtf16) {
  struct Row {
    // A std::string rather than a char pointer, so that a row can hold a null byte. That row gives
    // its length, 6, because the constructor would otherwise stop at the null.
    std::string bytes;
    std::u16string wide;
  } rows[] = {
      {"<p>plain</p>\n", u"<p>plain</p>\n"},
      {std::string("nul\0x\n", 6), std::u16string(u"nul\0x\n", 6)},
      {"\x7f", u"\x7f"},
      {"caf\xc3\xa9\n", u"caf\u00e9\n"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"caf\xe9\n", u"caf\u00e9\n"},
      {"\x80\xff", u"\u0080\u00ff"},
      {"", u""},
  };
  // In the row "caf\xe9\n" the byte e9 would start a three-byte UTF-8 character, but a newline
  // follows, so it is widened by itself to U+00E9. The result is the same text as the UTF-8 row
  // gives.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    // The text already in out shows that the function appends; the empty row must leave exactly
    // "before|".
    nsString out(u"before|");
    MimeWidenHtml(r.bytes.data(), int32_t(r.bytes.size()), out);
    EXPECT_EQ(u"before|" + r.wide, std::u16string(out));
  }
}

// Only the part past a line's ASCII start is decoded again: a character
// at any offset, on either side of an eight-byte step, widens the same.
TEST(MimeWidenHtml, CharacterAtEveryOffset) {
  // bytes and wide differ in length: the four-byte character becomes two UTF-16 units, a surrogate
  // pair, and the three-byte one a single unit.
  struct Piece {
    std::string bytes;
    std::u16string wide;
  } pieces[] = {
      {"\xc3\xa9", u"\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xe9", u"\u00e9"},            // Latin-1
      {"\xc3", u"\u00c3"},            // cut short
      {"\xc3\xa9\xff", u"\u00c3\u00a9\u00ff"},  // one bad byte makes the line Latin-1
  };
  // Makes 20 times 10 lines for each piece. Up to 19 letters in front cover more than two
  // eight-byte steps; with 7 of them a two-byte character lies on bytes 7 and 8, across a step.
  // With after at 0 the cut-short byte ends the line, otherwise a letter follows it.
  for (const Piece& p : pieces)
    for (size_t before = 0; before < 20; ++before)
      for (size_t after = 0; after < 10; ++after) {
        std::string bytes = std::string(before, 'a') + p.bytes + std::string(after, 'b');
        SCOPED_TRACE(bytes);
        nsString out(u"x");
        MimeWidenHtml(bytes.data(), int32_t(bytes.size()), out);
        EXPECT_EQ(u"x" + std::u16string(before, u'a') + p.wide + std::u16string(after, u'b'), std::u16string(out));
      }
}
