// Character references: where the digits of "&#x...;" end.
#include <gtest/gtest.h>

#include "html_test_helpers.h"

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

}  // namespace
