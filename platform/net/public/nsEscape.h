// Percent-escaping of URL text.
//
// nsEscape / NS_EscapeString use the character classes of the old escaper:
//   url_XAlphas  : letters, digits and "*-._" pass; everything else is %XX
//   url_XPAlphas : the same, and a space becomes "+"
//   url_Path     : the same as url_XAlphas, and "/" and "+" pass
//   url_All      : only letters and digits pass
// NS_EscapeURL escapes the characters that are not allowed in the URL
// parts named by the esc_ flags (RFC 3986 classes); an existing "%XX"
// stays unless esc_Forced is given.
#pragma once
#include "nsStringAPI.h"

enum nsEscapeMask { url_All = 0, url_XAlphas = 1u << 0, url_XPAlphas = 1u << 1, url_Path = 1u << 2 };

enum EscapeMask : uint32_t {
  esc_Scheme = 1u << 0,
  esc_Username = 1u << 1,
  esc_Password = 1u << 2,
  esc_Host = 1u << 3,
  esc_Directory = 1u << 4,
  esc_FileBaseName = 1u << 5,
  esc_FileExtension = 1u << 6,
  esc_FilePath = esc_Directory | esc_FileBaseName | esc_FileExtension,
  esc_Param = 1u << 7,
  esc_Query = 1u << 8,
  esc_Ref = 1u << 9,
  esc_Minimal = esc_Scheme | esc_Username | esc_Password | esc_Host | esc_FilePath | esc_Param | esc_Query | esc_Ref,
  esc_Forced = 1u << 10,
  esc_OnlyASCII = 1u << 11,     // leave bytes >= 0x80 alone
  esc_OnlyNonASCII = 1u << 12,  // escape only bytes >= 0x80 (and controls)
  esc_AlwaysCopy = 1u << 13,    // copy into the result even when nothing changed
  esc_Colon = 1u << 14,         // escape ":" too
  esc_SkipControl = 1u << 15,   // leave control characters alone
};

// Returns an NS_Alloc'ed escaped copy (nsEscape) or fills aResult.
char* nsEscape(const char* aString, nsEscapeMask aMask);
nsresult NS_EscapeString(const nsACString& aString, uint32_t aMask, nsACString& aResult);
// Appends the escaped aPart to aResult; returns whether anything was
// escaped (with esc_AlwaysCopy the text is appended either way).
bool NS_EscapeURL(const char* aPart, int32_t aPartLen, uint32_t aFlags, nsACString& aResult);
inline const nsACString& NS_EscapeURL(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) {
  if (NS_EscapeURL(aStr.data(), int32_t(aStr.size()), aFlags | esc_AlwaysCopy, aResult)) return aResult;
  return aResult;
}

// Escapes only what may never stand in a stored URL: controls, space, DEL
// and 8-bit bytes; protocol delimiters (">", ";" ...) are kept.
nsCString NS_EscapeUnsafeBytes(const nsACString& aText);
// The same appended to aOut (aText must not point into aOut).
void NS_AppendEscapedUnsafeBytes(std::string_view aText, nsACString& aOut);

enum UnescapeMask : uint32_t {
  esu_OnlyASCII = 1u << 11,     // leave %XX >= %80 escaped
  esu_OnlyNonASCII = 1u << 12,  // unescape only %XX >= %80
  esu_AlwaysCopy = 1u << 13,
  esu_SkipControl = 1u << 15,   // leave %00-%1F and %7F escaped
};
// Decodes %XX; a "%" not followed by two hex digits stays as it is.
bool NS_UnescapeURL(const char* aStr, int32_t aLen, uint32_t aFlags, nsACString& aResult);
inline nsCString NS_UnescapeURL(const nsACString& aStr) {
  nsCString out;
  NS_UnescapeURL(aStr.data(), int32_t(aStr.size()), esu_AlwaysCopy, out);
  return out;
}
// In place; returns the new length.
int32_t nsUnescapeCount(char* aString);
char* nsUnescape(char* aString);
