// The sanitizing sink against hostile mail HTML.
#include <gtest/gtest.h>

#include "html_test_helpers.h"

namespace {

// Lists script, style, iframe, object, svg, math and two event handlers on purpose: the rows below
// show that these go even when the caller allows them. The pieces are joined by the compiler, so
// each needs its space at the end, or "li" and "blockquote" would become one name.
const char* const kAllowed =
    "html head title body p br div(lang title style) span(style) b i u a(href name title onclick) "
    "img(src alt title width height onload) font(face size color) table(border) tr td(colspan) ul ol li "
    "blockquote(type cite) pre hr h1 script(src) style iframe(src) form(action) input(name value) "
    "object(data) svg math";

// Used by two tables: kCases, run with kAllowed, and the local table of the scoping test, which
// has a list of its own.
struct Case {
  const char* name;
  const char* html;
  const char* expected;
};

// A refused URL or style costs only its attribute; the element and its text stay. Character
// references are decoded before the scheme is judged, so "jav&#x61;script&#58;alert(1)" counts as
// a javascript URL. In the cdata row the section is read as a comment that ends at the first ">",
// right after "<script"; the "x" that follows is plain text, the end tag is a stray one, and "]]>"
// comes out escaped.
const Case kCases[] = {
    {"plain text is escaped", "a < b & c > d", "a &lt; b &amp; c &gt; d"},
    {"allowed tags stay", "<p>Hi <b>there</b></p>", "<p>Hi <b>there</b></p>"},
    {"unknown tags go, text stays", "<blink>x</blink><marquee>y</marquee>", "xy"},
    {"upper-case tags", "<P><B>x</B></P>", "<p><b>x</b></p>"},
    {"script and its content go", "a<script>alert(1)</script>b", "ab"},
    {"script even when listed", "<script src=\"x.js\"></script>ok", "ok"},
    {"script with odd end", "<script>var s='</scr'+'ipt>';</script >x", "x"},
    {"unclosed script eats the rest", "a<script>alert(1)", "a"},
    {"self-closed script still starts script", "<script/>alert(1)</script>x", "x"},
    {"style element goes", "<style>body{background:url(javascript:x)}</style>t", "t"},
    {"event handlers go even when listed", "<img src=\"a.png\" onload=\"x()\">", "<img src=\"a.png\">"},
    {"onclick on link", "<a href=\"http://e.com/\" onclick=\"evil()\">l</a>", "<a href=\"http://e.com/\">l</a>"},
    {"attribute not listed", "<p class=\"x\" id=\"y\">t</p>", "<p>t</p>"},
    {"javascript href", "<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
    {"javascript href with case and blanks", "<a href=\" JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
    {"javascript href with tab inside", "<a href=\"java\tscript:alert(1)\">x</a>", "<a>x</a>"},
    {"javascript href with entities", "<a href=\"jav&#x61;script&#58;alert(1)\">x</a>", "<a>x</a>"},
    {"javascript href with entity tab", "<a href=\"jav&#9;ascript:alert(1)\">x</a>", "<a>x</a>"},
    {"vbscript href", "<a href=\"vbscript:msgbox(1)\">x</a>", "<a>x</a>"},
    {"data href", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a>", "<a>x</a>"},
    {"data img", "<img src=\"data:image/png;base64,AAAA\">", "<img>"},
    {"cid img stays", "<img src=\"cid:part1@x\" alt=\"pic\">", "<img src=\"cid:part1@x\" alt=\"pic\">"},
    {"relative href stays", "<a href=\"page.html#top\">x</a>", "<a href=\"page.html#top\">x</a>"},
    {"mailto stays", "<a href=\"mailto:a@b.c\">m</a>", "<a href=\"mailto:a@b.c\">m</a>"},
    {"unknown scheme", "<a href=\"foo:bar\">x</a>", "<a>x</a>"},
    {"control char in URL", "<a href=\"http://a/&#1;b\">x</a>", "<a>x</a>"},
    {"style expression", "<div style=\"width: expression(alert(1))\">x</div>", "<div>x</div>"},
    {"style url", "<span style=\"background:url(http://t/x.gif)\">x</span>", "<span>x</span>"},
    {"style escape", "<span style=\"color:\\65 xpression(1)\">x</span>", "<span>x</span>"},
    {"style comment", "<span style=\"x:ex/**/pression(1)\">x</span>", "<span>x</span>"},
    {"harmless style stays", "<span style=\"color: red\">x</span>", "<span style=\"color: red\">x</span>"},
    {"comment hides script", "<!-- <script>alert(1)</script> -->ok", "ok"},
    {"conditional comment", "<!--[if IE]><script>alert(1)</script><![endif]-->ok", "ok"},
    {"comment ends early with --!>", "<!-- a --!><b>x</b>", "<b>x</b>"},
    {"bogus comment", "<!DOCTYPE html><?php evil ?>t", "t"},
    {"cdata", "<![CDATA[<script>x</script>]]>t", "x]]&gt;t"},
    {"iframe and content", "<iframe src=\"http://e\"><b>x</b></iframe>y", "y"},
    {"object goes even when listed", "<object data=\"x.swf\"><b>alt</b></object>t", "t"},
    {"form kept, javascript action goes", "<form action=\"javascript:x\"><input name=\"q\" value=\"&quot;\"></form>",
     "<form><input name=\"q\" value=\"&quot;\"></form>"},
    {"svg and math go", "<svg><script>x</script></svg><math><mi>y</mi></math>z", "z"},
    {"meta and base go", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:x\"><base href=\"http://e/\">t",
     "t"},
    {"nested unclosed tags are closed", "<b><i>x", "<b><i>x</i></b>"},
    {"mis-nested tags", "<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
    {"stray end tags", "</b></p>x</div>", "x"},
    {"tag cut off at the end", "a<img src=\"x\" onerror=\"alert(1)\"", "a"},
    {"unterminated quote", "a<a href=\"http://x>b</a>", "a"},
    {"attribute quote breakout", "<a title='x\" onclick=\"alert(1)'>t</a>",
     "<a title=\"x&quot; onclick=&quot;alert(1)\">t</a>"},
    {"unquoted attribute", "<font color=red size=2>t</font>", "<font color=\"red\" size=\"2\">t</font>"},
    {"lt in attribute", "<img alt=\"<script>\">", "<img alt=\"&lt;script&gt;\">"},
    {"entities decoded then escaped", "&lt;script&gt; &amp;amp; &copy; &#169; &#x1F600;",
     "&lt;script&gt; &amp;amp; \xC2\xA9 \xC2\xA9 \xF0\x9F\x98\x80"},
    {"legacy entity without semicolon", "&copy 2008 &amp", "\xC2\xA9 2008 &amp;"},
    {"unknown entity stays", "&bogus; &", "&amp;bogus; &amp;"},
    {"document tags when listed", "<html><head><title>T</title></head><body>b</body></html>",
     "<html><head><title>T</title></head><body>b</body></html>"},
    {"duplicate attributes keep the first", "<a href=\"http://a/\" href=\"javascript:x\">t</a>",
     "<a href=\"http://a/\">t</a>"},
    {"tag with slash attribute separator", "<img/src=\"x.png\"/onload=\"x\">", "<img src=\"x.png\">"},
    {"plaintext does not escape the rest", "<plaintext><b>x", "&lt;b&gt;x"},
    {"textarea keeps text", "<textarea><b>x</b></textarea>", "&lt;b&gt;x&lt;/b&gt;"},
    {"implied end of p and li", "<ul><li>a<li>b</ul><p>c<p>d", "<ul><li>a</li><li>b</li></ul><p>c</p><p>d</p>"},
};

}  // namespace

TEST(Sanitizer, AttackTable) {
  // Each row goes through a separate Sanitize call with the same list, so rows can be added or
  // moved freely.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Sanitize(c.html, kAllowed));
  }
}

TEST(Sanitizer, NulCharacterBecomesReplacement) {
  // The length 3 is needed because a string built from the bare literal would stop at the NUL. The
  // expected literal is split before "b", as "b" is a hex digit and would be read as part of the
  // \xBD escape. EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ("a\xEF\xBF\xBD" "b", Sanitize(std::string("a\0b", 3), kAllowed));
}

TEST(Sanitizer, HeadMaterialGoesWhenNotListed) {
  // Text normally outlives a dropped tag, but that of title and style goes with the element. The
  // "b" in the result is the body's text, not the listed tag.
  EXPECT_EQ("b", Sanitize("<html><head><title>T</title><style>x</style></head><body>b</body></html>", "b"));
}

TEST(Sanitizer, EmptyListKeepsOnlyText) {
  // Escaping does not depend on the list: the reference is decoded to "&" and written as "&amp;"
  // again.
  EXPECT_EQ("Hi there &amp; bye", Sanitize("<p>Hi <b>there</b> &amp; <i>bye</i></p>", ""));
}

// Pins the grammar of the list: tag names separated by blanks, each with an optional attribute
// list in parentheses, names in any case.
TEST(Sanitizer, AllowedListSyntax) {
  struct Row {
    const char* allowed;
    const char* expected;
  };
  // Two elements, both with attributes, so each row shows which tags pass and which attributes
  // pass with them.
  const char* html = "<a href=\"http://x/\" title=\"t\" name=\"n\">l</a><b id=\"i\">b</b>";
  // A tag without parentheses keeps no attributes: "a" gives "<a>l</a>b". Commas and extra blanks
  // between attributes are accepted, and so is a list whose last parenthesis is never closed.
  const Row rows[] = {
      {"a", "<a>l</a>b"},
      {"a(href)", "<a href=\"http://x/\">l</a>b"},
      {"A(HREF Title) b", "<a href=\"http://x/\" title=\"t\">l</a><b>b</b>"},
      {"a( href, name ) b(id)", "<a href=\"http://x/\" name=\"n\">l</a><b id=\"i\">b</b>"},
      {"  b  a(title", "<a title=\"t\">l</a><b>b</b>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.allowed);
    EXPECT_EQ(r.expected, Sanitize(html, r.allowed));
  }
}

TEST(Sanitizer, OutputIsStable) {
  // Sanitized output read again gives the same output.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string once = Sanitize(c.html, kAllowed);
    // Uses the result of the first pass as input with the same list. "&bogus;" shows what this
    // demands: it becomes "&amp;bogus;", which reads back as the same text and is escaped to the
    // same form, not to "&amp;amp;bogus;".
    EXPECT_EQ(once, Sanitize(once, kAllowed));
  }
}

TEST(Sanitizer, DeepNestingIsBounded) {
  std::string html;
  // None of the 5000 elements is closed in the input, so the end tags counted below must come from
  // the serializer.
  for (int i = 0; i < 5000; i++) html += "<div>";
  html += "x";
  std::string out = Sanitize(html, "div");
  EXPECT_NE(std::string::npos, out.find('x'));
  size_t opens = 0, closes = 0;
  // The p++ moves past the start of the match just found; without it find would return the same
  // position for ever. The search for "<div>" cannot hit an end tag, which has a slash after the
  // "<".
  for (size_t p = 0; (p = out.find("<div>", p)) != std::string::npos; p++) opens++;
  for (size_t p = 0; (p = out.find("</div>", p)) != std::string::npos; p++) closes++;
  EXPECT_EQ(opens, closes);
  // Elements beyond the limit lose their tags, while the text inside them must still come out, as
  // the check for "x" above requires.
  EXPECT_LE(opens, 256u);
}

TEST(Sanitizer, NotInitialized) {
  nsCOMPtr<nsIContentSink> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
  ASSERT_TRUE(sink);
  // The sink is created but Initialize is not called. The error has to come back through
  // RunParser, so a caller that forgets the setup gets a failure and not an empty result.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, RunParser(sink, "<b>x</b>"));
}

TEST(Sanitizer, HostileSizesStayFast) {
  // Each of these took quadratic time in a naive implementation.
  std::string manyAttrs = "<a";
  // The numbers make every name different, so none can be dropped early as a duplicate, and none
  // is href, so all 20000 have to be refused.
  for (int i = 0; i < 20000; i++) manyAttrs += " a" + std::to_string(i) + "=1";
  manyAttrs += ">x</a>";
  EXPECT_EQ("<a>x</a>", Sanitize(manyAttrs, "a(href)"));

  std::string manyEnds;
  // No b is open when these arrive, so each end tag must be found to match nothing and be ignored.
  for (int i = 0; i < 20000; i++) manyEnds += "</b>";
  EXPECT_EQ("x", Sanitize("x" + manyEnds, "b"));

  std::string unclosed;
  // The reverse case: 20000 open elements, none of them ended. Only the survival of the text is
  // checked, as the number of kept tags is limited.
  for (int i = 0; i < 20000; i++) unclosed += "<b>";
  std::string out = Sanitize(unclosed + "x", "b");
  EXPECT_NE(std::string::npos, out.find('x'));
}

TEST(Sanitizer, DroppedScopingElementsDoNotKeepImpliedEndsOpen) {
  // The parser keeps an element open across a th, caption, table ...; once
  // those are dropped, the output must end it where reading the output
  // again would, or the second pass builds another tree.
  const char* const allowed = "p b li dt dd td div hr h1 h2 a(href) option";
  // For "<p><th><p>x" the parser nests the second p inside the first. With th gone, "<p><p>x"
  // would read back as two siblings, so the first p is closed before the second is written. In the
  // row with b, closing the p closes the b inside it too, and b is not opened again: "y" and "z"
  // come out plain.
  const Case cases[] = {
      {"p across th", "<p><th><p>x", "<p></p><p>x</p>"},
      {"p across caption", "<p><caption><p>x", "<p></p><p>x</p>"},
      {"p across button", "<p><button><p>x", "<p></p><p>x</p>"},
      {"p across marquee", "<p><marquee><p>x", "<p></p><p>x</p>"},
      {"p across table", "<p>a<table><div>x</div></table>b", "<p>a</p><div>x</div>b"},
      {"hr ends p across th", "<p><th><hr>y", "<p></p><hr>y"},
      {"li across table", "<li>a<table><li>b", "<li>a</li><li>b</li>"},
      {"dd across table", "<dd>a<table><dt>b", "<dd>a</dd><dt>b</dt>"},
      {"td across table", "<td>a<table><td>b", "<td>a</td><td>b</td>"},
      {"a across table", "<a href=\"x\">a<table><a href=\"y\">b", "<a href=\"x\">a</a><a href=\"y\">b</a>"},
      {"ended element's children go with it", "<p><b>a<th><p>x</p></th>y</b>z", "<p><b>a</b></p><p>x</p>yz"},
      {"xmp tags go, its text stays", "<xmp><b>&lt;</xmp>", "&lt;b&gt;&amp;lt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string once = Sanitize(c.html, allowed);
    EXPECT_EQ(c.expected, once);
    // The second pass proves that the end tags were put where the parser itself would imply them.
    EXPECT_EQ(once, Sanitize(once, allowed));
  }
  // A kept scoping element still keeps the p open, as it will on reading.
  std::string kept = Sanitize("<p><button><p>x", "p button");
  // With button listed, nesting is kept. The input has no end tags at all, so all three at the end
  // are added.
  EXPECT_EQ("<p><button><p>x</p></button></p>", kept);
  EXPECT_EQ(kept, Sanitize(kept, "p button"));
}

namespace {
// Runs one document through a new sink, so the count in aDropped belongs to this call alone. The
// order matters: Initialize ties the sink to out, the parser fills it, and only then are the count
// and the text read. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string SanitizeWithFlags(const std::string& aHTML, uint32_t aFlags, uint32_t* aDropped) {
  nsCOMPtr<mozISanitizingHTMLSerializer> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
  EXPECT_TRUE(sink);
  if (!sink) return "<no sink>";
  nsString out;
  // table and tr are not listed, so the table row below yields a bare "<td>c</td>".
  EXPECT_EQ(NS_OK, sink->Initialize(&out, aFlags, U16("a(href) img(src alt) td(background) div(style)")));
  EXPECT_EQ(NS_OK, RunParser(sink, aHTML));
  EXPECT_EQ(NS_OK, sink->GetRemoteLoadsDropped(aDropped));
  return U8(out);
}
}  // namespace

// Flag 1 drops remote loads, and flag 2 keeps mailbox and imap URLs. Links are not loads, so an
// http href stays with flag 1 set. The count covers remote loads only: a mailbox image refused for
// lack of flag 2 loses its src but adds nothing.
TEST(Sanitizer, RemoteLoadsDroppedLinksKept) {
  struct {
    const char* html;
    uint32_t flags;
    const char* expected;
    uint32_t dropped;
  } cases[] = {
      {"<img src=\"http://x.example/a.png\" alt=a>", 1, "<img alt=\"a\">", 1},
      {"<img src=\"HTTPS://x.example/a.png\">", 1, "<img>", 1},
      {"<img src=\"http://x.example/a.png\">", 0, "<img src=\"http://x.example/a.png\">", 0},
      {"<img src=\"cid:part1\">", 1, "<img src=\"cid:part1\">", 0},
      {"<img src=\"rel/a.png\">", 1, "<img src=\"rel/a.png\">", 0},
      {"<a href=\"http://x.example/\">l</a>", 1, "<a href=\"http://x.example/\">l</a>", 0},
      {"<table><tr><td background=\"ftp://x.example/b.gif\">c</td></tr></table>", 1, "<td>c</td>", 1},
      {"<div style=\"background: url(http://x.example/)\">d</div>", 1, "<div>d</div>", 1},
      {"<img src=\"mailbox:/f?number=1&amp;part=1.2\">", 1, "<img>", 0},
      {"<img src=\"mailbox:/f?number=1&amp;part=1.2\">", 3, "<img src=\"mailbox:/f?number=1&amp;part=1.2\">", 0},
      {"<a href=\"imap://h/f\">i</a>", 0, "<a>i</a>", 0},
      {"<a href=\"imap://h/f\">i</a>", 2, "<a href=\"imap://h/f\">i</a>", 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a count that is never written fails the check.
    uint32_t dropped = 99;
    EXPECT_EQ(c.expected, SanitizeWithFlags(c.html, c.flags, &dropped)) << c.html;
    EXPECT_EQ(c.dropped, dropped) << c.html;
  }
}

// A URL that names a host loads from it whether or not it has a scheme:
// "//host" takes the page's scheme, and browsers read "\" as "/" and skip
// tabs and line feeds inside a URL.
TEST(Sanitizer, NetworkPathURLsAreRemote) {
  // All of these are tried on img, whichever element they belong to in HTML, so that one expected
  // output fits every name.
  const char* const kLoads[] = {"src",     "lowsrc", "dynsrc",  "background", "longdesc",   "usemap",   "codebase",
                                "data",    "profile", "classid", "poster",     "xlink:href", "manifest", "icon"};
  std::string allowed = "img(";
  // Leaves a blank before the closing parenthesis, which the list syntax accepts.
  for (const char* a : kLoads) allowed += std::string(a) + " ";
  allowed += ") div(style)";
  // Each entry puts two slashes or backslashes before the host. In C++ source "\\\\" is two
  // backslashes in the HTML, and "&#9;" becomes a tab only once the reference is decoded.
  const char* const kHosts[] = {"//evil.example/x.png",   "\\\\evil.example/x.png", "/\\evil.example/x.png",
                                "\\/evil.example/x.png",  "/\t/evil.example/x.png", "/\n/evil.example/x.png",
                                "/\r\n/evil.example/x",   "/&#9;/evil.example/x",   "\t//evil.example/x.png",
                                " \\\\evil.example:80/x", "//evil.example",         "/\\/\\evil.example/x"};
  // Makes a new sink for each run, so counts do not add up over the loops. The list is captured by
  // reference and has to be complete before the first call.
  auto run = [&](const std::string& html, uint32_t flags, uint32_t* dropped) {
    nsCOMPtr<mozISanitizingHTMLSerializer> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
    nsString out;
    EXPECT_EQ(NS_OK, sink->Initialize(&out, flags, U16(allowed)));
    EXPECT_EQ(NS_OK, RunParser(sink, html));
    EXPECT_EQ(NS_OK, sink->GetRemoteLoadsDropped(dropped));
    return U8(out);
  };
  for (const char* attr : kLoads) {
    for (const char* host : kHosts) {
      SCOPED_TRACE(std::string(attr) + "=" + host);
      std::string html = std::string("<img ") + attr + "=\"" + host + "\" alt=a>";
      for (uint32_t flags : {1u, 3u}) {  // remote loads dropped, with and without the message's part URLs
        uint32_t dropped = 0;
        // alt is not in the list, so it disappears as well and a bare tag is left.
        EXPECT_EQ("<img>", run(html, flags, &dropped));
        EXPECT_EQ(1u, dropped);
      }
      // Allowed, it stays: it is a remote load like any other.
      uint32_t dropped = 0;
      // Looks for the host name only, as some of these URLs hold tabs, line ends or a reference
      // and their written form is not pinned here.
      EXPECT_NE(std::string::npos, run(html, 0, &dropped).find("evil.example"));
      EXPECT_EQ(0u, dropped);
    }
    // What names no host stays local.
    for (const char* local : {"rel/x.png", "/abs/x.png", "x//y.png", "./\\/x.png", "?q=//evil.example", "#//x",
                              "cid:part1@evil.example"}) {
      SCOPED_TRACE(std::string(attr) + "=" + local);
      uint32_t dropped = 9;
      std::string out = run(std::string("<img ") + attr + "=\"" + local + "\">", 1, &dropped);
      // Local URLs must come back character for character. Two slashes count only at the start:
      // "x//y.png" is a path, and in "?q=//evil.example" they are part of the query.
      EXPECT_EQ(std::string("<img ") + attr + "=\"" + local + "\">", out);
      EXPECT_EQ(0u, dropped);
    }
  }
  // CSS never keeps a url(), and counts one that names a host.
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    uint32_t dropped = 0;
    // The whole style attribute goes, not just the url(), while the div and its text stay.
    EXPECT_EQ("<div>d</div>", run(std::string("<div style=\"background:url(") + host + ")\">d</div>", 1, &dropped));
    EXPECT_EQ(1u, dropped);
  }
}
