// "@zoduvid.ezu/messengercompose/urlfetcher;1": downloads the data behind
// an attachment URL into a given file and stream, then calls a completion
// callback. The closure is the attachment handler the fetch is for.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIOutputStream;
class nsIURI;

#define NS_IURLFETCHER_IID {0x8b9e5ca7, 0x9f9d, 0x404d, {0x8b, 0x3a, 0xef, 0xe7, 0x4a, 0xc1, 0x04, 0x35}}
#define NS_URLFETCHER_CID {0x9984eda7, 0x55e6, 0x44e5, {0x92, 0x39, 0x43, 0xb4, 0xf1, 0xe6, 0x00, 0x9b}}
#define NS_URLFETCHER_CONTRACTID "@zoduvid.ezu/messengercompose/urlfetcher;1"

// Status, content type, charset, total size, error message (none), closure.
typedef nsresult (*nsAttachSaveCompletionCallback)(nsresult aStatus, const char* aContentType,
                                                   const char* aCharset, int32_t aTotalSize,
                                                   const PRUnichar* aMsg, void* aClosure);

class nsIURLFetcher : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURLFETCHER_IID)
  // For a stored message, where the caller drives the stream: the fetcher
  // is then the listener the data is given to.
  NS_IMETHOD Initialize(nsIFile* aFile, nsIOutputStream* aStream, nsAttachSaveCompletionCallback aCallback,
                        void* aClosure) = 0;
  // NS_ERROR_FAILURE when the URL cannot be opened.
  NS_IMETHOD FireURLRequest(nsIURI* aUrl, nsIFile* aFile, nsIOutputStream* aStream,
                            nsAttachSaveCompletionCallback aCallback, void* aClosure) = 0;
  NS_IMETHOD GetStillRunning(PRBool* aRunning) = 0;
  // Stops a running fetch: the request is cancelled with aStatus, the
  // stream closed, and the callback is not called any more (its closure
  // may be going away).
  NS_IMETHOD Cancel(nsresult aStatus) = 0;
};

// Registers the fetcher; part of the compose module's registration.
nsresult NS_RegisterURLFetcher();
