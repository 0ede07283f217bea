// Owning smart pointers: nsCOMPtr<nsIFoo> for interfaces (with the
// do_QueryInterface / do_GetService / do_CreateInstance helpers) and
// nsRefPtr<Class> for concrete classes.
#pragma once

#include <utility>
#include "nsISupports.h"

// Carries a reference that has already been counted from one owner to the next. Whoever calls
// take() must release it; if nobody does, the destructor will, so an ignored return value does not
// leak.
template <class T>
class already_AddRefed {
 public:
  already_AddRefed() : mRawPtr(nullptr) {}
  explicit already_AddRefed(T* aRawPtr) : mRawPtr(aRawPtr) {}
  already_AddRefed(already_AddRefed&& aOther) : mRawPtr(aOther.take()) {}
  // Lets a reference to a derived type move into one for its base; it compiles where U* converts
  // to T*.
  template <class U>
  already_AddRefed(already_AddRefed<U>&& aOther) : mRawPtr(aOther.take()) {}
  ~already_AddRefed() {
    if (mRawPtr) mRawPtr->Release();
  }
  T* take() {
    T* p = mRawPtr;
    mRawPtr = nullptr;
    return p;
  }
  // Only looks: the reference stays here, so the pointer must not be released by the caller.
  T* get() const { return mRawPtr; }

 private:
  T* mRawPtr;
};

// Adds no reference: it wraps one the caller already owns and gives it up to the result.
template <class T>
inline already_AddRefed<T> dont_AddRef(T* aRawPtr) {
  return already_AddRefed<T>(aRawPtr);
}

// A deferred look-up that fills an interface pointer of a given IID.
class nsCOMPtr_helper {
 public:
  virtual nsresult operator()(const nsIID& aIID, void** aResult) const = 0;
};

// Keeps a plain pointer to the source and runs the query when a smart pointer is built or assigned
// from it. The source must stay alive until then.
class nsQueryInterface final : public nsCOMPtr_helper {
 public:
  nsQueryInterface(nsISupports* aRawPtr, nsresult* aErrorPtr) : mRawPtr(aRawPtr), mErrorPtr(aErrorPtr) {}
  nsresult operator()(const nsIID& aIID, void** aResult) const override {
    nsresult rv = mRawPtr ? mRawPtr->QueryInterface(aIID, aResult) : NS_ERROR_NULL_POINTER;
    // A failed query yields null whatever the callee left in the out value.
    if (NS_FAILED(rv)) *aResult = nullptr;
    // Written on success as well, so an earlier value in the caller's variable is lost.
    if (mErrorPtr) *mErrorPtr = rv;
    return rv;
  }

 private:
  nsISupports* mRawPtr;
  nsresult* mErrorPtr;
};

inline nsQueryInterface do_QueryInterface(nsISupports* aRawPtr, nsresult* aErrorPtr = nullptr) {
  return nsQueryInterface(aRawPtr, aErrorPtr);
}

// Owns one counted reference to an interface, or null. Plain pointers are counted on the way in;
// an already_AddRefed or a helper's result is taken over without a second AddRef.
template <class T>
class nsCOMPtr {
 public:
  typedef T element_type;

  nsCOMPtr() : mRawPtr(nullptr) {}
  nsCOMPtr(std::nullptr_t) : mRawPtr(nullptr) {}
  nsCOMPtr(T* aRawPtr) : mRawPtr(aRawPtr) {
    if (mRawPtr) mRawPtr->AddRef();
  }
  nsCOMPtr(const nsCOMPtr& aOther) : mRawPtr(aOther.mRawPtr) {
    if (mRawPtr) mRawPtr->AddRef();
  }
  nsCOMPtr(nsCOMPtr&& aOther) noexcept : mRawPtr(aOther.mRawPtr) { aOther.mRawPtr = nullptr; }
  template <class U>
  nsCOMPtr(already_AddRefed<U>&& aSmartPtr) : mRawPtr(aSmartPtr.take()) {}
  // Also accepts a named already_AddRefed, which is left empty afterwards.
  template <class U>
  nsCOMPtr(already_AddRefed<U>& aSmartPtr) : mRawPtr(aSmartPtr.take()) {}
  nsCOMPtr(const nsCOMPtr_helper& aHelper) : mRawPtr(nullptr) {
    void* p = nullptr;
    // The query has counted the reference it returns, so the pointer is stored below without
    // AddRef. The void pointer already has the address for T, since the IID asked for is T's.
    if (NS_FAILED(aHelper(NS_GET_IID(T), &p))) p = nullptr;
    mRawPtr = static_cast<T*>(p);
  }
  ~nsCOMPtr() {
    if (mRawPtr) mRawPtr->Release();
  }

