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
  if (std::strchr("*-._", c) && c) return true;
  if ((aMask & url_Path) && (c == '/' || c == '+')) return true;
  return false;
}

// Characters that may stand unescaped in each part (RFC 3986).
constexpr const char* kSubDelims = "!$&'()*+,;=";
bool IsUnreserved(unsigned char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool InSet(unsigned char c, const char* aSet) { return c && std::strchr(aSet, c) != nullptr; }

bool AllowedInPart(unsigned char c, uint32_t aFlags) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
  bool ok = false;
  if (aFlags & esc_Scheme) ok = ok || IsAlnum(c) || c == '+' || c == '-' || c == '.';
  if (aFlags & (esc_Username | esc_Password)) ok = ok || IsUnreserved(c) || InSet(c, kSubDelims);
  if (aFlags & esc_Host) ok = ok || IsUnreserved(c) || InSet(c, kSubDelims) || c == ':' || c == '[' || c == ']';
  if (aFlags & esc_Directory) ok = ok || IsUnreserved(c) || (InSet(c, kSubDelims) && c != ';') || c == ':' || c == '@' || c == '/';
  if (aFlags & (esc_FileBaseName | esc_FileExtension))
    ok = ok || IsUnreserved(c) || (InSet(c, kSubDelims) && c != ';') || c == ':' || c == '@';
  if (aFlags & esc_Param) ok = ok || IsUnreserved(c) || InSet(c, kSubDelims) || c == ':' || c == '@' || c == '/';
  if (aFlags & esc_Query) ok = ok || IsUnreserved(c) || InSet(c, kSubDelims) || InSet(c, ":@/?");
  if (aFlags & esc_Ref) ok = ok || IsUnreserved(c) || InSet(c, kSubDelims) || InSet(c, ":@/?#");
  if (c == ':' && (aFlags & esc_Colon)) ok = false;
  return ok;
}
}  // namespace

char* nsEscape(const char* aString, nsEscapeMask aMask) {
  if (!aString) return nullptr;
  nsCString out;
  NS_EscapeString(nsCString(aString), aMask, out);
  return ToNewCString(out);
}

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
  bool forced = aFlags & esc_Forced;
  bool onlyASCII = aFlags & esc_OnlyASCII;
  bool onlyNonASCII = aFlags & esc_OnlyNonASCII;
  bool skipControl = aFlags & esc_SkipControl;
  nsCString out;
  out.reserve(len);
  bool changed = false;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)aPart[i];
    bool escape;
    if (c == '%') {
      // An existing escape is kept unless forced.
      bool isEscape = i + 2 < len && tw::IsHexDigit(aPart[i + 1]) && tw::IsHexDigit(aPart[i + 2]);
      escape = forced || !isEscape;
    } else if (c >= 0x80) {
      escape = !onlyASCII;
    } else if (c < 0x20 || c == 0x7f) {
      escape = !skipControl;
    } else {
      escape = !onlyNonASCII && !AllowedInPart(c, aFlags);
    }
    if (escape) {
      AppendEscaped(out, c);
      changed = true;
    } else {
      out.push_back(char(c));
    }
  }
  if (changed || (aFlags & esc_AlwaysCopy)) aResult.append(out);
  return changed;
}

nsCString NS_EscapeUnsafeBytes(const nsACString& aText) {
  nsCString out;
  out.reserve(aText.size());
  for (unsigned char c : aText) {
    if (c <= 0x20 || c >= 0x7f) {
      AppendEscaped(out, c);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

bool NS_UnescapeURL(const char* aStr, int32_t aLen, uint32_t aFlags, nsACString& aResult) {
  if (!aStr) return false;
  size_t len = aLen < 0 ? std::strlen(aStr) : size_t(aLen);
  bool onlyASCII = aFlags & esu_OnlyASCII;
  bool onlyNonASCII = aFlags & esu_OnlyNonASCII;
  bool skipControl = aFlags & esu_SkipControl;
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
  NS_UnescapeURL(aString, int32_t(len), esu_AlwaysCopy, out);
  std::memcpy(aString, out.data(), out.size());
  aString[out.size()] = '\0';
  return int32_t(out.size());
}

char* nsUnescape(char* aString) {
  nsUnescapeCount(aString);
  return aString;
}
