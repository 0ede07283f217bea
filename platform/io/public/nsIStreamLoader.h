// "@zoduvid.ezu/network/stream-loader;1": a listener that collects all the
// bytes of a request and hands them to its observer at the end.
#pragma once
#include "nsIStreamListener.h"

#define NS_ISTREAMLOADER_IID {0x183338b7, 0x3b96, 0x4150, {0x99, 0xc1, 0xa0, 0x5d, 0xea, 0x24, 0x24, 0x38}}
#define NS_ISTREAMLOADEROBSERVER_IID {0xe3792bd1, 0xbbda, 0x48b8, {0x85, 0x33, 0x8f, 0x94, 0x57, 0x7c, 0xf1, 0x3e}}
#define NS_STREAMLOADER_CONTRACTID "@zoduvid.ezu/network/stream-loader;1"

class nsIStreamLoader;

class nsIStreamLoaderObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMLOADEROBSERVER_IID)
  // aResult is valid during the call only.
  NS_IMETHOD OnStreamComplete(nsIStreamLoader* aLoader, nsISupports* aContext, nsresult aStatus,
                              uint32_t aResultLength, const uint8_t* aResult) = 0;
};

class nsIStreamLoader : public nsIStreamListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMLOADER_IID)
  NS_IMETHOD Init(nsIStreamLoaderObserver* aObserver) = 0;
  NS_IMETHOD GetNumBytesRead(uint32_t* aNumBytes) = 0;
  // The request being loaded, while it runs.
  NS_IMETHOD GetRequest(nsIRequest** aRequest) = 0;
};
