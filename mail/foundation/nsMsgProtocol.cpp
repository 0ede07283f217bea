/*
 * Carries a mail URL over a socket or file transport and presents the exchange as a channel. An
 * Open... method creates the transport, LoadUrl starts a pump on its input, and the pump's
 * callbacks feed ProcessProtocolState and the channel listener until OnStopRequest reports the
 * result and releases the connection. Output goes straight to the transport's blocking stream,
 * with message files passing through a dot stuffer first. The login helpers at the end keep an
 * authentication module alive between the steps of one exchange.
 */
#include "nsMsgProtocol.h"
#include "nsMsgUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsIAuthModule.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStreamPump.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIPipe.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIProgressEventSink.h"
#include "nsIPrompt.h"
#include "nsIProtocolProxyService.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsIStreamTransportService.h"
#include "nsIStringBundle.h"
#include "nsISyncStreamListener.h"
#include "nsIThread.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

TW_LAZY_LOG_MODULE(MsgProtocolLog, "MsgProtocol")

namespace {

const char kMessengerProperties[] = "chrome://messenger/locale/messenger.properties";
constexpr int32_t kDefaultTcpTimeout = 60;
// PostMessage writes to the socket once more than this many converted bytes are waiting.
constexpr uint32_t kPostChunk = 2048;

// Messenger.properties ids of the connection alerts.
constexpr int32_t kUnknownHostError = 102;
constexpr int32_t kConnectionRefusedError = 103;
constexpr int32_t kNetTimeoutError = 104;

int32_t sTcpTimeout = -1;  // not read yet

// Repeats Write until the whole buffer is taken, since a stream may accept only part of it. A
// successful write of zero bytes counts as a closed stream, or the loop would never end. A
// WOULD_BLOCK result is returned as a failure, so the stream should be a blocking one.
nsresult WriteAll(nsIOutputStream* aStream, const char* aData, uint32_t aLength) {
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = aStream->Write(aData, aLength, &written);
    if (NS_FAILED(rv)) return rv;
    if (!written) return NS_BASE_STREAM_CLOSED;
    aData += written;
    aLength -= written;
  }
  return NS_OK;
}

// What the socket gave and the reader has not taken yet. A socket's
// Available counts neither the bytes a TLS layer has still to decrypt nor
// the end of the stream, so a pump over the socket itself would wait for
// ever: this reads ahead and answers for both.
class nsMsgSocketInput final : public nsIAsyncInputStream, public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgSocketInput(nsIAsyncInputStream* aSocket) : mSocket(aSocket) {}

  NS_IMETHOD Close() override { return CloseWithStatus(NS_BASE_STREAM_CLOSED); }
  NS_IMETHOD Available(uint32_t* aAvailable) override {
    NS_ENSURE_ARG_POINTER(aAvailable);
    *aAvailable = 0;
    // End of stream comes back as NS_BASE_STREAM_CLOSED, while an open socket with nothing to give
    // yields success and a count of 0. The caller can thus tell "finished" from "not yet".
    nsresult rv = FillWhenEmpty();
    if (NS_FAILED(rv)) return rv;
    *aAvailable = uint32_t(mData.size() - mStart);
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aRead) override {
    NS_ENSURE_ARG_POINTER(aRead);
    *aRead = 0;
    nsresult rv = FillWhenEmpty();
    // Read signals a normal end by success with zero bytes, unlike Available, which returns the
    // closed status. Other errors pass through unchanged.
    if (NS_FAILED(rv)) return rv == NS_BASE_STREAM_CLOSED ? NS_OK : rv;
    uint32_t n = std::min<uint32_t>(aCount, uint32_t(mData.size() - mStart));
    if (!n) return NS_BASE_STREAM_WOULD_BLOCK;
    memcpy(aBuf, mData.data() + mStart, n);
    mStart += n;
    // Resetting both together keeps the rule that an exhausted buffer is an empty string with
    // mStart at 0, so FillWhenEmpty can simply append.
    if (mStart == mData.size()) {
      mData.clear();
      mStart = 0;
    }
    *aRead = n;
    return NS_OK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t* aRead) override {
    *aRead = 0;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD CloseWithStatus(nsresult aStatus) override {
    // The first failure is kept, so a later close cannot hide why the stream ended. A success code
    // is recorded as a plain close, because mStatus has to be a failure for reads to stop.
    if (NS_SUCCEEDED(mStatus)) mStatus = NS_FAILED(aStatus) ? aStatus : NS_BASE_STREAM_CLOSED;
    mData.clear();
    mStart = 0;
    return mSocket->CloseWithStatus(aStatus);
  }
  NS_IMETHOD AsyncWait(nsIInputStreamCallback* aCallback, uint32_t aFlags, uint32_t aCount,
                       nsIEventTarget* aTarget) override {
    mCallback = aCallback;
    // A null callback withdraws the pending wait. A turn already dispatched then finds mCallback
    // empty and does nothing.
    if (!aCallback) return mSocket->AsyncWait(nullptr, 0, 0, nullptr);
    // The socket is asked only when nothing is buffered and no end has been seen. With bytes still
    // held here it might stay silent although the reader has data to take.
    if (mStart == mData.size() && NS_SUCCEEDED(mStatus)) return mSocket->AsyncWait(this, aFlags, aCount, aTarget);
    // Readable already: answer on the next turn, as the socket would.
    nsCOMPtr<nsIEventTarget> target = aTarget;
    if (!target) {
      nsCOMPtr<nsIThread> current;
      NS_GetCurrentThread(getter_AddRefs(current));
      target = current;
    }
    // The strong reference keeps this object alive until the dispatched turn has run.
    nsRefPtr<nsMsgSocketInput> self(this);
    nsCOMPtr<nsIRunnable> turn = NS_NewRunnableFunction([self]() { self->OnInputStreamReady(nullptr); });
    return target->Dispatch(turn, nsIEventTarget::DISPATCH_NORMAL);
  }
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream*) override {
    // The callback is taken out before it is called, because it may call AsyncWait again from
    // inside and that new registration must survive.
    nsCOMPtr<nsIInputStreamCallback> callback = std::move(mCallback);
    mCallback = nullptr;
    return callback ? callback->OnInputStreamReady(this) : NS_OK;
  }

 private:
  ~nsMsgSocketInput() = default;
  // Reads at most one block from the socket, and only when the previous one is used up. Success
  // does not promise data: if the socket would block, the buffer stays empty. Any failure, end of
  // stream included, is stored in mStatus and returned again by later calls without touching the
  // socket.
  nsresult FillWhenEmpty() {
    if (mStart < mData.size()) return NS_OK;
    if (NS_FAILED(mStatus)) return mStatus;
    char buffer[16384];
    uint32_t n = 0;
    nsresult rv = mSocket->Read(buffer, sizeof buffer, &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) return NS_OK;
    if (NS_SUCCEEDED(rv) && !n) rv = NS_BASE_STREAM_CLOSED;
    if (NS_FAILED(rv)) {
      mStatus = rv;
      return rv;
    }
    mData.append(buffer, n);
    return NS_OK;
  }

  nsCOMPtr<nsIAsyncInputStream> mSocket;
  nsCOMPtr<nsIInputStreamCallback> mCallback;
  nsresult mStatus = NS_OK;
  std::string mData;
  size_t mStart = 0;
};
NS_IMPL_ISUPPORTS(nsMsgSocketInput, nsIAsyncInputStream, nsIInputStream, nsIInputStreamCallback)

}  // namespace

