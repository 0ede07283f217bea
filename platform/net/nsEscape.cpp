/*
 * Percent-escapes and unescapes text. The older nsEscape and NS_EscapeString go by a mask of
 * character classes and build a whole new result. NS_EscapeURL merges the constant sets of the URL
 * parts its flags name and appends to the result. It and NS_UnescapeURL return whether anything
 * changed; on false, without the always-copy flag, the result is untouched and the caller must use
 * its own input. The in-place unescapers are built on NS_UnescapeURL.
 */
#include "nsEscape.h"

#include <cstring>
#include "nsHex.h"
#include "nsMemory.h"

namespace {
bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "%" and two upper-case digits.
void AppendEscaped(nsACString& aOut, unsigned char c) {
  aOut.push_back('%');
  aOut.push_back(tw::kHexUpper[c >> 4]);
  aOut.push_back(tw::kHexUpper[c & 15]);
}

bool PassesOldClass(unsigned char c, uint32_t aMask) {
  if (IsAlnum(c)) return true;
  if (aMask == url_All) return false;
  // strchr also finds the terminating zero, so the test of c keeps a NUL byte from passing.
  if (std::strchr("*-._", c) && c) return true;
  if ((aMask & url_Path) && (c == '/' || c == '+')) return true;
  return false;
}

// Characters that may stand unescaped in each part (RFC 3986), as sets of
// the printable ASCII bytes.
struct ByteSet {
  // One bit per ASCII byte: 'A' is 65, so bit 1 of the second word. Add and Remove index without a
  // check and take only bytes below 0x80; Has tests the range first.
  uint64_t mBits[2] = {0, 0};
  constexpr void Add(const char* aChars) {
    for (; *aChars; aChars++) mBits[(unsigned char)*aChars >> 6] |= uint64_t(1) << ((unsigned char)*aChars & 63);
  }
  constexpr void Remove(unsigned char c) { mBits[c >> 6] &= ~(uint64_t(1) << (c & 63)); }
  constexpr void AddAll(const ByteSet& aOther) {
    mBits[0] |= aOther.mBits[0];
    mBits[1] |= aOther.mBits[1];
  }
  constexpr bool Has(unsigned char c) const { return c < 0x80 && (mBits[c >> 6] >> (c & 63)) & 1; }
};

constexpr const char kAlnumChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

constexpr ByteSet MakeSet(bool aUnreserved, const char* aExtra, char aWithout = 0) {
  ByteSet set;
  if (aUnreserved) {
    set.Add(kAlnumChars);
    set.Add("-._~");
  }
  set.Add(aExtra);
  if (aWithout) set.Remove((unsigned char)aWithout);
  return set;
}

// Sub-delimiters "!$&'()*+,;=" spelled out in each set.
constexpr ByteSet kSchemeSet = [] {
  ByteSet set;
  set.Add(kAlnumChars);
  set.Add("+-.");
  return set;
}();
constexpr ByteSet kUserSet = MakeSet(true, "!$&'()*+,;=");
constexpr ByteSet kHostSet = MakeSet(true, "!$&'()*+,;=:[]");
// The last argument takes the ';' out again, so directories and file names get %3B where kParamSet
// keeps the character.
constexpr ByteSet kDirectorySet = MakeSet(true, "!$&'()*+,;=:@/", ';');
constexpr ByteSet kFileNameSet = MakeSet(true, "!$&'()*+,;=:@", ';');
constexpr ByteSet kParamSet = MakeSet(true, "!$&'()*+,;=:@/");
constexpr ByteSet kQuerySet = MakeSet(true, "!$&'()*+,;=:@/?");
constexpr ByteSet kRefSet = MakeSet(true, "!$&'()*+,;=:@/?#");

// The printable characters allowed in any of the parts aFlags names.
ByteSet AllowedSet(uint32_t aFlags) {
  ByteSet set;
  if (aFlags & esc_Scheme) set.AddAll(kSchemeSet);
  if (aFlags & (esc_Username | esc_Password)) set.AddAll(kUserSet);
  if (aFlags & esc_Host) set.AddAll(kHostSet);
  if (aFlags & esc_Directory) set.AddAll(kDirectorySet);
  if (aFlags & (esc_FileBaseName | esc_FileExtension)) set.AddAll(kFileNameSet);
  if (aFlags & esc_Param) set.AddAll(kParamSet);
  if (aFlags & esc_Query) set.AddAll(kQuerySet);
  if (aFlags & esc_Ref) set.AddAll(kRefSet);
  // Done last, so ':' is escaped even when one of the sets merged above allows it.
  if (aFlags & esc_Colon) set.Remove(':');
  return set;
}

// Whether aText points into aString's buffer: the result is then built
// apart and appended at the end.
bool Overlaps(const char* aText, const nsACString& aString) {
  // Compared as integers, because the order of pointers into different buffers is unspecified. The
  // range runs to the capacity, end included; a needless yes costs only a copy.
  auto text = reinterpret_cast<uintptr_t>(aText);
  auto begin = reinterpret_cast<uintptr_t>(aString.data());
  return text >= begin && text <= begin + aString.capacity();
}
}  // namespace

char* nsEscape(const char* aString, nsEscapeMask aMask) {
  if (!aString) return nullptr;
  nsCString out;
  NS_EscapeString(nsCString(aString), aMask, out);
  return ToNewCString(out);
}

