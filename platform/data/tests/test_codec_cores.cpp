// The shared quoted-printable decoder and base64 block coder, through
// their own entry points: what each bad-escape rule keeps, where a run
// stops, and that decoding in place and into a buffer of its own agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include "nsBase64Core.h"
#include "nsQuotedPrintable.h"

namespace {

struct RunResult {
  std::string out;
  size_t next;
};

RunResult Decode(const std::string& aIn, tw::QPBadEscape aRule, bool aInPlace, size_t aStart = 0) {
  tw::QPDecodeOptions options;
  options.badEscape = aRule;
  std::string buf = aIn;
  std::vector<char> own(aIn.size() + 1);
  char* out = aInPlace ? buf.data() : own.data();
  size_t outLen = 0;
  size_t next = tw::QPDecodeRun(buf.data(), buf.size(), aStart, buf.size(), out, &outLen, options);
  return {std::string(out, outLen), next};
}

struct QPCase {
  const char* name;
  std::string in;
  std::string keepToken;   // output with QPBadEscape::kKeepToken
  std::string keepEquals;  // output with QPBadEscape::kKeepEquals
  size_t next;             // where the first token not decoded starts (kKeepToken)
};

const QPCase kQPCases[] = {
    {"hex either case", "=41=4a=4Axy", "AJJ", "AJJ", 9},
    {"soft break", "a=\r\nbcd", "ab", "ab", 5},
    {"lone CR and LF breaks", "a=\rb=\ncde", "abc", "abc", 7},
    {"bad escape", "=ZZabc", "=ZZa", "=ZZa", 4},
    {"escape inside a bad escape", "==41xyz", "==41x", "=Ax", 5},
    {"hex digit then equals", "=4=41xyz", "=4=41x", "=4Ax", 6},
    {"too short for a token", "ab", "", "", 0},
    {"last two left", "abcde", "abc", "abc", 3},
};

TEST(QuotedPrintableRun, EachRuleForBadEscapes) {
  for (const auto& c : kQPCases) {
    SCOPED_TRACE(c.name);
    for (bool inPlace : {true, false}) {
      SCOPED_TRACE(inPlace ? "in place" : "own buffer");
      RunResult keep = Decode(c.in, tw::QPBadEscape::kKeepToken, inPlace);
      EXPECT_EQ(c.keepToken, keep.out);
      EXPECT_EQ(c.next, keep.next);
      RunResult equals = Decode(c.in, tw::QPBadEscape::kKeepEquals, inPlace);
      EXPECT_EQ(c.keepEquals, equals.out);
    }
  }
}

TEST(QuotedPrintableRun, StartAndStopBoundTheTokens) {
  tw::QPDecodeOptions options;
  std::string in = "ab=41cd=42";
  size_t outLen = 0;
  char out[16];
  // Tokens starting at 2 and before 6: "=41" and "c".
  EXPECT_EQ(6u, tw::QPDecodeRun(in.data(), in.size(), 2, 6, out, &outLen, options));
  EXPECT_EQ("Ac", std::string(out, outLen));
}

// Long inputs with "=" dense and sparse: the block paths must give what a
// buffer of its own gives, whatever the distance between output and input.
TEST(QuotedPrintableRun, InPlaceMatchesOwnBuffer) {
  std::mt19937 rng(77);
  const char alphabet[] = "=\r\n09afAFxyz \t";
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    std::string in(rng() % 5000, '\0');
    unsigned every = 1 + round % 40;  // one "=" in about this many bytes
    for (auto& c : in) c = rng() % every == 0 ? '=' : alphabet[1 + rng() % (sizeof(alphabet) - 2)];
    for (auto rule : {tw::QPBadEscape::kKeepToken, tw::QPBadEscape::kKeepEquals}) {
      RunResult a = Decode(in, rule, true), b = Decode(in, rule, false);
      EXPECT_EQ(b.out, a.out);
      EXPECT_EQ(b.next, a.next);
      EXPECT_GE(a.next + 2, in.size());
    }
  }
}

TEST(Base64Core, GroupsStopAtTheFirstGroupWithOtherBytes) {
  struct Case {
    const char* in;
    size_t consumed;
    const char* out;
  };
  const Case kCases[] = {{"QUJDREVG", 8, "ABCDEF"}, {"QUJDRA==", 4, "ABC"}, {"QUJD\r\nREVG", 4, "ABC"},
                         {"QUJDRE", 4, "ABC"},     {"QU*D", 0, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string in = c.in;
    std::string out(in.size(), '\0');
    size_t n = tw::Base64DecodeGroups(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                                      reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_EQ(c.consumed, n);
    EXPECT_EQ(c.out, out.substr(0, n / 4 * 3));
  }
  // "=" counts as zero bits and cuts the group short.
  const uint8_t quad[4] = {tw::kBase64Value['Q'], tw::kBase64Value['Q'], tw::kBase64Pad, tw::kBase64Pad};
  unsigned char out[3];
  EXPECT_EQ(1, tw::Base64DecodeQuad(quad, out));
  EXPECT_EQ('A', out[0]);
}

// Long runs go through the block path: every byte value at every place of
// three blocks stops the run at its group, in place or not, and the
// groups before it decode as the alphabet says.
TEST(Base64Core, LongRunsStopAtTheGroupOfAnyOtherByte) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto expected = [&](const std::string& aText, size_t aGroups) {
    std::string out;
    for (size_t g = 0; g < aGroups; ++g) {
      uint32_t bits = 0;
      for (size_t k = 0; k < 4; ++k) bits = bits << 6 | uint32_t(alphabet.find(aText[4 * g + k]));
      out += char(bits >> 16);
      out += char(bits >> 8);
      out += char(bits);
    }
    return out;
  };
  for (size_t shift = 0; shift < 64; shift += 16) {
    std::string base;
    for (size_t i = 0; i < 52; ++i) base += alphabet[(i * 7 + shift) % 64];
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
      for (size_t at = 0; at < 52; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text = base;
          text[at] = char(b);
          const bool inAlphabet = alphabet.find(char(b)) != std::string::npos;
          const size_t consumed = inAlphabet ? 52 : at / 4 * 4;
          std::string buffer = text, out(text.size(), '\x55');
          auto* in = reinterpret_cast<unsigned char*>(buffer.data());
          auto* to = inPlace ? in : reinterpret_cast<unsigned char*>(out.data());
          size_t n = tw::Base64DecodeGroups(in, buffer.size(), to);
          std::string got(reinterpret_cast<char*>(to), n / 4 * 3);
          ASSERT_EQ(consumed, n) << "byte " << b << " at " << at;
          ASSERT_EQ(expected(text, n / 4), got) << "byte " << b << " at " << at;
          // Nothing past the output is written.
          if (!inPlace) {
            ASSERT_EQ(std::string(out.size() - n / 4 * 3, '\x55'), out.substr(n / 4 * 3));
          }
        }
      }
    }
  }
}

TEST(Base64Core, EncodesWithPadding) {
  const std::pair<const char*, const char*> kCases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& [in, expected] : kCases) {
    SCOPED_TRACE(expected);
    std::string bytes = in;
    std::string out(tw::Base64EncodedLength(bytes.size()), '\0');
    tw::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    EXPECT_EQ(expected, out);
  }
}

}  // namespace