// nsMsgDotStuffer

void nsMsgDotStuffer::Append(const char* aData, uint32_t aLength, std::string& aOut) {
  // Leaves room for added dots and line ends, to save reallocations. It is only an estimate, and
  // the string still grows if the text needs more.
  aOut.reserve(aOut.size() + aLength + aLength / 8 + 2);
  const char* p = aData;
  const char* const end = aData + aLength;
  while (p < end) {
    // The CR is held back until the next byte is known, which may arrive in a later call, so a
    // CRLF split between two buffers still yields one line end. For "a\r.\r\n" the output is
    // "a\r\n..\r\n": the bare CR ends a line and the dot after it is doubled.
    if (mAfterCR) {
      // A CR ends its line, alone or before an LF: a bare one would let
      // "\r.\r\n" in the text end the data early at a lenient server.
      aOut += "\r\n";
      mAtLineStart = true;
      mAfterCR = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    if (*p == '\r') {
      mAfterCR = true;
      ++p;
      continue;
    }
    if (*p == '\n') {
      aOut += "\r\n";
      mAtLineStart = true;
      ++p;
      continue;
    }
    if (mAtLineStart && *p == '.') aOut += '.';
    // The rest of the line goes in one piece.
    const char* q = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    if (!q) q = end;
    // The search for a CR is limited to the part before the LF, so the piece stops at whichever
    // comes first.
    if (const void* cr = memchr(p, '\r', size_t(q - p))) q = static_cast<const char*>(cr);
    aOut.append(p, size_t(q - p));
    mAtLineStart = false;
    p = q;
  }
}

// Writes out a held CR and ends an unfinished line. Text that already ends in a line break gains
// nothing, so calling this twice is harmless.
void nsMsgDotStuffer::EndLastLine(std::string& aOut) {
  if (mAfterCR) {
    aOut += "\r\n";
    mAfterCR = false;
    mAtLineStart = true;
  }
  if (mAtLineStart) return;
  aOut += "\r\n";
  mAtLineStart = true;
}

// The line must be ended first, since the dot terminates the data only when it stands alone on its
// line.
void nsMsgDotStuffer::Finish(std::string& aOut) {
  EndLastLine(aOut);
  aOut += ".\r\n";
}

// nsMsgProtocol

nsMsgProtocol::nsMsgProtocol(nsIURI* aURL) : m_url(aURL), m_originalUrl(aURL) {}

// The temporary file belongs to this object, so a path obtained from GetTempMessageFile is not to
// be used after it is gone.
nsMsgProtocol::~nsMsgProtocol() {
  if (m_tempMsgFile) m_tempMsgFile->Remove(PR_FALSE);
}

NS_IMPL_ADDREF(nsMsgProtocol)
NS_IMPL_RELEASE(nsMsgProtocol)
NS_INTERFACE_MAP_BEGIN(nsMsgProtocol)
  NS_INTERFACE_MAP_ENTRY(nsIStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsIRequestObserver)
  NS_INTERFACE_MAP_ENTRY(nsIChannel)
  NS_INTERFACE_MAP_ENTRY(nsIRequest)
  NS_INTERFACE_MAP_ENTRY(nsITransportEventSink)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIStreamListener)
