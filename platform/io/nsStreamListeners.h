// Small listeners: the synchronous listener, the tee and the loader.
#pragma once
#include <string>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIStreamListenerTee.h"
#include "nsIStreamLoader.h"
#include "nsISyncStreamListener.h"

// Keeps what arrives in a pipe; its input stream spins this thread's
// event loop while the pipe is empty and the request still runs.
class nsSyncStreamListener final : public nsISyncStreamListener, public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSIINPUTSTREAM
  NS_IMETHOD GetInputStream(nsIInputStream** aResult) override;
  nsresult Init();
  nsSyncStreamListener() = default;

 private:
  ~nsSyncStreamListener() = default;
  // Spins until the pipe holds data or the request ended.
  nsresult WaitForData();
  nsCOMPtr<nsIAsyncInputStream> mPipeIn;
  nsCOMPtr<nsIAsyncOutputStream> mPipeOut;
  nsresult mStatus = NS_OK;
  bool mDone = false;
};

class nsStreamListenerTee final : public nsIStreamListenerTee {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD Init(nsIStreamListener* aListener, nsIOutputStream* aSink) override;
  nsStreamListenerTee() = default;

 private:
  ~nsStreamListenerTee() = default;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsIOutputStream> mSink;
};

class nsStreamLoader final : public nsIStreamLoader {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD Init(nsIStreamLoaderObserver* aObserver) override;
  NS_IMETHOD GetNumBytesRead(uint32_t* aNumBytes) override;
  NS_IMETHOD GetRequest(nsIRequest** aRequest) override;
  nsStreamLoader() = default;

 private:
  ~nsStreamLoader() = default;
  nsCOMPtr<nsIStreamLoaderObserver> mObserver;
  nsCOMPtr<nsIRequest> mRequest;
  std::string mData;
};
