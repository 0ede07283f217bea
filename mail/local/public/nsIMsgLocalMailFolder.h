// The interface of a folder whose messages live in an mbox file on the
// local disk (Local Folders, POP3, movemail, RSS and blog accounts).
#pragma once

#include "nsCOMPtr.h"
#include "nsIFileStreams.h"
#include "nsIInputStream.h"
#include "nsILineInputStream.h"
#include "nsILocalFile.h"
#include "nsISeekableStream.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIMsgCopyServiceListener;
class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIMsgFolder;
class nsIMsgWindow;
class nsIUrlListener;

// A caller-owned record for reading the POP3 bookkeeping lines of the
// messages of one mbox.
struct MboxHeaderScanState {
  nsCOMPtr<nsILocalFile> mLocalFile;
  nsCOMPtr<nsIFileInputStream> mFileStream;
  nsCOMPtr<nsIInputStream> mInputStream;
  nsCOMPtr<nsISeekableStream> mSeekableStream;
  nsCOMPtr<nsILineInputStream> mLineStream;
  nsCString mHeader;
  nsCString mAccountKey;
  const char* mUidl = nullptr;  // inside mHeader; null when none was found
};

#define NS_IMSGLOCALMAILFOLDER_IID {0xdd95a709, 0x3996, 0x4573, {0x84, 0xa8, 0xaa, 0x93, 0x6d, 0x0d, 0xc0, 0x0c}}

class nsIMsgLocalMailFolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGLOCALMAILFOLDER_IID)

  // Marks the direct subfolders named like the special folders whose flag
  // is set in aFlags (Inbox, Sent, Drafts, Templates, Trash, Unsent
  // Messages, Junk) with that flag.
  NS_IMETHOD SetFlagsOnDefaultMailboxes(uint32_t aFlags) = 0;
  // The summary as it is: 0x80550005 while it is rebuilt or when it is out
  // of date, 0x80550006 when it is missing. Never starts a rebuild.
  NS_IMETHOD GetDatabaseWOReparse(nsIMsgDatabase** aDatabase) = 0;
  // The summary, rebuilt when missing or out of date: then 0xC1F30001 and
  // aListener hears OnStopRunningUrl when the rebuild ends.
  NS_IMETHOD GetDatabaseWithReparse(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                    nsIMsgDatabase** aDatabase) = 0;
  // Rebuilds the summary from the mbox; aListener hears the end.
  NS_IMETHOD ParseFolder(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD CopyFolderLocal(nsIMsgFolder* aSrcFolder, PRBool aIsMove, nsIMsgWindow* aMsgWindow,
                             nsIMsgCopyServiceListener* aListener) = 0;
  NS_IMETHOD CopyAllSubFolders(nsIMsgFolder* aSrcFolder, nsIMsgWindow* aMsgWindow,
                               nsIMsgCopyServiceListener* aListener) = 0;
  NS_IMETHOD OnCopyCompleted(nsISupports* aSrcSupport, PRBool aMoveCopySucceeded) = 0;
  NS_IMETHOD GetCheckForNewMessagesAfterParsing(PRBool* aValue) = 0;
  NS_IMETHOD SetCheckForNewMessagesAfterParsing(PRBool aValue) = 0;
  // aMark: 1 delete, 2 fetch the body, 3 delete even when left on the server.
  NS_IMETHOD MarkMsgsOnPop3Server(nsIArray* aMessages, int32_t aMark) = 0;
  // Reads the mbox size again and tells listeners of "FolderSize".
  NS_IMETHOD RefreshSizeOnDisk() = 0;
  NS_IMETHOD AddMessage(const char* aMessage) = 0;
  NS_IMETHOD DeleteDownloadMsg(nsIMsgDBHdr* aMsgHdr, PRBool* aDoSelect) = 0;
  NS_IMETHOD SelectDownloadMsg() = 0;
  NS_IMETHOD NotifyDelete() = 0;
  NS_IMETHOD GetFolderScanState(MboxHeaderScanState* aState) = 0;
  NS_IMETHOD GetUidlFromFolder(MboxHeaderScanState* aState, nsIMsgDBHdr* aMsgHdr) = 0;
  // Whether the mbox has grown past what its 32-bit offsets can address;
  // shows "mailboxTooLarge" when it has.
  NS_IMETHOD WarnIfLocalFileTooBig(nsIMsgWindow* aMsgWindow, PRBool* aTooBig) = 0;
};