NS_INTERFACE_MAP_END

PRLogModuleInfo* nsMsgProtocol::LogModule() { return MsgProtocolLog(); }

// Gives the timeout in seconds, between 1 and 86400. The preference is read once and cached for
// all instances, so a later change has no effect until the cache is reset. A stored 0 becomes 1,
// and a missing preference gives 60.
int32_t nsMsgProtocol::ReadTimeoutPref() {
  if (sTcpTimeout < 0) {
    int32_t value = kDefaultTcpTimeout;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs && NS_FAILED(prefs->GetIntPref("mailnews.tcptimeout", &value))) value = kDefaultTcpTimeout;
    // A negative or absurd value would wrap the transport's unsigned limit.
    sTcpTimeout = std::clamp(value, 1, 24 * 3600);
  }
  return sTcpTimeout;
}

void nsMsgProtocol::ForgetTimeoutPrefForTesting() { sTcpTimeout = -1; }

// Works only for a socket transport; with a file transport or none it fails with
// NS_ERROR_NOT_AVAILABLE.
nsresult nsMsgProtocol::GetSocketTimeouts(uint32_t* aConnect, uint32_t* aReadWrite) {
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  if (!socket) return NS_ERROR_NOT_AVAILABLE;
  nsresult rv = socket->GetTimeout(nsISocketTransport::TIMEOUT_CONNECT, aConnect);
  if (NS_FAILED(rv)) return rv;
  return socket->GetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, aReadWrite);
}

nsresult nsMsgProtocol::SetUrl(nsIURI* aURL) {
  m_url = aURL;
  return NS_OK;
}

// The load group and the progress sink can come only from a mail URL; any other URI just replaces
// m_url. The sink ends up null when the status feedback is missing or lacks that interface, and
// OnTransportStatus then stays quiet.
nsresult nsMsgProtocol::InitFromURI(nsIURI* aURL) {
  m_url = aURL;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURL);
  if (mailUrl) {
    mailUrl->GetLoadGroup(getter_AddRefs(m_loadGroup));
    nsCOMPtr<nsIMsgStatusFeedback> feedback;
    mailUrl->GetStatusFeedback(getter_AddRefs(feedback));
    mProgressEventSink = do_QueryInterface(feedback);
  }
  return NS_OK;
}

nsresult nsMsgProtocol::OpenNetworkSocketWithInfo(const char* aHostName, int32_t aGetPort,
                                                  const char* aConnectionType, nsIProxyInfo* aProxyInfo,
                                                  nsIInterfaceRequestor* aCallbacks) {
  NS_ENSURE_ARG(aHostName);
  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !sts) return NS_ERROR_FAILURE;

  // A subclass may try one connection after another: start afresh.
  m_readCount = -1;
  nsCOMPtr<nsISocketTransport> socket;
  const char* types[] = {aConnectionType};
  // A null connection type means a plain socket, expressed as a type count of 0.
  rv = sts->CreateTransport(types, aConnectionType ? 1 : 0, nsDependentCString(aHostName), aGetPort, aProxyInfo,
                            getter_AddRefs(socket));
  if (NS_FAILED(rv)) return rv;
  socket->SetSecurityCallbacks(aCallbacks);
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  // Status events are to arrive on the thread that opens the connection. CloseSocket takes the
  // sink off again.
  socket->SetEventSink(this, current);

  m_socketIsOpen = false;
  m_transport = socket;

  int32_t timeout = ReadTimeoutPref();
  // Connecting gets a minute more than reading and writing: with the default of 60 seconds the
  // limits are 120 and 60.
  socket->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, uint32_t(timeout) + 60);
  socket->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, uint32_t(timeout));
  return SetupTransportState();
}

