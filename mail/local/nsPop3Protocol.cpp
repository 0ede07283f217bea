/*
 * Runs one POP3 session as a state machine fed by socket data. ProcessProtocolState loops over
 * mNextState until a handler pauses for input or the run is finished. A sending state names its
 * reply's handler in mNextStateAfterResponse, and WaitForResponse goes there once the status line
 * is in. After login come STAT, LIST and UIDL; then GetMsg decides message by message between
 * RETR, TOP, DELE and skipping, and QUIT ends the session. Decisions read the remembered UIDL
 * table and fill a new one, which CommitUidlState joins at the end. A negative status leads to
 * ErrorDone, and mStopReported keeps RunStopped to one call.
 */
#include "nsPop3Protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "nsBase64.h"
#include "nsHex.h"
#include "nsIAuthModule.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgProtocol.h"
#include "nsMsgUtils.h"
#include "nsNSSComponent.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsPop3URL.h"
#include "nsPop3UrlSpec.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(Pop3Log, "POP3")

#define POP3LOG(args) PR_LOG(Pop3Log(), PR_LOG_ALWAYS, args)

namespace {

const char kSuppressed[] = "Logging suppressed for this command (it probably contained authentication information)";

bool StartsWithNoCase(const char* aText, const char* aPrefix) { return strncasecmp(aText, aPrefix, strlen(aPrefix)) == 0; }

// The start is clamped to the text's length, so a text shorter than aFrom is searched from its end
// and simply has no match.
bool ContainsNoCase(const std::string& aText, const char* aNeedle, size_t aFrom = 0) {
  nsCString t(aText.c_str(), aText.size());
  return t.Find(aNeedle, true, int32_t(std::min(aFrom, aText.size()))) >= 0;
}

// Works by length, not by terminator: the AUTH PLAIN blob begins with a NUL byte and would
// otherwise encode to nothing.
std::string Base64(const std::string& aBinary) {
  nsCString out;
  NS_Base64Encode(nsCString(aBinary.data(), aBinary.size()), out);
  return std::string(out.get(), out.Length());
}

// The numbers at the start of aText ("12 3456 rest"); missing ones are 0.
int64_t NextNumber(const char*& aText) {
  while (*aText == ' ' || *aText == '\t') aText++;
  char* end = nullptr;
  // Without digits strtoll leaves end at aText, so the pointer stays put; GetList uses that to
  // tell a missing size from a size of 0. In "12 3456 rest" the first call gives 12 and stops
  // before " 3456 rest". A number too big for 64 bits comes back as the largest value, and callers
  // that keep 32 bits clamp it.
  long long v = strtoll(aText, &end, 10);
  if (end == aText) return 0;
  aText = end;
  return v;
}

// Leaves aText on the separator after the word, so calls can follow one another. At the end of the
// text the word is empty.
std::string NextWord(const char*& aText) {
  while (*aText == ' ' || *aText == '\t') aText++;
  const char* start = aText;
  while (*aText && *aText != ' ' && *aText != '\t' && *aText != '\r' && *aText != '\n') aText++;
  return std::string(start, size_t(aText - start));
}

// Lines from the reader belong to the caller and are released with NS_Free; this guard does it on
// the early returns too.
struct FreeLine {
  char* p;
  ~FreeLine() { NS_Free(p); }
};

// NTLM and MSN count as usable only when this service can be had; the AUTH and CAPA handlers skip
// both names without it.
bool HaveSecurityModule() {
  nsCOMPtr<nsISupports> psm = do_GetService(NS_PSM_CONTRACTID);
  return psm != nullptr;
}

}  // namespace

// Upper limit for the bytes accepted for one message: the listed size, a tenth more, and 65536 on
// top. A listed 100000 gives 100000 + 10000 + 65536 = 175536. With no usable listed size the
// larger of the two maxima applies, so a setting can raise that limit but not lower it.
int64_t Pop3MessageBound(int64_t aListedSize, int64_t aUnlistedMax) {
  if (aListedSize <= 0) return std::max(aUnlistedMax, kPop3UnlistedMessageMax);
  return aListedSize + aListedSize / 10 + 65536;
}

NS_IMPL_ADDREF_INHERITED(nsPop3Protocol, nsMsgProtocol)
NS_IMPL_RELEASE_INHERITED(nsPop3Protocol, nsMsgProtocol)
NS_INTERFACE_MAP_BEGIN(nsPop3Protocol)
  NS_INTERFACE_MAP_ENTRY(nsIPop3Protocol)
NS_INTERFACE_MAP_END_INHERITING(nsMsgProtocol)

nsPop3Protocol::nsPop3Protocol(const nsPop3Settings& aSettings, nsPop3RunContext* aContext, nsIPop3Sink* aSink,
                               nsIURI* aUrl)
    : nsMsgProtocol(aUrl), mSettings(aSettings), mContext(aContext), mSink(aSink),
      mCaps(aSettings.capabilityFlags) {
  // UIDL state is filed under its own host and user name. Empty ones take the connection's values,
  // and must do so before the table entry below is built from them.
  if (mSettings.stateHost.empty()) mSettings.stateHost = mSettings.host;
  if (mSettings.stateUser.empty()) mSettings.stateUser = mSettings.username;
  // Entry 0 is this account's table. Other methods index it without a check, so it has to exist
  // even before LoadUrl reads the stored state.
  mUidlHosts.push_back(Pop3UidlHost{mSettings.stateHost, mSettings.stateUser, {}});
}

nsPop3Protocol::~nsPop3Protocol() { CloseConnection(); }

// mClosing is set before the socket closes, so that OnStopRequest can tell a close from this side
// from one by the peer. With neither transport nor request there is nothing to close and the flag
// stays as it is.
void nsPop3Protocol::CloseConnection() {
  if (!m_transport && !m_request) return;
  mClosing = true;
  CloseSocket();
}

// Tries the '<' characters from right to left and takes the first bracketed part that holds an '@'
// and is printable ASCII throughout. In "+OK <12@host> hello <b>" the part "<b>" has no '@', so
// the search moves left and gives "<12@host>". The brackets are part of the result, since the APOP
// digest covers them. An empty result means the server offers no APOP.
std::string nsPop3Protocol::FindApopTimestamp(const std::string& aGreeting) {
  size_t pos = aGreeting.size();
  while (pos > 0) {
    size_t lt = aGreeting.rfind('<', pos - 1);
    if (lt == std::string::npos) break;
    size_t gt = aGreeting.find('>', lt + 1);
    if (gt != std::string::npos) {
      size_t at = aGreeting.find('@', lt + 1);
      if (at != std::string::npos && at < gt) {
        std::string stamp = aGreeting.substr(lt, gt - lt + 1);
        if (std::all_of(stamp.begin(), stamp.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; }))
          return stamp;
      }
    }
    pos = lt;
  }
  return {};
}

// Prepares the settings, loads the remembered UIDLs, opens the socket and starts reading. If
// connecting fails, this method does the whole clean-up and reports RunStopped itself, besides
// returning the error.
nsresult nsPop3Protocol::LoadUrl() {
  if (!mSettings.onlyCheck) {
    // The limit is set in KB and kept in bytes: 100 becomes 102400, and zero or less becomes
    // 51200. With headersOnly no limit is set, because GetMsg then asks for TOP whatever the size.
    if (!mSettings.headersOnly && mSettings.limitMessageSize)
      mSizeLimit = mSettings.maxMessageSizeKB > 0 ? mSettings.maxMessageSizeKB * 1024 : 51200;
  } else {
    // A check run compares UIDLs, so it reads the leave-on-server setting
    // but never the size limit.
    mSettings.headersOnly = false;
  }
  // Each way out has to undo this: the failure path below, Free, Cancel and OnConnectionClosed all
  // set the server free again.
  if (mContext) mContext->SetServerBusy(true);
  if (mContext) mContext->SetRunningProtocol(this);
  // A single message's fetch tells the channel's listener nothing.
  if (!mSettings.onlyUidl.empty()) mSuppressListenerNotifications = true;
  mUidlHosts = Pop3LoadUidlState(mSettings.stateHost, mSettings.stateUser, mSettings.localPath);
  mBiffState = 1;
  // Done before the listing, so GetMsg already finds the marks when it decides on a message. A
  // check run deletes nothing and leaves the table as loaded.
  if (!mSettings.onlyCheck && mSettings.deleteByAge)
    Pop3MarkOlderForDeletion(mUidlHosts[0].table, mSettings.numDaysToLeaveOnServer, Pop3Now());

  // Type 3 speaks TLS from the first byte. Types 1 and 2 open a socket that can be upgraded later;
  // they part ways in ProcessAuth, where only type 2 ends the run if the server offers no STLS.
  const char* type = mSettings.socketType == 3 ? "ssl" : (mSettings.socketType == 1 || mSettings.socketType == 2) ? "starttls" : nullptr;
  mTLSEnabled = mSettings.socketType == 3;
  mNextState = POP3_START_CONNECT;
  mNextStateAfterResponse = POP3_FINISH_CONNECT;
  // Without a URL from the caller one is built from the settings. If that fails too, m_url stays
  // null and the run ends with NS_ERROR_MALFORMED_URI without touching the network.
  if (!m_url) {
    nsRefPtr<nsPop3URL> url = new nsPop3URL();
    std::string spec = Pop3DownloadSpec(mSettings.username, mSettings.host, mSettings.port, mSettings.onlyCheck);
    if (NS_SUCCEEDED(url->SetSpec(nsDependentCString(spec.c_str())))) m_url = url;
  }
  // A "starttls" socket that cannot be had never falls back to plain text.
  nsresult rv = m_url ? OpenNetworkSocketWithInfo(mSettings.host.c_str(), mSettings.port, type, nullptr, nullptr)
                      : NS_ERROR_MALFORMED_URI;
  if (NS_SUCCEEDED(rv)) {
    // The run's own time-out bounds the connect and every wait for data.
    nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
    if (socket) {
      socket->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, mSettings.timeoutSeconds);
      socket->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, mSettings.timeoutSeconds);
    }
    rv = nsMsgProtocol::LoadUrl(m_url, nullptr);
  }
  if (NS_FAILED(rv)) {
    POP3LOG(("(%p) connecting failed: 0x%08x", this, unsigned(rv)));
    CloseConnection();
    if (mContext) mContext->SetServerBusy(false);
    // Both flags are set before RunStopped is called, so a call back into this object, or a late
    // stop notice, finds the run over and reports nothing twice.
    mFinished = true;
    mStopReported = true;
    if (mContext) mContext->RunStopped(rv);
    return rv;
  }
  // The first state waits for the greeting.
  mNextState = POP3_FINISH_CONNECT;
  return NS_OK;
}

// The consumer becomes the channel listener only if none is set yet, and the URL then serves as
// context where there is none.
nsresult nsPop3Protocol::LoadUrl(nsIURI* aURL, nsISupports* aConsumer) {
  if (!aURL) return NS_ERROR_FAILURE;
  m_url = aURL;
  if (!m_channelListener && aConsumer) {
    m_channelListener = do_QueryInterface(aConsumer);
    if (!m_channelContext) m_channelContext = aURL;
  }
  return LoadUrl();
}

// The grip keeps the object alive while handlers call out to the context and the sink. Data
// arriving after the end is ignored. The pump is told success in any case, because failures are
// reported through the context.
nsresult nsPop3Protocol::ProcessProtocolState(nsIURI*, nsIInputStream* aStream, uint32_t, uint32_t aLength) {
  nsRefPtr<nsPop3Protocol> grip(this);
  if (!mFinished) ProcessProtocolState(aStream, aLength);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Protocol::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  nsresult rv = nsMsgProtocol::OnStartRequest(aRequest, aContext);
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  // Set after the base has handled the start, so the run's own limit is the one in force from here
  // on.
  if (socket) socket->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, mSettings.timeoutSeconds);
  return rv;
}

// Only an end that this side did not ask for counts as an interruption. A success status is passed
// on as NS_BASE_STREAM_CLOSED, which the failure code later turns into NS_ERROR_NET_INTERRUPT,
// since a peer that just hangs up has not finished the run.
NS_IMETHODIMP nsPop3Protocol::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  nsRefPtr<nsPop3Protocol> grip(this);
  // The pump ends with success when the peer closed.
  if (!mClosing) OnConnectionClosed(NS_SUCCEEDED(aStatus) ? NS_BASE_STREAM_CLOSED : aStatus);
  return nsMsgProtocol::OnStopRequest(aRequest, aContext, aStatus);
}

