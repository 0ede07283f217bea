// Random access on a stream; offsets are 64-bit.
#pragma once
#include "nsISupports.h"

#define NS_ISEEKABLESTREAM_IID {0xe06f88b1, 0x81b0, 0x45c8, {0xa3, 0x5a, 0xd1, 0xed, 0x28, 0xab, 0x8e, 0xc2}}

class nsISeekableStream : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISEEKABLESTREAM_IID)
  enum : int32_t { NS_SEEK_SET = 0, NS_SEEK_CUR = 1, NS_SEEK_END = 2 };
  // A position before the start is NS_ERROR_INVALID_ARG.
  NS_IMETHOD Seek(int32_t aWhence, int64_t aOffset) = 0;
  NS_IMETHOD Tell(int64_t* aResult) = 0;
  // Cuts (or extends) the stream at the current position.
  NS_IMETHOD SetEOF() = 0;
};
#define NS_DECL_NSISEEKABLESTREAM                              \
  NS_IMETHOD Seek(int32_t aWhence, int64_t aOffset) override; \
  NS_IMETHOD Tell(int64_t* aResult) override;                 \
  NS_IMETHOD SetEOF() override;
