// The client side of one POP3 connection: greeting, capabilities, STLS,
// every login method in its fallback order, then STAT, LIST, UIDL, the
// per-message decisions, TOP/RETR into the sink, DELE and QUIT, with the
// UIDL state of popstate.dat read before and committed after.
//
// nsPop3Settings and nsPop3RunContext stand for the server, URL and
// message window: what a run reads of them and reports to them. The
// connection is the protocol base's: its socket transport, the pump that
// hands every arrival of data to ProcessProtocolState, StartTLS.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIPop3Protocol.h"
#include "nsIPop3Sink.h"
#include "nsMsgProtocol.h"
#include "nsPop3LineReader.h"
#include "nsPop3UidlState.h"

// Capability word.
enum : uint32_t {
  POP3_HAS_XSENDER = 0x1,
  POP3_GURL_UNDEFINED = 0x2,
  POP3_HAS_GURL = 0x4,
  POP3_UIDL_UNDEFINED = 0x8,
  POP3_HAS_UIDL = 0x10,
  POP3_XTND_XLST_UNDEFINED = 0x20,
  POP3_HAS_XTND_XLST = 0x40,
  POP3_TOP_UNDEFINED = 0x80,
  POP3_HAS_TOP = 0x100,
  POP3_AUTH_MECH_UNDEFINED = 0x200,
  POP3_HAS_AUTH_USER = 0x400,
  POP3_HAS_AUTH_LOGIN = 0x800,
  POP3_HAS_AUTH_PLAIN = 0x1000,
  POP3_HAS_AUTH_CRAM_MD5 = 0x2000,
  POP3_HAS_AUTH_APOP = 0x4000,
  POP3_HAS_AUTH_NTLM = 0x8000,
  POP3_HAS_AUTH_MSN = 0x10000,
  POP3_HAS_RESP_CODES = 0x20000,
  POP3_HAS_AUTH_RESP_CODE = 0x40000,
  POP3_HAS_STLS = 0x80000,
  POP3_HAS_AUTH_GSSAPI = 0x100000,
  POP3_AUTH_MASK = 0x11fc00,
  POP3_INITIAL_CAPABILITIES = 0x6aa,
};

enum Pop3State : int32_t {
  POP3_READ_PASSWORD,
  POP3_START_CONNECT,
  POP3_FINISH_CONNECT,
  POP3_WAIT_FOR_RESPONSE,
  POP3_WAIT_FOR_START_OF_CONNECTION_RESPONSE,
  POP3_SEND_USERNAME,
  POP3_SEND_PASSWORD,
  POP3_SEND_STAT,
  POP3_GET_STAT,
  POP3_SEND_LIST,
  POP3_GET_LIST,
  POP3_SEND_UIDL_LIST,
  POP3_GET_UIDL_LIST,
  POP3_SEND_XTND_XLST_MSGID,
  POP3_GET_XTND_XLST_MSGID,
  POP3_GET_MSG,
  POP3_SEND_TOP,
  POP3_TOP_RESPONSE,
  POP3_SEND_RETR,
  POP3_RETR_RESPONSE,
  POP3_SEND_DELE,
  POP3_DELE_RESPONSE,
  POP3_SEND_QUIT,
  POP3_DONE,
  POP3_ERROR_DONE,
  POP3_FREE,
  POP3_SEND_AUTH,
  POP3_AUTH_RESPONSE,
  POP3_SEND_CAPA,
  POP3_CAPA_RESPONSE,
  POP3_PROCESS_AUTH,
  POP3_NEXT_AUTH_STEP,
  POP3_AUTH_LOGIN,
  POP3_AUTH_LOGIN_RESPONSE,
  POP3_AUTH_NTLM,
  POP3_AUTH_NTLM_RESPONSE,
  POP3_SEND_XSENDER,
  POP3_XSENDER_RESPONSE,
  POP3_SEND_GURL,
  POP3_GURL_RESPONSE,
  POP3_QUIT_RESPONSE,
  POP3_TLS_RESPONSE,
  POP3_AUTH_GSSAPI,
  POP3_AUTH_GSSAPI_FIRST,
  POP3_AUTH_GSSAPI_STEP,
};

