// The root interface: reference counting and QueryInterface, and the
// macros that implement them. Reference counts are atomic so an object may
// be handed between the protocol threads and the main thread.
#pragma once

#include <atomic>
#include <type_traits>
#include "nsError.h"
#include "nsID.h"

// Variadic, so a braced ID with its commas can be passed as it stands. The ID is a function-local
// static, one for each declaring class. A derived interface that leaves this macro out still
// compiles, but its GetIID is then the inherited one and a query for it asks for the parent.
#define NS_DECLARE_STATIC_IID_ACCESSOR(...)            \
  static const nsIID& GetIID() {                       \
    static const nsIID kIID = __VA_ARGS__;             \
    return kIID;                                       \
  }
// Expands to nothing, because NS_DECLARE_STATIC_IID_ACCESSOR already defines the ID inside the
// class.
#define NS_DEFINE_STATIC_IID_ACCESSOR(the_interface, the_iid)
#define NS_GET_IID(T) (T::GetIID())
#define NS_GET_TEMPLATE_IID(T) (T::GetIID())

#define NS_ISUPPORTS_IID \
  {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}

class nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTS_IID)
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) = 0;
  NS_IMETHOD_(nsrefcnt) AddRef() = 0;
  NS_IMETHOD_(nsrefcnt) Release() = 0;

 protected:
  // Protected, so code holding a bare nsISupports pointer has to call Release instead of delete.
  // Virtual, so deleting through a base runs the whole destructor chain.
  virtual ~nsISupports() = default;
};

