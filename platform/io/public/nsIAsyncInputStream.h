// Non-blocking input with readiness callbacks.
#pragma once
#include "nsIInputStream.h"

#define NS_IASYNCINPUTSTREAM_IID {0x1654f985, 0xcb41, 0x47e4, {0x84, 0x2b, 0x4c, 0xfa, 0x25, 0x95, 0x8f, 0x05}}
#define NS_IINPUTSTREAMCALLBACK_IID {0x8c4079b7, 0xf1f9, 0x45a0, {0x95, 0xd9, 0x18, 0xdb, 0xeb, 0xa7, 0x42, 0x9a}}

class nsIEventTarget;
class nsIAsyncInputStream;

class nsIInputStreamCallback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINPUTSTREAMCALLBACK_IID)
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) = 0;
};
#define NS_DECL_NSIINPUTSTREAMCALLBACK NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override;

class nsIAsyncInputStream : public nsIInputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IASYNCINPUTSTREAM_IID)
  enum : uint32_t { WAIT_CLOSURE_ONLY = 1 };
  // Closes with a reason; readers then get aStatus (NS_OK counts as
  // NS_BASE_STREAM_CLOSED).
  NS_IMETHOD CloseWithStatus(nsresult aStatus) = 0;
  // Calls aCallback once, when the stream is readable or closed (or with
  // WAIT_CLOSURE_ONLY only when closed), on aTarget or, when null, on the
  // thread where the state changed. A later AsyncWait replaces an earlier
  // one; a null callback cancels.
  NS_IMETHOD AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags, uint32_t aRequestedCount,
                       nsIEventTarget* aTarget) = 0;
};
#define NS_DECL_NSIASYNCINPUTSTREAM                                                                       \
  NS_IMETHOD CloseWithStatus(nsresult aStatus) override;                                                  \
  NS_IMETHOD AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags, uint32_t aRequestedCount,      \
                       nsIEventTarget* aTarget) override;
