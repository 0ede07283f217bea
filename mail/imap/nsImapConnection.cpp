/*
 * Drives one IMAP session over a blocking socket: connect, greeting, optional STARTTLS, login,
 * then tagged commands. Outgoing bytes pass through SendData; answers are read by the parser,
 * which gets a reference to this object, while the reply data comes in through GetNextLine and
 * GetLiteralPiece. Input goes through two buffers, the blocking stream and the line reader above
 * it, and both must be considered when asking whether bytes are waiting. mStatus is the shared
 * verdict: once it is negative the connection is closed and further commands are refused. Connect
 * must come first and EstablishSession next.
 */
#include "nsImapConnection.h"

#include <cstdio>
#include <cstring>
#include "nsBase64.h"
#include "nsIInputStream.h"
#include "nsIInterfaceRequestor.h"
#include "nsIOutputStream.h"
#include "nsIProtocolProxyService.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsImapLog.h"
#include "nsMsgLineBuffer.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsMemory.h"
#include "nsString.h"

// The line reader of the protocol base, with a look at whether bytes
// that are no whole line yet wait in it.
class nsImapLineReader : public nsMsgLineStreamBuffer {
 public:
  // Lines point into the reader (no copy each); NULs stay, so the parser
  // can keep them in message data and refuse them elsewhere.
  nsImapLineReader() : nsMsgLineStreamBuffer(8192, false, false) {
    // Bounds how long a single line may grow, so a peer that sends no line end cannot make the
    // reader buffer without limit.
    SetMaxLineLength(kMaxLineLength);
    SetKeepNuls(true);
  }
  bool HoldsData() const { return m_numBytesInBuffer > 0; }
  // Up to aMax of the bytes held, taken out of the reader.
  void TakeHeld(uint32_t aMax, std::string& aOut) {
    // Takes from the front and keeps the rest in place: with 100 bytes held and aMax 40, 40 go
    // out, m_startPos moves on by 40 and 60 stay for the next line or piece. aOut is replaced, not
    // appended to.
    uint32_t n = m_numBytesInBuffer < aMax ? m_numBytesInBuffer : aMax;
    aOut.assign(m_dataBuffer + m_startPos, n);
    m_startPos += n;
    m_numBytesInBuffer -= n;
    // An emptied buffer starts again at offset 0, so the next fill has the whole buffer to use.
    if (!m_numBytesInBuffer) m_startPos = 0;
  }
};

// The socket's blocking stream as the line reader wants it: Available
// waits (in a read of its own) until bytes come, the peer closes or the
// read fails, so "need more" never spins.
class nsImapBlockingInput final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  explicit nsImapBlockingInput(nsIInputStream* aSocket) : mSocket(aSocket) {}
  // Bytes from mPos up to the end of mBuffer have come from the socket but have not yet been
  // handed on.
  bool HoldsData() const { return mPos < mBuffer.size(); }

 private:
  ~nsImapBlockingInput() override = default;
  static constexpr uint32_t kDirectRead = 16384;
  nsCOMPtr<nsIInputStream> mSocket;
  std::string mBuffer;
  size_t mPos = 0;
  // Sticky: the first read failure or end of stream is kept here, and later calls report it
  // without touching the socket again.
  nsresult mCondition = NS_OK;
};

NS_IMPL_ISUPPORTS(nsImapBlockingInput, nsIInputStream)

NS_IMETHODIMP nsImapBlockingInput::Close() {
  mCondition = NS_BASE_STREAM_CLOSED;
  return mSocket ? mSocket->Close() : NS_OK;
}

NS_IMETHODIMP nsImapBlockingInput::Available(uint32_t* aAvailable) {
  *aAvailable = 0;
  // Held bytes are reported before any stored failure, so data that arrived ahead of a close is
  // still delivered.
  if (mPos < mBuffer.size()) {
    *aAvailable = uint32_t(mBuffer.size() - mPos);
    return NS_OK;
  }
  if (NS_FAILED(mCondition)) return mCondition;
  // Reached only when the held bytes are used up, so overwriting the buffer loses nothing. The
  // later resize to n makes size() mark the end of the valid bytes, which is what the mPos
  // comparisons rely on.
  mBuffer.resize(16384);
  mPos = 0;
  uint32_t n = 0;
  nsresult rv = mSocket->Read(mBuffer.data(), uint32_t(mBuffer.size()), &n);
  mBuffer.resize(NS_SUCCEEDED(rv) ? n : 0);
  // A successful read of zero bytes is how a blocking stream reports that the peer has closed. It
  // is turned into an error here, because returning NS_OK with nothing available would make the
  // line reader ask again for ever.
  if (NS_FAILED(rv) || n == 0) {
    mCondition = NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED;
    return mCondition;
  }
  *aAvailable = n;
  return NS_OK;
}

NS_IMETHODIMP nsImapBlockingInput::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  uint32_t avail = 0;
  *aReadCount = 0;
  // Nothing held and a large read (a literal): straight from the socket.
  if (mPos >= mBuffer.size() && aCount >= kDirectRead && NS_SUCCEEDED(mCondition)) {
    // Skips the copy through mBuffer. This is allowed only while mBuffer is used up; otherwise
    // newer socket bytes would overtake older held ones. A 65536-byte request from GetLiteralPiece
    // can take this path, a 4096-byte one cannot.
    nsresult rv = mSocket->Read(aBuf, aCount, aReadCount);
    if (NS_FAILED(rv) || *aReadCount == 0) {
      mCondition = NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED;
      *aReadCount = 0;
      // By the stream convention Read tells of the end with NS_OK and a count of zero, while
      // Available reports NS_BASE_STREAM_CLOSED. Callers of Read therefore have to check the count
      // as well as the result.
      return mCondition == NS_BASE_STREAM_CLOSED ? NS_OK : mCondition;
    }
    return NS_OK;
  }
  nsresult rv = Available(&avail);
  // Available may block here until the first bytes come. A close is again translated to NS_OK with
  // a zero count.
  if (NS_FAILED(rv)) return rv == NS_BASE_STREAM_CLOSED ? NS_OK : rv;
  // May be less than asked for: with 300 bytes held and aCount 1000, the caller gets 300 at once
  // instead of waiting for 700 more.
  uint32_t n = std::min(aCount, avail);
  memcpy(aBuf, mBuffer.data() + mPos, n);
  mPos += n;
  *aReadCount = n;
  return NS_OK;
}

