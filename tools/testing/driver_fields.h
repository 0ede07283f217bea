// The field escaping of the mail test drivers' tab-separated listings.
#pragma once
#include <string>
#include <string_view>

// Printable ASCII as it is; the separators and every other byte escaped
// (a NUL of a counted value too).
inline std::string Field(std::string_view aValue) {
  std::string out;
  out.reserve(aValue.size());
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < aValue.size(); i++) {
    // A run that needs no escape goes in whole.
    size_t run = i;
    while (run < aValue.size() && aValue[run] >= 0x20 && aValue[run] <= 0x7e && aValue[run] != '\\') run++;
    if (run > i) {
      out.append(aValue, i, run - i);
      if (run == aValue.size()) break;
      i = run;
    }
    unsigned char c = static_cast<unsigned char>(aValue[i]);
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

// The reverse of Field: "\\", "\t", "\n", "\r" and "\xHH" read back; false
// for a stray or unknown escape.
inline bool Unfield(const std::string& aText, std::string& aOut) {
  aOut.clear();
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (size_t i = 0; i < aText.size(); i++) {
    if (aText[i] != '\\') {
      aOut += aText[i];
      continue;
    }
    if (++i == aText.size()) return false;
    switch (aText[i]) {
      case '\\': aOut += '\\'; break;
      case 't': aOut += '\t'; break;
      case 'n': aOut += '\n'; break;
      case 'r': aOut += '\r'; break;
      case 'x': {
        if (i + 2 >= aText.size()) return false;
        int hi = hex(aText[i + 1]), lo = hex(aText[i + 2]);
        if (hi < 0 || lo < 0) return false;
        aOut += char(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}
