// "@zoduvid.ezu/intl/collation-factory;1": locale-aware string order, over
// ICU collation. Strengths: kCollationCaseSensitive (0) tells case and
// accents apart; kCollationCaseInsensitiveAscii (1) ignores case;
// kCollationAccentInsenstive (2) ignores accents; kCollationCaseInSensitive
// (3) ignores both (primary strength). Raw sort keys are opaque bytes that
// compare with memcmp order; they stay valid as long as the process runs
// the same ICU version, so they may be kept in a summary file and rebuilt
// when it changes.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsILocale;

#define NS_ICOLLATION_IID {0x81d518c4, 0x09b2, 0x43c7, {0xb3, 0xda, 0xf4, 0xf4, 0xf7, 0xf3, 0x76, 0xf5}}
#define NS_ICOLLATIONFACTORY_IID {0x91f7ac8b, 0xb271, 0x48cf, {0x96, 0x55, 0x21, 0xa6, 0x3f, 0x1a, 0x42, 0xcc}}
#define NS_COLLATIONFACTORY_CID {0x303487c6, 0x5f08, 0x43da, {0x81, 0x47, 0x4c, 0xa4, 0x01, 0x02, 0x81, 0xac}}
#define NS_COLLATIONFACTORY_CONTRACTID "@zoduvid.ezu/intl/collation-factory;1"

class nsICollation : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOLLATION_IID)
  enum : int32_t {
    kCollationStrengthDefault = 0,
    kCollationCaseInsensitiveAscii = 1,
    kCollationAccentInsenstive = 2,
    kCollationCaseSensitive = kCollationStrengthDefault,
    kCollationCaseInSensitive = kCollationCaseInsensitiveAscii | kCollationAccentInsenstive
  };
  // Null for the application locale.
  NS_IMETHOD Initialize(nsILocale* aLocale) = 0;
  // *aResult < 0, 0, > 0.
  NS_IMETHOD CompareString(int32_t aStrength, const nsAString& aString1, const nsAString& aString2,
                           int32_t* aResult) = 0;
  // *aKey is NS_Alloc'ed (NS_Free it); *aLength bytes.
  NS_IMETHOD AllocateRawSortKey(int32_t aStrength, const nsAString& aString, uint8_t** aKey, uint32_t* aLength) = 0;
  // A shorter key that is a prefix of the other orders first.
  NS_IMETHOD CompareRawSortKey(const uint8_t* aKey1, uint32_t aLength1, const uint8_t* aKey2, uint32_t aLength2,
                               int32_t* aResult) = 0;
};

class nsICollationFactory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOLLATIONFACTORY_IID)
  // A null locale means the application locale.
  NS_IMETHOD CreateCollation(nsILocale* aLocale, nsICollation** aResult) = 0;
};