NS_IMETHODIMP nsImapBlockingInput::ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsImapBlockingInput::IsNonBlocking(PRBool* aNonBlocking) {
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

const char* nsImapAuthMethodName(nsImapAuthMethod aMethod) {
  switch (aMethod) {
    case nsImapAuthMethod::kNone: return "none";
    case nsImapAuthMethod::kPlain: return "plain";
    case nsImapAuthMethod::kLogin: return "login";
    case nsImapAuthMethod::kCramMD5: return "cram-md5";
    case nsImapAuthMethod::kLoginCommand: return "login-command";
    case nsImapAuthMethod::kNtlm: return "ntlm";
    case nsImapAuthMethod::kMsn: return "msn";
    case nsImapAuthMethod::kGssapi: return "gssapi";
    case nsImapAuthMethod::kPreauth: return "preauth";
  }
  return "none";
}

// The parser is handed a reference to this object and the flag state created here, so both work on
// the same message flags for the life of the connection.
nsImapConnection::nsImapConnection(const nsImapConnectionSettings& aSettings, nsImapConnectionObserver& aObserver)
    : mSettings(aSettings), mObserver(aObserver), mParser(*this) {
  mFlagState = new nsImapFlagAndUidState(100);
  mParser.SetFlagState(mFlagState);
}

nsImapConnection::~nsImapConnection() { CloseConnection(); }

void nsImapConnection::CheckThread() const {
  // Thread-confined: the first call to Connect decides the thread.
  TW_ASSERT(!mThread || mThread == PR_GetCurrentThread(), "an IMAP connection is used on its own thread only");
}

// Sets up the transport and its streams but reads nothing. Opening the streams does not prove that
// the server answered: a refused connection or an unknown host can first show up in a later read,
// which is why ReadFailed knows those errors too.
nsresult nsImapConnection::Connect() {
  mThread = PR_GetCurrentThread();
  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  int32_t port = mSettings.port;
  // Any port below 1 means the default for the socket type: 0 with kSsl becomes 993, and 0 with
  // plain or either STARTTLS setting becomes 143.
  if (port < 1) port = mSettings.socketType == nsImapSocketType::kSsl ? 993 : 143;
  // Null means a plain socket and is passed on with a type count of 0. Both STARTTLS settings get
  // a "starttls" socket, which begins in plain text and can be switched to TLS later by StartTls;
  // without that type there would be no TLS control to call.
  const char* type = nullptr;
  if (mSettings.socketType == nsImapSocketType::kSsl) type = "ssl";
  else if (mSettings.socketType != nsImapSocketType::kPlain) type = "starttls";
  const char* types[] = {type};
  rv = sts->CreateTransport(types, type ? 1 : 0, nsDependentCString(mSettings.host.c_str()), port,
                            mSettings.proxy, getter_AddRefs(mTransport));
  if (NS_FAILED(rv)) {
    // A proxy that cannot be used is refused rather than bypassed.
    if (rv == NS_ERROR_UNKNOWN_PROXY_HOST || rv == NS_ERROR_UNKNOWN_HOST) AlertUserEvent(5052);
    else if (rv == NS_ERROR_PROXY_CONNECTION_REFUSED || rv == NS_ERROR_CONNECTION_REFUSED) AlertUserEvent(5053);
    mLastError = rv;
    mStatus = -1;
    return rv;
  }
  if (mSettings.securityCallbacks) mTransport->SetSecurityCallbacks(mSettings.securityCallbacks);
  if (mSettings.eventSink) mTransport->SetEventSink(mSettings.eventSink, mSettings.eventTarget);
  // The transport keeps them; the protocol takes them off when the URL
  // ends, so this copy would only outlive the URL's objects.
  mSettings.securityCallbacks = nullptr;
  mSettings.eventSink = nullptr;
  int32_t timeout = nsMsgProtocol::ReadTimeoutPref();
  // Connecting gets 60 seconds more than an ordinary read or write: a preference of 100 gives 160
  // for the connect and 100 afterwards.
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, uint32_t(timeout) + 60);
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, uint32_t(timeout));
  rv = mTransport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(mOutput));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> socketInput;
  rv = mTransport->OpenInputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(socketInput));
  if (NS_FAILED(rv)) return rv;
  // The raw stream is kept beside the wrapper because InputPending needs an Available that does
  // not wait, whereas the wrapper's Available blocks until something arrives.
  mSocketInput = socketInput;
  mBlockingInput = new nsImapBlockingInput(socketInput);
  mInput = mBlockingInput;
  mLineReader = std::make_unique<nsImapLineReader>();
  // True from the start for kSsl. For the STARTTLS settings it turns true only once StartTls has
  // switched the socket.
  mTlsActive = mSettings.socketType == nsImapSocketType::kSsl;
  return NS_OK;
}

void nsImapConnection::SetWaitingBetweenUrls(bool aWaiting) {
  if (!mTransport) return;
  // An idle connection can be silent for a long time, so the ordinary read time-out would end it.
  // The largest value in effect switches the time-out off; calling with false puts the preference
  // back before the next URL runs.
  uint32_t seconds = aWaiting ? PR_UINT32_MAX : uint32_t(nsMsgProtocol::ReadTimeoutPref());
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, seconds);
}

bool nsImapConnection::TransportAlive() const {
  PRBool alive = PR_FALSE;
  return mTransport && NS_SUCCEEDED(mTransport->IsAlive(&alive)) && alive;
}

// Can be called repeatedly: the second call finds the pointers null. It leaves mStatus alone, so
// Fail and ReadFailed set that themselves. With mInput null, GetNextLine and GetLiteralPiece
// return false from here on.
void nsImapConnection::CloseConnection() {
  mSocketInput = nullptr;
  mInput = nullptr;
  mBlockingInput = nullptr;
  mOutput = nullptr;
  if (mTransport) {
    mTransport->Close(NS_ERROR_ABORT);
    mTransport = nullptr;
  }
  mParser.SetConnected(false);
}

// Ends the session for a reason found on this side. An aAlert of 0 closes without telling the
// user, and an error already in mLastError is kept, so the first cause survives later failures
// that merely follow from it.
void nsImapConnection::Fail(int32_t aAlert, nsresult aError) {
  // The alert comes before mStatus turns negative. AlertUserEvent drops a 5090 when mStatus is
  // negative and an earlier alert exists, so the other order could swallow the very message this
  // call is meant to give.
  if (aAlert) AlertUserEvent(aAlert);
  if (NS_FAILED(aError) && NS_SUCCEEDED(mLastError)) mLastError = aError;
  mStatus = -1;
  CloseConnection();
}

