// "@zoduvid.ezu/network/buffered-input-stream;1" and
// "@zoduvid.ezu/network/buffered-output-stream;1": a buffer in front of
// another stream. The buffered output writes through on Flush, on a full
// buffer and on Close.
#pragma once
#include "nsIInputStream.h"
#include "nsIOutputStream.h"

#define NS_IBUFFEREDINPUTSTREAM_IID {0x65c486f3, 0x80a6, 0x47bb, {0xaf, 0x61, 0x3a, 0x2a, 0xa7, 0x03, 0xe2, 0xbe}}
#define NS_IBUFFEREDOUTPUTSTREAM_IID {0x507068a1, 0xa750, 0x43ea, {0x9a, 0x1e, 0x9f, 0xa7, 0x1c, 0xc4, 0x1c, 0x1b}}
#define NS_BUFFEREDINPUTSTREAM_CONTRACTID "@zoduvid.ezu/network/buffered-input-stream;1"
#define NS_BUFFEREDOUTPUTSTREAM_CONTRACTID "@zoduvid.ezu/network/buffered-output-stream;1"

class nsIBufferedInputStream : public nsIInputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IBUFFEREDINPUTSTREAM_IID)
  // aBufferSize 0 = 4096.
  NS_IMETHOD Init(nsIInputStream* aStream, uint32_t aBufferSize) = 0;
};

class nsIBufferedOutputStream : public nsIOutputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IBUFFEREDOUTPUTSTREAM_IID)
  NS_IMETHOD Init(nsIOutputStream* aStream, uint32_t aBufferSize) = 0;
};