// The open message is given up before the delivery that contains it. Clearing the closure and the
// flag makes a second call harmless to the sink, as Cancel, ErrorDone and a closing connection can
// follow one another.
void nsPop3Protocol::AbortRun() {
  if (mMsgClosure) {
    mSink->IncorporateAbort(!mSettings.onlyUidl.empty());
    mMsgClosure = nullptr;
  }
  if (mDeliveryStarted || mSink) {
    if (mDeliveryStarted) mSink->AbortMailDelivery(this);
    mDeliveryStarted = false;
  }
}

void nsPop3Protocol::OnConnectionClosed(nsresult aStatus) {
  nsRefPtr<nsPop3Protocol> grip(this);
  if (mFinished) return;
  // Any close before QUIT was answered is an interruption: whatever was
  // being written is cut off again and the run fails.
  POP3LOG(("(%p) connection ended in state %d: 0x%08x", this, mNextState, unsigned(aStatus)));
  // Comes first, because it records the reason in mFailure, which RunStopped passes on below.
  if (!mStopReported) ReportClosed(aStatus);
  // Before the listing is complete there is no result worth keeping. After it, what was fetched so
  // far is saved, so the next run does not fetch it again.
  if (mListDone) CommitUidlState(true);
  AbortRun();
  if (mContext) mContext->SetServerBusy(false);
  mFinished = true;
  if (!mStopReported && mContext) {
    mStopReported = true;
    mContext->RunStopped(NS_FAILED(mFailure) ? mFailure : NS_SUCCEEDED(aStatus) || aStatus == NS_BASE_STREAM_CLOSED ? NS_ERROR_NET_INTERRUPT : aStatus);
  }
}

// The status given is ignored: the context hears NS_BINDING_ABORTED. Closing first sets mClosing,
// so the stop notice that follows is not taken for a lost connection. A finished run is left
// alone.
NS_IMETHODIMP nsPop3Protocol::Cancel(nsresult) {
  nsRefPtr<nsPop3Protocol> grip(this);
  if (mFinished) return NS_OK;
  CloseConnection();
  if (mListDone) CommitUidlState(true);
  AbortRun();
  if (mContext) mContext->SetServerBusy(false);
  mFinished = true;
  if (!mStopReported && mContext) {
    mStopReported = true;
    mContext->RunStopped(NS_BINDING_ABORTED);
  }
  return NS_OK;
}

// Callers set mNextStateAfterResponse first: on success this method pauses the loop and goes to
// POP3_WAIT_FOR_RESPONSE, which jumps there. With no replies outstanding the reader is emptied, so
// that a leftover line cannot pass for the answer to the new command.
int32_t nsPop3Protocol::SendData(const std::string& aCommand, bool aSuppressLogging) {
  if (mAhead.empty()) mLineReader.ClearBuffer();  // else it holds replies still due
  // Logged here, never by the base: the command may hold a credential.
  nsresult rv = m_outputStream ? nsMsgProtocol::SendData(m_url, aCommand.c_str(), DataLogging::Suppress)
                               : NS_ERROR_NOT_CONNECTED;
  // mSuppressSends covers the whole login exchange, so a step that forgets aSuppressLogging still
  // does not show its text.
  if (aSuppressLogging || mSuppressSends) {
    POP3LOG(("(%p) %s", this, kSuppressed));
  } else {
    std::string shown = aCommand;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    POP3LOG(("(%p) SEND: %s", this, EscapeForLog(nsCString(shown.c_str())).get()));
  }
  if (NS_SUCCEEDED(rv)) {
    mPauseForRead = true;
    mNextState = POP3_WAIT_FOR_RESPONSE;
    return 0;
  }
  // A write that fails on an open stream gets a proper failure text. Without a stream the run just
  // goes to its error end.
  if (m_outputStream) return StreamFailed(rv);
  mNextState = POP3_ERROR_DONE;
  return -1;
}

// Shows aId together with the server's last text; the last argument tells whether that text was a
// refusal. POP3_TMP_DOWNLOAD_FAILED is logged but not shown. mFailure is not touched, so ErrorDone
// reports NS_ERROR_FAILURE unless Fail has set a code before. The returned -1 lets a handler end
// with "return Error(...)".
int32_t nsPop3Protocol::Error(int32_t aId) {
  POP3LOG(("(%p) error %d", this, aId));
  if (aId != POP3_TMP_DOWNLOAD_FAILED && mContext) {
    mAlerted = true;
    mContext->Alert(aId, mCommandResponse, !mCommandSucceeded);
  }
  mNextState = POP3_ERROR_DONE;
  mPauseForRead = false;
  return -1;
}

// For failures with a status code of their own. The first code is kept, and the text is shown only
// if nothing has been shown yet, so a chain of follow-up errors reads as one. The first parameter
// is the host, with the port added when connecting or TLS failed; aParams come after it.
int32_t nsPop3Protocol::Fail(int32_t aId, nsresult aStatus, const std::vector<std::string>& aParams) {
  POP3LOG(("(%p) failure %d: 0x%08x", this, aId, unsigned(aStatus)));
  if (NS_SUCCEEDED(mFailure)) mFailure = NS_FAILED(aStatus) ? aStatus : NS_ERROR_FAILURE;
  if (!mAlerted && mContext) {
    mAlerted = true;
    std::vector<std::string> params = {aId == POP3_CONNECT_FAILED || aId == POP3_TLS_FAILED
                                           ? mSettings.host + ":" + std::to_string(mSettings.port)
                                           : mSettings.host};
    params.insert(params.end(), aParams.begin(), aParams.end());
    mContext->Failed(aId, params, mFailure);
  }
  mNextState = POP3_ERROR_DONE;
  mPauseForRead = false;
  return -1;
}

// Answers true only if the socket has security information with a failing code; otherwise both
// outputs stay untouched and the caller goes on with the plain stream status.
bool nsPop3Protocol::TlsFailure(nsresult* aCode, std::string* aReason) {
  nsCOMPtr<nsISupports> info;
  GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsITransportSecurityInfo> security = do_QueryInterface(info);
  nsresult code = NS_OK;
  if (!security || NS_FAILED(security->GetErrorCode(&code)) || NS_SUCCEEDED(code)) return false;
  nsCString message;
  security->GetErrorMessage(message);
  *aCode = code;
  // The message names host and port first; the text names them itself.
  std::string reason(message.get(), message.Length());
  std::string prefix = mSettings.host + ":" + std::to_string(mSettings.port) + ": ";
  // Stripped only on an exact match, port included; a message in another form is kept whole.
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  *aReason = reason.empty() ? "the handshake failed" : reason;
  return true;
}

// Turns a stream status into a failure text. TLS is asked first, because a failed handshake
// reaches the stream as an ordinary error. For an overlong line mNextState still names the state
// that was reading, and so tells whether it was the greeting, a login challenge or another answer.
int32_t nsPop3Protocol::StreamFailed(nsresult aStatus) {
  nsresult code;
  std::string reason;
  if (TlsFailure(&code, &reason)) return Fail(POP3_TLS_FAILED, code, {reason});
  if (aStatus == NS_ERROR_ILLEGAL_INPUT) {
    // A line past the reader's cap: name what it was.
    if (mNextState == POP3_WAIT_FOR_START_OF_CONNECTION_RESPONSE) return Fail(POP3_GREETING_TOO_LONG, aStatus);
    if (mSuppressSends || mNextState == POP3_AUTH_RESPONSE) return Fail(POP3_CHALLENGE_TOO_LONG, aStatus);
    return Fail(POP3_ANSWER_TOO_LONG, aStatus);
  }
  if (aStatus == NS_ERROR_NET_TIMEOUT) return Fail(POP3_TIMED_OUT, aStatus);
  return Fail(POP3_CONNECTION_CLOSED, NS_FAILED(aStatus) && aStatus != NS_BASE_STREAM_CLOSED ? aStatus
                                                                                             : NS_ERROR_NET_INTERRUPT);
}

// Before the greeting, a refused, reset or timed-out connection and an unknown host mean that
// connecting failed. After it the same time-out is reported by StreamFailed as POP3_TIMED_OUT.
void nsPop3Protocol::ReportClosed(nsresult aStatus) {
  nsresult code;
  std::string reason;
  if (TlsFailure(&code, &reason)) {
    Fail(POP3_TLS_FAILED, code, {reason});
  } else if (!mGreetingSeen && (aStatus == NS_ERROR_CONNECTION_REFUSED || aStatus == NS_ERROR_UNKNOWN_HOST ||
                                aStatus == NS_ERROR_NET_TIMEOUT || aStatus == NS_ERROR_NET_RESET)) {
    Fail(POP3_CONNECT_FAILED, aStatus);
  } else {
    StreamFailed(aStatus);
  }
}

// Called at once when a flag changes, not at the end, so an interrupted run still passes on what
// it learnt.
void nsPop3Protocol::SaveCaps() {
  if (mContext) mContext->SetCapabilityFlags(mCaps);
}

// Splits status from text. "+OK 2 320" leaves "2 320"; a login challenge such as "+ abcd" leaves
// "abcd"; "-ERR no such message" leaves "no such message". Lines too short to cut are kept whole,
// and an empty line counts as a refusal.
void nsPop3Protocol::ParseStatusLine(const std::string& aLine) {
  if (!aLine.empty() && aLine[0] == '+') {
    mCommandSucceeded = true;
    if (aLine.size() > 4)
      mCommandResponse = StartsWithNoCase(aLine.c_str(), "+OK") ? aLine.substr(4) : aLine.substr(2);
    else
      mCommandResponse = aLine;
    return;
  }
  mCommandSucceeded = false;
  mCommandResponse = aLine.size() > 5 ? aLine.substr(5) : aLine;
  // Bracketed codes are read only from servers that announced them, since elsewhere such text
  // means nothing fixed. AUTH_FAILURE makes NextAuthStep blame the password; STOP_LOGIN makes it
  // end the login without blaming it.
  if (mCaps & (POP3_HAS_RESP_CODES | POP3_HAS_AUTH_RESP_CODE)) {
    if (ContainsNoCase(mCommandResponse, "[AUTH")) mFlags |= AUTH_FAILURE;
    if (ContainsNoCase(mCommandResponse, "[LOGIN-DELAY") || ContainsNoCase(mCommandResponse, "[IN-USE") ||
        ContainsNoCase(mCommandResponse, "[SYS"))
      mFlags |= STOP_LOGIN;
    // The code goes, with the blank after it: in "[IN-USE] busy" the bracket is at 7, so 9
    // characters are cut and "busy" stays. The minimum covers a text that ends with the bracket.
    size_t close = mCommandResponse.find(']');
    if (close != std::string::npos) mCommandResponse.erase(0, std::min(close + 2, mCommandResponse.size()));
  }
}

// Reads and parses one status line. If the buffer holds no whole line, mPauseForRead ends the loop
// until more data comes. aLine receives the line uncut, which the greeting needs because
// ParseStatusLine shortens its copy.
int32_t nsPop3Protocol::ReadStatusLine(nsIInputStream* aStream, uint32_t aLength, std::string* aLine) {
  uint32_t n = 0;
  bool pause = false;
  nsresult rv = NS_OK;
  char* line = mLineReader.ReadNextLine(aStream, n, pause, &rv);
  if (NS_FAILED(rv)) return StreamFailed(rv);
  if (!line) {
    mPauseForRead = true;
    return int32_t(aLength);
  }
  FreeLine freeLine{line};
  POP3LOG(("(%p) RECV: %s", this, EscapeForLog(nsCString(line)).get()));
  ParseStatusLine(line);
  if (aLine) *aLine = line;
  mPauseForRead = false;
  return 1;
}

// Takes in the status line only. For a multi-line reply the handler it moves to reads the
// remaining lines itself.
int32_t nsPop3Protocol::WaitForResponse(nsIInputStream* aStream, uint32_t aLength) {
  int32_t status = ReadStatusLine(aStream, aLength, nullptr);
  if (status == 1) mNextState = mNextStateAfterResponse;
  return status;
}

