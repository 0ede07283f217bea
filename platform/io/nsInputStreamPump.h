// The input stream pump. Lives on the thread that called AsyncRead; every
// listener call and every nsIRequest call happens there.
//
//   IDLE -AsyncRead-> START [OnStartRequest] -> TRANSFER [OnDataAvailable]*
//     -> STOP [OnStopRequest] -> DONE
//   Cancel: status set, the next turn goes to STOP.
// Each listener call runs from its own event; an async stream is waited on
// with AsyncWait, any other stream gets the next turn dispatched.
#pragma once
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIEventTarget.h"
#include "nsIInputStreamPump.h"
#include "nsILoadGroup.h"
#include "nsIStreamListener.h"

class nsInputStreamPump final : public nsIInputStreamPump {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_IMETHOD Init(nsIInputStream* aStream, int64_t aStreamPos, int64_t aStreamLen, uint32_t aSegmentSize,
                  uint32_t aSegmentCount, PRBool aCloseWhenDone) override;
  NS_IMETHOD AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) override;

  nsInputStreamPump() = default;
  // A turn of the state machine; aSeq tells stale wake-ups apart.
  void OnTurn(uint64_t aSeq);

  static constexpr uint32_t kDefaultSegment = 32 * 1024;

 private:
  ~nsInputStreamPump() = default;
  enum class State : uint8_t { kIdle, kStart, kTransfer, kStop, kDone };
  void EnsureWaiting();
  State OnStateTransfer();
  void OnStateStop();

  nsCOMPtr<nsIInputStream> mStream;
  nsCOMPtr<nsIAsyncInputStream> mAsyncStream;  // when mStream is one
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mContext;
  nsCOMPtr<nsIEventTarget> mTarget;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  int64_t mStreamPos = -1;
  int64_t mStreamLen = -1;
  uint64_t mDelivered = 0;  // bytes the listener has read
  uint32_t mSegmentSize = kDefaultSegment;
  bool mCloseWhenDone = false;
  State mState = State::kIdle;
  nsresult mStatus = NS_OK;
  uint32_t mSuspendCount = 0;
  bool mWaiting = false;
  uint64_t mWaitSeq = 0;
};
