// The wire side of one IMAP connection (nsImapProtocol runs it on its
// thread): the socket with its blocking streams, the command
// writer, the line reader, the response parser, and the greeting,
// STARTTLS and login steps. Everything here runs on the one thread that
// calls Connect (asserted); what it learns goes to its observer.
//
//   Connect -> ReadGreeting -> EstablishSession [capability, STARTTLS,
//     login] -> RunCommand ... -> Logout
//   any failure: status < 0, the connection is closed, LastAlert() says why
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <prthread.h>
#include "nsCOMPtr.h"
#include "nsImapServerResponseParser.h"
#include "nsMsgProtocol.h"

#include "nsIEventTarget.h"
#include "nsIInterfaceRequestor.h"
#include "nsITransport.h"
#include "nsIProtocolProxyService.h"

class nsIInputStream;
class nsIOutputStream;
class nsISocketTransport;
class nsImapLineReader;
class nsImapBlockingInput;

// Socket types of the server's "socketType" setting.
enum class nsImapSocketType : int32_t { kPlain = 0, kTryStartTls = 1, kAlwaysStartTls = 2, kSsl = 3 };

// Login methods, in the words of the driver's --auth.
enum class nsImapAuthMethod : uint8_t { kNone, kPlain, kLogin, kCramMD5, kLoginCommand, kNtlm, kMsn, kGssapi,
                                         kPreauth };
const char* nsImapAuthMethodName(nsImapAuthMethod aMethod);

struct nsImapConnectionSettings {
  std::string host;
  int32_t port = 0;  // below 1: 143, or 993 for SSL
  nsImapSocketType socketType = nsImapSocketType::kPlain;
  std::string user;
  std::string password;  // empty: asked of the observer
  bool useSecureAuth = false;
  bool authLoginPref = true;  // "mail.auth_login"
  // "intl.accept_languages" as read on the main thread; its first entry
  // goes out in a LANGUAGE command once per connection.
  std::string acceptLanguages;
  // Only this method, without the LOGIN-command fallback (a test hook).
  nsImapAuthMethod onlyMethod = nsImapAuthMethod::kNone;
  // "mail.imap.use_literal_plus": false hides the server's LITERAL+.
  bool useLiteralPlus = true;
  // The proxy the proxy service chose for "imap://host:port" (null:
  // direct) and the callbacks the TLS layer asks (certificate prompts).
  nsCOMPtr<nsIProxyInfo> proxy;
  nsCOMPtr<nsIInterfaceRequestor> securityCallbacks;
  // Told of the transport's status (resolving, connecting ...) on
  // eventTarget: the mock channel of the URL that made the connection.
  nsCOMPtr<nsITransportEventSink> eventSink;
  nsCOMPtr<nsIEventTarget> eventTarget;
};

// One namespace of a NAMESPACE answer.
struct nsImapFoundNamespace {
  int32_t kind;
  std::string prefix;
  char delimiter;
};

// What the connection reports beyond the parser's data.
class nsImapConnectionObserver : public nsImapParserHost {
 public:
  // A text of imapMsgs.properties by id.
  virtual void Alert(int32_t aId) {}
  // False when the user cancelled; aPassword never reaches a log.
  virtual bool PromptForPassword(std::string& aPassword) { return false; }
  // The stored password was refused by the server.
  virtual void ForgetPassword() {}
  // The login worked (or the greeting was PREAUTH).
  virtual void UserAuthenticated() {}
  // A login round, or the whole login, failed.
  virtual void LoginRoundFailed() {}
  // After login: whether the host's server information is known, and
  // the URLs of an XSERVERINFO (or "netscape") answer.
  virtual bool HostHasServerInfo() { return false; }
  virtual void MailServerUrls(const std::string& aManageAccount, const std::string& aManageLists,
                              const std::string& aManageFilters) {}
  // Whether the host's namespaces may come from the server and are not
  // yet known; then the NAMESPACE answer, whole, in the server's order.
  virtual bool ShouldDiscoverNamespaces() { return false; }
  virtual void NamespacesDiscovered(const std::vector<nsImapFoundNamespace>& aNamespaces) {}
};

class nsImapConnection final : public nsImapConnectionObserver {
 public:
  static constexpr int32_t kMaxLoginRounds = 4;

  nsImapConnection(const nsImapConnectionSettings& aSettings, nsImapConnectionObserver& aObserver);
  ~nsImapConnection() override;
  nsImapConnection(const nsImapConnection&) = delete;
  nsImapConnection& operator=(const nsImapConnection&) = delete;

