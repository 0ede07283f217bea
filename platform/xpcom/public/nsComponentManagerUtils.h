// do_CreateInstance / do_GetService for nsCOMPtr, and the Call* forms.
#pragma once

#include "nsCOMPtr.h"
#include "nsIComponentManager.h"

nsresult CallCreateInstance(const nsCID& aCID, nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult CallCreateInstance(const char* aContractID, nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult CallGetService(const nsCID& aCID, const nsIID& aIID, void** aResult);
nsresult CallGetService(const char* aContractID, const nsIID& aIID, void** aResult);
nsresult CallGetClassObject(const char* aContractID, const nsIID& aIID, void** aResult);

template <class T>
inline nsresult CallCreateInstance(const char* aContractID, T** aResult) {
  return CallCreateInstance(aContractID, nullptr, NS_GET_IID(T), reinterpret_cast<void**>(aResult));
}
template <class T>
inline nsresult CallCreateInstance(const nsCID& aCID, T** aResult) {
  return CallCreateInstance(aCID, nullptr, NS_GET_IID(T), reinterpret_cast<void**>(aResult));
}
template <class T>
inline nsresult CallGetService(const char* aContractID, T** aResult) {
  return CallGetService(aContractID, NS_GET_IID(T), reinterpret_cast<void**>(aResult));
}
template <class T>
inline nsresult CallGetService(const nsCID& aCID, T** aResult) {
  return CallGetService(aCID, NS_GET_IID(T), reinterpret_cast<void**>(aResult));
}

// The same with getter_AddRefs(ptr) as the out argument.
template <class T>
inline nsresult CallCreateInstance(const char* aContractID, nsGetterAddRefs<T> aResult) {
  return CallCreateInstance(aContractID, static_cast<T**>(aResult));
}
template <class T>
inline nsresult CallCreateInstance(const nsCID& aCID, nsGetterAddRefs<T> aResult) {
  return CallCreateInstance(aCID, static_cast<T**>(aResult));
}
template <class T>
inline nsresult CallGetService(const char* aContractID, nsGetterAddRefs<T> aResult) {
  return CallGetService(aContractID, static_cast<T**>(aResult));
}
template <class T>
inline nsresult CallGetService(const nsCID& aCID, nsGetterAddRefs<T> aResult) {
  return CallGetService(aCID, static_cast<T**>(aResult));
}

class nsCreateInstanceByContractID final : public nsCOMPtr_helper {
 public:
  nsCreateInstanceByContractID(const char* aContractID, nsISupports* aOuter, nsresult* aErrorPtr)
      : mContractID(aContractID), mOuter(aOuter), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    nsresult rv = CallCreateInstance(mContractID, mOuter, aIID, aResult);
    if (NS_FAILED(rv)) *aResult = nullptr;
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  const char* mContractID;
  nsISupports* mOuter;
  nsresult* mErrorPtr;
};
class nsCreateInstanceByCID final : public nsCOMPtr_helper {
 public:
  nsCreateInstanceByCID(const nsCID& aCID, nsISupports* aOuter, nsresult* aErrorPtr)
      : mCID(aCID), mOuter(aOuter), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    nsresult rv = CallCreateInstance(mCID, mOuter, aIID, aResult);
    if (NS_FAILED(rv)) *aResult = nullptr;
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  const nsCID& mCID;
  nsISupports* mOuter;
  nsresult* mErrorPtr;
};
class nsGetServiceByContractID final : public nsCOMPtr_helper {
 public:
  nsGetServiceByContractID(const char* aContractID, nsresult* aErrorPtr)
      : mContractID(aContractID), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    nsresult rv = CallGetService(mContractID, aIID, aResult);
    if (NS_FAILED(rv)) *aResult = nullptr;
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  const char* mContractID;
  nsresult* mErrorPtr;
};
class nsGetServiceByCID final : public nsCOMPtr_helper {
 public:
  nsGetServiceByCID(const nsCID& aCID, nsresult* aErrorPtr) : mCID(aCID), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    nsresult rv = CallGetService(mCID, aIID, aResult);
    if (NS_FAILED(rv)) *aResult = nullptr;
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  const nsCID& mCID;
  nsresult* mErrorPtr;
};

inline nsCreateInstanceByContractID do_CreateInstance(const char* aContractID, nsresult* aErrorPtr = nullptr) {
  return nsCreateInstanceByContractID(aContractID, nullptr, aErrorPtr);
}
inline nsCreateInstanceByContractID do_CreateInstance(const char* aContractID, nsISupports* aOuter,
                                                      nsresult* aErrorPtr) {
  return nsCreateInstanceByContractID(aContractID, aOuter, aErrorPtr);
}
inline nsCreateInstanceByCID do_CreateInstance(const nsCID& aCID, nsresult* aErrorPtr = nullptr) {
  return nsCreateInstanceByCID(aCID, nullptr, aErrorPtr);
}
inline nsGetServiceByContractID do_GetService(const char* aContractID, nsresult* aErrorPtr = nullptr) {
  return nsGetServiceByContractID(aContractID, aErrorPtr);
}
inline nsGetServiceByCID do_GetService(const nsCID& aCID, nsresult* aErrorPtr = nullptr) {
  return nsGetServiceByCID(aCID, aErrorPtr);
}