  nsCOMPtr& operator=(T* aRawPtr) {
    assign(aRawPtr);
    return *this;
  }
  nsCOMPtr& operator=(std::nullptr_t) {
    assign(nullptr);
    return *this;
  }
  nsCOMPtr& operator=(const nsCOMPtr& aOther) {
    assign(aOther.mRawPtr);
    return *this;
  }
  nsCOMPtr& operator=(nsCOMPtr&& aOther) noexcept {
    // Without this test a self-move would null the member and release the object it should keep.
    if (this != &aOther) {
      T* old = mRawPtr;
      mRawPtr = aOther.mRawPtr;
      aOther.mRawPtr = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  template <class U>
  nsCOMPtr& operator=(already_AddRefed<U>&& aSmartPtr) {
    T* old = mRawPtr;
    mRawPtr = aSmartPtr.take();
    if (old) old->Release();
    return *this;
  }
  template <class U>
  nsCOMPtr& operator=(already_AddRefed<U>& aSmartPtr) {
    T* old = mRawPtr;
    mRawPtr = aSmartPtr.take();
    if (old) old->Release();
    return *this;
  }
  nsCOMPtr& operator=(const nsCOMPtr_helper& aHelper) {
    void* p = nullptr;
    if (NS_FAILED(aHelper(NS_GET_IID(T), &p))) p = nullptr;
    // The helper has run before the old value is released, so a query on the object held here
    // still finds it alive.
    T* old = mRawPtr;
    mRawPtr = static_cast<T*>(p);
    if (old) old->Release();
    return *this;
  }

  T* get() const { return mRawPtr; }
  // Converts without adding a reference; the result is valid only while this pointer or another
  // owner keeps the object.
  operator T*() const { return mRawPtr; }
  T* operator->() const { return mRawPtr; }
  T& operator*() const { return *mRawPtr; }
  explicit operator bool() const { return mRawPtr != nullptr; }

  // Gives up ownership without a Release: a count of one stays one and now belongs to the result.
  already_AddRefed<T> forget() {
    T* p = mRawPtr;
    mRawPtr = nullptr;
    return already_AddRefed<T>(p);
  }
  // Overwrites the out value without releasing what was there, so it should not hold a counted
  // reference.
  template <class I>
  void forget(I** aResult) {
    *aResult = mRawPtr;
    mRawPtr = nullptr;
  }
  void swap(nsCOMPtr& aOther) { std::swap(mRawPtr, aOther.mRawPtr); }
  // The raw pointer trades ownership too: the reference in aOther becomes ours and the caller must
  // release the one it receives.
  void swap(T*& aOther) { std::swap(mRawPtr, aOther); }

  // For out parameters: releases the current value first.
  T** StartAssignment() {
    assign(nullptr);
    return &mRawPtr;
  }

 private:
  // Counting the new value first makes self-assignment work: a count of one goes to two and back,
  // where the reverse order would destroy the object. The member is updated before Release because
  // a destructor run by it may reach this pointer again.
  void assign(T* aNew) {
    if (aNew) aNew->AddRef();
    T* old = mRawPtr;
    mRawPtr = aNew;
    if (old) old->Release();
  }
  T* mRawPtr;
};

// nsRefPtr<Class>: the same for a concrete class.
template <class T>
class nsRefPtr {
 public:
  nsRefPtr() : mRawPtr(nullptr) {}
  nsRefPtr(std::nullptr_t) : mRawPtr(nullptr) {}
  nsRefPtr(T* aRawPtr) : mRawPtr(aRawPtr) {
    if (mRawPtr) mRawPtr->AddRef();
  }
  nsRefPtr(const nsRefPtr& aOther) : mRawPtr(aOther.mRawPtr) {
    if (mRawPtr) mRawPtr->AddRef();
  }
  nsRefPtr(nsRefPtr&& aOther) noexcept : mRawPtr(aOther.mRawPtr) { aOther.mRawPtr = nullptr; }
  // Takes over the counted reference as nsCOMPtr does. There is no constructor for an
  // nsCOMPtr_helper, so do_QueryInterface cannot fill this class.
  template <class U>
  nsRefPtr(already_AddRefed<U>&& aSmartPtr) : mRawPtr(aSmartPtr.take()) {}
  ~nsRefPtr() {
    if (mRawPtr) mRawPtr->Release();
  }
  nsRefPtr& operator=(T* aRawPtr) {
    assign(aRawPtr);
    return *this;
  }
  nsRefPtr& operator=(const nsRefPtr& aOther) {
    assign(aOther.mRawPtr);
    return *this;
  }
  nsRefPtr& operator=(nsRefPtr&& aOther) noexcept {
    if (this != &aOther) {
      T* old = mRawPtr;
      mRawPtr = aOther.mRawPtr;
      aOther.mRawPtr = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  template <class U>
  nsRefPtr& operator=(already_AddRefed<U>&& aSmartPtr) {
    T* old = mRawPtr;
    mRawPtr = aSmartPtr.take();
    if (old) old->Release();
    return *this;
  }
  T* get() const { return mRawPtr; }
  operator T*() const { return mRawPtr; }
  T* operator->() const { return mRawPtr; }
  T& operator*() const { return *mRawPtr; }
  explicit operator bool() const { return mRawPtr != nullptr; }
  already_AddRefed<T> forget() {
    T* p = mRawPtr;
    mRawPtr = nullptr;
    return already_AddRefed<T>(p);
  }
  template <class I>
  void forget(I** aResult) {
    *aResult = mRawPtr;
    mRawPtr = nullptr;
  }
  T** StartAssignment() {
    assign(nullptr);
    return &mRawPtr;
  }

 private:
  // Same order as in nsCOMPtr: count the new object, store it, then release the old one.
  void assign(T* aNew) {
    if (aNew) aNew->AddRef();
    T* old = mRawPtr;
    mRawPtr = aNew;
    if (old) old->Release();
  }
  T* mRawPtr;
};
template <class T>
using RefPtr = nsRefPtr<T>;

// Passes a smart pointer as an out parameter. The old value is released at the conversion, before
// the callee runs, and the callee writes its counted pointer straight into the member.
template <class T>
class nsGetterAddRefs {
 public:
  explicit nsGetterAddRefs(nsCOMPtr<T>& aSmartPtr) : mTargetSmartPtr(aSmartPtr) {}
  operator T**() { return mTargetSmartPtr.StartAssignment(); }
  operator void**() { return reinterpret_cast<void**>(mTargetSmartPtr.StartAssignment()); }
  // Left out when T is nsISupports, where it would declare the T** conversion a second time. The
  // extra parameter U makes the condition depend on the template, so it removes the overload
  // instead of causing an error.
  template <class U = T, std::enable_if_t<!std::is_same_v<U, nsISupports>, int> = 0>
  operator nsISupports**() {
    return reinterpret_cast<nsISupports**>(mTargetSmartPtr.StartAssignment());
  }
  T*& operator*() { return *(mTargetSmartPtr.StartAssignment()); }

 private:
  nsCOMPtr<T>& mTargetSmartPtr;
};
template <class T>
class nsRefGetterAddRefs {
 public:
  explicit nsRefGetterAddRefs(nsRefPtr<T>& aSmartPtr) : mTargetSmartPtr(aSmartPtr) {}
  operator T**() { return mTargetSmartPtr.StartAssignment(); }
  operator void**() { return reinterpret_cast<void**>(mTargetSmartPtr.StartAssignment()); }

 private:
  nsRefPtr<T>& mTargetSmartPtr;
};

template <class T>
inline nsGetterAddRefs<T> getter_AddRefs(nsCOMPtr<T>& aSmartPtr) {
  return nsGetterAddRefs<T>(aSmartPtr);
}
template <class T>
inline nsRefGetterAddRefs<T> getter_AddRefs(nsRefPtr<T>& aSmartPtr) {
  return nsRefGetterAddRefs<T>(aSmartPtr);
}

// A null source returns before aDestination is written, so a raw out variable keeps its former
// value.
template <class T, class DestinationType>
inline nsresult CallQueryInterface(T* aSource, DestinationType** aDestination) {
  if (!aSource) return NS_ERROR_NULL_POINTER;
  return aSource->QueryInterface(NS_GET_IID(DestinationType), reinterpret_cast<void**>(aDestination));
}
template <class T, class DestinationType>
inline nsresult CallQueryInterface(T* aSource, nsGetterAddRefs<DestinationType> aDestination) {
  // The conversion empties the smart pointer before the call, so here a null source leaves null
  // behind.
  return CallQueryInterface(aSource, static_cast<DestinationType**>(aDestination));
}

// Under the COM rules one object gives one nsISupports pointer however it is reached, while its
// other interface pointers may differ. Two nulls count as the same, since both queries yield null.
template <class T, class U>
inline bool SameCOMIdentity(T* aA, U* aB) {
  nsCOMPtr<nsISupports> a = do_QueryInterface(aA);
  nsCOMPtr<nsISupports> b = do_QueryInterface(aB);
  return a.get() == b.get();
}

template <class T>
inline bool operator==(const nsCOMPtr<T>& aLhs, std::nullptr_t) {
  return aLhs.get() == nullptr;
}
template <class T>
inline bool operator!=(const nsCOMPtr<T>& aLhs, std::nullptr_t) {
  return aLhs.get() != nullptr;
}
// Compares addresses only. Two interfaces of one object can sit at different addresses and compare
// unequal; SameCOMIdentity is the test for the same object.
template <class T, class U>
inline bool operator==(const nsCOMPtr<T>& aLhs, const nsCOMPtr<U>& aRhs) {
  return static_cast<const void*>(aLhs.get()) == static_cast<const void*>(aRhs.get());
}
template <class T, class U>
inline bool operator!=(const nsCOMPtr<T>& aLhs, const nsCOMPtr<U>& aRhs) {
  return !(aLhs == aRhs);
}
