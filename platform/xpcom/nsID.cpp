/*
 * Parses interface IDs from text and prints them back in the braced, dashed, lowercase form.
 * Parsing reads fixed-length hex runs separated by dashes, and accepts the ID with or without
 * braces.
 */
#include "nsID.h"

#include <cstdio>
#include "nsHex.h"
#include "nsMemory.h"

namespace {
// Moves aP past the digits it reads. A terminating NUL is not a digit, so a short string stops
// here. At most 8 digits fit in aOut.
bool HexRun(const char*& aP, int aDigits, uint32_t& aOut) {
  aOut = 0;
  for (int i = 0; i < aDigits; i++) {
    int d = tw::HexDigitValue((unsigned char)*aP++);
    if (d < 0) return false;
    aOut = (aOut << 4) | uint32_t(d);
  }
  return true;
}
}  // namespace

// Fields are stored as they are read, so after a false return the ID may be partly overwritten.
bool nsID::Parse(const char* aText) {
  if (!aText) return false;
  const char* p = aText;
  bool braced = *p == '{';
  if (braced) p++;
  uint32_t v;
  if (!HexRun(p, 8, v) || *p++ != '-') return false;
  m0 = v;
  if (!HexRun(p, 4, v) || *p++ != '-') return false;
  m1 = uint16_t(v);
  if (!HexRun(p, 4, v) || *p++ != '-') return false;
  m2 = uint16_t(v);
  for (int i = 0; i < 8; i++) {
    if (!HexRun(p, 2, v)) return false;
    m3[i] = uint8_t(v);
    // The last dash follows the second byte of m3: two bytes, dash, six bytes.
    if (i == 1 && *p++ != '-') return false;
  }
  if (braced && *p++ != '}') return false;
  return *p == '\0';
}

// 32 digits, 4 dashes and 2 braces make 38 characters; the terminator makes 39.
void nsID::ToProvidedString(char aBuf[39]) const {
  std::snprintf(aBuf, 39, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", m0, m1, m2, m3[0], m3[1], m3[2],
                m3[3], m3[4], m3[5], m3[6], m3[7]);
}

// The caller owns the result and releases it with NS_Free; null means allocation failed.
char* nsID::ToString() const {
  char buf[39];
  ToProvidedString(buf);
  return NS_strdup(buf);
}
