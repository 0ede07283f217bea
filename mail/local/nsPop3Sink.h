// Writes what a POP3 run downloads into the account's Inbox: the envelope
// and status lines, the body with "From " lines escaped, and a summary
// header per message built from the lines as they are written.
#pragma once
#include <functional>
#include <string>

#include "nsCOMPtr.h"
#include "nsIPop3Sink.h"
#include "nsStringAPI.h"

class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsParseMailMessageState;

class nsPop3Sink final : public nsIPop3Sink {
 public:
  NS_DECL_ISUPPORTS

  nsPop3Sink();

  NS_IMETHOD GetUserAuthenticated(PRBool* aResult) override;
  NS_IMETHOD SetUserAuthenticated(PRBool aAuthenticated) override;
  NS_IMETHOD GetMailAccountURL(char** aResult) override;
  NS_IMETHOD SetMailAccountURL(const char* aUrl) override;
  NS_IMETHOD GetBuildMessageUri(PRBool* aResult) override;
  NS_IMETHOD SetBuildMessageUri(PRBool aBuild) override;
  NS_IMETHOD GetMessageUri(char** aResult) override;
  NS_IMETHOD SetMessageUri(const char* aUri) override;
  NS_IMETHOD GetBaseMessageUri(char** aResult) override;
  NS_IMETHOD SetBaseMessageUri(const char* aUri) override;
  NS_IMETHOD BeginMailDelivery(PRBool aUidlDownload, nsIMsgWindow* aWindow, PRBool* aStarted) override;
  NS_IMETHOD EndMailDelivery(nsIPop3Protocol* aProtocol) override;
  NS_IMETHOD AbortMailDelivery(nsIPop3Protocol* aProtocol) override;
  NS_IMETHOD IncorporateBegin(const char* aUidl, nsIURI* aUrl, uint32_t aFlags, void** aClosure) override;
  NS_IMETHOD IncorporateWrite(const char* aBlock, int32_t aLength) override;
  NS_IMETHOD IncorporateComplete(nsIMsgWindow* aWindow, int32_t aSize) override;
  NS_IMETHOD IncorporateAbort(PRBool aUidlDownload) override;
  NS_IMETHOD BiffGetNewMail() override;
  NS_IMETHOD SetBiffStateAndUpdateFE(uint32_t aBiffState, int32_t aNumNewMessages, PRBool aNotify) override;
  NS_IMETHOD SetSenderAuthedFlag(void* aClosure, PRBool aAuthed) override;
  NS_IMETHOD GetPopServer(nsIPop3IncomingServer** aResult) override;
  NS_IMETHOD SetPopServer(nsIPop3IncomingServer* aServer) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aResult) override;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD SyncDeliveredMail() override;

  // Told of every message once it is in the Inbox and its summary.
  void SetOnDelivered(std::function<void(nsIMsgDBHdr*, const std::string& aUidl)> aCallback) { mOnDelivered = std::move(aCallback); }
  // The temporary file of this delivery (empty when none).
  const std::string& TempFilePath() const { return mTempPath; }

 private:
  ~nsPop3Sink() override;

  nsresult WriteLine(const char* aData, size_t aLength);
  nsresult FlushBuffer();
  nsresult CopyTempIntoInbox(uint32_t* aKey);
  void CloseFiles();
  void RemoveTempFile();
  void ReleaseFolder();

  PRBool mAuthenticated = PR_FALSE;
  int64_t mMsgOffset = -1;
  nsCString mAccountUrl;
  uint32_t mBiffState = 0;
  int32_t mNumNewMessages = 0;
  int32_t mNewAtStart = 0;
  nsCOMPtr<nsIPop3IncomingServer> mPopServer;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsRefPtr<nsParseMailMessageState> mParser;
  PRBool mBuildMessageUri = PR_FALSE;
  nsCString mMessageUri, mBaseMessageUri, mAccountKey;
  bool mHoldsLock = false;
  bool mSenderAuthed = false;

  std::string mInboxPath;
  int mInboxFd = -1;
  bool mTempMode = false;
  std::string mTempPath;
  int mTempFd = -1;
  int64_t mWritten = 0;  // bytes of the message file written (buffer included)
  std::string mBuffer;
  std::string mLine;
  std::string mUidl;  // of the message being written
  std::function<void(nsIMsgDBHdr*, const std::string& aUidl)> mOnDelivered;
};
