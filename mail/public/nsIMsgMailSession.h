// "@zoduvid.ezu/messenger/services/session;1": the registry of folder
// listeners (each with a notify mask of nsIFolderListenerMask bits) and of
// the open message windows. The service is also an nsIFolderListener that
// folders call after their own listeners.
#pragma once

#include <cstdint>
#include "nsISupports.h"

class nsIFile;
class nsIFolderListener;
class nsIMsgFolder;
class nsIMsgWindow;

#define NS_IMSGMAILSESSION_IID {0x11fd2852, 0xd7f3, 0x402c, {0x9d, 0x2b, 0x6d, 0xd2, 0x06, 0xe7, 0xe8, 0xcd}}
#define NS_MSGMAILSESSION_CONTRACTID "@zoduvid.ezu/messenger/services/session;1"

class nsIMsgMailSession : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMAILSESSION_IID)
  NS_IMETHOD ReservedSucceeds() = 0;
  // A listener already registered keeps its first mask.
  NS_IMETHOD AddFolderListener(nsIFolderListener* aListener, uint32_t aNotifyFlags) = 0;
  NS_IMETHOD RemoveFolderListener(nsIFolderListener* aListener) = 0;
  NS_IMETHOD GetTopmostMsgWindow(nsIMsgWindow** aMsgWindow) = 0;
  NS_IMETHOD AddMsgWindow(nsIMsgWindow* aMsgWindow) = 0;
  // Removing the last window runs the account manager's exit clean-up.
  NS_IMETHOD RemoveMsgWindow(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD IsFolderOpenInWindow(nsIMsgFolder* aFolder, PRBool* aResult) = 0;
  // *aURL is NS_Alloc'ed.
  NS_IMETHOD ConvertMsgURIToMsgURL(const char* aURI, nsIMsgWindow* aMsgWindow, char** aURL) = 0;
  NS_IMETHOD GetDataFilesDir(const char* aDirName, nsIFile** aDataFilesDir) = 0;
};

#define NS_IMSGSESSIONEXITCLEANUP_IID {0xbc92ce88, 0x539f, 0x4a7a, {0x97, 0xb7, 0x3c, 0x6a, 0xe4, 0x02, 0x3b, 0xa5}}

// What the session asks of the account manager when the last message
// window goes: the exit clean-up (emptying trash, cleaning up IMAP inboxes
// where a server is so configured).
class nsIMsgSessionExitCleanup : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSESSIONEXITCLEANUP_IID)
  NS_IMETHOD CleanupOnExit() = 0;
};
