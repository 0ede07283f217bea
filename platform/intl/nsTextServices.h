// The smaller text services: entity conversion, save-as-charset, the
// half-width to full-width transform, the platform charset, UTF-8
// conversion, URI text escaping, charset detection, line and word
// breaking and the semantic unit scanner.
#pragma once
#include <mutex>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIEntityConverter.h"
#include "nsILineBreaker.h"
#include "nsIPlatformCharset.h"
#include "nsISaveAsCharset.h"
#include "nsISemanticUnitScanner.h"
#include "nsIStringCharsetDetector.h"
#include "nsITextToSubURI.h"
#include "nsITextTransform.h"
#include "nsIUTF8ConverterService.h"
#include "nsIUnicodeEncoder.h"

#define TW_DECLARE_SERVICE(_class, _iface, ...) \
  class _class final : public _iface {          \
   public:                                      \
    NS_DECL_ISUPPORTS                           \
    __VA_ARGS__                                 \
   private:                                     \
    ~_class() override = default;               \
  };

TW_DECLARE_SERVICE(nsEntityConverter, nsIEntityConverter,
  NS_IMETHOD ConvertToEntity(PRUnichar aCharacter, uint32_t aEntityVersion, char** aResult) override;
  NS_IMETHOD ConvertToEntities(const PRUnichar* aInString, uint32_t aEntityVersion, PRUnichar** aResult) override;)

TW_DECLARE_SERVICE(nsHankakuToZenkaku, nsITextTransform,
  NS_IMETHOD Change(const PRUnichar* aText, int32_t aTextLength, nsAString& aResult) override;)

TW_DECLARE_SERVICE(nsPlatformCharset, nsIPlatformCharset,
  NS_IMETHOD GetCharset(nsPlatformCharsetSel aSelector, nsACString& aResult) override;
  NS_IMETHOD GetDefaultCharsetForLocale(const nsAString& aLocaleName, nsACString& aResult) override;)

TW_DECLARE_SERVICE(nsUTF8ConverterService, nsIUTF8ConverterService,
  NS_IMETHOD ConvertStringToUTF8(const nsACString& aString, const char* aCharset, PRBool aSkipCheck,
                                 nsACString& aResult) override;
  NS_IMETHOD ConvertURISpecToUTF8(const nsACString& aSpec, const char* aCharset, nsACString& aResult) override;)

TW_DECLARE_SERVICE(nsTextToSubURI, nsITextToSubURI,
  NS_IMETHOD ConvertAndEscape(const char* aCharset, const PRUnichar* aText, char** aResult) override;
  NS_IMETHOD UnEscapeAndConvert(const char* aCharset, const char* aText, PRUnichar** aResult) override;
  NS_IMETHOD UnEscapeURIForUI(const nsACString& aCharset, const nsACString& aURIFragment,
                              nsAString& aResult) override;)

TW_DECLARE_SERVICE(nsStringCharsetDetector, nsIStringCharsetDetector,
  NS_IMETHOD DoIt(const char* aBytes, uint32_t aLength, const char** aCharset,
                  nsDetectionConfident* aConfidence) override;)

TW_DECLARE_SERVICE(nsLineBreaker, nsILineBreaker,
  NS_IMETHOD_(int32_t) Next(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) override;
  NS_IMETHOD_(int32_t) Prev(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) override;)

TW_DECLARE_SERVICE(nsWordBreaker, nsIWordBreaker,
  NS_IMETHOD_(PRBool) BreakInBetween(const PRUnichar* aText1, uint32_t aTextLen1, const PRUnichar* aText2,
                                     uint32_t aTextLen2) override;
  NS_IMETHOD_(nsWordRange) FindWord(const PRUnichar* aText, uint32_t aLength, uint32_t aOffset) override;
  NS_IMETHOD_(int32_t) NextWord(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) override;)

#undef TW_DECLARE_SERVICE

struct UBreakIterator;

class nsSemanticUnitScanner final : public nsISemanticUnitScanner {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Start(const char* aCharacterSet) override;
  NS_IMETHOD Next(const PRUnichar* aText, int32_t aLength, int32_t aPos, PRBool aIsLastBuffer, int32_t* aBegin,
                  int32_t* aEnd, PRBool* aResult) override;

 private:
  ~nsSemanticUnitScanner() override;
  // Made on the first Next and kept: opening a word iterator loads its
  // rules, far dearer than the scan itself.
  UBreakIterator* mIter = nullptr;
};

class nsSaveAsCharset final : public nsISaveAsCharset {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCharset(char** aResult) override;
  NS_IMETHOD Init(const char* aCharset, uint32_t aAttr, uint32_t aEntityVersion) override;
  NS_IMETHOD Convert(const PRUnichar* aInString, char** aResult) override;

 private:
  ~nsSaveAsCharset() override = default;
  // Converts to one charset; *aReplaced tells whether a fallback was used.
  nsresult ConvertTo(const nsACString& aCharset, const nsAString& aText, nsACString& aResult, bool* aReplaced);
  std::vector<nsCString> mCharsets;  // tried in order
  nsCString mCharset;                // the one last used
  uint32_t mAttr = 0;
  uint32_t mEntityVersion = 0;
};
