// The folder base's offline store writing, download criteria, biff
// notification and most-recently-used time.
#include "nsMsgDBFolder.h"

#include <cstring>
#include <string>
#include "nsClock.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIOutputStream.h"
#include "nsISeekableStream.h"
#include "nsLog.h"
#include "nsMsgUtils.h"

namespace {
TW_LAZY_LOG_MODULE(OfflineStoreLog, "MsgOffline")

nsresult WriteAll(nsIOutputStream* aStream, const char* aData, uint32_t aLength) {
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = aStream->Write(aData, aLength, &written);
    if (NS_FAILED(rv)) return rv;
    if (!written) return NS_ERROR_FAILURE;
    aData += written;
    aLength -= written;
  }
  return NS_OK;
}
}  // namespace

nsresult nsMsgDBFolder::StartNewOfflineMessage() {
  if (!mOfflineHeader) return NS_ERROR_NOT_INITIALIZED;
  mOfflineWriteFailed = false;
  mNumOfflineMsgLines = 0;
  nsresult rv = NS_OK;
  if (!mOfflineStream) rv = GetOfflineStoreOutputStream(getter_AddRefs(mOfflineStream));
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mOfflineStream);
  if (NS_SUCCEEDED(rv) && seekable) {
    rv = seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
    if (NS_SUCCEEDED(rv)) rv = seekable->Tell(&mOfflineMsgStart);
  }
  if (NS_FAILED(rv) || !seekable) {
    mOfflineWriteFailed = true;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  mOfflineHeader->SetMessageOffset(uint32_t(mOfflineMsgStart));
  nsCString date;
  MsgFormatEnvelopeDate(date);
  std::string envelope = "From - " + std::string(date) + "\nX-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
  return WriteOfflineMessageData(envelope.data(), uint32_t(envelope.size()));
}

nsresult nsMsgDBFolder::WriteOfflineMessageData(const char* aData, uint32_t aLength) {
  if (mOfflineWriteFailed) return NS_ERROR_FAILURE;
  if (!mOfflineStream) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = WriteAll(mOfflineStream, aData, aLength);
  if (NS_FAILED(rv)) {
    mOfflineWriteFailed = true;
    PR_LOG(OfflineStoreLog(), PR_LOG_ERROR, ("(%p) offline store write failed: 0x%08x", this, unsigned(rv)));
  }
  return rv;
}

nsresult nsMsgDBFolder::EndNewOfflineMessage() {
  if (!mOfflineHeader) return NS_OK;
  if (mOfflineWriteFailed || !mOfflineStream) {
    AbortNewOfflineMessage();
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mOfflineStream);
  int64_t end = 0;
  nsresult rv = mOfflineStream->Flush();
  if (NS_SUCCEEDED(rv)) rv = seekable ? seekable->Tell(&end) : NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) {
    AbortNewOfflineMessage();
    return rv;
  }
  mOfflineHeader->SetOfflineMessageSize(uint32_t(end - mOfflineMsgStart));
  mOfflineHeader->SetLineCount(mNumOfflineMsgLines);
  uint32_t flags = 0;
  mOfflineHeader->OrFlags(0x80, &flags);
  mOfflineHeader = nullptr;
  return NS_OK;
}

void nsMsgDBFolder::AbortNewOfflineMessage() {
  if (mOfflineHeader) {
    uint32_t flags = 0;
    mOfflineHeader->AndFlags(~uint32_t(0x80), &flags);
  }
  mOfflineHeader = nullptr;
  mNumOfflineMsgLines = 0;
  // What was written of it goes, so the store keeps only whole messages.
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mOfflineStream);
  if (seekable && NS_SUCCEEDED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, mOfflineMsgStart)))
    seekable->SetEOF();
  // Opened again for the next message, so a store that failed is not kept.
  CloseOfflineStream();
  mOfflineWriteFailed = false;
}

void nsMsgDBFolder::CloseOfflineStream() {
  if (mOfflineStream) mOfflineStream->Close();
  mOfflineStream = nullptr;
}

nsresult nsMsgDBFolder::MsgFitsDownloadCriteria(nsMsgKey aKey, bool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = false;
  if (!mDatabase) {
    nsresult rv = GetDatabase(nullptr);
    if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (!hdr) return NS_OK;
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  if (flags & 0x80) return NS_OK;
  *aResult = !OverOfflineSizeLimit(hdr);
  return NS_OK;
}

bool nsMsgDBFolder::OverOfflineSizeLimit(nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (!aHdr || NS_FAILED(GetServer(getter_AddRefs(server))) || !server) return false;
  PRBool limited = PR_FALSE;
  server->GetLimitOfflineMessageSize(&limited);
  if (!limited) return false;
  int32_t maxKB = 0;
  uint32_t size = 0;
  server->GetMaxMessageSize(&maxKB);
  aHdr->GetMessageSize(&size);
  return uint64_t(size) > uint64_t(maxKB > 0 ? maxKB : 0) * 1024;
}

nsresult nsMsgDBFolder::PerformBiffNotifications() {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  int32_t numNew = 0;
  root->GetNumNewMessages(PR_TRUE, &numNew);
  if (numNew > 0) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    rv = GetServer(getter_AddRefs(server));
    if (NS_FAILED(rv)) return rv;
    server->SetBiffState(0);
  }
  return NS_OK;
}

nsresult nsMsgDBFolder::SetMRUTime() {
  nsCString seconds;
  seconds.AppendInt(int64_t(TW_Now() / 1000000));
  return SetStringProperty("MRUTime", seconds);
}
