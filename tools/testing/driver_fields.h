// The field escaping of the mail test drivers' tab-separated listings.
#pragma once
#include <string>
#include <string_view>

// Printable ASCII as it is; the separators and every other byte escaped
// (a NUL of a counted value too).
inline std::string Field(std::string_view aValue) {
  std::string out;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : aValue) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c <= 0x7e) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}
inline std::string Field(const char* aValue) { return Field(std::string_view(aValue ? aValue : "")); }
