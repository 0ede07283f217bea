/*
 * Implements the string classes' number formatting, parsing and searching, plus the free functions
 * for UTF-8, UTF-16 and ASCII conversion, case mapping, comparison and printf-style output. The
 * template members are written once for both character widths and instantiated here. Conversions
 * follow one pattern: an Append function does the work, the Copy form clears the destination and
 * calls it, and the ToNew forms return a heap copy that the caller frees with NS_Free. Malformed
 * UTF-8 or UTF-16 becomes U+FFFD instead of stopping a conversion. Case handling in the helpers
 * defined here touches only A to Z and ignores the locale.
 */
#include "nsStringAPI.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "nsAscii.h"
#include "nsHex.h"
#include "nsMemory.h"

namespace {
template <class CharT>
inline CharT LowerASCII(CharT aChar) {
  return (aChar >= 'A' && aChar <= 'Z') ? CharT(aChar + ('a' - 'A')) : aChar;
}

// Fills buf from the end, because division yields the lowest digit first: 255 in radix 16 stores
// 'f', then another 'f' before it. The do loop makes zero print as "0". A radix outside 2 to 36
// falls back to 10.
template <class CharT, class UInt>
void AppendUnsigned(nsTString<CharT>& aDest, UInt aValue, int aRadix, bool aNegative) {
  if (aRadix < 2 || aRadix > 36) aRadix = 10;
  // The longest result is 64 binary digits and a sign.
  char buf[72];
  int pos = sizeof(buf);
  do {
    unsigned d = unsigned(aValue % UInt(aRadix));
    buf[--pos] = char(d < 10 ? '0' + d : 'a' + d - 10);
    aValue /= UInt(aRadix);
  } while (aValue);
  if (aNegative) buf[--pos] = '-';
  aDest.AppendASCII(buf + pos, sizeof(buf) - pos);
}
}  // namespace

template <class CharT>
void nsTString<CharT>::AppendInt(int32_t aInteger, int aRadix) {
  AppendInt(int64_t(aInteger), aRadix);
}
template <class CharT>
void nsTString<CharT>::AppendInt(uint32_t aInteger, int aRadix) {
  AppendUnsigned(*this, uint64_t(aInteger), aRadix, false);
}
template <class CharT>
void nsTString<CharT>::AppendInt(int64_t aInteger, int aRadix) {
  // Hex and octal show the bit pattern, as printf's %x does.
  if (aRadix != 10) {
    // Negative values that fit in 32 bits print as 32-bit patterns, whichever overload was called:
    // -1 in radix 16 gives ffffffff, while INT32_MIN - 1 gives ffffffff7fffffff.
    if (aInteger < 0 && aInteger >= INT32_MIN) AppendUnsigned(*this, uint64_t(uint32_t(int32_t(aInteger))), aRadix, false);
    else AppendUnsigned(*this, uint64_t(aInteger), aRadix, false);
    return;
  }
  bool neg = aInteger < 0;
  // Negating in unsigned arithmetic avoids signed overflow for INT64_MIN, whose magnitude 2^63
  // does not fit in int64_t.
  uint64_t mag = neg ? uint64_t(0) - uint64_t(aInteger) : uint64_t(aInteger);
  AppendUnsigned(*this, mag, aRadix, neg);
}
template <class CharT>
void nsTString<CharT>::AppendInt(uint64_t aInteger, int aRadix) {
  AppendUnsigned(*this, aInteger, aRadix, false);
}

