// Character references: where the digits of "&#x...;" end.
#include <gtest/gtest.h>

#include "nsHTMLEntities.h"

namespace {

TEST(Entities, HexDigitsStopAtTheFirstNonDigit) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"&#x41;", u"A"},
      {u"&#X6a;b", u"jb"},
      {u"&#x41g;", u"Ag;"},
      // A unit past 0xFF whose low byte is a digit ('A' in U+0141) ends them.
      {u"&#x41\u0141;", u"A\u0141;"},
      {u"&#x\u0131;", u"&#x\u0131;"},
      {u"&#65;", u"A"},
  };
  for (const Case& c : cases) {
    nsString out;
    NS_DecodeHTMLReferences(nsString(c.in), false, out);
    EXPECT_EQ(nsString(c.out), out) << NS_ConvertUTF16toUTF8(nsString(c.in)).get();
  }
}

}  // namespace