// Takes host and port from the URL and looks up a proxy before connecting. A failed lookup does
// not stop the connection; it goes ahead without proxy information.
nsresult nsMsgProtocol::OpenNetworkSocket(nsIURI* aURL, const char* aConnectionType,
                                          nsIInterfaceRequestor* aCallbacks) {
  NS_ENSURE_ARG(aURL);
  nsCString host;
  int32_t port = 0;
  aURL->GetPort(&port);
  aURL->GetAsciiHost(host);

  nsCOMPtr<nsIProxyInfo> proxyInfo;
  nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
  if (pps) {
    // Proxy rules for mail are written against "mailto".
    nsCOMPtr<nsIURI> proxyUri = aURL;
    PRBool isSMTP = PR_FALSE;
    if (NS_SUCCEEDED(aURL->SchemeIs("smtp", &isSMTP)) && isSMTP) {
      nsCString spec;
      aURL->GetSpec(spec);
      // The scheme is changed on a separate URL object, so the caller's smtp URL keeps its own.
      nsCOMPtr<nsIURI> mailto = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
      if (mailto && NS_SUCCEEDED(mailto->SetSpec(spec)) && NS_SUCCEEDED(mailto->SetScheme(nsCString("mailto"))))
        proxyUri = mailto;
    }
    if (NS_FAILED(pps->Resolve(proxyUri, 0, getter_AddRefs(proxyInfo)))) proxyInfo = nullptr;
  }
  return OpenNetworkSocketWithInfo(host.get(), port, aConnectionType, proxyInfo, aCallbacks);
}

nsresult nsMsgProtocol::OpenFileSocket(nsIURI* aURL, uint32_t aStartPosition, int32_t aReadCount) {
  NS_ENSURE_ARG(aURL);
  nsresult rv;
  nsCString path;
  aURL->GetPath(path);
  // The path of a mail URL ends at its query.
  int32_t query = path.FindChar('?');
  if (query >= 0) path.Truncate(query);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> file;
  rv = fileHandler->GetFileFromURLSpec(nsCString("file://") + path, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  return OpenFileSocketForFile(file, aStartPosition, aReadCount);
}

// Prepares a transport over aReadCount bytes from aStartPosition; LoadUrl does the reading. No
// output stream is opened here, since this transport is for input only.
nsresult nsMsgProtocol::OpenFileSocketForFile(nsIFile* aFile, uint32_t aStartPosition, int32_t aReadCount) {
  NS_ENSURE_ARG(aFile);
  nsresult rv;
  nsCOMPtr<nsIInputStream> stream;
  rv = NS_NewLocalFileInputStream(getter_AddRefs(stream), aFile);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStreamTransportService> sts = do_GetService(NS_STREAMTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = sts->CreateInputTransport(stream, int64_t(aStartPosition), int64_t(aReadCount), PR_TRUE,
                                 getter_AddRefs(m_transport));
  if (NS_FAILED(rv)) return rv;
  m_readCount = aReadCount;
  m_socketIsOpen = false;
  return NS_OK;
}

// Opens the output stream in blocking mode, which WriteAll relies on. A stream that is already
// there is kept, so CloseSocket has to run before another transport takes over.
nsresult nsMsgProtocol::SetupTransportState() {
  if (m_outputStream || !m_transport) return NS_OK;
  return m_transport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(m_outputStream));
}

// Drops the streams, cancels the pump and closes the transport. The callbacks and the event sink
// are detached first, so that the cancel and the close do not report back to this object. The
// result is that of the cancel, or success when no request was active.
nsresult nsMsgProtocol::CloseSocket() {
  m_inputStream = nullptr;
  m_outputStream = nullptr;
  if (m_transport) {
    nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
    if (socket) socket->SetSecurityCallbacks(nullptr);
    m_transport->SetEventSink(nullptr, nullptr);
  }
  nsresult rv = NS_OK;
  if (m_request) rv = m_request->Cancel(NS_BINDING_ABORTED);
  m_request = nullptr;
  if (m_transport) {
    m_transport->Close(NS_BINDING_ABORTED);
    m_transport = nullptr;
  }
  return rv;
}

// Starts reading on a fresh transport, or hands the URL to the state machine when the connection
// is already open. In the second case a message held in the local cache needs no network step, and
// the call just succeeds.
nsresult nsMsgProtocol::LoadUrl(nsIURI* aURL, nsISupports* aConsumer) {
  NS_ENSURE_ARG(aURL);
  // Nothing to read from: fail before the URL is marked running, or its
  // listeners would wait for a stop that never comes.
  if (!m_socketIsOpen && !m_transport) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = NS_OK;
  PRBool msgIsInLocalCache = PR_FALSE;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURL);
  if (mailUrl) {
    mailUrl->GetMsgIsInLocalCache(&msgIsInLocalCache);
    mailUrl->SetUrlState(PR_TRUE, NS_OK);
  }

  // A listener set earlier, for example by AsyncOpen, takes precedence over aConsumer.
  if (!m_channelListener && aConsumer) {
    m_channelListener = do_QueryInterface(aConsumer);
    if (!m_channelContext) m_channelContext = aURL;
  }

  if (!m_socketIsOpen) {
    if (!m_inputStream) {
      rv = m_transport->OpenInputStream(0, 0, 0, getter_AddRefs(m_inputStream));
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
      nsCOMPtr<nsIAsyncInputStream> async = do_QueryInterface(m_inputStream);
      // Only sockets get the read-ahead wrapper; a file stream is pumped directly.
      if (socket && async) m_inputStream = new nsMsgSocketInput(async);
    }
    nsCOMPtr<nsIInputStreamPump> pump;
    rv = NS_NewInputStreamPump(getter_AddRefs(pump), m_inputStream, -1, -1, 0, 0, PR_FALSE);
    if (NS_FAILED(rv)) return rv;
    // Stored before reading starts, so Cancel, Suspend and IsPending already act on the pump when
    // the first callback arrives.
    m_request = pump;
    m_socketIsOpen = true;
    // The URL travels as the context and comes back in each callback, where it is used to find the
    // mail URL.
    rv = pump->AsyncRead(this, aURL);
  } else if (!msgIsInLocalCache) {
    // A connection kept open for further URLs: the state machine goes on.
    rv = ProcessProtocolState(aURL, nullptr, 0, 0);
  }
  return rv;
}

