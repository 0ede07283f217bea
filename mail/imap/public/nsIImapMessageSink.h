// Where a connection streams a message it fetches, and what it tells
// the folder of single messages (flags, deletion, size). The IMAP folder
// implements it; a connection calls it only through a synchronous proxy.
#pragma once
#include "nsISupports.h"

#define NS_IIMAPMESSAGESINK_IID {0x19ac0c51, 0x3e3b, 0x4e25, {0x85, 0xc6, 0x3b, 0x4a, 0xe7, 0x21, 0xac, 0x91}}

class nsIImapUrl;
class nsIMsgMailNewsUrl;
class nsIImapFlagAndUidState;

class nsIImapMessageSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPMESSAGESINK_IID)

  NS_IMETHOD SetupMsgWriteStream(nsISupports* aFile, PRBool aAddDummyEnvelope, const char* aMsgKey) = 0;
  // aAdoptedMsgLine holds aLength bytes (NULs kept).
  NS_IMETHOD ParseAdoptedMsgLine(const char* aAdoptedMsgLine, uint32_t aLength, uint32_t aUidOfMsg,
                                 nsIImapUrl* aImapUrl) = 0;
  NS_IMETHOD NormalEndMsgWriteStream(uint32_t aUidOfMessage, PRBool aMarkMsgRead, nsIImapUrl* aImapUrl) = 0;
  NS_IMETHOD AbortMsgWriteStream() = 0;
  NS_IMETHOD GetNotifyDownloadedLines(PRBool* aResult) = 0;
  NS_IMETHOD SetNotifyDownloadedLines(PRBool aValue) = 0;
  NS_IMETHOD BeginMessageUpload() = 0;
  NS_IMETHOD NotifyMessageFlags(uint32_t aFlags, const char* aKeywords, uint32_t aMessageKey) = 0;
  NS_IMETHOD NotifyMessageDeleted(const char* aOnlineFolderName, PRBool aDeleteAllMsgs, const char* aMsgIdString) = 0;
  NS_IMETHOD GetMessageSizeFromDB(const char* aId, uint32_t* aSize) = 0;
  NS_IMETHOD SetContentModified(nsIImapUrl* aImapUrl, int32_t aContentModified) = 0;
  NS_IMETHOD SetImageCacheSessionForUrl(nsIMsgMailNewsUrl* aUrl) = 0;
  NS_IMETHOD GetCurMoveCopyMessageInfo(nsIImapUrl* aRunningUrl, int64_t* aDate, char** aKeywords,
                                       uint32_t* aFlags) = 0;
};