void nsImapConnection::AlertUserEvent(int32_t aId) {
  // The parser's "connection lost" after a failed read the reader has
  // already told of (time-out, refusal, ...) would be a second alert.
  if (aId == 5090 && mStatus < 0 && mLastAlert) return;
  mLastAlert = aId;
  mObserver.Alert(aId);
}

// Cuts text into pieces of at most 400 characters, after the last line feed in the first 400 if
// there is one, else after 399. A run of 1000 characters without a line feed gives 399, 399 and
// 202. Empty input gives one empty piece. The pieces are views into aData, which must outlive
// them.
std::vector<std::string_view> nsImapConnection::LogPieces(std::string_view aData) {
  std::vector<std::string_view> pieces;
  while (aData.size() > 400) {
    size_t lf = aData.substr(0, 400).rfind('\n');
    size_t cut = lf == std::string_view::npos ? 399 : lf + 1;
    pieces.push_back(aData.substr(0, cut));
    aData.remove_prefix(cut);
  }
  pieces.push_back(aData);
  return pieces;
}

void nsImapConnection::Log(const char* aSubName, std::string_view aData) {
  if (!TW_LOG_ENABLED(IMAPLog(), PR_LOG_ALWAYS)) return;
  // Escaping comes before cutting because it can change the length, and the 400-character limit
  // has to hold for the text actually printed.
  nsCString escaped = EscapeForLog(nsCString(aData.data(), uint32_t(aData.size())));
  std::string_view text(escaped.get(), escaped.Length());
  bool first = true;
  for (std::string_view piece : LogPieces(text)) {
    // A view has no terminating NUL, which the %s format needs, so the piece is copied into a
    // string of its own.
    nsCString p(piece.data(), uint32_t(piece.size()));
    if (!first) {
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%.400s", p.get()));
      continue;
    }
    first = false;
    switch (mParser.GetIMAPstate()) {
      case eIMAPstate::kFolderSelected:
        PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:%s:S-%s:%s: %.400s", this, mSettings.host.c_str(),
                                          mParser.SelectedMailboxName().c_str(), aSubName, p.get()));
        break;
      case eIMAPstate::kAuthenticated:
      case eIMAPstate::kNonAuthenticated:
        PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
               ("%p:%s:%s:%s: %.400s", this, mSettings.host.c_str(),
                mParser.GetIMAPstate() == eIMAPstate::kAuthenticated ? "A" : "NA", aSubName, p.get()));
        break;
    }
  }
}

void nsImapConnection::LogSuppressed(const char* aSubName) {
  Log(aSubName, "Logging suppressed for this command (it probably contained authentication information)");
}

