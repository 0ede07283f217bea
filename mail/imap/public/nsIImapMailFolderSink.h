// What a connection tells the folder it works on: mailbox state, header
// and message downloads, copy results, progress, quota and rights. The
// IMAP folder implements it; a connection calls it only through a
// synchronous proxy, so it runs on the main thread.
#pragma once
#include "nsISupports.h"

// Defines the interface ID and the callback set that carries results from a connection to its
// folder. One part is folder state read and written in get/set pairs, such as rights, UID validity
// and quota use. The other part reports events while a URL runs, from its state change through
// headers and messages to its end. Each method is pure virtual and returns a status, so a value
// comes back through an out-parameter that counts only when the call succeeds.
#define NS_IIMAPMAILFOLDERSINK_IID {0x785d8390, 0xf01e, 0x4156, {0x9b, 0xc8, 0xc9, 0x92, 0xb3, 0xd6, 0x2b, 0xee}}

class nsIImapProtocol;
class nsIImapUrl;
class nsIMsgMailNewsUrl;
class nsIMsgWindow;
class nsIImapFlagAndUidState;
class nsImapMailboxSpec;

// Callers reach these methods by their position in the virtual table. Adding, removing or
// reordering one therefore needs a new interface ID and a rebuild of the implementer and callers
// together.
class nsIImapMailFolderSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPMAILFOLDERSINK_IID)

  NS_IMETHOD GetFolderNeedsACLListed(PRBool* aResult) = 0;
  NS_IMETHOD SetFolderNeedsACLListed(PRBool aValue) = 0;
  NS_IMETHOD GetFolderNeedsSubscribing(PRBool* aResult) = 0;
  NS_IMETHOD SetFolderNeedsSubscribing(PRBool aValue) = 0;
  NS_IMETHOD GetFolderNeedsAdded(PRBool* aResult) = 0;
  NS_IMETHOD SetFolderNeedsAdded(PRBool aValue) = 0;
  NS_IMETHOD GetAclFlags(uint32_t* aResult) = 0;
  NS_IMETHOD SetAclFlags(uint32_t aValue) = 0;
  NS_IMETHOD GetUidValidity(int32_t* aResult) = 0;
  NS_IMETHOD SetUidValidity(int32_t aValue) = 0;
  NS_IMETHOD GetFolderQuotaCommandIssued(PRBool* aResult) = 0;
  NS_IMETHOD SetFolderQuotaCommandIssued(PRBool aValue) = 0;
  // Both amounts are in KB, so 32 bits reach 4 TB. A caller holding bytes must divide by 1024
  // first.
  NS_IMETHOD SetFolderQuotaData(const char* aFolderQuotaRoot, uint32_t aUsedKB, uint32_t aMaxKB) = 0;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) = 0;
  // Writes one character, not a string: no terminating NUL follows it.
  NS_IMETHOD GetOnlineDelimiter(char* aResult) = 0;
  NS_IMETHOD OnNewIdleMessages() = 0;
  NS_IMETHOD UpdateImapMailboxInfo(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) = 0;
  NS_IMETHOD UpdateImapMailboxStatus(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) = 0;
  // The header data is typed as plain nsISupports, so the implementer has to query it for the
  // interface it needs.
  NS_IMETHOD ParseMsgHdrs(nsIImapProtocol* aProtocol, nsISupports* aHeaderInfo) = 0;
  NS_IMETHOD AbortHeaderParseStream(nsIImapProtocol* aProtocol) = 0;
  NS_IMETHOD OnlineCopyCompleted(nsIImapProtocol* aProtocol, int32_t aCopyState) = 0;
  NS_IMETHOD StartMessage(nsIMsgMailNewsUrl* aUrl) = 0;
  NS_IMETHOD EndMessage(nsIMsgMailNewsUrl* aUrl, uint32_t aUidOfMessage) = 0;
  NS_IMETHOD NotifySearchHit(nsIMsgMailNewsUrl* aUrl, const char* aHitLine) = 0;
  NS_IMETHOD CopyNextStreamMessage(PRBool aCopySucceeded, nsISupports* aCopyState) = 0;
  NS_IMETHOD CloseMockChannel(nsISupports* aChannel) = 0;
  NS_IMETHOD SetUrlState(nsIImapProtocol* aProtocol, nsIMsgMailNewsUrl* aUrl, PRBool aIsRunning,
                         nsresult aStatusCode) = 0;
  NS_IMETHOD ReleaseUrlCacheEntry(nsIMsgMailNewsUrl* aUrl) = 0;
  NS_IMETHOD HeaderFetchCompleted(nsIImapProtocol* aProtocol) = 0;
  NS_IMETHOD SetBiffStateAndUpdate(int32_t aBiffState) = 0;
  NS_IMETHOD ProgressStatus(nsIImapProtocol* aProtocol, uint32_t aStatusId, const PRUnichar* aExtraInfo) = 0;
  NS_IMETHOD PercentProgress(nsIImapProtocol* aProtocol, const PRUnichar* aMessage, int64_t aCurrent,
                             int64_t aMax) = 0;
  NS_IMETHOD ClearFolderRights() = 0;
  // The ids come as text because one server copy can cover several messages. SetAppendMsgUid takes
  // a single number, as an append creates one message.
  NS_IMETHOD SetCopyResponseUid(const char* aMsgIdString, nsIImapUrl* aUrl) = 0;
  NS_IMETHOD SetAppendMsgUid(uint32_t aNewKey, nsIImapUrl* aUrl) = 0;
  NS_IMETHOD GetMessageId(nsIImapUrl* aUrl, char** aResult) = 0;
};
