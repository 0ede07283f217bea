/*
 * Boxes single values behind nsISupportsPrimitive interfaces and walks lists of objects through
 * nsISimpleEnumerator. Numbers share one template, while booleans, strings and interface pointers
 * have classes of their own; callers reach them through the NS_NewSupports functions or through
 * Construct and the component table. SupportsCString boxes and array enumerators are offered to a
 * per-thread store of spares on their last Release, and their Make functions draw from it before
 * allocating. A spare still carries former state, so Make must reset its count and contents before
 * handing it out.
 */
#include "nsISupportsPrimitives.h"

#include <cinttypes>
#include <cstdio>
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsSupportsPrimitivesImpl.h"
#include "nsThreadSpares.h"

namespace {
// Holds one number of type T. kType is the code GetType reports, and Iface must declare GetData
// and SetData for exactly this T, or the overrides do not compile.
template <class Iface, class T, uint16_t kType>
class ValueBox final : public Iface {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(uint16_t* aType) override {
    NS_ENSURE_ARG_POINTER(aType);
    *aType = kType;
    return NS_OK;
  }
  NS_IMETHOD GetData(T* aData) override {
    NS_ENSURE_ARG_POINTER(aData);
    *aData = mData;
    return NS_OK;
  }
  NS_IMETHOD SetData(T aData) override {
    mData = aData;
    return NS_OK;
  }
  NS_IMETHOD ToString(char** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    // The longest outputs, -9223372036854775808 and 18446744073709551615, have 20 characters, so
    // 32 bytes hold them with the ending null.
    char buf[32];
    // The cast to 64 bits makes the argument match the format whatever the width of T: a uint8_t
    // of 200 takes the unsigned branch and prints as 200.
    if constexpr (std::is_signed_v<T>) std::snprintf(buf, sizeof(buf), "%" PRId64, int64_t(mData));
    else std::snprintf(buf, sizeof(buf), "%" PRIu64, uint64_t(mData));
    *aResult = NS_strdup(buf);
    return NS_OK;
  }

 private:
  ~ValueBox() override = default;
  T mData{};
};
template <class Iface, class T, uint16_t kType>
NS_IMETHODIMP_(nsrefcnt) ValueBox<Iface, T, kType>::AddRef() { return ++this->mRefCnt; }
template <class Iface, class T, uint16_t kType>
NS_IMETHODIMP_(nsrefcnt) ValueBox<Iface, T, kType>::Release() {
  // The count is copied out because the object may be gone by the time it is returned.
  nsrefcnt c = --this->mRefCnt;
  if (c == 0) {
    // A count of one during destruction keeps a nested AddRef and Release pair from reaching zero
    // again and deleting the object twice.
    this->mRefCnt = 1;
    delete this;
  }
  return c;
}
template <class Iface, class T, uint16_t kType>
NS_IMETHODIMP ValueBox<Iface, T, kType>::QueryInterface(REFNSIID aIID, void** aResult) {
  return tw::QueryInterfaceList<ValueBox, Iface, nsISupportsPrimitive>(this, aIID, aResult);
}

// Unlike ValueBox, this box normalizes what it stores and prints a word instead of a number.
class SupportsBool final : public nsISupportsPRBool {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(uint16_t* aType) override {
    *aType = TYPE_PRBOOL;
    return NS_OK;
  }
  NS_IMETHOD GetData(PRBool* aData) override {
    NS_ENSURE_ARG_POINTER(aData);
    *aData = mData;
    return NS_OK;
  }
  NS_IMETHOD SetData(PRBool aData) override {
    // Nonzero input is stored as PR_TRUE, so 5 reads back as PR_TRUE and comparisons with that
    // constant hold.
    mData = aData ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD ToString(char** aResult) override {
    *aResult = NS_strdup(mData ? "true" : "false");
    return NS_OK;
  }

 private:
  ~SupportsBool() override = default;
  PRBool mData = PR_FALSE;
};
NS_IMPL_ISUPPORTS(SupportsBool, nsISupportsPRBool, nsISupportsPrimitive)

class SupportsCString final : public nsISupportsCString {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(uint16_t* aType) override {
    *aType = TYPE_CSTRING;
    return NS_OK;
  }
  NS_IMETHOD GetData(nsACString& aData) override {
    aData = mData;
    return NS_OK;
  }
  NS_IMETHOD SetData(const nsACString& aData) override {
    mData = aData;
    return NS_OK;
  }
  NS_IMETHOD ToString(char** aResult) override {
    *aResult = ToNewCString(mData);
    return NS_OK;
  }

