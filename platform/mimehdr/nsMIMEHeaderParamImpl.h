// The header-parameter service (see nsIMIMEHeaderParam.h), and the plain
// routines under it for callers inside the platform.
#pragma once
#include <string>
#include <string_view>
#include "nsIMIMEHeaderParam.h"

class nsMIMEHeaderParamImpl final : public nsIMIMEHeaderParam {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetParameter(const nsACString& aHeaderValue, const char* aParamName, const nsACString& aFallbackCharset,
                          PRBool aTryLocaleCharset, char** aLanguage, nsAString& aResult) override;
  NS_IMETHOD GetParameterInternal(const char* aHeaderValue, const char* aParamName, char** aCharset,
                                  char** aLanguage, char** aResult) override;
  NS_IMETHOD DecodeParameter(const nsACString& aParamValue, const char* aCharset, const char* aDefaultCharset,
                             PRBool aOverrideCharset, nsACString& aResult) override;
  NS_IMETHOD DecodeRFC2047Header(const char* aHeaderValue, const char* aDefaultCharset, PRBool aOverrideCharset,
                                 PRBool aEatContinuations, nsACString& aResult) override;

 private:
  ~nsMIMEHeaderParamImpl() = default;
};

namespace mimehdr {

// Bytes of aCharset appended to aOut as UTF-8. Bad sequences become
// U+FFFD. False when the charset cannot be converted.
bool AppendCharsetToUTF8(std::string_view aBytes, std::string_view aCharset, std::string& aOut);

struct ParamValue {
  std::string value;     // raw bytes
  std::string charset;   // RFC 2231 charset; empty otherwise
  std::string language;  // RFC 2231 language; empty otherwise
  bool extended = false; // came from an RFC 2231 form
};
// False when the parameter is missing. An empty aName asks for the
// leading token.
bool FindParameter(std::string_view aHeader, std::string_view aName, ParamValue& aOut);

enum class Continuations : uint8_t { kKeep, kEat };
// False (NS_ERROR_ILLEGAL_INPUT) when 8-bit text cannot be read.
bool DecodeWords(std::string_view aHeader, std::string_view aDefaultCharset, bool aOverride, Continuations aCont,
                 std::string& aOut);

}  // namespace mimehdr
