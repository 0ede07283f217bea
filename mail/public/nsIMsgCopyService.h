// "@zoduvid.ezu/messenger/messagecopyservice;1": queues every copy or
// move of messages, of a message file or of a folder into a destination
// folder. At most one copy into a destination runs at a time; the
// destination calls NotifyCompletion when a piece of it is done.
#pragma once

#include <cstdint>
#include "nsISupports.h"

class nsIArray;
class nsILocalFile;
class nsIMsgCopyServiceListener;
class nsIMsgDBHdr;
class nsIMsgFolder;
class nsIMsgWindow;
class nsISupportsArray;

#define NS_IMSGCOPYSERVICE_IID {0x4010d881, 0x6c83, 0x4f8d, {0x93, 0x32, 0xd4, 0x45, 0x64, 0xce, 0xe1, 0x4a}}
#define NS_MSGCOPYSERVICE_CONTRACTID "@zoduvid.ezu/messenger/messagecopyservice;1"

class nsIMsgCopyService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOPYSERVICE_IID)
  // aMessages: message headers, possibly of several folders; the copy is
  // split by the folder each header names. An empty array is refused
  // with NS_ERROR_INVALID_ARG.
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                          nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow, PRBool aAllowUndo) = 0;
  // Only the first folder of aFolders is copied.
  NS_IMETHOD CopyFolders(nsISupportsArray* aFolders, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                         nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgFolder* aDstFolder, nsIMsgDBHdr* aMsgToReplace,
                             PRBool aIsDraft, uint32_t aMsgFlags, nsIMsgCopyServiceListener* aListener,
                             nsIMsgWindow* aMsgWindow) = 0;
  // aSupport: the source folder or file of the copy; for a folder copy,
  // the new folder in aDstFolder.
  NS_IMETHOD NotifyCompletion(nsISupports* aSupport, nsIMsgFolder* aDstFolder, nsresult aResult) = 0;
};