  // Boxes are made by the dozen for every message's headers: a dropped one
  // is kept, with its string's room, for the thread's next.
  static already_AddRefed<nsISupportsCString> Make(const nsACString& aValue) {
    SupportsCString* box = Spares::Take();
    // A spare's count goes back to zero so that the nsCOMPtr below brings it to one, the single
    // reference that forget() passes to the caller.
    if (box) box->mRefCnt = 0;
    else box = new SupportsCString();
    nsCOMPtr<nsISupportsCString> result = box;
    // Recycle does not clear the text, so this assignment is what replaces a spare's former value.
    box->mData.assign(aValue);
    return result.forget();
  }

 private:
  ~SupportsCString() override = default;
  // The destructor is private, so ThreadSpares is given this function to delete a box with.
  static void Destroy(SupportsCString* aBox) { delete aBox; }
  using Spares = tw::ThreadSpares<SupportsCString, 64, &SupportsCString::Destroy>;
  // Runs on the last Release in place of a plain delete, also for boxes made by Construct. Once
  // Keep returns true the box belongs to the spares and must not be touched here.
  void Recycle() {
    // Long strings are not worth keeping around.
    if (mData.capacity() <= 256 && Spares::Keep(this)) return;
    delete this;
  }
  nsCString mData;
};
NS_IMPL_ADDREF(SupportsCString)
NS_IMPL_RELEASE_WITH_DESTROY(SupportsCString, Recycle())
NS_IMPL_QUERY_INTERFACE(SupportsCString, nsISupportsCString, nsISupportsPrimitive)

class SupportsString final : public nsISupportsString {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(uint16_t* aType) override {
    *aType = TYPE_STRING;
    return NS_OK;
  }
  NS_IMETHOD GetData(nsAString& aData) override {
    aData = mData;
    return NS_OK;
  }
  NS_IMETHOD SetData(const nsAString& aData) override {
    mData = aData;
    return NS_OK;
  }
  // The stored UTF-16 text is converted, so the result is UTF-8 and can differ in length from
  // mData.
  NS_IMETHOD ToString(char** aResult) override {
    *aResult = ToNewUTF8String(mData);
    return NS_OK;
  }

 private:
  ~SupportsString() override = default;
  nsString mData;
};
NS_IMPL_ISUPPORTS(SupportsString, nsISupportsString, nsISupportsPrimitive)

class SupportsInterfacePointer final : public nsISupportsInterfacePointer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(uint16_t* aType) override {
    *aType = TYPE_INTERFACE_POINTER;
    return NS_OK;
  }
  NS_IMETHOD GetData(nsISupports** aData) override {
    NS_ENSURE_ARG_POINTER(aData);
    *aData = mData;
    // The caller gets a reference of its own. Null is a valid value and comes back with NS_OK.
    NS_IF_ADDREF(*aData);
    return NS_OK;
  }
  NS_IMETHOD SetData(nsISupports* aData) override {
    mData = aData;
    return NS_OK;
  }
  // Without an IID the out value is null and the call fails; with one the caller gets a separate
  // copy, not a pointer into the box.
  NS_IMETHOD GetDataIID(nsID** aIID) override {
    NS_ENSURE_ARG_POINTER(aIID);
    *aIID = mHasIID ? static_cast<nsID*>(nsMemory::Clone(&mIID, sizeof(nsID))) : nullptr;
    return mHasIID ? NS_OK : NS_ERROR_NOT_INITIALIZED;
  }
  NS_IMETHOD SetDataIID(const nsID* aIID) override {
    // Null withdraws the IID. mIID then keeps its old bytes, so mHasIID alone tells whether they
    // count.
    mHasIID = aIID != nullptr;
    if (aIID) mIID = *aIID;
    return NS_OK;
  }
  NS_IMETHOD ToString(char** aResult) override {
    *aResult = NS_strdup("[interface pointer]");
    return NS_OK;
  }