// Picks the start of a login, after the greeting and again from ReadPassword for a new attempt.
// AUTH is asked first as long as the mechanisms are unknown, otherwise CAPA. Clearing
// mPasswordSent makes NextAuthStep treat the next positive answer as the one to the user name.
void nsPop3Protocol::RouteAfterGreeting() {
  // Under STARTTLS or secure authentication the run always learns the
  // capabilities first: a plain USER/PASS must never go out unasked.
  mPasswordSent = false;
  bool capaFirst = mSettings.authLogin || mSettings.useSecAuth || mSettings.socketType == 1 || mSettings.socketType == 2;
  if (capaFirst) {
    mNextState = (mCaps & POP3_AUTH_MECH_UNDEFINED) ? POP3_SEND_AUTH : POP3_SEND_CAPA;
  } else {
    mMethod = Method::User;
    mNextState = POP3_SEND_USERNAME;
  }
}

int32_t nsPop3Protocol::WaitForStartOfConnectionResponse(nsIInputStream* aStream, uint32_t aLength) {
  std::string line;
  int32_t status = ReadStatusLine(aStream, aLength, &line);
  if (status != 1) return status;
  mGreetingSeen = true;
  if (!mCommandSucceeded) {
    // Refused before anything was sent: no credential goes to it.
    return Error(POP3_GREETING_REFUSED);
  }
  // The timestamp belongs to this connection, so it is read anew from the raw greeting. Without
  // secure authentication the APOP flag is dropped, so one kept from an earlier run does not
  // linger.
  if (mSettings.useSecAuth) {
    mApopTimestamp = FindApopTimestamp(line);
    if (!mApopTimestamp.empty()) mCaps |= POP3_HAS_AUTH_APOP;
  } else {
    mCaps &= ~POP3_HAS_AUTH_APOP;
  }
  SaveCaps();
  mPauseForRead = false;
  RouteAfterGreeting();
  return 1;
}

// Answers from mPassword until a login was refused; then the copy is dropped and the context is
// asked with the other prompt. It is told to forget its stored password only if the sink knows of
// no earlier successful login or after more than two refusals. With an earlier success, the first
// two refusals keep the stored one and the third drops it. The flags are cleared whatever the
// outcome, so the next call can use the new copy.
nsresult nsPop3Protocol::GetPassword(std::string& aPassword) {
  bool failed = mFlags & PASSWORD_FAILED;
  if (failed) mPassword.clear();
  if (!mPassword.empty()) {
    aPassword = mPassword;
    return NS_OK;
  }
  PRBool authed = PR_FALSE;
  if (mSink) mSink->GetUserAuthenticated(&authed);
  bool forget = failed && (!authed || mLogonFailures > 2);
  nsresult rv = mContext ? mContext->GetPassword(failed ? POP3_PREVIOUSLY_ENTERED_PASSWORD_INVALID : POP3_ENTER_PASSWORD_PROMPT,
                                                 forget, aPassword)
                         : NS_ERROR_NOT_AVAILABLE;
  mFlags &= ~(PASSWORD_FAILED | AUTH_FAILURE);
  if (NS_SUCCEEDED(rv)) mPassword = aPassword;
  return rv;
}

// Reached from ErrorDone when a login was refused on a connection that is still open. With a
// password the login starts over without reconnecting. Otherwise the run ends here, and an abort
// is passed on as such, so the context can tell it from a failure.
int32_t nsPop3Protocol::ReadPassword() {
  std::string pw;
  nsresult rv = GetPassword(pw);
  if (NS_SUCCEEDED(rv) && !pw.empty() && !mSettings.username.empty()) {
    RouteAfterGreeting();
    mPauseForRead = false;
    return 0;
  }
  mBiffState = 2;
  if (mSink) mSink->SetBiffStateAndUpdateFE(2, 0, PR_FALSE);
  if (mContext && !mStopReported) {
    mStopReported = true;
    mContext->RunStopped(rv == NS_ERROR_ABORT ? NS_ERROR_ABORT : NS_ERROR_FAILURE);
  }
  // With POP3_FREE chosen, the main loop does not turn the negative result into POP3_ERROR_DONE,
  // which would go through the error end again.
  mNextState = POP3_FREE;
  mPauseForRead = false;
  return -313;
}

// AUTH without an argument asks for the list of mechanisms. The line count must be reset before
// the command goes out, since its reply is counted against it.
int32_t nsPop3Protocol::SendAuth() {
  if (!mCommandSucceeded) return Error(POP3_NO_USABLE_AUTH);
  mNextStateAfterResponse = POP3_AUTH_RESPONSE;
  StartListing("AUTH", kPop3ListingMaxLines);
  return SendData("AUTH\r\n");
}

// There are three outcomes: a line the caller must free; null with aWait set when more data is
// needed; null with a negative aStatus when the stream failed.
char* nsPop3Protocol::ReadListLine(nsIInputStream* aStream, uint32_t& aLen, bool& aWait, int32_t& aStatus) {
  bool pause = false;
  nsresult rv = NS_OK;
  aWait = false;
  aStatus = 0;
  char* line = mLineReader.ReadNextLine(aStream, aLen, pause, &rv);
  if (NS_FAILED(rv)) {
    aStatus = StreamFailed(rv);
    return nullptr;
  }
  if (!line) {
    aWait = true;
    mPauseForRead = true;
    return nullptr;
  }
  POP3LOG(("(%p) RECV: %s", this, EscapeForLog(nsCString(line)).get()));
  return line;
}

// Passes lines to aOnLine until the lone "." that ends a listing. When data runs out it returns,
// and the same state calls it again later. The line count therefore lives in members, and callers
// must keep their progress in members too. aEnded is true only in the call that met the dot.
int32_t nsPop3Protocol::ReadListing(nsIInputStream* aStream, uint32_t aLength,
                                    const std::function<void(const char*)>& aOnLine, bool* aEnded) {
  *aEnded = false;
  for (;;) {
    uint32_t n;
    bool wait;
    int32_t status;
    char* line = ReadListLine(aStream, n, wait, status);
    if (!line) return wait ? int32_t(aLength) : status;
    FreeLine freeLine{line};
    if (!strcmp(line, ".")) {
      *aEnded = true;
      mPauseForRead = false;
      return 0;
    }
    // The terminating dot is not counted: a bound of 100 accepts 100 lines and fails on the next
    // one.
    if (++mListingLines > mListingBound)
      return Fail(POP3_LISTING_TOO_LONG, NS_ERROR_ILLEGAL_INPUT, {mListingCommand, std::to_string(mListingBound)});
    aOnLine(line);
  }
}

void nsPop3Protocol::StartListing(const char* aCommand, int64_t aBound) {
  mListingCommand = aCommand;
  mListingLines = 0;
  mListingBound = aBound;
}

int32_t nsPop3Protocol::AuthResponse(nsIInputStream* aStream, uint32_t aLength) {
  // The question has been asked, so the mechanisms no longer count as unknown, whether the server
  // listed them or refused.
  if (mCaps & POP3_AUTH_MECH_UNDEFINED) {
    mCaps &= ~POP3_AUTH_MECH_UNDEFINED;
    SaveCaps();
  }
  if (!mCommandSucceeded) {
    // Old servers know no AUTH without argument; CAPA may still tell.
    mCommandSucceeded = true;
    mNextState = POP3_SEND_CAPA;
    return 0;
  }
  bool ended = false;
  bool psm = HaveSecurityModule();
  int32_t status = ReadListing(aStream, aLength, [this, psm](const char* line) {
    if (!strcasecmp(line, "CRAM-MD5")) mCaps |= POP3_HAS_AUTH_CRAM_MD5;
    else if (!strcasecmp(line, "PLAIN")) mCaps |= POP3_HAS_AUTH_PLAIN;
    else if (!strcasecmp(line, "LOGIN")) mCaps |= POP3_HAS_AUTH_LOGIN;
    else if (!strcasecmp(line, "GSSAPI")) mCaps |= POP3_HAS_AUTH_GSSAPI;
    else if (psm && !strcasecmp(line, "NTLM")) mCaps |= POP3_HAS_AUTH_NTLM;
    else if (psm && !strcasecmp(line, "MSN")) mCaps |= POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN;
  }, &ended);
  if (ended) {
    SaveCaps();
    mNextState = POP3_SEND_CAPA;
  }
  return status;
}

int32_t nsPop3Protocol::SendCapa() {
  if (!mCommandSucceeded) return Error(POP3_NO_USABLE_AUTH);
  // Kept so that NextAuthStep can restore the mechanisms after it has struck them out one by one.
  mSavedAuthFlags = mCaps & POP3_AUTH_MASK;
  mNextStateAfterResponse = POP3_CAPA_RESPONSE;
  mPipelining = false;  // learnt again, as after STLS
  StartListing("CAPA", kPop3ListingMaxLines);
  return SendData("CAPA\r\n");
}

// A refused CAPA is no error: the login goes on with the mechanisms already known. Flags are only
// added here, whereas pipelining is kept outside mCaps and so has to be announced again on each
// connection.
int32_t nsPop3Protocol::CapaResponse(nsIInputStream* aStream, uint32_t aLength) {
  if (!mCommandSucceeded) {
    mCommandSucceeded = true;
    mNextState = POP3_PROCESS_AUTH;
    return 0;
  }
  bool ended = false;
  bool psm = HaveSecurityModule();
  int32_t status = ReadListing(aStream, aLength, [this, psm](const char* line) {
    std::string l(line);
    if (!strcasecmp(line, "PIPELINING")) {
      mPipelining = true;
      return;
    }
    if (!strcasecmp(line, "XSENDER")) mCaps |= POP3_HAS_XSENDER;
    else if (!strcasecmp(line, "RESP-CODES")) mCaps |= POP3_HAS_RESP_CODES;
    else if (!strcasecmp(line, "AUTH-RESP-CODE")) mCaps |= POP3_HAS_AUTH_RESP_CODE;
    else if (!strcasecmp(line, "STLS")) mCaps |= POP3_HAS_STLS;
    else if (StartsWithNoCase(line, "SASL") && l.size() > 6) {
      if (ContainsNoCase(l, "PLAIN", 5)) mCaps |= POP3_HAS_AUTH_PLAIN;
      if (ContainsNoCase(l, "LOGIN", 5)) mCaps |= POP3_HAS_AUTH_LOGIN;
      if (ContainsNoCase(l, "CRAM-MD5", 5)) mCaps |= POP3_HAS_AUTH_CRAM_MD5;
      if (ContainsNoCase(l, "GSSAPI", 5)) mCaps |= POP3_HAS_AUTH_GSSAPI;
      if (psm && ContainsNoCase(l, "NTLM", 5)) mCaps |= POP3_HAS_AUTH_NTLM;
      if (psm && ContainsNoCase(l, "MSN", 5)) mCaps |= POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN;
      SaveCaps();
      mSavedAuthFlags = mCaps & POP3_AUTH_MASK;
      return;
    } else {
      return;
    }
    SaveCaps();
  }, &ended);
  if (ended) mNextState = POP3_PROCESS_AUTH;
  return status;
}

// Chooses TLS first, then a login mechanism. It runs again after each refused mechanism, whose
// flag is gone by then, and so falls through to the next one until none is left.
int32_t nsPop3Protocol::ProcessAuth() {
  if (!mTLSEnabled && (mSettings.socketType == 1 || mSettings.socketType == 2)) {
    if (mCaps & POP3_HAS_STLS) {
      mNextStateAfterResponse = POP3_TLS_RESPONSE;
      return SendData("STLS\r\n");
    }
    if (mSettings.socketType == 2) return Error(POP3_STARTTLS_REQUIRED);
  }
  mPasswordSent = false;
  mMethod = Method::None;
  // The complement binds before the "or": capabilities that are no login mechanism stay, and of
  // the mechanisms only those the settings allow. If the mechanism mask were 0x30 with 0x10
  // allowed, only 0x20 would be cleared.
  mCaps &= ~POP3_AUTH_MASK | mSettings.authMethodMask;
  // Secure authentication has its own chain and does not fall back to the plain mechanisms below;
  // when the chain is used up the login fails. CRAM-MD5 begins at the user name step, where the
  // AUTH command goes out, while APOP needs a single command and goes straight to the password
  // step.
  if (mSettings.useSecAuth) {
    if (mCaps & POP3_HAS_AUTH_GSSAPI) {
      mMethod = Method::GSSAPI;
      mNextState = POP3_AUTH_GSSAPI;
    } else if (mCaps & POP3_HAS_AUTH_CRAM_MD5) {
      mMethod = Method::CramMD5;
      mNextState = POP3_SEND_USERNAME;
    } else if (mCaps & (POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN)) {
      mMethod = Method::NTLM;
      mNextState = POP3_AUTH_NTLM;
    } else if (mCaps & POP3_HAS_AUTH_APOP) {
      mMethod = Method::Apop;
      mNextState = POP3_SEND_PASSWORD;
    } else {
      return Error(POP3_NO_SECURE_AUTH);
    }
  } else {
    if (mCaps & POP3_HAS_AUTH_PLAIN) {
      mMethod = Method::Plain;
      mNextState = POP3_SEND_USERNAME;
    } else if (mCaps & POP3_HAS_AUTH_LOGIN) {
      mMethod = Method::Login;
      mNextState = POP3_AUTH_LOGIN;
    } else if (mCaps & POP3_HAS_AUTH_USER) {
      mMethod = Method::User;
      mNextState = POP3_SEND_USERNAME;
    } else {
      return Error(POP3_NO_USABLE_AUTH);
    }
  }
  mPauseForRead = false;
  return 0;
}

