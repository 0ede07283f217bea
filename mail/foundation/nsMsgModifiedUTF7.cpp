/*
 * Converts between UTF-16 and the modified UTF-7 that IMAP uses for mailbox names. Printable ASCII
 * stands for itself, "&" becomes "&-", and other units are packed, high bits first, into a Base64
 * run between "&" and "-". The writer carries its open run and leftover bits from one Put to the
 * next, so Close has to follow the last unit. Both conversions build a local string and swap it in
 * at the end, so a failed one leaves the destination empty.
 */
#include "nsMsgModifiedUTF7.h"

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

inline bool IsPrintable(uint32_t c) { return c >= 0x20 && c <= 0x7E; }
inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Returns the number of bytes written to aOut, at most four: a padded digit and "-" to close a
// run, then "&-". U+00E9 alone gives the digits 0 and 14, and Close pads the remaining bits 1001
// to 100100, which is 36: "&AOk-".
int nsMUTF7Writer::Put(PRUnichar aUnit, char* aOut) {
  int n = 0;
  if (IsPrintable(aUnit)) {
    n = Close(aOut);
    aOut[n++] = char(aUnit);
    if (aUnit == '&') aOut[n++] = '-';
    return n;
  }
  if (!mInRun) {
    aOut[n++] = '&';
    mInRun = true;
  }
  mBits = (mBits << 16) | aUnit;
  mBitCount += 16;
  while (mBitCount >= 6) {
    mBitCount -= 6;
    aOut[n++] = kBase64[(mBits >> mBitCount) & 0x3F];
  }
  // Only 0, 2 or 4 bits can remain, so the next shift by 16 fits in the accumulator.
  mBits &= (1u << mBitCount) - 1;
  return n;
}

int nsMUTF7Writer::Close(char* aOut) {
  if (!mInRun) return 0;
  int n = 0;
  // The last bits, zero-padded to a whole digit.
  if (mBitCount > 0) aOut[n++] = kBase64[(mBits << (6 - mBitCount)) & 0x3F];
  aOut[n++] = '-';
  Reset();
  return n;
}

nsresult CopyUTF16toMUTF7(const nsAString& aSource, nsACString& aDest) {
  aDest.clear();
  nsCString out;
  out.reserve(aSource.size());
  nsMUTF7Writer writer;
  char buf[nsMUTF7Writer::kMaxBytes];
  const size_t n = aSource.size();
  for (size_t i = 0; i < n; i++) {
    PRUnichar u = aSource[i];
    // A low surrogate seen here has no partner, because a valid pair is consumed whole below.
    if (IsLowSurrogate(u)) return NS_ERROR_ILLEGAL_INPUT;
    if (IsHighSurrogate(u)) {
      if (i + 1 >= n || !IsLowSurrogate(aSource[i + 1])) return NS_ERROR_ILLEGAL_INPUT;
      out.append(buf, size_t(writer.Put(u, buf)));
      u = aSource[++i];
    }
    out.append(buf, size_t(writer.Put(u, buf)));
  }
  out.append(buf, size_t(writer.Close(buf)));
  aDest.swap(out);
  return NS_OK;
}

nsresult CopyMUTF7toUTF16(const nsACString& aSource, nsAString& aDest) {
  aDest.clear();
  nsString out;
  out.reserve(aSource.size());
  size_t i = 0;
  const size_t n = aSource.size();
  while (i < n) {
    unsigned char c = (unsigned char)aSource[i];
    if (!IsPrintable(c)) return NS_ERROR_ILLEGAL_INPUT;
    if (c != '&') {
      out.push_back(PRUnichar(c));
      i++;
      continue;
    }
    i++;
    if (i < n && aSource[i] == '-') {
      out.push_back(PRUnichar('&'));
      i++;
      continue;
    }
    uint32_t bits = 0;
    int nbits = 0;
    bool terminated = false;
    size_t unitsInRun = 0;
    // A high surrogate waits here until the next unit of the same run proves to be its low half.
    PRUnichar pendingHigh = 0;
    for (; i < n; i++) {
      char d = aSource[i];
      if (d == '-') {
        terminated = true;
        i++;
        break;
      }
      int v = Base64Value(d);
      if (v < 0) return NS_ERROR_ILLEGAL_INPUT;
      bits = (bits << 6) | uint32_t(v);
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        PRUnichar u = PRUnichar((bits >> nbits) & 0xFFFF);
        bits &= (1u << nbits) - 1;
        unitsInRun++;
        if (pendingHigh) {
          if (!IsLowSurrogate(u)) return NS_ERROR_ILLEGAL_INPUT;
          out.push_back(pendingHigh);
          out.push_back(u);
          pendingHigh = 0;
        } else if (IsHighSurrogate(u)) {
          pendingHigh = u;
        } else if (IsLowSurrogate(u) || IsPrintable(u)) {
          // Put never encodes printable ASCII, so it is refused inside a run.
          return NS_ERROR_ILLEGAL_INPUT;
        } else {
          out.push_back(u);
        }
      }
    }
    // "&-" was handled above, so an empty run is "&" followed by "-" only
    // in the form "&-"; anything else must carry whole units, zero padding.
    if (!terminated || unitsInRun == 0 || pendingHigh || nbits >= 6 || bits != 0)
      return NS_ERROR_ILLEGAL_INPUT;
  }
  aDest.swap(out);
  return NS_OK;
}
