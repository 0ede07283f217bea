// Telling this library's own objects from other implementations of the same
// interface: each such class answers a private IID (T::ImplIID()) with
// itself, so an interface pointer is checked before it is used as one.
#pragma once

#include "nsISupports.h"

// The object behind aObject when it is a T, else null. No reference is
// added: the caller holds the interface pointer.
template <class T, class I>
T* MsgDBImplFrom(I* aObject) {
  if (!aObject) return nullptr;
  void* raw = nullptr;
  if (aObject->QueryInterface(T::ImplIID(), &raw) != NS_OK || !raw) return nullptr;
  T* impl = static_cast<T*>(raw);
  impl->Release();  // QueryInterface's reference
  return impl;
}

// QueryInterface that answers the private IID as well as the interfaces
// (the first stands for nsISupports).
#define NS_MSGDB_IMPL_QUERY_INTERFACE(_class, ...)                         \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aResult) {    \
    if (aResult && aIID.Equals(ImplIID())) {                               \
      AddRef();                                                            \
      *aResult = this;                                                     \
      return NS_OK;                                                        \
    }                                                                      \
    return tw::QueryInterfaceList<_class, __VA_ARGS__>(this, aIID, aResult); \
  }
