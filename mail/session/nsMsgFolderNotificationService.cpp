/*
 * Passes folder and message events on to registered listeners. A caller reports an event through
 * one of the Notify methods, which gives Broadcast the event's flag and a small function making
 * the matching listener call. The methods share mListeners, which AddListener fills with a
 * listener and its flags and RemoveListener reduces. What a listener returns is dropped, so a
 * Notify method answers NS_OK however its listeners fared.
 */
#include "nsMsgFolderNotificationService.h"

#include <new>

NS_IMPL_ISUPPORTS(nsMsgFolderNotificationService, nsIMsgFolderNotificationService)

NS_IMETHODIMP nsMsgFolderNotificationService::GetHasListeners(PRBool* aHasListeners) {
  // The answer takes no account of flags: a single listener registered for folderRenamed makes it
  // true, also for a caller about to report itemAdded.
  NS_ENSURE_ARG_POINTER(aHasListeners);
  *aHasListeners = !mListeners.IsEmpty();
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderNotificationService::AddListener(nsIMsgFolderListener* aListener, uint32_t aFlags) {
  // Null is refused at registration because the Notify lambdas call through the listener pointer
  // without testing it.
  NS_ENSURE_ARG_POINTER(aListener);
  return mListeners.Add(aListener, aFlags, true);
}

NS_IMETHODIMP nsMsgFolderNotificationService::RemoveListener(nsIMsgFolderListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  return mListeners.Remove(aListener);
}

NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemAdded(nsIMsgDBHdr* aItem) {
  // Flag and callback must name the same event, here and in the methods below; a mismatch would
  // send the call to listeners that asked for something else.
  mListeners.Broadcast(nsIMsgFolderListenerFlags::itemAdded,
                       [&](nsIMsgFolderListener* l) { l->ItemAdded(aItem); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemDeleted(nsIArray* aItems) {
  mListeners.Broadcast(nsIMsgFolderListenerFlags::itemDeleted,
                       [&](nsIMsgFolderListener* l) { l->ItemDeleted(aItems); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemMoveCopyCompleted(PRBool aMove, nsIArray* aSrcItems,
                                                                          nsIMsgFolder* aDestFolder) {
  // Moves and copies share one flag, so a listener tells them apart by aMove.
  mListeners.Broadcast(nsIMsgFolderListenerFlags::itemMoveCopyCompleted,
                       [&](nsIMsgFolderListener* l) { l->ItemMoveCopyCompleted(aMove, aSrcItems, aDestFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderDeleted(nsIMsgFolder* aFolder) {
  mListeners.Broadcast(nsIMsgFolderListenerFlags::folderDeleted,
                       [&](nsIMsgFolderListener* l) { l->FolderDeleted(aFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrcFolder,
                                                                            nsIMsgFolder* aDestFolder) {
  mListeners.Broadcast(nsIMsgFolderListenerFlags::folderMoveCopyCompleted,
                       [&](nsIMsgFolderListener* l) { l->FolderMoveCopyCompleted(aMove, aSrcFolder, aDestFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderRenamed(nsIMsgFolder* aOrigFolder,
                                                                  nsIMsgFolder* aNewFolder) {
  mListeners.Broadcast(nsIMsgFolderListenerFlags::folderRenamed,
                       [&](nsIMsgFolderListener* l) { l->FolderRenamed(aOrigFolder, aNewFolder); });
  return NS_OK;
}
