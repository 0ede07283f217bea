// Byte streams to write. Write may take fewer bytes than offered; a
// non-blocking stream that can take none answers
// NS_BASE_STREAM_WOULD_BLOCK.
#pragma once
#include "nsISupports.h"

#define NS_IOUTPUTSTREAM_IID {0x89d9ddee, 0x6496, 0x44d7, {0x87, 0x76, 0xc2, 0x1e, 0x26, 0x7f, 0xb7, 0x5c}}

class nsIInputStream;
class nsIOutputStream;
// Fills aToSegment (room for aCount bytes) and sets *aReadCount to what it
// wrote there; aFromOffset is how much this call has produced before.
typedef nsresult (*nsReadSegmentFun)(nsIOutputStream* aOutStream, void* aClosure, char* aToSegment,
                                     uint32_t aFromOffset, uint32_t aCount, uint32_t* aReadCount);

class nsIOutputStream : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOUTPUTSTREAM_IID)
  NS_IMETHOD Close() = 0;
  NS_IMETHOD Flush() = 0;
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) = 0;
  // Reads up to aCount bytes from aFromStream and writes them.
  NS_IMETHOD WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) = 0;
  // Streams without a buffer of their own answer NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount, uint32_t* aWritten) = 0;
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) = 0;
};
#define NS_DECL_NSIOUTPUTSTREAM                                                                         \
  NS_IMETHOD Close() override;                                                                          \
  NS_IMETHOD Flush() override;                                                                          \
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override;                     \
  NS_IMETHOD WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) override;      \
  NS_IMETHOD WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount, uint32_t* aWritten) \
      override;                                                                                         \
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override;
