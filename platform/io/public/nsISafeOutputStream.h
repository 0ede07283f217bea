// "@zoduvid.ezu/network/safe-file-output-stream;1": an nsIFileOutputStream
// that writes to a temporary file beside the target; Finish flushes it,
// syncs it to disk and renames it over the target. A failed write, a
// Close without Finish, or release without either leaves the target as
// it was (the temporary file is removed).
#pragma once
#include "nsIFileStreams.h"

#define NS_ISAFEOUTPUTSTREAM_IID {0x68648d2f, 0x26c1, 0x4c71, {0x86, 0xa7, 0x89, 0xd3, 0x38, 0xb9, 0x5b, 0xcc}}
#define NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID "@zoduvid.ezu/network/safe-file-output-stream;1"

class nsISafeOutputStream : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISAFEOUTPUTSTREAM_IID)
  // Fails (and leaves the target) when any earlier write failed.
  NS_IMETHOD Finish() = 0;
};
