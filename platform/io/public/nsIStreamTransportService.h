// "@zoduvid.ezu/network/stream-transport-service;1": transports over
// streams, e.g. a byte range of a file stream read through a pump.
#pragma once
#include "nsITransport.h"

#define NS_ISTREAMTRANSPORTSERVICE_IID {0x12043931, 0x03df, 0x4a1c, {0xbd, 0x93, 0x0f, 0x4f, 0x43, 0xa9, 0x38, 0xec}}
#define NS_STREAMTRANSPORTSERVICE_CONTRACTID "@zoduvid.ezu/network/stream-transport-service;1"

class nsIStreamTransportService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTREAMTRANSPORTSERVICE_IID)
  // aStartOffset -1 = where the stream stands (else it must be seekable);
  // aReadLimit -1 = to the end. The transport's one input stream reads
  // only that range.
  NS_IMETHOD CreateInputTransport(nsIInputStream* aStream, int64_t aStartOffset, int64_t aReadLimit,
                                  PRBool aCloseWhenDone, nsITransport** aResult) = 0;
  NS_IMETHOD CreateOutputTransport(nsIOutputStream* aStream, int64_t aStartOffset, int64_t aWriteLimit,
                                   PRBool aCloseWhenDone, nsITransport** aResult) = 0;
};