// Returns the index of the first match at or after aOffset, or kNotFound. A negative aOffset
// counts as 0 and a negative aCount means no limit. An empty needle matches at aOffset itself,
// provided that is within the string.
template <class CharT>
int32_t nsTString<CharT>::Find(const base& aNeedle, bool aIgnoreCase, int32_t aOffset, int32_t aCount) const {
  if (aOffset < 0) aOffset = 0;
  size_t n = this->size();
  if (size_t(aOffset) > n) return kNotFound;
  size_t limit = n;
  // aCount limits how far past aOffset a match may start, not where it ends. Offset 2 with count 3
  // tries starts 2, 3, 4 and 5, if the string is long enough.
  if (aCount >= 0) limit = std::min(n, size_t(aOffset) + size_t(aCount) + aNeedle.size());
  if (aNeedle.size() > limit) return kNotFound;
  for (size_t i = size_t(aOffset); i + aNeedle.size() <= limit; i++) {
    size_t j = 0;
    for (; j < aNeedle.size(); j++) {
      CharT a = (*this)[i + j], b = aNeedle[j];
      if (aIgnoreCase ? LowerASCII(a) != LowerASCII(b) : a != b) break;
    }
    if (j == aNeedle.size()) return int32_t(i);
  }
  return kNotFound;
}

// Searches backwards for a match starting at or before aOffset; a negative aOffset starts from the
// last position where the needle fits. aCount is how many further positions to step back, so start
// 5 with count 2 tries 5, 4 and 3.
template <class CharT>
int32_t nsTString<CharT>::RFind(const base& aNeedle, bool aIgnoreCase, int32_t aOffset, int32_t aCount) const {
  size_t n = this->size();
  if (aNeedle.size() > n) return kNotFound;
  size_t start = n - aNeedle.size();
  if (aOffset >= 0 && size_t(aOffset) < start) start = size_t(aOffset);
  size_t stop = 0;
  if (aCount >= 0 && size_t(aCount) < start) stop = start - size_t(aCount);
  // The test uses i before the decrement, so the body sees start down to stop inclusive, and the
  // unsigned index ends properly even when stop is 0.
  for (size_t i = start + 1; i-- > stop;) {
    size_t j = 0;
    for (; j < aNeedle.size(); j++) {
      CharT a = (*this)[i + j], b = aNeedle[j];
      if (aIgnoreCase ? LowerASCII(a) != LowerASCII(b) : a != b) break;
    }
    if (j == aNeedle.size()) return int32_t(i);
  }
  return kNotFound;
}

// With aCount >= 0, both sides are first cut to aCount characters, so "Content-Type" equals
// "content" for a count of 7. aOther must be NUL-terminated in either case, and a null aOther
// equals only an empty string.
template <class CharT>
bool nsTString<CharT>::EqualsIgnoreCase(const char* aOther, int32_t aCount) const {
  if (!aOther) return this->empty();
  size_t len = std::strlen(aOther);
  if (aCount >= 0) {
    size_t c = size_t(aCount);
    if (len > c) len = c;
    size_t mine = std::min(this->size(), c);
    if (mine != len) return false;
  } else if (len != this->size()) {
    return false;
  }
  for (size_t i = 0; i < len; i++)
    if (LowerASCII((*this)[i]) != LowerASCII(CharT((unsigned char)aOther[i]))) return false;
  return true;
}

