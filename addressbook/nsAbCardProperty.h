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
  // Stored values (UTF-8) of properties not set yet, each once: one growth
  // for all, each widened straight into the buffer (UTF-16 needs no more
  // units than UTF-8 has bytes, so the ASCII size is enough for any value).
  struct UTF8Value {
    int32_t mIndex;
    uint32_t mFill;
    const char* mBytes;
  };
  void AddUTF8(const UTF8Value* aValues, size_t aCount) {
    size_t at = mBuffer.size(), room = 0;
    for (size_t i = 0; i < aCount; i++) room += kHeader + aValues[i].mFill;
    if (!room) return;
    mBuffer.resize(at + room);
    char16_t* out = mBuffer.data();
    for (size_t i = 0; i < aCount; i++) {
      const UTF8Value& v = aValues[i];
      if (!v.mFill) continue;
      size_t n = ConvertUTF8toUTF16(v.mBytes, v.mFill, out + at + kHeader);
      out[at] = char16_t(v.mIndex);
      out[at + 1] = char16_t(n & 0xFFFF);
      out[at + 2] = char16_t(n >> 16);
      mSet |= Bit(v.mIndex);
      at += kHeader + n;
    }
    mBuffer.resize(at);
  }
  bool Has(int32_t aIndex) const { return Find(aIndex) != kNone; }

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

  // Filling a new card from a stored row without a string per value; each
  // index a k<Name> not set yet.
  void AddStringsFromUTF8(const nsAbCardStrings::UTF8Value* aValues, size_t aCount) {
#ifdef TW_ASSERTIONS
    for (size_t i = 0; i < aCount; i++) TW_ASSERT(!mStrings.Has(aValues[i].mIndex), "each property once");
#endif
    mStrings.AddUTF8(aValues, aCount);
  }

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
