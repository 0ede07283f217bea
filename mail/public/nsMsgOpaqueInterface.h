// Keeping an interface pointer of a part this layer does not see (its
// class is only declared here). Every XPCOM interface derives from
// nsISupports alone as its first base, so its pointer is an nsISupports
// pointer; these casts stand in for the static_cast the full type allows.
#pragma once

#include "nsCOMPtr.h"
#include "nsISupports.h"

template <class T>
inline nsISupports* MsgOpaqueAsSupports(T* aPtr) {
  return reinterpret_cast<nsISupports*>(aPtr);
}

// Hands out the held object (with a reference) as a T*.
template <class T>
inline void MsgOpaqueHandOut(nsISupports* aHeld, T** aResult) {
  NS_IF_ADDREF(aHeld);
  *aResult = reinterpret_cast<T*>(aHeld);
}
