// One IMAP connection as the server's connection cache, the mock channel
// and the server see it. The connection runs on a thread of its own; every
// operation here is called on the main thread and only sets state and
// wakes that thread (none waits on the network).
#pragma once
#include "nsISupports.h"

#define NS_IIMAPPROTOCOL_IID {0x2dfa3fa7, 0x9cab, 0x472c, {0x8c, 0xf5, 0x25, 0x98, 0x71, 0x61, 0xe3, 0x01}}
// "IMAP Protocol Channel", created by class ID only.
#define NS_IMAPPROTOCOL_CID {0x7e757306, 0xbe70, 0x4d0a, {0x8b, 0xc6, 0x5e, 0xb0, 0xd9, 0x2e, 0x5a, 0xe8}}

class nsIImapHostSessionList;
class nsIImapUrl;
class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgWindow;
class nsIEventTarget;
class nsIURI;

class nsIImapProtocol : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPPROTOCOL_IID)

  // A null URL is success with nothing done.
  NS_IMETHOD LoadImapUrl(nsIURI* aUrl, nsISupports* aConsumer) = 0;
  NS_IMETHOD IsBusy(PRBool* aIsConnectionBusy, PRBool* aIsInboxConnection) = 0;
  NS_IMETHOD CanHandleUrl(nsIImapUrl* aImapUrl, PRBool* aCanRunUrl, PRBool* aHasToWait) = 0;
  NS_IMETHOD Initialize(nsIImapHostSessionList* aHostSessionList, nsIMsgIncomingServer* aServer,
                        nsIEventTarget* aMainThread) = 0;
  NS_IMETHOD NotifyHdrsToDownload(uint32_t* aUids, uint32_t aCount) = 0;
  NS_IMETHOD NotifyBodysToDownload(uint32_t* aKeys, uint32_t aCount) = 0;
  // aCustomFlags (owned, NS_Free) only when the flags carry keywords.
  NS_IMETHOD GetFlagsForUID(uint32_t aUid, PRBool* aFoundIt, uint16_t* aFlags, char** aCustomFlags) = 0;
  NS_IMETHOD GetSupportedUserFlags(uint16_t* aFlags) = 0;
  NS_IMETHOD GetRunningImapURL(nsIImapUrl** aImapUrl) = 0;
  NS_IMETHOD GetRunningUrl(nsIURI** aUrl) = 0;
  // Asks the thread to log out and end; returns at once.
  NS_IMETHOD TellThreadToDie(PRBool aIsSafeToClose) = 0;
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aTimeStamp) = 0;
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder* aImapFolder, nsIMsgWindow* aMsgWindow, PRBool* aInterrupted) = 0;
  // Owned copy (NS_Free), or null when no folder is selected.
  NS_IMETHOD GetSelectedMailboxName(char** aFolderName) = 0;
  NS_IMETHOD ResetToAuthenticatedState() = 0;
  NS_IMETHOD OverrideConnectionInfo(const PRUnichar* aPseudoHostName, uint16_t aPort, const char* aCookieData) = 0;
};
