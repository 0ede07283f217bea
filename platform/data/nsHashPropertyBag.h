// The bag behind "@zoduvid.ezu/hash-property-bag;1": names in insertion
// order for enumeration, values as variants. Not thread-safe.
#pragma once
#include <vector>
#include "nsIPropertyBag.h"

// Stores named variants in one vector and offers them through two writable bag interfaces at once,
// with typed getters and setters beside the plain variant ones. The vector's order is the
// enumeration order, so adding, replacing and deleting entries must not shuffle the rest. Both
// bases lead to nsISupports, so converting a pointer to this class to nsISupports has to name one
// of the two branches.
class nsHashPropertyBag final : public nsIWritablePropertyBag, public nsIWritablePropertyBag2 {
 public:
  NS_DECL_ISUPPORTS
  // nsIPropertyBag (shared by both branches)
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetProperty(const nsAString& aName, nsIVariant** aResult) override;
  // nsIWritablePropertyBag
  NS_IMETHOD SetProperty(const nsAString& aName, nsIVariant* aValue) override;
  NS_IMETHOD DeleteProperty(const nsAString& aName) override;
  // nsIPropertyBag2
  NS_IMETHOD GetPropertyAsInt32(const nsAString& aName, int32_t* aResult) override;
  NS_IMETHOD GetPropertyAsUint32(const nsAString& aName, uint32_t* aResult) override;
  NS_IMETHOD GetPropertyAsInt64(const nsAString& aName, int64_t* aResult) override;
  NS_IMETHOD GetPropertyAsUint64(const nsAString& aName, uint64_t* aResult) override;
  NS_IMETHOD GetPropertyAsDouble(const nsAString& aName, double* aResult) override;
  NS_IMETHOD GetPropertyAsAString(const nsAString& aName, nsAString& aResult) override;
  NS_IMETHOD GetPropertyAsACString(const nsAString& aName, nsACString& aResult) override;
  NS_IMETHOD GetPropertyAsAUTF8String(const nsAString& aName, nsACString& aResult) override;
  NS_IMETHOD GetPropertyAsBool(const nsAString& aName, PRBool* aResult) override;
  NS_IMETHOD GetPropertyAsInterface(const nsAString& aName, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD HasKey(const nsAString& aName, PRBool* aResult) override;
  // Forwards to GetEnumerator, so both entry points list the same properties in the same order.
  NS_IMETHOD GetEnumerator2(nsISimpleEnumerator** aResult) override { return GetEnumerator(aResult); }
  // nsIWritablePropertyBag2
  NS_IMETHOD SetPropertyAsInt32(const nsAString& aName, int32_t aValue) override;
  NS_IMETHOD SetPropertyAsUint32(const nsAString& aName, uint32_t aValue) override;
  NS_IMETHOD SetPropertyAsInt64(const nsAString& aName, int64_t aValue) override;
  NS_IMETHOD SetPropertyAsUint64(const nsAString& aName, uint64_t aValue) override;
  NS_IMETHOD SetPropertyAsDouble(const nsAString& aName, double aValue) override;
  NS_IMETHOD SetPropertyAsAString(const nsAString& aName, const nsAString& aValue) override;
  NS_IMETHOD SetPropertyAsACString(const nsAString& aName, const nsACString& aValue) override;
  NS_IMETHOD SetPropertyAsAUTF8String(const nsAString& aName, const nsACString& aValue) override;
  NS_IMETHOD SetPropertyAsBool(const nsAString& aName, PRBool aValue) override;
  NS_IMETHOD SetPropertyAsInterface(const nsAString& aName, nsISupports* aValue) override;

 private:
  // Private, so the bag cannot live on the stack or be deleted by its users; it goes away through
  // Release.
  ~nsHashPropertyBag() override = default;
  // Hands back a raw pointer. The nsCOMPtr in the entry is what owns the variant, so take a
  // reference before changing or removing that entry.
  nsIVariant* Find(const nsAString& aName) const;
  struct Entry {
    nsString mName;
    nsCOMPtr<nsIVariant> mValue;
  };
  // A lookup costs time in proportion to the number of entries. Removing by moving the last entry
  // into the gap would be quicker but would break the insertion order.
  std::vector<Entry> mEntries;  // small bags: a linear scan beats hashing
};
