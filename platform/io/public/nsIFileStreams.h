// File streams: "@zoduvid.ezu/network/file-input-stream;1" and
// "@zoduvid.ezu/network/file-output-stream;1". Blocking; seekable.
// ioFlags are NSPR's PR_RDONLY, PR_WRONLY, PR_CREATE_FILE ... values.
#pragma once
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsStringAPI.h"

#define NS_IFILEINPUTSTREAM_IID {0x46f2429a, 0x71ad, 0x4d31, {0x93, 0xa0, 0xfc, 0x1d, 0x6c, 0x84, 0x49, 0xcb}}
#define NS_IFILEOUTPUTSTREAM_IID {0xd3ac81a9, 0xc65f, 0x41c4, {0xa9, 0xc4, 0x88, 0x84, 0xbd, 0xdc, 0xdc, 0xfc}}
#define NS_LOCALFILEINPUTSTREAM_CONTRACTID "@zoduvid.ezu/network/file-input-stream;1"
#define NS_LOCALFILEOUTPUTSTREAM_CONTRACTID "@zoduvid.ezu/network/file-output-stream;1"

class nsIFile;

class nsIFileInputStream : public nsIInputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFILEINPUTSTREAM_IID)
  // ioFlags -1 = PR_RDONLY; perm -1 = 0 (unused without PR_CREATE_FILE).
  enum : int32_t { DELETE_ON_CLOSE = 1 << 1, CLOSE_ON_EOF = 1 << 2};
  NS_IMETHOD Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) = 0;
  // The same over a native path, for code below the file layer.
  NS_IMETHOD InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) = 0;
};

class nsIFileOutputStream : public nsIOutputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFILEOUTPUTSTREAM_IID)
  // ioFlags -1 = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE; perm -1 = 0664.
  NS_IMETHOD Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) = 0;
  NS_IMETHOD InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) = 0;
  // Brings what was written to disk (Flush only hands it to the system).
  NS_IMETHOD Sync() = 0;
};
