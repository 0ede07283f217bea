// Writes what a POP3 run downloads into the account's Inbox: the envelope
// and status lines, the body with "From " lines escaped. The new-mail
// parser reads every line as it is written, builds the summary header and
// runs the incoming filters on each message.
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIPop3Sink.h"
#include "nsStringAPI.h"

class nsILocalFile;
class nsIMsgIncomingServer;
class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIMsgWindow;
class nsIOutputStream;
class nsParseNewMailState;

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

  // The window of the run: parent of the dialogs, and the filters' window.
  void SetMsgWindow(nsIMsgWindow* aWindow);
  // Told of every message once it is in the Inbox and its summary (not
  // of one a filter moved elsewhere).
  void SetOnDelivered(std::function<void(nsIMsgDBHdr*, const std::string& aUidl)> aCallback) { mOnDelivered = std::move(aCallback); }
  // The temporary file of this delivery (empty when none).
  const std::string& TempFilePath() const { return mTempPath; }

 private:
  ~nsPop3Sink() override;

  struct PartialMsg {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsCString uidl;
  };

  nsresult WriteLine(const char* aData, size_t aLength);
  nsresult FlushBuffer();
  nsresult InboxEnd(int64_t* aSize);
  nsresult EndInboxOnFreshLine();
  bool MayReadBack(nsIMsgIncomingServer* aServer, nsIMsgFolder* aRoot);
  nsresult CompleteInTempFile(nsIMsgWindow* aWindow, nsIMsgDBHdr* aHdr, bool* aStored);
  nsresult ResetTempFile();
  nsresult CopyFailed(nsIMsgWindow* aWindow, nsIMsgDBHdr* aHdr);
  void FindPartialMessages();
  void CheckPartialMessages(nsIPop3Protocol* aProtocol);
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
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsRefPtr<nsParseNewMailState> mParser;
  PRBool mBuildMessageUri = PR_FALSE;
  nsCString mMessageUri, mBaseMessageUri, mAccountKey;
  bool mHoldsLock = false;
  bool mSenderAuthed = false;
  std::vector<PartialMsg> mPartialMsgs;

  nsCOMPtr<nsILocalFile> mInboxFile;
  nsCOMPtr<nsILocalFile> mTempFile;
  // On the Inbox, or on the temporary file; the parser re-opens the same
  // object when a filter or a duplicate cuts the file back.
  nsCOMPtr<nsIOutputStream> mOutStream;
  bool mTempMode = false;
  std::string mTempPath;
  int64_t mWritten = 0;  // bytes of the file written (buffer included)
  std::string mBuffer;
  std::string mLine;
  std::string mUidl;  // of the message being written
  bool mFileReadBack = true;  // filters or duplicates may read or cut the Inbox
  time_t mEnvelopeTime = 0;
  nsCString mEnvelope;
  std::function<void(nsIMsgDBHdr*, const std::string& aUidl)> mOnDelivered;
};
