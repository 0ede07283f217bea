// "@zoduvid.ezu/messenger/msgnotificationservice;1".
#pragma once

#include "nsCOMPtr.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsMaskedListenerList.h"

// Holds the listener list and offers it through the interface; final, with a private destructor,
// so instances live on the heap and go away through Release.
class nsMsgFolderNotificationService final : public nsIMsgFolderNotificationService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetHasListeners(PRBool* aHasListeners) override;
  NS_IMETHOD AddListener(nsIMsgFolderListener* aListener, uint32_t aFlags) override;
  // Takes the listener alone, without the flags it was added with.
  NS_IMETHOD RemoveListener(nsIMsgFolderListener* aListener) override;
  NS_IMETHOD NotifyItemAdded(nsIMsgDBHdr* aItem) override;
  NS_IMETHOD NotifyItemDeleted(nsIArray* aItems) override;
  NS_IMETHOD NotifyItemMoveCopyCompleted(PRBool aMove, nsIArray* aSrcItems, nsIMsgFolder* aDestFolder) override;
  NS_IMETHOD NotifyFolderDeleted(nsIMsgFolder* aFolder) override;
  NS_IMETHOD NotifyFolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrcFolder,
                                           nsIMsgFolder* aDestFolder) override;
  NS_IMETHOD NotifyFolderRenamed(nsIMsgFolder* aOrigFolder, nsIMsgFolder* aNewFolder) override;

 private:
  // Private so that no caller can delete or stack-allocate an object that others may still hold
  // references to.
  ~nsMsgFolderNotificationService() override = default;
  // The object's one piece of state of its own, used by registration and by the Notify methods
  // alike.
  nsMaskedListenerList<nsIMsgFolderListener> mListeners;
};
