// Delivers one message file to one SMTP server for one SMTP URL, then
// closes its connection. Runs on the main thread.
#pragma once
#include <cstdint>
#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsISmtpServer.h"
#include "nsISmtpUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsSmtpUrl.h"
#include "nsMsgLineBuffer.h"
#include "nsMsgProtocol.h"
#include "nsStringAPI.h"

enum SmtpState : int32_t {
  SMTP_RESPONSE = 0,
  SMTP_START_CONNECT = 1,
  SMTP_FINISH_CONNECT = 2,
  SMTP_SEND_MAIL_FROM = 3,
  SMTP_EHLO_RESPONSE = 4,
  SMTP_SEND_VRFY_RESPONSE = 5,
  SMTP_SEND_RCPT = 6,
  SMTP_RCPT_RESPONSE = 7,
  SMTP_DATA_RESPONSE = 8,
  SMTP_SEND_MESSAGE = 9,
  SMTP_MESSAGE_RESPONSE = 10,
  SMTP_DONE = 11,
  SMTP_ERROR_DONE = 12,
  SMTP_FREE = 13,
  SMTP_AUTH_LOGIN_STEP0_RESPONSE = 14,
  SMTP_GREETING = 15,
  SMTP_SEND_AUTH_LOGIN_STEP0 = 16,
  SMTP_SEND_AUTH_LOGIN_STEP1 = 17,
  SMTP_SEND_AUTH_LOGIN_STEP2 = 18,
  SMTP_AUTH_LOGIN_RESPONSE = 19,
  SMTP_TLS_RESPONSE = 20,
  SMTP_AUTH_EXTERNAL_RESPONSE = 21,
  SMTP_AUTH_PROCESS_STATE = 22,
  SMTP_SEND_AUTH_GSSAPI_FIRST = 24,
  SMTP_SEND_AUTH_GSSAPI_STEP = 25,
};

// Flag word.
enum : uint32_t {
  SMTP_PAUSE_FOR_READ = 0x1,
  SMTP_EHLO_DSN_ENABLED = 0x4,
  SMTP_EHLO_STARTTLS_ENABLED = 0x8,
  SMTP_EHLO_SIZE_ENABLED = 0x10,
  SMTP_AUTH_LOGIN_ENABLED = 0x100,
  SMTP_AUTH_PLAIN_ENABLED = 0x200,
  SMTP_AUTH_EXTERNAL_ENABLED = 0x400,
  SMTP_AUTH_GSSAPI_ENABLED = 0x800,
  SMTP_AUTH_DIGEST_MD5_ENABLED = 0x1000,  // reserved, never set
  SMTP_AUTH_CRAM_MD5_ENABLED = 0x2000,
  SMTP_AUTH_NTLM_ENABLED = 0x4000,
  SMTP_AUTH_MSN_ENABLED = 0x8000,
  SMTP_AUTH_ANY_ENABLED = 0x10000,
  SMTP_AUTH_ANY = 0xFF00,
  SMTP_AUTH_SEC_ENABLED = 0xF800,
  SMTP_AUTH_INSEC_ENABLED = 0x700,
};

// The most a server's reply may hold, in lines and in bytes (past either
// the run ends: no server needs that much), and the longest line we send
// (RFC 4954).
const uint32_t kSmtpMaxReplyLines = 1000;
const uint32_t kSmtpMaxReplyBytes = 1024 * 1024;
const uint32_t kSmtpMaxCommandLine = 12288;

// For the test driver only: the mechanisms (flag bits) a client may use.
void SmtpRestrictMechanismsForDriver(uint32_t aMechanisms);

class nsSmtpLineBuffer : public nsMsgLineStreamBuffer {
 public:
  using nsMsgLineStreamBuffer::nsMsgLineStreamBuffer;
  bool HoldsData() const { return m_numBytesInBuffer > 0; }
};

class nsSmtpProtocol final : public nsMsgAsyncWriteProtocol {
 public:
  // Connects at once.
  explicit nsSmtpProtocol(nsIURI* aURL);

  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  nsresult LoadUrl(nsIURI* aURL, nsISupports* aConsumer = nullptr) override;
  nsresult ProcessProtocolState(nsIURI* aURL, nsIInputStream* aStream, uint32_t aSourceOffset,
                                uint32_t aLength) override;
  nsresult SendData(nsIURI* aURL, const char* aData, DataLogging aLogging = DataLogging::Log) override;