// Clears aResult first, so aString must be a different string. A '%' gets no exception: "%20"
// becomes "%2520", where NS_EscapeURL would by default keep it.
nsresult NS_EscapeString(const nsACString& aString, uint32_t aMask, nsACString& aResult) {
  aResult.clear();
  aResult.reserve(aString.size());
  for (unsigned char c : aString) {
    if (PassesOldClass(c, aMask)) {
      aResult.push_back(char(c));
    } else if (c == ' ' && (aMask & url_XPAlphas)) {
      aResult.push_back('+');
    } else {
      AppendEscaped(aResult, c);
    }
  }
  return NS_OK;
}

bool NS_EscapeURL(const char* aPart, int32_t aPartLen, uint32_t aFlags, nsACString& aResult) {
  if (!aPart) return false;
  size_t len = aPartLen < 0 ? std::strlen(aPart) : size_t(aPartLen);
  // Growing aResult could move the buffer that aPart points into, so the nested call writes to a
  // local string.
  if (Overlaps(aPart, aResult)) {
    nsCString out;
    bool changed = NS_EscapeURL(aPart, int32_t(len), aFlags, out);
    if (changed || (aFlags & esc_AlwaysCopy)) aResult.append(out);
    return changed;
  }
  bool forced = aFlags & esc_Forced;
  bool onlyASCII = aFlags & esc_OnlyASCII;
  bool onlyNonASCII = aFlags & esc_OnlyNonASCII;
  bool skipControl = aFlags & esc_SkipControl;
  const ByteSet allowed = AllowedSet(aFlags);
  // Written straight into the result, taken back when nothing changed.
  size_t start = aResult.size();
  aResult.reserve(start + len);
  bool changed = false;
  size_t run = 0;  // start of the bytes kept as they are, appended in one go
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)aPart[i];
    bool escape;
    // Tested first, so the ASCII and control flags do not reach a '%'. "%41" stays, "%4" becomes
    // "%254", and with esc_Forced "%41" becomes "%2541".
    if (c == '%') {
      // An existing escape is kept unless forced.
      bool isEscape = i + 2 < len && tw::IsHexDigit(aPart[i + 1]) && tw::IsHexDigit(aPart[i + 2]);
      escape = forced || !isEscape;
    } else if (c >= 0x80) {
      escape = !onlyASCII;
    } else if (c < 0x20 || c == 0x7f) {
      escape = !skipControl;
    } else {
      escape = !onlyNonASCII && !allowed.Has(c);
    }
    if (escape) {
      // For "a b" this adds "a", then %20 follows and run moves to 2; the append after the loop
      // adds "b".
      aResult.append(aPart + run, i - run);
      AppendEscaped(aResult, c);
      run = i + 1;
      changed = true;
    }
  }
  aResult.append(aPart + run, len - run);
  if (!changed && !(aFlags & esc_AlwaysCopy)) aResult.resize(start);
  return changed;
}

// A '%' is left alone, so an escape already there is not doubled. aText must not point into aOut,
// whose buffer the reserve may move.
void NS_AppendEscapedUnsafeBytes(std::string_view aText, nsACString& aOut) {
  aOut.reserve(aOut.size() + aText.size());
  size_t run = 0;
  for (size_t i = 0; i < aText.size(); i++) {
    unsigned char c = (unsigned char)aText[i];
    if (c > 0x20 && c < 0x7f) continue;
    aOut.append(aText.data() + run, i - run);
    AppendEscaped(aOut, c);
    run = i + 1;
  }
  aOut.append(aText.data() + run, aText.size() - run);
}

nsCString NS_EscapeUnsafeBytes(const nsACString& aText) {
  nsCString out;
  NS_AppendEscapedUnsafeBytes(aText, out);
  return out;
}

bool NS_UnescapeURL(const char* aStr, int32_t aLen, uint32_t aFlags, nsACString& aResult) {
  if (!aStr) return false;
  size_t len = aLen < 0 ? std::strlen(aStr) : size_t(aLen);
  bool onlyASCII = aFlags & esu_OnlyASCII;
  bool onlyNonASCII = aFlags & esu_OnlyNonASCII;
  bool skipControl = aFlags & esu_SkipControl;
  if (!std::memchr(aStr, '%', len)) {
    if (aFlags & esu_AlwaysCopy) aResult.append(aStr, len);
    return false;
  }
  nsCString out;
  out.reserve(len);
  bool changed = false;
  for (size_t i = 0; i < len; i++) {
    char c = aStr[i];
    if (c == '%' && i + 2 < len) {
      uint8_t v;
      if (tw::DecodeHexPair(aStr[i + 1], aStr[i + 2], &v)) {
        bool keep = (onlyASCII && v >= 0x80) || (onlyNonASCII && v < 0x80) ||
                    (skipControl && (v < 0x20 || v == 0x7f));
        if (!keep) {
          // A decoded byte is not looked at again: "%2541" gives "%41", not "A".
          out.push_back(char(v));
          i += 2;
          changed = true;
          continue;
        }
      }
    }
    out.push_back(c);
  }
  if (changed || (aFlags & esu_AlwaysCopy)) aResult.append(out);
  return changed;
}

int32_t nsUnescapeCount(char* aString) {
  if (!aString) return 0;
  nsCString out;
  size_t len = std::strlen(aString);
  // Without esu_AlwaysCopy a string with nothing to decode would leave out empty, and the copy
  // back would blank it.
  NS_UnescapeURL(aString, int32_t(len), esu_AlwaysCopy, out);
  // Fits in place, since decoding turns three bytes into one. After a %00 the returned count also
  // covers the bytes beyond the new NUL.
  std::memcpy(aString, out.data(), out.size());
  aString[out.size()] = '\0';
  return int32_t(out.size());
}

char* nsUnescape(char* aString) {
  nsUnescapeCount(aString);
  return aString;
}
