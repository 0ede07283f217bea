/*
 * Checks conversion between UTF-16 and the modified UTF-7 of IMAP mailbox names in both
 * directions. The whole-string functions are compared with known pairs and with random text from
 * fixed seeds, and malformed input has to be refused with the output emptied. The encoder and
 * decoder objects keep state between calls, so they are fed one unit at a time or in two pieces
 * and have to give the same result as the whole string. EncodeByUnits drives an encoder object for
 * that: Convert for each unit, then Finish for what is still held back.
 */
#include <gtest/gtest.h>

#include <random>
#include "nsCOMPtr.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMUTF7Converters.h"

namespace {

// The pair is compared in both directions, so mutf7 has to be the exact form the encoder writes,
// not merely one that decodes to utf16.
struct Case {
  const char* name;
  std::u16string utf16;
  const char* mutf7;
};

// Worked example: U+00FC is 0000000011111100, cut into 000000 001111 11 and padded with zeros to
// 110000, which gives "APw". Three U+00FF fill 48 bits, so eight characters need no padding, and
// value 63 is written "," where ordinary base64 has "/".
const Case kCases[] = {
    {"RFC 3501 example", u"~peter/mail/\u53F0\u5317/\u65E5\u672C\u8A9E", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    {"ampersand", u"Tom & Jerry", "Tom &- Jerry"},
    {"only ampersands", u"&&", "&-&-"},
    {"plain", u"INBOX", "INBOX"},
    {"empty", u"", ""},
    {"latin", u"Entw\u00FCrfe", "Entw&APw-rfe"},
    {"two runs", u"\u00E9t\u00E9", "&AOk-t&AOk-"},
    {"non-BMP", u"a\U0001F600b", "a&2D3eAA-b"},
    {"control char", u"a\tb", "a&AAk-b"},
    {"slash in base64", u"\u00FF\u00FF\u00FF", "&AP8A,wD,-"},
};

TEST(ModifiedUTF7, KnownForms) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nsCString encoded;
    ASSERT_EQ(NS_OK, CopyUTF16toMUTF7(nsString(c.utf16), encoded));
    EXPECT_EQ(c.mutf7, encoded);
    nsString decoded;
    ASSERT_EQ(NS_OK, CopyMUTF7toUTF16(nsCString(c.mutf7), decoded));
    EXPECT_TRUE(decoded == c.utf16);
  }
}

TEST(ModifiedUTF7, RefusesBadInput) {
  // Two cases differ from good input by a few bits. "&AOl-" carries the same sixteen bits as
  // "&AOk-" (U+00E9), but its last two bits are 01 instead of 00. "&U,BTF-" has five characters,
  // 30 bits: one whole unit and 14 bits that make no second one.
  const char* kBad[] = {
      "&",           // unterminated
      "abc&U,BTFw",  // unterminated run
      "&U,B*Fw-",    // bad base64 character
      "&U/BTFw-",    // "/" is not modified base64
      "&U,BTF-",     // leftover bits
      "&AGE-",       // printable ASCII encoded
      "&2D0-",       // lone high surrogate (and leftover)
      "&2D3YPQ-",    // high surrogate followed by high
      "&3gA-",       // lone low surrogate
      "caf\xC3\xA9", // raw 8-bit
      "a\tb",        // raw control
      "&AOk",        // no "-"
      "&AOl-",       // non-zero padding bits
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    // Starts non-empty, so the check below proves that a failed conversion clears its output.
    nsString out(u"junk");
    EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, CopyMUTF7toUTF16(nsCString(bad), out));
    EXPECT_TRUE(out.empty());
  }
  const std::u16string kBadUtf16[] = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                      u"a" + std::u16string(1, char16_t(0xD83D)) + u"b"};
  for (const auto& bad : kBadUtf16) {
    nsCString out("junk");
    EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, CopyUTF16toMUTF7(nsString(bad), out));
    EXPECT_TRUE(out.empty());
  }
}

