// "@zoduvid.ezu/pipe;1": bytes written into the output end come out of the
// input end, on any pair of threads. The buffer is segCount segments of
// segSize bytes; a full non-blocking output answers
// NS_BASE_STREAM_WOULD_BLOCK, an empty non-blocking input too. Closing the
// output lets the reader drain what is left and then read 0 (end);
// closing the input makes writes fail with NS_BASE_STREAM_CLOSED.
#pragma once
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"

#define NS_IPIPE_IID {0x45d6a116, 0x1214, 0x497e, {0xae, 0x3b, 0xcf, 0x74, 0x7b, 0xc9, 0xd6, 0x7e}}
#define NS_PIPE_CONTRACTID "@zoduvid.ezu/pipe;1"

class nsIPipe : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPIPE_IID)
  // segSize 0 = 4096, segCount 0 = 16, PR_UINT32_MAX = unbounded.
  NS_IMETHOD Init(PRBool aNonBlockingInput, PRBool aNonBlockingOutput, uint32_t aSegmentSize,
                  uint32_t aSegmentCount, void* aSegmentAllocator = nullptr) = 0;
  NS_IMETHOD GetInputStream(nsIAsyncInputStream** aResult) = 0;
  NS_IMETHOD GetOutputStream(nsIAsyncOutputStream** aResult) = 0;
};

nsresult NS_NewPipe2(nsIAsyncInputStream** aPipeIn, nsIAsyncOutputStream** aPipeOut,
                     PRBool aNonBlockingInput = PR_FALSE, PRBool aNonBlockingOutput = PR_FALSE,
                     uint32_t aSegmentSize = 0, uint32_t aSegmentCount = 0);
nsresult NS_NewPipe(nsIInputStream** aPipeIn, nsIOutputStream** aPipeOut, uint32_t aSegmentSize = 0,
                    uint32_t aMaxSize = 0, PRBool aNonBlockingInput = PR_FALSE,
                    PRBool aNonBlockingOutput = PR_FALSE);
