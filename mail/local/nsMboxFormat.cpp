/*
 * Reads and writes the pieces of an mbox file that surround message text: envelope lines, the two
 * status values, and the ">" that keeps body lines from passing as envelopes. MboxIsEnvelopeLine
 * is the one test of what starts a message; MboxWriteEscaped quotes by it. The functions share no
 * mutable state. The line builders replace the caller's string, and the writers hand the first
 * stream error back.
 */
#include "nsMboxFormat.h"

#include <cstdio>
#include <cstring>
#include "nsHex.h"
#include "nsIOutputStream.h"
#include "nsIMsgDBHdr.h"
#include "nsMsgUtils.h"

// 15 bytes of name, 81 blanks and the newline make 97; the assertion leaves out the terminating
// null that sizeof counts.
const char kMboxKeysLine[] =
    "X-Divovid-Keys:"
    "                                                                                 \n";
static_assert(sizeof(kMboxKeysLine) - 1 == kMboxKeysLineLength, "the keys line is 97 bytes");

namespace {

inline bool IsAsciiSpace(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n' || aChar == '\f' || aChar == '\v';
}

// Write may take fewer bytes than offered, hence the loop. A successful write of 0 bytes counts as
// failure, or the loop would never end. A count of 0 succeeds without touching the stream, which
// MboxWriteEscaped relies on for empty runs.
nsresult WriteAll(nsIOutputStream* aStream, const char* aData, uint32_t aCount) {
  while (aCount > 0) {
    uint32_t written = 0;
    nsresult rv = aStream->Write(aData, aCount, &written);
    if (NS_FAILED(rv)) return rv;
    if (written == 0) return NS_ERROR_FAILURE;
    aData += written;
    aCount -= written;
  }
  return NS_OK;
}

}  // namespace

bool MboxIsEnvelopeLine(const char* aLine, uint32_t aLength) {
  // IsFromLine also takes ">From " lines; an envelope line starts with the F.
  return aLength > 4 && aLine[0] == 'F' && IsFromLine(aLine, aLength);
}

// Sender and date point into aLine without a terminator, so they last only as long as that buffer.
// "From - Sat Jan  1 00:00:00 2000\n" gives sender "-" and the date without its newline. A short
// line yields zero lengths, not an error.
void MboxParseEnvelope(const char* aLine, uint32_t aLength, MboxEnvelope& aEnvelope) {
  aEnvelope = MboxEnvelope();
  const char* end = aLine + aLength;
  const char* s = aLine + (aLength < 5 ? aLength : 5);
  while (s < end && IsAsciiSpace(*s)) s++;
  aEnvelope.sender = s;
  while (s < end && !IsAsciiSpace(*s)) s++;
  aEnvelope.senderLength = uint32_t(s - aEnvelope.sender);
  while (s < end && IsAsciiSpace(*s)) s++;
  const char* dateEnd = end;
  while (dateEnd > s && IsAsciiSpace(dateEnd[-1])) dateEnd--;
  aEnvelope.date = s;
  aEnvelope.dateLength = uint32_t(dateEnd - s);
}

bool MboxParseStatus(const char* aValue, uint32_t aLength, uint32_t* aFlags, nsMsgPriorityValue* aPriority) {
  *aFlags = 0;
  *aPriority = nsMsgPriority::notSet;
  if (aLength != 4) return false;
  uint32_t value = 0;
  // A non-hex character counts as 0 but keeps its place: "0g01" reads as 0x0001.
  for (uint32_t i = 0; i < 4; i++) {
    int digit = tw::HexDigitValue((unsigned char)aValue[i]);
    value = (value << 4) | uint32_t(digit < 0 ? 0 : digit);
  }
  *aPriority = nsMsgPriorityValue((value & kMboxStatusPriorityMask) >> kMboxStatusPriorityShift);
  *aFlags = value & ~(kMboxStatusPriorityMask | nsMsgMessageFlags::Elided | nsMsgMessageFlags::Offline);
  return true;
}

uint32_t MboxParseStatus2(const char* aValue, uint32_t aLength) {
  const char* s = aValue;
  const char* end = aValue + aLength;
  while (s < end && IsAsciiSpace(*s)) s++;
  uint32_t value = 0;
  // Unlike MboxParseStatus, this takes any length and stops at the first non-hex character. No
  // digits give 0; past eight digits the leading ones are shifted out.
  for (; s < end; s++) {
    int digit = tw::HexDigitValue((unsigned char)*s);
    if (digit < 0) break;
    value = (value << 4) | uint32_t(digit);
  }
  return value & ~uint32_t(nsMsgMessageFlags::Offline);
}

void MboxFormatCtimeDate(PRTime aTime, nsACString& aDate) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  PRExplodedTime t;
  PR_ExplodeTime(aTime, PR_LocalTimeParameters, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", kDays[t.tm_wday % 7], kMonths[t.tm_month % 12],
           int(t.tm_mday), int(t.tm_hour), int(t.tm_min), int(t.tm_sec), int(t.tm_year));
  aDate.assign(buf);
}

void MboxEnvelopeLine(MboxDateForm aForm, const char* aLineEnd, nsACString& aLine) {
  nsCString date;
  if (aForm == MboxDateForm::kCtime) MboxFormatCtimeDate(PR_Now(), date);
  else MsgFormatEnvelopeDate(date);
  aLine.assign("From - ");
  aLine.append(date);
  aLine.append(aLineEnd);
}

void MboxStatusLine(uint32_t aValue, const char* aLineEnd, nsACString& aLine) {
  char buf[32];
  // Four digits are the exact width MboxParseStatus accepts; 0x18000 is written as 8000.
  snprintf(buf, sizeof buf, X_DIVOVID_STATUS ": %04x", unsigned(aValue & 0xFFFF));
  aLine.assign(buf);
  aLine.append(aLineEnd);
}

void MboxStatus2Line(uint32_t aFlags, const char* aLineEnd, nsACString& aLine) {
  char buf[32];
  // Holds the upper half of the flags, with the lower half zeroed: 0x00010001 becomes 00010000.
  snprintf(buf, sizeof buf, X_DIVOVID_STATUS2 ": %08x", unsigned(aFlags & 0xFFFF0000));
  aLine.assign(buf);
  aLine.append(aLineEnd);
}

// aBuffer must begin at a line start, since its first byte is tested as one.
nsresult MboxWriteEscaped(nsIOutputStream* aStream, const char* aBuffer, uint32_t aLength, bool aKeepFirstLine) {
  NS_ENSURE_ARG_POINTER(aStream);
  uint32_t pos = 0;
  // Runs of lines that need no ">" go out in one write.
  uint32_t runStart = 0;
  bool first = true;
  while (pos < aLength) {
    const char* nl = static_cast<const char*>(memchr(aBuffer + pos, '\n', aLength - pos));
    uint32_t lineLength = nl ? uint32_t(nl - (aBuffer + pos)) + 1 : aLength - pos;
    if (!(first && aKeepFirstLine) && MboxIsEnvelopeLine(aBuffer + pos, lineLength)) {
      nsresult rv = WriteAll(aStream, aBuffer + runStart, pos - runStart);
      if (NS_SUCCEEDED(rv)) rv = WriteAll(aStream, ">", 1);
      if (NS_FAILED(rv)) return rv;
      // The quoted line opens the next run, so its own bytes go out right after the ">".
      runStart = pos;
    }
    first = false;
    pos += lineLength;
  }
  return WriteAll(aStream, aBuffer + runStart, aLength - runStart);
}