int32_t nsPop3Protocol::TlsResponse() {
  if (mCommandSucceeded) {
    nsresult rv = Connected() ? StartTLS() : NS_ERROR_NOT_CONNECTED;
    if (NS_FAILED(rv)) {
      // The server went ahead but TLS cannot start: the run ends rather
      // than log in over plain text.
      POP3LOG(("(%p) starting TLS failed: 0x%08x", this, unsigned(rv)));
      // The server did accept STLS, so its text must not be shown as a refusal.
      mCommandSucceeded = true;
      return Error(POP3_STARTTLS_REQUIRED);
    }
    mTLSEnabled = true;
    mNextState = POP3_SEND_AUTH;
    // What was learnt before encryption is forgotten and asked again, starting with AUTH. The APOP
    // flag stays, because it comes from the greeting, which is not repeated after the handshake.
    mCaps = (mCaps & POP3_HAS_AUTH_APOP) | POP3_INITIAL_CAPABILITIES;
    SaveCaps();
    mPauseForRead = false;
    return 0;
  }
  // The server refused STLS. With the flag gone ProcessAuth does not ask again: socket type 1 goes
  // on to a login, type 2 ends the run.
  mCaps &= ~POP3_HAS_STLS;
  SaveCaps();
  mNextState = POP3_PROCESS_AUTH;
  mPauseForRead = false;
  return 0;
}

int32_t nsPop3Protocol::AuthLogin() {
  mNextStateAfterResponse = POP3_AUTH_LOGIN_RESPONSE;
  return SendData("AUTH LOGIN\r\n");
}

// Also entered from SendPassword without a new command, when the server answers AUTH PLAIN with a
// user name prompt. A refusal strikes LOGIN out and lets ProcessAuth pick again.
int32_t nsPop3Protocol::AuthLoginResponse() {
  if (mCommandSucceeded) {
    mMethod = Method::Login;
    mNextState = POP3_SEND_USERNAME;
  } else {
    mCaps &= ~POP3_HAS_AUTH_LOGIN;
    SaveCaps();
    mNextState = POP3_PROCESS_AUTH;
  }
  mPauseForRead = false;
  return 0;
}

// Sends the first step of a login, which depends on mMethod: for CRAM-MD5 and PLAIN just the AUTH
// command, for NTLM the first token, for LOGIN and USER the user name. The password is fetched
// already here, so a missing one is noticed before any command goes out. An abort ends the login
// without an alert.
int32_t nsPop3Protocol::SendUsername() {
  if (mSettings.username.empty()) return Error(POP3_USERNAME_UNDEFINED);
  if (mContext) mContext->Status(POP3_SENDING_LOGIN_INFO, 0, 0);
  std::string pw;
  nsresult rv = GetPassword(pw);
  if (rv == NS_ERROR_ABORT) {
    mNextState = POP3_ERROR_DONE;
    return int32_t(NS_ERROR_ABORT);
  }
  if (NS_FAILED(rv) || pw.empty()) return Error(POP3_PASSWORD_UNDEFINED);
  std::string cmd;
  switch (mMethod) {
    case Method::CramMD5: cmd = "AUTH CRAM-MD5"; break;
    case Method::NTLM: {
      nsCString token;
      if (NS_FAILED(DoNtlmStep1(nsCString(mSettings.username), nsCString(pw), token))) {
        // The server waits for an answer to AUTH NTLM: cancel it.
        token.AssignLiteral("*");
      }
      cmd = token;
      break;
    }
    case Method::Plain: cmd = "AUTH PLAIN"; break;
    case Method::Login: cmd = Base64(mSettings.username); break;
    default: cmd = "USER " + mSettings.username; break;
  }
  if (cmd.size() > kMaxCredentialCommand) return Error(POP3_USERNAME_FAILURE);
  cmd += "\r\n";
  mNextStateAfterResponse = POP3_NEXT_AUTH_STEP;
  // Nothing sent from here until the login succeeds shows in the log.
  mSuppressSends = true;
  return SendData(cmd, true);
}

// Sends the second step, built from the password and, for the challenge mechanisms, from the
// server's last text in mCommandResponse. APOP uses the greeting's timestamp instead and has no
// first step.
int32_t nsPop3Protocol::SendPassword() {
  if (mSettings.username.empty()) return Error(POP3_USERNAME_UNDEFINED);
  std::string pw;
  nsresult rv = GetPassword(pw);
  if (rv == NS_ERROR_ABORT) {
    mNextState = POP3_ERROR_DONE;
    return int32_t(NS_ERROR_ABORT);
  }
  if (NS_FAILED(rv) || pw.empty()) return Error(POP3_PASSWORD_UNDEFINED);
  std::string cmd;
  switch (mMethod) {
    // The answer is Base64 of the user name, a blank and the digest in hex, 32 characters for 16
    // bytes. A challenge that cannot be decoded is answered with "*", which cancels the exchange,
    // as the server is waiting for some line.
    case Method::CramMD5: {
      nsCString challenge;
      unsigned char digest[16];
      if (NS_SUCCEEDED(NS_Base64Decode(nsCString(mCommandResponse.c_str()), challenge)) &&
          NS_SUCCEEDED(MSGCramMD5(challenge.get(), int32_t(challenge.Length()), pw.data(), int32_t(pw.size()), digest))) {
        std::string hex;
        tw::AppendHex(hex, std::string_view(reinterpret_cast<char*>(digest), 16));
        cmd = Base64(mSettings.username + " " + hex);
      } else {
        cmd = "*";
      }
      break;
    }
    case Method::Apop: {
      unsigned char digest[16];
      if (!mApopTimestamp.empty() && NS_SUCCEEDED(MSGApopMD5(mApopTimestamp.data(), int32_t(mApopTimestamp.size()),
                                                             pw.data(), int32_t(pw.size()), digest))) {
        std::string hex;
        tw::AppendHex(hex, std::string_view(reinterpret_cast<char*>(digest), 16));
        cmd = "APOP " + mSettings.username + " " + hex;
      } else {
        cmd = "*";
      }
      break;
    }
    case Method::Plain: {
      if (mCommandResponse.compare(0, 5, "VXNlc") == 0) {
        // "Username:" in Base64: the server drives this as LOGIN.
        mCaps &= ~POP3_HAS_AUTH_PLAIN;
        mCaps |= POP3_HAS_AUTH_LOGIN;
        SaveCaps();
        // mCommandSucceeded is still true from the prompt, so the LOGIN handler continues with the
        // user name and does not send a second AUTH.
        mNextState = POP3_AUTH_LOGIN_RESPONSE;
        mPauseForRead = false;
        return 0;
      }
      std::string blob;
      // NUL, user name, NUL, password: the identity before the first NUL is left empty. The name
      // "bob" with the password "pw" gives 1 + 3 + 1 + 2 = 7 bytes before encoding.
      blob += '\0';
      blob += mSettings.username;
      blob += '\0';
      blob += pw;
      cmd = Base64(blob);
      break;
    }
    case Method::NTLM: {
      nsCString token;
      DoNtlmStep2(nsCString(mCommandResponse), token);
      cmd = token;
      break;
    }
    case Method::Login: cmd = Base64(pw); break;
    default: cmd = "PASS " + pw; break;
  }
  // Built whole; a credential too long for any server ends the login
  // rather than going out cut.
  if (cmd.size() > kMaxCredentialCommand) return Error(POP3_PASSWORD_FAILURE);
  cmd += "\r\n";
  SaveCaps();
  mNextStateAfterResponse = POP3_NEXT_AUTH_STEP;
  // From here a positive answer means logged in; before, it meant that the password may follow.
  mPasswordSent = true;
  mSuppressSends = true;
  return SendData(cmd, true);
}

// Judges the answer to a login step. Success leads to the password step or, once that is sent,
// into the mailbox. A refusal either stops the login, blames the password, or strikes the
// mechanism out and tries the next.
int32_t nsPop3Protocol::NextAuthStep() {
  if (mCommandSucceeded) {
    if (mPasswordSent) {
      mSuppressSends = false;
      if (mSink) mSink->SetUserAuthenticated(PR_TRUE);
      mFlags &= ~PASSWORD_FAILED;
      mNextState = mSettings.getUrl ? POP3_SEND_GURL : POP3_SEND_STAT;
    } else {
      mNextState = POP3_SEND_PASSWORD;
    }
  } else {
    int32_t failureId = mPasswordSent ? POP3_PASSWORD_FAILURE : POP3_USERNAME_FAILURE;
    // The server is busy or asks for a delay. PASSWORD_FAILED stays unset, so the password is kept
    // and ErrorDone does not start another login on this connection.
    if (mFlags & STOP_LOGIN) return Error(failureId);
    // Without fallback any refusal counts against the password, and no other mechanism is tried.
    if (!mSettings.logonFallback) mFlags |= AUTH_FAILURE;
    if (mFlags & AUTH_FAILURE) {
      Error(failureId);
      // Set after Error has chosen the error end: ErrorDone looks at this flag to go back to
      // ReadPassword. Zero is returned because the next state is already set.
      mFlags |= PASSWORD_FAILED;
      mFlags &= ~AUTH_FAILURE;
      mLogonFailures++;
      return 0;
    }
    bool secure = mSettings.useSecAuth;
    switch (mMethod) {
      case Method::GSSAPI: mCaps &= ~POP3_HAS_AUTH_GSSAPI; break;
      case Method::CramMD5: mCaps &= ~POP3_HAS_AUTH_CRAM_MD5; break;
      case Method::NTLM: mCaps &= ~(POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN); break;
      case Method::Apop:
        mCaps &= ~POP3_HAS_AUTH_APOP;
        // Shows the alert, but the error state it sets is replaced further down when another
        // mechanism is left.
        Error(POP3_APOP_FAILURE);
        break;
      case Method::Plain: mCaps &= ~POP3_HAS_AUTH_PLAIN; break;
      case Method::Login: mCaps &= ~POP3_HAS_AUTH_LOGIN; break;
      case Method::User:
        // A refused user name ends the login. USER is struck out only after the password was
        // refused.
        if (!mPasswordSent) return Error(POP3_USERNAME_FAILURE);
        mCaps &= ~POP3_HAS_AUTH_USER;
        break;
      default: break;
    }
    uint32_t group = secure ? 0x11e000u : 0x1c00u;
    // No mechanism of the group in use is left. The set saved at CAPA comes back, so another
    // attempt with a new password can begin with all of them, and the refusal now counts against
    // the password.
    if (!(mCaps & group)) {
      mCaps = (mCaps & ~POP3_AUTH_MASK) | mSavedAuthFlags;
      SaveCaps();
      Error(POP3_PASSWORD_FAILURE);
      mFlags |= PASSWORD_FAILED;
      mLogonFailures++;
      return 0;
    }
    SaveCaps();
    mCommandSucceeded = true;
    mNextState = POP3_PROCESS_AUTH;
  }
  if (mCaps & POP3_AUTH_MECH_UNDEFINED) {
    mCaps &= ~POP3_AUTH_MECH_UNDEFINED;
    SaveCaps();
  }
  mPauseForRead = false;
  return 0;
}

// ------------------------------------------------------------ mailbox

int32_t nsPop3Protocol::SendStat() {
  mNextStateAfterResponse = POP3_GET_STAT;
  return SendData("STAT\r\n");
}

