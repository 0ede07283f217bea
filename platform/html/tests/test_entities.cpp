// Character references: where the digits of "&#x...;" end.
#include <gtest/gtest.h>

#include "html_test_helpers.h"
#include "nsHTMLEntities.h"

namespace {

TEST(Entities, HexDigitsStopAtTheFirstNonDigit) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#x41;", "A"},
      {"&#X6a;b", "jb"},
      {"&#x41g;", "Ag;"},
      // U+0141 after the digits: its low byte would read as the digit 'A'.
      {"&#x41\xc5\x81;", "A\xc5\x81;"},
      {"&#65;", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(std::string("<p>") + c.out + "</p>", Sanitize(std::string("<p>") + c.in + "</p>", "p"));
  }
}

// Character by character, one reference at a time: what the whole-text
// decoder must match.
nsString DecodeOneByOne(const nsString& aText, bool aInAttribute) {
  nsString out;
  size_t i = 0;
  while (i < aText.size()) {
    if (aText[i] == '&' && NS_DecodeHTMLReference(aText, i, aInAttribute, out)) continue;
    out.push_back(aText[i++]);
  }
  return out;
}

// Text is decoded from a view into the page: a reference must end where
// the view ends, not where the page goes on.
TEST(Entities, TextDecodesAsReferenceByReference) {
  struct Case {
    const char* page;
    size_t from, length;
    const char* out;
  } cases[] = {
      {"no references at all", 0, 20, "no references at all"},
      {"&amp;&lt;&gt;&quot;", 0, 20, "&<>\""},
      {"a&ampb", 0, 6, "a&b"},
      {"x&amp;y", 0, 5, "x&"},         // "&amp" ends at the view: legacy form
      {"x&#65;y", 0, 4, "x\x06"},    // "&#6" alone: U+0006, not yet 'A'
      {"x&#65;y", 0, 5, "xA"},
      {"&", 0, 1, "&"},
      {"&&&amp;", 0, 7, "&&&"},
      {"tail &", 0, 6, "tail &"},
      {"&nosuch; &eacute;", 0, 17, "&nosuch; \xc3\xa9"},
      {"&notit; &notin;", 0, 15, "\xc2\xacit; \xe2\x88\x89"},
      {"<p>caf&eacute</p>", 3, 10, "caf\xc3\xa9"},
      {"&#x1F600;&#0;&#xD800;", 0, 21, "\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    for (bool attribute : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.page << " from " << c.from << " attribute " << attribute);
      nsString page = U16(c.page);
      std::u16string_view view = std::u16string_view(page).substr(c.from, c.length);
      nsString whole;
      NS_DecodeHTMLReferences(view, attribute, whole);
      EXPECT_EQ(U8(DecodeOneByOne(nsString(view), attribute)), U8(whole));
      if (!attribute) {
        EXPECT_EQ(c.out, U8(whole));
      }
    }
  }
  // Appends to what the output holds already.
  nsString out = U16("kept ");
  NS_DecodeHTMLReferences(u"&lt;b&gt;", false, out);
  EXPECT_EQ("kept <b>", U8(out));
}

}  // namespace
