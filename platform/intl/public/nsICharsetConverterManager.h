// "@zoduvid.ezu/charset-converter-manager;1": decoders and encoders by
// charset name, over ICU. Names are case-insensitive and may be aliases
// ("latin1", "utf8", "sjis" ...); "us-ascii" is treated as ISO-8859-1 so
// 8-bit mail labelled ASCII still reads. An unknown name gives
// NS_ERROR_UCONV_NOCONV. The Raw forms skip alias resolution and take
// the name as a preferred name.
//
// Extra converters: a module that implements a charset ICU lacks adds a
// category entry, entry = the charset's name as callers spell it
// (matched case-insensitively), value = the contract ID of a component
// answering nsIUnicodeDecoder (category "charset-decoders") or
// nsIUnicodeEncoder (category "charset-encoders"). The manager consults
// those categories before ICU and creates a new instance per request.
// Such a charset is its own preferred name.
//
// Charset data (GetCharsetData): ".isMultibyte" ("true"/"false"),
// ".LangGroup" (for example "x-western", "ja", "zh-CN", "x-unicode",
// "x-cyrillic"), ".notForBrowser" and ".isXSSVulnerable" ("true" or
// missing). Missing data gives NS_ERROR_NOT_AVAILABLE.
#pragma once
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"
#include "nsStringAPI.h"

class nsIAtom;

#define NS_ICHARSETCONVERTERMANAGER_IID {0x9118201f, 0x0e89, 0x4269, {0xba, 0xc9, 0x56, 0xc3, 0xcf, 0x74, 0x07, 0x6a}}
#define NS_CHARSETCONVERTERMANAGER_CID {0xfabd5923, 0xe19d, 0x4ecf, {0x91, 0xbf, 0xaa, 0x46, 0x89, 0x21, 0xaf, 0xf8}}
#define NS_CHARSETCONVERTERMANAGER_CONTRACTID "@zoduvid.ezu/charset-converter-manager;1"
#define NS_CHARSET_DECODERS_CATEGORY "charset-decoders"
#define NS_CHARSET_ENCODERS_CATEGORY "charset-encoders"

class nsICharsetConverterManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICHARSETCONVERTERMANAGER_IID)
  NS_IMETHOD GetUnicodeDecoder(const char* aCharset, nsIUnicodeDecoder** aResult) = 0;
  NS_IMETHOD GetUnicodeDecoderRaw(const char* aCharset, nsIUnicodeDecoder** aResult) = 0;
  NS_IMETHOD GetUnicodeEncoder(const char* aCharset, nsIUnicodeEncoder** aResult) = 0;
  NS_IMETHOD GetUnicodeEncoderRaw(const char* aCharset, nsIUnicodeEncoder** aResult) = 0;
  // The preferred (MIME) name of a charset or alias, e.g. "latin1" ->
  // "ISO-8859-1", "utf8" -> "UTF-8".
  NS_IMETHOD GetCharsetAlias(const char* aCharset, nsACString& aResult) = 0;
  // A human-readable title ("Western (ISO-8859-1)").
  NS_IMETHOD GetCharsetTitle(const char* aCharset, nsAString& aResult) = 0;
  NS_IMETHOD GetCharsetData(const char* aCharset, const PRUnichar* aProperty, nsAString& aResult) = 0;
  // The language group as an atom ("x-western" ...); alias resolved.
  NS_IMETHOD GetCharsetLangGroup(const char* aCharset, nsIAtom** aResult) = 0;
  NS_IMETHOD GetCharsetLangGroupRaw(const char* aCharset, nsIAtom** aResult) = 0;
};