 private:
  ~SupportsInterfacePointer() override = default;
  // A strong reference: the object stays alive while the box holds it.
  nsCOMPtr<nsISupports> mData;
  nsID mIID{};
  bool mHasIID = false;
};
NS_IMPL_ISUPPORTS(SupportsInterfacePointer, nsISupportsInterfacePointer, nsISupportsPrimitive)

typedef ValueBox<nsISupportsPRUint8, uint8_t, nsISupportsPrimitive::TYPE_PRUINT8> SupportsUint8;
typedef ValueBox<nsISupportsPRUint16, uint16_t, nsISupportsPrimitive::TYPE_PRUINT16> SupportsUint16;
typedef ValueBox<nsISupportsPRUint32, uint32_t, nsISupportsPrimitive::TYPE_PRUINT32> SupportsUint32;
typedef ValueBox<nsISupportsPRUint64, uint64_t, nsISupportsPrimitive::TYPE_PRUINT64> SupportsUint64;
// Shares int64_t with SupportsInt64 but implements another interface and reports another type
// code.
typedef ValueBox<nsISupportsPRTime, int64_t, nsISupportsPrimitive::TYPE_PRTIME> SupportsTime;
typedef ValueBox<nsISupportsPRInt32, int32_t, nsISupportsPrimitive::TYPE_PRINT32> SupportsInt32;
typedef ValueBox<nsISupportsPRInt64, int64_t, nsISupportsPrimitive::TYPE_PRINT64> SupportsInt64;

template <class T>
nsresult Construct(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // inst holds one reference during the query. On success the caller's reference outlives it; on
  // failure inst has the last one, and its release disposes of the new object.
  nsRefPtr<T> inst = new T();
  return inst->QueryInterface(aIID, aResult);
}
}  // namespace

// Goes through Make, so unlike the other factories here it may return a used box.
already_AddRefed<nsISupportsCString> NS_NewSupportsCString(const nsACString& aValue) {
  return SupportsCString::Make(aValue);
}
already_AddRefed<nsISupportsString> NS_NewSupportsString(const nsAString& aValue) {
  // The smart pointer takes the first reference and forget() passes it on, so the caller owns the
  // box without a further AddRef. SetData's result can be dropped because it returns NS_OK in
  // every case.
  nsCOMPtr<nsISupportsString> s = new SupportsString();
  s->SetData(aValue);
  return s.forget();
}
already_AddRefed<nsISupportsPRBool> NS_NewSupportsPRBool(PRBool aValue) {
  nsCOMPtr<nsISupportsPRBool> s = new SupportsBool();
  s->SetData(aValue);
  return s.forget();
}
already_AddRefed<nsISupportsPRUint32> NS_NewSupportsPRUint32(uint32_t aValue) {
  nsCOMPtr<nsISupportsPRUint32> s = new SupportsUint32();
  s->SetData(aValue);
  return s.forget();
}
already_AddRefed<nsISupportsPRInt32> NS_NewSupportsPRInt32(int32_t aValue) {
  nsCOMPtr<nsISupportsPRInt32> s = new SupportsInt32();
  s->SetData(aValue);
  return s.forget();
}
// Sets the pointer alone; until SetDataIID is called with an IID, GetDataIID fails.
already_AddRefed<nsISupportsInterfacePointer> NS_NewSupportsInterfacePointer(nsISupports* aValue) {
  nsCOMPtr<nsISupportsInterfacePointer> s = new SupportsInterfacePointer();
  s->SetData(aValue);
  return s.forget();
}

