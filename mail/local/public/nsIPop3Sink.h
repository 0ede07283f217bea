// The consumer of what a POP3 run downloads: it writes each message into
// the account's Inbox (or a temporary file) with its envelope and status
// lines, and carries the small state the protocol hands it (authenticated
// flag, account URL, message URI, biff state).
#pragma once
#include "nsISupports.h"

#define NS_IPOP3SINK_IID {0xec54d490, 0xbb00, 0x11d2, {0xab, 0x5e, 0x00, 0x80, 0x5f, 0x8a, 0xc9, 0x68}}

class nsIMsgFolder;
class nsIMsgWindow;
class nsIPop3IncomingServer;
class nsIPop3Protocol;
class nsIURI;

// IncorporateComplete: a message could not be copied out of the temporary
// file and the user chose to stop the download.
#define NS_MSG_ERROR_COPYING_FROM_TMP_DOWNLOAD nsresult(0x8055001f)
// Success of IncorporateComplete for a message that did not reach the
// Inbox (its copy failed and the user chose to go on): it is neither
// deleted on the server nor remembered, so the next run fetches it again.
#define NS_POP3_MESSAGE_NOT_STORED nsresult(0x00550020)

class nsIPop3Sink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPOP3SINK_IID)

  // Message flags of IncorporateBegin.
  enum : uint32_t { FLAG_SENDER_AUTHED = 0x200, FLAG_PARTIAL = 0x400 };

  NS_IMETHOD GetUserAuthenticated(PRBool* aResult) = 0;
  NS_IMETHOD SetUserAuthenticated(PRBool aAuthenticated) = 0;
  NS_IMETHOD GetMailAccountURL(char** aResult) = 0;
  // A null argument leaves the stored URL as it is.
  NS_IMETHOD SetMailAccountURL(const char* aUrl) = 0;
  NS_IMETHOD GetBuildMessageUri(PRBool* aResult) = 0;
  NS_IMETHOD SetBuildMessageUri(PRBool aBuild) = 0;
  NS_IMETHOD GetMessageUri(char** aResult) = 0;
  NS_IMETHOD SetMessageUri(const char* aUri) = 0;
  NS_IMETHOD GetBaseMessageUri(char** aResult) = 0;
  NS_IMETHOD SetBaseMessageUri(const char* aUri) = 0;
  // Takes the Inbox's lock; 0x8055000a when another operation holds it.
  NS_IMETHOD BeginMailDelivery(PRBool aUidlDownload, nsIMsgWindow* aWindow, PRBool* aStarted) = 0;
  NS_IMETHOD EndMailDelivery(nsIPop3Protocol* aProtocol) = 0;
  NS_IMETHOD AbortMailDelivery(nsIPop3Protocol* aProtocol) = 0;
  NS_IMETHOD IncorporateBegin(const char* aUidl, nsIURI* aUrl, uint32_t aFlags, void** aClosure) = 0;
  NS_IMETHOD IncorporateWrite(const char* aBlock, int32_t aLength) = 0;
  // aSize: the full size of a truncated message, 0 for a whole one.
  NS_IMETHOD IncorporateComplete(nsIMsgWindow* aWindow, int32_t aSize) = 0;
  // Cuts the message being written off the file again.
  NS_IMETHOD IncorporateAbort(PRBool aUidlDownload) = 0;
  NS_IMETHOD BiffGetNewMail() = 0;
  NS_IMETHOD SetBiffStateAndUpdateFE(uint32_t aBiffState, int32_t aNumNewMessages, PRBool aNotify) = 0;
  NS_IMETHOD SetSenderAuthedFlag(void* aClosure, PRBool aAuthed) = 0;
  NS_IMETHOD GetPopServer(nsIPop3IncomingServer** aResult) = 0;
  NS_IMETHOD SetPopServer(nsIPop3IncomingServer* aServer) = 0;
  NS_IMETHOD GetFolder(nsIMsgFolder** aResult) = 0;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) = 0;
  // Brings every message delivered so far (the Inbox and each folder a
  // filter moved one into) to disk. The protocol calls it before QUIT in
  // a run that sent DELE, so the server forgets nothing that is not safe.
  NS_IMETHOD SyncDeliveredMail() = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIPop3Sink, NS_IPOP3SINK_IID)
