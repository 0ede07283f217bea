// The in-memory card: every property of a person or a list, and the
// card's conversions. Base of the database-backed card.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "nsIAbCard.h"

// A card's string properties. Most of some fifty are empty on a real card,
// and a book enumerated makes thousands of cards, most of whose values are
// never asked for: only the values set are held, all in one buffer (one
// allocation a card) in the order of their slots, after the end offset of
// each (32 bits); a value read from a store stays in its UTF-8 until a
// getter asks (widened then as UTF8toUTF16 would), a value given to a
// setter is kept in its UTF-16 units as given.
class nsAbCardStrings {
 public:
  nsString operator[](int32_t aIndex) const {
    nsString value;
    Get(aIndex, value);
    return value;
  }
  void Get(int32_t aIndex, nsAString& aValue) const {
    uint64_t bit = Bit(aIndex);
    if (!(mSet & bit)) {
      aValue.clear();
      return;
    }
    size_t rank = Rank(bit);
    const char* values = Values();
    uint32_t start = rank ? EndAt(rank - 1) : 0, end = EndAt(rank);
    if (mWide & bit) {
      aValue.resize((end - start) / sizeof(char16_t));
      memcpy(aValue.data(), values + start, end - start);
    } else {
      aValue.resize(end - start);  // room enough: UTF-16 has no more units than UTF-8 bytes
      size_t n = ConvertUTF8toUTF16(values + start, end - start, aValue.data());
      if (n != end - start) aValue.resize(n);
    }
  }
  void Set(int32_t aIndex, const nsAString& aValue) {
    uint64_t bit = Bit(aIndex);
    size_t size = aValue.size() * sizeof(char16_t);
    if (!bit || (!size && !(mSet & bit))) return;
    if ((mSet & bit) && (mWide & bit)) {
      size_t rank = Rank(bit);
      uint32_t start = rank ? EndAt(rank - 1) : 0;
      if (EndAt(rank) - start == size) {  // an edit of the same length stays in place
        if (size) memcpy(mData.data() + Count() * kEnd + start, aValue.data(), size);
        return;
      }
    }
    Replace(bit, aValue.data(), size, true);
  }
  // Stored values (UTF-8), each of a property not set yet and given once
  // (a later one of the same property is dropped): one growth for all.
  struct UTF8Value {
    int32_t mIndex;
    uint32_t mFill;
    const char* mBytes;
  };
  void AddUTF8(const UTF8Value* aValues, size_t aCount) {
    if (mSet) {  // the slow way, one at a time in among the others
      for (size_t i = 0; i < aCount; i++) {
        if (!aValues[i].mFill || Has(aValues[i].mIndex)) continue;
        Replace(Bit(aValues[i].mIndex), aValues[i].mBytes, aValues[i].mFill, false);
      }
      return;
    }
    const UTF8Value* bySlot[64];
    uint64_t set = 0;
    size_t size = 0;
    for (size_t i = 0; i < aCount; i++) {
      uint64_t bit = Bit(aValues[i].mIndex);
      if (!bit || !aValues[i].mFill || (set & bit)) continue;
      set |= bit;
      bySlot[aValues[i].mIndex] = &aValues[i];
      size += aValues[i].mFill;
    }
    if (!set) return;
    size_t count = Ones(set);
    if (size > 0xFFFFFFFFu - count * kEnd) return;  // more than 32 bits can place
    mData.resize(count * kEnd + size);
    char* ends = mData.data();
    char* out = ends + count * kEnd;
    uint32_t end = 0;
    for (uint64_t left = set; left; left &= left - 1) {
      const UTF8Value* v = bySlot[__builtin_ctzll(left)];
      memcpy(out + end, v->mBytes, v->mFill);
      end += v->mFill;
      memcpy(ends, &end, kEnd);
      ends += kEnd;
    }
    mSet = set;
  }
  bool Has(int32_t aIndex) const { return mSet & Bit(aIndex); }

 private:
  static constexpr size_t kEnd = sizeof(uint32_t);
  static uint64_t Bit(int32_t aIndex) { return aIndex >= 0 && aIndex < 64 ? uint64_t(1) << aIndex : 0; }
  // Bits counted inline: the baseline instruction set has no popcount.
  static size_t Ones(uint64_t aBits) {
    aBits -= (aBits >> 1) & 0x5555555555555555ull;
    aBits = (aBits & 0x3333333333333333ull) + ((aBits >> 2) & 0x3333333333333333ull);
    aBits = (aBits + (aBits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return size_t((aBits * 0x0101010101010101ull) >> 56);
  }
  size_t Count() const { return Ones(mSet); }
  size_t Rank(uint64_t aBit) const { return Ones(mSet & (aBit - 1)); }
  uint32_t EndAt(size_t aRank) const {
    uint32_t end;
    memcpy(&end, mData.data() + aRank * kEnd, kEnd);
    return end;
  }
  const char* Values() const { return mData.data() + Count() * kEnd; }
  // Puts aSize bytes (none: removes it) in the property's place, anew.
  void Replace(uint64_t aBit, const void* aBytes, size_t aSize, bool aWide) {
    size_t count = Count(), rank = Rank(aBit);
    bool had = mSet & aBit;
    uint32_t start = rank ? EndAt(rank - 1) : 0, oldEnd = had ? EndAt(rank) : start;
    uint32_t total = count ? EndAt(count - 1) : 0;
    size_t newCount = count - had + (aSize != 0);
    if (total - (oldEnd - start) + aSize > 0xFFFFFFFFu - newCount * kEnd) return;  // more than 32 bits can place
    std::string data;
    data.resize(newCount * kEnd + (total - (oldEnd - start)) + aSize);
    char* ends = data.data();
    char* values = ends + newCount * kEnd;
    const char* oldValues = Values();
    memcpy(values, oldValues, start);
    if (aSize) memcpy(values + start, aBytes, aSize);
    memcpy(values + start + aSize, oldValues + oldEnd, total - oldEnd);
    size_t at = 0;
    for (size_t r = 0; r < rank; r++, at++) {
      uint32_t end = EndAt(r);
      memcpy(ends + at * kEnd, &end, kEnd);
    }
    if (aSize) {
      uint32_t end = uint32_t(start + aSize);
      memcpy(ends + at++ * kEnd, &end, kEnd);
    }
    for (size_t r = rank + had; r < count; r++, at++) {
      uint32_t end = uint32_t(EndAt(r) - (oldEnd - start) + aSize);
      memcpy(ends + at * kEnd, &end, kEnd);
    }
    mData.swap(data);
    if (aSize) {
      mSet |= aBit;
      mWide = aWide ? mWide | aBit : mWide & ~aBit;
    } else {
      mSet &= ~aBit;
      mWide &= ~aBit;
    }
  }
  std::string mData;
  uint64_t mSet = 0;   // a bit for each property held
  uint64_t mWide = 0;  // a bit for each held as UTF-16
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
