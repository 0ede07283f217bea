// Downloads the data behind an attachment URL into a file, a block at a
// time (never the whole body in memory), then reports the status, type,
// charset and size to its caller. Main thread.
#pragma once
#include <cstdint>
#include "nsCOMPtr.h"
#include "nsIStreamListener.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIOutputStream;
class nsIURI;

// Status, content type, charset, total size, error message (none), closure.
typedef nsresult (*nsAttachSaveCompletionCallback)(nsresult aStatus, const char* aContentType,
                                                   const char* aCharset, int32_t aTotalSize,
                                                   const PRUnichar* aMsg, void* aClosure);

class nsURLFetcher final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  nsURLFetcher();
  // For a stored message, where the caller drives the stream.
  nsresult Initialize(nsIFile* aFile, nsIOutputStream* aStream, nsAttachSaveCompletionCallback aCallback,
                      void* aClosure);
  nsresult FireURLRequest(nsIURI* aUrl, nsIFile* aFile, nsIOutputStream* aStream,
                          nsAttachSaveCompletionCallback aCallback, void* aClosure);
  bool StillRunning() const { return mStillRunning; }
  int64_t TotalWritten() const { return mTotalWritten; }

 private:
  ~nsURLFetcher();
  nsCOMPtr<nsIOutputStream> mOutStream;
  nsCOMPtr<nsIFile> mLocalFile;
  nsCString mContentType, mCharset;
  int64_t mTotalWritten = 0;
  nsAttachSaveCompletionCallback mCallback = nullptr;
  void* mClosure = nullptr;
  bool mOnStopRequestProcessed = false, mStillRunning = false, mGotInfo = false;
};
