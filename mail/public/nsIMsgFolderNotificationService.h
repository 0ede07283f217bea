// "@zoduvid.ezu/messenger/msgnotificationservice;1": tells registered
// listeners that messages or folders were added, deleted, moved, copied
// or renamed. Each listener registers for the events of its mask and is
// called in registration order; listeners may register or unregister
// during a notification.
#pragma once

#include <cstdint>
#include "nsISupports.h"

class nsIArray;
class nsIMsgDBHdr;
class nsIMsgFolder;

#define NS_IMSGFOLDERLISTENER_IID {0x39560e65, 0xb91d, 0x47e3, {0x9a, 0xa5, 0xf8, 0x42, 0x34, 0x46, 0xa5, 0x9c}}
#define NS_IMSGFOLDERNOTIFICATIONSERVICE_IID \
  {0x702a393b, 0x1635, 0x4087, {0x93, 0xba, 0x86, 0x3f, 0x35, 0x81, 0x0b, 0x8d}}
#define NS_MSGNOTIFICATIONSERVICE_CONTRACTID "@zoduvid.ezu/messenger/msgnotificationservice;1"

// Events a listener asks for (one bit per listener operation, in order).
namespace nsIMsgFolderListenerFlags {
enum : uint32_t {
  itemAdded = 0x1,
  itemDeleted = 0x2,
  itemMoveCopyCompleted = 0x4,
  folderDeleted = 0x8,
  folderMoveCopyCompleted = 0x10,
  folderRenamed = 0x20,
  all = 0x3F
};
}  // namespace nsIMsgFolderListenerFlags

class nsIMsgFolderListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDERLISTENER_IID)
  NS_IMETHOD ItemAdded(nsIMsgDBHdr* aItem) = 0;
  // aItems: the message headers.
  NS_IMETHOD ItemDeleted(nsIArray* aItems) = 0;
  NS_IMETHOD ItemMoveCopyCompleted(PRBool aMove, nsIArray* aSrcItems, nsIMsgFolder* aDestFolder) = 0;
  NS_IMETHOD FolderDeleted(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD FolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDestFolder) = 0;
  NS_IMETHOD FolderRenamed(nsIMsgFolder* aOrigFolder, nsIMsgFolder* aNewFolder) = 0;
};

class nsIMsgFolderNotificationService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDERNOTIFICATIONSERVICE_IID)
  NS_IMETHOD GetHasListeners(PRBool* aHasListeners) = 0;
  // A listener already registered gets the new mask.
  NS_IMETHOD AddListener(nsIMsgFolderListener* aListener, uint32_t aFlags) = 0;
  NS_IMETHOD RemoveListener(nsIMsgFolderListener* aListener) = 0;
  NS_IMETHOD NotifyItemAdded(nsIMsgDBHdr* aItem) = 0;
  NS_IMETHOD NotifyItemDeleted(nsIArray* aItems) = 0;
  NS_IMETHOD NotifyItemMoveCopyCompleted(PRBool aMove, nsIArray* aSrcItems, nsIMsgFolder* aDestFolder) = 0;
  NS_IMETHOD NotifyFolderDeleted(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD NotifyFolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDestFolder) = 0;
  NS_IMETHOD NotifyFolderRenamed(nsIMsgFolder* aOrigFolder, nsIMsgFolder* aNewFolder) = 0;
};