NS_IMETHODIMP nsMsgProtocol::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aContext);
  if (mailUrl) mailUrl->SetUrlState(PR_TRUE, NS_OK);
  // The group holds this channel and not the inner pump, so cancelling the group comes through
  // Cancel below. OnStopRequest removes the same object.
  if (m_loadGroup) m_loadGroup->AddRequest(static_cast<nsIRequest*>(this), nullptr);
  nsresult rv = NS_OK;
  if (!mSuppressListenerNotifications && m_channelListener) {
    // AsyncOpen may have been given no context, in which case the URL passed by the pump stands
    // in.
    if (!m_channelContext) m_channelContext = aContext;
    rv = m_channelListener->OnStartRequest(this, m_channelContext);
  }
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  if (socket) socket->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, uint32_t(ReadTimeoutPref()));
  return rv;
}

NS_IMETHODIMP nsMsgProtocol::OnDataAvailable(nsIRequest*, nsISupports* aContext, nsIInputStream* aStream,
                                             uint32_t aOffset, uint32_t aCount) {
  nsCOMPtr<nsIURI> url = do_QueryInterface(aContext);
  // The context is preferred because it names the URL this read was started for; m_url serves when
  // the context is not a URI.
  return ProcessProtocolState(url ? url.get() : m_url.get(), aStream, aOffset, aCount);
}

// Fills the host into the localized alert text. If the bundle or the string cannot be had, the
// result is a visible marker such as "[StringID 102?]", so the alert is never blank.
nsString nsMsgProtocol::FormatHostString(int32_t aID, const nsACString& aHost) {
  nsString text;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kMessengerProperties, getter_AddRefs(bundle));
  if (bundle) {
    NS_ConvertUTF8toUTF16 host(aHost);
    const PRUnichar* params[] = {host.get()};
    PRUnichar* formatted = nullptr;
    if (NS_SUCCEEDED(bundle->FormatStringFromID(aID, params, 1, &formatted)) && formatted) {
      text.Assign(formatted);
      // The bundle hands over the formatted buffer, so it is freed here after the copy.
      NS_Free(formatted);
      return text;
    }
  }
  text.AssignLiteral("[StringID ");
  text.AppendInt(aID);
  text.AppendLiteral("?]");
  return text;
}

// Shows an alert for an unknown host, a refused connection or a timeout, with proxy variants
// sharing the text of the first two. Other statuses return silently, and so does a URL without a
// window to prompt in.
void nsMsgProtocol::ShowConnectionAlert(nsIURI* aURL, nsresult aStatus) {
  int32_t id;
  switch (aStatus) {
    case NS_ERROR_UNKNOWN_HOST:
    case NS_ERROR_UNKNOWN_PROXY_HOST:
      id = kUnknownHostError;
      break;
    case NS_ERROR_CONNECTION_REFUSED:
    case NS_ERROR_PROXY_CONNECTION_REFUSED:
      id = kConnectionRefusedError;
      break;
    case NS_ERROR_NET_TIMEOUT:
      id = kNetTimeoutError;
      break;
    default:
      return;
  }
  nsCOMPtr<nsIPrompt> prompt;
  if (NS_FAILED(GetPromptDialogFromUrl(aURL, getter_AddRefs(prompt))) || !prompt) return;
  nsCString host;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURL);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (mailUrl && NS_SUCCEEDED(mailUrl->GetServer(getter_AddRefs(server))) && server)
    server->GetRealHostName(host);
  // The server's real host name comes first; the URL's host fills in when there is no server or
  // its name is empty.
  if (host.IsEmpty() && aURL) aURL->GetHost(host);
  nsString text = FormatHostString(id, host);
  prompt->Alert(nullptr, text.get());
}