// Text ids of "chrome://messenger/locale/localMsgs.properties".
enum : int32_t {
  POP3_RECEIVING_MESSAGE_N_OF_M = 4002,
  POP3_NO_USABLE_AUTH = 4003,
  POP3_USERNAME_FAILURE = 4004,
  POP3_PASSWORD_FAILURE = 4005,
  POP3_MESSAGE_WRITE_ERROR = 4006,
  POP3_SENDING_LOGIN_INFO = 4007,
  POP3_NO_MESSAGES = 4008,
  POP3_DOWNLOAD_COUNT = 4009,
  POP3_RETR_FAILURE = 4012,
  POP3_PASSWORD_UNDEFINED = 4013,
  POP3_USERNAME_UNDEFINED = 4014,
  POP3_LIST_FAILURE = 4015,
  POP3_DELE_FAILURE = 4016,
  POP3_ENTER_PASSWORD_PROMPT = 4017,
  POP3_PREVIOUSLY_ENTERED_PASSWORD_INVALID = 4018,
  POP3_ENTER_PASSWORD_PROMPT_TITLE = 4020,
  POP3_SERVER_SAID = 4025,
  POP3_STAT_FAILURE = 4024,
  POP3_MESSAGE_FOLDER_BUSY = 4029,
  POP3_NO_SECURE_AUTH = 4030,
  POP3_TMP_DOWNLOAD_FAILED = 4038,
  POP3_SERVER_DOES_NOT_SUPPORT_UIDL = 4040,
  POP3_SERVER_DOES_NOT_SUPPORT_THE_TOP_COMMAND = 4041,
  POP3_APOP_FAILURE = 4042,
  POP3_STARTTLS_REQUIRED = 4043,
  // Further texts of this client.
  POP3_GREETING_REFUSED = 4044,
  POP3_STATE_WRITE_FAILED = 4045,
  // The run's own failures: each names the server and the cause.
  POP3_CONNECT_FAILED = 4046,
  POP3_TLS_FAILED = 4047,
  POP3_CONNECTION_CLOSED = 4048,
  POP3_GREETING_TOO_LONG = 4049,
  POP3_CHALLENGE_TOO_LONG = 4050,
  POP3_ANSWER_TOO_LONG = 4051,
  POP3_LISTING_TOO_LONG = 4052,
  POP3_MESSAGE_TOO_LONG = 4053,
  POP3_TIMED_OUT = 4054,
  POP3_NOT_ENOUGH_DISK_SPACE = -321,
};

enum : nsresult { NS_MSG_FOLDER_BUSY_CODE = nsresult(0x8055000a) };

// Bounds on what a server may send. A listing has at most the STAT count
// of lines (kPop3ListingMaxLines without one, and for CAPA and AUTH); a
// message at most its listed size plus a tenth plus 64 KB, or
// maxUnlistedBytes when it has no listed size.
inline constexpr int64_t kPop3ListingMaxLines = 100000;
// Replies a run lets come due at once where the server pipelines, and the
// listed bytes of the messages they carry.
inline constexpr size_t kPop3PipelineDepth = 32;
inline constexpr int64_t kPop3PipelineBytes = 1 << 20;
inline constexpr int64_t kPop3UnlistedMessageMax = int64_t(1) << 30;
int64_t Pop3MessageBound(int64_t aListedSize, int64_t aUnlistedMax);

// The server preferences and URL facts one run reads.
struct nsPop3Settings {
  std::string host;      // real host name, connected to
  int32_t port = 110;
  std::string username;  // real user name, sent
  // Names the UIDL state is kept under (the configured ones); default to
  // host and username.
  std::string stateHost, stateUser;
  std::string localPath;  // directory of popstate.dat
  int32_t socketType = 0;  // 0 plain, 1 try STARTTLS, 2 always STARTTLS, 3 SSL
  bool useSecAuth = false;
  bool authLogin = true;
  bool leaveOnServer = false;
  bool headersOnly = false;
  bool limitMessageSize = false;
  int32_t maxMessageSizeKB = 0;  // 0 with the limit on: 50 KB
  bool deleteByAge = false;
  int32_t numDaysToLeaveOnServer = 0;
  bool dotFix = true;
  bool logonFallback = true;
  uint32_t capabilityFlags = POP3_INITIAL_CAPABILITIES;
  // Login methods the client may pick from (POP3_HAS_AUTH_* bits).
  uint32_t authMethodMask = ~0u;
  uint32_t timeoutSeconds = 100;
  // Longest message without a listed size: "max_unlisted_size" (KB), never
  // under kPop3UnlistedMessageMax.
  int64_t maxUnlistedBytes = kPop3UnlistedMessageMax;
  // From the URL's query.
  bool onlyCheck = false;  // "check"
  bool getUrl = false;     // "gurl"
  std::string onlyUidl;    // "uidl="
};

