/*
 * Exercises the charset converter manager and the alias service through their interfaces: known
 * byte strings in both directions, input cut inside characters, tight output buffers, bad bytes,
 * unmappable characters and alias lookups. The conversion tests mostly go through two helpers that
 * fetch a fresh converter, call Convert in a loop and advance by the consumed count it reports.
 * Where the exact lengths or result code of one call matter, a test drives the converter directly.
 */
#include <gtest/gtest.h>

#include "nsCOMPtr.h"
#include "nsICharsetAlias.h"
#include "nsICharsetConverterManager.h"
#include "nsServiceManagerUtils.h"

namespace {

nsCOMPtr<nsICharsetConverterManager> Manager() {
  nsCOMPtr<nsICharsetConverterManager> m = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID);
  return m;
}

// Decodes in pieces of aPiece bytes with a small output buffer, advancing
// by what each call reports consumed.
nsresult Decode(const char* aCharset, const nsCString& aBytes, nsString& aOut, int32_t aPiece = 1 << 20,
                int32_t aRoom = 512) {
  // A new decoder for each run keeps bytes or shift state held at the end of one text from leaking
  // into the next.
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  nsresult rv = Manager()->GetUnicodeDecoder(aCharset, getter_AddRefs(decoder));
  if (NS_FAILED(rv)) return rv;
  aOut.clear();
  size_t pos = 0;
  std::vector<PRUnichar> buf(static_cast<size_t>(aRoom));
  while (pos < aBytes.size()) {
    // The length goes in as bytes offered and comes back as bytes consumed. With the default piece
    // of 1 << 20 the test strings go in whole; with piece 1 the three UTF-8 bytes of U+65E5 take
    // three calls, and the first two write nothing.
    int32_t srcLen = int32_t(std::min(aBytes.size() - pos, size_t(aPiece)));
    int32_t dstLen = aRoom;
    rv = decoder->Convert(aBytes.data() + pos, &srcLen, buf.data(), &dstLen);
    if (NS_FAILED(rv)) return rv;
    aOut.append(buf.data(), size_t(dstLen));
    pos += size_t(srcLen);
    // Without this the same call would repeat for ever, as when a surrogate pair faces room for
    // one unit. A held partial character does not end up here, because its bytes count as
    // consumed.
    if (srcLen == 0 && dstLen == 0) return NS_ERROR_FAILURE;  // no progress
  }
  // The more-input and more-output codes are successes and are folded into NS_OK, so a text that
  // stops inside its last character still passes, with the finished characters in aOut.
  return NS_OK;
}

nsresult Encode(const char* aCharset, const nsString& aText, nsCString& aOut, int32_t aBehavior,
                int32_t aRoom = 4096) {
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  nsresult rv = Manager()->GetUnicodeEncoder(aCharset, getter_AddRefs(encoder));
  if (NS_FAILED(rv)) return rv;
  // The '?' matters in replace mode. The callback encoder is null, so callback mode would act like
  // signal mode.
  encoder->SetOutputErrorBehavior(aBehavior, nullptr, u'?');
  aOut.clear();
  std::vector<char> buf(static_cast<size_t>(aRoom));
  size_t pos = 0;
  nsresult last = NS_OK;
  while (pos < aText.size()) {
    int32_t srcLen = int32_t(aText.size() - pos);
    int32_t dstLen = aRoom;
    rv = encoder->Convert(aText.data() + pos, &srcLen, buf.data(), &dstLen);
    if (NS_FAILED(rv)) return rv;
    aOut.append(buf.data(), size_t(dstLen));
    pos += size_t(srcLen);
    // An unmappable character counts as consumed, so the loop goes on behind it. The code is
    // remembered because a later Convert or Finish would overwrite it with its own result.
    if (rv == NS_ERROR_UENC_NOMAPPING) last = rv;
    if (srcLen == 0 && dstLen == 0) return NS_ERROR_FAILURE;
  }
  // Finish has to follow the last Convert: ISO-2022-JP text that ends in Japanese still lacks its
  // ESC ( B. It gets the full room again, whatever Convert used.
  int32_t dstLen = aRoom;
  rv = encoder->Finish(buf.data(), &dstLen);
  aOut.append(buf.data(), size_t(dstLen));
  return last != NS_OK ? last : rv;
}

}  // namespace

