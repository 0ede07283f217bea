// "@zoduvid.ezu/io/string-input-stream;1": an input stream over bytes in
// memory; also nsISeekableStream.
#pragma once
#include "nsIInputStream.h"

#define NS_ISTRINGINPUTSTREAM_IID {0xa3cd81bb, 0x2af5, 0x4ae0, {0x94, 0xd4, 0x3d, 0x58, 0xa4, 0x15, 0x92, 0x63}}
#define NS_STRINGINPUTSTREAM_CONTRACTID "@zoduvid.ezu/io/string-input-stream;1"

class nsIStringInputStream : public nsIInputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTRINGINPUTSTREAM_IID)
  // aLength -1 = up to the NUL. SetData copies; ShareData keeps the
  // caller's bytes, which must outlive the stream; AdoptData takes a
  // buffer from NS_Alloc / malloc and frees it.
  NS_IMETHOD SetData(const char* aData, int32_t aLength) = 0;
  NS_IMETHOD ShareData(const char* aData, int32_t aLength) = 0;
  NS_IMETHOD AdoptData(char* aData, int32_t aLength) = 0;
};
