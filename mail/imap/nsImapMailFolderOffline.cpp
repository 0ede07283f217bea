// The IMAP folder's bodies for offline use and message previews, fetched
// through the IMAP service.
#include <algorithm>
#include <string>
#include <vector>

#include "nsIArray.h"
#include "nsIImapService.h"
#include "nsIInputStream.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIThread.h"
#include "nsIURI.h"
#include "nsImapMailFolder.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {
// Works on its own copy of the keys, so the caller's list keeps its order. An empty list is an
// error here, so a caller for which "nothing to fetch" is normal must test for that first.
nsresult UidString(std::vector<nsMsgKey> aKeys, nsACString& aText) {
  if (aKeys.empty()) return NS_ERROR_INVALID_ARG;
  std::sort(aKeys.begin(), aKeys.end());
  // std::unique drops only equal neighbours, hence the sort before it: 7, 3, 7 becomes 3, 7, 7 and
  // then 3, 7, with a count of 2.
  aKeys.erase(std::unique(aKeys.begin(), aKeys.end()), aKeys.end());
  uint32_t count = uint32_t(aKeys.size());
  AllocateImapUidString(aKeys.data(), count, nullptr, aText);
  return NS_OK;
}
}  // namespace

// The folder's semaphore for the download; a busy folder says so.
nsresult nsImapMailFolder::BeginOfflineDownload(nsIMsgWindow* aWindow) {
  nsresult rv = AcquireSemaphore(static_cast<nsIMsgFolder*>(this));
  if (NS_FAILED(rv)) {
    ThrowAlertMsg("operationFailedFolderBusy", aWindow);
    return rv;
  }
  // Set only once the semaphore is held, so a refused call leaves both flags as they were.
  mDownloadingForOffline = true;
  mNotifyDownloadedLines = true;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aMessages);
  uint32_t length = 0;
  aMessages->GetLength(&length);
  std::vector<nsMsgKey> keys;
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    nsMsgKey key = 0;
    // Elements without a header or a readable key are passed over; if none remain, UidString fails
    // before the folder is locked.
    if (hdr && NS_SUCCEEDED(hdr->GetMessageKey(&key))) keys.push_back(key);
  }
  nsCString ids;
  nsresult rv = UidString(keys, ids);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Taken after the other steps that can fail, so the returns above have nothing to give back.
  rv = BeginOfflineDownload(aWindow);
  if (NS_FAILED(rv)) return rv;
  rv = service->DownloadMessagesForOffline(ids, this, nullptr, aWindow);
  // A request that did not start must undo BeginOfflineDownload here, or the folder would stay
  // busy.
  if (NS_FAILED(rv)) EndOfflineDownload();
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) {
  if (mFlags & nsMsgFolderFlags::ImapNoselect) return nsresult(0x8055000E);
  nsresult rv = GetDatabase(aWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = BeginOfflineDownload(aWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  nsCOMPtr<nsIURI> url;
  rv = service->SelectFolder(thread, this, aListener, aWindow, getter_AddRefs(url));
  if (NS_SUCCEEDED(rv)) mUrlRunning = true;
  else EndOfflineDownload();
  return rv;
}

// Sorts the keys three ways: preview already stored, preview made from the offline store, or left
// for a single server request. Keys without a header are skipped.
NS_IMETHODIMP nsImapMailFolder::FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool aLocalOnly,
                                                    nsIUrlListener* aUrlListener, PRBool* aAsyncResults) {
  NS_ENSURE_ARG_POINTER(aKeysToFetch);
  NS_ENSURE_ARG_POINTER(aAsyncResults);
  *aAsyncResults = PR_FALSE;
  nsresult rv = GetDatabase(nullptr);
  // A null database after a successful call still has to reach the caller as a failure.
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::vector<nsMsgKey> fetch;
  for (uint32_t i = 0; i < aNumKeys; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(aKeysToFetch[i], getter_AddRefs(hdr));
    if (!hdr) continue;
    char* preview = nullptr;
    hdr->GetStringProperty("preview", &preview);
    bool have = preview && *preview;
    NS_Free(preview);
    if (have) continue;
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    if (flags & 0x80) {
      uint32_t offset = 0, size = 0;
      nsCOMPtr<nsIInputStream> in;
      if (NS_SUCCEEDED(GetOfflineFileStream(aKeysToFetch[i], &offset, &size, getter_AddRefs(in))) && in) {
        GetMsgPreviewTextFromStream(hdr, in);
        in->Close();
        // Once the local stream opens, the message is settled whatever the extraction returns; if
        // it can't be opened, the key falls through to the server list.
        continue;
      }
    }
    if (!aLocalOnly) fetch.push_back(aKeysToFetch[i]);
  }
  // Nothing left to fetch is success, with aAsyncResults still false; UidString would turn it into
  // an error.
  if (fetch.empty()) return NS_OK;
  nsCString ids;
  rv = UidString(fetch, ids);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  nsCOMPtr<nsIURI> url;
  rv = service->GetBodyStart(thread, this, aUrlListener, ids, 2048, getter_AddRefs(url));
  // True only when the request was started, so on each earlier return the caller knows that no
  // server fetch is under way.
  if (NS_SUCCEEDED(rv)) *aAsyncResults = PR_TRUE;
  return rv;
}
