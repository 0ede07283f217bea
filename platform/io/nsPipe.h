// The pipe: a bounded (or unbounded) queue of fixed-size segments between
// an input end and an output end. One reader thread and one writer thread
// at a time; the two may differ. Each end closes its side when released.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIPipe.h"

struct nsPipeState;
class nsPipeInputStream;
class nsPipeOutputStream;

class nsPipe final : public nsIPipe {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(PRBool aNonBlockingInput, PRBool aNonBlockingOutput, uint32_t aSegmentSize,
                  uint32_t aSegmentCount, void* aSegmentAllocator) override;
  NS_IMETHOD GetInputStream(nsIAsyncInputStream** aResult) override;
  NS_IMETHOD GetOutputStream(nsIAsyncOutputStream** aResult) override;
  nsPipe() = default;

 private:
  ~nsPipe() = default;
  nsCOMPtr<nsIAsyncInputStream> mInput;
  nsCOMPtr<nsIAsyncOutputStream> mOutput;
};

class nsPipeInputStream final : public nsIAsyncInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_DECL_NSIASYNCINPUTSTREAM
  explicit nsPipeInputStream(std::shared_ptr<nsPipeState> aState) : mState(std::move(aState)) {}

 private:
  ~nsPipeInputStream();
  std::shared_ptr<nsPipeState> mState;
};

class nsPipeOutputStream final : public nsIAsyncOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  NS_DECL_NSIASYNCOUTPUTSTREAM
  explicit nsPipeOutputStream(std::shared_ptr<nsPipeState> aState) : mState(std::move(aState)) {}

 private:
  ~nsPipeOutputStream();
  std::shared_ptr<nsPipeState> mState;
};