// Text after the digits is not an error: "12abc" in radix 10 gives 12 and NS_OK. No digits at all,
// or a value beyond 64 bits, gives 0 and NS_ERROR_ILLEGAL_VALUE.
template <class CharT>
int64_t nsTString<CharT>::ToInteger64(nsresult* aErrorCode, uint32_t aRadix) const {
  // Skips leading non-digits as the platform did; stops at the first
  // character that is not a digit of the radix.
  size_t i = 0, n = this->size();
  while (i < n && ((*this)[i] == ' ' || (*this)[i] == '\t')) i++;
  bool neg = false;
  if (i < n && ((*this)[i] == '-' || (*this)[i] == '+')) {
    neg = (*this)[i] == '-';
    i++;
  }
  // A lone "0x" loses its prefix here and then fails for lack of digits.
  if (aRadix == 16 && i + 1 < n && (*this)[i] == '0' && ((*this)[i + 1] == 'x' || (*this)[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  bool any = false, overflow = false;
  for (; i < n; i++) {
    // Digits of radixes up to 16, the ones callers use (10 and 16).
    auto c = std::make_unsigned_t<CharT>((*this)[i]);
    // Wider units are refused before the cast, which would otherwise cut U+0130 down to 0x30 and
    // read it as '0'.
    int digit = c <= 0xFF ? tw::HexDigitValue((unsigned char)c) : -1;
    if (digit < 0 || unsigned(digit) >= aRadix) break;
    unsigned d = unsigned(digit);
    any = true;
    // Tests before multiplying, so value never wraps. In radix 10, 1844674407370955161 may still
    // take a 5, giving UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - d) / aRadix) overflow = true;
    else value = value * aRadix + d;
  }
  if (aErrorCode) *aErrorCode = (any && !overflow) ? NS_OK : NS_ERROR_ILLEGAL_VALUE;
  if (!any || overflow) return 0;
  return neg ? -int64_t(value) : int64_t(value);
}

template <class CharT>
int32_t nsTString<CharT>::ToInteger(nsresult* aErrorCode, uint32_t aRadix) const {
  nsresult rv;
  int64_t v = ToInteger64(&rv, aRadix);
  // The upper bound is the unsigned 32-bit maximum, so full bit patterns are accepted: "ffffffff"
  // in radix 16 returns -1 with NS_OK.
  if (NS_SUCCEEDED(rv) && (v > INT64_C(0xFFFFFFFF) || v < INT32_MIN)) rv = NS_ERROR_ILLEGAL_VALUE;
  if (aErrorCode) *aErrorCode = rv;
  return NS_SUCCEEDED(rv) ? int32_t(uint32_t(v)) : 0;
}

// Takes ownership of aData, which must be a block NS_Free can release. The text is copied and the
// block freed, so the caller must not touch the pointer afterwards. Length -1 means
// NUL-terminated; null empties the string.
template <class CharT>
void nsTString<CharT>::Adopt(CharT* aData, size_t aLength) {
  if (!aData) {
    this->clear();
    return;
  }
  if (aLength == size_t(-1)) {
    aLength = 0;
    while (aData[aLength]) aLength++;
  }
  base::assign(aData, aLength);
  NS_Free(aData);
}

// The string receives its value only when this object is destroyed; until then it keeps its old
// content. If mData is still null, the string is cleared.
template <class CharT>
nsGetterCopies<CharT>::~nsGetterCopies() {
  mString.Adopt(mData);
}

// The member definitions live in this source file, so other files can link only against the
// character types instantiated here.
template class nsTString<char>;
template class nsTString<PRUnichar>;
template class nsGetterCopies<char>;
template class nsGetterCopies<PRUnichar>;

// UTF-8 <-> UTF-16.
namespace {
// aCp must be a valid code point, not a surrogate; callers substitute U+FFFD beforehand. For
// example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendCodePointUTF8(uint32_t aCp, nsACString& aDest) {
  if (aCp < 0x80) {
    aDest.push_back(char(aCp));
  } else if (aCp < 0x800) {
    aDest.push_back(char(0xC0 | (aCp >> 6)));
    aDest.push_back(char(0x80 | (aCp & 0x3F)));
  } else if (aCp < 0x10000) {
    aDest.push_back(char(0xE0 | (aCp >> 12)));
    aDest.push_back(char(0x80 | ((aCp >> 6) & 0x3F)));
    aDest.push_back(char(0x80 | (aCp & 0x3F)));
  } else {
    aDest.push_back(char(0xF0 | (aCp >> 18)));
    aDest.push_back(char(0x80 | ((aCp >> 12) & 0x3F)));
    aDest.push_back(char(0x80 | ((aCp >> 6) & 0x3F)));
    aDest.push_back(char(0x80 | (aCp & 0x3F)));
  }
}

// Appends the run of ASCII starting at aSource[aStart] (which is ASCII)
// to aDest in one step; returns where the run ends.
template <class From, class Dest>
size_t AppendAsciiRun(const From* aSource, size_t aStart, size_t aLength, Dest& aDest) {
  // The first unit is known to be ASCII, so the run has at least one unit and the caller always
  // moves forward.
  size_t end = aStart + 1;
  while (end < aLength && aSource[end] < 0x80) end++;
  size_t at = aDest.size();
  aDest.resize(at + (end - aStart));
  auto* out = aDest.data() + at;
  for (size_t k = aStart; k < end; k++) *out++ = static_cast<std::remove_reference_t<decltype(*out)>>(aSource[k]);
  return end;
}

// Decodes one UTF-8 sequence at aData[*aPos]; returns U+FFFD for a bad one
// (consuming one byte) and advances *aPos.
uint32_t NextCodePoint(const unsigned char* aData, size_t aLength, size_t* aPos) {
  size_t i = *aPos;
  unsigned char c = aData[i];
  if (c < 0x80) {
    *aPos = i + 1;
    return c;
  }
  int need;
  uint32_t cp, min;
  // min is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is
  // rejected below as overlong.
  if ((c & 0xE0) == 0xC0) { need = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { need = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { need = 3; cp = c & 0x07; min = 0x10000; }
  else { *aPos = i + 1; return 0xFFFD; }
  for (int k = 1; k <= need; k++) {
    // Consuming only the lead byte lets decoding resume at the very next one, so a valid character
    // after a broken sequence is kept. A truncated E2 82 gives two U+FFFD, one for each byte.
    if (i + k >= aLength || (aData[i + k] & 0xC0) != 0x80) { *aPos = i + 1; return 0xFFFD; }
    cp = (cp << 6) | (aData[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { *aPos = i + 1; return 0xFFFD; }
  *aPos = i + need + 1;
  return cp;
}
}  // namespace

void AppendUTF16toUTF8(const nsAString& aSource, nsACString& aDest) {
  size_t n = aSource.size();
  // A lower bound, as each unit outside ASCII can need up to three bytes.
  aDest.reserve(aDest.size() + n);
  for (size_t i = 0; i < n; i++) {
    uint32_t c = aSource[i];
    if (c < 0x80) {
      // The loop's own i++ makes up for the -1, landing on the first unit after the run.
      i = AppendAsciiRun(aSource.data(), i, n, aDest) - 1;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && aSource[i + 1] >= 0xDC00 && aSource[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (aSource[i + 1] - 0xDC00);
      AppendCodePointUTF8(cp, aDest);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form. Only this unit is replaced; the next is
      // examined on its own.
      AppendCodePointUTF8(0xFFFD, aDest);
    } else {
      AppendCodePointUTF8(c, aDest);
    }
  }
}
void AppendUTF16toUTF8(const PRUnichar* aSource, nsACString& aDest) {
  if (aSource) AppendUTF16toUTF8(nsString(aSource), aDest);
}
void CopyUTF16toUTF8(const nsAString& aSource, nsACString& aDest) {
  aDest.clear();
  AppendUTF16toUTF8(aSource, aDest);
}

// aDest needs room for aLength units, the worst case. Returns the number written and adds no
// terminator.
size_t ConvertUTF8toUTF16(const char* aSource, size_t aLength, PRUnichar* aDest) {
  const unsigned char* d = reinterpret_cast<const unsigned char*>(aSource);
  size_t i = 0, out = 0;
  while (i < aLength) {
    size_t ascii = WidenAsciiPrefix(d + i, aLength - i, aDest + out);
    i += ascii;
    out += ascii;
    if (i == aLength) break;
    // Every sequence gives no more units than it has bytes: 4 bytes give a
    // pair, a bad byte one U+FFFD.
    uint32_t cp = NextCodePoint(d, aLength, &i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      aDest[out++] = PRUnichar(0xD800 + (cp >> 10));
      aDest[out++] = PRUnichar(0xDC00 + (cp & 0x3FF));
    } else {
      aDest[out++] = PRUnichar(cp);
    }
  }
  return out;
}
void AppendUTF8toUTF16(const char* aSource, size_t aLength, nsAString& aDest) {
  if (!aLength) return;
  size_t at = aDest.size();
  // Grows to the worst case so that the converter can write in place, then trims to the real
  // length.
  aDest.resize(at + aLength);
  aDest.resize(at + ConvertUTF8toUTF16(aSource, aLength, aDest.data() + at));
}
void AppendUTF8toUTF16(const nsACString& aSource, nsAString& aDest) {
  AppendUTF8toUTF16(aSource.data(), aSource.size(), aDest);
}
void AppendUTF8toUTF16(const char* aSource, nsAString& aDest) {
  if (aSource) AppendUTF8toUTF16(aSource, strlen(aSource), aDest);
}
void CopyUTF8toUTF16(const nsACString& aSource, nsAString& aDest) {
  aDest.clear();
  AppendUTF8toUTF16(aSource, aDest);
}
void AppendASCIItoUTF16(const nsACString& aSource, nsAString& aDest) {
  aDest.reserve(aDest.size() + aSource.size());
  // The unsigned cast maps byte 0xE9 to U+00E9; a signed char would sign-extend to U+FFE9.
  for (char c : aSource) aDest.push_back(PRUnichar((unsigned char)c));
}
void CopyASCIItoUTF16(const nsACString& aSource, nsAString& aDest) {
  aDest.clear();
  AppendASCIItoUTF16(aSource, aDest);
}
void LossyAppendUTF16toASCII(const nsAString& aSource, nsACString& aDest) {
  aDest.reserve(aDest.size() + aSource.size());
  // Keeps the low byte only, so U+0141 becomes 'A'. Text that may go beyond U+00FF needs the UTF-8
  // conversion instead.
  for (PRUnichar c : aSource) aDest.push_back(char(c & 0xFF));
}
void LossyCopyUTF16toASCII(const nsAString& aSource, nsACString& aDest) {
  aDest.clear();
  LossyAppendUTF16toASCII(aSource, aDest);
}
bool IsUTF8(const char* aData, size_t aLength) {
  const unsigned char* d = reinterpret_cast<const unsigned char*>(aData);
  size_t i = 0;
  while (i < aLength) {
    i += AsciiPrefix(aData + i, aLength - i);
    if (i == aLength) break;
    // Two-byte characters (Latin, Greek, Cyrillic) need no full decode.
    if (d[i] >= 0xC2 && d[i] <= 0xDF && i + 1 < aLength && (d[i + 1] & 0xC0) == 0x80) {
      // Lead bytes C0 and C1 are left out of this shortcut because they can only start overlong
      // forms, which the full decoder rejects.
      i += 2;
      continue;
    }
    size_t before = i;
    uint32_t cp = NextCodePoint(d, aLength, &i);
    // U+FFFD alone doesn't prove an error, since the text may contain that character. A real one
    // takes three bytes (EF BF BD), whereas a bad sequence advances by one.
    if (cp == 0xFFFD && i == before + 1) return false;
  }
  return true;
}
bool IsUTF8(const nsACString& aString) { return IsUTF8(aString.data(), aString.size()); }
bool IsASCII(const nsACString& aString) { return AsciiPrefix(aString.data(), aString.size()) == aString.size(); }
bool IsASCII(const nsAString& aString) {
  for (PRUnichar c : aString)
    if (c >= 0x80) return false;
  return true;
}

// The length is passed along, so embedded NULs are copied, though C string functions will stop at
// the first one.
char* ToNewCString(const nsACString& aSource) { return NS_strndup(aSource.data(), aSource.size()); }
char* ToNewCString(const nsAString& aSource) {
  nsCString s;
  LossyCopyUTF16toASCII(aSource, s);
  return ToNewCString(s);
}
char* ToNewUTF8String(const nsAString& aSource) {
  nsCString s;
  CopyUTF16toUTF8(aSource, s);
  return ToNewCString(s);
}
// The extra unit is for the terminator. Returns null if allocation fails.
PRUnichar* ToNewUnicode(const nsAString& aSource) {
  PRUnichar* p = static_cast<PRUnichar*>(NS_Alloc((aSource.size() + 1) * sizeof(PRUnichar)));
  if (!p) return nullptr;
  std::memcpy(p, aSource.data(), aSource.size() * sizeof(PRUnichar));
  p[aSource.size()] = 0;
  return p;
}
PRUnichar* ToNewUnicode(const nsACString& aSource) {
  nsString s;
  CopyASCIItoUTF16(aSource, s);
  return ToNewUnicode(s);
}
PRUnichar* UTF8ToNewUnicode(const nsACString& aSource, uint32_t* aUTF16Count) {
  nsString s;
  CopyUTF8toUTF16(aSource, s);
  // The count excludes the terminator, and is set even if the allocation below then fails.
  if (aUTF16Count) *aUTF16Count = s.Length();
  return ToNewUnicode(s);
}

void ToLowerCase(nsACString& aString) {
  // Header names and values by the thousand: eight bytes a step. In each
  // byte whose low seven bits lie in A..Z (no carry crosses a byte) and
  // whose top bit is clear, 0x20 is set.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  char* p = aString.data();
  size_t n = aString.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    // memcpy permits any alignment and avoids aliasing trouble.
    memcpy(&x, p, 8);
    uint64_t low = x & (0x7F * kOnes);
    // Sets a byte's top bit when its low seven bits are at least 'A': 0x41 + 0x3F = 0x80, but '@'
    // gives only 0x7F.
    uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
    // Sets the top bit for anything beyond 'Z': 0x5A + 0x25 = 0x7F stays clear, while '[' reaches
    // 0x80.
    uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
    uint64_t upper = atLeastA & ~pastZ & ~x & (0x80 * kOnes);
    if (!upper) continue;
    // Moves each marker from 0x80 to 0x20, the bit that separates the cases: 0x41 becomes 0x61.
    x |= upper >> 2;
    memcpy(p, &x, 8);
  }
  // Handles the last zero to seven bytes one at a time.
  for (; n; ++p, --n)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p + ('a' - 'A'));
}
void ToUpperCase(nsACString& aString) { aString.ToUpperCase(); }
void ToLowerCase(nsAString& aString) { aString.ToLowerCase(); }
void ToUpperCase(nsAString& aString) { aString.ToUpperCase(); }
void ToLowerCase(const nsACString& aSource, nsACString& aDest) {
  aDest = aSource;
  aDest.ToLowerCase();
}
void ToUpperCase(const nsACString& aSource, nsACString& aDest) {
  aDest = aSource;
  aDest.ToUpperCase();
}
void ToLowerCase(const nsAString& aSource, nsAString& aDest) {
  aDest = aSource;
  aDest.ToLowerCase();
}
void ToUpperCase(const nsAString& aSource, nsAString& aDest) {
  aDest = aSource;
  aDest.ToUpperCase();
}

// When one string is a prefix of the other, the shorter sorts first.
template <class S>
static int32_t CompareLowered(const S& aA, const S& aB) {
  size_t n = std::min(aA.size(), aB.size());
  for (size_t i = 0; i < n; i++) {
    auto a = LowerASCII(aA[i]), b = LowerASCII(aB[i]);
    if (a != b) return (uint32_t(a) < uint32_t(b)) ? -1 : 1;
  }
  return aA.size() == aB.size() ? 0 : (aA.size() < aB.size() ? -1 : 1);
}
int32_t CompareIgnoreCase(const nsACString& aA, const nsACString& aB) {
  nsCString a(aA), b(aB);
  // compare as unsigned bytes
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    // Compared as unsigned so that bytes from 0x80 up sort after ASCII, whether or not char is
    // signed.
    unsigned char x = (unsigned char)LowerASCII(a[i]), y = (unsigned char)LowerASCII(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
int32_t CompareIgnoreCase(const nsAString& aA, const nsAString& aB) { return CompareLowered(aA, aB); }
bool EqualsIgnoreCase(const nsACString& aA, const nsACString& aB) {
  // Checking the size first avoids the string copies CompareIgnoreCase makes when the answer is
  // already no.
  return aA.size() == aB.size() && CompareIgnoreCase(aA, aB) == 0;
}
bool EqualsIgnoreCase(const nsAString& aA, const nsAString& aB) {
  return aA.size() == aB.size() && CompareIgnoreCase(aA, aB) == 0;
}
// Reads exactly aLength bytes from both sides and does not stop at a NUL, so callers must check
// lengths first.
int32_t CaseInsensitiveCompare(const char* aA, const char* aB, size_t aLength) {
  for (size_t i = 0; i < aLength; i++) {
    unsigned char x = (unsigned char)LowerASCII(aA[i]), y = (unsigned char)LowerASCII(aB[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
bool StringBeginsWithIgnoreCase(const nsACString& aSource, const nsACString& aPrefix) {
  return aSource.size() >= aPrefix.size() && CaseInsensitiveCompare(aSource.data(), aPrefix.data(), aPrefix.size()) == 0;
}
bool StringEndsWithIgnoreCase(const nsACString& aSource, const nsACString& aSuffix) {
  // The size test must come first: otherwise the subtraction would wrap and point outside the
  // buffer. An empty suffix always matches.
  return aSource.size() >= aSuffix.size() &&
         CaseInsensitiveCompare(aSource.data() + aSource.size() - aSuffix.size(), aSuffix.data(), aSuffix.size()) == 0;
}
bool StringBeginsWithIgnoreCase(const nsAString& aSource, const nsAString& aPrefix) {
  return aSource.size() >= aPrefix.size() && CompareLowered(nsString(aSource.substr(0, aPrefix.size())), aPrefix) == 0;
}
bool StringEndsWithIgnoreCase(const nsAString& aSource, const nsAString& aSuffix) {
  return aSource.size() >= aSuffix.size() &&
         CompareLowered(nsString(aSource.substr(aSource.size() - aSuffix.size())), aSuffix) == 0;
}

void AppendVPrintf(nsACString& aDest, const char* aFormat, va_list aArgs) {
  char buf[512];
  va_list copy;
  // Formatting consumes an argument list, so the first attempt uses a copy and leaves aArgs for a
  // second pass.
  va_copy(copy, aArgs);
  int n = std::vsnprintf(buf, sizeof(buf), aFormat, copy);
  va_end(copy);
  if (n < 0) return;
  // n excludes the terminator, so 511 characters fit and 512 do not. On a format error aDest stays
  // unchanged.
  if (size_t(n) < sizeof(buf)) {
    aDest.append(buf, size_t(n));
    return;
  }
  // n is now the exact length; the extra byte holds the terminator vsnprintf writes, which is not
  // appended.
  std::string big(size_t(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), aFormat, aArgs);
  aDest.append(big.data(), size_t(n));
}
void AppendPrintf(nsACString& aDest, const char* aFormat, ...) {
  va_list ap;
  va_start(ap, aFormat);
  AppendVPrintf(aDest, aFormat, ap);
  va_end(ap);
}
nsPrintfCString::nsPrintfCString(const char* aFormat, ...) {
  va_list ap;
  va_start(ap, aFormat);
  AppendVPrintf(*this, aFormat, ap);
  va_end(ap);
}

// Counts 16-bit units, not characters; null counts as empty.
size_t NS_strlen(const PRUnichar* aString) {
  size_t n = 0;
  if (aString)
    while (aString[n]) n++;
  return n;
}
// Neither pointer may be null. The order is by code unit, so a surrogate pair sorts below U+FFFD
// although its code point is higher.
int NS_strcmp(const PRUnichar* aA, const PRUnichar* aB) {
  while (*aA && *aA == *aB) {
    aA++;
    aB++;
  }
  return int(*aA) - int(*aB);
}
