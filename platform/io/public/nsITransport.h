// A data path that hands out streams (file range, socket). Implemented by
// the stream transport service here and the socket transport in net.
#pragma once
#include "nsISupports.h"

#define NS_ITRANSPORT_IID {0x4634d81d, 0x696c, 0x4909, {0xac, 0x05, 0x0a, 0xa7, 0x96, 0xe6, 0x27, 0x1a}}
#define NS_ITRANSPORTEVENTSINK_IID {0x5ab3fd9c, 0x3303, 0x45b7, {0x89, 0xe4, 0x94, 0xaf, 0x93, 0xd6, 0x8c, 0x95}}

class nsIInputStream;
class nsIOutputStream;
// Pointers are all this header needs of these types; a file that calls the streams or the event
// target has to include their headers itself.
class nsIEventTarget;
class nsITransport;

// Hears how a transport is getting on. The STATUS_ codes of nsITransport arrive as aStatus with
// the top bit set (0x804B0008), the bit that marks an nsresult as a failure, so NS_FAILED(aStatus)
// is true for ordinary progress. Compare with the constants instead.
class nsITransportEventSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSPORTEVENTSINK_IID)
  NS_IMETHOD OnTransportStatus(nsITransport* aTransport, nsresult aStatus, uint64_t aProgress,
                               uint64_t aProgressMax) = 0;
};
// Repeats the declaration above with override, so a changed signature must be changed here too or
// implementing classes stop compiling.
#define NS_DECL_NSITRANSPORTEVENTSINK                                                                 \
  NS_IMETHOD OnTransportStatus(nsITransport* aTransport, nsresult aStatus, uint64_t aProgress,          \
                               uint64_t aProgressMax) override;

class nsITransport : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITRANSPORT_IID)
  // Without OPEN_BLOCKING the stream is an nsIAsyncInputStream /
  // nsIAsyncOutputStream.
  enum : uint32_t { OPEN_BLOCKING = 1 << 0, OPEN_UNBUFFERED = 1 << 1 };
  // Status codes passed to the event sink.
  enum : nsresult { STATUS_READING = 0x804B0008, STATUS_WRITING = 0x804B0009 };
  // aFlags is a bit set: OPEN_BLOCKING | OPEN_UNBUFFERED is 3. The result is typed as the plain
  // stream in either mode, so a caller that wants to wait asynchronously must query it for the
  // async interface.
  NS_IMETHOD OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                             nsIInputStream** aResult) = 0;
  NS_IMETHOD OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                              nsIOutputStream** aResult) = 0;
  NS_IMETHOD Close(nsresult aReason) = 0;
  // aTarget null = the thread where the event happens.
  NS_IMETHOD SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) = 0;
};
// Covers the four methods of nsITransport only; the implementing class still declares its
// nsISupports methods, for instance with NS_DECL_ISUPPORTS.
#define NS_DECL_NSITRANSPORT                                                                                \
  NS_IMETHOD OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,                \
                             nsIInputStream** aResult) override;                                            \
  NS_IMETHOD OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,               \
                              nsIOutputStream** aResult) override;                                          \
  NS_IMETHOD Close(nsresult aReason) override;                                                              \
  NS_IMETHOD SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) override;