// Pairs a class ID and a contract ID with the Construct instance that makes the box. The extern
// declarations in nsSupportsPrimitivesImpl.h give this const table external linkage; without them
// it would be private to this source file.
const nsModuleComponentInfo kSupportsPrimitivesComponents[] = {
    {"Supports CString", {0xacf8dc41, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_CSTRING_CONTRACTID, Construct<SupportsCString>, nullptr, nullptr},
    {"Supports String", {0xacf8dc42, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_STRING_CONTRACTID, Construct<SupportsString>, nullptr, nullptr},
    {"Supports PRBool", {0xacf8dc43, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRBOOL_CONTRACTID, Construct<SupportsBool>, nullptr, nullptr},
    {"Supports PRUint8", {0xacf8dc44, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRUINT8_CONTRACTID, Construct<SupportsUint8>, nullptr, nullptr},
    {"Supports PRUint16", {0xacf8dc46, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRUINT16_CONTRACTID, Construct<SupportsUint16>, nullptr, nullptr},
    {"Supports PRUint32", {0xacf8dc47, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRUINT32_CONTRACTID, Construct<SupportsUint32>, nullptr, nullptr},
    {"Supports PRUint64", {0xacf8dc48, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRUINT64_CONTRACTID, Construct<SupportsUint64>, nullptr, nullptr},
    {"Supports PRTime", {0xacf8dc49, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRTIME_CONTRACTID, Construct<SupportsTime>, nullptr, nullptr},
    {"Supports PRInt32", {0xacf8dc4b, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRINT32_CONTRACTID, Construct<SupportsInt32>, nullptr, nullptr},
    {"Supports PRInt64", {0xacf8dc4c, 0x4a25, 0x11d3, {0x98, 0x90, 0x00, 0x60, 0x08, 0x96, 0x24, 0x22}},
     NS_SUPPORTS_PRINT64_CONTRACTID, Construct<SupportsInt64>, nullptr, nullptr},
    {"Supports Interface Pointer", {0xa99febba, 0x1dd1, 0x11b2, {0xa9, 0x43, 0xb0, 0x23, 0x34, 0xa6, 0xd0, 0x83}},
     NS_SUPPORTS_INTERFACE_POINTER_CONTRACTID, Construct<SupportsInterfacePointer>, nullptr, nullptr},
};
// Derived from the table, so a new entry is counted without an edit here.
const uint32_t kSupportsPrimitivesComponentCount = NS_MODULE_COUNT(kSupportsPrimitivesComponents);

// Enumerators.
namespace {
// Walks its own copy of a list once, front to back. The copy holds strong references, so the items
// outlive the source list and later changes to that list do not show.
class ArrayEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  ArrayEnumerator() = default;
  // Made for every list of headers a message shows: a dropped one is kept,
  // with its array's room, for the thread's next.
  static ArrayEnumerator* Make(const std::vector<nsCOMPtr<nsISupports>>& aItems) {
    ArrayEnumerator* e = Spares::Take();
    // The object leaves Make with a count of zero; NS_NewArrayEnumerator must add the first
    // reference.
    if (e) e->mRefCnt = 0;
    else e = new ArrayEnumerator();
    e->mItems.assign(aItems.begin(), aItems.end());
    // A spare's index stands where its last walk ended; without this reset the new list would be
    // entered midway or seem used up.
    e->mIndex = 0;
    return e;
  }
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = mIndex < mItems.size();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    // With two items, the first two calls return indexes 0 and 1; the third finds mIndex at 2 and
    // fails with a null result.
    if (mIndex >= mItems.size()) return NS_ERROR_FAILURE;
    *aResult = mItems[mIndex++];
    // A null item is passed on as null with NS_OK, so a null result alone does not mark the end.
    NS_IF_ADDREF(*aResult);
    return NS_OK;
  }

 private:
  ~ArrayEnumerator() override = default;
  static void Destroy(ArrayEnumerator* aEnumerator) { delete aEnumerator; }
  using Spares = tw::ThreadSpares<ArrayEnumerator, 16, &ArrayEnumerator::Destroy>;
  void Recycle() {
    mItems.clear();  // the items go now, whatever becomes of the array
    // clear() leaves the capacity as it was, so this measures the room the array had grown to, not
    // the items just dropped.
    if (mItems.capacity() <= 256 && Spares::Keep(this)) return;
    delete this;
  }
  std::vector<nsCOMPtr<nsISupports>> mItems;
  size_t mIndex = 0;
};
NS_IMPL_ADDREF(ArrayEnumerator)
NS_IMPL_RELEASE_WITH_DESTROY(ArrayEnumerator, Recycle())
NS_IMPL_QUERY_INTERFACE(ArrayEnumerator, nsISimpleEnumerator)
}  // namespace

nsresult NS_NewArrayEnumerator(nsISimpleEnumerator** aResult, const std::vector<nsCOMPtr<nsISupports>>& aItems) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = ArrayEnumerator::Make(aItems);
  NS_ADDREF(*aResult);
  return NS_OK;
}
nsresult NS_NewSingletonEnumerator(nsISimpleEnumerator** aResult, nsISupports* aSingleton) {
  std::vector<nsCOMPtr<nsISupports>> items;
  // A null singleton gives an empty enumeration, not one null item.
  if (aSingleton) items.push_back(aSingleton);
  return NS_NewArrayEnumerator(aResult, items);
}
// The empty vector is a temporary that lasts until the call returns, and Make has copied from it
// by then.
nsresult NS_NewEmptyEnumerator(nsISimpleEnumerator** aResult) { return NS_NewArrayEnumerator(aResult, {}); }
