// "@zoduvid.ezu/network/mime-hdrparam;1": parameters of structured MIME
// header values (RFC 2045 quoted values, RFC 2231 continuations, charsets
// and languages) and RFC 2047 encoded words. Stateless; any thread.
//
//   value      = token *(";" parameter)
//   parameter  = attribute ["*" section] ["*"] "=" (token / quoted-string)
//   extended   = [charset] "'" [language] "'" *(%XX / attribute-char)
//   word       = "=?" charset ["*" language] "?" ("B" / "Q") "?" text "?="
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMIMEHEADERPARAM_IID {0x9c2a1f7e, 0x5b3d, 0x4c61, {0xa8, 0x2e, 0x41, 0x7f, 0x0b, 0xd3, 0x96, 0x5a}}
#define NS_MIMEHEADERPARAM_CID {0x3e1b6c44, 0x0f27, 0x4d9a, {0x9b, 0x51, 0x6a, 0xe2, 0x13, 0x88, 0xc4, 0x07}}
#define NS_MIMEHEADERPARAM_CONTRACTID "@zoduvid.ezu/network/mime-hdrparam;1"

class nsIMIMEHeaderParam : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMEHEADERPARAM_IID)

  // The parameter as text: RFC 2231 values converted from their charset,
  // other values from aFallbackCharset when they are not UTF-8, and RFC
  // 2047 words in them decoded. aLanguage (may be null) receives the RFC
  // 2231 language or null. A null or empty aParamName gives the leading
  // token ("attachment", "text/plain").
  NS_IMETHOD GetParameter(const nsACString& aHeaderValue, const char* aParamName,
                          const nsACString& aFallbackCharset, PRBool aTryLocaleCharset, char** aLanguage,
                          nsAString& aResult) = 0;
  // The raw parameter bytes: quotes and escapes removed, continuations
  // joined, RFC 2231 %XX decoded (the value is then in *aCharset, which
  // is otherwise null). Names match without case. NS_ERROR_INVALID_ARG
  // when the parameter is missing. Out strings are NS_Alloc'ed.
  NS_IMETHOD GetParameterInternal(const char* aHeaderValue, const char* aParamName, char** aCharset,
                                  char** aLanguage, char** aResult) = 0;
  // A value from GetParameterInternal as UTF-8: with aCharset, converted
  // from it; otherwise RFC 2047 words decoded and unlabelled 8-bit text
  // read in aDefaultCharset.
  NS_IMETHOD DecodeParameter(const nsACString& aParamValue, const char* aCharset, const char* aDefaultCharset,
                             PRBool aOverrideCharset, nsACString& aResult) = 0;
  // The header with its encoded words decoded, as UTF-8. aDefaultCharset
  // reads unlabelled 8-bit text; with aOverrideCharset it also replaces
  // the labelled charsets. aEatContinuations joins folded lines. Words
  // whose charset cannot be converted, or whose text is malformed, stay
  // as they are. Fails (NS_ERROR_ILLEGAL_INPUT) when the result could not
  // be made valid UTF-8.
  NS_IMETHOD DecodeRFC2047Header(const char* aHeaderValue, const char* aDefaultCharset, PRBool aOverrideCharset,
                                 PRBool aEatContinuations, nsACString& aResult) = 0;
};