int32_t nsPop3Protocol::GetStat() {
  if (!mCommandSucceeded) return Error(POP3_STAT_FAILURE);
  // The text is "count size". A negative count becomes 0 and a huge one is held to 32 bits; the
  // numbers are only a first word, as the listing can lower the count.
  const char* p = mCommandResponse.c_str();
  int64_t count = NextNumber(p);
  mTotalFolderSize = NextNumber(p);
  mCommandResponse = p;
  mNumberOfMessages = count < 0 ? 0 : count > INT32_MAX ? INT32_MAX : int32_t(count);
  mMessagesToDownload = 0;
  mCurrentOrdinal = 1;
  // -1 marks the totals as not yet worked out; GetMsg does that on its first visit.
  mTotalDownloadSize = -1;
  if (mNumberOfMessages == 0) {
    mNextState = POP3_SEND_QUIT;
    // The mailbox is empty: nothing remembered of it is still there.
    mUidlHosts[0].table.clear();
    if (mSink) {
      PRBool started = PR_FALSE;
      // Beginning and aborting a delivery lets the sink see an empty round without storing
      // anything.
      mSink->BeginMailDelivery(PR_FALSE, nullptr, &started);
      mSink->AbortMailDelivery(this);
    }
    return 0;
  }
  if (!mSettings.onlyCheck) {
    if (!mSink) return Error(POP3_MESSAGE_WRITE_ERROR);
    PRBool started = PR_FALSE;
    nsresult rv = mSink->BeginMailDelivery(!mSettings.onlyUidl.empty(), nullptr, &started);
    if (rv == NS_MSG_FOLDER_BUSY_CODE) return Error(POP3_MESSAGE_FOLDER_BUSY);
    if (NS_FAILED(rv) || !started) return Error(POP3_MESSAGE_WRITE_ERROR);
    // From here on the sink must get EndMailDelivery or AbortMailDelivery exactly once, and this
    // flag keeps track of it. A check run does not begin a delivery.
    mDeliveryStarted = true;
  }
  // A check run lists too: only messages not seen before count as new.
  mNextState = POP3_SEND_LIST;
  return 0;
}

int32_t nsPop3Protocol::SendList() {
  // The table grows with the listing; a huge STAT count allocates nothing.
  mMessages.clear();
  mListPosition = 0;
  mNextStateAfterResponse = POP3_GET_LIST;
  StartListing("LIST", ListingBound());
  return SendData("LIST\r\n");
}

// Fills mMessages in listing order; the message number is kept apart, because it need not match
// the position. Runs again for each portion of data, with mListPosition carrying on.
int32_t nsPop3Protocol::GetList(nsIInputStream* aStream, uint32_t aLength) {
  if (!mCommandSucceeded) return Error(POP3_LIST_FAILURE);
  bool ended = false;
  int32_t status = ReadListing(aStream, aLength, [this](const char* line) {
    const char* p = line;
    int64_t num = NextNumber(p);
    const char* sizeStart = p;
    int64_t size = NextNumber(p);
    if (num <= 0) return;
    mListPosition++;
    if (mListPosition <= mNumberOfMessages) {
      // A line without a size still names its message.
      Pop3MessageInfo info;
      info.msgnum = num > INT32_MAX ? INT32_MAX : int32_t(num);
      // An unmoved pointer means the line had no size: "5" keeps the default size, while "5 0"
      // sets 0.
      if (p != sizeStart) info.size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
      mMessages.resize(size_t(mListPosition));
      mMessages[size_t(mListPosition - 1)] = info;
    }
  }, &ended);
  if (ended) {
    // The listing wins when it is shorter than STAT said: with 3 announced and 2 listed, 2 are
    // handled. Lines beyond the announced count were skipped above.
    if (mListPosition < mNumberOfMessages) mNumberOfMessages = mListPosition;
    mMessages.resize(size_t(mNumberOfMessages));
    mNextState = POP3_SEND_UIDL_LIST;
  }
  return status;
}

// UIDL is tried if the server is known to have it or was not asked yet. If it is known to be
// missing, XTND XLST with the Message-Id takes its place, and after that the run without
// identifiers.
int32_t nsPop3Protocol::SendUidlList() {
  if (mCaps & (POP3_UIDL_UNDEFINED | POP3_HAS_UIDL)) {
    mNextStateAfterResponse = POP3_GET_UIDL_LIST;
    mListPosition = 0;
    StartListing("UIDL", ListingBound());
    return SendData("UIDL\r\n");
  }
  return SendXtndXlst();
}

int32_t nsPop3Protocol::SendXtndXlst() {
  if (mCaps & (POP3_XTND_XLST_UNDEFINED | POP3_HAS_XTND_XLST)) {
    mNextStateAfterResponse = POP3_GET_XTND_XLST_MSGID;
    mListPosition = 0;
    StartListing("XTND XLST", ListingBound());
    return SendData("XTND XLST Message-Id\r\n");
  }
  return NoUidlFallback();
}

// Without identifiers, seen messages cannot be told from new ones. Fetching everything works only
// if whole messages are taken and then deleted; any setting that needs the memory ends in an alert
// and QUIT.
int32_t nsPop3Protocol::NoUidlFallback() {
  mPauseForRead = false;
  if (!mSettings.leaveOnServer && !mSettings.headersOnly && mSizeLimit <= 0 && mSettings.onlyUidl.empty()) {
    mNextState = POP3_GET_MSG;
    return 0;
  }
  mNextState = POP3_SEND_QUIT;
  if (mContext) mContext->Alert(POP3_SERVER_DOES_NOT_SUPPORT_UIDL, mSettings.host, false);
  return 0;
}

// Reads either listing of identifiers. The first answer settles whether the command is supported,
// and a refusal moves on to the next substitute: from UIDL to XTND XLST, from there to
// NoUidlFallback.
int32_t nsPop3Protocol::GetUidlList(nsIInputStream* aStream, uint32_t aLength, bool aXtnd) {
  uint32_t undefined = aXtnd ? POP3_XTND_XLST_UNDEFINED : POP3_UIDL_UNDEFINED;
  uint32_t has = aXtnd ? POP3_HAS_XTND_XLST : POP3_HAS_UIDL;
  if (mCaps & undefined) {
    mCaps &= ~undefined;
    if (mCommandSucceeded) mCaps |= has;
    else mCaps &= ~has;
    SaveCaps();
  }
  if (!mCommandSucceeded) {
    mCaps &= ~has;
    SaveCaps();
    if (aXtnd) return NoUidlFallback();
    mNextState = POP3_SEND_XTND_XLST_MSGID;
    mPauseForRead = false;
    return 0;
  }
  bool ended = false;
  int32_t status = ReadListing(aStream, aLength, [this, aXtnd](const char* line) {
    const char* p = line;
    int64_t num = NextNumber(p);
    if (num <= 0) return;
    mListPosition++;
    if (mListPosition > mNumberOfMessages) return;
    // A UIDL line is "number id". The XTND line has the header name between, as in "5 Message-Id:
    // <a@b>", so the second word is taken there.
    std::string uidl = NextWord(p);
    if (aXtnd) uidl = NextWord(p);
    // Only what RFC 1939 allows is a UIDL; anything else could reach a
    // header line of the Inbox or break popstate.dat.
    if (!Pop3IsValidUidl(uidl)) uidl.clear();
    Pop3MessageInfo* entry = nullptr;
    size_t at = size_t(mListPosition - 1);
    // Both listings normally run in the same order, so the same position is tried first. The
    // search by number covers a server that orders or skips differently.
    if (at < mMessages.size() && mMessages[at].msgnum == num) {
      entry = &mMessages[at];
    } else {
      for (Pop3MessageInfo& m : mMessages)
        if (m.msgnum == num) {
          entry = &m;
          break;
        }
    }
    if (entry) entry->uidl = uidl;
  }, &ended);
  if (ended) {
    // Messages beyond a shorter listing are dropped for this run, the same way as after LIST.
    if (mListPosition < mNumberOfMessages) {
      mNumberOfMessages = mListPosition;
      mMessages.resize(size_t(mNumberOfMessages));
    }
    // From now on an early end commits the table, see ErrorDone, Cancel and OnConnectionClosed.
    mListDone = true;
    // Each listed message with a UIDL lands in the new table.
    mNewUidls.reserve(mNewUidls.size() + mMessages.size());
    mNextState = POP3_GET_MSG;
  }
  return status;
}

int32_t nsPop3Protocol::RetrNextState() const {
  return (mSettings.authLogin && (mCaps & POP3_HAS_XSENDER)) ? POP3_SEND_XSENDER : POP3_SEND_RETR;
}

// Decides what happens to the message at mLastAccessed and is entered again after each one. The
// remembered letter rules: 'k' is kept and skipped, 'd' is deleted, 'f' is fetched whole, 'b' was
// stored only in part. A message without an entry is fetched, or cut by TOP if the settings ask
// for it. What should be remembered goes into the new table at the same time.
int32_t nsPop3Protocol::GetMsg() {
  Pop3UidlTable& remembered = mUidlHosts[0].table;
  // Deletions put off during pipelining are sent now, when no message replies are due any more;
  // QUIT has to wait for them.
  if (mLastAccessed >= mNumberOfMessages && !mLaterDele.empty()) {
    mNextState = POP3_SEND_DELE;
    return 0;
  }
  if (mLastAccessed >= mNumberOfMessages) {
    if (mDeliveryStarted) {
      if (mSettings.onlyUidl.empty()) {
        if (mSettings.onlyCheck) mSink->SetBiffStateAndUpdateFE(uint32_t(mBiffState), mMessagesToDownload, PR_TRUE);
        else mSink->SetBiffStateAndUpdateFE(0, mMessagesToDownload, PR_FALSE);
      }
      mSink->EndMailDelivery(this);
      mDeliveryStarted = false;
    }
    mNextState = POP3_SEND_QUIT;
    return 0;
  }
  // First visit only: adds up what will be downloaded. Unknown messages and those marked 'f'
  // count; other remembered ones do not.
  if (mTotalDownloadSize < 0) {
    mMessagesToDownload = 0;
    mCurrentOrdinal = 1;
    if (!mMessages.empty()) {
      mTotalDownloadSize = 0;
      for (Pop3MessageInfo& m : mMessages) {
        if (!mSettings.onlyUidl.empty()) {
          if (m.uidl == mSettings.onlyUidl) {
            mTotalDownloadSize = m.size;
            mMessagesToDownload = 1;
            break;
          }
          continue;
        }
        auto it = m.uidl.empty() ? remembered.end() : remembered.find(m.uidl);
        if (it != remembered.end() && it->second.status != 'f') {
          if (it->second.status == 'k' && !mSettings.leaveOnServer && !mSettings.onlyCheck) {
            // Kept on the server before, now to go: deleted without a refetch.
            Pop3PutUidl(NewTable(), m.uidl, 'd', it->second.receivedAt);
            // The old entry is changed as well, since the decision below reads that table and has
            // to come to DELE.
            it->second.status = 'd';
          }
          continue;
        }
        mTotalDownloadSize += m.size;
        mMessagesToDownload++;
      }
    } else {
      mTotalDownloadSize = mTotalFolderSize;
    }
    // A check run ends here with the count; nothing is fetched or deleted.
    if (mSettings.onlyCheck) {
      if (mMessagesToDownload > 0) {
        mBiffState = 0;
        if (mSink) mSink->SetBiffStateAndUpdateFE(0, mMessagesToDownload, PR_TRUE);
      }
      mNextState = POP3_SEND_QUIT;
      return 0;
    }
    if (mTotalDownloadSize > 0) {
      if (!mSink) return int32_t(NS_ERROR_UNEXPECTED);
      int64_t space = INT64_MAX;
      // Asks for 3096 bytes beyond the download: 1000000 bytes of mail need 1003096 free. If the
      // context cannot tell the free space, the test is passed over.
      if (mContext && NS_SUCCEEDED(mContext->GetFreeSpace(&space)) && space < mTotalDownloadSize + 3096)
        return Error(POP3_NOT_ENOUGH_DISK_SPACE);
    }
  }

  int32_t now = Pop3Now();
  mNextState = RetrNextState();
  mTruncating = false;
  mPauseForRead = false;
  // Without a listing there is nothing to look up, and the message is fetched by its position.
  if (mMessages.empty()) return 0;
  Pop3MessageInfo& info = mMessages[size_t(mLastAccessed)];
  if (!mSettings.onlyUidl.empty()) {
    mNextState = info.uidl == mSettings.onlyUidl ? POP3_SEND_RETR : POP3_GET_MSG;
  } else {
    Pop3UidlTable& fresh = NewTable();
    auto it = info.uidl.empty() ? remembered.end() : remembered.find(info.uidl);
    bool decided = false;
    if (it != remembered.end()) {
      // The time of first receipt is carried over, so that deletion by age counts from then and
      // not from the latest run. A message fetched anew gets the current time.
      now = it->second.receivedAt;
      switch (it->second.status) {
        case 'd': mNextState = POP3_SEND_DELE; decided = true; break;
        case 'k': mNextState = POP3_GET_MSG; decided = true; break;
        case 'f':
          mNextState = POP3_SEND_RETR;
          remembered.erase(it);
          now = Pop3Now();
          decided = true;
          break;
        // A part stays a part while there is no size limit to compare with or the message is still
        // above it. Once it fits under the limit the old entry goes and the message is treated
        // like a new one.
        case 'b':
          if (mSizeLimit <= 0 || info.size > mSizeLimit) {
            mTruncating = true;
            mNextState = POP3_GET_MSG;
            Pop3PutUidl(fresh, info.uidl, 'b', now);
            decided = true;
          } else {
            remembered.erase(it);
            now = Pop3Now();
          }
          break;
        default: break;
      }
    }
    if (!decided) {
      // A message without a UIDL is not cut, because nothing could later record that only a part
      // is stored.
      if ((mCaps & (POP3_TOP_UNDEFINED | POP3_HAS_TOP)) &&
          (mSettings.headersOnly || (mSizeLimit > 0 && info.size > mSizeLimit)) && !info.uidl.empty()) {
        mTruncating = true;
        mNextState = POP3_SEND_TOP;
      }
    }
    // Written before the message is fetched. If the run breaks off in the middle, CommitUidlState
    // takes this entry out again. Deletions get no entry here; DeleResponse settles them.
    if (mNextState != POP3_SEND_DELE && !info.uidl.empty())
      Pop3PutUidl(fresh, info.uidl, mTruncating ? 'b' : 'k', now);
  }
  if (!mAhead.empty()) {
    if (mNextState == POP3_SEND_DELE && !SentAhead(mLastAccessed)) {
      // A mark made it a deletion after later RETRs went out: their
      // replies come first.
      mLaterDele.push_back(mLastAccessed++);
      mNextState = POP3_GET_MSG;
      return 0;
    }
    // Replies are due to RETRs only: anything else now would take one of
    // theirs for its own. The run stops with what it has stored.
    if (SentAhead(mLastAccessed) ? mNextState != POP3_SEND_RETR : mNextState != POP3_GET_MSG)
      return Error(POP3_RETR_FAILURE);
  }
  // Only skipped messages move on here; the others advance when they are stored or deleted.
  if (mNextState == POP3_GET_MSG) mLastAccessed++;
  return 0;
}