// The one place that writes to the socket. It records the text in mLastCommand, whether that is a
// command, a literal or a login answer; code that needs the last tagged line after further sends
// must use mLastTagged instead.
nsresult nsImapConnection::SendData(std::string_view aText, Logging aLogging) {
  CheckThread();
  if (!mTransport) {
    Log("SendData", "clearing IMAP_CONNECTION_IS_OPEN");
    Fail(0, NS_ERROR_FAILURE);
    return NS_ERROR_FAILURE;
  }
  if (!mOutput) return NS_ERROR_NULL_POINTER;
  mLastCommand.assign(aText);
  // kSecret changes the log entry and nothing else: a fixed sentence stands in for the text, while
  // the bytes sent are the same.
  if (aLogging == Logging::kSecret) {
    LogSuppressed("SendData");
  } else {
    Log("SendData", aText);
  }
  const char* p = aText.data();
  uint32_t left = uint32_t(aText.size());
  // Write may take only part of the data: of 1000 bytes it may accept 600, and the loop goes on
  // with the remaining 400. A successful write of zero bytes counts as failure, since the loop
  // would otherwise never end.
  while (left) {
    uint32_t written = 0;
    nsresult rv = mOutput->Write(p, left, &written);
    if (NS_FAILED(rv) || written == 0) {
      Log("SendData", "clearing IMAP_CONNECTION_IS_OPEN");
      Fail(5090, NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    p += written;
    left -= written;
  }
  return NS_OK;
}

// Gives the command the next tag and its line end: if the counter moves to 7, "capability" goes
// out as "7 capability" plus CRLF. mTag stays set for the authentication methods, which build the
// text they give the parser from it.
nsresult nsImapConnection::SendTagged(std::string_view aText, Logging aLogging) {
  char tag[16];
  snprintf(tag, sizeof tag, "%ld", long(++mTagCounter));
  mTag = tag;
  std::string line = mTag + " ";
  line.append(aText);
  line += "\r\n";
  nsresult rv = SendData(line, aLogging);
  if (NS_SUCCEEDED(rv)) ++mCommandsWritten;
  mLastTagged = line;
  return rv;
}

// Sends without reading the answer. The caller must fetch it with ReadResponse, which passes the
// parser the newest tagged line, or with another reading call.
nsresult nsImapConnection::SendCommand(std::string_view aText) {
  CheckThread();
  if (mStatus < 0) return NS_ERROR_FAILURE;
  return SendTagged(aText, Logging::kShow);
}

void nsImapConnection::ReadResponse() {
  CheckThread();
  if (mStatus < 0) return;
  // mLastTagged rather than mLastCommand: a SendRaw in between, such as literal data, has replaced
  // the latter with bytes that carry no tag.
  ParseResponse(mLastTagged);
}

// For bytes that belong to a command already begun: no tag and no line end are added, so the
// caller supplies any CRLF itself.
nsresult nsImapConnection::SendRaw(std::string_view aBytes, bool aLog) {
  CheckThread();
  if (mStatus < 0) return NS_ERROR_FAILURE;
  return SendData(aBytes, aLog ? Logging::kShow : Logging::kSecret);
}

void nsImapConnection::ReadDoneResponse() {
  CheckThread();
  if (mStatus < 0) return;
  // DONE, which ends an IDLE, is sent without a tag, so the parser is given this fixed text.
  // Nothing is sent here; the caller must have written DONE already.
  ParseResponse("DONE\r\n");
}

void nsImapConnection::SetReadTimeout(uint32_t aSeconds) {
  if (mTransport) mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, aSeconds);
}

bool nsImapConnection::InputPending() const {
  if (HoldsInput()) return true;
  if (!mSocketInput) return false;
  uint32_t avail = 0;
  // A failing Available counts as pending input, so that the caller goes on to read and the read
  // path can report the lost connection.
  return NS_FAILED(mSocketInput->Available(&avail)) || avail > 0;
}

bool nsImapConnection::HoldsInput() const {
  // Bytes pass from the blocking stream into the line reader, so either may hold some while the
  // socket itself looks empty. StartTls checks the same two places.
  return (mLineReader && mLineReader->HoldsData()) || (mBlockingInput && mBlockingInput->HoldsData());
}

// Returns the next part of a literal, often less than aMax, so the caller repeats the call with
// what is still missing. aMax must not exceed the rest of the literal, or the piece would also
// take bytes of the line that follows it.
bool nsImapConnection::GetLiteralPiece(std::string& aPiece, uint32_t aMax) {
  CheckThread();
  if (!mInput || !mLineReader) return false;
  // A read of zero bytes would return a count of zero, which is taken below for a closed
  // connection.
  if (!aMax) aMax = 1;
  // The line reader's bytes are older than those in mInput and must go first. With 3000 bytes of a
  // 100000-byte literal already held, the first call yields 3000 and the next asks the stream for
  // 65536.
  if (mLineReader->HoldsData()) {
    mLineReader->TakeHeld(aMax, aPiece);
  } else {
    static constexpr uint32_t kPiece = 65536;
    aPiece.resize(aMax < kPiece ? aMax : kPiece);
    uint32_t n = 0;
    nsresult rv = mInput->Read(aPiece.data(), uint32_t(aPiece.size()), &n);
    if (NS_FAILED(rv) || n == 0) {
      aPiece.clear();
      ReadFailed(NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED);
      return false;
    }
    aPiece.resize(n);
  }
  if (TW_LOG_ENABLED(IMAPLog(), PR_LOG_ALWAYS)) Log("CreateNewLineFromSocket", aPiece);
  mStatus = 1;
  return true;
}

void nsImapConnection::ReadFailed(nsresult rv) {
  // Picks the alert by cause. An error with no case of its own gives 5093 while no greeting has
  // come and 5090 afterwards, which tells a server that never answered properly from a session
  // lost midway.
  if (rv == NS_ERROR_NET_TIMEOUT) mLastAlert = 5054;
  else if (rv == NS_ERROR_CONNECTION_REFUSED) mLastAlert = 5053;
  else if (rv == NS_ERROR_UNKNOWN_HOST) mLastAlert = 5052;
  else if (rv == NS_ERROR_ILLEGAL_INPUT) mLastAlert = 5090;
  else mLastAlert = mGreetingReceived ? 5090 : 5093;
  if (NS_SUCCEEDED(mLastError)) mLastError = NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED;
  // Goes straight to the observer, not through AlertUserEvent, because this is the first report of
  // the failure. With mLastAlert set above and mStatus negative below, a later 5090 is filtered
  // out.
  mObserver.Alert(mLastAlert);
  char hex[16];
  snprintf(hex, sizeof hex, "%x", uint32_t(rv));
  Log("CreateNewLineFromSocket", std::string("clearing IMAP_CONNECTION_IS_OPEN - rv = ") + hex);
  mStatus = -1;
  CloseConnection();
}

bool nsImapConnection::GetNextLine(std::string& aLine) {
  CheckThread();
  if (!mInput || !mLineReader) return false;
  for (;;) {
    uint32_t count = 0;
    bool needMore = false;
    nsresult rv = NS_OK;
    // Returns null with a successful rv while the line is still incomplete, and the loop then asks
    // again. That does not spin, because the stream's Available waits for more bytes.
    char* line = mLineReader->ReadNextLine(mInput, count, needMore, &rv, false);
    if (line) {
      // The returned pointer lies inside the reader's buffer and the next read may overwrite it,
      // so the line is copied out at once.
      aLine.assign(line, count);
      if (TW_LOG_ENABLED(IMAPLog(), PR_LOG_ALWAYS)) Log("CreateNewLineFromSocket", aLine);
      mStatus = count ? 1 : -1;
      return count > 0;
    }
    if (NS_FAILED(rv)) {
      ReadFailed(rv);
      return false;
    }
  }
}

void nsImapConnection::ParseResponse(std::string_view aCommand, nsImapServerResponseParser::FailurePolicy aPolicy) {
  mParser.ParseIMAPServerResponse(aCommand, aPolicy);
  // The parser gave up on the answer but the connection still stands: a syntax error, which is
  // remembered without closing.
  if (!mParser.ContinueParse() && mParser.Connected()) mHadSyntaxError = true;
  // Brings mStatus into line when the parser itself ended the connection. If a read failed,
  // ReadFailed has already set mStatus and alerted, so this is skipped. A passed size limit alerts
  // with 5090; other endings close silently.
  if (!mParser.Connected() && mStatus >= 0) {
    if (mParser.LimitFailure() != nsImapTokenizer::Limit::kNone) {
      Log("PARSER", "a server answer passed a bound; closing the connection");
      Fail(5090, NS_ERROR_ILLEGAL_INPUT);
    } else {
      Fail(0, NS_ERROR_FAILURE);
    }
  }
}

void nsImapConnection::ReadGreeting() {
  mParser.ParseGreeting();
  if (!mParser.Connected()) {
    // With mStatus already negative, ReadFailed has given the alert, and a second one is avoided.
    if (mStatus >= 0) Fail(5093, NS_ERROR_FAILURE);
    return;
  }
  // Set before the BYE check because a greeting did arrive, whatever it says. From here on
  // ReadFailed reports a lost connection as 5090 instead of 5093.
  mGreetingReceived = true;
  if (!mParser.ContinueParse() || mParser.GreetingIsBye()) Fail(5093, NS_ERROR_FAILURE);
}

void nsImapConnection::CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) {
  if (!mSettings.useLiteralPlus && (aCaps & kLiteralPlusCapability)) {
    // The reduced set is written back to the parser, so later readers of GetCapabilityFlag and the
    // observer agree that the extension is off.
    aCaps &= ~kLiteralPlusCapability;
    mParser.SetCapabilityFlag(aCaps);
  }
  mObserver.CapabilitiesCommitted(aCaps);
}

