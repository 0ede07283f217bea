// The in-memory card: every property of a person or a list, and the
// card's conversions. Base of the database-backed card.
#pragma once

#include "nsIAbCard.h"

class nsAbCardProperty : public nsIAbCard {
 public:
  NS_DECL_ISUPPORTS

  nsAbCardProperty() = default;

#define TW_AB_IMPL_PAIR(_name, _key)                                                   \
  NS_IMETHOD Get##_name(nsAString& aValue) override {                                  \
    aValue = mStrings[k##_name];                                                       \
    return NS_OK;                                                                      \
  }                                                                                    \
  NS_IMETHOD Set##_name(const nsAString& aValue) override {                            \
    mStrings[k##_name] = aValue;                                                       \
    return NS_OK;                                                                      \
  }
  TW_AB_CARD_STRING_PROPERTIES(TW_AB_IMPL_PAIR)
#undef TW_AB_IMPL_PAIR

  NS_IMETHOD GetLastModifiedDate(uint32_t* aDate) override;
  NS_IMETHOD SetLastModifiedDate(uint32_t aDate) override;
  NS_IMETHOD GetPopularityIndex(uint32_t* aIndex) override;
  NS_IMETHOD SetPopularityIndex(uint32_t aIndex) override;
  NS_IMETHOD GetPreferMailFormat(uint32_t* aFormat) override;
  NS_IMETHOD SetPreferMailFormat(uint32_t aFormat) override;
  NS_IMETHOD GetIsMailList(PRBool* aIsMailList) override;
  NS_IMETHOD SetIsMailList(PRBool aIsMailList) override;
  NS_IMETHOD GetMailListURI(char** aURI) override;
  NS_IMETHOD SetMailListURI(const char* aURI) override;
  NS_IMETHOD GetAllowRemoteContent(PRBool* aAllow) override;
  NS_IMETHOD SetAllowRemoteContent(PRBool aAllow) override;
  NS_IMETHOD GetCardValue(const char* aName, PRUnichar** aValue) override;
  NS_IMETHOD SetCardValue(const char* aName, const PRUnichar* aValue) override;
  NS_IMETHOD Copy(nsIAbCard* aSource) override;
  NS_IMETHOD Equals(nsIAbCard* aCard, PRBool* aResult) override;
  NS_IMETHOD ConvertToBase64EncodedXML(char** aResult) override;
  NS_IMETHOD ConvertToXMLPrintData(nsAString& aResult) override;
  NS_IMETHOD ConvertToEscapedVCard(char** aResult) override;
  NS_IMETHOD GenerateName(int32_t aFormat, nsIStringBundle* aBundle, nsAString& aResult) override;
  NS_IMETHOD GeneratePhoneticName(PRBool aLastNameFirst, nsAString& aResult) override;

  // Index of a string property by its name key, or -1.
  static int32_t StringIndexForKey(const char* aKey);
  static const char* KeyForStringIndex(int32_t aIndex);
  enum : int32_t {
#define TW_AB_ENUM(_name, _key) k##_name,
    TW_AB_CARD_STRING_PROPERTIES(TW_AB_ENUM)
#undef TW_AB_ENUM
    kStringCount
  };

 protected:
  virtual ~nsAbCardProperty() = default;

  nsString mStrings[kStringCount];
  uint32_t mLastModDate = 0;
  uint32_t mPreferMailFormat = 0;
  uint32_t mPopularityIndex = 0;
  PRBool mIsMailList = PR_FALSE;
  PRBool mAllowRemoteContent = PR_FALSE;
  nsCString mMailListURI;
};
