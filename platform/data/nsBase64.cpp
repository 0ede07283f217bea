#include "nsBase64.h"

#include "nsBase64Core.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tw {

extern constexpr char kBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr const char* kAlphabet = kBase64Alphabet;

constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> v{};
  for (auto& x : v) x = kBase64Other;
  for (int i = 0; i < 64; i++) v[(unsigned char)kAlphabet[i]] = uint8_t(i);
  v['='] = kBase64Pad;
  return v;
}

constexpr std::array<std::array<uint32_t, 256>, 4> MakeShifted() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  std::array<uint8_t, 256> v = MakeValues();
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 256; i++) t[k][i] = v[i] < 64 ? uint32_t(v[i]) << (18 - 6 * k) : 0x01000000u;
  return t;
}

}  // namespace

extern constexpr std::array<uint8_t, 256> kBase64Value = MakeValues();
alignas(64) extern constexpr std::array<std::array<uint32_t, 256>, 4> kBase64Shifted = MakeShifted();

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Sixteen characters to twelve bytes with SSSE3 shuffles: each character's
// two nibbles, looked up in two tables, tell alphabet from other bytes in
// one AND; a third table gives what to add to turn the character into its
// six bits; multiply-adds pack the bits. Stops at the first block that
// holds any byte outside the alphabet, "=" included.
__attribute__((target("ssse3"))) size_t DecodeBlocksSsse3(const unsigned char* aIn, size_t aLength,
                                                           unsigned char* aOut) {
  const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                      0x1B, 0x1B, 0x1A);
  const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                      0x10, 0x10, 0x10);
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x2F);  // the low nibble and a bit the shuffles ignore
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pairs = _mm_set1_epi32(0x01400140);
  const __m128i quads = _mm_set1_epi32(0x00011000);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t done = 0;
  for (; aLength - done >= 16; done += 16, aOut += 12) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + done));
    __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    __m128i loNibbles = _mm_and_si128(text, nibble);
    __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
    __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128()))) break;
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), hiNibbles));
    __m128i values = _mm_add_epi8(text, roll);
    __m128i bits = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), quads);
    __m128i bytes = _mm_shuffle_epi8(bits, pack);
    // Twelve bytes exactly: the output may be the input, or end right there.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(aOut), bytes);
    uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    memcpy(aOut + 8, &last, 4);
  }
  return done;
}

bool HaveSsse3() {
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return have;
}

}  // namespace
#endif

size_t Base64DecodeBlocks(const unsigned char* aIn, size_t aLength, unsigned char* aOut) {
#if defined(__x86_64__) || defined(__i386__)
  if (HaveSsse3()) return DecodeBlocksSsse3(aIn, aLength, aOut);
#endif
  (void)aIn;
  (void)aLength;
  (void)aOut;
  return 0;
}

void Base64EncodeGroups(const unsigned char* aIn, size_t aCount, char* aOut) {
  for (size_t g = 0; g < aCount; g++, aIn += 3, aOut += 4) {
    uint32_t bits = uint32_t(aIn[0]) << 16 | uint32_t(aIn[1]) << 8 | aIn[2];
    aOut[0] = kAlphabet[bits >> 18];
    aOut[1] = kAlphabet[(bits >> 12) & 63];
    aOut[2] = kAlphabet[(bits >> 6) & 63];
    aOut[3] = kAlphabet[bits & 63];
  }
}

void Base64EncodeTail(const unsigned char* aIn, size_t aLength, char aOut[4]) {
  unsigned a = aIn[0], b = aLength > 1 ? aIn[1] : 0;
  aOut[0] = kAlphabet[a >> 2];
  aOut[1] = kAlphabet[((a & 3) << 4) | (b >> 4)];
  aOut[2] = aLength > 1 ? kAlphabet[(b & 15) << 2] : '=';
  aOut[3] = '=';
}

void Base64Encode(const unsigned char* aIn, size_t aLength, char* aOut) {
  size_t groups = aLength / 3;
  Base64EncodeGroups(aIn, groups, aOut);
  if (aLength % 3) Base64EncodeTail(aIn + 3 * groups, aLength % 3, aOut + 4 * groups);
}

}  // namespace tw

nsresult NS_Base64Encode(const nsACString& aBinary, nsACString& aBase64) {
  aBase64.clear();
  if (aBinary.empty()) return NS_OK;
  if (aBinary.size() > (UINT32_MAX / 4) * 3 - 3) return NS_ERROR_OUT_OF_MEMORY;
  aBase64.resize(tw::Base64EncodedLength(aBinary.size()));
  tw::Base64Encode(reinterpret_cast<const unsigned char*>(aBinary.data()), aBinary.size(), aBase64.data());
  return NS_OK;
}

nsresult NS_Base64Decode(const nsACString& aBase64, nsACString& aBinary) {
  aBinary.clear();
  // Strict, unlike the MIME decoder: only line breaks, spaces and tabs may
  // stand between characters, and "=" only at the end.
  nsCString clean;
  clean.reserve(aBase64.size());
  size_t padding = 0;
  for (char c : aBase64) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    uint8_t v = tw::kBase64Value[(unsigned char)c];
    if (v == tw::kBase64Pad) {
      padding++;
    } else if (v == tw::kBase64Other || padding) {
      return NS_ERROR_ILLEGAL_VALUE;
    }
    clean.push_back(c);
  }
  if (clean.empty()) return NS_OK;
  if (clean.size() % 4 != 0 || padding > 2) return NS_ERROR_ILLEGAL_VALUE;
  const auto* in = reinterpret_cast<const unsigned char*>(clean.data());
  size_t whole = clean.size() - (padding ? 4 : 0);  // groups without "="
  nsCString out;
  out.resize(whole / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  size_t done = tw::Base64DecodeGroups(in, whole, o);
  size_t outLength = done / 4 * 3;
  if (padding) {
    uint8_t quad[4];
    for (int i = 0; i < 4; i++) quad[i] = tw::kBase64Value[in[whole + i]];
    outLength += size_t(tw::Base64DecodeQuad(quad, o + outLength));
  }
  out.resize(outLength);
  aBinary = std::move(out);
  return NS_OK;
}
