#include "nsMsgFolderNotificationService.h"

#include <new>

NS_IMPL_ISUPPORTS(nsMsgFolderNotificationService, nsIMsgFolderNotificationService)

NS_IMETHODIMP nsMsgFolderNotificationService::GetHasListeners(PRBool* aHasListeners) {
  NS_ENSURE_ARG_POINTER(aHasListeners);
  *aHasListeners = !mListeners.IsEmpty();
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderNotificationService::AddListener(nsIMsgFolderListener* aListener, uint32_t aFlags) {
  NS_ENSURE_ARG_POINTER(aListener);
  auto index = mListeners.IndexOf(aListener);
  if (index != mListeners.NoIndex) {
    mListeners.ElementAt(index).mFlags = aFlags;
    return NS_OK;
  }
  try {
    mListeners.AppendElement(Entry{aListener, aFlags});
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderNotificationService::RemoveListener(nsIMsgFolderListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mListeners.RemoveElement(aListener);
  return NS_OK;
}

template <class Call>
void nsMsgFolderNotificationService::Broadcast(uint32_t aFlag, Call aCall) {
  nsTObserverArray<Entry>::ForwardIterator iter(mListeners);
  while (iter.HasMore()) {
    const Entry& entry = iter.GetNext();
    if (!(entry.mFlags & aFlag)) continue;
    nsCOMPtr<nsIMsgFolderListener> listener = entry.mListener;
    aCall(listener.get());
  }
}

NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemAdded(nsIMsgDBHdr* aItem) {
  Broadcast(nsIMsgFolderListenerFlags::itemAdded, [&](nsIMsgFolderListener* l) { l->ItemAdded(aItem); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemDeleted(nsIArray* aItems) {
  Broadcast(nsIMsgFolderListenerFlags::itemDeleted, [&](nsIMsgFolderListener* l) { l->ItemDeleted(aItems); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyItemMoveCopyCompleted(PRBool aMove, nsIArray* aSrcItems,
                                                                          nsIMsgFolder* aDestFolder) {
  Broadcast(nsIMsgFolderListenerFlags::itemMoveCopyCompleted,
            [&](nsIMsgFolderListener* l) { l->ItemMoveCopyCompleted(aMove, aSrcItems, aDestFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderDeleted(nsIMsgFolder* aFolder) {
  Broadcast(nsIMsgFolderListenerFlags::folderDeleted, [&](nsIMsgFolderListener* l) { l->FolderDeleted(aFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrcFolder,
                                                                            nsIMsgFolder* aDestFolder) {
  Broadcast(nsIMsgFolderListenerFlags::folderMoveCopyCompleted,
            [&](nsIMsgFolderListener* l) { l->FolderMoveCopyCompleted(aMove, aSrcFolder, aDestFolder); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgFolderNotificationService::NotifyFolderRenamed(nsIMsgFolder* aOrigFolder,
                                                                  nsIMsgFolder* aNewFolder) {
  Broadcast(nsIMsgFolderListenerFlags::folderRenamed,
            [&](nsIMsgFolderListener* l) { l->FolderRenamed(aOrigFolder, aNewFolder); });
  return NS_OK;
}
