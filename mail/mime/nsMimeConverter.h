// The MIME converter component and the RFC 2047 routines other MIME code
// calls directly.
#pragma once
#include <string>
#include <string_view>
#include "nsIMimeConverter.h"

class nsIUnicodeDecoder;
class nsIUnicodeEncoder;

// Decodes encoded words through "@zoduvid.ezu/network/mime-hdrparam;1".
// False (aResult untouched) when the service is missing or fails; ASCII
// without encoded words or line breaks comes back as it is.
bool DecodeRfc2047Header(const char* aHeader, const char* aDefaultCharset, bool aOverride, bool aEatContinuations,
                         nsACString& aResult);
// Same, as a NS_Alloc'ed string or null.
char* DecodeRfc2047HeaderAlloc(const char* aHeader, const char* aDefaultCharset, bool aOverride,
                               bool aEatContinuations);
// ASCII without encoded words or line breaks decodes to itself, whatever
// the charset and continuation settings; most header values are such.
// aLength is set to its length when true.
bool Rfc2047DecodesToItself(const char* aHeader, size_t* aLength);

enum class HeaderKind : uint8_t { kUnstructured, kAddresses };
// aText (UTF-8) as folded encoded words of aCharset; aCursor is the
// column the text starts in. False when no encoding can be made.
bool EncodeRfc2047Header(const char* aText, HeaderKind aKind, const char* aCharset, int aCursor, int aFoldLength,
                         std::string& aResult);

// Charset helpers for the text classes.
nsresult GetDecoderForCharset(const char* aCharset, nsIUnicodeDecoder** aDecoder);
nsresult GetEncoderForCharset(const char* aCharset, nsIUnicodeEncoder** aEncoder);
nsresult DetectCharsetOfText(const char* aText, int32_t aLength, char** aCharset);

class nsMimeConverter final : public nsIMimeConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EncodeMimePartIIStr(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                 PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize, char** aResult) override;
  NS_IMETHOD EncodeMimePartIIStrUTF8(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                     PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize, char** aResult) override;
  NS_IMETHOD DecodeMimeHeader(const char* aHeader, const char* aDefaultCharset, PRBool aOverrideCharset,
                              PRBool aEatContinuations, char** aResult) override;
  NS_IMETHOD DecodeMimeHeaderToUnicode(const char* aHeader, const char* aDefaultCharset, PRBool aOverrideCharset,
                                       PRBool aEatContinuations, nsAString& aResult) override;
  NS_IMETHOD CreateBase64Encoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                 MimeTransferEncoder** aEncoder) override;
  NS_IMETHOD CreateQuotedPrintableEncoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                          MimeTransferEncoder** aEncoder) override;
  NS_IMETHOD CreateUuencodeEncoder(const char* aFileName, MimeConverterOutputCallback aCallback, void* aClosure,
                                   MimeTransferEncoder** aEncoder) override;
  NS_IMETHOD DestroyEncoder(MimeTransferEncoder* aEncoder, PRBool aAbort) override;
  NS_IMETHOD EncoderWrite(MimeTransferEncoder* aEncoder, const char* aBuffer, PRInt32 aLength,
                          PRInt32* aWritten) override;

 private:
  ~nsMimeConverter() = default;
};