// Random well-formed UTF-16 (BMP, surrogate pairs, ASCII and "&") round
// trips exactly, and the encoded form is plain printable ASCII.
TEST(ModifiedUTF7, RandomRoundTrip) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; round++) {
    nsString text;
    // Zero to eleven draws, so the empty text occurs too; a surrogate pair adds two units for one
    // draw.
    int n = int(rng() % 12);
    for (int i = 0; i < n; i++) {
      switch (rng() % 4) {
        case 0: text.push_back(char16_t(0x20 + rng() % 95)); break;
        case 1: text.push_back(u'&'); break;
        case 2: {
          // Gives 1 to 0xFFFE, control characters included. A value in the surrogate range is
          // swapped for an ordinary character, since a lone surrogate would make the encoder
          // refuse the whole text.
          char16_t u = char16_t(1 + rng() % 0xFFFE);
          if (u >= 0xD800 && u <= 0xDFFF) u = 0x4E00;
          text.push_back(u);
          break;
        }
        case 3: {
          // Covers 0x10000 to 0x10FFFF. For 0x1F600 the offset is 0xF600: its upper ten bits,
          // 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
          uint32_t cp = 0x10000 + rng() % 0x100000;
          text.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
          text.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
          break;
        }
      }
    }
    nsCString encoded;
    ASSERT_EQ(NS_OK, CopyUTF16toMUTF7(text, encoded));
    for (char c : encoded) ASSERT_TRUE(c >= 0x20 && c <= 0x7E);
    nsString back;
    ASSERT_EQ(NS_OK, CopyMUTF7toUTF16(encoded, back)) << encoded;
    ASSERT_TRUE(back == text) << encoded;
  }
}

// The encoder object, fed one unit at a time, writes what the whole-string
// encoder writes; and each decodes back to the text.
std::string EncodeByUnits(const std::u16string& aText, int32_t aBehavior = nsIUnicodeEncoder::kOnError_Signal,
                          nsresult* aResult = nullptr) {
  nsCOMPtr<nsIUnicodeEncoder> enc = new nsUnicodeToMUTF7();
  enc->SetOutputErrorBehavior(aBehavior, nullptr, u'?');
  std::string out;
  char buf[32];
  nsresult result = NS_OK;  // the first result other than NS_OK (a "no mapping" is a success code)
  for (char16_t u : aText) {
    // Both lengths are in-out: destLen goes in as the room in buf and comes back as the bytes
    // written, so it has to be set again before each call.
    int32_t srcLen = 1, destLen = sizeof buf;
    nsresult rv = enc->Convert(&u, &srcLen, buf, &destLen);
    if (rv != NS_OK && result == NS_OK) result = rv;
    out.append(buf, size_t(destLen));
  }
  int32_t destLen = sizeof buf;
  nsresult rv = enc->Finish(buf, &destLen);
  if (rv != NS_OK && result == NS_OK) result = rv;
  out.append(buf, size_t(destLen));
  if (aResult) *aResult = result;
  return out;
}

TEST(ModifiedUTF7, EncoderObjectAndFunctionAgree) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; round++) {
    std::u16string text;
    int n = int(rng() % 10);
    for (int i = 0; i < n; i++) {
      switch (rng() % 3) {
        case 0: text.push_back(char16_t(0x20 + rng() % 95)); break;
        // Gives 0x80 to 0xD7FF, which stops just below the surrogates.
        case 1: text.push_back(char16_t(0x80 + rng() % 0xD780)); break;
        // One character but two units, so EncodeByUnits splits the pair over two Convert calls and
        // the encoder has to remember the first half.
        case 2: text += u"\U0001F600"; break;
      }
    }
    nsCString whole;
    ASSERT_EQ(NS_OK, CopyUTF16toMUTF7(nsString(text), whole));
    EXPECT_EQ(std::string(whole), EncodeByUnits(text));
    nsString back;
    ASSERT_EQ(NS_OK, CopyMUTF7toUTF16(whole, back));
    EXPECT_TRUE(back == text);
  }
}