void nsImapConnection::ServerInfoFound(std::string_view aName, std::string_view aValue) {
  // The slots are fixed because AfterLogin passes them on by position: 0 accounts, 1 lists, 2
  // filters. Other names are ignored.
  if (aName == "MANAGEACCOUNTURL") mServerInfo[0] = aValue;
  else if (aName == "MANAGELISTSURL") mServerInfo[1] = aValue;
  else if (aName == "MANAGEFILTERSURL") mServerInfo[2] = aValue;
}

// Server information once per host, then the namespaces the host may
// take from the server.
void nsImapConnection::AfterLogin() {
  mObserver.UserAuthenticated();
  eIMAPCapabilityFlags caps = mParser.GetCapabilityFlag();
  if (!mObserver.HostHasServerInfo()) {
    // Emptied first so that a URL from an earlier answer cannot be reported when the server now
    // leaves it out.
    for (std::string& url : mServerInfo) url.clear();
    bool asked = false;
    if (caps & kXServerInfoCapability) {
      asked = NS_SUCCEEDED(RunCommand("XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL"));
    } else if (caps & kHasXNetscapeCapability) {
      asked = NS_SUCCEEDED(RunCommand("netscape"));
    }
    if (asked && mParser.LastCommandSuccessful()) mObserver.MailServerUrls(mServerInfo[0], mServerInfo[1], mServerInfo[2]);
  }
  // mStatus is tested again because the server information command may have lost the connection.
  if (mStatus >= 0 && (caps & kNamespaceCapability) && mObserver.ShouldDiscoverNamespaces()) {
    mNamespaces.clear();
    if (NS_SUCCEEDED(RunCommand("namespace")) && mParser.LastCommandSuccessful()) {
      mObserver.NamespacesDiscovered(mNamespaces);
    }
    mNamespaces.clear();
  }
}

// The result is left in the parser's capability flag. False means either a refusal or a lost
// connection; callers look at mStatus to tell which, and alert only if it is not yet negative.
bool nsImapConnection::Capability() {
  if (NS_FAILED(SendTagged("capability", Logging::kShow))) return false;
  ParseResponse(mLastCommand);
  return mStatus >= 0 && mParser.LastCommandSuccessful();
}

// True means that the session may go on, not that it is encrypted: a refusal under the try setting
// also returns true, with mTlsActive still false. Every failure after the server has accepted the
// command closes the connection.
bool nsImapConnection::StartTls() {
  if (NS_FAILED(SendTagged("STARTTLS", Logging::kShow))) return false;
  ParseResponse(mLastCommand);
  if (mStatus < 0) return false;
  if (!mParser.LastCommandSuccessful()) {
    // Refused: only the try-STARTTLS setting may go on in plain text.
    Log("STARTTLS", "STARTTLS negotiation failed. Error 0x80004005");
    if (mSettings.socketType == nsImapSocketType::kAlwaysStartTls) {
      Fail(5098, NS_ERROR_FAILURE);
      return false;
    }
    return true;
  }
  // Bytes already read past the completion came before encryption and
  // could have been put there by anyone on the path.
  if (mLineReader->HoldsData() || mBlockingInput->HoldsData()) {
    Log("STARTTLS", "plain-text bytes after the STARTTLS completion; closing the connection");
    Fail(5098, NS_ERROR_FAILURE);
    return false;
  }
  nsCOMPtr<nsISupports> info;
  mTransport->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> control = do_QueryInterface(info);
  // The socket's security object doubles as the TLS switch. If it lacks that interface, the result
  // is an error and is handled like a failed handshake.
  nsresult rv = control ? control->StartTLS() : NS_ERROR_NOT_AVAILABLE;
  if (NS_FAILED(rv)) {
    char hex[16];
    snprintf(hex, sizeof hex, "%x", uint32_t(rv));
    Log("STARTTLS", std::string("STARTTLS negotiation failed. Error 0x") + hex);
    // The server took the command: a session in plain text now would
    // speak past a broken handshake.
    Fail(5098, rv);
    return false;
  }
  mTlsActive = true;
  // What was known before the switch may have been forged.
  mParser.SetCapabilityFlag(kCapabilityUndefined);
  // Asks again over the encrypted socket. Login reads the capability flag afresh, so it chooses
  // its method from this answer and not from the one given in plain text.
  if (!Capability()) {
    if (mStatus >= 0) Fail(5098, NS_ERROR_FAILURE);
    return false;
  }
  return true;
}

bool nsImapConnection::EstablishSession() {
  CheckThread();
  // The server speaks first in IMAP, so the greeting has to be consumed before any command is
  // sent; it also decides between the PREAUTH path and a login.
  ReadGreeting();
  if (mStatus < 0) return false;
  bool plainSocket = !mTlsActive;
  if (mParser.IsPreauth()) {
    // A PREAUTH on a plain socket skips STARTTLS: not acceptable when
    // encryption was asked for.
    if (plainSocket && mSettings.socketType == nsImapSocketType::kAlwaysStartTls) {
      Log("PREAUTH", "PREAUTH on an unencrypted connection; closing it");
      Fail(5099, NS_ERROR_FAILURE);
      return false;
    }
    // The greeting can already carry the capabilities; the extra round trip is made only if the
    // flag is still empty.
    if (!mParser.GetCapabilityFlag() && !Capability()) return false;
    if (!(mParser.GetCapabilityFlag() & (kIMAP4Capability | kIMAP4rev1Capability | kIMAP4other))) {
      Fail(5048, NS_ERROR_FAILURE);
      return false;
    }
    mMethodUsed = nsImapAuthMethod::kPreauth;
    // The server has already authenticated the client, so Login is skipped, but the work that
    // follows a login is still due.
    AfterLogin();
    return mStatus >= 0;
  }
  if (!mParser.GetCapabilityFlag() && !Capability()) {
    if (mStatus >= 0) Fail(5048, NS_ERROR_FAILURE);
    return false;
  }
  eIMAPCapabilityFlags caps = mParser.GetCapabilityFlag();
  if (!(caps & (kIMAP4Capability | kIMAP4rev1Capability | kIMAP4other))) {
    Fail(5048, NS_ERROR_FAILURE);
    return false;
  }
  // kAlwaysStartTls enters in any case and fails with 5099 if the server does not offer STARTTLS.
  // kTryStartTls enters only if it is offered, and otherwise goes on to Login as it is. kPlain
  // never enters.
  if (plainSocket && (mSettings.socketType == nsImapSocketType::kAlwaysStartTls ||
                      (mSettings.socketType == nsImapSocketType::kTryStartTls && (caps & kHasStartTLSCapability)))) {
    if (!(caps & kHasStartTLSCapability) && mSettings.socketType == nsImapSocketType::kAlwaysStartTls) {
      Fail(5099, NS_ERROR_FAILURE);
      return false;
    }
    if (!StartTls()) return false;
  }
  return Login();
}

