// The IMAP service's steps of the offline manager. Neither the offline
// download nor the playback of offline operations is built yet: each
// refuses at once, before any URL starts, so the manager's sequence goes
// on with its next step and no listener waits for an end that never comes.
#include "nsImapService.h"

NS_IMETHODIMP nsImapService::DownloadAllOfflineImapFolders(nsIMsgWindow*, nsIUrlListener*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsImapService::PlaybackAllOfflineOperations(nsIMsgWindow*, nsIUrlListener*, nsIURI** aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  *aURL = nullptr;
  return NS_ERROR_NOT_IMPLEMENTED;
}
