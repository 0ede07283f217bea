// "@zoduvid.ezu/charset-converter-manager;1" and
// "@zoduvid.ezu/intl/charsetalias;1".
#pragma once
#include "nsICharsetAlias.h"
#include "nsICharsetConverterManager.h"

// Keeps no data of its own between calls, so the order of calls does not matter. The methods
// ending in Raw expect a name that is already the preferred one, as they resolve no aliases.
class nsCharsetConverterManager final : public nsICharsetConverterManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUnicodeDecoder(const char* aCharset, nsIUnicodeDecoder** aResult) override;
  NS_IMETHOD GetUnicodeDecoderRaw(const char* aCharset, nsIUnicodeDecoder** aResult) override;
  NS_IMETHOD GetUnicodeEncoder(const char* aCharset, nsIUnicodeEncoder** aResult) override;
  NS_IMETHOD GetUnicodeEncoderRaw(const char* aCharset, nsIUnicodeEncoder** aResult) override;
  NS_IMETHOD GetCharsetAlias(const char* aCharset, nsACString& aResult) override;
  NS_IMETHOD GetCharsetTitle(const char* aCharset, nsAString& aResult) override;
  NS_IMETHOD GetCharsetData(const char* aCharset, const PRUnichar* aProperty, nsAString& aResult) override;
  NS_IMETHOD GetCharsetLangGroup(const char* aCharset, nsIAtom** aResult) override;
  NS_IMETHOD GetCharsetLangGroupRaw(const char* aCharset, nsIAtom** aResult) override;

 private:
  // Private, so outside code cannot delete the object or put it on the stack; it goes away through
  // Release.
  ~nsCharsetConverterManager() override = default;
};

class nsCharsetAlias final : public nsICharsetAlias {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetPreferred(const nsACString& aAlias, nsACString& aResult) override;
  // Unlike GetPreferred, succeeds for unknown names too.
  NS_IMETHOD Equals(const nsACString& aCharset1, const nsACString& aCharset2, PRBool* aResult) override;

 private:
  ~nsCharsetAlias() override = default;
};

// Shorthand for the rest of this part: a decoder or encoder by name.
nsresult TW_GetDecoder(const nsACString& aCharset, nsIUnicodeDecoder** aResult);
// On success the caller receives a reference it must release. Each call makes a new converter, so
// conversion state is not shared between callers.
nsresult TW_GetEncoder(const nsACString& aCharset, nsIUnicodeEncoder** aResult);