// Appends an argument in quoted form, or just a literal's announcement if it has 8-bit characters;
// the caller then sends the bytes. pa"ss becomes "pa\"ss", an empty text becomes "", and a single
// two-byte UTF-8 character becomes {2}. On CR, LF or NUL it returns false and leaves aOut as it
// was.
bool nsImapConnection::AppendQuoted(std::string_view aText, std::string& aOut, bool* aNeedsLiteral) {
  bool eightBit = false;
  // Taken as unsigned because char may be signed, and bytes from 0x80 up would then compare as
  // negative and be missed.
  for (unsigned char c : aText) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (c >= 0x80) eightBit = true;
  }
  if (aNeedsLiteral) *aNeedsLiteral = eightBit;
  if (eightBit) {
    aOut += "{" + std::to_string(aText.size()) + "}";
    return true;
  }
  aOut += '"';
  for (char c : aText) {
    if (c == '"' || c == '\\') aOut += '\\';
    aOut += c;
  }
  aOut += '"';
  return true;
}

static std::string Base64(std::string_view aBytes) {
  nsCString out;
  // Works by length, not up to the first NUL, since the PLAIN answer contains NUL bytes.
  NS_Base64Encode(nsCString(aBytes.data(), uint32_t(aBytes.size())), out);
  return std::string(out.get(), out.Length());
}

