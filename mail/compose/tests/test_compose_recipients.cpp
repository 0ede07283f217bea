// The HTML or plain-text decision: how much a body loses in plain text,
// the domain lists and the result over a set of recipients.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIComposeEditor.h"
#include "nsIEditor.h"
#include "nsMsgComposeRecipients.h"

using namespace composetest;

namespace {

// Tests the three steps of choosing between HTML and plain text. Level loads the markup into a
// real HTML editor, so the body is judged as a parsed document, and it returns -1, which no case
// expects, if the editor cannot be created. The domain lists and the recipient result are checked
// on plain strings and vectors, with 1 for plain text, 2 for HTML and 0 for undecided.
int32_t Level(const std::string& aHTML, bool aStructs = false) {
  nsCOMPtr<nsIEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  EXPECT_TRUE(editor);
  if (!editor) return -1;
  editor->LoadDocument(NS_ConvertUTF8toUTF16(nsCString(aHTML)), nsCString());
  nsCOMPtr<nsIComposeEditor> compose = do_QueryInterface(editor);
  return BodyConvertibleLevel(compose, aStructs);
}

// A higher level means more is lost, and the worst element decides: a paragraph alone is 1, but
// with a heading beside it the body is 3. The flag lowers bold from 4 to 3. Black text and a white
// background count as unset, while one step off, #000001, gives 3. A link whose text equals its
// address loses nothing.
TEST(ComposeRecipients, BodyConvertibleLevels) {
  struct {
    const char* html;
    bool structs;
    int32_t level;
  } cases[] = {
      {"<p>one<br>two</p>text", false, 1},
      {"<html><head><title>t</title></head><body><pre>x</pre><tt>y</tt></body></html>", false, 1},
      {"<p>a</p><h1>b</h1>", false, 3},
      {"<hr>", false, 3},
      {"<ul><li>x</li></ul>", false, 2},
      {"<dl><dt>a</dt><dd>b</dd></dl>", false, 2},
      {"<b>bold</b>", false, 4},
      {"<b>bold</b>", true, 3},
      {"<EM>e</EM>", true, 3},
      {"<body background=\"x.png\">x</body>", false, 4},
      {"<body text=\"#000000\">x</body>", false, 1},
      {"<body text=\"#000001\">x</body>", false, 3},
      {"<body bgcolor=\"#FFFFFF\">x</body>", false, 1},
      {"<body bgcolor=\"#fffffe\">x</body>", false, 3},
      {"<body dir=\"rtl\">x</body>", false, 4},
      {"<blockquote type=\"cite\">q</blockquote>", false, 1},
      {"<blockquote type='\"CITE\"'>q</blockquote>", false, 1},
      {"<blockquote>q</blockquote>", false, 2},
      {"<div class=\"divo-txt-link\">x</div>", false, 1},
      {"<span class='\"divo-txt-x'>x</span>", false, 1},
      {"<a href=\"http://x/\">http://x/</a>", false, 1},
      {"<a href=\"http://x/\">click</a>", false, 3},
      {"<a name=\"n\">x</a>", false, 3},
      {"<div>x</div><span>y</span>", false, 1},
      {"<div style=\"color:red\">x</div>", false, 4},
      {"<div style=\"\">x</div>", false, 1},
      {"<table><tr><td>x</td></tr></table>", false, 4},
      {"<img src=\"x\">", false, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.level, Level(c.html, c.structs)) << c.html;
}

// An empty domain needs its own rule: as a substring it would be found in every list, yet the
// result must be 0.
TEST(ComposeRecipients, DomainListsAreSubstrings) {
  struct {
    const char* domain;
    int32_t format;
  } cases[] = {
      {"plain.example", 1},
      {"PLAIN.example", 1},
      // Found inside a longer listed name: the lists are searched as text.
      {"lain.example", 1},
      {"html.example", 2},
      {"other.example", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.format, DomainListFormat(c.domain, "x.org,plain.example", "html.example")) << c.domain;
  // Both lists: plain text wins.
  EXPECT_EQ(1, DomainListFormat("both.example", "both.example", "both.example"));
}

// Only agreement gives a format: {2, 2} is 2, while a single 1 or 0 among them makes it 0.
TEST(ComposeRecipients, Result) {
  auto set = [](std::initializer_list<int32_t> aFormats) {
    std::vector<nsMsgRecipient> out;
    for (int32_t f : aFormats) {
      nsMsgRecipient r;
      r.format = f;
      out.push_back(r);
    }
    return out;
  };
  // With no recipients the result is plain text, not undecided.
  EXPECT_EQ(1, CollectRecipientResult(set({})));
  EXPECT_EQ(1, CollectRecipientResult(set({1, 1})));
  EXPECT_EQ(2, CollectRecipientResult(set({2, 2})));
  EXPECT_EQ(0, CollectRecipientResult(set({2, 1})));
  EXPECT_EQ(0, CollectRecipientResult(set({2, 0})));
  EXPECT_EQ(0, CollectRecipientResult(set({1, 0})));
}

}  // namespace
