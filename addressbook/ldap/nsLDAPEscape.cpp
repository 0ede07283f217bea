/*
 * Escapes attribute values for search filters and distinguished names, and undoes the escaping of
 * a distinguished name; the functions keep no state and pass other bytes through unchanged.
 */
#include "nsLDAPEscape.h"

#include "nsHex.h"

void LDAPAppendEscapedFilterValue(std::string_view aValue, std::string& aOut) {
  for (char c : aValue) {
    // These characters would be read as filter syntax; each becomes a backslash and two hex
    // digits, so '*' (0x2a) turns into "\2a".
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      aOut.push_back('\\');
      aOut.push_back(tw::kHexLower[(unsigned char)c >> 4]);
      aOut.push_back(tw::kHexLower[(unsigned char)c & 15]);
    } else {
      aOut.push_back(c);
    }
  }
}

std::string LDAPEscapeDNValue(std::string_view aValue) {
  std::string out;
  for (size_t i = 0; i < aValue.size(); i++) {
    char c = aValue[i];
    if (c == '\0') {
      out.append("\\00");
      continue;
    }
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=' ||
                   (i == 0 && (c == ' ' || c == '#')) || (i + 1 == aValue.size() && c == ' ');
    if (special) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LDAPUnescapeDN(std::string_view aDn) {
  std::string out;
  for (size_t i = 0; i < aDn.size(); i++) {
    if (aDn[i] != '\\' || i + 1 >= aDn.size()) {
      out.push_back(aDn[i]);
      continue;
    }
    // Two hex digits make one byte, "\2C" giving a comma; otherwise the next character is taken
    // literally.
    int high = HexValue(aDn[i + 1]);
    int low = i + 2 < aDn.size() ? HexValue(aDn[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(char(high * 16 + low));
      i += 2;
    } else {
      out.push_back(aDn[++i]);
    }
  }
  return out;
}
