// The "none" server of Local Folders and the interface of every local
// server type. The account manager needs the first to make Local Folders.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgFolder;
class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_INOINCOMINGSERVER_IID {0xba3071e9, 0x39a5, 0x4a10, {0xb7, 0x70, 0x18, 0x09, 0x31, 0x7e, 0xf2, 0xc1}}
#define NS_ILOCALMAILINCOMINGSERVER_IID {0xe710d72c, 0x9328, 0x4bcb, {0x8b, 0x8f, 0xdd, 0x7a, 0xc1, 0x8e, 0x21, 0x56}}

class nsINoIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INOINCOMINGSERVER_IID)
  NS_IMETHOD CopyDefaultMessages(const char* aFolderNameOnDisk, nsIFile* aParentDir) = 0;
};

class nsILocalMailIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOCALMAILINCOMINGSERVER_IID)
  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) = 0;
  NS_IMETHOD SetFlagsOnDefaultMailboxes() = 0;
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIURI** aResult) = 0;
};