  nsresult Connect();
  // Greeting, capabilities, STARTTLS and login; false when the session
  // cannot be used.
  bool EstablishSession();
  // Sends one command line (without tag and line end) and reads its
  // answer. A continuation request ends the command.
  nsresult RunCommand(std::string_view aText);
  // The same, a NO or BAD not shown to the user.
  nsresult RunCommandQuietly(std::string_view aText);
  void Logout();
  void CloseConnection();
  // A tagged command without reading its answer (an APPEND before its
  // literal, IDLE); ReadResponse then reads on in that answer.
  nsresult SendCommand(std::string_view aText);
  void ReadResponse();
  // Bytes as they are (a literal, "DONE"); aLog false keeps them out of
  // the log.
  nsresult SendRaw(std::string_view aBytes, bool aLog = true);
  // The answer to DONE: the IDLE's tagged completion.
  void ReadDoneResponse();
  void SetReadTimeout(uint32_t aSeconds);
  // Whether read bytes wait that the parser has not taken yet.
  bool HoldsInput() const;
  // HoldsInput, or bytes (or the end) wait on the socket; never blocks.
  bool InputPending() const;
  // Whether the session runs over TLS (bytes on the socket are then no
  // measure of what the parser can read).
  bool TlsActive() const { return mTlsActive; }
  // The socket's own stream, for a data-ready call-back while idle.
  nsIInputStream* SocketInput() const { return mSocketInput; }
  // Once per connection, when the server offers LANGUAGE: asks for the
  // first accepted language; a NO or BAD changes nothing.
  void SendLanguageOnce();

  bool Connected() const { return mStatus >= 0 && mOutput; }
  // The socket, for a look from another thread at whether the peer is
  // still there (nsISocketTransport::IsAlive never waits).
  nsISocketTransport* Transport() const { return mTransport; }
  bool TransportAlive() const;
  // Between URLs reads may wait as long as the server is quiet; a URL's
  // reads give up after "mailnews.tcptimeout".
  void SetWaitingBetweenUrls(bool aWaiting);
  int32_t Status() const { return mStatus; }
  // A server answer could not be read since the connection was made: the
  // session can no longer be trusted to be in step.
  bool HadSyntaxError() const { return mHadSyntaxError; }
  int32_t LastAlert() const { return mLastAlert; }
  nsresult LastError() const { return mLastError; }
  nsImapAuthMethod MethodUsed() const { return mMethodUsed; }
  nsImapServerResponseParser& Parser() { return mParser; }
  // Shares the flag-and-UID table of the protocol object that owns this.
  void UseFlagState(nsImapFlagAndUidState* aState) {
    mFlagState = aState;
    mParser.SetFlagState(aState);
  }
  // Commands written so far (a URL that wrote none may run again).
  uint32_t CommandsWritten() const { return mCommandsWritten; }
  nsImapFlagAndUidState* FlagState() { return mFlagState; }
  const std::string& CurrentTag() const { return mTag; }

  // Quotes aText as an IMAP string argument: a quoted string, or a
  // literal for 8-bit text. False (and nothing appended) for CR, LF or
  // NUL, which no argument may carry.
  static bool AppendQuoted(std::string_view aText, std::string& aOut, bool* aNeedsLiteral);
  // The log's cut of a datum into 400-character pieces.
  static std::vector<std::string_view> LogPieces(std::string_view aData);

  // nsImapParserHost: the parser's lines come from the socket.
  bool GetNextLine(std::string& aLine) override;
  bool GetLiteralPiece(std::string& aPiece, uint32_t aMax) override;
  bool DeathSignalReceived() override { return false; }
  void AlertUserEvent(int32_t aId) override;

 private:
  enum class Logging : uint8_t { kShow, kSecret };
  nsresult SendData(std::string_view aText, Logging aLogging);
  nsresult SendTagged(std::string_view aText, Logging aLogging);
  void ParseResponse(std::string_view aCommand, nsImapServerResponseParser::FailurePolicy aPolicy =
                                                   nsImapServerResponseParser::FailurePolicy::kReport);
  void Fail(int32_t aAlert, nsresult aError);
  // A read failed: the alert for why, and the connection closes.
  void ReadFailed(nsresult aRv);
  void Log(const char* aSubName, std::string_view aData);
  void LogSuppressed(const char* aSubName);
  void ReadGreeting();
  bool Capability();
  bool StartTls();
  bool Login();
  bool TryMethod(nsImapAuthMethod aMethod);
  bool AuthPlain();
  bool AuthLogin();
  bool AuthCramMD5();
  bool AuthNtlm(bool aMsn);
  bool AuthGssapi();
  bool LoginCommand();
  bool LoginSucceeded();
  void AfterLogin();
  void CheckThread() const;

