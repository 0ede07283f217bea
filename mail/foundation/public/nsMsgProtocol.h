// The base of the protocol objects: a channel over a socket or file
// transport that hands the data of the running mail/news URL to the
// subclass's state machine (ProcessProtocolState) and writes commands
// back. nsMsgAsyncWriteProtocol writes through a non-blocking pipe drained
// into the socket as it takes data, and posts files dot-stuffed.
#pragma once

#include <prlog.h>

#include <string>

#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIStreamListener.h"
#include "nsITransport.h"
#include "nsStringAPI.h"

class nsIAsyncInputStream;
class nsIAuthModule;
class nsIAsyncOutputStream;
class nsIEventTarget;
class nsIFile;
class nsIInputStreamPump;
class nsIInterfaceRequestor;
class nsIOutputStream;
class nsIPrompt;
class nsIProgressEventSink;
class nsIProxyInfo;
class nsISocketTransport;
class nsIURI;
class nsMsgFilePostHelper;
class nsMsgProtocolStreamProvider;

// Turns message bytes into their wire form: every line end CRLF (a lone LF
// gains a CR) and a "." at the start of a line doubled. State carries over
// from one piece to the next.
class nsMsgDotStuffer {
 public:
  void Append(const char* aData, uint32_t aLength, std::string& aOut);
  // A line end when the last line has none.
  void EndLastLine(std::string& aOut);
  // What ends a post: the last line's end when missing, then ".\r\n".
  void Finish(std::string& aOut);
  bool AtLineStart() const { return mAtLineStart; }

 private:
  bool mAtLineStart = true;
  bool mAfterCR = false;
};

// The NTLM and GSSAPI exchanges of one login, over the platform's
// authentication modules; tokens go in and out in Base64. A module lives
// from its first step to the next first step. A failed next step answers
// "*", the cancel of a SASL exchange.
class nsMsgAuthSteps {
 public:
  nsMsgAuthSteps();
  ~nsMsgAuthSteps();
  nsresult DoNtlmStep1(const nsACString& aUser, const nsACString& aPassword, nsACString& aOut);
  nsresult DoNtlmStep2(const nsACString& aChallenge, nsACString& aOut);
  // aService: "service@host", the host as configured.
  nsresult DoGSSAPIStep1(const nsACString& aService, const nsACString& aUser, nsACString& aOut);
  // NS_SUCCESS_AUTH_FINISHED (0x004B0028) with the last token.
  nsresult DoGSSAPIStep2(const nsACString& aToken, nsACString& aOut);

 private:
  nsCOMPtr<nsIAuthModule> mNtlm;
  nsCOMPtr<nsIAuthModule> mGSSAPI;
};

class nsMsgProtocol : public nsIStreamListener, public nsIChannel, public nsITransportEventSink {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  NS_DECL_NSITRANSPORTEVENTSINK

  // Whether SendData may show a command in the log (never a password).
  enum class DataLogging { Log, Suppress };

  nsMsgProtocol(nsIURI* aURL);

  virtual nsresult LoadUrl(nsIURI* aURL, nsISupports* aConsumer = nullptr);
  virtual nsresult SetUrl(nsIURI* aURL);

  uint32_t TestFlag(uint32_t aFlag) const { return aFlag & m_flags; }
  void SetFlag(uint32_t aFlag) { m_flags |= aFlag; }
  void ClearFlag(uint32_t aFlag) { m_flags &= ~aFlag; }

  virtual nsresult OpenNetworkSocket(nsIURI* aURL, const char* aConnectionType, nsIInterfaceRequestor* aCallbacks);
  virtual nsresult OpenNetworkSocketWithInfo(const char* aHostName, int32_t aGetPort, const char* aConnectionType,
                                             nsIProxyInfo* aProxyInfo, nsIInterfaceRequestor* aCallbacks);
  virtual nsresult OpenFileSocket(nsIURI* aURL, uint32_t aStartPosition, int32_t aReadCount);
  // Reads aReadCount bytes (-1: all) of aFile from aStartPosition.
  nsresult OpenFileSocketForFile(nsIFile* aFile, uint32_t aStartPosition, int32_t aReadCount);
  virtual nsresult CloseSocket();
  virtual nsresult SetupTransportState();

  // The protocol's state machine: data that arrived (aInputStream null
  // when a reused connection starts a new URL).
  virtual nsresult ProcessProtocolState(nsIURI* aURL, nsIInputStream* aInputStream, uint32_t aSourceOffset,
                                        uint32_t aLength) = 0;

  // Writes aData (NUL-terminated) to the connection. The command is logged
  // to LogModule() unless aLogging says it must not be.
  virtual nsresult SendData(nsIURI* aURL, const char* aData, DataLogging aLogging = DataLogging::Log);
  // Sends the file line by line, CRLF-ended and dot-stuffed, without the
  // terminating ".".
  virtual nsresult PostMessage(nsIURI* aURL, nsIFile* aFile);
  virtual nsresult InitFromURI(nsIURI* aURL);

  nsresult GetPromptDialogFromUrl(nsIURI* aURL, nsIPrompt** aPrompt);

  // Upgrades the socket opened with the "starttls" layer to TLS.
  nsresult StartTLS();