// Asks for the header alone, or for the header and 20 lines when the message is over the size
// limit. The size of -1 tells RetrResponse that a new message begins.
int32_t nsPop3Protocol::SendTop() {
  char cmd[64];
  snprintf(cmd, sizeof cmd, "TOP %d %d\r\n", mMessages[size_t(mLastAccessed)].msgnum, mSettings.headersOnly ? 0 : 20);
  mNextStateAfterResponse = POP3_TOP_RESPONSE;
  mCurrentMessageSize = -1;
  mBytesReceivedForMessage = 0;
  return SendData(cmd);
}

int32_t nsPop3Protocol::TopResponse(nsIInputStream* aStream, uint32_t aLength) {
  if (mCaps & POP3_TOP_UNDEFINED) {
    mCaps &= ~POP3_TOP_UNDEFINED;
    if (mCommandSucceeded) mCaps |= POP3_HAS_TOP;
    else mCaps &= ~POP3_HAS_TOP;
    SaveCaps();
  }
  // The test for -1 limits this to the first entry for a message; later portions of data go
  // straight to RetrResponse. The entry written as 'b' is replaced by 'k', as the whole message is
  // coming.
  if (mCurrentMessageSize == -1 && !mCommandSucceeded) {
    // No TOP: the message comes whole.
    mTruncating = false;
    if (mContext) mContext->Status(POP3_SERVER_DOES_NOT_SUPPORT_THE_TOP_COMMAND, 0, 0);
    Pop3MessageInfo& info = mMessages[size_t(mLastAccessed)];
    if (!info.uidl.empty()) Pop3PutUidl(NewTable(), info.uidl, 'k', Pop3Now());
    mNextState = RetrNextState();
    mPauseForRead = false;
    return 0;
  }
  return RetrResponse(aStream, aLength);
}

int32_t nsPop3Protocol::SendXsender() {
  char cmd[64];
  snprintf(cmd, sizeof cmd, "XSENDER %d\r\n", mMessages[size_t(mLastAccessed)].msgnum);
  mNextStateAfterResponse = POP3_XSENDER_RESPONSE;
  return SendData(cmd);
}

// Keeps the sender the server vouches for until HandleLine meets the From line. A server that
// refuses the command is not asked again. mTruncating, set by GetMsg, leads back to the fetch it
// had chosen.
int32_t nsPop3Protocol::XsenderResponse() {
  mSeenFromHeader = false;
  mSenderInfo.clear();
  if (!mCommandSucceeded) {
    mCaps &= ~POP3_HAS_XSENDER;
    SaveCaps();
  } else if (mCommandResponse.size() > 4) {
    mSenderInfo = mCommandResponse;
  }
  mNextState = mTruncating ? POP3_SEND_TOP : POP3_SEND_RETR;
  return 0;
}

int32_t nsPop3Protocol::SendRetr() {
  char cmd[64];
  snprintf(cmd, sizeof cmd, "RETR %d\r\n", mMessages.empty() ? mLastAccessed + 1 : mMessages[size_t(mLastAccessed)].msgnum);
  mNextStateAfterResponse = POP3_RETR_RESPONSE;
  mCurrentMessageSize = -1;
  mBytesReceivedForMessage = 0;
  if (mContext && mSettings.onlyUidl.empty())
    mContext->Status(POP3_RECEIVING_MESSAGE_N_OF_M, mCurrentOrdinal, mMessagesToDownload);
  // This RETR is out already, so only its reply is waited for. SendData is bypassed, because it
  // would send the command twice.
  if (SentAhead(mLastAccessed)) {
    // Its reply may be in the reader already: read on without waiting.
    mAhead.pop_front();
    mNextState = POP3_WAIT_FOR_RESPONSE;
    mPauseForRead = false;
    // Topped up by half a window at a time, so one write sends many.
    return mAhead.size() < kPop3PipelineDepth / 2 ? SendAhead(kPop3PipelineDepth) : 0;
  }
  int32_t status = SendData(cmd);
  if (status < 0) return status;
  // With messages kept on the server nothing comes between two RETRs.
  return mSettings.leaveOnServer ? SendAhead(kPop3PipelineDepth) : 0;
}

// Allows RETRs before the earlier replies are in: the server must offer it, a listing must exist,
// and the run must take the mailbox whole. With XSENDER in use another command stands before each
// RETR, which rules it out.
bool nsPop3Protocol::MaySendAhead() const {
  return mPipelining && !mAheadOff && !mMessages.empty() && mSettings.onlyUidl.empty() && !mSettings.onlyCheck &&
         RetrNextState() == POP3_SEND_RETR;
}

// What GetMsg will do with the message at aIndex, told without changing
// anything: a plain RETR, nothing, or something that must wait its turn.
nsPop3Protocol::Ahead nsPop3Protocol::AheadOf(int32_t aIndex) const {
  const Pop3UidlTable& remembered = mUidlHosts[0].table;
  const Pop3MessageInfo& info = mMessages[size_t(aIndex)];
  auto it = info.uidl.empty() ? remembered.end() : remembered.find(info.uidl);
  if (it != remembered.end()) {
    // Has to agree with the switch in GetMsg. If GetMsg later wants something other than RETR for
    // a message whose RETR is out, it cannot match the replies and ends the run. The partial ones
    // stop the look-ahead because GetMsg may skip or refetch them.
    switch (it->second.status) {
      case 'k': return Ahead::kSkip;
      case 'f': break;
      case 'd':
      case 'b': return Ahead::kStop;
      default: break;
    }
  }
  if ((mCaps & (POP3_TOP_UNDEFINED | POP3_HAS_TOP)) &&
      (mSettings.headersOnly || (mSizeLimit > 0 && info.size > mSizeLimit)) && !info.uidl.empty())
    return Ahead::kStop;
  return Ahead::kRetr;
}

// Collects RETRs for the messages after the last one asked for and sends them in one write. It
// stops at the first message that needs anything else, since commands must keep the order GetMsg
// will follow.
int32_t nsPop3Protocol::SendAhead(size_t aMaxReplies) {
  if (!MaySendAhead()) return 0;
  std::string commands;
  int64_t bytes = 0;
  for (int32_t i : mAhead) bytes += mMessages[size_t(i)].size;
  int32_t next = (mAhead.empty() ? mLastAccessed : mAhead.back()) + 1;
  for (; next < mNumberOfMessages && next < int32_t(mMessages.size()); ++next) {
    // Checked before adding, so the message that crosses the byte limit still goes out, and a
    // single big one is not held back for good. Replies already due count towards both limits.
    if (mAhead.size() >= aMaxReplies || bytes >= kPop3PipelineBytes) break;
    Ahead ahead = AheadOf(next);
    if (ahead == Ahead::kStop) break;
    if (ahead == Ahead::kSkip) continue;
    char cmd[64];
    snprintf(cmd, sizeof cmd, "RETR %d\r\n", mMessages[size_t(next)].msgnum);
    POP3LOG(("(%p) SEND: RETR %d (ahead)", this, mMessages[size_t(next)].msgnum));
    commands += cmd;
    mAhead.push_back(next);
    bytes += mMessages[size_t(next)].size;
  }
  if (commands.empty()) return 0;
  nsresult rv = nsMsgProtocol::SendData(m_url, commands.c_str(), DataLogging::Suppress);
  return NS_FAILED(rv) ? StreamFailed(rv) : 0;
}

// Tells the sink that the message is complete, with its full size if only a part was stored and 0
// otherwise. The closure is cleared even on failure, so the error end does not abort the same
// message again.
int32_t nsPop3Protocol::CompleteMessage() {
  nsresult rv = mSink->IncorporateComplete(nullptr, mTruncating ? mCurrentMessageSize : 0);
  mMsgClosure = nullptr;
  mMessageNotStored = rv == NS_POP3_MESSAGE_NOT_STORED;
  if (rv == NS_MSG_ERROR_COPYING_FROM_TMP_DOWNLOAD) return Error(POP3_TMP_DOWNLOAD_FAILED);
  if (NS_FAILED(rv)) return Error(POP3_MESSAGE_WRITE_ERROR);
  return 0;
}

// Handles one message line, which still carries one line-end character; a lone dot is therefore
// two characters long. The sender check looks at the first From line only and merely clears a flag
// in the sink.
int32_t nsPop3Protocol::HandleLine(const char* aLine, uint32_t aLength) {
  if (!mMsgClosure) return int32_t(NS_ERROR_NULL_POINTER);
  if (!mSenderInfo.empty() && !mSeenFromHeader && aLength > 6 && StartsWithNoCase(aLine, "From: ")) {
    mSeenFromHeader = true;
    if (!strstr(aLine, mSenderInfo.c_str())) mSink->SetSenderAuthedFlag(mMsgClosure, PR_FALSE);
  }
  if (aLength == 2 && aLine[0] == '.') {
    mAssumedEnd = true;
    // With the dot fix a lone dot ends the message only near the announced size. If 1000 bytes
    // were announced, it does so from 997 on; after 400 it is written as text, and mAssumedEnd
    // remembers it for RetrResponse.
    if (!mDotFix || mTruncating || mParsedBytes >= mAnnouncedSize - 3) return CompleteMessage();
    if (!mAhead.empty()) {
      // What follows is the next reply, not more of this message; the
      // sizes are not to be trusted, so nothing more goes out ahead.
      mAheadOff = true;
      return CompleteMessage();
    }
  } else if (aLength > 1 && aLine[0] == '.' && aLine[1] == '.') {
    // The server doubles a leading dot; one is taken off again, so "..x" is stored as ".x".
    aLine++;
    aLength--;
  }
  nsresult rv = mSink->IncorporateWrite(aLine, int32_t(aLength));
  return NS_FAILED(rv) ? Error(POP3_MESSAGE_WRITE_ERROR) : 0;
}