bool nsImapConnection::AuthPlain() {
  if (NS_FAILED(SendTagged("authenticate plain", Logging::kShow))) return false;
  // Kept for both parses. After the credentials go out, mLastCommand holds that line instead of
  // the command, so it could not serve for the second one.
  std::string command = mTag + " authenticate plain\r\n";
  ParseResponse(command);
  if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
  std::string credentials;
  // Added as a character; a string literal holding just a NUL would append nothing. User "ann"
  // with password "pw" gives NUL, ann, NUL, pw: 7 bytes, or 12 in Base64. The empty part before
  // the first NUL leaves the authorization identity to the server.
  credentials += '\0';
  credentials += mSettings.user;
  credentials += '\0';
  credentials += mSettings.password;
  if (NS_FAILED(SendData(Base64(credentials) + "\r\n", Logging::kSecret))) return false;
  ParseResponse(command);
  // A server that still waits for input has not completed the command, so that counts as failure
  // even though the connection is up.
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::AuthLogin() {
  if (NS_FAILED(SendTagged("authenticate login", Logging::kShow))) return false;
  std::string command = mTag + " authenticate login\r\n";
  ParseResponse(command);
  // Two prompts, two answers: the user name goes out after the first continuation and the password
  // after the second. A completion that comes early ends the exchange as a failure.
  for (const std::string* value : {&mSettings.user, &mSettings.password}) {
    if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
    if (NS_FAILED(SendData(Base64(*value) + "\r\n", Logging::kSecret))) return false;
    ParseResponse(command);
  }
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::AuthCramMD5() {
  if (NS_FAILED(SendTagged("authenticate CRAM-MD5", Logging::kShow))) return false;
  std::string command = mTag + " authenticate CRAM-MD5\r\n";
  ParseResponse(command);
  if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
  nsCString challenge;
  const std::string& text = mParser.ContinuationText();
  if (NS_FAILED(NS_Base64Decode(nsCString(text.data(), uint32_t(text.size())), challenge))) {
    // A lone "*" cancels an authentication exchange. The server's tagged answer to it is read
    // here, or it would be taken for the answer to the next command.
    SendData("*\r\n", Logging::kShow);
    ParseResponse(command);
    return false;
  }
  unsigned char digest[16];
  if (NS_FAILED(MSGCramMD5(challenge.get(), int32_t(challenge.Length()), mSettings.password.data(),
                           int32_t(mSettings.password.size()), digest))) {
    return false;
  }
  // The answer is the user name, a space and the digest as 32 lowercase hex digits, Base64-encoded
  // as a whole. The password itself is never sent.
  std::string answer = mSettings.user + " ";
  char hex[3];
  for (unsigned char b : digest) {
    // Two digits even for small bytes: 10 becomes "0a". The array holds those two and the closing
    // NUL.
    snprintf(hex, sizeof hex, "%.2x", b);
    answer += hex;
  }
  if (NS_FAILED(SendData(Base64(answer) + "\r\n", Logging::kSecret))) return false;
  ParseResponse(command);
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::AuthNtlm(bool aMsn) {
  std::string word = aMsn ? "MSN" : "NTLM";
  nsCString token;
  // The first token is made before anything is sent, so a failure here leaves no exchange open on
  // the server and another method can follow. Tokens and challenges pass through unchanged, with
  // no Base64 step in this method.
  if (NS_FAILED(mAuthSteps.DoNtlmStep1(nsCString(mSettings.user.c_str()), nsCString(mSettings.password.c_str()),
                                       token))) {
    return false;
  }
  if (NS_FAILED(SendTagged("authenticate " + word, Logging::kShow))) return false;
  std::string command = mTag + " authenticate " + word + "\r\n";
  ParseResponse(command);
  if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
  if (NS_FAILED(SendData(std::string(token.get(), token.Length()) + "\r\n", Logging::kSecret))) return false;
  ParseResponse(command);
  if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
  const std::string& challenge = mParser.ContinuationText();
  nsCString answer;
  if (NS_FAILED(mAuthSteps.DoNtlmStep2(nsCString(challenge.data(), uint32_t(challenge.size())), answer))) {
    // The cancel mark takes the answer's place and goes through the same send and parse, so the
    // server's completion is still consumed.
    answer.Assign("*");
  }
  if (NS_FAILED(SendData(std::string(answer.get(), answer.Length()) + "\r\n", Logging::kSecret))) return false;
  ParseResponse(command);
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::AuthGssapi() {
  nsCString token;
  std::string service = "imap@" + mSettings.host;
  if (NS_FAILED(mAuthSteps.DoGSSAPIStep1(nsCString(service.c_str()), nsCString(mSettings.user.c_str()), token))) {
    return false;
  }
  if (NS_FAILED(SendTagged("authenticate GSSAPI", Logging::kShow))) return false;
  std::string command = mTag + " authenticate GSSAPI\r\n";
  ParseResponse(command);
  // Each continuation gets the next token until the module says done.
  for (int step = 0; step < 16 && mStatus >= 0 && mParser.WaitingForMoreClientInput(); ++step) {
    if (NS_FAILED(SendData(std::string(token.get(), token.Length()) + "\r\n", Logging::kSecret))) return false;
    ParseResponse(command);
    if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) break;
    const std::string& challenge = mParser.ContinuationText();
    nsresult rv = mAuthSteps.DoGSSAPIStep2(nsCString(challenge.data(), uint32_t(challenge.size())), token);
    if (NS_FAILED(rv)) token.Assign("*");
  }
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::LoginCommand() {
  std::string text = "login ";
  bool userLiteral = false, passwordLiteral = false;
  std::string userArg, passwordArg;
  if (!AppendQuoted(mSettings.user, userArg, &userLiteral) ||
      !AppendQuoted(mSettings.password, passwordArg, &passwordLiteral)) {
    // A line end or NUL in a credential would end the command early and
    // let the rest pass for a command of its own.
    Log("LOGIN", "a user name or password with a line end or NUL is not sent");
    return false;
  }
  char tag[16];
  // Takes its tag from the counter SendTagged uses, so tags stay unique. SendTagged itself does
  // not fit, as it sends a whole line at once and this command may have to stop at a literal.
  snprintf(tag, sizeof tag, "%ld", long(++mTagCounter));
  mTag = tag;
  // The parser gets this short form, which has the tag it needs but no credentials.
  std::string command = mTag + " login\r\n";
  // Pieces up to each literal announcement wait for the server's go-ahead.
  std::vector<std::pair<std::string, const std::string*>> pieces;
  // With tag 5, user "ann" and a password of two 8-bit bytes, the first piece is 5 login "ann" {2}
  // and CRLF; after the go-ahead come the two bytes, then a bare CRLF from the empty head. Without
  // literals pieces stays empty and the whole line goes out in the last send.
  std::string head = mTag + " login " + userArg;
  if (userLiteral) {
    pieces.push_back({head + "\r\n", &mSettings.user});
    head.clear();
  }
  head += " " + passwordArg;
  if (passwordLiteral) {
    pieces.push_back({head + "\r\n", &mSettings.password});
    head.clear();
  }
  for (const auto& piece : pieces) {
    if (NS_FAILED(SendData(piece.first, Logging::kSecret))) return false;
    ParseResponse(command);
    if (mStatus < 0 || !mParser.WaitingForMoreClientInput()) return false;
    if (NS_FAILED(SendData(*piece.second, Logging::kSecret))) return false;
  }
  if (NS_FAILED(SendData(head + "\r\n", Logging::kSecret))) return false;
  ParseResponse(command);
  return mStatus >= 0 && !mParser.WaitingForMoreClientInput() && mParser.LastCommandSuccessful();
}

bool nsImapConnection::TryMethod(nsImapAuthMethod aMethod) {
  // Recorded before the attempt, so after a fallback it names the method tried last.
  mMethodUsed = aMethod;
  switch (aMethod) {
    case nsImapAuthMethod::kPlain: return AuthPlain();
    case nsImapAuthMethod::kLogin: return AuthLogin();
    case nsImapAuthMethod::kCramMD5: return AuthCramMD5();
    case nsImapAuthMethod::kLoginCommand: return LoginCommand();
    case nsImapAuthMethod::kNtlm: return AuthNtlm(false);
    case nsImapAuthMethod::kMsn: return AuthNtlm(true);
    case nsImapAuthMethod::kGssapi: return AuthGssapi();
    case nsImapAuthMethod::kNone:
    case nsImapAuthMethod::kPreauth: break;
  }
  return false;
}

bool nsImapConnection::LoginSucceeded() {
  // Capabilities can change with the login: take the completion's, else
  // ask again.
  if (!mParser.CompletionHadCapability()) {
    mParser.SetCapabilityFlag(kCapabilityUndefined);
    // If the new capabilities cannot be had, the login counts as failed even though the server
    // accepted the credentials.
    if (!Capability()) return false;
  }
  AfterLogin();
  return mStatus >= 0;
}

bool nsImapConnection::Login() {
  // A line end or NUL in a credential would end a command early (or split
  // a SASL PLAIN answer) and let the rest pass for something else.
  auto unsendable = [](const std::string& aText) { return aText.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (unsendable(mSettings.user) || unsendable(mSettings.password)) {
    Log("LOGIN", "a user name or password with a line end or NUL is not sent");
    Fail(5035, NS_ERROR_ILLEGAL_VALUE);
    return false;
  }
  // Kerberos tickets can stand in for a password, so a connection fixed to GSSAPI does not prompt.
  // Otherwise a cancelled prompt or an empty entry ends the attempt before anything is sent.
  if (mSettings.password.empty() && mSettings.onlyMethod != nsImapAuthMethod::kGssapi) {
    if (!mObserver.PromptForPassword(mSettings.password) || mSettings.password.empty()) {
      Fail(5035, NS_ERROR_ABORT);
      return false;
    }
  }
  int32_t rounds = 0;
  while (rounds < kMaxLoginRounds && mStatus >= 0) {
    eIMAPCapabilityFlags caps = mParser.GetCapabilityFlag();
    nsImapAuthMethod method = nsImapAuthMethod::kNone;
    // A fixed method is used without looking at what the server advertises.
    if (mSettings.onlyMethod != nsImapAuthMethod::kNone) {
      method = mSettings.onlyMethod;
    } else if (mSettings.authLoginPref && mSettings.useSecureAuth) {
      if (caps & kHasAuthGssApiCapability) method = nsImapAuthMethod::kGssapi;
      else if (caps & kHasCRAMCapability) method = nsImapAuthMethod::kCramMD5;
      else if (caps & kHasAuthNTLMCapability) method = nsImapAuthMethod::kNtlm;
      else if (caps & kHasAuthMSNCapability) method = nsImapAuthMethod::kMsn;
      else {
        Fail(5102, NS_ERROR_FAILURE);
        return false;
      }
    } else if (mSettings.authLoginPref) {
      // LOGINDISABLED bars the LOGIN command, not AUTHENTICATE, so it ends the attempt only if
      // neither PLAIN nor LOGIN is offered as a mechanism.
      if ((caps & kLoginDisabled) && !(caps & (kHasAuthPlainCapability | kHasAuthLoginCapability))) {
        Fail(5104, NS_ERROR_FAILURE);
        return false;
      }
      if (caps & kHasAuthPlainCapability) method = nsImapAuthMethod::kPlain;
      else if (caps & kHasAuthLoginCapability) method = nsImapAuthMethod::kLogin;
      else method = nsImapAuthMethod::kLoginCommand;
    } else if (!(caps & kLoginDisabled)) {
      method = nsImapAuthMethod::kLoginCommand;
    } else {
      Fail(5104, NS_ERROR_FAILURE);
      return false;
    }
    // A method other than the LOGIN command may be followed by that command as a fallback in the
    // same pass, so it counts double against kMaxLoginRounds. Two refused mechanisms cost 4, and a
    // LOGIN command after them makes 5.
    rounds += method == nsImapAuthMethod::kLoginCommand ? 1 : 2;
    bool ok = TryMethod(method);
    // The fallback needs a live connection, a free choice of method and a server that permits
    // LOGIN. It is ruled out when secure authentication is asked for, because LOGIN sends the
    // password itself.
    if (!ok && mStatus >= 0 && mSettings.onlyMethod == nsImapAuthMethod::kNone && !mSettings.useSecureAuth &&
        !(caps & kLoginDisabled) && method != nsImapAuthMethod::kLoginCommand) {
      ok = TryMethod(nsImapAuthMethod::kLoginCommand);
    }
    // The connection went down during the attempt. That says nothing about the password, so it is
    // neither forgotten nor asked for again.
    if (mStatus < 0) return false;
    if (ok) return LoginSucceeded();
    // The method's bit goes, so the next round tries the next method.
    switch (method) {
      case nsImapAuthMethod::kPlain: caps &= ~kHasAuthPlainCapability; break;
      case nsImapAuthMethod::kLogin: caps &= ~kHasAuthLoginCapability; break;
      case nsImapAuthMethod::kCramMD5: caps &= ~kHasCRAMCapability; break;
      case nsImapAuthMethod::kNtlm:
      // Both variants run through AuthNtlm, so a refusal of one rules out the other as well.
      case nsImapAuthMethod::kMsn: caps &= ~(kHasAuthNTLMCapability | kHasAuthMSNCapability); break;
      case nsImapAuthMethod::kGssapi: caps &= ~kHasAuthGssApiCapability; break;
      default: break;
    }
    // The loop reads the flag from the parser at the top, so the reduced set has to be stored
    // there or the same method would be chosen again. The LOGIN command has no bit to clear and
    // stays available for another password.
    mParser.SetCapabilityFlag(caps);
    // Only a refusal of the credentials forgets them: a server that is
    // busy or broken says so in its code.
    const std::string& code = mParser.LastCompletionCode();
    bool passing = code == "UNAVAILABLE" || code == "SERVERBUG" || code == "CONTACTADMIN";
    if (passing) {
      // Trying again at once would meet the same state; the password
      // stays.
      Fail(5035, NS_ERROR_FAILURE);
      return false;
    }
    AlertUserEvent(5035);
    mObserver.LoginRoundFailed();
    if (mParser.CommandFailed()) {
      mObserver.ForgetPassword();
      mSettings.password.clear();
      if (!mObserver.PromptForPassword(mSettings.password) || mSettings.password.empty()) {
        Fail(5035, NS_ERROR_ABORT);
        return false;
      }
    }
    if (mSettings.onlyMethod != nsImapAuthMethod::kNone) break;
  }
  mObserver.LoginRoundFailed();
  Fail(5035, NS_ERROR_FAILURE);
  return false;
}

// NS_OK means that an answer was read, not that the server agreed. Callers that care check
// LastCommandSuccessful as well, as AfterLogin does.
nsresult nsImapConnection::RunCommand(std::string_view aText) {
  CheckThread();
  if (mStatus < 0) return NS_ERROR_FAILURE;
  nsresult rv = SendTagged(aText, Logging::kShow);
  if (NS_FAILED(rv)) return rv;
  ParseResponse(mLastCommand);
  return mStatus < 0 ? NS_ERROR_FAILURE : NS_OK;
}

nsresult nsImapConnection::RunCommandQuietly(std::string_view aText) {
  CheckThread();
  if (mStatus < 0) return NS_ERROR_FAILURE;
  nsresult rv = SendTagged(aText, Logging::kShow);
  if (NS_FAILED(rv)) return rv;
  // Same course as RunCommand apart from the failure policy given to the parser, for commands
  // whose refusal does not matter to the session.
  ParseResponse(mLastCommand, nsImapServerResponseParser::FailurePolicy::kIgnore);
  return mStatus < 0 ? NS_ERROR_FAILURE : NS_OK;
}

void nsImapConnection::SendLanguageOnce() {
  if (mLanguageSent || mStatus < 0 || !(mParser.GetCapabilityFlag() & kHasLanguageCapability)) return;
  // Set before the text is examined, so a preference that is empty or cannot be quoted is not
  // tried again on this connection.
  mLanguageSent = true;
  // Takes the first entry of the list: "de, en" gives "de". Without a comma, find returns npos and
  // substr keeps the whole text.
  std::string language = mSettings.acceptLanguages.substr(0, mSettings.acceptLanguages.find(','));
  while (!language.empty() && language.back() == ' ') language.pop_back();
  while (!language.empty() && language.front() == ' ') language.erase(0, 1);
  if (language.empty()) return;
  std::string text = "LANGUAGE ";
  bool literal = false;
  // The preference is text a user or an add-on may set: it is quoted like
  // any argument, and one that would need a literal is not sent.
  if (!AppendQuoted(language, text, &literal) || literal) {
    Log("LANGUAGE", "the accepted language cannot be sent as a quoted string");
    return;
  }
  if (NS_SUCCEEDED(SendTagged(text, Logging::kShow))) {
    ParseResponse(mLastCommand, nsImapServerResponseParser::FailurePolicy::kIgnore);
  }
}

void nsImapConnection::Logout() {
  if (mStatus < 0 || !mOutput) return;
  // Reads the server's farewell but does not close the socket; CloseConnection or the destructor
  // does that.
  if (NS_SUCCEEDED(SendTagged("logout", Logging::kShow))) ParseResponse(mLastCommand);
}