  // Forwarding of the parser's data to the observer.
  void ShowFailedCommand(std::string_view aLine) override { mObserver.ShowFailedCommand(aLine); }
  void AlertUserEventFromServer(std::string_view aText) override { mObserver.AlertUserEventFromServer(aText); }
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override;
  void Exists(uint32_t aCount) override { mObserver.Exists(aCount); }
  void Recent(uint32_t aCount) override { mObserver.Recent(aCount); }
  void Expunge(uint32_t aSeq) override { mObserver.Expunge(aSeq); }
  void UidValidity(uint32_t aValue) override { mObserver.UidValidity(aValue); }
  void Unseen(uint32_t aSeq) override { mObserver.Unseen(aSeq); }
  void AppendUid(uint32_t aUid) override { mObserver.AppendUid(aUid); }
  void CopyUid(std::string_view aSet) override { mObserver.CopyUid(aSet); }
  void PermanentFlags(uint16_t aS, uint16_t aU) override { mObserver.PermanentFlags(aS, aU); }
  void ReadOnly(bool aReadOnly) override { mObserver.ReadOnly(aReadOnly); }
  void FetchResponseEnds(const nsImapFetchResult& aResult) override { mObserver.FetchResponseEnds(aResult); }
  void BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeader) override {
    mObserver.BeginMessageData(aSeq, aUid, aSize, aHeader);
  }
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLast) override {
    mObserver.HandleMessageDownLoadLine(aLine, aLength, aLast);
  }
  void NormalMessageEndDownload() override { mObserver.NormalMessageEndDownload(); }
  void AbortMessageDownLoad() override { mObserver.AbortMessageDownLoad(); }
  void EnvelopeLine(uint32_t aSeq, std::string_view aLine) override { mObserver.EnvelopeLine(aSeq, aLine); }
  void BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) override { mObserver.BodyShellRead(aSeq, aShell); }
  void SearchLine(const std::vector<uint32_t>& aNumbers) override { mObserver.SearchLine(aNumbers); }
  void MailboxDiscovered(std::string_view aName, char aDelim, uint32_t aFlags, bool aLsub) override {
    mObserver.MailboxDiscovered(aName, aDelim, aFlags, aLsub);
  }
  void StatusResponse(const nsImapStatusResult& aStatus) override { mObserver.StatusResponse(aStatus); }
  void NamespaceFound(int32_t aKind, std::string_view aPrefix, char aDelim) override {
    mNamespaces.push_back({aKind, std::string(aPrefix), aDelim});
    mObserver.NamespaceFound(aKind, aPrefix, aDelim);
  }
  void ServerInfoFound(std::string_view aName, std::string_view aValue) override;
  void NetscapeAccountUrl(std::string_view aUrl) override { mServerInfo[0] = aUrl; }
  void RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) override {
    mObserver.RightsFound(aBox, aUser, aRights);
  }
  void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) override {
    mObserver.QuotaFound(aRoot, aUsed, aLimit);
  }
  void MailboxInfoFound(std::string_view aBox, std::string_view aUrl) override { mObserver.MailboxInfoFound(aBox, aUrl); }
  nsIMAPBodyShellCache* ShellCache() override { return mObserver.ShellCache(); }
  nsIMAPBodyShell::ContentMode ShellContentMode() override { return mObserver.ShellContentMode(); }

  nsImapConnectionSettings mSettings;
  nsImapConnectionObserver& mObserver;
  PRThread* mThread = nullptr;
  nsCOMPtr<nsISocketTransport> mTransport;
  nsCOMPtr<nsIInputStream> mInput;
  nsCOMPtr<nsIInputStream> mSocketInput;
  std::string mLastTagged;  // the last tagged command line as sent
  nsCOMPtr<nsImapBlockingInput> mBlockingInput;
  nsCOMPtr<nsIOutputStream> mOutput;
  std::unique_ptr<nsImapLineReader> mLineReader;
  nsImapServerResponseParser mParser;
  nsCOMPtr<nsImapFlagAndUidState> mFlagState;
  nsMsgAuthSteps mAuthSteps;
  int32_t mTagCounter = 0;
  uint32_t mCommandsWritten = 0;
  std::string mTag;
  std::string mLastCommand;
  int32_t mStatus = 0;
  int32_t mLastAlert = 0;
  nsresult mLastError = NS_OK;
  bool mGreetingReceived = false;
  bool mTlsActive = false;
  bool mLanguageSent = false;
  bool mHadSyntaxError = false;
  nsImapAuthMethod mMethodUsed = nsImapAuthMethod::kNone;
  std::vector<nsImapFoundNamespace> mNamespaces;  // of the last NAMESPACE
  std::string mServerInfo[3];  // account, lists and filters URLs
};