NS_IMETHODIMP nsMsgProtocol::OnStopRequest(nsIRequest*, nsISupports* aContext, nsresult aStatus) {
  // The listener hears of the stop while the transport still exists, so it can still query this
  // channel. The references to it are dropped further down.
  if (!mSuppressListenerNotifications && m_channelListener)
    m_channelListener->OnStopRequest(this, m_channelContext, aStatus);

  nsCOMPtr<nsIURI> url = do_QueryInterface(aContext);
  if (!url) url = m_url;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (mailUrl) mailUrl->SetUrlState(PR_FALSE, aStatus);
  if (m_loadGroup) m_loadGroup->RemoveRequest(static_cast<nsIRequest*>(this), nullptr, aStatus);

  // NS_BINDING_ABORTED marks a deliberate cancel, so it brings up no alert.
  if (NS_FAILED(aStatus) && aStatus != NS_BINDING_ABORTED) ShowConnectionAlert(url, aStatus);

  m_channelListener = nullptr;
  m_channelContext = nullptr;
  if (m_socketIsOpen) CloseSocket();
  return NS_OK;
}

// Success guarantees a non-null prompt, which the caller then owns a reference to. A URL that is
// not a mail URL, or that has no message window, gives NS_ERROR_FAILURE.
nsresult nsMsgProtocol::GetPromptDialogFromUrl(nsIURI* aURL, nsIPrompt** aPrompt) {
  NS_ENSURE_ARG_POINTER(aPrompt);
  *aPrompt = nullptr;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURL);
  nsCOMPtr<nsIMsgWindow> window;
  if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
  if (!window) return NS_ERROR_FAILURE;
  nsresult rv = window->GetPromptDialog(aPrompt);
  if (NS_FAILED(rv)) return rv;
  return *aPrompt ? NS_OK : NS_ERROR_FAILURE;
}

// Upgrades the existing socket in place. It needs a socket transport whose security info offers
// SSL control; a plain socket or a file fails with NS_ERROR_NOT_AVAILABLE.
nsresult nsMsgProtocol::StartTLS() {
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  if (!socket) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsISupports> info;
  socket->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> control = do_QueryInterface(info);
  if (!control) return NS_ERROR_NOT_AVAILABLE;
  return control->StartTLS();
}

// Sends a null-terminated string exactly as given: line ends must already be in it, and no dots
// are doubled. Text containing a zero byte would be cut there.
nsresult nsMsgProtocol::SendData(nsIURI*, const char* aData, DataLogging aLogging) {
  NS_ENSURE_ARG(aData);
  if (!m_outputStream) return NS_ERROR_NULL_POINTER;
  LogSend(aData, aLogging);
  return WriteAll(m_outputStream, aData, uint32_t(strlen(aData)));
}

// With any logging mode other than Log, the line records only that something was sent, which keeps
// passwords and similar data out of the log.
void nsMsgProtocol::LogSend(const char* aData, DataLogging aLogging) {
  PRLogModuleInfo* log = LogModule();
  if (!TW_LOG_ENABLED(log, PR_LOG_DEBUG)) return;
  if (aLogging == DataLogging::Log)
    PR_LOG(log, PR_LOG_DEBUG, ("(%p) Sending: %s", this, EscapeForLog(nsDependentCString(aData)).get()));
  else
    PR_LOG(log, PR_LOG_DEBUG, ("(%p) Sending: (not logged)", this));
}

// Streams the file in blocks, normalizing line ends and doubling leading dots. It ends the last
// line but does not write the closing dot line, and an empty file sends nothing beyond what
// EndLastLine adds.
nsresult nsMsgProtocol::PostMessage(nsIURI*, nsIFile* aFile) {
  NS_ENSURE_ARG(aFile);
  if (!m_outputStream) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIInputStream> in;
  nsresult rv = NS_NewLocalFileInputStream(getter_AddRefs(in), aFile);
  if (NS_FAILED(rv)) return rv;
  // One stuffer serves the whole file, because line state has to carry over from one block to the
  // next.
  nsMsgDotStuffer stuffer;
  std::string wire;
  char buffer[4096];
  for (;;) {
    uint32_t read = 0;
    rv = in->Read(buffer, sizeof buffer, &read);
    if (NS_FAILED(rv)) return rv;
    if (!read) break;
    stuffer.Append(buffer, read, wire);
    if (wire.size() > kPostChunk) {
      rv = WriteAll(m_outputStream, wire.data(), uint32_t(wire.size()));
      if (NS_FAILED(rv)) return rv;
      wire.clear();
    }
  }
  stuffer.EndLastLine(wire);
  return wire.empty() ? NS_OK : WriteAll(m_outputStream, wire.data(), uint32_t(wire.size()));
}

