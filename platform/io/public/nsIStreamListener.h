// Receives the data of a request between OnStartRequest and OnStopRequest.
#pragma once
#include "nsIRequestObserver.h"

#define NS_ISTREAMLISTENER_IID {0xfd52e0e6, 0xe306, 0x488d, {0xa4, 0xe6, 0xdd, 0x02, 0x70, 0xea, 0x10, 0x21}}

class nsIInputStream;

class nsIStreamListener : public nsIRequestObserver {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMLISTENER_IID)
  // aCount bytes are readable from aInputStream; the listener should read
  // them all (what it leaves is offered again, a listener that reads
  // nothing at all cancels the request). A failure cancels the request
  // with that status. aOffset is the position of the first byte.
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aInputStream,
                             uint32_t aOffset, uint32_t aCount) = 0;
};
#define NS_DECL_NSISTREAMLISTENER                                                                     \
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aInputStream, \
                             uint32_t aOffset, uint32_t aCount) override;
