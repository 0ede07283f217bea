// Send later: the messages of an identity's Unsent Messages folder, each
// read into "nsqmail.tmp" with its queue-only headers taken out and sent
// by a sender of its own; the next one starts once the copy of the one
// before has ended.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgSendLater.h"
#include "nsIStreamListener.h"

class nsIFile;
class nsIMsgDBHdr;
class nsIOutputStream;
class nsISimpleEnumerator;

// The header table of a queued message, split off for tests: the headers
// sent (every dropped one and its continuation lines gone, a blank line
// appended) and the values collected.
struct nsMsgQueuedHeaders {
  std::string to, bcc, fcc, newsgroups, newsHost, identityKey, accountKey;
  bool dsn = false;
};
nsresult MsgBuildQueuedHeaders(std::string& aHeaders, nsMsgQueuedHeaders& aOut);

// Cuts the bytes read so far into lines, each with its end: CR, LF, the
// pairs CR LF and LF CR, or a NUL. An end at the last byte waits for the
// next chunk (it may be half a pair) unless aFinal, which also passes an
// unterminated rest. What was passed leaves aPending; the first failure
// of aLine stops the cut and is returned.
nsresult MsgCutQueuedLines(std::string& aPending, bool aFinal,
                           const std::function<nsresult(const char*, uint32_t)>& aLine);

class nsMsgSendLater final : public nsIMsgSendLater, public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) override;
  NS_IMETHOD RemoveListener(nsIMsgSendLaterListener* aListener) override;
  NS_IMETHOD AddListener(nsIMsgSendLaterListener* aListener) override;
  NS_IMETHOD GetUnsentMessagesFolder(nsIMsgIdentity* aIdentity, nsIMsgFolder** aFolder) override;

  nsMsgSendLater() = default;

  // Called by the per-message listener.
  void MessageSent(nsresult aStatus);
  void CopyEnded();
  // The run goes on with the next message; the listeners hear when none is left.
  void Continue();

 private:
  ~nsMsgSendLater();
  nsresult StartNextMailFileSend();
  nsresult ProcessLine(const char* aLine, uint32_t aLength);
  nsresult EndHeaders();
  nsresult FlushPending();
  nsresult CompleteMailFileSend();
  nsresult SetOrigMsgDisposition();
  nsresult DeleteCurrentMessage(bool aDeleteStorage);
  void NotifyStop(nsresult aStatus);
  void NoteFailure(nsresult aStatus);
  void DropTempFile();

  uint32_t mSent = 0, mTried = 0;
  nsresult mFirstFailure = NS_OK;
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mMessages;
  size_t mNext = 0;
  bool mRunning = false;
  nsCOMPtr<nsIMsgFolder> mUnsentFolder;
  nsCOMPtr<nsIMsgWindow> mWindow;
  std::vector<nsCOMPtr<nsIMsgSendLaterListener>> mListeners;
  nsCOMPtr<nsIMsgDBHdr> mCurrent;
  nsCOMPtr<nsIFile> mTempFile;
  nsCOMPtr<nsIOutputStream> mOut;
  nsMsgQueuedHeaders mValues;
  std::string mHeaders;
  bool mInHeaders = true;
  bool mFirstLine = true;
  std::string mLeftover;
  std::string mPending;  // body bytes not yet written
  nsresult mReadFailure = NS_OK;
};

// Send later and the return-receipt generator.
nsresult NS_RegisterSendLaterModule();
