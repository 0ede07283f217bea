// The in-memory card: every property of a person or a list, and the
// card's conversions. Base of the database-backed card.
#pragma once

#include <cstdint>
#include <vector>
#include "nsIAbCard.h"

// A card's string properties. Most of some fifty are empty on a real card,
// and a book enumerated makes thousands of cards: only the values set are
// held, in the order they were first set.
class nsAbCardStrings {
 public:
  const nsString& operator[](int32_t aIndex) const {
    for (const auto& e : mEntries)
      if (e.mIndex == aIndex) return e.mValue;
    return Empty();
  }
  void Set(int32_t aIndex, const nsAString& aValue) {
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
      if (it->mIndex != aIndex) continue;
      if (aValue.IsEmpty()) mEntries.erase(it);
      else it->mValue = aValue;
      return;
    }
    if (aValue.IsEmpty()) return;
    if (mEntries.empty()) mEntries.reserve(kTypicalCount);
    mEntries.push_back(Entry{uint8_t(aIndex), nsString(aValue)});
  }

 private:
  static constexpr size_t kTypicalCount = 16;  // a full card, in one allocation
  struct Entry {
    uint8_t mIndex;
    nsString mValue;
  };
  static const nsString& Empty() {
    static const nsString sEmpty;
    return sEmpty;
  }
  std::vector<Entry> mEntries;
};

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
    mStrings.Set(k##_name, aValue);                                                    \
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

  nsAbCardStrings mStrings;
  uint32_t mLastModDate = 0;
  uint32_t mPreferMailFormat = 0;
  uint32_t mPopularityIndex = 0;
  PRBool mIsMailList = PR_FALSE;
  PRBool mAllowRemoteContent = PR_FALSE;
  nsCString mMailListURI;
};