  uint32_t Flags() const { return m_flags; }
  int32_t State() const { return m_nextState; }

 private:
  ~nsSmtpProtocol() override;
  void Initialize();
  void ExpectReply(int32_t aNext);
  // One command line; refused when longer than a server must take.
  nsresult SendCommand(const nsACString& aText, bool aSuppressLogging = false);
  void RunStateMachine(nsIInputStream* aStream, uint32_t aLength);

  nsresult SmtpResponse(nsIInputStream* aStream, uint32_t aLength);
  nsresult ExtensionLoginResponse();
  nsresult SendEhloResponse();
  nsresult SendTLSResponse();
  nsresult ProcessAuth();
  nsresult AuthLoginStep0();
  nsresult AuthLoginStep0Response();
  nsresult AuthLoginStep1();
  nsresult AuthLoginStep2();
  nsresult SendCredentialLine(const nsCString& aLine);
  nsresult SizeRefusal(nsresult aOtherwise) const;
  nsresult AuthLoginResponse();
  nsresult AuthGSSAPIFirst();
  nsresult AuthGSSAPIStep();
  nsresult SendMailResponse();
  nsresult SendRecipientResponse();
  nsresult SendDataResponse();
  nsresult SendMessageInFile();
  nsresult SendMessageResponse();
  nsresult SendQuit(int32_t aNextState);
  void AuthFallback();
  void EndWithError(nsresult aCode, const nsACString& aArg = nsCString());
  nsresult GetPassword(nsCString& aPassword);
  nsresult GetUsernameAndPassword(nsCString& aUser, nsCString& aPassword);
  void HelloName(nsCString& aName);
  void ShowStatus(nsresult aNumber);
  nsresult ErrorWithAlert(nsresult aCode, const nsACString& aArg = nsCString());
  // Ends the run with the text aTextCode formatted with aArg1 and aArg2,
  // alerted and kept for the caller under aShownCode.
  void EndWithAlert(nsresult aShownCode, nsresult aTextCode, const nsACString& aArg1, const nsACString& aArg2);
  // A reply past kSmtpMaxReplyLines or kSmtpMaxReplyBytes; aBound names it.
  nsresult ReplyTooLong(const char* aBound);
  // The TLS layer's failure, when there is one, named with the host.
  bool EndWithSecurityFailure();
  void Finish(nsresult aStatus);
  // Whether the connection is there to write to.
  bool Connected() const { return m_transport && m_outputStream; }

  nsCOMPtr<nsISmtpUrl> m_smtpSettings;
  nsCOMPtr<nsIMsgMailNewsUrl> m_runningUrl;
  nsCOMPtr<nsSmtpUrl> m_smtpUrl;  // for the error details
  nsresult m_openStatus = NS_OK;
  nsSmtpLineBuffer m_lineStreamBuffer{8192, true};

  int32_t m_nextState = SMTP_START_CONNECT;
  int32_t m_nextStateAfterResponse = SMTP_START_CONNECT;
  int32_t m_responseCode = 0;
  nsCString m_responseText;
  int32_t m_continuationResponse = -1;
  uint32_t m_replyLines = 0;  // of the reply being read
  uint64_t m_replyBytes = 0;
  uint32_t m_prefAuthMechanisms = 0;

  int32_t m_prefAuthMethod = 0;
  int32_t m_prefTrySSL = 1;
  bool m_prefUseSecAuth = true;
  bool m_prefTrySecAuth = false;
  nsCString m_helloArgument;

  bool m_greeted = false;  // the greeting was read
  bool m_tlsEnabled = false;
  bool m_tlsInitiated = false;
  bool m_sendDone = false;
  bool m_usernamePrompted = false;
  bool m_quitSent = false;
  bool m_externalTried = false;
  bool m_urlStopped = false;
  bool m_errorSet = false;
  int32_t m_authContinuations = 0;

  nsCString m_addressCopy;     // mailboxes, NUL-separated
  const char* m_addresses = nullptr;
  uint32_t m_addressesLeft = 0;

  int64_t m_sizeLimit = 0;
  int64_t m_totalMessageSize = 0;
  int64_t m_totalAmountRead = 0;
  nsresult m_urlErrorCode = NS_ERROR_FAILURE;
  nsresult m_status = NS_OK;
};