// What the run reports to and asks of the server, the URL and the window.
class nsPop3RunContext {
 public:
  virtual ~nsPop3RunContext() = default;
  // aPromptId: POP3_ENTER_PASSWORD_PROMPT or, after a rejected password,
  // POP3_PREVIOUSLY_ENTERED_PASSWORD_INVALID; aForget: drop the stored
  // password first. NS_ERROR_ABORT when the user cancels.
  virtual nsresult GetPassword(int32_t aPromptId, bool aForget, std::string& aPassword) = 0;
  // An alert: text aId, and, when the command failed at protocol level,
  // the server's answer (response code removed) after POP3_SERVER_SAID.
  virtual void Alert(int32_t aId, const std::string& aServerText, bool aCommandFailed) = 0;
  // The run fails for a cause of its own (POP3_CONNECT_FAILED and after):
  // text aId with aParams, the run's status aStatus. Shown as an alert.
  virtual void Failed(int32_t aId, const std::vector<std::string>& aParams, nsresult aStatus) {}
  virtual void Status(int32_t aId, int32_t aFirst, int32_t aSecond) {}
  virtual void SetCapabilityFlags(uint32_t aFlags) {}
  virtual void SetServerBusy(bool aBusy) {}
  // The server's link to the connection now running (null at the end).
  virtual void SetRunningProtocol(nsIPop3Protocol* aProtocol) {}
  // Free space where the Inbox lives.
  virtual nsresult GetFreeSpace(int64_t* aBytes) {
    *aBytes = INT64_MAX;
    return NS_OK;
  }
  // The run ended (the URL's SetUrlState(false, aStatus)); called once.
  virtual void RunStopped(nsresult aStatus) = 0;
};

struct Pop3MessageInfo {
  int32_t msgnum = 0;
  int32_t size = 0;
  std::string uidl;  // empty: none
};

class nsPop3Protocol final : public nsMsgProtocol, public nsIPop3Protocol {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  enum : uint32_t { PASSWORD_FAILED = 0x2, STOP_LOGIN = 0x4, AUTH_FAILURE = 0x8 };
  // Longest credential command built; longer ones end the login.
  static constexpr size_t kMaxCredentialCommand = 8192;

  // aUrl: the run's URL; without one the protocol makes its own from the
  // settings (host, port, user).
  nsPop3Protocol(const nsPop3Settings& aSettings, nsPop3RunContext* aContext, nsIPop3Sink* aSink,
                 nsIURI* aUrl = nullptr);

  // Loads the UIDL state and connects; the run goes on from the event loop.
  nsresult LoadUrl();
  // The channel's way in (AsyncOpen): aURL's run, told to aConsumer.
  nsresult LoadUrl(nsIURI* aURL, nsISupports* aConsumer) override;
  // Ends the run as interrupted (the user stopped it).
  NS_IMETHOD Cancel(nsresult aStatus) override;
  // The context lives as long as this protocol (it may be told of the end
  // and still be asked afterwards).
  void AdoptContext(std::unique_ptr<nsPop3RunContext> aContext) { mOwnedContext = std::move(aContext); }

  int32_t ProcessProtocolState(nsIInputStream* aStream, uint32_t aLength);
  nsresult ProcessProtocolState(nsIURI* aURL, nsIInputStream* aStream, uint32_t aOffset, uint32_t aLength) override;
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override;
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;

  NS_IMETHOD MarkMessages(const std::vector<Pop3UidlMark>* aMarks) override;
  NS_IMETHOD CheckMessage(const char* aUidl, PRBool* aResult) override;

  // The peer closed (NS_BASE_STREAM_CLOSED) or the connection failed.
  void OnConnectionClosed(nsresult aStatus);