int32_t nsPop3Protocol::MessageTooLong(const Pop3MessageInfo* aInfo) {
  // The part written leaves the Inbox with the run's end (ErrorDone).
  int32_t number = aInfo ? aInfo->msgnum : mLastAccessed + 1;
  return Fail(POP3_MESSAGE_TOO_LONG, NS_ERROR_ILLEGAL_INPUT, {std::to_string(number), std::to_string(mMessageBound)});
}

// Stores the message data, for TOP as well as RETR. The first entry opens the message in the sink,
// and later ones go on where the data ran out. When the closure is gone the message is complete,
// and the lower part decides what comes next.
int32_t nsPop3Protocol::RetrResponse(nsIInputStream* aStream, uint32_t aLength) {
  Pop3MessageInfo* info = mMessages.empty() ? nullptr : &mMessages[size_t(mLastAccessed)];
  if (mCurrentMessageSize == -1) {
    if (!mCommandSucceeded) return Error(POP3_RETR_FAILURE);
    uint32_t flags = 0;
    if (mTruncating) {
      flags = nsIPop3Sink::FLAG_PARTIAL;
      // An answer to TOP names no usable size, so the listed one is taken; the same holds when
      // RETR's answer has none.
      mCurrentMessageSize = info ? info->size : 0;
    } else {
      const char* p = mCommandResponse.c_str();
      int64_t size = NextNumber(p);
      mCurrentMessageSize = size > INT32_MAX ? INT32_MAX : int32_t(size);
      mCommandResponse = p;
    }
    if (!mSenderInfo.empty()) flags |= nsIPop3Sink::FLAG_SENDER_AUTHED;
    if (mCurrentMessageSize < 1) mCurrentMessageSize = info ? info->size : 0;
    mParsedBytes = 0;
    mAnnouncedSize = mCurrentMessageSize;
    mAssumedEnd = false;
    mInLongLine = false;
    mDotFix = mSettings.dotFix;
    // Bounded by what LIST said, never by the server's word in this answer.
    mMessageBytes = 0;
    mMessageBound = Pop3MessageBound(info ? info->size : 0, mSettings.maxUnlistedBytes);
    POP3LOG(("(%p) Opening message stream: MSG_IncorporateBegin", this));
    mCurrentOrdinal++;
    void* closure = nullptr;
    nsresult rv = mSink->IncorporateBegin(info && !info->uidl.empty() ? info->uidl.c_str() : nullptr, nullptr, flags, &closure);
    POP3LOG(("(%p) Done opening message stream!", this));
    if (NS_FAILED(rv) || !closure) return Error(POP3_MESSAGE_WRITE_ERROR);
    mMsgClosure = closure;
  }

  // Assumes more data will be needed. It is taken back below once the message is complete.
  mPauseForRead = true;
  int64_t received = 0;
  for (;;) {
    uint32_t n = 0;
    bool pause = false;
    nsresult rv = NS_OK;
    char* line = mLineReader.ReadNextLine(aStream, n, pause, &rv, true);
    if (NS_FAILED(rv)) return StreamFailed(rv);  // the connection, not the disk
    if (!line) {
      // A line longer than the reader holds goes to the sink in pieces;
      // the dot rules apply to the start of a line only.
      std::string piece;
      // Neither a line nor a long piece is ready: leave the loop and wait for data.
      if (!mMsgClosure || !mLineReader.TakeLongLinePiece(piece)) break;
      received += piece.size();
      mMessageBytes += int64_t(piece.size());
      if (mMessageBytes > mMessageBound) return MessageTooLong(info);
      mParsedBytes += piece.size();
      // Only the first piece of a line can carry a doubled dot. The flag set next tells later
      // pieces, and the line's end, that they are text whatever they begin with.
      if (!mInLongLine && piece[0] == '.' && piece.size() > 1 && piece[1] == '.') piece.erase(0, 1);
      mInLongLine = true;
      if (NS_FAILED(mSink->IncorporateWrite(piece.data(), int32_t(piece.size())))) return Error(POP3_MESSAGE_WRITE_ERROR);
      continue;
    }
    FreeLine freeLine{line};
    PR_LOG(Pop3Log(), PR_LOG_DEBUG, ("(%p) RECV: %s", this, EscapeForLog(nsCString(line, n)).get()));
    received += n + 1;
    mMessageBytes += int64_t(n) + 1;
    if (mMsgClosure && mMessageBytes > mMessageBound) return MessageTooLong(info);
    if (mMsgClosure && mInLongLine) {
      // The end of an overlong line.
      mInLongLine = false;
      mParsedBytes += n + 1;
      if (NS_FAILED(mSink->IncorporateWrite(line, int32_t(n)))) return Error(POP3_MESSAGE_WRITE_ERROR);
      continue;
    }
    if (mMsgClosure) {
      int32_t st = HandleLine(line, n);
      if (st < 0) return st;
      // Counted after HandleLine, so the test for the end compares the bytes that came before the
      // dot.
      mParsedBytes += n + 1;
    }
    if (!mMsgClosure) break;  // the message ended
  }
  // Progress is capped at the announced size: with 1000 announced and 900 counted, another 300
  // bytes add only 100.
  int64_t room = std::max<int64_t>(0, int64_t(mCurrentMessageSize) - mBytesReceivedForMessage);
  received = std::min(received, room);
  mBytesReceivedForMessage += received;
  mTotalBytesReceived += received;

  // The dot was taken for text, but no further line has come with it, so it was the end after all.
  if (mMsgClosure && mDotFix && mAssumedEnd && !mLineReader.NextLineAvailable()) {
    int32_t st = CompleteMessage();
    if (st < 0) return st;
  }

  if (!mMsgClosure && mMessageNotStored) {
    // Not in the Inbox: neither deleted on the server nor remembered.
    mMessageNotStored = false;
    mPauseForRead = false;
    // The entry GetMsg wrote would make the next run skip this message, so it is removed.
    if (info && !info->uidl.empty()) mNewUidls.erase(info->uidl);
    mLastAccessed++;
    mNextState = POP3_GET_MSG;
  } else if (!mMsgClosure) {
    mPauseForRead = false;
    if (mTruncating || mSettings.leaveOnServer) {
      auto it = info && !info->uidl.empty() ? mNewUidls.find(info->uidl) : mNewUidls.end();
      // The letter is read again, because MarkMessages may have changed it while the message was
      // coming in.
      char letter = it != mNewUidls.end() ? it->second.status : 0;
      // Only the part was fetched but the whole is wanted now. The mark moves to the remembered
      // table and mLastAccessed stays, so GetMsg meets the same message again and sends RETR. The
      // ordinal steps back, as this is still the same message.
      if (letter == 'f' && mTruncating) {
        mNextState = POP3_GET_MSG;
        mCurrentOrdinal--;
        int32_t t = it->second.receivedAt;
        mNewUidls.erase(it);
        Pop3PutUidl(mUidlHosts[0].table, info->uidl, 'f', t);
      } else if (letter == 'd' && !mAhead.empty()) {
        // Replies to RETRs sent ahead come first: deleted after them.
        mLaterDele.push_back(mLastAccessed++);
        mNextState = POP3_GET_MSG;
      } else if (letter == 'd') {
        mNextState = POP3_SEND_DELE;
      } else {
        mLastAccessed++;
        mNextState = POP3_GET_MSG;
      }
      if (!mSettings.onlyUidl.empty()) {
        auto r = mUidlHosts[0].table.find(mSettings.onlyUidl);
        if (r != mUidlHosts[0].table.end()) r->second.status = 'k';
      }
    } else {
      mNextState = POP3_SEND_DELE;
    }
    // If less came than announced, the rest is counted as received, so that the total can still
    // reach its end.
    if (mBytesReceivedForMessage < mCurrentMessageSize)
      mTotalBytesReceived += mCurrentMessageSize - mBytesReceivedForMessage;
  }
  return 0;
}

// Deletes the current message, or a put-off one once all messages have been passed. mDeleIndex
// keeps the index for the reply, since mLastAccessed has moved on by then.
int32_t nsPop3Protocol::SendDele() {
  const bool later = !mLaterDele.empty() && mLastAccessed >= mNumberOfMessages;
  mDeleIndex = later ? mLaterDele.front() : mLastAccessed++;
  char cmd[64];
  snprintf(cmd, sizeof cmd, "DELE %d\r\n", mMessages[size_t(mDeleIndex)].msgnum);
  mNextStateAfterResponse = POP3_DELE_RESPONSE;
  std::string commands = cmd;
  const bool ahead = !later && mAhead.empty() && MaySendAhead() && mLastAccessed < int32_t(mMessages.size()) &&
                     AheadOf(mLastAccessed) == Ahead::kRetr;
  if (ahead) {
    // The next message's RETR goes with this DELE.
    snprintf(cmd, sizeof cmd, "RETR %d\r\n", mMessages[size_t(mLastAccessed)].msgnum);
    commands += cmd;
  }
  int32_t status = SendData(commands);
  // Added only after the write: SendData empties the reader only while mAhead is empty, and a RETR
  // that did not go out must not be waited for.
  if (status >= 0 && ahead) mAhead.push_back(mLastAccessed);
  return status;
}

int32_t nsPop3Protocol::DeleResponse() {
  if (!mCommandSucceeded) return Error(POP3_DELE_FAILURE);
  mSentDele = true;
  // Removed only when the server has confirmed the deletion; until then GetMsg would send it
  // again.
  if (!mLaterDele.empty() && mLaterDele.front() == mDeleIndex) mLaterDele.pop_front();
  Pop3MessageInfo& info = mMessages[size_t(mDeleIndex)];
  if (!info.uidl.empty()) {
    if (!mHaveNewTable) mUidlHosts[0].table.erase(info.uidl);
    else if (mSettings.leaveOnServer) mNewUidls.erase(info.uidl);
    else Pop3PutUidl(mNewUidls, info.uidl, 'd', 0);
  }
  mNextState = POP3_GET_MSG;
  mPauseForRead = false;
  return 0;
}

int32_t nsPop3Protocol::SendQuit() {
  if (mSentDele && mSink) {
    // The server deletes at QUIT: what it deletes must be on disk first.
    nsresult rv = mSink->SyncDeliveredMail();
    if (NS_FAILED(rv)) {
      // Hang up without QUIT (the server then deletes nothing) and keep
      // this run's table out of popstate.dat: the next run fetches again.
      mListDone = false;
      mHaveNewTable = false;
      mCommandSucceeded = true;
      return Error(POP3_MESSAGE_WRITE_ERROR);
    }
  }
  if (mContext && mSettings.onlyUidl.empty() && !mSettings.onlyCheck) {
    // The ordinal starts at 1 and steps up as a message opens, so after three messages it is 4 and
    // 3 is shown.
    if (mTotalDownloadSize <= 0) mContext->Status(POP3_NO_MESSAGES, 0, 0);
    else mContext->Status(POP3_DOWNLOAD_COUNT, mCurrentOrdinal - 1, mMessagesToDownload);
  }
  mNextStateAfterResponse = POP3_QUIT_RESPONSE;
  return SendData("QUIT\r\n");
}

int32_t nsPop3Protocol::QuitResponse() {
  // An unconfirmed QUIT leaves the 'd' entries in place for the next run. After a confirmed one
  // the messages are gone and the entries with them.
  if (!mCommandSucceeded) {
    mNextState = POP3_ERROR_DONE;
    return 0;
  }
  if (!mSettings.leaveOnServer && mHaveNewTable) {
    for (auto it = mNewUidls.begin(); it != mNewUidls.end();)
      it = it->second.status == 'd' ? mNewUidls.erase(it) : std::next(it);
  }
  mNextState = POP3_DONE;
  return 0;
}

int32_t nsPop3Protocol::SendGurl() {
  if (mCaps == 0 || (mCaps & (POP3_GURL_UNDEFINED | POP3_HAS_GURL))) {
    mNextStateAfterResponse = POP3_GURL_RESPONSE;
    return SendData("GURL\r\n");
  }
  return -1;
}

int32_t nsPop3Protocol::GurlResponse() {
  mCaps &= ~POP3_GURL_UNDEFINED;
  if (mCommandSucceeded) {
    mCaps |= POP3_HAS_GURL;
    if (mSink) mSink->SetMailAccountURL(mCommandResponse.c_str());
  } else {
    mCaps &= ~POP3_HAS_GURL;
  }
  SaveCaps();
  mNextState = POP3_SEND_QUIT;
  return 0;
}

