// "@zoduvid.ezu/network/stream-listener-tee;1": passes everything on to a
// listener and copies the bytes that listener reads into an output stream
// (a cache entry). The sink is closed at OnStopRequest. A failing sink is
// dropped; the listener still gets its data.
#pragma once
#include "nsIStreamListener.h"

#define NS_ISTREAMLISTENERTEE_IID {0x5ff7acb9, 0x06ec, 0x4607, {0x81, 0x9c, 0x46, 0x0f, 0xee, 0x57, 0x7c, 0x4a}}
#define NS_STREAMLISTENERTEE_CONTRACTID "@zoduvid.ezu/network/stream-listener-tee;1"

class nsIOutputStream;

class nsIStreamListenerTee : public nsIStreamListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMLISTENERTEE_IID)
  NS_IMETHOD Init(nsIStreamListener* aListener, nsIOutputStream* aSink) = 0;
};
