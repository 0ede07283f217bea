// The in-memory card: every property of a person or a list, and the
// card's conversions. Base of the database-backed card.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include "nsIAbCard.h"

// A card's string properties. Most of some fifty are empty on a real card,
// and a book enumerated makes thousands of cards: only the values set are
// held, all in one buffer (one allocation a card), each after a header of
// its slot and its length in two units.
class nsAbCardStrings {
 public:
  nsString operator[](int32_t aIndex) const {
    nsString value;
    Get(aIndex, value);
    return value;
  }
  void Get(int32_t aIndex, nsAString& aValue) const {
    size_t at = Find(aIndex);
    if (at == kNone) aValue.clear();
    else aValue.Assign(mBuffer.data() + at + kHeader, LengthAt(at));
  }
  void Set(int32_t aIndex, const nsAString& aValue) {
    size_t at = Find(aIndex);
    if (at != kNone) {
      size_t length = LengthAt(at);
      if (length == aValue.size()) {  // an edit of the same length stays in place
        if (length) std::copy(aValue.begin(), aValue.end(), mBuffer.begin() + ptrdiff_t(at + kHeader));
        return;
      }
      mBuffer.erase(at, kHeader + length);
      mSet &= ~Bit(aIndex);
    }
    if (aValue.IsEmpty()) return;
    uint32_t n = aValue.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(aValue.size());
    const char16_t header[kHeader] = {char16_t(aIndex), char16_t(n & 0xFFFF), char16_t(n >> 16)};
    mBuffer.append(header, kHeader);
    mBuffer.append(aValue.data(), n);
    mSet |= Bit(aIndex);
  }
  // A property not set yet, from a stored value (UTF-8): ASCII is widened
  // straight into the buffer, anything else converted as Set converts.
  void AddUTF8(int32_t aIndex, const unsigned char* aBytes, uint32_t aFill) {
    if (!aFill) return;
    size_t at = mBuffer.size();
    mBuffer.resize(at + kHeader + aFill);
    char16_t* out = mBuffer.data() + at;
    unsigned char high = 0;
    for (uint32_t i = 0; i < aFill; i++) {
      high |= aBytes[i];
      out[kHeader + i] = char16_t(aBytes[i]);
    }
    if (high & 0x80) {
      mBuffer.resize(at);
      nsString value;
      AppendUTF8toUTF16(nsCString(reinterpret_cast<const char*>(aBytes), aFill), value);
      Set(aIndex, value);
      return;
    }
    out[0] = char16_t(aIndex);
    out[1] = char16_t(aFill & 0xFFFF);
    out[2] = char16_t(aFill >> 16);
    mSet |= Bit(aIndex);
  }
  bool Has(int32_t aIndex) const { return Find(aIndex) != kNone; }
  void Reserve(size_t aChars) { mBuffer.reserve(aChars); }

 private:
  static constexpr size_t kHeader = 3;
  static constexpr size_t kNone = size_t(-1);
  size_t LengthAt(size_t aAt) const { return size_t(mBuffer[aAt + 1]) | size_t(mBuffer[aAt + 2]) << 16; }
  static uint64_t Bit(int32_t aIndex) { return aIndex >= 0 && aIndex < 64 ? uint64_t(1) << aIndex : 0; }
  size_t Find(int32_t aIndex) const {
    // Most properties of a card are unset: those are answered without a walk.
    if (!(mSet & Bit(aIndex))) return kNone;
    for (size_t at = 0; at + kHeader <= mBuffer.size(); at += kHeader + LengthAt(at))
      if (mBuffer[at] == char16_t(aIndex)) return at;
    return kNone;
  }
  std::u16string mBuffer;
  uint64_t mSet = 0;  // a bit for each property in the buffer
};

class nsAbCardProperty : public nsIAbCard {
 public:
  NS_DECL_ISUPPORTS

  nsAbCardProperty() = default;

#define TW_AB_IMPL_PAIR(_name, _key)                                                   \
  NS_IMETHOD Get##_name(nsAString& aValue) override {                                  \
    mStrings.Get(k##_name, aValue);                                                    \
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

  // Filling a new card from a stored row without a string per value; aIndex
  // is a k<Name> index not set yet, the bytes UTF-8.
  void AddStringFromUTF8(int32_t aIndex, const void* aBytes, uint32_t aFill) {
    TW_ASSERT(!mStrings.Has(aIndex), "each property once");
    mStrings.AddUTF8(aIndex, static_cast<const unsigned char*>(aBytes), aFill);
  }
  void ReserveStrings(size_t aChars) { mStrings.Reserve(aChars); }

  // Index of a string property by its name key, or -1.
  static int32_t StringIndexForKey(const char* aKey);
  static const char* KeyForStringIndex(int32_t aIndex);
  enum : int32_t {
#define TW_AB_ENUM(_name, _key) k##_name,
    TW_AB_CARD_STRING_PROPERTIES(TW_AB_ENUM)
#undef TW_AB_ENUM
    kStringCount
  };
  static_assert(kStringCount <= 64, "a bit for each string property");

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
