// A unit of work handed to an event target.
#pragma once
#include "nsISupports.h"

#define NS_IRUNNABLE_IID {0x1872ff9c, 0x0508, 0x4516, {0x87, 0xa3, 0x73, 0x72, 0x2b, 0xe5, 0x73, 0x51}}

class nsIRunnable : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRUNNABLE_IID)
  NS_IMETHOD Run() = 0;
};
#define NS_DECL_NSIRUNNABLE NS_IMETHOD Run() override;
