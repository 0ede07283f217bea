/*
 * Turns arbitrary bytes into printable ASCII for logging, so that control characters such as a
 * newline cannot break up a log line.
 */
#include "nsLog.h"
#include "nsHex.h"

nsCString EscapeForLog(const nsACString& aText) {
  nsCString out;
  out.reserve(aText.size());
  for (unsigned char c : aText) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(char(c));
    } else if (c == '\\') {
      // Doubled so that a literal backslash can't be mistaken for the start of an escape; a
      // newline byte becomes \x0a.
      out.append("\\\\");
    } else {
      out.append("\\x");
      out.push_back(tw::kHexLower[c >> 4]);
      out.push_back(tw::kHexLower[c & 15]);
    }
  }
  return out;
}
