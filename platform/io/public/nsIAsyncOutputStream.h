// Non-blocking output with readiness callbacks.
#pragma once
#include "nsIOutputStream.h"

#define NS_IASYNCOUTPUTSTREAM_IID {0xd159bc4d, 0x12ec, 0x4d51, {0x86, 0xf0, 0xcc, 0x13, 0x41, 0x3c, 0xa7, 0xfb}}
#define NS_IOUTPUTSTREAMCALLBACK_IID {0xbcea6f39, 0x8d49, 0x464a, {0xb9, 0x35, 0xff, 0x0e, 0x85, 0x2d, 0xac, 0xf3}}

class nsIEventTarget;
class nsIAsyncOutputStream;

class nsIOutputStreamCallback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOUTPUTSTREAMCALLBACK_IID)
  NS_IMETHOD OnOutputStreamReady(nsIAsyncOutputStream* aStream) = 0;
};
#define NS_DECL_NSIOUTPUTSTREAMCALLBACK NS_IMETHOD OnOutputStreamReady(nsIAsyncOutputStream* aStream) override;

class nsIAsyncOutputStream : public nsIOutputStream {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IASYNCOUTPUTSTREAM_IID)
  enum : uint32_t { WAIT_CLOSURE_ONLY = 1 };
  // Closes with a reason; writers then get aStatus (NS_OK counts as
  // NS_BASE_STREAM_CLOSED). A reader of the other end sees the end of the
  // data on NS_OK and aStatus otherwise.
  NS_IMETHOD CloseWithStatus(nsresult aStatus) = 0;
  // Calls aCallback once, when the stream can take bytes or is closed, on
  // aTarget or, when null, on the thread where the state changed.
  NS_IMETHOD AsyncWait(nsIOutputStreamCallback* aCallback, uint32_t aFlags, uint32_t aRequestedCount,
                       nsIEventTarget* aTarget) = 0;
};
#define NS_DECL_NSIASYNCOUTPUTSTREAM                                                                      \
  NS_IMETHOD CloseWithStatus(nsresult aStatus) override;                                                  \
  NS_IMETHOD AsyncWait(nsIOutputStreamCallback* aCallback, uint32_t aFlags, uint32_t aRequestedCount,     \
                       nsIEventTarget* aTarget) override;
