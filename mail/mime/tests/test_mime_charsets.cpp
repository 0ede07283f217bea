// Line charset conversion: any length, U+FFFD and a decoder reset at
// each bad byte, '?' for what the target cannot hold, and the encoder's
// finish output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mimecharset.h"
#include "nsCOMPtr.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"
#include "nsMimeConverter.h"
#include "nsStringAPI.h"

namespace {

struct Converted {
  int status = -99;
  std::string text;
  bool null = true;
};

Converted Convert(const char* from, const char* to, const std::string& in) {
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  EXPECT_EQ(NS_OK, GetDecoderForCharset(from, getter_AddRefs(decoder))) << from;
  EXPECT_EQ(NS_OK, GetEncoderForCharset(to, getter_AddRefs(encoder))) << to;
  Converted c;
  char* out = nullptr;
  int32_t length = -1;
  c.status = MIME_ConvertCharset(in.data(), static_cast<int32_t>(in.size()), from, to, &out, &length, nullptr,
                                 decoder, encoder);
  c.null = !out;
  if (out) {
    EXPECT_EQ('\0', out[length]);
    c.text.assign(out, length);
  }
  free(out);
  return c;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// Lengths around the 145-unit stack buffer and far beyond it.
TEST(MimeCharsets, NoLengthIsCut) {
  for (size_t n : {1u, 143u, 144u, 145u, 146u, 290u, 4096u, 100000u}) {
    SCOPED_TRACE(n);
    Converted c = Convert("ISO-8859-1", "UTF-8", std::string(n, '\xe9'));
    EXPECT_EQ(0, c.status);
    EXPECT_EQ(Repeat("\xc3\xa9", n), c.text);
    Converted j = Convert("Shift_JIS", "UTF-8", Repeat("\x93\xfa", n));  // 日
    EXPECT_EQ(Repeat("\xe6\x97\xa5", n), j.text);
  }
}

// Long lines are converted in slices: characters cut by a slice end
// survive whole.
TEST(MimeCharsets, CharactersAcrossSlices) {
  Converted sjis = Convert("Shift_JIS", "UTF-8", "a" + Repeat("\x93\xfa", 40000));
  EXPECT_EQ("a" + Repeat("\xe6\x97\xa5", 40000), sjis.text);
  const std::string emoji = "\xf0\x9f\x98\x80";  // outside the BMP: two UTF-16 units
  for (const char* lead : {"a", "ab", "abc"}) {
    Converted u = Convert("UTF-8", "UTF-8", lead + Repeat(emoji, 40000));
    EXPECT_EQ(lead + Repeat(emoji, 40000), u.text) << lead;
  }
  const std::string jis = Convert("UTF-8", "ISO-2022-JP", Repeat("\xe6\x97\xa5", 50000)).text;
  EXPECT_EQ(Repeat("\xe6\x97\xa5", 50000), Convert("ISO-2022-JP", "UTF-8", jis).text);
}

TEST(MimeCharsets, BadBytesBecomeReplacementCharacters) {
  struct {
    const char* charset;
    std::string in;
    std::string out;
  } cases[] = {
      {"UTF-8", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"UTF-8", "\xff\xfe\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"UTF-8", std::string(200, 'x') + "\xff" + std::string(200, 'y'),
       std::string(200, 'x') + "\xef\xbf\xbd" + std::string(200, 'y')},
      // After the bad byte the decoder starts afresh: back in ASCII, not in
      // the double-byte mode the escape had opened.
      {"ISO-2022-JP", "\x1b$B$\"\xff" "AB", "\xe3\x81\x82\xef\xbf\xbd" "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    Converted r = Convert(c.charset, "UTF-8", c.in);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.out, r.text);
  }
}

TEST(MimeCharsets, UnmappableBecomesQuestionMark) {
  EXPECT_EQ("5 ? a ?", Convert("UTF-8", "ISO-8859-1", "5 \xe2\x82\xac a \xe6\x97\xa5").text);
}

TEST(MimeCharsets, EncoderFinishIsWritten) {
  Converted c = Convert("UTF-8", "ISO-2022-JP", "\xe6\x97\xa5\xe6\x9c\xac");  // 日本
  ASSERT_GE(c.text.size(), 3u);
  EXPECT_EQ("\x1b(B", c.text.substr(c.text.size() - 3));
  EXPECT_EQ("\xe6\x97\xa5\xe6\x9c\xac", Convert("ISO-2022-JP", "UTF-8", c.text).text);
}

TEST(MimeCharsets, WithoutConvertersNothingIsMade) {
  char* out = reinterpret_cast<char*>(1);
  int32_t length = 7;
  EXPECT_EQ(0, MIME_ConvertCharset("abc", 3, "x", "UTF-8", &out, &length, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, length);
}

}  // namespace

// Text lines skip conversion when their charset keeps ASCII: for those the
// conversion must give back every ASCII line as it stands, and the
// charsets where ASCII bytes mean something else must not be among them.
TEST(MimeCharsets, CharsetsThatKeepAscii) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += char(c);
  ascii += '\n';
  const char* keep[] = {"us-ascii", "US-ASCII",    "UTF-8",        "utf-8",        "iso-8859-1",  "ISO-8859-15",
                        "windows-1251", "WINDOWS-1250", "windows-1252", "koi8-r", "KOI8-U"};
  for (const char* charset : keep) {
    SCOPED_TRACE(charset);
    EXPECT_TRUE(MIME_CharsetKeepsAscii(charset));
    EXPECT_EQ(ascii, Convert(charset, "UTF-8", ascii).text);
  }
  EXPECT_TRUE(MIME_CharsetKeepsAscii(nullptr));
  EXPECT_TRUE(MIME_CharsetKeepsAscii(""));
  struct Row {
    const char* charset;
    const char* line;  // ASCII bytes that do not read as themselves
  };
  const Row change[] = {{"UTF-7", "+AGEAYgBj-\n"},
                        {"ISO-2022-JP", "\x1b$B$3$s\x1b(B\n"},
                        {"HZ-GB-2312", "~{<:Ky~}\n"},
                        {"Shift_JIS", "\\\n"}};
  for (const Row& row : change) {
    SCOPED_TRACE(row.charset);
    EXPECT_FALSE(MIME_CharsetKeepsAscii(row.charset));
  }
  EXPECT_NE(std::string(change[0].line), Convert("UTF-7", "UTF-8", change[0].line).text);
  EXPECT_NE(std::string(change[1].line), Convert("ISO-2022-JP", "UTF-8", change[1].line).text);
  for (const char* odd : {"iso-8859-", "iso-8859-123", "windows-12510", "windows-125x", "utf-16", "gb18030",
                          "usascii", "x-user-defined", "koi8", "iso8859-1", "ibm437", "Big5"})
    EXPECT_FALSE(MIME_CharsetKeepsAscii(odd)) << odd;
}

// Well-formed UTF-8 lines of a UTF-8 part skip conversion: every line the
// check lets through must come back from the converters byte for byte,
// and what it holds back must be lines the converters would change or
// lines that end inside a character.
TEST(MimeCharsets, Utf8LinesThatKeepTheirBytes) {
  const std::string keep[] = {"caf\xc3\xa9\n",
                              "\xe2\x82\xac 10\n",
                              "\xf0\x9f\x98\x80 smile\r\n",
                              "\xef\xbb\xbf" "BOM first\n",
                              "\xef\xbf\xbd already replaced\n",
                              "\xef\xbf\xbe\xef\xbf\xbf noncharacters\n",
                              "\xf4\x8f\xbf\xbf last code point\n",
                              "\xed\x9f\xbf below the surrogates\n",
                              std::string("NUL \0 inside\n", 13),
                              "plain ascii\n",
                              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"};
  for (const std::string& line : keep) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(MIME_Utf8LineKeepsBytes("UTF-8", line.data(), int32_t(line.size())));
    EXPECT_TRUE(MIME_Utf8LineKeepsBytes("utf-8", line.data(), int32_t(line.size())));
    EXPECT_EQ(line, Convert("UTF-8", "UTF-8", line).text);
  }
  const std::string change[] = {"\xc0\xaf overlong slash\n",
                                "\xe0\x80\xaf overlong\n",
                                "\xed\xa0\x80 surrogate\n",
                                "\xf4\x90\x80\x80 past the last code point\n",
                                "\xf8\x88\x80\x80\x80 five bytes\n",
                                "\x80 lone continuation\n",
                                "caf\xc3 cut\n",
                                "\xff\xfe\n"};
  for (const std::string& line : change) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(MIME_Utf8LineKeepsBytes("UTF-8", line.data(), int32_t(line.size())));
    EXPECT_NE(line, Convert("UTF-8", "UTF-8", line).text);
  }
  // A line ending inside a character, or of another charset, is not
  // taken, even when its bytes are well-formed so far.
  const std::string cut = "caf\xc3";
  EXPECT_FALSE(MIME_Utf8LineKeepsBytes("UTF-8", cut.data(), int32_t(cut.size())));
  const std::string tail = "caf\xc3\xa9";
  EXPECT_FALSE(MIME_Utf8LineKeepsBytes("UTF-8", tail.data(), int32_t(tail.size())));
  const std::string latin = "caf\xc3\xa9\n";
  for (const char* other : {"iso-8859-1", "windows-1252", "utf8", "", "UTF-16"})
    EXPECT_FALSE(MIME_Utf8LineKeepsBytes(other, latin.data(), int32_t(latin.size()))) << other;
  EXPECT_FALSE(MIME_Utf8LineKeepsBytes(nullptr, latin.data(), int32_t(latin.size())));
  EXPECT_NE(latin, Convert("iso-8859-1", "UTF-8", latin).text);
}

// ASCII is passed over a word at a time: a character at any offset, on
// either side of a word boundary, is judged as the whole-line check does.
TEST(MimeCharsets, Utf8LineCheckAtEveryOffset) {
  const std::string pieces[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc0\xaf", "\xed\xa0\x80",
                                "\x80",     "\xc3",         "\xff",             "\xf4\x90\x80\x80"};
  for (const std::string& piece : pieces)
    for (size_t before = 0; before < 20; ++before)
      for (size_t after = 0; after < 10; ++after) {
        std::string line = std::string(before, 'a') + piece + std::string(after, 'b') + "\n";
        SCOPED_TRACE(line);
        EXPECT_EQ(MIME_Utf8LineKeepsBytes("UTF-8", line.data(), int32_t(line.size())),
                  IsUTF8(line.data(), line.size()));
        // Told how much ASCII leads, the check starts past it and judges the same.
        EXPECT_EQ(MIME_Utf8LineKeepsBytes("UTF-8", line.data(), int32_t(line.size()), int32_t(before)),
                  IsUTF8(line.data(), line.size()));
      }
  // A lead that is out of range is not trusted.
  const std::string bad = "\xc3\n";
  EXPECT_FALSE(MIME_Utf8LineKeepsBytes("UTF-8", bad.data(), int32_t(bad.size()), 5));
  EXPECT_FALSE(MIME_Utf8LineKeepsBytes("UTF-8", bad.data(), int32_t(bad.size()), -1));
  for (size_t n = 1; n < 40; ++n) {
    std::string ascii(n - 1, 'x');
    ascii += '\n';
    EXPECT_TRUE(MIME_Utf8LineKeepsBytes("UTF-8", ascii.data(), int32_t(ascii.size()))) << n;
  }
}
