// The connection a line protocol talks over: a socket transport opened
// plain, "ssl" or "starttls", whose input arrives on the main thread and
// whose output is written as it is; posting a message file puts it into
// SMTP's DATA form (CRLF line ends, dot-stuffing, the final "." line).
// The protocol base of the mail foundations will take its place.
#pragma once
#include <prio.h>
#include <algorithm>
#include <cstring>
#include <string>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIInterfaceRequestor;
class nsIOutputStream;
class nsISocketTransport;

class nsLineSocketSink {
 public:
  // aCount bytes can be read from aStream now; what is left stays there
  // for the next call.
  virtual void OnSocketData(nsIInputStream* aStream, uint32_t aCount) = 0;
  // The connection ended: NS_OK for a clean close by the peer.
  virtual void OnSocketStop(nsresult aStatus) = 0;
 protected:
  virtual ~nsLineSocketSink() = default;
};

// What was read from the socket and not yet taken. The socket's own
// Available counts only what a TLS layer has decrypted, so the connection
// reads and keeps the bytes here.
class nsPendingInput final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Available(uint32_t* aAvailable) override {
    *aAvailable = uint32_t(mData.size() - mStart);
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override {
    uint32_t n = std::min<uint32_t>(aCount, uint32_t(mData.size() - mStart));
    memcpy(aBuf, mData.data() + mStart, n);
    mStart += n;
    *aReadCount = n;
    if (mStart == mData.size()) {
      mData.clear();
      mStart = 0;
    }
    return n ? NS_OK : NS_BASE_STREAM_WOULD_BLOCK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  void Append(const char* aData, uint32_t aLength) { mData.append(aData, aLength); }
  uint32_t Size() const { return uint32_t(mData.size() - mStart); }

 private:
  ~nsPendingInput() = default;
  std::string mData;
  size_t mStart = 0;
};

class nsLineSocketConnection final : public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override;

  nsLineSocketConnection() = default;
  // aSocketType null for plain. aTimeout: read/write seconds; connecting
  // may take 60 more. Failures to connect come from the first read.
  nsresult Open(const nsACString& aHost, int32_t aPort, const char* aSocketType,
                nsIInterfaceRequestor* aCallbacks, uint32_t aTimeout);
  // Input is handed to aSink (held weakly: it must Close before it goes).
  nsresult StartReading(nsLineSocketSink* aSink);
  nsresult Write(const nsACString& aData);
  // *aBytes: the bytes of the file read.
  nsresult PostMessageFile(nsIFile* aFile, uint64_t* aBytes);
  nsresult StartTLS();
  nsresult GetSelfAddr(PRNetAddr* aAddr);
  bool IsOpen() const { return mOpen; }
  // Bytes read from the socket that the sink has not taken yet.
  uint32_t PendingBytes() const;
  void Close(nsresult aReason);

 private:
  ~nsLineSocketConnection();
  nsresult WaitForInput();

  nsCOMPtr<nsISocketTransport> mTransport;
  nsCOMPtr<nsIAsyncInputStream> mInput;
  nsCOMPtr<nsIOutputStream> mOutput;
  nsRefPtr<nsPendingInput> mPending;
  nsLineSocketSink* mSink = nullptr;
  bool mOpen = false;
};
