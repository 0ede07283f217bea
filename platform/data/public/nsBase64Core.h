// The base64 block coder every caller shares: the string functions of
// nsBase64.h and the streaming MIME codecs. Callers keep their own rules
// for what lies between groups (skipped bytes, line breaks, errors); the
// groups themselves are coded here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tw {

extern const char kBase64Alphabet[65];

// Value of each byte: 0-63 for the alphabet, 64 for "=", 255 for the rest.
extern const std::array<uint8_t, 256> kBase64Value;
constexpr uint8_t kBase64Pad = 64;
constexpr uint8_t kBase64Other = 255;

// kBase64Value pre-shifted into the place of the k-th character of a
// 24-bit group; bit 24 marks "=" and bytes outside the alphabet.
extern const std::array<std::array<uint32_t, 256>, 4> kBase64Shifted;

// Decodes groups of four alphabet characters from aIn until fewer than
// four remain or a group holds any other byte ("=" included). Writes three
// bytes per group to aOut, which may be aIn: the output never passes the
// input. Returns the characters consumed, a multiple of four.
//
// Runs of 32 characters or more go 16 at a time through the processor's
// byte shuffles where it has them (Base64DecodeBlocks), the rest here.
size_t Base64DecodeBlocks(const unsigned char* aIn, size_t aLength, unsigned char* aOut);
inline size_t Base64DecodeGroups(const unsigned char* aIn, size_t aLength, unsigned char* aOut) {
  const unsigned char* in = aIn;
  const unsigned char* end = aIn + aLength;
  if (aLength >= 32) {
    size_t done = Base64DecodeBlocks(aIn, aLength, aOut);
    in += done;
    aOut += done / 4 * 3;
  }
  while (end - in >= 4) {
    uint32_t bits = kBase64Shifted[0][in[0]] | kBase64Shifted[1][in[1]] | kBase64Shifted[2][in[2]] |
                    kBase64Shifted[3][in[3]];
    if (bits & 0x01000000u) break;
    aOut[0] = uint8_t(bits >> 16);
    aOut[1] = uint8_t(bits >> 8);
    aOut[2] = uint8_t(bits);
    aOut += 3;
    in += 4;
  }
  return size_t(in - aIn);
}

// Decodes one group of four values (0-64, as kBase64Value gives them);
// "=" counts as zero bits. Returns the bytes it stands for: 3 without
// "=", 2 with one, 1 with two or more.
inline int Base64DecodeQuad(const uint8_t aValues[4], unsigned char aOut[3]) {
  int pads = 0;
  uint32_t bits = 0;
  for (int i = 0; i < 4; i++) {
    uint8_t v = aValues[i];
    if (v == kBase64Pad) {
      pads++;
      v = 0;
    }
    bits = (bits << 6) | v;
  }
  aOut[0] = uint8_t(bits >> 16);
  aOut[1] = uint8_t(bits >> 8);
  aOut[2] = uint8_t(bits);
  return pads == 0 ? 3 : pads == 1 ? 2 : 1;
}

// Encodes aCount whole groups of three bytes as 4 * aCount characters.
void Base64EncodeGroups(const unsigned char* aIn, size_t aCount, char* aOut);
// Encodes the last one or two bytes as four characters padded with "=".
void Base64EncodeTail(const unsigned char* aIn, size_t aLength, char aOut[4]);
// Characters for aLength bytes, padding included.
constexpr size_t Base64EncodedLength(size_t aLength) { return (aLength + 2) / 3 * 4; }
// Encodes aLength bytes, the last group padded: Base64EncodedLength(aLength)
// characters.
void Base64Encode(const unsigned char* aIn, size_t aLength, char* aOut);

}  // namespace tw
