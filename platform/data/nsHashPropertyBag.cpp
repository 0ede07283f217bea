#include "nsHashPropertyBag.h"

#include "nsVariant.h"

NS_IMPL_ADDREF(nsHashPropertyBag)
NS_IMPL_RELEASE(nsHashPropertyBag)
NS_INTERFACE_MAP_BEGIN(nsHashPropertyBag)
  NS_INTERFACE_MAP_ENTRY(nsIWritablePropertyBag)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsIPropertyBag, nsIWritablePropertyBag)
  NS_INTERFACE_MAP_ENTRY(nsIPropertyBag2)
  NS_INTERFACE_MAP_ENTRY(nsIWritablePropertyBag2)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIWritablePropertyBag)
NS_INTERFACE_MAP_END

namespace {
class nsSimpleProperty final : public nsIProperty {
 public:
  NS_DECL_ISUPPORTS
  nsSimpleProperty(const nsAString& aName, nsIVariant* aValue) : mName(aName), mValue(aValue) {}
  NS_IMETHOD GetName(nsAString& aName) override {
    aName.Assign(mName);
    return NS_OK;
  }
  NS_IMETHOD GetValue(nsIVariant** aValue) override {
    NS_ENSURE_ARG_POINTER(aValue);
    NS_IF_ADDREF(*aValue = mValue);
    return NS_OK;
  }

 private:
  ~nsSimpleProperty() override = default;
  nsString mName;
  nsCOMPtr<nsIVariant> mValue;
};
NS_IMPL_ISUPPORTS(nsSimpleProperty, nsIProperty)
}  // namespace

nsIVariant* nsHashPropertyBag::Find(const nsAString& aName) const {
  for (const Entry& e : mEntries)
    if (e.mName == aName) return e.mValue;
  return nullptr;
}

NS_IMETHODIMP nsHashPropertyBag::GetEnumerator(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  for (const Entry& e : mEntries) {
    nsCOMPtr<nsIProperty> prop = new nsSimpleProperty(e.mName, e.mValue);
    items.emplace_back(prop);
  }
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsHashPropertyBag::GetProperty(const nsAString& aName, nsIVariant** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsIVariant* v = Find(aName);
  if (!v) return NS_ERROR_NOT_AVAILABLE;
  NS_ADDREF(*aResult = v);
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::SetProperty(const nsAString& aName, nsIVariant* aValue) {
  nsCOMPtr<nsIVariant> value = aValue;
  if (!value) {
    nsCOMPtr<nsIWritableVariant> empty;
    nsresult rv = NS_NewVariant(getter_AddRefs(empty));
    if (NS_FAILED(rv)) return rv;
    value = empty;
  }
  for (Entry& e : mEntries) {
    if (e.mName == aName) {
      nsCOMPtr<nsIVariant> old = e.mValue;
      e.mValue = value;
      return NS_OK;
    }
  }
  mEntries.push_back(Entry{nsString(aName), value});
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::DeleteProperty(const nsAString& aName) {
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
    if (it->mName == aName) {
      nsCOMPtr<nsIVariant> old = it->mValue;
      mEntries.erase(it);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

#define TW_BAG_GET(_method, _getter, _outtype)                           \
  NS_IMETHODIMP nsHashPropertyBag::_method(const nsAString& aName, _outtype aResult) { \
    nsIVariant* v = Find(aName);                                          \
    if (!v) return NS_ERROR_NOT_AVAILABLE;                                \
    return v->_getter(aResult);                                           \
  }
TW_BAG_GET(GetPropertyAsInt32, GetAsInt32, int32_t*)
TW_BAG_GET(GetPropertyAsUint32, GetAsUint32, uint32_t*)
TW_BAG_GET(GetPropertyAsInt64, GetAsInt64, int64_t*)
TW_BAG_GET(GetPropertyAsUint64, GetAsUint64, uint64_t*)
TW_BAG_GET(GetPropertyAsDouble, GetAsDouble, double*)
TW_BAG_GET(GetPropertyAsAString, GetAsAString, nsAString&)
TW_BAG_GET(GetPropertyAsACString, GetAsACString, nsACString&)
TW_BAG_GET(GetPropertyAsAUTF8String, GetAsAUTF8String, nsACString&)
TW_BAG_GET(GetPropertyAsBool, GetAsBool, PRBool*)
#undef TW_BAG_GET

NS_IMETHODIMP nsHashPropertyBag::GetPropertyAsInterface(const nsAString& aName, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsIVariant* v = Find(aName);
  if (!v) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsISupports> obj;
  nsresult rv = v->GetAsISupports(getter_AddRefs(obj));
  if (NS_FAILED(rv)) return rv;
  if (!obj) return NS_OK;
  return obj->QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsHashPropertyBag::HasKey(const nsAString& aName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = Find(aName) != nullptr;
  return NS_OK;
}

#define TW_BAG_SET(_method, _setter, _intype)                                 \
  NS_IMETHODIMP nsHashPropertyBag::_method(const nsAString& aName, _intype aValue) { \
    nsCOMPtr<nsIWritableVariant> v;                                            \
    nsresult rv = NS_NewVariant(getter_AddRefs(v));                            \
    if (NS_FAILED(rv)) return rv;                                              \
    v->_setter(aValue);                                                        \
    return SetProperty(aName, v);                                              \
  }
TW_BAG_SET(SetPropertyAsInt32, SetAsInt32, int32_t)
TW_BAG_SET(SetPropertyAsUint32, SetAsUint32, uint32_t)
TW_BAG_SET(SetPropertyAsInt64, SetAsInt64, int64_t)
TW_BAG_SET(SetPropertyAsUint64, SetAsUint64, uint64_t)
TW_BAG_SET(SetPropertyAsDouble, SetAsDouble, double)
TW_BAG_SET(SetPropertyAsAString, SetAsAString, const nsAString&)
TW_BAG_SET(SetPropertyAsACString, SetAsACString, const nsACString&)
TW_BAG_SET(SetPropertyAsAUTF8String, SetAsAUTF8String, const nsACString&)
TW_BAG_SET(SetPropertyAsBool, SetAsBool, PRBool)
TW_BAG_SET(SetPropertyAsInterface, SetAsISupports, nsISupports*)
#undef TW_BAG_SET

nsresult NS_NewHashPropertyBag(nsIWritablePropertyBag** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsHashPropertyBag* bag = new (std::nothrow) nsHashPropertyBag();
  if (!bag) return NS_ERROR_OUT_OF_MEMORY;
  NS_ADDREF(*aResult = bag);
  return NS_OK;
}
