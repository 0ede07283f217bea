#include <algorithm>
#include <memory>

#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIFile.h"
#include "nsIInputStreamPump.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPipe.h"
#include "nsIThread.h"
#include "nsMsgProtocol.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"

namespace {
constexpr uint32_t kMaxSocketWrite = 4096;
constexpr uint32_t kPipeSegmentSize = 1024;
constexpr uint32_t kPipeSegments = 8;
// A turn writes what the file gives in one read: fewer trips through
// the event loop and the socket thread for every piece of the file.
constexpr uint32_t kPostReadSize = 256 * 1024;
constexpr uint32_t kWritesPerTurn = kPostReadSize / kMaxSocketWrite;
constexpr uint32_t kPostCopySize = 64 * 1024;
}  // namespace

// Moves what the pipe holds into the socket whenever the socket can take
// it, at most 4096 bytes per write.
class nsMsgProtocolStreamProvider final : public nsIOutputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  nsMsgProtocolStreamProvider(nsMsgAsyncWriteProtocol* aProtocol, nsIEventTarget* aThread)
      : mProtocol(aProtocol), mThread(aThread) {}
  void Detach() { mProtocol = nullptr; }
  nsIEventTarget* Thread() const { return mThread; }

  NS_IMETHOD OnOutputStreamReady(nsIAsyncOutputStream* aStream) override {
    if (!mProtocol) return NS_OK;
    nsCOMPtr<nsIStreamListener> keepAlive(mProtocol);
    nsRefPtr<nsMsgProtocolStreamProvider> self(this);  // the protocol may let go of us
    // Several writes of at most 4096 bytes while the socket takes them
    // whole: a wait between each would cost a trip through the socket
    // thread for every 4 KiB.
    for (uint32_t turn = 0; turn < kWritesPerTurn; turn++) {
      if (mCarryOffset == mCarryLength) {
        mCarryOffset = mCarryLength = 0;
        uint32_t avail = 0;
        nsresult rv = mProtocol->mInStream ? mProtocol->mInStream->Available(&avail) : NS_BASE_STREAM_CLOSED;
        if (NS_FAILED(rv) || !avail) {
          mProtocol->mSuspendedWrite = true;
          if (mProtocol->mCloseWhenWritten) mProtocol->CloseSocket();
          return NS_OK;
        }
        rv = mProtocol->mInStream->Read(mCarry, std::min<uint32_t>(avail, kMaxSocketWrite), &mCarryLength);
        if (NS_FAILED(rv) || !mCarryLength) {
          mCarryLength = 0;
          mProtocol->mSuspendedWrite = true;
          return NS_OK;
        }
      }
      uint32_t written = 0;
      nsresult rv = aStream->Write(mCarry + mCarryOffset, mCarryLength - mCarryOffset, &written);
      if (rv == NS_BASE_STREAM_WOULD_BLOCK) return aStream->AsyncWait(this, 0, 0, mThread);
      // Any other failure ends the connection; the reading side reports it.
      if (NS_FAILED(rv)) return rv;
      mCarryOffset += written;
      if (mProtocol->InPostMode()) mProtocol->UnblockPostReader();
      if (!mProtocol) return NS_OK;
      mProtocol->UpdateProgress(written);
      if (mCarryOffset < mCarryLength) break;  // the socket is full for now
    }
    return aStream->AsyncWait(this, 0, 0, mThread);
  }

 private:
  ~nsMsgProtocolStreamProvider() = default;
  nsMsgAsyncWriteProtocol* mProtocol;  // cleared by the protocol when it lets go
  nsCOMPtr<nsIEventTarget> mThread;
  char mCarry[kMaxSocketWrite];
  uint32_t mCarryLength = 0;
  uint32_t mCarryOffset = 0;
};
NS_IMPL_ISUPPORTS(nsMsgProtocolStreamProvider, nsIOutputStreamCallback)

// Reads the file being posted and hands it to the protocol piece by piece.
class nsMsgFilePostHelper final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgFilePostHelper(nsMsgAsyncWriteProtocol* aProtocol) : mProtocol(aProtocol) {}
  void Detach() { mProtocol = nullptr; }

  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    if (!mProtocol) return NS_BINDING_ABORTED;
    return mProtocol->ProcessIncomingPostData(aStream, aCount);
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    if (!mProtocol) return NS_OK;
    nsCOMPtr<nsIStreamListener> keepAlive(mProtocol);
    return mProtocol->PostFileRead(aStatus);
  }

 private:
  ~nsMsgFilePostHelper() = default;
  nsMsgAsyncWriteProtocol* mProtocol;
};
NS_IMPL_ISUPPORTS(nsMsgFilePostHelper, nsIStreamListener, nsIRequestObserver)