TEST(Charsets, RoundTrips) {
  struct Row {
    const char* charset;
    const char* utf8;   // text
    const char* bytes;  // its encoding
  };
  // Literals are cut where a hex escape would swallow the next letter: "\xac" "b" is two
  // characters, while "\xacb" would be one oversized escape.
  const Row rows[] = {
      {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"ISO-8859-1", "caf\xc3\xa9", "caf\xe9"},
      {"latin1", "\xc3\xbc", "\xfc"},
      {"windows-1252", "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac", "\x93q\x94 \x80"},
      {"Shift_JIS", "\xe6\x97\xa5\xe6\x9c\xac", "\x93\xfa\x96\x7b"},
      {"ISO-2022-JP", "a\xe6\x97\xa5\xe6\x9c\xac" "b", "a\x1b$BF|K\\\x1b(Bb"},
      {"GB2312", "\xe4\xb8\xad\xe6\x96\x87", "\xd6\xd0\xce\xc4"},
      {"Big5", "\xe4\xb8\xad", "\xa4\xa4"},
      {"KOI8-R", "\xd0\x9f", "\xf0"},
      {"x-mac-roman", "\xc3\xa9", "\x8e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset);
    nsString text = NS_ConvertUTF8toUTF16(row.utf8);
    nsCString bytes;
    ASSERT_EQ(Encode(row.charset, text, bytes, nsIUnicodeEncoder::kOnError_Signal), NS_OK);
    EXPECT_EQ(bytes, row.bytes);
    nsString back;
    // Decoding starts from the literal bytes, not from Encode's output, so matching mistakes in
    // both directions cannot cancel out.
    ASSERT_EQ(Decode(row.charset, nsCString(row.bytes), back), NS_OK);
    EXPECT_EQ(NS_ConvertUTF16toUTF8(back), row.utf8);
  }
}

TEST(Charsets, MultibyteSequenceSplitAcrossCalls) {
  struct Row {
    const char* charset;
    const char* bytes;
    const char* utf8;
  };
  const Row rows[] = {
      {"UTF-8", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"Shift_JIS", "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"GB2312", "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},
      {"ISO-2022-JP", "\x1b$BF|K\\\x1b(B", "\xe6\x97\xa5\xe6\x9c\xac"},
  };
  for (const Row& row : rows) {
    // The sizes cut at different places. In Shift_JIS, piece 1 splits both characters, piece 2
    // neither, and piece 3 the second one (93 FA 96, then 7B). In ISO-2022-JP, pieces 1 and 2 also
    // cut the three-byte escape sequence.
    for (int32_t piece = 1; piece <= 3; piece++) {
      SCOPED_TRACE(testing::Message() << row.charset << " piece " << piece);
      nsString out;
      ASSERT_EQ(Decode(row.charset, nsCString(row.bytes), out, piece), NS_OK);
      EXPECT_EQ(NS_ConvertUTF16toUTF8(out), row.utf8);
    }
  }
  // The first half of a character is kept and reported as more input.
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  ASSERT_EQ(Manager()->GetUnicodeDecoder("GB2312", getter_AddRefs(decoder)), NS_OK);
  PRUnichar buf[8];
  int32_t srcLen = 1, dstLen = 8;
  EXPECT_EQ(decoder->Convert("\xd6", &srcLen, buf, &dstLen), NS_OK_UDEC_MOREINPUT);
  EXPECT_EQ(srcLen, 1);
  EXPECT_EQ(dstLen, 0);
  // Convert overwrote both lengths, so they are set again. The held D6 and the new D0 together
  // give U+4E2D.
  srcLen = 1;
  dstLen = 8;
  EXPECT_EQ(decoder->Convert("\xd0", &srcLen, buf, &dstLen), NS_OK);
  ASSERT_EQ(dstLen, 1);
  EXPECT_EQ(buf[0], 0x4E2D);
}

TEST(Charsets, SmallOutputBufferReportsMoreOutput) {
  nsCString bytes("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e abc");
  // The text has 7 UTF-16 units, so room 1 needs at least seven calls, each resuming exactly
  // behind the bytes the last one consumed.
  for (int32_t room = 1; room <= 4; room++) {
    SCOPED_TRACE(room);
    nsString out;
    ASSERT_EQ(Decode("UTF-8", bytes, out, 1 << 20, room), NS_OK);
    EXPECT_EQ(NS_ConvertUTF16toUTF8(out), bytes);
  }
  // Supplementary characters are not split between calls.
  nsString out;
  // U+1F600 takes two units. With room 1 nothing is consumed or written, which Decode turns into a
  // failure; with room 2 the pair fits and "x" follows, three units in all.
  ASSERT_EQ(Decode("UTF-8", nsCString("\xf0\x9f\x98\x80x"), out, 1 << 20, 1), NS_ERROR_FAILURE);
  ASSERT_EQ(Decode("UTF-8", nsCString("\xf0\x9f\x98\x80x"), out, 1 << 20, 2), NS_OK);
  EXPECT_EQ(out.size(), 3u);
  // The encoder too.
  nsCString encoded;
  // Ten bytes pass through an 8-byte buffer: ESC $ B and two characters make seven, and Finish
  // adds the three of ESC ( B.
  ASSERT_EQ(Encode("ISO-2022-JP", NS_ConvertUTF8toUTF16("\xe6\x97\xa5\xe6\x9c\xac"), encoded,
                   nsIUnicodeEncoder::kOnError_Signal, 8),
            NS_OK);
  EXPECT_EQ(encoded, "\x1b$BF|K\\\x1b(B");
}

TEST(Charsets, UnknownCharsetIsAClearError) {
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  const char* names[] = {"x-no-such-charset", "", "x-imap4-modified-utf7-not-here"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The same pointers serve every name, and a failed lookup must leave them null.
    EXPECT_EQ(Manager()->GetUnicodeDecoder(name, getter_AddRefs(decoder)), NS_ERROR_UCONV_NOCONV);
    EXPECT_FALSE(decoder);
    EXPECT_EQ(Manager()->GetUnicodeEncoder(name, getter_AddRefs(encoder)), NS_ERROR_UCONV_NOCONV);
    EXPECT_FALSE(encoder);
  }
  EXPECT_EQ(Manager()->GetUnicodeDecoder(nullptr, getter_AddRefs(decoder)), NS_ERROR_NULL_POINTER);
}

TEST(Charsets, BadInputRecoversOrSignals) {
  nsString out;
  // FF can start no UTF-8 sequence and becomes U+FFFD, while E6 97 is a valid start that lacks its
  // third byte.
  ASSERT_EQ(Decode("UTF-8", nsCString("a\xff" "b\xe6\x97"), out), NS_OK);
  // The trailing partial character stays held, not replaced.
  EXPECT_EQ(out, u"a\xFFFD" "b");

  nsCOMPtr<nsIUnicodeDecoder> decoder;
  ASSERT_EQ(Manager()->GetUnicodeDecoder("UTF-8", getter_AddRefs(decoder)), NS_OK);
  decoder->SetInputErrorBehavior(nsIUnicodeDecoder::kOnError_Signal);
  PRUnichar buf[16];
  int32_t srcLen = 4, dstLen = 16;
  // The consumed count stops in front of the bad byte at offset 2, so "ab" is written and "z" is
  // not reached.
  EXPECT_EQ(decoder->Convert("ab\xffz", &srcLen, buf, &dstLen), NS_ERROR_ILLEGAL_INPUT);
  EXPECT_EQ(srcLen, 2);
  EXPECT_EQ(dstLen, 2);

  // Just the neighbours are checked: the pair 85 40 must not swallow "x" or "y", but what it turns
  // into is left open.
  ASSERT_EQ(Decode("Shift_JIS", nsCString("x\x85\x40y"), out), NS_OK);
  EXPECT_EQ(out.front(), u'x');
  EXPECT_EQ(out.back(), u'y');
}

TEST(Charsets, EncoderReplacementAndSignal) {
  nsString text = NS_ConvertUTF8toUTF16("a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c");  // euro, emoji
  nsCString out;
  // The emoji is two UTF-16 units but one character, so it yields one "?".
  EXPECT_EQ(Encode("ISO-8859-1", text, out, nsIUnicodeEncoder::kOnError_Replace), NS_OK);
  EXPECT_EQ(out, "a?b?c");
  EXPECT_EQ(Encode("ISO-2022-JP", text, out, nsIUnicodeEncoder::kOnError_Replace), NS_OK);
  EXPECT_EQ(out, "a?b?c");

  nsCOMPtr<nsIUnicodeEncoder> encoder;
  ASSERT_EQ(Manager()->GetUnicodeEncoder("ISO-8859-1", getter_AddRefs(encoder)), NS_OK);
  char buf[16];
  int32_t srcLen = int32_t(text.size()), dstLen = 16;
  // No error behaviour was set, so this also shows that signalling is the default. The "a" is
  // written; the euro is consumed without output.
  EXPECT_EQ(encoder->Convert(text.data(), &srcLen, buf, &dstLen), NS_ERROR_UENC_NOMAPPING);
  EXPECT_EQ(srcLen, 2);  // through the euro sign
  EXPECT_EQ(dstLen, 1);
  // us-ascii refuses 8-bit characters when encoding.
  EXPECT_EQ(Encode("us-ascii", NS_ConvertUTF8toUTF16("\xc3\xa9"), out, nsIUnicodeEncoder::kOnError_Signal),
            NS_ERROR_UENC_NOMAPPING);
  // but reads 8-bit bytes as Latin-1.
  nsString back;
  ASSERT_EQ(Decode("us-ascii", nsCString("\xe9"), back), NS_OK);
  EXPECT_EQ(back, u"\u00e9");
}

TEST(Charsets, AliasesTitlesAndData) {
  nsCOMPtr<nsICharsetAlias> alias = do_GetService(NS_CHARSETALIAS_CONTRACTID);
  ASSERT_TRUE(alias);
  struct Row {
    const char* alias;
    const char* preferred;
    const char* multibyte;
    const char* group;
  };
  const Row rows[] = {
      {"latin1", "ISO-8859-1", "false", "x-western"}, {"utf8", "UTF-8", "true", "x-unicode"},
      {"SJIS", "Shift_JIS", "true", "ja"},            {"iso-2022-jp", "ISO-2022-JP", "true", "ja"},
      {"koi8-r", "KOI8-R", "false", "x-cyrillic"},    {"cp1252", "windows-1252", "false", "x-western"},
      {"Windows-1251", "windows-1251", "false", "x-cyrillic"}, {"ISO_8859-2", "ISO-8859-2", "false", "x-central-euro"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alias);
    nsCString preferred;
    ASSERT_EQ(alias->GetPreferred(nsCString(row.alias), preferred), NS_OK);
    EXPECT_EQ(preferred, row.preferred);
    nsString data;
    // The lookup gets the alias itself, so the manager has to resolve names such as "SJIS" too.
    // Flags come back as the texts "true" and "false".
    ASSERT_EQ(Manager()->GetCharsetData(row.alias, u".isMultibyte", data), NS_OK);
    EXPECT_EQ(NS_ConvertUTF16toUTF8(data), row.multibyte);
    ASSERT_EQ(Manager()->GetCharsetData(row.alias, u".LangGroup", data), NS_OK);
    EXPECT_EQ(NS_ConvertUTF16toUTF8(data), row.group);
  }
  PRBool same = PR_FALSE;
  alias->Equals(nsCString("latin1"), nsCString("iso-8859-1"), &same);
  EXPECT_TRUE(same);
  nsCString preferred;
  EXPECT_EQ(alias->GetPreferred(nsCString("bogus-charset"), preferred), NS_ERROR_UCONV_NOCONV);
  nsString title;
  ASSERT_EQ(Manager()->GetCharsetTitle("latin1", title), NS_OK);
  EXPECT_TRUE(title.EqualsLiteral("Western (ISO-8859-1)"));
}