  bool Finished() const { return mFinished; }
  uint32_t CapabilityFlags() const { return mCaps; }
  int32_t BiffState() const { return mBiffState; }
  int32_t MessagesToDownload() const { return mMessagesToDownload; }
  const Pop3UidlTable& RememberedUidls() const { return mUidlHosts[0].table; }

  // The APOP time stamp of a greeting: the last "<...@...>" of printable
  // ASCII, brackets included; empty when there is none.
  static std::string FindApopTimestamp(const std::string& aGreeting);

 private:
  ~nsPop3Protocol() override;

  enum class Method { None, GSSAPI, CramMD5, NTLM, Apop, Plain, Login, User };

  using nsMsgProtocol::SendData;
  int32_t SendData(const std::string& aCommand, bool aSuppressLogging = false);
  // Closes the socket; what the pump reports afterwards is not news.
  void CloseConnection();
  bool Connected() const { return m_transport != nullptr; }
  int32_t Error(int32_t aId);
  // Ends the run with one of the failure texts; aParams follow the host.
  int32_t Fail(int32_t aId, nsresult aStatus, const std::vector<std::string>& aParams = {});
  // A read or write of the connection failed with aStatus: names the cause
  // (the TLS layer's reason, a line too long, the server's hang-up).
  int32_t StreamFailed(nsresult aStatus);
  // The TLS layer's refusal, when there was one.
  bool TlsFailure(nsresult* aCode, std::string* aReason);
  // Reports the failure of a connection that ended with aStatus.
  void ReportClosed(nsresult aStatus);
  // One status line: 1 when read (parsed into the command response), else
  // the length while waiting or -1.
  int32_t ReadStatusLine(nsIInputStream* aStream, uint32_t aLength, std::string* aLine);
  int32_t WaitForResponse(nsIInputStream* aStream, uint32_t aLength);
  int32_t WaitForStartOfConnectionResponse(nsIInputStream* aStream, uint32_t aLength);
  void ParseStatusLine(const std::string& aLine);
  void RouteAfterGreeting();
  void SaveCaps();
  nsresult GetPassword(std::string& aPassword);
  int32_t ReadPassword();
  int32_t SendAuth();
  int32_t AuthResponse(nsIInputStream* aStream, uint32_t aLength);
  int32_t SendCapa();
  int32_t CapaResponse(nsIInputStream* aStream, uint32_t aLength);
  int32_t ProcessAuth();
  int32_t TlsResponse();
  int32_t SendUsername();
  int32_t SendPassword();
  int32_t NextAuthStep();
  int32_t AuthLogin();
  int32_t AuthLoginResponse();
  int32_t SendStat();
  int32_t GetStat();
  int32_t SendList();
  int32_t GetList(nsIInputStream* aStream, uint32_t aLength);
  int32_t SendUidlList();
  int32_t SendXtndXlst();
  int32_t NoUidlFallback();
  int32_t GetUidlList(nsIInputStream* aStream, uint32_t aLength, bool aXtnd);
  int32_t GetMsg();
  int32_t SendTop();
  int32_t TopResponse(nsIInputStream* aStream, uint32_t aLength);
  int32_t SendXsender();
  int32_t XsenderResponse();
  int32_t SendRetr();
  int32_t RetrResponse(nsIInputStream* aStream, uint32_t aLength);
  int32_t HandleLine(const char* aLine, uint32_t aLength);
  int32_t MessageTooLong(const Pop3MessageInfo* aInfo);
  int32_t CompleteMessage();
  int32_t SendDele();
  int32_t DeleResponse();
  int32_t SendQuit();
  int32_t QuitResponse();
  int32_t SendGurl();
  int32_t GurlResponse();
  int32_t Done();
  int32_t ErrorDone();
  int32_t Free();
  // Reads one listing line; null with *aWait when more data is needed.
  char* ReadListLine(nsIInputStream* aStream, uint32_t& aLen, bool& aWait, int32_t& aStatus);
  // Hands each line of a multi-line answer to aOnLine until "."; *aEnded
  // then. The result is the state's status (the length while waiting).
  int32_t ReadListing(nsIInputStream* aStream, uint32_t aLength, const std::function<void(const char*)>& aOnLine,
                      bool* aEnded);
  // The listing aCommand starts: at most aBound lines before ".".
  void StartListing(const char* aCommand, int64_t aBound);
  int64_t ListingBound() const { return mNumberOfMessages > 0 ? mNumberOfMessages : kPop3ListingMaxLines; }
  nsresult CommitUidlState(bool aInterrupted);
  void AbortRun();
  Pop3UidlTable& NewTable() {
    mHaveNewTable = true;
    return mNewUidls;
  }
  int32_t RetrNextState() const;
  // Pipelining (RFC 2449): where the server offers it, RETRs of the
  // messages GetMsg would fetch plainly go out ahead of their turn, so the
  // replies follow each other without a round trip between them.
  enum class Ahead : uint8_t { kRetr, kSkip, kStop };
  Ahead AheadOf(int32_t aIndex) const;
  bool MaySendAhead() const;
  // Sends RETR for the next messages to fetch while the window has room.
  int32_t SendAhead(size_t aMaxReplies);
  // A RETR already sent for the message at aIndex.
  bool SentAhead(int32_t aIndex) const { return !mAhead.empty() && mAhead.front() == aIndex; }

