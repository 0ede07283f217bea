// The IMAP service's steps of the offline manager: the download of the
// folders kept for offline use and the playback of what was queued while
// offline, each ending with the listener's OnStopRunningUrl.
#include "nsImapOfflineSync.h"
#include "nsImapService.h"

NS_IMETHODIMP nsImapService::DownloadAllOfflineImapFolders(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) {
  nsRefPtr<nsImapOfflineDownloader> downloader = new nsImapOfflineDownloader(aMsgWindow, aListener);
  return downloader->ProcessNextOperation();
}

NS_IMETHODIMP nsImapService::PlaybackAllOfflineOperations(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener,
                                                          nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  *aURL = nullptr;
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(aMsgWindow, aListener);
  return sync->ProcessNextOperation();
}