// Joins the new table into the remembered one and writes it out; clearing mHaveNewTable keeps a
// second call from joining again. If the server lists B and C while A and B are remembered, a full
// run leaves B and C. A run broken off during C leaves A and B, because entries are then only laid
// over the old ones. A check run writes nothing.
nsresult nsPop3Protocol::CommitUidlState(bool aInterrupted) {
  Pop3UidlTable& remembered = mUidlHosts[0].table;
  if (mHaveNewTable) {
    if (mLastAccessed < mNumberOfMessages) {
      if (aInterrupted && !mMessages.empty() && mSettings.onlyUidl.empty() && !mNewUidls.empty())
        // That message was not completed: it is fetched again next time.
        mNewUidls.erase(mMessages[size_t(mLastAccessed)].uidl);
      for (auto& [k, e] : mNewUidls) remembered[k] = e;
    } else {
      // The run is over: the new table is not written to again.
      remembered = std::move(mNewUidls);
      mNewUidls.clear();
    }
    mHaveNewTable = false;
  }
  if (mSettings.onlyCheck) return NS_OK;
  nsresult rv = Pop3WriteUidlStateForAccount(mSettings.stateHost, mSettings.stateUser, remembered, mSettings.localPath);
  if (NS_FAILED(rv) && mContext) mContext->Alert(POP3_STATE_WRITE_FAILED, mSettings.localPath, false);
  return rv;
}

int32_t nsPop3Protocol::Done() {
  // Written before the stop is reported, since the result of the write is the result of the run.
  nsresult rv = CommitUidlState(false);
  if (mContext && !mStopReported) {
    mStopReported = true;
    mContext->RunStopped(rv);
  }
  mNextState = POP3_FREE;
  return 0;
}

// The common error end: saves the state, gives up an open message and then the delivery. Clearing
// the flags on the way keeps Cancel or a closing connection from doing it twice.
int32_t nsPop3Protocol::ErrorDone() {
  if (mListDone) {
    CommitUidlState(true);
    mListDone = false;
  }
  if (mMsgClosure) {
    mSink->IncorporateAbort(!mSettings.onlyUidl.empty());
    mMsgClosure = nullptr;
  }
  if (mDeliveryStarted) {
    if (mContext) mContext->Status(POP3_DOWNLOAD_COUNT, mCurrentOrdinal - 1, mMessagesToDownload);
    mSink->AbortMailDelivery(this);
    mDeliveryStarted = false;
  }
  // After each of the first five refused logins a new password is asked for on the open
  // connection; the sixth ends the run.
  if ((mFlags & PASSWORD_FAILED) && mLogonFailures <= 5 && Connected()) {
    // Another login on the same connection.
    mNextState = POP3_READ_PASSWORD;
    mCommandSucceeded = true;
    mPauseForRead = false;
    return 0;
  }
  if (mContext && !mStopReported) {
    mStopReported = true;
    mContext->RunStopped(NS_FAILED(mFailure) ? mFailure : NS_ERROR_FAILURE);
  }
  mNextState = POP3_FREE;
  mPauseForRead = false;
  return 0;
}

int32_t nsPop3Protocol::Free() {
  if (mContext) mContext->SetServerBusy(false);
  // Set before closing, so a notice caused by the close finds the run over. The pause at the end
  // leaves the main loop.
  mFinished = true;
  CloseConnection();
  mPauseForRead = true;
  return 0;
}

// Changes both tables: the remembered one guides GetMsg for messages still to come, the new one is
// what gets saved and what RetrResponse looks at. A UIDL found in neither is passed over.
NS_IMETHODIMP nsPop3Protocol::MarkMessages(const std::vector<Pop3UidlMark>* aMarks) {
  if (!aMarks) return NS_ERROR_NULL_POINTER;
  const std::string* current = mLastAccessed < int32_t(mMessages.size()) ? &mMessages[size_t(mLastAccessed)].uidl : nullptr;
  for (const Pop3UidlMark& m : *aMarks) {
    // A mark for a message still to come may change what is sent for it.
    if (!current || m.uidl != *current) mAheadOff = true;
    if (mHaveNewTable) {
      auto it = mNewUidls.find(m.uidl);
      if (it != mNewUidls.end()) it->second.status = m.status;
    }
    auto it = mUidlHosts[0].table.find(m.uidl);
    if (it != mUidlHosts[0].table.end()) it->second.status = m.status;
  }
  return NS_OK;
}

// Looks in the new table as soon as there is one, so it speaks of this run and not of the last. A
// null UIDL is answered with false.
NS_IMETHODIMP nsPop3Protocol::CheckMessage(const char* aUidl, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_FALSE;
  if (!aUidl) return NS_OK;
  const Pop3UidlTable& t = mHaveNewTable ? mNewUidls : mUidlHosts[0].table;
  *aResult = t.count(aUidl) ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

// Runs handlers one after another as long as they need no input. A handler chooses the next state
// itself; of its result only the sign matters. The grip is needed because reporting the stop can
// release the last outside reference.
int32_t nsPop3Protocol::ProcessProtocolState(nsIInputStream* aStream, uint32_t aLength) {
  nsRefPtr<nsPop3Protocol> grip(this);
  POP3LOG(("(%p) Entering NET_ProcessPop3 %u", this, aLength));
  mPauseForRead = false;
  if (mSettings.username.empty()) {
    // Puts the machine into its error end, so the loop below starts there and does not log in.
    Error(POP3_USERNAME_UNDEFINED);
  }
  while (!mPauseForRead && !mFinished) {
    POP3LOG(("(%p) POP3: Entering state: %d", this, mNextState));
    int32_t status = 0;
    switch (mNextState) {
      case POP3_READ_PASSWORD: status = ReadPassword(); break;
      case POP3_START_CONNECT: mNextState = POP3_FINISH_CONNECT; break;
      case POP3_FINISH_CONNECT:
        mPauseForRead = false;
        mNextState = POP3_WAIT_FOR_START_OF_CONNECTION_RESPONSE;
        break;
      case POP3_WAIT_FOR_RESPONSE: status = WaitForResponse(aStream, aLength); break;
      case POP3_WAIT_FOR_START_OF_CONNECTION_RESPONSE: status = WaitForStartOfConnectionResponse(aStream, aLength); break;
      case POP3_SEND_USERNAME: status = SendUsername(); break;
      case POP3_SEND_PASSWORD: status = SendPassword(); break;
      case POP3_SEND_STAT: status = SendStat(); break;
      case POP3_GET_STAT: status = GetStat(); break;
      case POP3_SEND_LIST: status = SendList(); break;
      case POP3_GET_LIST: status = GetList(aStream, aLength); break;
      case POP3_SEND_UIDL_LIST: status = SendUidlList(); break;
      case POP3_GET_UIDL_LIST: status = GetUidlList(aStream, aLength, false); break;
      case POP3_SEND_XTND_XLST_MSGID: status = SendXtndXlst(); break;
      case POP3_GET_XTND_XLST_MSGID: status = GetUidlList(aStream, aLength, true); break;
      case POP3_GET_MSG: status = GetMsg(); break;
      case POP3_SEND_TOP: status = SendTop(); break;
      case POP3_TOP_RESPONSE: status = TopResponse(aStream, aLength); break;
      case POP3_SEND_RETR: status = SendRetr(); break;
      case POP3_RETR_RESPONSE: status = RetrResponse(aStream, aLength); break;
      case POP3_SEND_DELE: status = SendDele(); break;
      case POP3_DELE_RESPONSE: status = DeleResponse(); break;
      case POP3_SEND_QUIT: status = SendQuit(); break;
      case POP3_DONE: status = Done(); break;
      case POP3_ERROR_DONE: status = ErrorDone(); break;
      case POP3_FREE: status = Free(); break;
      case POP3_SEND_AUTH: status = SendAuth(); break;
      case POP3_AUTH_RESPONSE: status = AuthResponse(aStream, aLength); break;
      case POP3_SEND_CAPA: status = SendCapa(); break;
      case POP3_CAPA_RESPONSE: status = CapaResponse(aStream, aLength); break;
      case POP3_PROCESS_AUTH: status = ProcessAuth(); break;
      case POP3_NEXT_AUTH_STEP: status = NextAuthStep(); break;
      case POP3_AUTH_LOGIN: status = AuthLogin(); break;
      case POP3_AUTH_LOGIN_RESPONSE: status = AuthLoginResponse(); break;
      case POP3_SEND_XSENDER: status = SendXsender(); break;
      case POP3_XSENDER_RESPONSE: status = XsenderResponse(); break;
      case POP3_SEND_GURL: status = SendGurl(); break;
      case POP3_GURL_RESPONSE: status = GurlResponse(); break;
      case POP3_QUIT_RESPONSE: status = QuitResponse(); break;
      case POP3_TLS_RESPONSE: status = TlsResponse(); break;
      case POP3_AUTH_NTLM:
        mNextStateAfterResponse = POP3_AUTH_NTLM_RESPONSE;
        status = SendData(mCaps & POP3_HAS_AUTH_MSN ? "AUTH MSN\r\n" : "AUTH NTLM\r\n");
        break;
      case POP3_AUTH_NTLM_RESPONSE:
        if (mCommandSucceeded) {
          mMethod = Method::NTLM;
          mNextState = POP3_SEND_USERNAME;
        } else {
          mCaps &= ~(POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN);
          SaveCaps();
          mNextState = POP3_PROCESS_AUTH;
        }
        mPauseForRead = false;
        break;
      case POP3_AUTH_GSSAPI: {
        // The target is the host connected to as configured, never a
        // name from the server.
        nsCString token;
        // The first token is made before AUTH goes out, so without usable credentials the next
        // mechanism is tried and the server hears nothing of it.
        if (NS_FAILED(DoGSSAPIStep1(nsCString("pop@" + mSettings.host), nsCString(mSettings.username),
                                    token))) {
          mCaps &= ~POP3_HAS_AUTH_GSSAPI;
          SaveCaps();
          mNextState = POP3_PROCESS_AUTH;
          mPauseForRead = false;
          break;
        }
        mGssapiCommand = token.get();
        mGssapiCancelled = false;
        mNextStateAfterResponse = POP3_AUTH_GSSAPI_FIRST;
        status = SendData("AUTH GSSAPI\r\n");
        break;
      }
      case POP3_AUTH_GSSAPI_FIRST:
      case POP3_AUTH_GSSAPI_STEP: {
        // A cancelled exchange ends up here with whatever the server answers, and GSSAPI is struck
        // out in either case.
        if (!mCommandSucceeded || mGssapiCancelled) {
          mCaps &= ~POP3_HAS_AUTH_GSSAPI;
          SaveCaps();
          mNextState = POP3_PROCESS_AUTH;
          mPauseForRead = false;
          break;
        }
        std::string cmd;
        mNextStateAfterResponse = POP3_AUTH_GSSAPI_STEP;
        if (mNextState == POP3_AUTH_GSSAPI_FIRST) {
          if (mContext) mContext->Status(POP3_SENDING_LOGIN_INFO, 0, 0);
          cmd = mGssapiCommand;
          mGssapiCommand.clear();
        } else {
          nsCString token;
          nsresult rv = DoGSSAPIStep2(nsCString(mCommandResponse), token);
          cmd = token;
          // The last token is on its way, so its answer decides the login and goes to NextAuthStep
          // like that to a password.
          if (rv == NS_SUCCESS_AUTH_FINISHED) {
            mNextStateAfterResponse = POP3_NEXT_AUTH_STEP;
            mPasswordSent = true;
          }
        }
        if (cmd.size() > kMaxCredentialCommand) cmd = "*";
        if (cmd == "*") {
          mGssapiCancelled = true;
          // The answer to the "*" has to return to this step, even if the exchange had just been
          // declared finished.
          mNextStateAfterResponse = POP3_AUTH_GSSAPI_STEP;
          mPasswordSent = false;
        }
        mSuppressSends = true;
        status = SendData(cmd + "\r\n", true);
        break;
      }
      default:
        status = -1;
        break;
    }
    // A failing handler need not set the error state itself. POP3_FREE is left alone, because
    // there the stop has been reported already.
    if (status < 0 && mNextState != POP3_FREE) {
      mPauseForRead = false;
      mNextState = POP3_ERROR_DONE;
    }
  }
  return 0;
}
