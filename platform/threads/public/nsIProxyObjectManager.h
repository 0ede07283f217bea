// "@zoduvid.ezu/xpcomproxy;1": makes an object callable from other threads
// by running each call on a target event target.
//
// There is no type library, so a proxy is a small hand-written class per
// interface, built on nsProxyObjectBase (nsProxyObject.h) and registered
// by IID with NS_RegisterProxyClass. GetProxyForObject finds the class by
// the requested IID; an unregistered IID fails with NS_ERROR_NO_INTERFACE
// unless the call can be direct (see below).
#pragma once
#include "nsIEventTarget.h"

#define NS_IPROXYOBJECTMANAGER_IID {0x6bd2aa9f, 0xd65d, 0x4dca, {0x90, 0x7e, 0xca, 0x8c, 0x51, 0x66, 0xec, 0xe8}}
#define NS_XPCOMPROXY_CONTRACTID "@zoduvid.ezu/xpcomproxy;1"

class nsIProxyObjectManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROXYOBJECTMANAGER_IID)
  // SYNC: the caller waits for the result (running its own events while it
  // waits). ASYNC: the call is queued and returns NS_OK at once; out
  // parameters are not filled. ALWAYS: build a proxy even when the caller
  // is already on the target; without it such a caller gets aObject itself.
  enum : int32_t { INVOKE_SYNC = 0x1, INVOKE_ASYNC = 0x2, FORCE_PROXY_CREATION = 0x4 };
  // aTarget null means the main thread.
  NS_IMETHOD GetProxyForObject(nsIEventTarget* aTarget, REFNSIID aIID, nsISupports* aObject, int32_t aFlags,
                               void** aResult) = 0;
};

#define PROXY_SYNC nsIProxyObjectManager::INVOKE_SYNC
#define PROXY_ASYNC nsIProxyObjectManager::INVOKE_ASYNC
#define PROXY_ALWAYS nsIProxyObjectManager::FORCE_PROXY_CREATION
