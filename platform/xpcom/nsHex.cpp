/*
 * Converts bytes to hex text and back, with one 256-entry lookup table that maps a character to
 * its digit value, or to -1 when it is not a hex digit. The table is filled at compile time, then
 * copied into a plain exported array.
 */
#include "nsHex.h"

namespace tw {

namespace {
struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 10; ++i) v['0' + i] = int8_t(i);
    for (int i = 0; i < 6; ++i) {
      v['a' + i] = int8_t(10 + i);
      v['A' + i] = int8_t(10 + i);
    }
  }
};
constexpr HexTable kTable;
}  // namespace

// The R macros expand to 256 constant initializers, so the array needs no run-time setup and
// static constructors elsewhere can use it.
const int8_t kHexDigitValue[256] = {
#define R(i) kTable.v[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

void AppendHex(std::string& aOut, std::string_view aBytes, bool aUpper) {
  const char* digits = aUpper ? kHexUpper : kHexLower;
  aOut.reserve(aOut.size() + aBytes.size() * 2);
  // Unsigned, since a negative char would shift to a negative index. 0xAF gives digits 10 and 15.
  for (unsigned char c : aBytes) {
    aOut.push_back(digits[c >> 4]);
    aOut.push_back(digits[c & 15]);
  }
}

// Decodes into a local string, so aOut stays unchanged on failure. Odd lengths fail; empty input
// succeeds and empties aOut.
bool DecodeHex(std::string_view aDigits, std::string& aOut) {
  if (aDigits.size() % 2) return false;
  std::string out;
  out.reserve(aDigits.size() / 2);
  for (size_t i = 0; i < aDigits.size(); i += 2) {
    uint8_t b;
    if (!DecodeHexPair(aDigits[i], aDigits[i + 1], &b)) return false;
    out.push_back(char(b));
  }
  aOut = std::move(out);
  return true;
}

}  // namespace tw
