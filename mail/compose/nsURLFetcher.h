// Downloads the data behind an attachment URL into a file, a block at a
// time (never the whole body in memory), then reports the status, type,
// charset and size to its caller. It is its own content listener: the
// type the channel announces decides whether a stream converter goes in
// front of the file. Main thread.
#pragma once
#include <cstdint>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIInterfaceRequestor.h"
#include "nsIStreamListener.h"
#include "nsIURILoader.h"
#include "nsIURLFetcher.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsURLFetcher final : public nsIURLFetcher,
                           public nsIStreamListener,
                           public nsIURIContentListener,
                           public nsIInterfaceRequestor,
                           public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSIINTERFACEREQUESTOR

  nsURLFetcher();

  NS_IMETHOD Initialize(nsIFile* aFile, nsIOutputStream* aStream, nsAttachSaveCompletionCallback aCallback,
                        void* aClosure) override;
  NS_IMETHOD FireURLRequest(nsIURI* aUrl, nsIFile* aFile, nsIOutputStream* aStream,
                            nsAttachSaveCompletionCallback aCallback, void* aClosure) override;
  NS_IMETHOD GetStillRunning(PRBool* aRunning) override;
  NS_IMETHOD Cancel(nsresult aStatus) override;

  // nsIURIContentListener
  NS_IMETHOD OnStartURIOpen(nsIURI* aURI, PRBool* aAbortOpen) override;
  NS_IMETHOD DoContent(const char* aContentType, PRBool aIsContentPreferred, nsIRequest* aRequest,
                       nsIStreamListener** aContentHandler, PRBool* aAbortProcess) override;
  NS_IMETHOD IsPreferred(const char* aContentType, char** aDesiredContentType, PRBool* aCanHandle) override;
  NS_IMETHOD CanHandleContent(const char* aContentType, PRBool aIsContentPreferred, char** aDesiredContentType,
                              PRBool* aCanHandle) override;
  NS_IMETHOD GetLoadCookie(nsISupports** aLoadCookie) override;
  NS_IMETHOD SetLoadCookie(nsISupports* aLoadCookie) override;
  NS_IMETHOD GetParentContentListener(nsIURIContentListener** aParent) override;
  NS_IMETHOD SetParentContentListener(nsIURIContentListener* aParent) override;

  bool StillRunning() const { return mStillRunning; }
  int64_t TotalWritten() const { return mTotalWritten; }
  const nsCString& LocalFileSpec() const { return mLocalFileSpec; }

  // The converted stream's end (the helper consumer behind a converter).
  nsresult InsertConverterStop(nsIRequest* aRequest, nsresult aStatus);
  nsresult WriteData(nsIRequest* aRequest, nsIInputStream* aStream, uint32_t aCount);

 private:
  ~nsURLFetcher() override;
  void TakeChannelInfo(nsIRequest* aRequest);
  nsresult Finish(nsresult aStatus);

  nsCOMPtr<nsIOutputStream> mOutStream;
  nsCOMPtr<nsIFile> mLocalFile;
  nsCString mLocalFileSpec;
  nsCString mContentType, mCharset;
  nsCString mConverterContentType;  // the type a converter was put in front of
  int64_t mTotalWritten = 0;
  nsAttachSaveCompletionCallback mCallback = nullptr;
  void* mClosure = nullptr;
  bool mOnStopRequestProcessed = false, mStillRunning = false, mGotInfo = false;
  bool mConverterStopped = false;
  // Where the channel's data goes when a converter stands in between.
  nsCOMPtr<nsIStreamListener> mConverter;
  nsCOMPtr<nsISupports> mLoadCookie;
  nsCOMPtr<nsIRequest> mRequest;
  std::vector<char> mBuffer;
};