// Atomic count. Release that reaches zero sets the count to 1 before
// deleting, so a destructor that takes and drops a reference to itself
// does not delete twice.
class nsAutoRefCnt {
 public:
  nsAutoRefCnt() : mValue(0) {}
  // fetch_add returns the old value, hence the + 1: a fresh count goes from 0 to 1. Relaxed order
  // is enough because adding a reference publishes no data.
  nsrefcnt operator++() { return mValue.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Acquire-release order makes the writes of threads that dropped their references earlier
  // visible to the thread that reaches zero and runs the destructor.
  nsrefcnt operator--() { return mValue.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  nsAutoRefCnt& operator=(nsrefcnt aValue) {
    mValue.store(aValue, std::memory_order_relaxed);
    return *this;
  }
  operator nsrefcnt() const { return mValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<nsrefcnt> mValue;
};

// Ends in a public section, so members declared after it are public until the class says
// otherwise. The count starts at 0: a creator must call AddRef before passing the object to code
// that takes and drops a reference, or that drop deletes it.
#define NS_DECL_ISUPPORTS                                                \
 public:                                                                 \
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override; \
  NS_IMETHOD_(nsrefcnt) AddRef() override;                               \
  NS_IMETHOD_(nsrefcnt) Release() override;                              \
                                                                         \
 protected:                                                              \
  nsAutoRefCnt mRefCnt;                                                  \
                                                                         \
 public:
#define NS_DECL_THREADSAFE_ISUPPORTS NS_DECL_ISUPPORTS
// Declares no counter. The class shares the mRefCnt of its base; a second one would split the
// count.
#define NS_DECL_ISUPPORTS_INHERITED                                      \
 public:                                                                 \
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override; \
  NS_IMETHOD_(nsrefcnt) AddRef() override;                               \
  NS_IMETHOD_(nsrefcnt) Release() override;

#define NS_IMPL_ADDREF(_class) \
  NS_IMETHODIMP_(nsrefcnt) _class::AddRef() { return ++mRefCnt; }
// The result is kept in a local because, once the decrement is done, another thread may delete the
// object. Reading mRefCnt again for the return value could touch freed memory.
#define NS_IMPL_RELEASE(_class)              \
  NS_IMETHODIMP_(nsrefcnt) _class::Release() { \
    nsrefcnt count = --mRefCnt;              \
    if (count == 0) {                        \
      mRefCnt = 1; /* stabilize */           \
      delete this;                           \
      return 0;                              \
    }                                        \
    return count;                            \
  }
// _destroy runs in place of delete this and finds the count at 1. A reference taken and dropped
// inside it goes 1, 2, 1 and does not reach zero a second time.
#define NS_IMPL_RELEASE_WITH_DESTROY(_class, _destroy) \
  NS_IMETHODIMP_(nsrefcnt) _class::Release() {         \
    nsrefcnt count = --mRefCnt;                        \
    if (count == 0) {                                  \
      mRefCnt = 1;                                     \
      _destroy;                                        \
      return 0;                                        \
    }                                                  \
    return count;                                      \
  }
#define NS_IMPL_ADDREF_INHERITED(_class, _base) \
  NS_IMETHODIMP_(nsrefcnt) _class::AddRef() { return _base::AddRef(); }
#define NS_IMPL_RELEASE_INHERITED(_class, _base) \
  NS_IMETHODIMP_(nsrefcnt) _class::Release() { return _base::Release(); }

namespace tw {
// Walks the listed interfaces in order; nsISupports answers with the first.
template <class Self, class First, class... Rest>
inline nsresult QueryInterfaceList(Self* aSelf, REFNSIID aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  void* found = nullptr;
  // Self may inherit nsISupports through several interfaces. Going through First gives the same
  // address for each nsISupports query, so callers can compare two such pointers to learn whether
  // they are one object.
  if (aIID.Equals(NS_GET_IID(nsISupports))) {
    found = static_cast<nsISupports*>(static_cast<First*>(aSelf));
  } else {
    // aAs is already cast to its interface, so found gets the address of that base subobject,
    // which can differ from aSelf under multiple inheritance. The caller will read the void
    // pointer as exactly that interface.
    auto tryOne = [&](auto* aAs, REFNSIID aWanted) {
      if (!found && aIID.Equals(aWanted)) found = aAs;
    };
    // First, then the rest from left to right; with an empty Rest the fold does nothing. IDs must
    // match exactly, so a parent interface other than nsISupports has to be listed as well.
    tryOne(static_cast<First*>(aSelf), NS_GET_IID(First));
    (tryOne(static_cast<Rest*>(aSelf), NS_GET_IID(Rest)), ...);
  }
  if (!found) {
    *aResult = nullptr;
    return NS_NOINTERFACE;
  }
  // Counts the reference that the caller receives and must release. The cast through First selects
  // one nsISupports where Self has several.
  static_cast<nsISupports*>(static_cast<First*>(aSelf))->AddRef();
  *aResult = found;
  return NS_OK;
}
}  // namespace tw

// NS_IMPL_QUERY_INTERFACE(Class, nsIA, nsIB, ...): the first interface
// stands for nsISupports.
#define NS_IMPL_QUERY_INTERFACE(_class, ...)                                   \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aInstancePtr) {   \
    return tw::QueryInterfaceList<_class, __VA_ARGS__>(this, aIID, aInstancePtr); \
  }
#define NS_IMPL_ISUPPORTS(_class, ...)            \
  NS_IMPL_ADDREF(_class)                          \
  NS_IMPL_RELEASE(_class)                         \
  NS_IMPL_QUERY_INTERFACE(_class, __VA_ARGS__)
#define NS_IMPL_THREADSAFE_ISUPPORTS NS_IMPL_ISUPPORTS
#define NS_IMPL_ISUPPORTS0(_class) NS_IMPL_ISUPPORTS(_class, nsISupports)
#define NS_IMPL_ISUPPORTS1 NS_IMPL_ISUPPORTS
#define NS_IMPL_ISUPPORTS2 NS_IMPL_ISUPPORTS
#define NS_IMPL_ISUPPORTS3 NS_IMPL_ISUPPORTS
#define NS_IMPL_ISUPPORTS4 NS_IMPL_ISUPPORTS
#define NS_IMPL_ISUPPORTS5 NS_IMPL_ISUPPORTS
#define NS_IMPL_THREADSAFE_ISUPPORTS1 NS_IMPL_ISUPPORTS
#define NS_IMPL_THREADSAFE_ISUPPORTS2 NS_IMPL_ISUPPORTS
#define NS_IMPL_THREADSAFE_ISUPPORTS3 NS_IMPL_ISUPPORTS
#define NS_IMPL_THREADSAFE_ISUPPORTS4 NS_IMPL_ISUPPORTS

// Interface maps, for classes that inherit QueryInterface:
//   NS_INTERFACE_MAP_BEGIN(nsFoo)
//     NS_INTERFACE_MAP_ENTRY(nsIFoo)
//     NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIFoo)
//   NS_INTERFACE_MAP_END_INHERITING(nsBase)       (or NS_INTERFACE_MAP_END)
#define NS_INTERFACE_MAP_BEGIN(_class)                                       \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aInstancePtr) { \
    if (!aInstancePtr) return NS_ERROR_NULL_POINTER;                         \
    nsISupports* foundInterface = nullptr;                                   \
    if (false) {
// Each entry closes the branch before it and opens its own else-if, which is why BEGIN starts with
// an if (false) and the END macros supply the last brace. The first matching entry wins.
#define NS_INTERFACE_MAP_ENTRY(_interface)            \
  }                                                   \
  else if (aIID.Equals(NS_GET_IID(_interface))) {     \
    foundInterface = static_cast<_interface*>(this);
// For an interface reached through several bases, where a direct cast from this would not compile.
// _implClass names the base to go through.
#define NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(_interface, _implClass) \
  }                                                              \
  else if (aIID.Equals(NS_GET_IID(_interface))) {                \
    foundInterface = static_cast<_interface*>(static_cast<_implClass*>(this));
#define NS_INTERFACE_MAP_ENTRY_CONDITIONAL(_interface, _cond) \
  }                                                           \
  else if ((_cond) && aIID.Equals(NS_GET_IID(_interface))) {  \
    foundInterface = static_cast<_interface*>(this);
// The pointer stored is the nsISupports base of the interface, so an entry relies on both having
// the same address, as they do when interfaces inherit singly. _fallback must return by itself,
// because the function ends right after it.
#define NS_INTERFACE_MAP_END_TAIL(_fallback)     \
  }                                              \
  if (foundInterface) {                          \
    foundInterface->AddRef();                    \
    *aInstancePtr = foundInterface;              \
    return NS_OK;                                \
  }                                              \
  _fallback                                      \
  }
#define NS_INTERFACE_MAP_END \
  NS_INTERFACE_MAP_END_TAIL(*aInstancePtr = nullptr; return NS_NOINTERFACE;)
#define NS_INTERFACE_MAP_END_INHERITING(_base) \
  NS_INTERFACE_MAP_END_TAIL(return _base::QueryInterface(aIID, aInstancePtr);)
#define NS_INTERFACE_MAP_END_AGGREGATED(_aggregator) NS_INTERFACE_MAP_END

// The map has no entries, so foundInterface stays null and the work is done in the fallback: the
// class's own list first, then the base. The list needs at least one interface;
// NS_IMPL_ISUPPORTS_INHERITED0 serves a class that adds none.
#define NS_IMPL_QUERY_INTERFACE_INHERITED(_class, _base, ...) \
  NS_INTERFACE_MAP_BEGIN(_class)                              \
  NS_INTERFACE_MAP_END_TAIL(                                  \
      if (tw::QueryInterfaceList<_class, __VA_ARGS__>(this, aIID, aInstancePtr) == NS_OK) return NS_OK; \
      return _base::QueryInterface(aIID, aInstancePtr);)
#define NS_IMPL_ISUPPORTS_INHERITED(_class, _base, ...) \
  NS_IMPL_ADDREF_INHERITED(_class, _base)               \
  NS_IMPL_RELEASE_INHERITED(_class, _base)              \
  NS_IMPL_QUERY_INTERFACE_INHERITED(_class, _base, __VA_ARGS__)
#define NS_IMPL_ISUPPORTS_INHERITED0(_class, _base) \
  NS_IMPL_ADDREF_INHERITED(_class, _base)           \
  NS_IMPL_RELEASE_INHERITED(_class, _base)          \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aInstancePtr) { return _base::QueryInterface(aIID, aInstancePtr); }

#define NS_ADDREF(_ptr) (_ptr)->AddRef()
#define NS_IF_ADDREF(_ptr) ((_ptr) ? (void)(_ptr)->AddRef() : (void)0)
// _ptr is expanded twice and assigned to, so pass a plain variable. It must not be null;
// NS_IF_RELEASE takes that case.
#define NS_RELEASE(_ptr) \
  do {                   \
    (_ptr)->Release();   \
    (_ptr) = nullptr;    \
  } while (0)
#define NS_IF_RELEASE(_ptr) \
  do {                      \
    if (_ptr) {             \
      (_ptr)->Release();    \
      (_ptr) = nullptr;     \
    }                       \
  } while (0)
#define NS_ADDREF_THIS() AddRef()
#define NS_RELEASE_THIS() Release()

// A function, so unlike the macros it evaluates its argument once, and it can be used inside an
// assignment or return.
template <class T>
inline T* NS_AddRefIf(T* aPtr) {
  if (aPtr) aPtr->AddRef();
  return aPtr;
}
