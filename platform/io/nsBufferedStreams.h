// Buffers in front of another stream.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIBufferedStreams.h"
#include "nsISafeOutputStream.h"
#include "nsISeekableStream.h"

class nsBufferedInputStream final : public nsIBufferedInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_IMETHOD Init(nsIInputStream* aStream, uint32_t aBufferSize) override;
  nsBufferedInputStream() = default;

 private:
  ~nsBufferedInputStream() = default;
  nsresult Fill();
  nsCOMPtr<nsIInputStream> mStream;
  std::vector<char> mBuffer;
  uint32_t mStart = 0;  // unread bytes are [mStart, mEnd)
  uint32_t mEnd = 0;
};

// Also answers nsISafeOutputStream when the stream below does: Finish
// writes the buffer through and then finishes the stream below.
class nsBufferedOutputStream final : public nsIBufferedOutputStream,
                                     public nsISafeOutputStream,
                                     public nsISeekableStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  NS_DECL_NSISEEKABLESTREAM
  NS_IMETHOD Init(nsIOutputStream* aStream, uint32_t aBufferSize) override;
  NS_IMETHOD Finish() override;
  nsBufferedOutputStream() = default;

 private:
  ~nsBufferedOutputStream();
  nsresult FlushBuffer();
  nsCOMPtr<nsIOutputStream> mStream;
  std::vector<char> mBuffer;
  uint32_t mFill = 0;
  nsresult mWriteResult = NS_OK;  // first failure below us; later calls report it
};
