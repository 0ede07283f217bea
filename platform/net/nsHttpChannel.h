// The "http" and "https" channels: a GET through nsHttpExchange driven
// from the event loop of the thread that calls AsyncOpen. The listener
// hears OnStartRequest once the final response's headers are in (after at
// most five redirects within http/https), the body as it arrives, and
// OnStopRequest with the GET's status; a failure before any response
// still brings OnStartRequest first.
#pragma once
#include <memory>
#include "nsCOMPtr.h"
#include "nsHttpExchange.h"
#include "nsIHttpChannel.h"
#include "nsIInterfaceRequestor.h"
#include "nsIStreamListener.h"
#include "nsIThread.h"

class nsHttpChannel final : public nsIHttpChannel, public nsIInputStreamCallback, public nsIOutputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  NS_IMETHOD GetRequestMethod(nsACString& aMethod) override;
  NS_IMETHOD SetRequestMethod(const nsACString& aMethod) override;
  NS_IMETHOD GetResponseStatus(uint32_t* aStatus) override;
  NS_IMETHOD GetProxyHostPort(nsACString& aHost, int32_t* aPort) override;
  NS_DECL_NSIINPUTSTREAMCALLBACK
  NS_IMETHOD OnOutputStreamReady(nsIAsyncOutputStream* aStream) override;

  explicit nsHttpChannel(nsIURI* aURI);

 private:
  ~nsHttpChannel();
  nsresult Connect();
  void WaitForInput();
  // Ends the request once: the listener's OnStopRequest, the load group.
  void Finish(nsresult aStatus);
  void Start();

  nsCOMPtr<nsIURI> mURI;
  nsCOMPtr<nsIURI> mOriginalURI;
  nsCOMPtr<nsISupports> mOwner;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mListenerContext;
  nsCOMPtr<nsIThread> mThread;
  nsCOMPtr<nsISupports> mSecurityInfo;
  std::unique_ptr<nsHttpExchange> mExchange;
  nsHttpGetLimits mLimits;
  nsCString mContentType;
  nsCString mContentCharset;
  int32_t mContentLength = -1;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  nsresult mStatus = NS_OK;
  size_t mRequestSent = 0;
  uint64_t mOffset = 0;
  uint32_t mRedirects = 0;
  uint32_t mSuspended = 0;
  uint32_t mResponseStatus = 0;  // of the final response, 0 before it
  bool mOpened = false;
  bool mStarted = false;
  bool mDone = false;
  bool mInCallback = false;
};