  nsPop3Settings mSettings;
  std::unique_ptr<nsPop3RunContext> mOwnedContext;
  nsPop3RunContext* mContext;
  nsCOMPtr<nsIPop3Sink> mSink;
  bool mClosing = false;
  nsPop3LineReader mLineReader;

  // Connection state.
  uint32_t mCaps;
  uint32_t mSavedAuthFlags = 0;
  uint32_t mFlags = 0;
  int32_t mNextState = POP3_START_CONNECT;
  int32_t mNextStateAfterResponse = POP3_FINISH_CONNECT;
  bool mPauseForRead = false;
  bool mCommandSucceeded = false;
  std::string mCommandResponse;
  bool mTLSEnabled = false;
  bool mPasswordSent = false;
  bool mSuppressSends = false;  // from the first credential until login succeeds
  Method mMethod = Method::None;
  std::string mApopTimestamp;
  std::string mGssapiCommand;     // the first GSSAPI token, held until asked
  bool mGssapiCancelled = false;  // "*" sent: whatever comes next ends it
  std::string mPassword;
  int32_t mLogonFailures = 0;
  bool mFinished = false;
  bool mStopReported = false;
  bool mAlerted = false;          // an alert or failure text was given
  bool mGreetingSeen = false;
  nsresult mFailure = NS_OK;      // the run's status when it failed for a cause of its own
  int64_t mListingLines = 0;      // lines of the listing being read
  int64_t mListingBound = 0;
  const char* mListingCommand = "";
  int64_t mMessageBytes = 0;      // bytes of the message being read, as sent
  int64_t mMessageBound = 0;

  // Mailbox.
  int32_t mSizeLimit = 0;
  bool mListDone = false;
  int32_t mMessagesToDownload = 0;
  int32_t mCurrentOrdinal = 0;
  int32_t mNumberOfMessages = 0;
  int32_t mListPosition = 0;
  std::vector<Pop3MessageInfo> mMessages;
  int32_t mLastAccessed = 0;
  int32_t mCurrentMessageSize = -1;
  bool mTruncating = false;
  bool mDeliveryStarted = false;
  int32_t mBiffState = 1;
  void* mMsgClosure = nullptr;
  Pop3UidlHostList mUidlHosts;
  Pop3UidlTable mNewUidls;
  bool mHaveNewTable = false;
  bool mSentDele = false;
  std::string mSenderInfo;
  bool mSeenFromHeader = false;
  int64_t mParsedBytes = 0;
  int64_t mAnnouncedSize = 0;
  bool mDotFix = false;
  bool mAssumedEnd = false;
  bool mMessageNotStored = false;  // the sink could not keep the message
  bool mInLongLine = false;  // pieces of an overlong line are being written
  int64_t mTotalFolderSize = 0;
  int64_t mTotalDownloadSize = -1;
  int64_t mTotalBytesReceived = 0;
  int64_t mBytesReceivedForMessage = 0;
  bool mPipelining = false;       // CAPA said PIPELINING
  bool mAheadOff = false;         // a message ended before its announced size
  std::deque<int32_t> mAhead;     // messages whose RETR went out ahead, in order
  std::deque<int32_t> mLaterDele; // messages a filter marked 'd' while replies were due
  int32_t mDeleIndex = 0;         // the message of the DELE sent
};
