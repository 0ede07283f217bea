// "@zoduvid.ezu/network/input-stream-pump;1": reads a stream from the
// event loop of the thread that calls AsyncRead and feeds a listener:
// OnStartRequest, OnDataAvailable for each piece, OnStopRequest - each
// from its own event, never from inside AsyncRead. An async stream is
// waited on with AsyncWait; any other stream is read until it is empty.
#pragma once
#include "nsIRequest.h"

#define NS_IINPUTSTREAMPUMP_IID {0x456dacf4, 0xfe21, 0x4a85, {0xad, 0x21, 0xc1, 0x34, 0xfb, 0x96, 0x15, 0x95}}
#define NS_INPUTSTREAMPUMP_CONTRACTID "@zoduvid.ezu/network/input-stream-pump;1"

class nsIInputStream;
class nsIStreamListener;

class nsIInputStreamPump : public nsIRequest {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINPUTSTREAMPUMP_IID)
  // aStreamPos -1 = where the stream stands (else the stream must be
  // seekable); aStreamLen -1 = to the end. aSegmentSize caps one
  // OnDataAvailable (0 = 32 KiB); aSegmentCount is unused.
  NS_IMETHOD Init(nsIInputStream* aStream, int64_t aStreamPos, int64_t aStreamLen, uint32_t aSegmentSize,
                  uint32_t aSegmentCount, PRBool aCloseWhenDone) = 0;
  NS_IMETHOD AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) = 0;
};
