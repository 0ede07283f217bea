// Hands out interfaces an object does not implement itself (callbacks of a
// channel or a socket: prompts, progress sinks).
#pragma once
#include "nsISupports.h"

#define NS_IINTERFACEREQUESTOR_IID {0x033a1470, 0x8b2a, 0x11d3, {0xaf, 0x88, 0x00, 0xa0, 0x24, 0xff, 0xc0, 0x8c}}

class nsIInterfaceRequestor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINTERFACEREQUESTOR_IID)
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) = 0;
};
#define NS_DECL_NSIINTERFACEREQUESTOR NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override;
