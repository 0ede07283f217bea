#include "nsLog.h"

nsCString EscapeForLog(const nsACString& aText) {
  static const char kHex[] = "0123456789abcdef";
  nsCString out;
  out.reserve(aText.size());
  for (unsigned char c : aText) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(char(c));
    } else if (c == '\\') {
      out.append("\\\\");
    } else {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
