// Hex digits, once for the whole tree: escapes, IDs, store ids, digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// Value of each byte as a hex digit, -1 for any other byte.
extern const int8_t kHexDigitValue[256];

inline int HexDigitValue(unsigned char aByte) { return kHexDigitValue[aByte]; }
inline bool IsHexDigit(unsigned char aByte) { return kHexDigitValue[aByte] >= 0; }

// Two digits to one byte; false (and *aOut untouched) unless both are digits.
inline bool DecodeHexPair(unsigned char aHigh, unsigned char aLow, uint8_t* aOut) {
  int h = kHexDigitValue[aHigh], l = kHexDigitValue[aLow];
  if ((h | l) < 0) return false;
  *aOut = uint8_t(h << 4 | l);
  return true;
}

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// Appends two digits per byte.
void AppendHex(std::string& aOut, std::string_view aBytes, bool aUpper = false);

// Whole text of digits (even length) to bytes; false on anything else.
bool DecodeHex(std::string_view aDigits, std::string& aOut);

}  // namespace tw
