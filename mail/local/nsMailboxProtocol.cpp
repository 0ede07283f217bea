/*
 * Carries out one mailbox URL against an mbox file. Initialize stores the URL and opens the byte
 * range it names, and LoadUrl then picks the consumer and the starting state, so Initialize has to
 * come first. Data reaches ProcessProtocolState, whose state machine passes it to the mailbox
 * parser, to a stream listener or through line-end conversion into a file. OnStopRequest finishes
 * whichever of these was running and, for a multi-message copy, starts the next message on the
 * same open stream instead of ending the load. Parser and save failures are kept until the URL can
 * report them.
 */
#include "nsMailboxProtocol.h"

#include "nsComponentManagerUtils.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIInputStreamPump.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIStreamConverter.h"
#include "nsIStreamTransportService.h"
#include "nsLog.h"
#include "nsMailboxUrl.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MailboxLog, "MAILBOX")

namespace {

// Blocks handed to a consumer or written to a file at a time.
constexpr uint32_t kReadBlock = 8192;

// The file of aURL's file path; a mailbox URL hands out the one it
// resolved when parsed, while its path is still the same.
nsresult FolderFileOf(nsIURI* aURL, nsILocalFile** aFile) {
  nsCString filePath;
  nsCOMPtr<nsIURL> url = do_QueryInterface(aURL);
  // A URI without nsIURL offers no file path to resolve.
  if (!url) return NS_ERROR_UNEXPECTED;
  nsresult rv = url->GetFilePath(filePath);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsMailboxUrl> mailboxUrl = nsMailboxUrl::FromURI(aURL);
  if (mailboxUrl) return mailboxUrl->FileForPath(filePath, aFile);
  return nsMailboxUrl::FileFromPath(filePath, aFile);
}

// Opens the whole file rather than a range. A multi-message copy lays one transport after another
// over this stream, each with its own offset and length.
nsresult OpenFolderFileStream(nsIURI* aURL, nsIInputStream** aStream) {
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = FolderFileOf(aURL, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  return NS_NewLocalFileInputStream(aStream, file);
}

}  // namespace

nsMailboxProtocol::nsMailboxProtocol(nsIURI* aURL) : nsMsgProtocol(aURL) {}

// Covers a load that is dropped before OnStopRequest. Both members are null after a normal end, so
// nothing is closed twice.
nsMailboxProtocol::~nsMailboxProtocol() {
  CloseMessageFile();
  if (m_multipleMsgMoveCopyStream) m_multipleMsgMoveCopyStream->Close();
}

PRLogModuleInfo* nsMailboxProtocol::LogModule() { return MailboxLog(); }

nsresult nsMailboxProtocol::OpenFileSocket(nsIURI* aURL, uint32_t aStartPosition, int32_t aReadCount) {
  NS_ENSURE_ARG(aURL);
  nsRefPtr<nsMailboxUrl> mailboxUrl = nsMailboxUrl::FromURI(aURL);
  if (!mailboxUrl) return nsMsgProtocol::OpenFileSocket(aURL, aStartPosition, aReadCount);
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = FolderFileOf(aURL, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  return OpenFileSocketForFile(file, aStartPosition, aReadCount);
}

// Must succeed before LoadUrl, which relies on m_runningUrl and m_mailboxAction being set here.
// The action decides between the whole folder and a single message's range.
nsresult nsMailboxProtocol::Initialize(nsIURI* aURL) {
  NS_ENSURE_ARG(aURL);
  nsresult rv;
  m_runningUrl = do_QueryInterface(aURL, &rv);
  if (NS_FAILED(rv)) return rv;
  InitFromURI(aURL);
  m_runningUrl->GetMailboxAction(&m_mailboxAction);

  if (m_mailboxAction == nsIMailboxUrl::ActionParseMailbox) {
    // A parse starts at byte 0, and the read count of -1 sets no limit, so the parser sees the
    // folder to its end.
    rv = OpenFileSocket(aURL, 0, -1);
  } else {
    uint32_t msgSize = 0;
    m_runningUrl->GetMessageSize(&msgSize);
    // The size bounds the read, so when the URL has none it is taken from the message header. It
    // is stored back on the URL because GetContentLength reports it from there.
    if (!msgSize) {
      nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(aURL);
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (msgUrl) msgUrl->GetMessageHeader(getter_AddRefs(hdr));
      if (hdr) {
        hdr->GetMessageSize(&msgSize);
        m_runningUrl->SetMessageSize(msgSize);
      }
    }
    // The message key doubles as the byte offset of the message in the mbox file. With key 5000
    // and size 1200 the range read is bytes 5000 to 6199.
    nsMsgKey key = nsMsgKey_None;
    m_runningUrl->GetMessageKey(&key);
    uint32_t numKeys = 0;
    m_runningUrl->GetNumMoveCopyMsgs(&numKeys);
    bool isCopy = m_mailboxAction == nsIMailboxUrl::ActionCopyMessage ||
                  m_mailboxAction == nsIMailboxUrl::ActionMoveMessage;
    if (isCopy && numKeys > 1) {
      // One open file for every message of the copy.
      rv = OpenFolderFileStream(aURL, getter_AddRefs(m_multipleMsgMoveCopyStream));
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIStreamTransportService> sts = do_GetService(NS_STREAMTRANSPORTSERVICE_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      // The PR_FALSE keeps the transport from closing the stream when this message ends;
      // StartNextMessage still needs it for the following ones.
      rv = sts->CreateInputTransport(m_multipleMsgMoveCopyStream, int64_t(key), int64_t(msgSize), PR_FALSE,
                                     getter_AddRefs(m_transport));
      // OpenFileSocket is bypassed on this path, so the read count has to be recorded by hand.
      m_readCount = int32_t(msgSize);
    } else {
      rv = OpenFileSocket(aURL, key, int32_t(msgSize));
    }
  }
  if (NS_FAILED(rv)) return rv;
  // Provisional for messages: LoadUrl moves them on to MAILBOX_READ_MESSAGE once it has checked
  // the action.
  m_nextState = MAILBOX_READ_FOLDER;
  return NS_OK;
}

nsresult nsMailboxProtocol::LoadUrl(nsIURI* aURL, nsISupports* aConsumer) {
  NS_ENSURE_ARG(aURL);
  nsresult rv;
  nsCOMPtr<nsIStreamListener> consumer = do_QueryInterface(aConsumer);
  if (consumer) {
    m_channelListener = consumer;
    // A context that was set earlier is kept; otherwise the listener gets the URL as its context.
    if (!m_channelContext) m_channelContext = aURL;
  }
  if (!m_runningUrl) return NS_ERROR_NOT_INITIALIZED;

  // A message part has to be cut out of the MIME structure, so fetching one needs the converter.
  // Display needs it just for the two header modes tested below; copies and saves take the raw
  // bytes.
  bool convert = m_mailboxAction == nsIMailboxUrl::ActionFetchPart;
  if (m_mailboxAction == nsIMailboxUrl::ActionDisplayMessage) {
    nsCOMPtr<nsIURL> url = do_QueryInterface(aURL);
    nsCString query;
    if (url) url->GetQuery(query);
    std::string_view q(query);
    convert = q.find("header=filter") != std::string_view::npos || q.find("header=attach") != std::string_view::npos;
  }
  if (convert && m_channelListener) {
    nsCOMPtr<nsIStreamConverterService> converters = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIStreamListener> converter;
    // The converter takes its URL and headers sink from the channel it is given.
    rv = converters->AsyncConvertData("message/rfc822", "*/*", m_channelListener, static_cast<nsIChannel*>(this),
                                      getter_AddRefs(converter));
    if (NS_FAILED(rv)) return rv;
    // From here on the converter receives the data and passes its output to the consumer it was
    // given above.
    m_channelListener = converter;
  }

  switch (m_mailboxAction) {
    case nsIMailboxUrl::ActionParseMailbox:
      m_runningUrl->GetMailboxParser(getter_AddRefs(m_mailboxParser));
      // A folder read has no other destination for its bytes, so a missing parser stops the load
      // before it begins.
      if (!m_mailboxParser) return NS_ERROR_NOT_INITIALIZED;
      m_nextState = MAILBOX_READ_FOLDER;
      break;
    case nsIMailboxUrl::ActionSaveMessageToDisk: {
      nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(aURL, &rv);
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIFile> file;
      msgUrl->GetMessageFile(getter_AddRefs(file));
      if (!file) return NS_ERROR_NOT_INITIALIZED;
      // The -1 selects the default flags, which create the file or empty an existing one. A file
      // created here is readable and writable by its owner alone.
      rv = NS_NewLocalFileOutputStream(getter_AddRefs(m_msgFileOutputStream), file, -1, 0600);
      if (NS_FAILED(rv)) return rv;
      PRBool dummyEnvelope = PR_FALSE, canonical = PR_FALSE;
      msgUrl->GetAddDummyEnvelope(&dummyEnvelope);
      msgUrl->GetCanonicalLineEnding(&canonical);
      // Without the envelope option, ConvertForSave drops the first line of the range. The fields
      // below are its state and start afresh for each save.
      m_writeFirstLine = dummyEnvelope != PR_FALSE;
      m_canonicalLineEnding = canonical != PR_FALSE;
      m_atFirstLine = true;
      m_pendingCR = false;
      m_saveStatus = NS_OK;
      m_nextState = MAILBOX_READ_MESSAGE;
      break;
    }
    case nsIMailboxUrl::ActionDisplayMessage:
    case nsIMailboxUrl::ActionCopyMessage:
    case nsIMailboxUrl::ActionMoveMessage:
      m_writeFirstLine = false;
      m_nextState = MAILBOX_READ_MESSAGE;
      break;
    case nsIMailboxUrl::ActionFetchPart:
      m_nextState = MAILBOX_READ_MESSAGE;
      break;
    default:
      return NS_ERROR_NOT_IMPLEMENTED;
  }
  // The consumer is already in m_channelListener, perhaps behind the converter, so null is passed
  // instead of naming it a second time.
  return nsMsgProtocol::LoadUrl(aURL, nullptr);
}

NS_IMETHODIMP nsMailboxProtocol::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  // The next message of a copy: the listener already knows it runs.
  if (m_continuingCopy) return NS_OK;
  if (m_nextState == MAILBOX_READ_FOLDER && m_mailboxParser) {
    // Remembers that the parser is owed an OnStopRequest, even if its OnStartRequest fails.
    m_parserStarted = true;
    m_parserStatus = m_mailboxParser->OnStartRequest(aRequest, aContext);
  }
  nsresult rv = nsMsgProtocol::OnStartRequest(aRequest, aContext);
  // A parser that refuses the folder (one too large for its keys) stops
  // the read before any byte, and its reason ends the URL.
  return NS_FAILED(m_parserStatus) ? m_parserStatus : rv;
}

nsresult nsMailboxProtocol::StartNextMessage(nsIURI* aURL, nsresult aStatus, bool* aStarted) {
  *aStarted = false;
  uint32_t numKeys = 0, index = 0;
  m_runningUrl->GetNumMoveCopyMsgs(&numKeys);
  m_runningUrl->GetCurMoveCopyMsgIndex(&index);
  // The index is that of the message just ended. With three messages the copy goes on after index
  // 0 and 1, and at index 2 the test 3 >= 3 ends it. A single-message copy has no shared stream
  // and stops here as well.
  if (index + 1 >= numKeys || !m_multipleMsgMoveCopyStream) return NS_OK;

  // A message that cannot be read fails the copy rather than ending it
  // short as if all were done.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = m_runningUrl->GetMoveCopyMsgHdrForIndex(index + 1, getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  if (!hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgKey key = nsMsgKey_None;
  uint32_t size = 0;
  hdr->GetMessageKey(&key);
  hdr->GetMessageSize(&size);
  nsCOMPtr<nsIStreamTransportService> sts = do_GetService(NS_STREAMTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsITransport> transport;
  // A new transport over the same open file, placed at the next message's key and again told not
  // to close the stream.
  rv = sts->CreateInputTransport(m_multipleMsgMoveCopyStream, int64_t(key), int64_t(size), PR_FALSE,
                                 getter_AddRefs(transport));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> stream;
  rv = transport->OpenInputStream(0, 0, 0, getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStreamPump> pump = do_CreateInstance(NS_INPUTSTREAMPUMP_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The two -1 values mean from the current position to the end of the stream; the transport
  // already limits that to this message.
  rv = pump->Init(stream, -1, -1, 0, 0, PR_FALSE);
  if (NS_FAILED(rv)) return rv;

  // The index and the listener are touched only after the header, transport and pump are ready. A
  // failure up to this point leaves the URL on the message that ended.
  index++;
  m_runningUrl->SetCurMoveCopyMsgIndex(index);
  // One message ended, the next starts, in the same listener.
  nsCOMPtr<nsICopyMessageStreamListener> copyListener = do_QueryInterface(m_channelListener);
  if (copyListener) {
    copyListener->EndCopy(aURL, aStatus);
    copyListener->StartMessage();
  }
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(aURL);
  nsCOMPtr<nsIMsgFolder> folder;
  hdr->GetFolder(getter_AddRefs(folder));
  nsCString uri;
  if (msgUrl && folder && NS_SUCCEEDED(folder->GetUriForMsg(hdr, uri))) {
    // The URL is shared by the whole copy, so it is pointed at the message now being read for
    // listeners that ask it which one they are getting.
    msgUrl->SetUri(uri);
    msgUrl->SetOriginalSpec(uri);
  }
  m_runningUrl->SetMessageSize(size);

  m_transport = transport;
  m_inputStream = stream;
  m_readCount = int32_t(size);
  // Set before AsyncRead so that this pump's OnStartRequest is swallowed rather than announced as
  // a new load.
  m_continuingCopy = true;
  rv = pump->AsyncRead(this, aURL);
  if (NS_FAILED(rv)) {
    m_continuingCopy = false;
    return rv;
  }
  // Replaces the finished request with the one now delivering data.
  m_request = pump;
  *aStarted = true;
  PR_LOG(MailboxLog(), PR_LOG_DEBUG, ("(%p) copying message %u of %u", this, index + 1, numKeys));
  return NS_OK;
}

// Closes the parser or the saved file first, since either may turn success into failure, then
// tries the next message of a copy, and only then reports the end through the base class.
NS_IMETHODIMP nsMailboxProtocol::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  nsCOMPtr<nsIURI> url = do_QueryInterface(aContext);
  if (!url) url = m_url;
  if (m_parserStarted) {
    m_parserStarted = false;
    // A reason recorded by the parser wins over the status of the read, which may be success.
    nsresult status = NS_FAILED(m_parserStatus) ? m_parserStatus : aStatus;
    m_mailboxParser->OnStopRequest(aRequest, aContext, status);
  } else if (m_mailboxAction == nsIMailboxUrl::ActionSaveMessageToDisk && m_msgFileOutputStream) {
    // The last line of the range, ended or not.
    std::string rest;
    // A CR held back as the last byte had no following LF to settle it, so it is written as it is.
    if (m_pendingCR) rest += '\r';
    m_pendingCR = false;
    if (!rest.empty()) WriteToMessageFile(rest);
    CloseMessageFile();
    // Checked after the close, because closing can itself report a failed write. An error from the
    // read is kept in preference to one from the save.
    if (NS_SUCCEEDED(aStatus) && NS_FAILED(m_saveStatus)) aStatus = m_saveStatus;
  }

  bool stopped = false;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  nsCOMPtr<nsIMsgWindow> window;
  if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
  if (window) {
    PRBool windowStopped = PR_FALSE;
    window->GetStopped(&windowStopped);
    stopped = windowStopped != PR_FALSE;
  }
  bool isCopy = m_mailboxAction == nsIMailboxUrl::ActionCopyMessage ||
                m_mailboxAction == nsIMailboxUrl::ActionMoveMessage;
  // The next message starts only if this one succeeded and the window was not stopped.
  if (!stopped && NS_SUCCEEDED(aStatus) && isCopy && m_runningUrl) {
    bool started = false;
    nsresult rv = StartNextMessage(url, aStatus, &started);
    // The base class is not told of this stop, so the listener sees one continuous load for the
    // whole copy.
    if (started) return NS_OK;
    if (NS_FAILED(rv)) aStatus = rv;
  }

  m_continuingCopy = false;
  m_nextState = MAILBOX_DONE;
  PR_LOG(MailboxLog(), PR_LOG_DEBUG, ("Mailbox Done\n"));
  // The transports were told not to close this stream, so it is closed here once no message is
  // left to read.
  if (m_multipleMsgMoveCopyStream) {
    m_multipleMsgMoveCopyStream->Close();
    m_multipleMsgMoveCopyStream = nullptr;
  }
  nsresult rv = nsMsgProtocol::OnStopRequest(aRequest, aContext, aStatus);
  CloseSocket();
  return rv;
}

// Gives -1 before Initialize has stored a URL. During a multi-message copy it is the size of the
// current message, not the total.
NS_IMETHODIMP nsMailboxProtocol::GetContentLength(int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = -1;
  if (m_runningUrl) {
    uint32_t size = 0;
    m_runningUrl->GetMessageSize(&size);
    *aLength = int32_t(size);
  }
  return NS_OK;
}

// Returns NS_OK even when the parser fails. The failure travels in m_parserStatus and the changed
// state, which makes ProcessProtocolState go on to its error steps instead of waiting for more
// data.
nsresult nsMailboxProtocol::ReadFolderResponse(nsIInputStream* aStream, uint32_t aOffset, uint32_t aLength) {
  if (!aStream || !aLength || !m_mailboxParser) return NS_OK;
  nsresult rv = m_mailboxParser->OnDataAvailable(this, m_url, aStream, aOffset, aLength);
  if (NS_FAILED(rv)) {
    m_parserStatus = rv;
    m_nextState = MAILBOX_ERROR_DONE;
  }
  return NS_OK;
}

// Works byte by byte and keeps its state in members, so a CR ending one block and an LF starting
// the next still count as one line end. With the envelope dropped and LF chosen, "From x", CR LF,
// "Hi", CR LF becomes "Hi" and LF.
void nsMailboxProtocol::ConvertForSave(const char* aData, uint32_t aLength, std::string& aOut) {
  const char* lineEnd = m_canonicalLineEnding ? "\r\n" : "\n";
  for (uint32_t i = 0; i < aLength; i++) {
    char c = aData[i];
    // Worked out before m_atFirstLine is cleared below, so the LF that ends a dropped first line
    // is dropped with it.
    bool keep = m_writeFirstLine || !m_atFirstLine;
    if (c == '\n') {
      // A CR before the LF belongs to the line end.
      m_pendingCR = false;
      if (keep) aOut += lineEnd;
      m_atFirstLine = false;
      continue;
    }
    // The held CR was not followed by LF and is ordinary data: "a", CR, "b" comes out unchanged.
    // In CR CR LF the first CR is written and the second joins the line end.
    if (m_pendingCR) {
      if (keep) aOut += '\r';
      m_pendingCR = false;
    }
    if (c == '\r') {
      m_pendingCR = true;
      continue;
    }
    if (keep) aOut += c;
  }
}

// A failure is remembered, and later calls return it without writing, so nothing is added after a
// gap.
nsresult nsMailboxProtocol::WriteToMessageFile(const std::string& aData) {
  if (!m_msgFileOutputStream || NS_FAILED(m_saveStatus)) return m_saveStatus;
  const char* data = aData.data();
  size_t left = aData.size();
  while (left) {
    uint32_t written = 0;
    nsresult rv = m_msgFileOutputStream->Write(data, uint32_t(left), &written);
    // A write that succeeds with no bytes taken would repeat this loop forever, so it is treated
    // as a closed stream.
    if (NS_SUCCEEDED(rv) && !written) rv = NS_BASE_STREAM_CLOSED;
    if (NS_FAILED(rv)) {
      m_saveStatus = rv;
      return rv;
    }
    data += written;
    left -= written;
  }
  return NS_OK;
}

void nsMailboxProtocol::CloseMessageFile() {
  if (!m_msgFileOutputStream) return;
  nsresult rv = m_msgFileOutputStream->Close();
  // Keeps the first failure: an earlier write error is not replaced by what Close reports.
  if (NS_FAILED(rv) && NS_SUCCEEDED(m_saveStatus)) m_saveStatus = rv;
  m_msgFileOutputStream = nullptr;
}

nsresult nsMailboxProtocol::ReadMessageResponse(nsIInputStream* aStream, uint32_t aOffset, uint32_t aLength) {
  if (!aStream || !aLength) return NS_OK;
  // The listener reads straight from the stream, so a load with a listener does not reach the file
  // code below.
  if (m_channelListener) return m_channelListener->OnDataAvailable(this, m_channelContext, aStream, aOffset, aLength);

  // Saving: every byte of the block goes to the file.
  char buffer[kReadBlock];
  std::string converted;
  while (aLength) {
    uint32_t read = 0;
    nsresult rv = aStream->Read(buffer, std::min<uint32_t>(aLength, kReadBlock), &read);
    if (NS_FAILED(rv)) return rv;
    if (!read) break;
    aLength -= read;
    converted.clear();
    ConvertForSave(buffer, read, converted);
    rv = WriteToMessageFile(converted);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Reports the end of the URL. The status depends on m_nextState, so this has to be called while
// that still says whether the load ended well.
nsresult nsMailboxProtocol::DoneReadingMessage() {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningUrl);
  // The parser's own reason, when it gave one, tells the folder what to show.
  nsresult status = m_nextState == MAILBOX_DONE ? NS_OK : NS_FAILED(m_parserStatus) ? m_parserStatus : NS_ERROR_FAILURE;
  if (mailUrl) mailUrl->SetUrlState(PR_FALSE, status);
  return NS_OK;
}

// Runs for each piece of data. Reading states pause to wait for the next piece, while the closing
// states run straight through to MAILBOX_FREE.
nsresult nsMailboxProtocol::ProcessProtocolState(nsIURI* aURL, nsIInputStream* aInputStream, uint32_t aSourceOffset,
                                                 uint32_t aLength) {
  nsresult rv = NS_OK;
  bool pause = false;
  while (!pause) {
    switch (m_nextState) {
      case MAILBOX_READ_FOLDER:
        rv = ReadFolderResponse(aInputStream, aSourceOffset, aLength);
        // If the parser failed, the state is already MAILBOX_ERROR_DONE and the loop continues to
        // clean up.
        if (m_nextState == MAILBOX_READ_FOLDER) pause = true;
        break;
      case MAILBOX_READ_MESSAGE:
        rv = ReadMessageResponse(aInputStream, aSourceOffset, aLength);
        pause = true;
        break;
      case MAILBOX_DONE:
      case MAILBOX_ERROR_DONE:
        DoneReadingMessage();
        // Moved on after DoneReadingMessage, which needs the old state to tell success from
        // failure.
        m_nextState = MAILBOX_FREE;
        break;
      case MAILBOX_FREE:
        CloseSocket();
        return rv;
      default:
        m_nextState = MAILBOX_ERROR_DONE;
        break;
    }
    // A failed read cancels the pause, so the loop passes through MAILBOX_ERROR_DONE and
    // MAILBOX_FREE in this same call. The value of rv survives those steps and is what the caller
    // gets.
    if (NS_FAILED(rv) && m_nextState != MAILBOX_FREE) {
      if (m_nextState == MAILBOX_ERROR_DONE) continue;
      m_nextState = MAILBOX_ERROR_DONE;
      pause = false;
    }
  }
  (void)aURL;
  return rv;
}