TEST(ModifiedUTF7, EncoderObjectReplacesLoneSurrogates) {
  // A high surrogate can only be judged by what follows. In high + high + low the first is
  // replaced and the second still forms a pair; at the end of the text it is Finish that finds it
  // alone. An open base64 run is closed before the "?" and a new one is opened after it.
  const std::u16string high(1, char16_t(0xD83D)), low(1, char16_t(0xDE00));
  struct Case {
    std::u16string text;
    const char* replaced;
  } cases[] = {
      {u"a" + high + u"b", "a?b"},
      {u"\u00e9" + high + u"\u00e9", "&AOk-?&AOk-"},
      {u"\u00e9" + low, "&AOk-?"},
      {u"x" + high, "x?"},
      {u"\u00e9" + high, "&AOk-?"},
      {high + high + low, "?&2D3eAA-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replaced);
    EXPECT_EQ(c.replaced, EncodeByUnits(c.text, nsIUnicodeEncoder::kOnError_Replace));
    nsresult rv = NS_OK;
    // Only the status counts here, so the returned text is dropped. The object reports
    // NS_ERROR_UENC_NOMAPPING where the whole-string function reports NS_ERROR_ILLEGAL_INPUT.
    EncodeByUnits(c.text, nsIUnicodeEncoder::kOnError_Signal, &rv);
    EXPECT_EQ(NS_ERROR_UENC_NOMAPPING, rv);
    nsCString out;
    EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, CopyUTF16toMUTF7(nsString(c.text), out));
  }
}

// The converter objects give the same forms when fed in any pieces.
TEST(ModifiedUTF7, ConvertersInPieces) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string enc = c.mutf7;
    // Runs up to and including the size, so either piece can be empty. Each cut needs a new
    // decoder because state from the last one would leak in.
    for (size_t cut = 0; cut <= enc.size(); cut++) {
      nsCOMPtr<nsIUnicodeDecoder> dec = new nsMUTF7ToUnicode();
      dec->SetInputErrorBehavior(nsIUnicodeDecoder::kOnError_Signal);
      std::u16string out;
      PRUnichar buf[64];
      for (auto piece : {enc.substr(0, cut), enc.substr(cut)}) {
        int32_t srcLen = int32_t(piece.size()), destLen = 64;
        nsresult rv = dec->Convert(piece.data(), &srcLen, buf, &destLen);
        // A cut inside a run may leave half a character, so asking for more input is a valid
        // answer. The decoder must still take all the bytes and keep the rest itself, as the
        // caller does not pass them again.
        EXPECT_TRUE(rv == NS_OK || rv == NS_OK_UDEC_MOREINPUT);
        EXPECT_EQ(int32_t(piece.size()), srcLen);
        out.append(buf, size_t(destLen));
      }
      EXPECT_EQ(c.utf16, out) << cut;
    }
    const std::u16string& text = c.utf16;
    for (size_t cut = 0; cut <= text.size(); cut++) {
      nsCOMPtr<nsIUnicodeEncoder> encr = new nsUnicodeToMUTF7();
      std::string out;
      char buf[128];
      for (auto piece : {text.substr(0, cut), text.substr(cut)}) {
        int32_t srcLen = int32_t(piece.size()), destLen = 128;
        // Has to be NS_OK even when the cut falls between the halves of a surrogate pair, since
        // the second half may still come.
        EXPECT_EQ(NS_OK, encr->Convert(piece.data(), &srcLen, buf, &destLen));
        out.append(buf, size_t(destLen));
      }
      int32_t destLen = 128;
      EXPECT_EQ(NS_OK, encr->Finish(buf, &destLen));
      out.append(buf, size_t(destLen));
      EXPECT_EQ(enc, out) << cut;
    }
  }
}

}  // namespace