nsMsgAsyncWriteProtocol::nsMsgAsyncWriteProtocol(nsIURI* aURL) : nsMsgProtocol(aURL) {}

nsMsgAsyncWriteProtocol::~nsMsgAsyncWriteProtocol() {
  if (mProvider) mProvider->Detach();
  DetachPostHelper();
}

void nsMsgAsyncWriteProtocol::DetachPostHelper() {
  if (mFilePostHelper) mFilePostHelper->Detach();
  mFilePostHelper = nullptr;
  if (mPostRequest) mPostRequest->Cancel(NS_BINDING_ABORTED);
  mPostRequest = nullptr;
}

NS_IMETHODIMP nsMsgAsyncWriteProtocol::Cancel(nsresult aStatus) {
  nsresult rv = NS_OK;
  if (m_request) rv = m_request->Cancel(aStatus);
  if (mAsyncOutStream) mAsyncOutStream->CloseWithStatus(NS_BINDING_ABORTED);
  return rv;
}

nsresult nsMsgAsyncWriteProtocol::SetupTransportState() {
  if (!m_transport || m_outputStream) return NS_OK;
  nsresult rv = NS_NewPipe2(getter_AddRefs(mInStream), getter_AddRefs(mPipeOut), PR_TRUE, PR_TRUE, kPipeSegmentSize,
                            kPipeSegments);
  if (NS_FAILED(rv)) return rv;
  m_outputStream = mPipeOut;

  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  mProviderThread = current;
  mProvider = new nsMsgProtocolStreamProvider(this, current);

  nsCOMPtr<nsIOutputStream> stream;
  rv = m_transport->OpenOutputStream(nsITransport::OPEN_UNBUFFERED, 0, 0, getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  mAsyncOutStream = do_QueryInterface(stream, &rv);
  if (NS_FAILED(rv)) return rv;
  return mAsyncOutStream->AsyncWait(mProvider, 0, 0, mProviderThread);
}

void nsMsgAsyncWriteProtocol::CloseSocketWhenWritten() {
  if (!mProvider || !mAsyncOutStream) {
    CloseSocket();
    return;
  }
  mCloseWhenWritten = true;
  // Hand the socket what it takes now (a last command is short); whatever
  // it does not take follows as it drains. The provider closes once the
  // pipe is empty.
  for (int turn = 0; turn < 64 && mProvider && mAsyncOutStream && mCloseWhenWritten; turn++) {
    uint64_t before = mNumBytesPosted;
    nsCOMPtr<nsMsgProtocolStreamProvider> provider = mProvider;
    provider->OnOutputStreamReady(mAsyncOutStream);
    if (mNumBytesPosted == before) break;
  }
}

void nsMsgAsyncWriteProtocol::ArmProvider() {
  if (!mSuspendedWrite || !mAsyncOutStream || !mProvider) return;
  mSuspendedWrite = false;
  mAsyncOutStream->AsyncWait(mProvider, 0, 0, mProviderThread);
}

nsresult nsMsgAsyncWriteProtocol::SendData(nsIURI*, const char* aData, DataLogging aLogging) {
  NS_ENSURE_ARG(aData);
  if (!mPipeOut) return NS_ERROR_NULL_POINTER;
  LogSend(aData, aLogging);
  uint32_t length = uint32_t(strlen(aData));
  uint32_t written = 0;
  nsresult rv = mPipeOut->Write(aData, length, &written);
  if (written) ArmProvider();
  if (NS_FAILED(rv)) return rv;
  return written == length ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsMsgAsyncWriteProtocol::PostMessage(nsIURI*, nsIFile* aFile) {
  NS_ENSURE_ARG(aFile);
  if (!mPipeOut) return NS_ERROR_NULL_POINTER;
  if (mPostMode) return NS_ERROR_IN_PROGRESS;
  nsCOMPtr<nsIInputStream> stream;
  nsresult rv = NS_NewLocalFileInputStream(getter_AddRefs(stream), aFile);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStreamPump> pump;
  rv = NS_NewInputStreamPump(getter_AddRefs(pump), stream, -1, -1, kPostReadSize, 0, PR_TRUE);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsMsgFilePostHelper> helper = new nsMsgFilePostHelper(this);
  rv = pump->AsyncRead(helper, nullptr);
  if (NS_FAILED(rv)) {
    helper->Detach();
    return rv;
  }
  mFilePostHelper = helper;
  mPostRequest = pump;
  mNumBytesPosted = 0;
  mFilePostSize = 0;
  aFile->GetFileSize(&mFilePostSize);
  mStuffer = nsMsgDotStuffer();
  mPostPending.clear();
  mPostPendingOffset = 0;
  mPostFileDone = false;
  mTerminatorQueued = false;
  mPostReadSuspended = false;
  mPostMode = true;
  return NS_OK;
}

nsresult nsMsgAsyncWriteProtocol::WritePending() {
  if (!mPipeOut) return NS_ERROR_NULL_POINTER;
  bool wrote = false;
  nsresult rv = NS_OK;
  while (mPostPendingOffset < mPostPending.size()) {
    uint32_t written = 0;
    rv = mPipeOut->Write(mPostPending.data() + mPostPendingOffset, uint32_t(mPostPending.size() - mPostPendingOffset),
                         &written);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
      rv = NS_OK;
      break;
    }
    if (NS_FAILED(rv)) break;
    if (!written) break;
    mPostPendingOffset += written;
    wrote = true;
  }
  if (mPostPendingOffset == mPostPending.size()) {
    mPostPending.clear();
    mPostPendingOffset = 0;
  }
  if (wrote) ArmProvider();
  return rv;
}

nsresult nsMsgAsyncWriteProtocol::ProcessIncomingPostData(nsIInputStream* aStream, uint32_t aCount) {
  if (!mPostMode) return NS_BINDING_ABORTED;
  std::unique_ptr<char[]> buffer(new char[kPostCopySize]);
  while (aCount) {
    uint32_t read = 0;
    nsresult rv = aStream->Read(buffer.get(), std::min<uint32_t>(aCount, kPostCopySize), &read);
    if (NS_FAILED(rv)) return rv;
    if (!read) break;
    mStuffer.Append(buffer.get(), read, mPostPending);
    aCount -= read;
  }
  nsresult rv = WritePending();
  if (NS_FAILED(rv)) return rv;
  if (!mPostPending.empty() && !mPostReadSuspended && mPostRequest) {
    // The pipe is full: read the file on once the socket took some.
    mPostReadSuspended = true;
    mPostRequest->Suspend();
  }
  return NS_OK;
}

nsresult nsMsgAsyncWriteProtocol::UnblockPostReader() {
  if (!mPostMode) return NS_OK;
  nsresult rv = WritePending();
  if (NS_FAILED(rv)) return rv;
  if (!mPostPending.empty()) return NS_OK;
  if (!mPostFileDone) {
    if (mPostReadSuspended && mPostRequest) {
      mPostReadSuspended = false;
      mPostRequest->Resume();
    }
    return NS_OK;
  }
  if (!mTerminatorQueued) {
    mTerminatorQueued = true;
    mStuffer.Finish(mPostPending);
    return UnblockPostReader();
  }
  mPostMode = false;
  return NS_OK;
}

nsresult nsMsgAsyncWriteProtocol::PostFileRead(nsresult aStatus) {
  if (mFilePostHelper) mFilePostHelper->Detach();
  mFilePostHelper = nullptr;
  mPostRequest = nullptr;
  mPostFileDone = true;
  if (NS_FAILED(aStatus) && aStatus != NS_BINDING_ABORTED) {
    // A cut file must not go out as a whole message: no terminator, the
    // connection ends with the read's failure.
    mPostMode = false;
    mPostPending.clear();
    mPostPendingOffset = 0;
    if (m_request) m_request->Cancel(aStatus);
    return NS_OK;
  }
  if (aStatus == NS_BINDING_ABORTED) {
    mPostMode = false;
    return NS_OK;
  }
  return UnblockPostReader();
}

void nsMsgAsyncWriteProtocol::UpdateProgress(uint32_t aNewBytes) {
  mNumBytesPosted += aNewBytes;
  if (!mPostMode || mFilePostSize <= 0) return;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_url);
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  if (mailUrl) mailUrl->GetStatusFeedback(getter_AddRefs(feedback));
  if (!feedback) return;
  uint64_t percent = std::min<uint64_t>(100, mNumBytesPosted * 100 / uint64_t(mFilePostSize));
  feedback->ShowProgress(int32_t(percent));
}

nsresult nsMsgAsyncWriteProtocol::CloseSocket() {
  if (mAsyncOutStream) mAsyncOutStream->CloseWithStatus(NS_BINDING_ABORTED);
  nsresult rv = nsMsgProtocol::CloseSocket();
  DetachPostHelper();
  mPostMode = false;
  if (mProvider) mProvider->Detach();
  mProvider = nullptr;
  mProviderThread = nullptr;
  mAsyncOutStream = nullptr;
  mPipeOut = nullptr;
  mInStream = nullptr;
  mCloseWhenWritten = false;
  return rv;
}
