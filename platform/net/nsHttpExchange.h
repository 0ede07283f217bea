// One HTTP/1.1 GET exchange, shared by the blocking NS_HttpGet and the
// asynchronous http channel: the request text, the transport it goes over,
// the response framing (libhttp-parser) with its caps, and where a redirect
// leads. Whoever drives it moves the bytes.
#pragma once
#include <http_parser.h>
#include <string>
#include "nsCOMPtr.h"
#include "nsHttpGet.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsISocketTransport.h"
#include "nsIURI.h"

class nsHttpExchange {
 public:
  // aCapBody false: the final response's body is the reader's to bound
  // (it is streamed, not held); a redirect's always counts against the cap.
  explicit nsHttpExchange(const nsHttpGetLimits& aLimits, bool aCapBody = true);
  nsHttpExchange(const nsHttpExchange&) = delete;
  nsHttpExchange& operator=(const nsHttpExchange&) = delete;

  // Builds the request for aURI (http or https) and opens its transport;
  // aBlocking gives blocking streams, else asynchronous ones.
  nsresult Open(nsIURI* aURI, bool aBlocking, nsIInterfaceRequestor* aCallbacks = nullptr);
  const std::string& Request() const { return mRequest; }
  nsISocketTransport* Transport() const { return mTransport; }
  nsIInputStream* Input() const { return mIn; }
  nsIOutputStream* Output() const { return mOut; }
  void Close(nsresult aReason);

  // Response bytes as they come; aCount 0 tells the end of the stream.
  // Fails with the error the whole GET ends with.
  nsresult Feed(const char* aData, uint32_t aCount);
  bool HeadersDone() const { return mHeadersDone; }
  bool Complete() const { return mComplete; }
  // A redirect's target as sent (empty when the response is no redirect).
  const std::string& Location() const { return mLocation; }
  bool IsRedirect() const { return mRedirect; }
  uint32_t Status() const { return mStatus; }
  const std::string& ContentType() const { return mContentType; }
  // The declared length, -1 without one.
  int64_t ContentLength() const { return mContentLength; }
  // Body bytes fed since the last call (never a redirect's).
  std::string& Body() { return mBody; }

  // The URL a redirect from aFrom to aLocation leads to; fails unless it
  // is a web URL again.
  static nsresult RedirectTarget(nsIURI* aFrom, const std::string& aLocation, nsIURI** aResult);
  static bool IsWeb(nsIURI* aURI, bool* aSecure);

 private:
  static int OnHeaderField(http_parser* p, const char* at, size_t len);
  static int OnHeaderValue(http_parser* p, const char* at, size_t len);
  static int OnHeadersComplete(http_parser* p);
  static int OnBody(http_parser* p, const char* at, size_t len);
  static int OnMessageComplete(http_parser* p);
  void EndHeader();

  nsHttpGetLimits mLimits;
  std::string mRequest;
  nsCOMPtr<nsISocketTransport> mTransport;
  nsCOMPtr<nsIInputStream> mIn;
  nsCOMPtr<nsIOutputStream> mOut;
  http_parser mParser;
  http_parser_settings mSettings;
  std::string mField, mValue, mLocation, mContentType, mBody;
  bool mCapBody;
  bool mInValue = false;
  bool mHeadersDone = false;
  bool mComplete = false;
  bool mTooBig = false;
  bool mRedirect = false;
  uint32_t mStatus = 0;
  int64_t mContentLength = -1;
  uint64_t mBodyBytes = 0;  // kept or not, under the same cap
};

// "mailnews.tcptimeout" in seconds (1 s to a day), else 100.
uint32_t NS_HttpTimeoutPref();
