// "@zoduvid.ezu/thread-manager;1": creates threads and knows the current
// and the main one. Threads not yet shut down are joined when the platform
// sends "xpcom-shutdown-threads".
#pragma once
#include "nsIThread.h"

#define NS_ITHREADMANAGER_IID {0xd16256c0, 0x39fe, 0x4e99, {0xa8, 0x10, 0x2e, 0xf9, 0xf8, 0xef, 0x0b, 0x4c}}
#define NS_THREADMANAGER_CONTRACTID "@zoduvid.ezu/thread-manager;1"

class nsIThreadManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITHREADMANAGER_IID)
  // aStackSize 0 = NSPR's default.
  NS_IMETHOD NewThread(uint32_t aStackSize, nsIThread** aResult) = 0;
  NS_IMETHOD GetMainThread(nsIThread** aResult) = 0;
  // A thread not made by us gets a wrapper whose events run only when it
  // calls ProcessNextEvent itself.
  NS_IMETHOD GetCurrentThread(nsIThread** aResult) = 0;
  NS_IMETHOD GetIsMainThread(PRBool* aResult) = 0;
  NS_IMETHOD IsMainThread(PRBool* aResult) { return GetIsMainThread(aResult); }
};
