// "@zoduvid.ezu/network/sync-stream-listener;1": a listener whose data the
// caller reads synchronously from GetInputStream. Reading spins the
// current thread's event loop until data or the end arrives, so the
// request must deliver on this same thread (or another one).
#pragma once
#include "nsIStreamListener.h"

#define NS_ISYNCSTREAMLISTENER_IID {0xf60d2e22, 0xe612, 0x4871, {0xbb, 0x73, 0x15, 0x67, 0x64, 0x34, 0xcc, 0x8d}}
#define NS_SYNCSTREAMLISTENER_CONTRACTID "@zoduvid.ezu/network/sync-stream-listener;1"

class nsISyncStreamListener : public nsIStreamListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISYNCSTREAMLISTENER_IID)
  NS_IMETHOD GetInputStream(nsIInputStream** aResult) = 0;
};
