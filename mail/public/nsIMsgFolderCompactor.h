// Rewrites a folder's store without the bytes of messages no longer in its
// summary: "@zoduvid.ezu/messenger/localfoldercompactor;1" for local
// folders, "@zoduvid.ezu/messenger/offlinestorecompactor;1" for the
// offline stores of IMAP and news folders.
#pragma once

#include "nsISupports.h"

class nsIMsgFolder;
class nsIMsgWindow;
class nsISupportsArray;

#define NS_IMSGFOLDERCOMPACTOR_IID {0x19fe4707, 0xd688, 0x49d8, {0xb6, 0xce, 0x18, 0x72, 0x30, 0x66, 0xb8, 0x5f}}
#define NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID "@zoduvid.ezu/messenger/localfoldercompactor;1"
#define NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID "@zoduvid.ezu/messenger/offlinestorecompactor;1"

class nsIMsgFolderCompactor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDERCOMPACTOR_IID)
  NS_IMETHOD Compact(nsIMsgFolder* aFolder, PRBool aOfflineStore, nsIMsgWindow* aMsgWindow) = 0;
  // Each folder in turn, then, with aCompactOfflineAlso, the offline stores.
  NS_IMETHOD CompactAll(nsISupportsArray* aFolders, nsIMsgWindow* aMsgWindow, PRBool aCompactOfflineAlso,
                        nsISupportsArray* aOfflineFolders) = 0;
};