  // The login steps of the subclasses (nsMsgAuthSteps).
  nsresult DoNtlmStep1(const nsACString& aUser, const nsACString& aPassword, nsACString& aOut) {
    return m_authSteps.DoNtlmStep1(aUser, aPassword, aOut);
  }
  nsresult DoNtlmStep2(const nsACString& aChallenge, nsACString& aOut) {
    return m_authSteps.DoNtlmStep2(aChallenge, aOut);
  }
  nsresult DoGSSAPIStep1(const nsACString& aService, const nsACString& aUser, nsACString& aOut) {
    return m_authSteps.DoGSSAPIStep1(aService, aUser, aOut);
  }
  nsresult DoGSSAPIStep2(const nsACString& aToken, nsACString& aOut) {
    return m_authSteps.DoGSSAPIStep2(aToken, aOut);
  }

  // A temporary message file for the subclass, made on first use as a
  // new file only this user can read; removed with the protocol object.
  nsresult GetTempMessageFile(nsIFile** aFile);

  // "mailnews.tcptimeout", read once per run; tests read it again.
  static int32_t ReadTimeoutPref();
  static void ForgetTimeoutPrefForTesting();

  // The timeouts of the current socket transport (seconds), for tests.
  nsresult GetSocketTimeouts(uint32_t* aConnect, uint32_t* aReadWrite);

 protected:
  virtual ~nsMsgProtocol();
  virtual PRLogModuleInfo* LogModule();
  void LogSend(const char* aData, DataLogging aLogging);
  // Text of messenger.properties string aID with the host, or
  // "[StringID aID?]" when the bundle has none.
  static nsString FormatHostString(int32_t aID, const nsACString& aHost);
  void ShowConnectionAlert(nsIURI* aURL, nsresult aStatus);

  nsCOMPtr<nsIInputStream> m_inputStream;
  nsCOMPtr<nsIOutputStream> m_outputStream;
  nsCOMPtr<nsITransport> m_transport;
  nsCOMPtr<nsIRequest> m_request;
  bool m_socketIsOpen = false;
  int32_t m_readCount = -1;
  uint32_t m_flags = 0;
  nsCOMPtr<nsIStreamListener> m_channelListener;
  nsCOMPtr<nsISupports> m_channelContext;
  nsCOMPtr<nsILoadGroup> m_loadGroup;
  nsCOMPtr<nsIURI> m_url;
  nsCOMPtr<nsIURI> m_originalUrl;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;
  nsCOMPtr<nsIProgressEventSink> mProgressEventSink;
  nsCString m_ContentType;
  nsLoadFlags mLoadFlags = 0;
  nsCOMPtr<nsISupports> mOwner;
  nsCOMPtr<nsIFile> m_tempMsgFile;
  bool mSuppressListenerNotifications = false;
  nsMsgAuthSteps m_authSteps;
};

class nsMsgAsyncWriteProtocol : public nsMsgProtocol {
 public:
  explicit nsMsgAsyncWriteProtocol(nsIURI* aURL);

  NS_IMETHOD Cancel(nsresult aStatus) override;
  nsresult CloseSocket() override;
  nsresult SetupTransportState() override;
  nsresult SendData(nsIURI* aURL, const char* aData, DataLogging aLogging = DataLogging::Log) override;
  // Streams the file into the connection, CRLF-ended and dot-stuffed, and
  // ends it with ".\r\n".
  nsresult PostMessage(nsIURI* aURL, nsIFile* aFile) override;

  // Called by the file-post helper with each piece of the file.
  nsresult ProcessIncomingPostData(nsIInputStream* aStream, uint32_t aCount);
  // The pipe gave data to the socket: write what was held back, read on.
  nsresult UnblockPostReader();
  // The file has been read (or its reading failed).
  nsresult PostFileRead(nsresult aStatus);
  void UpdateProgress(uint32_t aNewBytes);
  bool InPostMode() const { return mPostMode; }
  // Closes the connection once the pipe has given all it holds to the
  // socket (at once when it has): a last command must not be cut off.
  void CloseSocketWhenWritten();

  // For the stream provider.
  bool mSuspendedWrite = false;
  bool mCloseWhenWritten = false;
  nsCOMPtr<nsIAsyncInputStream> mInStream;  // the pipe's input end

 protected:
  ~nsMsgAsyncWriteProtocol() override;
  // Moves held-back post bytes into the pipe as far as it takes them.
  nsresult WritePending();
  void ArmProvider();
  void DetachPostHelper();

  nsCOMPtr<nsIAsyncOutputStream> mPipeOut;
  nsCOMPtr<nsIAsyncOutputStream> mAsyncOutStream;
  nsCOMPtr<nsMsgProtocolStreamProvider> mProvider;
  nsCOMPtr<nsIEventTarget> mProviderThread;
  nsCOMPtr<nsMsgFilePostHelper> mFilePostHelper;
  nsCOMPtr<nsIRequest> mPostRequest;  // the pump reading the file
  uint64_t mNumBytesPosted = 0;
  int64_t mFilePostSize = 0;
  bool mPostMode = false;
  bool mPostFileDone = false;
  bool mTerminatorQueued = false;
  bool mPostReadSuspended = false;
  nsMsgDotStuffer mStuffer;
  std::string mPostPending;  // wire bytes the pipe could not take yet
  size_t mPostPendingOffset = 0;
};
