// Named values ("@zoduvid.ezu/hash-property-bag;1"). Names are UTF-16 and
// compared exactly; values are variants. Getters of a missing name give
// NS_ERROR_NOT_AVAILABLE; typed getters convert as nsIVariant does.
// Enumerators walk a snapshot of nsIProperty objects.
#pragma once
#include "nsIVariant.h"
#include "nsISimpleEnumerator.h"

// Declares access to a bag of named variants, split into reading and writing. nsIPropertyBag is
// the common base, nsIPropertyBag2 adds typed getters, and the two writable interfaces extend one
// read interface each. Neither writable interface derives from the other, so code holding the
// result of NS_NewHashPropertyBag needs QueryInterface to reach the typed getters and setters.
#define NS_IPROPERTY_IID {0x6d622cf4, 0x1a76, 0x4954, {0x95, 0x5a, 0x27, 0x85, 0x17, 0xa2, 0xc2, 0x41}}
#define NS_IPROPERTYBAG_IID {0x8a659446, 0x0b1b, 0x464d, {0xab, 0x5b, 0x8c, 0xa6, 0x29, 0x86, 0xdc, 0xb5}}
#define NS_IPROPERTYBAG2_IID {0xb7e0a4de, 0x090a, 0x466a, {0x9c, 0x58, 0x27, 0xe6, 0xc5, 0x26, 0xc9, 0xd1}}
#define NS_IWRITABLEPROPERTYBAG_IID {0xe240aab2, 0x0bed, 0x4abd, {0x97, 0xbc, 0xca, 0x01, 0xfd, 0x28, 0xe4, 0x5c}}
#define NS_IWRITABLEPROPERTYBAG2_IID {0x9e7e4cc6, 0xb25e, 0x48d0, {0x8d, 0xaf, 0x4c, 0x70, 0xe2, 0xf5, 0x00, 0xb6}}
#define NS_HASH_PROPERTY_BAG_CID {0xa88a6a26, 0x1c36, 0x4ebb, {0x97, 0x3d, 0x72, 0x0d, 0x03, 0x0b, 0x7f, 0x20}}
#define NS_HASH_PROPERTY_BAG_CONTRACTID "@zoduvid.ezu/hash-property-bag;1"

class nsIProperty : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROPERTY_IID)
  NS_IMETHOD GetName(nsAString& aName) = 0;
  // By XPCOM convention the caller owns the reference it gets and must release it.
  NS_IMETHOD GetValue(nsIVariant** aValue) = 0;
};

class nsIPropertyBag : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROPERTYBAG_IID)
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aResult) = 0;
  // A name that was set to a null value still has an entry, so it yields an empty variant here,
  // not the error for a missing name.
  NS_IMETHOD GetProperty(const nsAString& aName, nsIVariant** aResult) = 0;
};

class nsIPropertyBag2 : public nsIPropertyBag {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROPERTYBAG2_IID)
  NS_IMETHOD GetPropertyAsInt32(const nsAString& aName, int32_t* aResult) = 0;
  // The range is checked on read: a stored int32 of -1 gives NS_ERROR_LOSS_OF_SIGNIFICANT_DATA
  // here, not 4294967295.
  NS_IMETHOD GetPropertyAsUint32(const nsAString& aName, uint32_t* aResult) = 0;
  NS_IMETHOD GetPropertyAsInt64(const nsAString& aName, int64_t* aResult) = 0;
  NS_IMETHOD GetPropertyAsUint64(const nsAString& aName, uint64_t* aResult) = 0;
  NS_IMETHOD GetPropertyAsDouble(const nsAString& aName, double* aResult) = 0;
  NS_IMETHOD GetPropertyAsAString(const nsAString& aName, nsAString& aResult) = 0;
  NS_IMETHOD GetPropertyAsACString(const nsAString& aName, nsACString& aResult) = 0;
  // Same string class as the getter above but other bytes: U+00E9 is C3 A9 here and the single
  // byte E9 there.
  NS_IMETHOD GetPropertyAsAUTF8String(const nsAString& aName, nsACString& aResult) = 0;
  NS_IMETHOD GetPropertyAsBool(const nsAString& aName, PRBool* aResult) = 0;
  NS_IMETHOD GetPropertyAsInterface(const nsAString& aName, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD HasKey(const nsAString& aName, PRBool* aResult) = 0;
  // The same as GetEnumerator (named for callers of the older interface).
  NS_IMETHOD GetEnumerator2(nsISimpleEnumerator** aResult) = 0;
};

class nsIWritablePropertyBag : public nsIPropertyBag {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWRITABLEPROPERTYBAG_IID)
  // Replaces any value of that name; a null value stores an empty variant.
  NS_IMETHOD SetProperty(const nsAString& aName, nsIVariant* aValue) = 0;
  // NS_ERROR_FAILURE when the name is absent.
  NS_IMETHOD DeleteProperty(const nsAString& aName) = 0;
};

// SetProperty and DeleteProperty are not reachable from here. A class that implements both
// writable interfaces contains nsIPropertyBag twice, so a cast to that base or to nsISupports must
// name the branch it goes through.
class nsIWritablePropertyBag2 : public nsIPropertyBag2 {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWRITABLEPROPERTYBAG2_IID)
  NS_IMETHOD SetPropertyAsInt32(const nsAString& aName, int32_t aValue) = 0;
  NS_IMETHOD SetPropertyAsUint32(const nsAString& aName, uint32_t aValue) = 0;
  NS_IMETHOD SetPropertyAsInt64(const nsAString& aName, int64_t aValue) = 0;
  NS_IMETHOD SetPropertyAsUint64(const nsAString& aName, uint64_t aValue) = 0;
  // A double holds every whole number exactly only up to 2^53: 9007199254740993 becomes
  // 9007199254740992, so large integers belong in the 64-bit setters.
  NS_IMETHOD SetPropertyAsDouble(const nsAString& aName, double aValue) = 0;
  NS_IMETHOD SetPropertyAsAString(const nsAString& aName, const nsAString& aValue) = 0;
  NS_IMETHOD SetPropertyAsACString(const nsAString& aName, const nsACString& aValue) = 0;
  NS_IMETHOD SetPropertyAsAUTF8String(const nsAString& aName, const nsACString& aValue) = 0;
  NS_IMETHOD SetPropertyAsBool(const nsAString& aName, PRBool aValue) = 0;
  // Takes no IID, unlike GetPropertyAsInterface: the reader names the interface it wants.
  NS_IMETHOD SetPropertyAsInterface(const nsAString& aName, nsISupports* aValue) = 0;
};

// The hash bag answers all four bag interfaces.
nsresult NS_NewHashPropertyBag(nsIWritablePropertyBag** aResult);
