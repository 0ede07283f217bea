// Byte streams to read. A blocking stream's Read waits for data; a
// non-blocking one answers NS_BASE_STREAM_WOULD_BLOCK when it has none yet.
// Read of 0 bytes with NS_OK is the end of the stream. A closed stream
// answers NS_BASE_STREAM_CLOSED (Close itself may be repeated).
#pragma once
#include "nsISupports.h"

#define NS_IINPUTSTREAM_IID {0x591d3337, 0x5038, 0x4283, {0xb0, 0xf3, 0x34, 0xa6, 0xd0, 0x79, 0x22, 0x72}}

class nsIInputStream;
// Gets aCount bytes of the stream's buffer at aFromSegment; aToOffset is
// how many bytes this ReadSegments call has handed out before. Sets
// *aWriteCount to what it took. A failure stops ReadSegments without an
// error to its caller (what was taken so far counts).
typedef nsresult (*nsWriteSegmentFun)(nsIInputStream* aInStream, void* aClosure, const char* aFromSegment,
                                      uint32_t aToOffset, uint32_t aCount, uint32_t* aWriteCount);

class nsIInputStream : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINPUTSTREAM_IID)
  NS_IMETHOD Close() = 0;
  // Bytes readable without blocking.
  NS_IMETHOD Available(uint32_t* aAvailable) = 0;
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) = 0;
  // Streams without a buffer of their own answer NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount, uint32_t* aReadCount) = 0;
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) = 0;
};
#define NS_DECL_NSIINPUTSTREAM                                                                         \
  NS_IMETHOD Close() override;                                                                         \
  NS_IMETHOD Available(uint32_t* aAvailable) override;                                                 \
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override;                         \
  NS_IMETHOD ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount, uint32_t* aReadCount) \
      override;                                                                                        \
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override;

// A writer that copies into the char buffer passed as closure.
nsresult NS_CopySegmentToBuffer(nsIInputStream* aInStream, void* aClosure, const char* aFromSegment,
                                uint32_t aToOffset, uint32_t aCount, uint32_t* aWriteCount);
// A writer that takes everything and keeps nothing.
nsresult NS_DiscardSegment(nsIInputStream* aInStream, void* aClosure, const char* aFromSegment,
                           uint32_t aToOffset, uint32_t aCount, uint32_t* aWriteCount);
