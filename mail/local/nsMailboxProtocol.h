// Reads the bytes of one mailbox URL out of its mbox file: a whole folder
// into the mailbox parser, one message (a byte range) into a consumer or
// a file, or several messages of one folder, one after another, into one
// copy listener.
#pragma once

#include <string>

#include "nsCOMPtr.h"
#include "nsIMailboxUrl.h"
#include "nsMsgProtocol.h"

class nsIInputStream;
class nsIOutputStream;

enum MailboxStatesEnum : int32_t {
  MAILBOX_READ_FOLDER = 0,
  MAILBOX_READ_MESSAGE = 4,
  MAILBOX_DONE = 12,
  MAILBOX_ERROR_DONE = 13,
  MAILBOX_FREE = 14,
};

class nsMailboxProtocol : public nsMsgProtocol {
 public:
  explicit nsMailboxProtocol(nsIURI* aURL);

  // Opens the byte range the URL names; a failure leaves nothing to load.
  nsresult Initialize(nsIURI* aURL);
  nsresult LoadUrl(nsIURI* aURL, nsISupports* aConsumer = nullptr) override;
  // The folder file of a mailbox URL is the one the URL resolved when it
  // was parsed; other URLs go through the file handler.
  nsresult OpenFileSocket(nsIURI* aURL, uint32_t aStartPosition, int32_t aReadCount) override;

  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override;
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  NS_IMETHOD GetContentLength(int32_t* aLength) override;

  nsresult ProcessProtocolState(nsIURI* aURL, nsIInputStream* aInputStream, uint32_t aSourceOffset,
                                uint32_t aLength) override;

  MailboxStatesEnum State() const { return m_nextState; }

 protected:
  ~nsMailboxProtocol() override;
  PRLogModuleInfo* LogModule() override;

  nsresult ReadFolderResponse(nsIInputStream* aStream, uint32_t aOffset, uint32_t aLength);
  nsresult ReadMessageResponse(nsIInputStream* aStream, uint32_t aOffset, uint32_t aLength);
  // Appends the bytes of the message being saved to aOut, envelope line
  // dropped unless asked for and line ends made CR LF or LF; any line
  // length, and the last line whether it ends or not.
  void ConvertForSave(const char* aData, uint32_t aLength, std::string& aOut);
  nsresult WriteToMessageFile(const std::string& aData);
  void CloseMessageFile();
  // Starts the next message of a multi-message copy after one that ended
  // with aStatus; *aStarted false when none is left, or with the failure
  // when the next one cannot be read.
  nsresult StartNextMessage(nsIURI* aURL, nsresult aStatus, bool* aStarted);
  nsresult DoneReadingMessage();

  nsCOMPtr<nsIMailboxUrl> m_runningUrl;
  nsMailboxAction m_mailboxAction = nsIMailboxUrl::ActionParseMailbox;
  MailboxStatesEnum m_nextState = MAILBOX_READ_FOLDER;
  nsCOMPtr<nsIStreamListener> m_mailboxParser;
  bool m_parserStarted = false;
  nsresult m_parserStatus = NS_OK;
  nsCOMPtr<nsIOutputStream> m_msgFileOutputStream;
  nsresult m_saveStatus = NS_OK;
  bool m_writeFirstLine = false;
  bool m_canonicalLineEnding = false;
  bool m_atFirstLine = true;
  bool m_pendingCR = false;
  // The folder file, open across the messages of a multi-message copy.
  nsCOMPtr<nsIInputStream> m_multipleMsgMoveCopyStream;
  bool m_continuingCopy = false;
};
