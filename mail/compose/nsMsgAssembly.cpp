#include "nsMsgAssembly.h"

static constexpr uint32_t kMaxLine = 990;

static bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string BreakLongLines(const char* aText, uint32_t aLength) {
  std::string out;
  if (!aText || !aLength) return out;
  out.reserve(aLength + aLength / kMaxLine + 1);
  uint32_t lineStart = 0;  // first byte of the current output line
  uint32_t copied = 0;
  for (uint32_t i = 0; i + 1 < aLength; i++) {
    if (aText[i] == '\n') {
      lineStart = i + 1;
      continue;
    }
    if (i + 1 - lineStart < kMaxLine) continue;
    // Break after byte i, unless that splits a character or a CR LF.
    uint32_t cut = i + 1;
    uint32_t floor = lineStart + 1;
    while (cut > floor && IsContinuationByte(static_cast<unsigned char>(aText[cut])) && i + 1 - cut < 4) cut--;
    if (IsContinuationByte(static_cast<unsigned char>(aText[cut]))) cut = i + 1;  // not UTF-8: keep the count
    if (aText[cut] == '\n' && aText[cut - 1] == '\r' && cut - 1 > lineStart) cut--;
    out.append(aText + copied, cut - copied);
    out.push_back('\n');
    copied = cut;
    lineStart = cut;
    i = cut - 1;
  }
  out.append(aText + copied, aLength - copied);
  return out;
}