// Creates the file on the first call and returns the same one afterwards. The caller receives its
// own reference, but the destructor still deletes the file on disk.
nsresult nsMsgProtocol::GetTempMessageFile(nsIFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  if (!m_tempMsgFile) {
    nsCOMPtr<nsIFile> file;
    nsresult rv = MsgCreateProcessTempFile("tempMessage.eml", getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    m_tempMsgFile = file;
  }
  NS_ADDREF(*aFile = m_tempMsgFile);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t aProgress,
                                               uint64_t aProgressMax) {
  if (!mProgressEventSink || !m_url) return NS_OK;
  // Reading and writing events recur throughout a transfer, so only the other stages, such as
  // resolving and connecting, reach the status display.
  if (aStatus == nsITransport::STATUS_READING || aStatus == nsITransport::STATUS_WRITING) return NS_OK;
  nsCString host;
  m_url->GetHost(host);
  NS_ConvertUTF8toUTF16 hostText(host);
  return mProgressEventSink->OnStatus(this, nullptr, aStatus, hostText.get());
}

// nsIRequest

NS_IMETHODIMP nsMsgProtocol::GetName(nsACString& aName) {
  aName.Truncate();
  return m_url ? m_url->GetSpec(aName) : NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::IsPending(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = m_request ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

// Without an active request there is no stored result to give, so the answer is NS_OK even after a
// failed load.
NS_IMETHODIMP nsMsgProtocol::GetStatus(nsresult* aStatus) {
  NS_ENSURE_ARG_POINTER(aStatus);
  if (m_request) return m_request->GetStatus(aStatus);
  *aStatus = NS_OK;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::Cancel(nsresult aStatus) {
  if (!m_request) return NS_ERROR_NOT_AVAILABLE;
  return m_request->Cancel(aStatus);
}

NS_IMETHODIMP nsMsgProtocol::Suspend() { return m_request ? m_request->Suspend() : NS_ERROR_NOT_AVAILABLE; }
NS_IMETHODIMP nsMsgProtocol::Resume() { return m_request ? m_request->Resume() : NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsMsgProtocol::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_ENSURE_ARG_POINTER(aLoadGroup);
  // The getters here add a reference for the caller to release, and the null-tolerant macro lets
  // them return null when nothing is set.
  NS_IF_ADDREF(*aLoadGroup = m_loadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  m_loadGroup = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetLoadFlags(nsLoadFlags* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = mLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetLoadFlags(nsLoadFlags aFlags) {
  mLoadFlags = aFlags;
  return NS_OK;
}

// nsIChannel

NS_IMETHODIMP nsMsgProtocol::GetOriginalURI(nsIURI** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_IF_ADDREF(*aURI = m_originalUrl ? m_originalUrl : m_url);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetOriginalURI(nsIURI* aURI) {
  m_originalUrl = aURI;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetURI(nsIURI** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_IF_ADDREF(*aURI = m_url);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetOwner(nsISupports** aOwner) {
  NS_ENSURE_ARG_POINTER(aOwner);
  NS_IF_ADDREF(*aOwner = mOwner);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetOwner(nsISupports* aOwner) {
  mOwner = aOwner;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_ENSURE_ARG_POINTER(aCallbacks);
  NS_IF_ADDREF(*aCallbacks = mCallbacks);
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetNotificationCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetSecurityInfo(nsISupports** aInfo) {
  NS_ENSURE_ARG_POINTER(aInfo);
  *aInfo = nullptr;
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  return socket ? socket->GetSecurityInfo(aInfo) : NS_OK;
}

// Until a type is set, the content is taken to be a mail message.
NS_IMETHODIMP nsMsgProtocol::GetContentType(nsACString& aType) {
  if (m_ContentType.IsEmpty())
    aType.AssignLiteral("message/rfc822");
  else
    aType = m_ContentType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetContentType(const nsACString& aType) {
  m_ContentType = aType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::GetContentCharset(nsACString& aCharset) {
  aCharset.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetContentCharset(const nsACString&) { return NS_OK; }

// The length is unknown in advance, which -1 expresses.
NS_IMETHODIMP nsMsgProtocol::GetContentLength(int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = -1;
  return NS_OK;
}

NS_IMETHODIMP nsMsgProtocol::SetContentLength(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }

// Offers a synchronous read by passing a listener that collects the data to AsyncOpen and
// returning the stream it exposes.
NS_IMETHODIMP nsMsgProtocol::Open(nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsISyncStreamListener> listener = do_CreateInstance(NS_SYNCSTREAMLISTENER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = AsyncOpen(listener, nullptr);
  if (NS_FAILED(rv)) return rv;
  return listener->GetInputStream(aResult);
}

// The transport must already have been opened, or LoadUrl fails with NS_ERROR_NOT_INITIALIZED.
// Before anything is read, the I/O service has to permit the port for the URL's scheme.
NS_IMETHODIMP nsMsgProtocol::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!m_url) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  int32_t port = 0;
  rv = m_url->GetPort(&port);
  if (NS_FAILED(rv)) return rv;
  nsCString scheme;
  rv = m_url->GetScheme(scheme);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool allowed = PR_FALSE;
  rv = io->AllowPort(port, scheme.get(), &allowed);
  if (NS_FAILED(rv)) return rv;
  if (!allowed) return NS_ERROR_PORT_ACCESS_NOT_ALLOWED;

  // Both are set before LoadUrl, which is given no consumer of its own and so leaves them as they
  // are.
  m_channelContext = aContext;
  m_channelListener = aListener;
  return LoadUrl(m_url, nullptr);
}

// ------------------------------------------------------------ login steps

nsMsgAuthSteps::nsMsgAuthSteps() = default;
nsMsgAuthSteps::~nsMsgAuthSteps() = default;

namespace {

// The first token of a fresh module.
nsresult FirstToken(const char* aName, const nsACString& aService, const nsACString& aUser,
                    const nsACString& aPassword, nsCOMPtr<nsIAuthModule>& aModule, nsACString& aOut) {
  aOut.clear();
  nsresult rv;
  nsCString contract(NS_AUTH_MODULE_CONTRACTID_PREFIX);
  contract.Append(aName);
  aModule = do_CreateInstance(contract.get(), &rv);
  if (!aModule) return NS_FAILED(rv) ? rv : NS_ERROR_FACTORY_NOT_REGISTERED;
  // Mutual authentication is requested only when a service is named, as in the GSSAPI case; NTLM
  // passes none.
  uint32_t flags = aService.empty() ? nsIAuthModule::REQ_DEFAULT : nsIAuthModule::REQ_MUTUAL_AUTH;
  rv = aModule->Init(aService, flags, nsCString(), aUser, aPassword);
  nsCString token;
  if (NS_SUCCEEDED(rv)) rv = aModule->GetNextToken(nsCString(), token);
  if (NS_SUCCEEDED(rv)) rv = NS_Base64Encode(token, aOut);
  // A failed start leaves neither module nor token, so a second step cannot continue a broken
  // exchange.
  if (NS_FAILED(rv)) {
    aModule = nullptr;
    aOut.clear();
  }
  return rv;
}

// The answer to a server token in Base64; "*" when there is none.
nsresult NextToken(nsIAuthModule* aModule, const nsACString& aIn, nsACString& aOut) {
  // Set first so that each early return leaves "*", the SASL reply that cancels an exchange. For
  // the same reason aIn and aOut must be different strings.
  aOut.AssignLiteral("*");
  if (!aModule) return NS_ERROR_NOT_INITIALIZED;
  // Padding is rebuilt because servers may send too much or too little: "YWI==" is cut to "YWI"
  // and completed to "YWI=", which decodes to "ab".
  nsCString in(aIn), raw, out;
  while (!in.empty() && in.back() == '=') in.pop_back();
  // Decoding wants whole groups: put back the padding taken off.
  while (in.size() % 4) in.push_back('=');
  nsresult rv = NS_Base64Decode(in, raw);
  nsresult status = NS_SUCCEEDED(rv) ? aModule->GetNextToken(raw, out) : rv;
  if (NS_FAILED(status)) return status;
  rv = NS_Base64Encode(out, aOut);
  if (NS_FAILED(rv)) {
    aOut.AssignLiteral("*");
    return rv;
  }
  // The module's own success code is returned instead of the encoder's, because DoGSSAPIStep2
  // looks for NS_SUCCESS_AUTH_FINISHED.
  return status;
}

}  // namespace

// Creates a new module and replaces the one from any earlier exchange. DoNtlmStep2 then answers
// the server's challenge with it.
nsresult nsMsgAuthSteps::DoNtlmStep1(const nsACString& aUser, const nsACString& aPassword, nsACString& aOut) {
  return FirstToken("ntlm", nsCString(), aUser, aPassword, mNtlm, aOut);
}

nsresult nsMsgAuthSteps::DoNtlmStep2(const nsACString& aChallenge, nsACString& aOut) {
  nsresult rv = NextToken(mNtlm, aChallenge, aOut);
  mNtlm = nullptr;  // one answer per exchange
  return rv;
}

// No password is passed, since GSSAPI uses credentials the system already holds.
nsresult nsMsgAuthSteps::DoGSSAPIStep1(const nsACString& aService, const nsACString& aUser, nsACString& aOut) {
  PR_LOG(MsgProtocolLog(), PR_LOG_DEBUG, ("GSSAPI for %s", aService.data()));
  return FirstToken("sasl-gssapi", aService, aUser, nsCString(), mGSSAPI, aOut);
}

nsresult nsMsgAuthSteps::DoGSSAPIStep2(const nsACString& aToken, nsACString& aOut) {
  nsresult rv = NextToken(mGSSAPI, aToken, aOut);
  // The module survives a plain success, because the server may send further tokens. It is
  // released once the exchange fails or finishes, after which another call returns
  // NS_ERROR_NOT_INITIALIZED with "*".
  if (NS_FAILED(rv) || rv == NS_SUCCESS_AUTH_FINISHED) mGSSAPI = nullptr;
  return rv;
}
