#include "nsBase64.h"

#include "nsBase64Core.h"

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
