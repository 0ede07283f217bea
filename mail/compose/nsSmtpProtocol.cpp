/*
 * Sends a message over SMTP as a state machine driven by incoming data. The constructor prepares
 * the socket, LoadUrl collects the recipients and starts the transfer, and ProcessProtocolState
 * runs RunStateMachine as bytes arrive. A step names the state to follow with ExpectReply and
 * sends its command; SmtpResponse gathers the reply into m_responseCode and m_responseText and
 * then enters that state. The dialogue runs through greeting, EHLO, optional STARTTLS with a
 * second EHLO, authentication, MAIL FROM, RCPT TO, DATA, message and QUIT. Errors are kept in
 * m_urlErrorCode with m_errorSet, and Finish reports the end once.
 */
#include "nsSmtpProtocol.h"
#include "nsTransportSecurityText.h"

#include <prnetdb.h>
#include <prsystem.h>
#include <prrng.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <plstr.h>
#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsHex.h"
#include "nsIAuthModule.h"
#include "nsIAuthPrompt.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIInterfaceRequestor.h"
#include "nsIOutputStream.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIIOService.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgProtocol.h"
#include "nsMsgUtils.h"
#include "nsNSSComponent.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"

TW_LAZY_LOG_MODULE(SMTPLog, "SMTP")

#define SMTP_LOG(args) PR_LOG(SMTPLog(), PR_LOG_ALWAYS, args)

namespace {

// Looks for the bytes that could end a command line or a C string early. The loop goes by length,
// so a NUL inside the text is found too.
bool HasControlBytes(const nsACString& aText) {
  for (char c : aText)
    if (c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

// The '=' counts as a separator so that "AUTH=LOGIN" is understood like "AUTH LOGIN". "PLAIN"
// inside "XPLAIN" is no word, because the byte before it is not a separator.
bool IsWord(const nsCString& aText, size_t aPos, size_t aLen) {
  auto sep = [](char c) { return c == ' ' || c == '=' || c == '\t'; };
  if (aPos > 0 && !sep(aText[aPos - 1])) return false;
  return aPos + aLen == aText.size() || sep(aText[aPos + aLen]);
}

// Whether aWord occurs as a whole word of aLine from aFrom on, any case.
bool HasWord(const nsCString& aLine, size_t aFrom, const char* aWord) {
  nsCString upper(aLine);
  upper.ToUpperCase();
  size_t len = strlen(aWord);
  // After a hit inside a longer word the search goes on one byte later, so "XPLAIN PLAIN" still
  // matches on its second part.
  for (size_t p = upper.find(aWord, aFrom); p != nsCString::npos; p = upper.find(aWord, p + 1))
    if (IsWord(upper, p, len)) return true;
  return false;
}

bool StartsWithWord(const nsCString& aLine, const char* aWord) {
  size_t len = strlen(aWord);
  if (aLine.size() < len || PL_strncasecmp(aLine.get(), aWord, len) != 0) return false;
  return IsWord(aLine, 0, len) || aLine.size() == len;
}

// RFC 3461 xtext.
nsCString XText(const nsACString& aText) {
  nsCString out;
  for (unsigned char c : aText) {
    // Bytes outside the printable range, and the two characters that xtext itself uses, become '+'
    // and two hex digits: "a+b" gives "a+2Bb" and '=' gives "+3D".
    if (c < '!' || c > '~' || c == '+' || c == '=') {
      out.Append('+');
      out.Append(tw::kHexUpper[c >> 4]);
      out.Append(tw::kHexUpper[c & 0xF]);
    } else {
      out.Append(char(c));
    }
  }
  return out;
}

bool GetBoolPref(const char* aName, bool aDefault) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool v = aDefault;
  // A failed read may have touched v, so the default is put back.
  if (prefs && NS_FAILED(prefs->GetBoolPref(aName, &v))) v = aDefault;
  return v;
}

// "<%lX.%lX@domain>" of the sender's address; empty when it has no usable
// domain.
nsCString GenerateMessageId(const nsACString& aEmail) {
  nsCString id;
  int32_t at = nsCString(aEmail).RFindChar('@');
  // An empty result is no error: SendMailResponse then leaves ENVID out of its command.
  if (at < 0) return id;
  nsCString domain(Substring(aEmail, at + 1));
  domain.Trim(" >");
  if (domain.IsEmpty() || domain.FindChar('.') < 0) return id;
  // The domain goes into a command line, so only letters, digits, dots and hyphens are accepted.
  for (char c : domain)
    if (!(isalnum((unsigned char)c) || c == '.' || c == '-')) return id;
  uint32_t rnd = 0;
  PR_GetRandomNoise(&rnd, sizeof rnd);
  // The buffer takes just the two numbers and their punctuation; the domain, whose length has no
  // bound here, is appended to the string instead.
  char buf[64];
  snprintf(buf, sizeof buf, "<%lX.%lX@", (unsigned long)(PR_Now() / PR_USEC_PER_SEC), (unsigned long)rnd);
  id.Assign(buf);
  id.Append(domain);
  id.Append('>');
  return id;
}

// Shared by all connections. SendEhloResponse applies it when it reads an AUTH line, so a change
// has no effect on mechanisms already collected.
uint32_t sAllowedMechanisms = SMTP_AUTH_ANY;

}  // namespace

void SmtpRestrictMechanismsForDriver(uint32_t aMechanisms) { sAllowedMechanisms = aMechanisms & SMTP_AUTH_ANY; }

nsSmtpProtocol::nsSmtpProtocol(nsIURI* aURL) : nsMsgAsyncWriteProtocol(aURL) {
  // Has to be in place before the first read; a longer line makes ReadNextLine fail, which
  // SmtpResponse reports as a reply that is too long.
  m_lineStreamBuffer.SetMaxLineLength(kSmtpMaxReplyBytes);
  Initialize();
}

nsSmtpProtocol::~nsSmtpProtocol() { CloseSocket(); }

// Runs from the constructor, which cannot return an error. A failure is therefore kept in
// m_openStatus until LoadUrl reports it.
void nsSmtpProtocol::Initialize() {
  m_smtpSettings = do_QueryInterface(m_url);
  m_runningUrl = do_QueryInterface(m_url);
  m_smtpUrl = do_QueryInterface(m_url);
  if (!m_smtpSettings || !m_runningUrl || !m_smtpUrl) {
    m_openStatus = NS_ERROR_INVALID_ARG;
    return;
  }
  nsCOMPtr<nsISmtpServer> server;
  m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  if (server) {
    PRInt32 i;
    PRBool b;
    if (NS_SUCCEEDED(server->GetAuthMethod(&i))) m_prefAuthMethod = i;
    if (NS_SUCCEEDED(server->GetTrySSL(&i))) m_prefTrySSL = i;
    // The current setting is loaded first, so a getter that succeeds without writing leaves it
    // unchanged.
    b = m_prefUseSecAuth;
    if (NS_SUCCEEDED(server->GetUseSecAuth(&b))) m_prefUseSecAuth = b;
    b = m_prefTrySecAuth;
    if (NS_SUCCEEDED(server->GetTrySecAuth(&b))) m_prefTrySecAuth = b;
    char* hello = nullptr;
    if (NS_SUCCEEDED(server->GetHelloArgument(&hello)) && hello) m_helloArgument.Adopt(hello);
  }
  InitFromURI(m_url);

  nsCString host;
  m_runningUrl->GetAsciiHost(host);
  PRInt32 port = 0;
  m_runningUrl->GetPort(&port);
  // A URL without a port gets 465 when m_prefTrySSL is 3 and 25 otherwise. It is written back to
  // the URL and read again, so that the port check below sees the final number.
  if (port <= 0) m_runningUrl->SetPort(m_prefTrySSL == 3 ? 465 : 25);
  m_runningUrl->GetPort(&port);
  nsCOMPtr<nsIInterfaceRequestor> callbacks;
  m_smtpSettings->GetNotificationCallbacks(getter_AddRefs(callbacks));
  SMTP_LOG(("SMTP Connecting to: %s", EscapeForLog(host).get()));

  // The ports other protocols must not be sent to are the mail handler's
  // to allow.
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  PRBool allowed = PR_TRUE;
  if (io && NS_SUCCEEDED(io->AllowPort(port, "mailto", &allowed)) && !allowed) {
    m_openStatus = NS_ERROR_PORT_ACCESS_NOT_ALLOWED;
    return;
  }

  // A failed "starttls" socket ends the URL with its failure on first use:
  // going on in the clear would betray a user who asked for TLS.
  const char* type = m_prefTrySSL == 3 ? "ssl" : (m_prefTrySSL == 1 || m_prefTrySSL == 2) ? "starttls" : nullptr;
  // "ssl" encrypts from the first byte. "starttls" begins in the clear and is upgraded by
  // SendTLSResponse once the server has agreed. A null type gives a plain socket.
  m_openStatus = OpenNetworkSocket(m_url, type, callbacks);
}

// Sets up the wait for an answer: the pause flag ends the loop in RunStateMachine, and the next
// data enters SMTP_RESPONSE, which goes on to aNext when the reply is complete. Steps call it
// before SendCommand, so the states are already right when the command leaves.
void nsSmtpProtocol::ExpectReply(int32_t aNext) {
  m_nextState = SMTP_RESPONSE;
  m_nextStateAfterResponse = aNext;
  SetFlag(SMTP_PAUSE_FOR_READ);
}

nsresult nsSmtpProtocol::LoadUrl(nsIURI* aURL, nsISupports* aConsumer) {
  // The value -1 means that no multi-line reply is open; otherwise the field holds the code that
  // the following lines must repeat.
  m_continuationResponse = -1;
  if (!m_smtpSettings || !m_runningUrl) return NS_ERROR_INVALID_ARG;
  nsCString host;
  m_runningUrl->GetHost(host);
  if (host.IsEmpty()) {
    m_runningUrl->SetUrlState(PR_TRUE, NS_OK);
    m_runningUrl->SetUrlState(PR_FALSE, NS_ERROR_SMTP_AUTH_FAILURE);
    CloseSocket();
    return NS_ERROR_BUT_DONT_SHOW_ALERT;
  }
  PRBool post = PR_FALSE;
  m_smtpSettings->GetPostFlag(&post);
  // Only a URL that posts a message needs recipients and a file size; for others the list stays
  // empty.
  if (post) {
    m_nextState = SMTP_RESPONSE;
    m_nextStateAfterResponse = SMTP_GREETING;
    char* recipients = nullptr;
    m_smtpSettings->GetRecipients(&recipients);
    nsCString rcpt;
    rcpt.Adopt(recipients);
    nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
    PRInt32 count = 0;
    if (parser && !rcpt.IsEmpty()) {
      char* dedup = nullptr;
      parser->RemoveDuplicateAddresses(nullptr, rcpt.get(), nullptr, PR_FALSE, &dedup);
      char* names = nullptr;
      char* addresses = nullptr;
      if (NS_SUCCEEDED(parser->ParseHeaderAddresses(nullptr, dedup ? dedup : rcpt.get(), &names, &addresses,
                                                    &count)) &&
          count > 0 && addresses) {
        // The parser returns count strings one behind the other, each closed by a NUL, so p moves
        // on by the length plus one. Empty entries are stepped over and not counted.
        const char* p = addresses;
        PRInt32 kept = 0;
        for (PRInt32 i = 0; i < count; i++) {
          size_t len = strlen(p);
          if (len) {
            // The NUL is copied along, which makes m_addressCopy a flat list of C strings:
            // addresses of 7 and 5 characters take 8 + 6 = 14 bytes.
            m_addressCopy.Append(p, len + 1);
            kept++;
          }
          p += len + 1;
        }
        count = kept;
      }
      NS_Free(dedup);
      NS_Free(names);
      NS_Free(addresses);
    }
    // A line break in the raw list (a decoded "%0D%0A") must not vanish
    // into the parser's white space: keep it where SEND_MAIL_FROM refuses it.
    if (HasControlBytes(rcpt)) {
      // Drops the parser's result and splits the raw list at its commas, so that the control bytes
      // are still there for the check in SendMailResponse.
      m_addressCopy.Truncate();
      count = 0;
      size_t start = 0;
      // A start equal to the size is allowed: after a trailing comma it gives one last empty
      // piece, which is skipped, and the missing next comma ends the loop.
      while (start <= rcpt.size()) {
        size_t comma = rcpt.find(',', start);
        nsCString piece(rcpt.substr(start, comma == nsCString::npos ? nsCString::npos : comma - start));
        piece.Trim(" \t");
        if (!piece.IsEmpty()) {
          m_addressCopy.Append(piece.get(), piece.size() + 1);
          count++;
        }
        if (comma == nsCString::npos) break;
        start = comma + 1;
      }
    }
    m_addressesLeft = count > 0 ? uint32_t(count) : 0;
    // Points into the buffer of m_addressCopy, which must not change from here on. The pointer
    // advances with each accepted recipient while m_addressesLeft counts down.
    m_addresses = m_addressCopy.get();
    if (m_addressesLeft == 0) {
      m_urlErrorCode = NS_ERROR_SMTP_NO_RECIPIENTS;
      m_nextState = SMTP_ERROR_DONE;
      ClearFlag(SMTP_PAUSE_FOR_READ);
      // Nothing will be read: do not leave the connection standing.
      CloseSocket();
      return NS_ERROR_SMTP_NO_RECIPIENTS;
    }
    nsCOMPtr<nsIFile> file;
    m_smtpSettings->GetMessageFile(getter_AddRefs(file));
    PRInt64 size = 0;
    // The size serves the check against the server's limit and the SIZE parameter of MAIL FROM.
    if (file && NS_SUCCEEDED(file->GetFileSize(&size))) m_totalMessageSize = size;
  }
  if (NS_FAILED(m_openStatus)) {
    // The transport could not even be made: end as a failed connection.
    m_runningUrl->SetUrlState(PR_TRUE, NS_OK);
    // Finish announces only the stop, which is why the start was announced just before: listeners
    // see a matched pair.
    m_urlErrorCode = m_openStatus;
    Finish(m_openStatus);
    return m_openStatus;
  }
  nsresult rv = nsMsgAsyncWriteProtocol::LoadUrl(aURL, aConsumer);
  if (NS_FAILED(rv)) {
    m_runningUrl->SetUrlState(PR_TRUE, NS_OK);
    m_urlErrorCode = rv;
    Finish(rv);
  }
  return rv;
}

// Ends the URL exactly once, whichever of the state machine, OnStopRequest or LoadUrl gets here
// first. The flag is set before the listeners are told, so a call that comes back from them does
// nothing.
void nsSmtpProtocol::Finish(nsresult aStatus) {
  if (m_urlStopped) return;
  m_urlStopped = true;
  CloseSocketWhenWritten();  // a QUIT goes out whole
  m_runningUrl->SetUrlState(PR_FALSE, aStatus);
}

NS_IMETHODIMP nsSmtpProtocol::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  // Keeps the object alive while listeners and the base class run, since they may release the last
  // outside reference.
  nsCOMPtr<nsIStreamListener> grip(this);
  if (!m_urlStopped) {
    // A connection closed without an error is still a failure while the server has not confirmed
    // the message. After m_sendDone the close is the expected end.
    if (NS_SUCCEEDED(aStatus) && !m_sendDone) {
      SMTP_LOG(("SMTP connection dropped after %ld total bytes read", (long)m_totalAmountRead));
      aStatus = NS_ERROR_NET_INTERRUPT;
    }
    if (NS_FAILED(aStatus)) {
      // An error already found keeps its code (the server hung up after
      // our QUIT); else the TLS layer's reason, else the connection's.
      if (!m_errorSet && !EndWithSecurityFailure()) m_urlErrorCode = aStatus;
      Finish(m_urlErrorCode);
    } else {
      Finish(NS_OK);
    }
    // From this state on, ProcessProtocolState discards whatever still arrives.
    m_nextState = SMTP_FREE;
  }
  nsresult rv = nsMsgAsyncWriteProtocol::OnStopRequest(aRequest, aContext, aStatus);
  CloseSocket();
  return rv;
}

// Callers pass true for lines that carry credentials, so that SendData logs a fixed notice in
// place of the text.
nsresult nsSmtpProtocol::SendCommand(const nsACString& aText, bool aSuppressLogging) {
  return SendData(m_url, nsCString(aText).get(), aSuppressLogging ? DataLogging::Suppress : DataLogging::Log);
}

nsresult nsSmtpProtocol::SendData(nsIURI* aURL, const char* aData, DataLogging aLogging) {
  NS_ENSURE_ARG(aData);
  nsDependentCString aText(aData);
  if (aLogging == DataLogging::Suppress) {
    SMTP_LOG(("Logging suppressed for this command (it probably contained authentication information)"));
  } else {
    SMTP_LOG(("SMTP Send: %s", EscapeForLog(aText).get()));
  }
  if (!Connected()) return NS_BASE_STREAM_CLOSED;
  // A line over the bound is refused as a whole, because a truncated command would mean something
  // else to the server.
  if (aText.Length() > kSmtpMaxCommandLine) return NS_ERROR_SMTP_GENERIC;
  nsresult rv = nsMsgAsyncWriteProtocol::SendData(aURL, aData, aLogging);
  // Only the first error is kept; a later one is often just a consequence of it.
  if (NS_FAILED(rv) && !m_errorSet) {
    m_urlErrorCode = rv;
    m_errorSet = true;
  }
  return rv;
}

void nsSmtpProtocol::ShowStatus(nsresult aNumber) {
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  m_runningUrl->GetStatusFeedback(getter_AddRefs(feedback));
  if (!feedback) return;
  nsString text;
  if (NS_SUCCEEDED(SmtpStatusText(aNumber, text))) feedback->ShowStatusString(text);
}

// Shows the server's last reply as the first argument of the text, so a caller whose error has
// nothing to do with that reply must set m_responseText first. The code is returned to make
// RunStateMachine begin its error path; m_errorSet keeps it from replacing what EndWithAlert
// stored.
nsresult nsSmtpProtocol::ErrorWithAlert(nsresult aCode, const nsACString& aArg) {
  EndWithAlert(aCode, aCode, m_responseText, aArg);
  return aCode;
}

// Alerts the user and leaves the real code and text on the URL, where SmtpMapSendError finds them.
// The URL itself ends with NS_ERROR_BUT_DONT_SHOW_ALERT. The two codes differ for a TLS failure,
// where the stored code is that of the security layer and the text is the general one about secure
// connections.
void nsSmtpProtocol::EndWithAlert(nsresult aShownCode, nsresult aTextCode, const nsACString& aArg1,
                                  const nsACString& aArg2) {
  nsString text;
  nsresult rv = SmtpFormatError(aTextCode, aArg1, aArg2, text);
  nsCOMPtr<nsIPrompt> prompt;
  m_smtpSettings->GetPrompt(getter_AddRefs(prompt));
  if (NS_SUCCEEDED(rv) && prompt) prompt->Alert(nullptr, text.get());
  m_smtpUrl->SetErrorInfo(aShownCode, text);
  m_urlErrorCode = NS_ERROR_BUT_DONT_SHOW_ALERT;
  m_errorSet = true;
}

nsresult nsSmtpProtocol::ReplyTooLong(const char* aBound) {
  // The dialogue is lost: no QUIT.
  m_nextState = SMTP_ERROR_DONE;
  m_quitSent = true;
  ClearFlag(SMTP_PAUSE_FOR_READ);
  nsCString host;
  m_runningUrl->GetHost(host);
  EndWithAlert(NS_ERROR_SMTP_REPLY_TOO_LONG, NS_ERROR_SMTP_REPLY_TOO_LONG, host, nsCString(aBound));
  return NS_ERROR_SMTP_REPLY_TOO_LONG;
}

// Returns false, with nothing changed, when the security layer holds no failure; the caller then
// uses its own status.
bool nsSmtpProtocol::EndWithSecurityFailure() {
  nsCOMPtr<nsISupports> info;
  GetSecurityInfo(getter_AddRefs(info));
  nsresult code = NS_OK;
  nsCString reason;
  if (!tw::TransportSecurityFailure(info, &code, reason)) return false;
  nsCString host;
  m_runningUrl->GetHost(host);
  EndWithAlert(code, NS_ERROR_SMTP_SECURE_CONNECTION_FAILED, host, reason);
  return true;
}

// Records an error without an alert. The code given here is the one that counts: ProcessAuth
// stores NS_ERROR_SMTP_AUTH_NOT_SUPPORTED but returns NS_ERROR_SMTP_AUTH_FAILURE, and since
// m_errorSet is true the returned value only starts the error path.
void nsSmtpProtocol::EndWithError(nsresult aCode, const nsACString& aArg) {
  m_urlErrorCode = aCode;
  m_errorSet = true;
  m_smtpUrl->SetErrorInfo(aCode, NS_ConvertUTF8toUTF16(aArg));
}

// Takes one line per call. For "250-SIZE 1000" followed by "250 DSN", the first line opens a
// continuation with code 250 and leaves the state alone, so the loop comes back; the second closes
// it, m_responseText is "SIZE 1000\nDSN", and the state becomes m_nextStateAfterResponse.
nsresult nsSmtpProtocol::SmtpResponse(nsIInputStream* aStream, uint32_t aLength) {
  uint32_t lineLength = 0;
  bool pause = false;
  nsresult rv = NS_OK;
  char* line = m_lineStreamBuffer.ReadNextLine(aStream, lineLength, pause, &rv);
  if (rv == NS_ERROR_ILLEGAL_INPUT) return ReplyTooLong("1 MiB");  // one line past the bound
  if (NS_FAILED(rv)) {
    m_nextState = SMTP_ERROR_DONE;
    m_urlErrorCode = rv == NS_ERROR_ILLEGAL_INPUT ? NS_ERROR_SMTP_BAD_REPLY : rv;
    m_errorSet = true;
    m_quitSent = true;  // the dialogue is lost: no QUIT
    ClearFlag(SMTP_PAUSE_FOR_READ);
    return m_urlErrorCode;
  }
  // Only part of a line is here. The state stays SMTP_RESPONSE and the rest is read when more data
  // arrives.
  if (pause || !line) {
    SetFlag(SMTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  nsCString text;
  text.Adopt(line, lineLength);
  m_totalAmountRead += lineLength;
  SMTP_LOG(("SMTP Response: %s", EscapeForLog(text).get()));

  // The counters cover one whole reply, so they restart only on its first line. Without them an
  // endless run of continuation lines would grow m_responseText without bound.
  if (m_continuationResponse == -1) m_replyLines = 0, m_replyBytes = 0;
  m_replyBytes += lineLength;
  if (++m_replyLines > kSmtpMaxReplyLines) return ReplyTooLong("1,000 lines");
  if (m_replyBytes > kSmtpMaxReplyBytes) return ReplyTooLong("1 MiB");

  int code = 0;
  char cont = ' ';
  // A bare "250" fills only the code and counts as a last line, just like "250 " with a space.
  if (sscanf(text.get(), "%d%c", &code, &cont) < 2) cont = ' ';
  if (m_continuationResponse == -1) {
    m_responseCode = code;
    if (cont == '-') m_continuationResponse = code;
    // Offset 4 skips the code and its separator. A line without a three-digit code is kept whole,
    // so that an error text can still show it.
    if (code > 99 && text.Length() > 3)
      m_responseText.Assign(Substring(text, 4));
    else
      m_responseText.Assign(text);
  } else {
    // A continuation must keep its code; a reply that switches midway is
    // not one reply.
    if (code != m_continuationResponse) {
      m_nextState = SMTP_ERROR_DONE;
      m_urlErrorCode = NS_ERROR_SMTP_BAD_REPLY;
      m_errorSet = true;
      m_quitSent = true;
      ClearFlag(SMTP_PAUSE_FOR_READ);
      return m_urlErrorCode;
    }
    if (cont == ' ') m_continuationResponse = -1;
    // SendEhloResponse splits the text at these line feeds to get one extension per line.
    if (m_responseText.IsEmpty() || m_responseText.Last() != '\n') m_responseText.Append('\n');
    m_responseText.Append(text.Length() > 3 ? Substring(text, 4) : text);
  }
  // Only the first reply is the greeting: a 220 later in the dialogue is
  // an answer like any other, not a new start over spent recipients.
  if (m_responseCode == 220 && !m_responseText.IsEmpty() && !m_tlsInitiated && !m_greeted)
    m_nextStateAfterResponse = SMTP_GREETING;
  // Only a complete reply moves the dialogue on; clearing the pause flag lets the loop run the
  // next step at once.
  if (m_continuationResponse == -1) {
    m_nextState = m_nextStateAfterResponse;
    ClearFlag(SMTP_PAUSE_FOR_READ);
  }
  return NS_OK;
}

// Tries the configured name, then the machine's host name, then the local socket address as a
// literal in brackets, and at last the loopback literal, so the result is never empty.
void nsSmtpProtocol::HelloName(nsCString& aName) {
  // Spaces, control characters and bytes from 0x7F up are refused, because a space or line break
  // would split the EHLO command.
  auto usable = [](const nsCString& aText) {
    if (aText.IsEmpty()) return false;
    for (unsigned char c : aText)
      if (c <= ' ' || c >= 0x7F) return false;
    return true;
  };
  if (usable(m_helloArgument)) {
    aName = m_helloArgument;
    return;
  }
  char host[256] = {0};
  // A host name without a dot is not fully qualified and is passed over in favour of the address.
  if (PR_GetSystemInfo(PR_SI_HOSTNAME_UNTRUNCATED, host, sizeof host) == PR_SUCCESS) {
    nsCString h(host);
    if (h.FindChar('.') >= 0 && usable(h)) {
      aName = h;
      return;
    }
  }
  PRNetAddr addr;
  char buf[128] = {0};
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  if (socket && NS_SUCCEEDED(socket->GetSelfAddr(&addr))) {
    // An IPv4 address mapped into IPv6 keeps its four bytes at offsets 12 to 15. They are moved
    // into an IPv4 structure so that the literal has no "IPv6:" tag.
    if (addr.raw.family == PR_AF_INET6 && PR_IsNetAddrType(&addr, PR_IpAddrV4Mapped)) {
      PRNetAddr v4;
      memset(&v4, 0, sizeof v4);
      v4.inet.family = PR_AF_INET;
      memcpy(&v4.inet.ip, &addr.ipv6.ip.pr_s6_addr[12], 4);
      addr = v4;
    }
    PR_NetAddrToString(&addr, buf, sizeof buf);
    aName.Assign(addr.raw.family == PR_AF_INET6 ? "[IPv6:" : "[");
    aName.Append(buf);
    aName.Append(']');
    return;
  }
  aName.AssignLiteral("[127.0.0.1]");
}

// Runs on the first reply and again after the TLS upgrade, when SendTLSResponse sets the code to
// 220 itself. m_greeted is set even for a refusal, so that no later 220 is taken for a greeting.
nsresult nsSmtpProtocol::ExtensionLoginResponse() {
  m_greeted = true;
  if (m_responseCode != 220) return ErrorWithAlert(NS_ERROR_SMTP_GREETING);
  nsCString name;
  HelloName(name);
  ExpectReply(SMTP_EHLO_RESPONSE);
  return SendCommand(nsCString("EHLO ") + name + nsCString("\r\n"));
}

// Reads the server's extensions into flags that the later steps test. The flags stay until
// SendTLSResponse resets them, after which the second EHLO fills them anew.
nsresult nsSmtpProtocol::SendEhloResponse() {
  if (m_responseCode != 250) {
    // 500 and 502 mean that the server does not know EHLO. HELO announces neither STARTTLS nor
    // AUTH, so it is tried only when the settings require neither of them.
    if (m_responseCode == 500 || m_responseCode == 502) {
      if (m_prefTrySSL == 2 && !m_tlsEnabled) {
        EndWithError(NS_ERROR_SMTP_TLS_FAILED);
        return NS_ERROR_SMTP_TLS_FAILED;
      }
      if (m_prefAuthMethod == 1) {
        EndWithError(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED);
        return NS_ERROR_SMTP_AUTH_FAILURE;
      }
      nsCString name;
      HelloName(name);
      // The answer to HELO lists no extensions, so the dialogue goes straight to MAIL FROM;
      // SendMailResponse checks the code.
      ExpectReply(SMTP_SEND_MAIL_FROM);
      return SendCommand(nsCString("HELO ") + name + nsCString("\r\n"));
    }
    return ErrorWithAlert(NS_ERROR_SMTP_SERVER_ERROR);
  }
  nsCOMPtr<nsISupports> psm = do_GetService(NS_PSM_CONTRACTID);
  nsCOMPtr<nsISmtpServer> server;
  m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  size_t start = 0;
  const nsCString& all = m_responseText;
  while (start <= all.size()) {
    size_t nl = all.find('\n', start);
    nsCString line(all.substr(start, nl == nsCString::npos ? nsCString::npos : nl - start));
    // Blanks at the ends would make the exact length tests below fail.
    line.CompressWhitespace();
    if (line.Length() == 8 && PL_strcasecmp(line.get(), "STARTTLS") == 0) {
      SetFlag(SMTP_EHLO_STARTTLS_ENABLED);
    } else if (line.Length() == 3 && PL_strcasecmp(line.get(), "DSN") == 0) {
      SetFlag(SMTP_EHLO_DSN_ENABLED);
    } else if (StartsWithWord(line, "AUTH")) {
      SetFlag(SMTP_AUTH_ANY_ENABLED);
      // The search begins at offset 5, behind "AUTH" and its separator.
      if ((m_prefUseSecAuth || m_prefTrySecAuth) && HasWord(line, 5, "GSSAPI")) SetFlag(SMTP_AUTH_GSSAPI_ENABLED);
      if (psm && HasWord(line, 5, "CRAM-MD5")) SetFlag(SMTP_AUTH_CRAM_MD5_ENABLED);
      if (psm && HasWord(line, 5, "NTLM")) SetFlag(SMTP_AUTH_NTLM_ENABLED);
      if (psm && HasWord(line, 5, "MSN")) SetFlag(SMTP_AUTH_MSN_ENABLED);
      // Settles the "try secure" setting once: it becomes "use secure" if a secure mechanism was
      // offered and is switched off otherwise, and the server object is told. This has to come
      // before the next test, which looks at clear-text mechanisms only when secure ones are not
      // required.
      if (m_prefTrySecAuth) {
        m_prefUseSecAuth = TestFlag(SMTP_AUTH_SEC_ENABLED);
        if (server) {
          server->SetUseSecAuth(m_prefUseSecAuth);
          server->SetTrySecAuth(PR_FALSE);
        }
        m_prefTrySecAuth = false;
      }
      if (!m_prefUseSecAuth) {
        if (HasWord(line, 5, "PLAIN")) SetFlag(SMTP_AUTH_PLAIN_ENABLED);
        if (HasWord(line, 5, "LOGIN")) SetFlag(SMTP_AUTH_LOGIN_ENABLED);
        if (HasWord(line, 5, "EXTERNAL")) SetFlag(SMTP_AUTH_EXTERNAL_ENABLED);
      }
      m_flags &= ~(SMTP_AUTH_ANY & ~sAllowedMechanisms);
      // AuthFallback restores the mechanisms from this copy after all have been refused, so it is
      // taken after the restriction above.
      m_prefAuthMechanisms = m_flags & SMTP_AUTH_ANY;
    } else if (StartsWithWord(line, "SIZE")) {
      SetFlag(SMTP_EHLO_SIZE_ENABLED);
      // A number that does not fit (or is not one) sets no limit.
      int64_t limit = 0;
      const char* p = line.get() + 4;
      while (*p == ' ') p++;
      bool ok = *p >= '0' && *p <= '9';
      for (; *p >= '0' && *p <= '9'; p++) {
        // Tests for overflow before multiplying. With limit at 922337203685477580, a digit 7 just
        // reaches INT64_MAX and passes; for a digit 8 the right side is 922337203685477579 and the
        // number is rejected.
        if (limit > (INT64_MAX - (*p - '0')) / 10) {
          ok = false;
          break;
        }
        limit = limit * 10 + (*p - '0');
      }
      // Anything behind the digits, as in "SIZE 10x", makes the whole value invalid and so sets no
      // limit.
      if (*p != '\0') ok = false;
      m_sizeLimit = ok ? limit : 0;
    }
    if (nl == nsCString::npos) break;
    start = nl + 1;
  }
  // A limit of 0 means none. With a limit of 1000, a message of 1000 bytes goes on and one of 1001
  // is refused here, before any address is sent.
  if (TestFlag(SMTP_EHLO_SIZE_ENABLED) && m_sizeLimit > 0 && m_totalMessageSize > m_sizeLimit) {
    nsCString limit;
    limit.AppendInt(m_sizeLimit);
    ErrorWithAlert(NS_ERROR_SMTP_MESSAGE_TOO_BIG, limit);
    return NS_ERROR_SENDING_FROM_COMMAND;
  }
  m_nextState = SMTP_AUTH_PROCESS_STATE;
  return NS_OK;
}

// Either upgrades the connection and starts the dialogue over, or notes the refusal and returns to
// ProcessAuth.
nsresult nsSmtpProtocol::SendTLSResponse() {
  if (m_responseCode == 220) {
    // Anything the server sent after its 220 would be read as if it came
    // through TLS: a man in the middle's injection.
    uint32_t pending = 0;
    if (m_inputStream && NS_FAILED(m_inputStream->Available(&pending))) pending = 0;
    if (m_lineStreamBuffer.HoldsData() || pending) {
      EndWithError(NS_ERROR_SMTP_TLS_FAILED);
      return NS_ERROR_SMTP_TLS_FAILED;
    }
    nsresult rv = StartTLS();
    if (NS_SUCCEEDED(rv)) {
      m_tlsEnabled = true;
      // What the server announced before the upgrade came in the clear and must not steer the
      // encrypted dialogue; the next EHLO collects it again.
      m_flags = 0;
      m_prefAuthMechanisms = 0;
      // The server sends no second greeting after the upgrade. The state is entered directly, with
      // the 220 that ExtensionLoginResponse asks for.
      m_nextState = SMTP_GREETING;
      m_nextStateAfterResponse = SMTP_GREETING;
      m_responseCode = 220;
      return NS_OK;
    }
    // The server agreed and the upgrade failed: never fall back to clear.
    EndWithError(rv);
    // Keeps RunStateMachine from writing a QUIT to a transport whose upgrade failed.
    m_quitSent = true;
    return rv;
  }
  // With the flag gone, ProcessAuth does not send STARTTLS again. If m_prefTrySSL is 2 it ends
  // with an error there; if it is 1 the dialogue goes on without TLS.
  ClearFlag(SMTP_EHLO_STARTTLS_ENABLED);
  m_tlsInitiated = false;
  m_nextState = SMTP_AUTH_PROCESS_STATE;
  return NS_OK;
}

// The hub between EHLO and MAIL FROM: it is entered again after a refused STARTTLS and after each
// failed mechanism, and picks the next step from the flags that are left.
nsresult nsSmtpProtocol::ProcessAuth() {
  if (!m_tlsEnabled) {
    if (TestFlag(SMTP_EHLO_STARTTLS_ENABLED)) {
      if (m_prefTrySSL == 1 || m_prefTrySSL == 2) {
        m_tlsInitiated = true;
        ExpectReply(SMTP_TLS_RESPONSE);
        return SendCommand(nsCString("STARTTLS\r\n"));
      }
    } else if (m_prefTrySSL == 2) {
      EndWithError(NS_ERROR_SMTP_TLS_FAILED);
      return NS_ERROR_SMTP_TLS_FAILED;
    }
  }
  // m_externalTried allows one attempt per connection, so a refusal cannot lead back here.
  if (m_prefAuthMethod == 1 && TestFlag(SMTP_AUTH_EXTERNAL_ENABLED) && !m_externalTried) {
    m_externalTried = true;
    ExpectReply(SMTP_AUTH_EXTERNAL_RESPONSE);
    // The "=" stands for an empty initial response, which leaves the identity to the one
    // established by the connection.
    return SendCommand(nsCString("AUTH EXTERNAL =\r\n"));
  }
  if (m_prefAuthMethod == 1) {
    if (!TestFlag(SMTP_AUTH_ANY_ENABLED)) {
      EndWithError(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED);
      return NS_ERROR_SMTP_AUTH_FAILURE;
    }
    // The setting fixes which group of mechanisms must be present; there is no change to the other
    // group when it is missing.
    if (m_prefUseSecAuth && !TestFlag(SMTP_AUTH_SEC_ENABLED)) {
      EndWithError(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_SECURE);
      return NS_ERROR_SMTP_AUTH_FAILURE;
    }
    if (!m_prefUseSecAuth && !TestFlag(SMTP_AUTH_INSEC_ENABLED)) {
      EndWithError(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_INSECURE);
      return NS_ERROR_SMTP_AUTH_FAILURE;
    }
    // Each mechanism starts with a fresh count of challenges, which AuthLoginResponse limits to
    // one.
    m_authContinuations = 0;
    if (TestFlag(SMTP_AUTH_GSSAPI_ENABLED)) {
      m_nextState = SMTP_SEND_AUTH_GSSAPI_FIRST;
    } else if (TestFlag(SMTP_AUTH_CRAM_MD5_ENABLED) || TestFlag(SMTP_AUTH_NTLM_ENABLED) ||
               TestFlag(SMTP_AUTH_PLAIN_ENABLED)) {
      // These mechanisms can put their command and first data on one line. MSN and LOGIN, below,
      // need a bare command first and so begin at step 0.
      m_nextState = SMTP_SEND_AUTH_LOGIN_STEP1;
    } else if (TestFlag(SMTP_AUTH_MSN_ENABLED) || TestFlag(SMTP_AUTH_LOGIN_ENABLED)) {
      m_nextState = SMTP_SEND_AUTH_LOGIN_STEP0;
    } else {
      EndWithError(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED);
      return NS_ERROR_SMTP_AUTH_FAILURE;
    }
    return NS_OK;
  }
  m_nextState = SMTP_SEND_MAIL_FROM;
  // SendMailResponse tests for 250, but the last reply may have been another code, such as a
  // refused STARTTLS.
  m_responseCode = 250;
  return NS_OK;
}

// Drops the first mechanism still set, in the order of kOrder. With CRAM-MD5 and PLAIN offered,
// the first refusal leaves PLAIN; the second leaves nothing, so the password is forgotten and both
// are set again for a round with newly entered credentials.
void nsSmtpProtocol::AuthFallback() {
  static const uint32_t kOrder[] = {SMTP_AUTH_GSSAPI_ENABLED, SMTP_AUTH_DIGEST_MD5_ENABLED,
                                    SMTP_AUTH_CRAM_MD5_ENABLED, SMTP_AUTH_NTLM_ENABLED,
                                    SMTP_AUTH_MSN_ENABLED,     SMTP_AUTH_PLAIN_ENABLED,
                                    SMTP_AUTH_LOGIN_ENABLED};
  for (uint32_t f : kOrder) {
    if (TestFlag(f)) {
      ClearFlag(f);
      break;
    }
  }
  // EXTERNAL does not count, since it uses no password and a new one would not help it.
  if (!(m_flags & (SMTP_AUTH_ANY & ~SMTP_AUTH_EXTERNAL_ENABLED))) {
    nsCOMPtr<nsISmtpServer> server;
    m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
    if (server) {
      server->ForgetPassword();
      // A user name typed in during this connection may be the mistake, so it is asked for again;
      // a configured one stays.
      if (m_usernamePrompted) server->SetUsername("");
    }
    m_usernamePrompted = false;
    m_flags |= m_prefAuthMechanisms & ~(SMTP_AUTH_GSSAPI_ENABLED | SMTP_AUTH_EXTERNAL_ENABLED);
  }
  m_nextState = SMTP_AUTH_PROCESS_STATE;
}

// Without a stored user name it asks for both values in one prompt; otherwise the name is taken as
// it is and GetPassword finds the password. A cancelled prompt or an empty answer gives
// NS_ERROR_SMTP_PASSWORD_UNDEFINED.
nsresult nsSmtpProtocol::GetUsernameAndPassword(nsCString& aUser, nsCString& aPassword) {
  nsCOMPtr<nsISmtpServer> server;
  nsresult rv = m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  char* user = nullptr;
  server->GetUsername(&user);
  aUser.Adopt(user);
  if (aUser.IsEmpty()) {
    nsCOMPtr<nsIAuthPrompt> authPrompt;
    m_smtpSettings->GetAuthPrompt(getter_AddRefs(authPrompt));
    nsCString host;
    m_runningUrl->GetHost(host);
    nsString text, title;
    SmtpFormatError(NS_MSG_ENTER_USERNAME, host, nsCString(), text);
    SmtpStatusText(NS_MSG_PASSWORD_PROMPT_TITLE, title);
    char* u = nullptr;
    char* p = nullptr;
    rv = server->GetUsernamePasswordWithUI(text.get(), title.get(), authPrompt, &u, &p);
    aUser.Adopt(u);
    aPassword.Adopt(p);
    if (NS_FAILED(rv) || aUser.IsEmpty() || aPassword.IsEmpty()) return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
    // Lets AuthFallback clear this name if the server refuses it.
    m_usernamePrompted = true;
    return NS_OK;
  }
  return GetPassword(aPassword);
}

// A password the server object already has is used without a prompt. AuthFallback makes it forget
// that password once every mechanism has failed, which brings the prompt back.
nsresult nsSmtpProtocol::GetPassword(nsCString& aPassword) {
  nsCOMPtr<nsISmtpServer> server;
  m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  if (!server) return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  char* pw = nullptr;
  server->GetPassword(&pw);
  aPassword.Adopt(pw);
  if (!aPassword.IsEmpty()) return NS_OK;
  char* user = nullptr;
  server->GetUsername(&user);
  nsCString u;
  u.Adopt(user);
  nsCString host;
  m_runningUrl->GetHost(host);
  nsString text, title;
  SmtpFormatError(NS_MSG_ENTER_PASSWORD, u, host, text);
  SmtpStatusText(NS_MSG_PASSWORD_PROMPT_TITLE, title);
  nsCOMPtr<nsIAuthPrompt> authPrompt;
  m_smtpSettings->GetAuthPrompt(getter_AddRefs(authPrompt));
  pw = nullptr;
  nsresult rv = server->GetPasswordWithUI(text.get(), title.get(), authPrompt, &pw);
  aPassword.Adopt(pw);
  if (NS_FAILED(rv) || aPassword.IsEmpty()) return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  return NS_OK;
}

nsresult nsSmtpProtocol::AuthLoginStep0() {
  ExpectReply(SMTP_AUTH_LOGIN_STEP0_RESPONSE);
  return SendCommand(nsCString(TestFlag(SMTP_AUTH_MSN_ENABLED) ? "AUTH MSN\r\n" : "AUTH LOGIN\r\n"));
}

nsresult nsSmtpProtocol::AuthLoginStep0Response() {
  // 334 / 100 is 3: the server waits for data. Any other class is a verdict and is judged by
  // AuthLoginResponse.
  m_nextState = m_responseCode / 100 == 3 ? SMTP_SEND_AUTH_LOGIN_STEP1 : SMTP_AUTH_LOGIN_RESPONSE;
  return NS_OK;
}

// Credentials go out whole or not at all: a line cut short would be a
// different login.
nsresult nsSmtpProtocol::SendCredentialLine(const nsCString& aLine) {
  if (aLine.Length() > kSmtpMaxCommandLine) {
    EndWithError(NS_ERROR_SMTP_AUTH_FAILURE);
    return NS_ERROR_SMTP_AUTH_FAILURE;
  }
  ExpectReply(SMTP_AUTH_LOGIN_RESPONSE);
  return SendCommand(aLine, true);
}

// Reads 452 and 552 as too many recipients and an exceeded quota only if the server announced
// SIZE; otherwise the caller's own code stands.
nsresult nsSmtpProtocol::SizeRefusal(nsresult aOtherwise) const {
  if (TestFlag(SMTP_EHLO_SIZE_ENABLED)) {
    if (m_responseCode == 452) return NS_ERROR_SMTP_TOO_MANY_RECIPIENTS;
    if (m_responseCode == 552) return NS_ERROR_SMTP_QUOTA_EXCEEDED;
  }
  return aOtherwise;
}

// Sends the first line of the chosen mechanism. The order of the tests matters when several flags
// are set, and AuthLoginStep2 must arrive at the same choice to answer the challenge.
nsresult nsSmtpProtocol::AuthLoginStep1() {
  nsCString user, password;
  // The credentials are fetched before anything is sent, so a cancelled prompt does not leave an
  // exchange half open.
  nsresult rv = GetUsernameAndPassword(user, password);
  if (NS_FAILED(rv)) {
    EndWithError(NS_ERROR_SMTP_PASSWORD_UNDEFINED);
    return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  }
  nsCString line;
  if (TestFlag(SMTP_AUTH_CRAM_MD5_ENABLED)) {
    // Only the command goes out now; the digest needs the server's challenge and is made in
    // AuthLoginStep2.
    line.AssignLiteral("AUTH CRAM-MD5\r\n");
  } else if (TestFlag(SMTP_AUTH_NTLM_ENABLED) || (TestFlag(SMTP_AUTH_MSN_ENABLED) && !TestFlag(SMTP_AUTH_PLAIN_ENABLED))) {
    nsCString token;
    bool ntlm = TestFlag(SMTP_AUTH_NTLM_ENABLED);
    if (NS_FAILED(m_authSteps.DoNtlmStep1(user, password, token))) {
      // No module or no token. After "AUTH MSN" the server waits for an
      // answer: the exchange is cancelled.
      if (!ntlm) return SendCredentialLine(nsCString("*\r\n"));
      // Nothing has been sent for NTLM yet, so the next mechanism can start without a cancel.
      AuthFallback();
      return NS_OK;
    }
    line = (ntlm ? nsCString("AUTH NTLM ") : nsCString()) + token + nsCString("\r\n");
  } else if (TestFlag(SMTP_AUTH_PLAIN_ENABLED)) {
    nsCString plain;
    // PLAIN is an empty authorization identity, a NUL, the user, a NUL and the password. For
    // "user" and "pass" that is 1 + 4 + 1 + 4 = 10 bytes, or 16 characters in Base64.
    plain.Append('\0');
    plain.Append(user);
    plain.Append('\0');
    plain.Append(password);
    nsCString b64;
    NS_Base64Encode(plain, b64);
    line = nsCString("AUTH PLAIN ") + b64 + nsCString("\r\n");
  } else if (TestFlag(SMTP_AUTH_LOGIN_ENABLED)) {
    // Step 0 has already sent "AUTH LOGIN", so the line is only the user name; the password
    // follows in step 2.
    nsCString b64;
    NS_Base64Encode(user, b64);
    line = b64 + nsCString("\r\n");
  } else {
    return NS_ERROR_SMTP_GENERIC;
  }
  return SendCredentialLine(line);
}

// Answers the one challenge that AuthLoginResponse allows per mechanism.
nsresult nsSmtpProtocol::AuthLoginStep2() {
  nsCString password;
  nsresult rv = GetPassword(password);
  if (NS_FAILED(rv)) {
    EndWithError(NS_ERROR_SMTP_PASSWORD_UNDEFINED);
    return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  }
  nsCString line;
  if (TestFlag(SMTP_AUTH_CRAM_MD5_ENABLED)) {
    nsCString challenge;
    unsigned char digest[16];
    nsCString user;
    nsCOMPtr<nsISmtpServer> server;
    m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
    char* u = nullptr;
    if (server) server->GetUsername(&u);
    user.Adopt(u);
    // The challenge in m_responseText is Base64. The digest is computed over its decoded bytes
    // with the password, which itself never goes over the wire.
    if (NS_SUCCEEDED(NS_Base64Decode(m_responseText, challenge)) &&
        NS_SUCCEEDED(MSGCramMD5(challenge.get(), int32_t(challenge.Length()), password.get(),
                                int32_t(password.Length()), digest))) {
      nsCString answer(user);
      answer.Append(' ');
      // The answer is the user name, a space and 32 lower-case hex digits, two for each of the 16
      // digest bytes: 0x0F becomes "0f".
      for (unsigned char d : digest) {
        answer.Append(tw::kHexLower[d >> 4]);
        answer.Append(tw::kHexLower[d & 0xF]);
      }
      nsCString b64;
      NS_Base64Encode(answer, b64);
      line = b64 + nsCString("\r\n");
    } else {
      // A lone "*" cancels the exchange; the server's refusal then leads through AuthLoginResponse
      // to the next mechanism.
      line.AssignLiteral("*\r\n");
    }
  } else if (TestFlag(SMTP_AUTH_NTLM_ENABLED) || (TestFlag(SMTP_AUTH_MSN_ENABLED) && !TestFlag(SMTP_AUTH_PLAIN_ENABLED))) {
    nsCString token;
    m_authSteps.DoNtlmStep2(m_responseText, token);
    line = token + nsCString("\r\n");
  } else if (TestFlag(SMTP_AUTH_LOGIN_ENABLED)) {
    nsCString b64;
    NS_Base64Encode(password, b64);
    line = b64 + nsCString("\r\n");
  } else {
    // PLAIN sent everything in step 1: a further challenge is a fault.
    EndWithError(NS_ERROR_SMTP_AUTH_FAILURE);
    return NS_ERROR_SMTP_AUTH_FAILURE;
  }
  return SendCredentialLine(line);
}

nsresult nsSmtpProtocol::AuthGSSAPIFirst() {
  nsCOMPtr<nsISmtpServer> server;
  m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  nsCString user, host, token;
  char* u = nullptr;
  if (server) server->GetUsername(&u);
  user.Adopt(u);
  // The target is the host as configured, whatever the server says.
  m_runningUrl->GetHost(host);
  // No token could be made and nothing was sent, so just this mechanism is dropped. The password
  // is not involved and is kept, unlike in AuthFallback.
  if (NS_FAILED(m_authSteps.DoGSSAPIStep1(nsCString("smtp@") + host, user, token))) {
    ClearFlag(SMTP_AUTH_GSSAPI_ENABLED);
    m_nextState = SMTP_AUTH_PROCESS_STATE;
    return NS_OK;
  }
  nsCString line = nsCString("AUTH GSSAPI ") + token + nsCString("\r\n");
  // The command has not been sent yet, so a token that does not fit needs no cancel here, unlike
  // in AuthGSSAPIStep.
  if (line.Length() > kSmtpMaxCommandLine) {
    ClearFlag(SMTP_AUTH_GSSAPI_ENABLED);
    m_nextState = SMTP_AUTH_PROCESS_STATE;
    return NS_OK;
  }
  ExpectReply(SMTP_SEND_AUTH_GSSAPI_STEP);
  return SendCommand(line, true);
}

// Repeats for as long as the server sends challenges and the token exchange is unfinished. Any
// reply that is not 3xx is a verdict for AuthLoginResponse.
nsresult nsSmtpProtocol::AuthGSSAPIStep() {
  if (m_responseCode / 100 != 3) {
    m_nextState = SMTP_AUTH_LOGIN_RESPONSE;
    return NS_OK;
  }
  nsCString token;
  nsresult rv = m_authSteps.DoGSSAPIStep2(m_responseText, token);
  nsCString line = token + nsCString("\r\n");
  if (line.Length() > kSmtpMaxCommandLine) {
    // The exchange is already open, so it is cancelled. The failure code makes this the last line,
    // and only a verdict is expected after it.
    line.AssignLiteral("*\r\n");
    rv = NS_ERROR_FAILURE;
  }
  // After the last token or a cancel the server can only say yes or no.
  bool last = rv == NS_SUCCESS_AUTH_FINISHED || NS_FAILED(rv);
  ExpectReply(last ? SMTP_AUTH_LOGIN_RESPONSE : SMTP_SEND_AUTH_GSSAPI_STEP);
  return SendCommand(line, true);
}

// Judges the reply by its first digit: 2 goes on to MAIL FROM, 3 is a challenge, 5 tries the next
// mechanism, and the rest ends the send with an alert.
nsresult nsSmtpProtocol::AuthLoginResponse() {
  int klass = m_responseCode / 100;
  if (klass == 2) {
    m_nextState = SMTP_SEND_MAIL_FROM;
    // A successful login is usually answered with 235, but SendMailResponse accepts only 250.
    m_responseCode = 250;
    return NS_OK;
  }
  if (klass == 3) {
    // One challenge per step: a server that keeps asking would get the
    // password again and again. After GSSAPI there is nothing to answer.
    if (++m_authContinuations > 1 || TestFlag(SMTP_AUTH_GSSAPI_ENABLED)) {
      EndWithError(NS_ERROR_SMTP_AUTH_FAILURE, m_responseText);
      return NS_ERROR_SMTP_AUTH_FAILURE;
    }
    m_nextState = SMTP_SEND_AUTH_LOGIN_STEP2;
    return NS_OK;
  }
  nsCOMPtr<nsISmtpServer> server;
  m_smtpSettings->GetSmtpServer(getter_AddRefs(server));
  if (!server) {
    EndWithError(NS_ERROR_SMTP_PASSWORD_UNDEFINED);
    return NS_ERROR_SMTP_PASSWORD_UNDEFINED;
  }
  if (klass != 5) {
    // A passing failure: the saved password is not to blame.
    return ErrorWithAlert(NS_ERROR_SMTP_SERVER_ERROR);
  }
  AuthFallback();
  return NS_OK;
}

// Entered after HELO, after a login or without one; the 250 check matters for the reply to HELO,
// as the other two ways set the code themselves.
nsresult nsSmtpProtocol::SendMailResponse() {
  if (m_responseCode != 250) return ErrorWithAlert(NS_ERROR_SMTP_SERVER_ERROR);
  nsCOMPtr<nsIMsgIdentity> sender;
  m_smtpSettings->GetSenderIdentity(getter_AddRefs(sender));
  nsCString email;
  if (sender) sender->GetEmail(email);
  if (email.IsEmpty()) {
    // The server's last reply has nothing to do with the missing address and must not appear in
    // the alert.
    m_responseText.Truncate();
    return ErrorWithAlert(NS_ERROR_COULD_NOT_GET_USERS_MAIL_ADDRESS);
  }
  // No CR, LF or NUL may reach the dialogue from an address.
  const char* a = m_addresses;
  // The whole list is checked before MAIL FROM, so a bad last recipient stops the send before the
  // server has seen any address.
  for (uint32_t i = 0; i < m_addressesLeft; i++) {
    nsCString addr(a);
    if (HasControlBytes(addr)) {
      m_responseText.AssignLiteral("address holds a line break");
      return ErrorWithAlert(NS_ERROR_SENDING_RCPT_COMMAND, EscapeForLog(addr));
    }
    a += addr.Length() + 1;
  }
  if (HasControlBytes(email)) {
    m_responseText.AssignLiteral("address holds a line break");
    return ErrorWithAlert(NS_ERROR_SENDING_RCPT_COMMAND, EscapeForLog(email));
  }
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  nsCString formatted(email);
  if (parser) {
    char* full = nullptr;
    if (NS_SUCCEEDED(parser->MakeFullAddressString(nullptr, email.get(), &full)) && full) formatted.Adopt(full);
  }
  nsCString cmd("MAIL FROM:<");
  cmd.Append(formatted);
  cmd.Append('>');
  PRBool requestDSN = PR_FALSE;
  m_smtpSettings->GetRequestDsn(&requestDSN);
  // The DSN parameters need both the server's announcement and a request on the URL; a server
  // without the extension would reject them as unknown.
  if (TestFlag(SMTP_EHLO_DSN_ENABLED) && requestDSN) {
    cmd.Append(GetBoolPref("mail.dsn.ret_full_on", false) ? " RET=FULL" : " RET=HDRS");
    nsCString id = GenerateMessageId(email);
    if (!id.IsEmpty()) {
      cmd.Append(" ENVID=");
      cmd.Append(XText(id));
    }
  }
  if (TestFlag(SMTP_EHLO_SIZE_ENABLED)) {
    // Lets the server refuse the message by its size before it is transferred.
    cmd.Append(" SIZE=");
    cmd.AppendInt(m_totalMessageSize);
  }
  cmd.Append("\r\n");
  ExpectReply(SMTP_SEND_RCPT);
  return SendCommand(cmd);
}

// Sends one recipient. It first runs on the reply to MAIL FROM, then again after each accepted
// recipient with the code set to 250.
nsresult nsSmtpProtocol::SendRecipientResponse() {
  // The division accepts 250 to 259, so 251, which promises to forward the mail, counts as
  // success.
  if (m_responseCode / 10 != 25) {
    return ErrorWithAlert(SizeRefusal(NS_ERROR_SENDING_FROM_COMMAND));
  }
  if (!m_addressesLeft) return NS_ERROR_SMTP_BAD_REPLY;  // every recipient was offered already
  nsCString addr(m_addresses);
  nsCString cmd("RCPT TO:<");
  cmd.Append(addr);
  cmd.Append('>');
  PRBool requestDSN = PR_FALSE;
  m_smtpSettings->GetRequestDsn(&requestDSN);
  bool success = GetBoolPref("mail.dsn.request_on_success_on", false);
  bool failure = GetBoolPref("mail.dsn.request_on_failure_on", false);
  bool delay = GetBoolPref("mail.dsn.request_on_delay_on", false);
  bool never = GetBoolPref("mail.dsn.request_never_on", false);
  if (TestFlag(SMTP_EHLO_DSN_ENABLED) && requestDSN && (success || failure || delay || never)) {
    cmd.Append(" NOTIFY=");
    // NEVER cannot be combined with other values, so it wins over them. Otherwise the chosen ones
    // are joined, for example "SUCCESS,DELAY".
    if (never) {
      cmd.Append("NEVER");
    } else {
      nsCString list;
      if (success) list.Append("SUCCESS");
      if (failure) list.Append(list.IsEmpty() ? "FAILURE" : ",FAILURE");
      if (delay) list.Append(list.IsEmpty() ? "DELAY" : ",DELAY");
      cmd.Append(list);
    }
    // Too long an ORCPT is left out rather than cut through a "+XX".
    nsCString x = XText(addr);
    if (x.Length() <= 500) {
      cmd.Append(" ORCPT=rfc822;");
      cmd.Append(x);
    }
  }
  cmd.Append("\r\n");
  ExpectReply(SMTP_RCPT_RESPONSE);
  return SendCommand(cmd);
}

nsresult nsSmtpProtocol::SendDataResponse() {
  // 354 is the one reply that asks for the message; after anything else the text would be read as
  // commands.
  if (m_responseCode == 354) {
    m_nextState = SMTP_SEND_MESSAGE;
    ClearFlag(SMTP_PAUSE_FOR_READ);
    ShowStatus(NS_MSG_STATUS_SENDING_MESSAGE);
    return NS_OK;
  }
  return ErrorWithAlert(NS_ERROR_SENDING_DATA_COMMAND);
}

// Hands the file to PostMessage and waits for the reply that follows the end of the message.
nsresult nsSmtpProtocol::SendMessageInFile() {
  PRBool post = PR_FALSE;
  m_smtpSettings->GetPostFlag(&post);
  nsCOMPtr<nsIFile> file;
  m_smtpSettings->GetMessageFile(getter_AddRefs(file));
  if (!post || !file) {
    m_urlErrorCode = NS_ERROR_SENDING_MESSAGE;
    m_errorSet = true;
    return NS_ERROR_SENDING_MESSAGE;
  }
  nsresult rv = Connected() ? PostMessage(m_url, file) : NS_BASE_STREAM_CLOSED;
  if (NS_FAILED(rv)) {
    m_urlErrorCode = rv;
    m_errorSet = true;
    // The server is already in its DATA phase and would take a QUIT for a line of the message.
    m_quitSent = true;
    return rv;
  }
  ShowStatus(NS_MSG_STATUS_SENDING_MESSAGE);
  ExpectReply(SMTP_MESSAGE_RESPONSE);
  return NS_OK;
}

nsresult nsSmtpProtocol::SendMessageResponse() {
  if (InPostMode()) {
    // A reply before the message's end was sent: the server cannot have
    // taken it whole, whatever it says, and a QUIT now would land inside
    // the message.
    m_quitSent = true;
    if (m_responseCode / 10 != 25) return ErrorWithAlert(NS_ERROR_SENDING_MESSAGE);
    m_urlErrorCode = NS_ERROR_SMTP_BAD_REPLY;
    m_errorSet = true;
    return NS_ERROR_SMTP_BAD_REPLY;
  }
  if (m_responseCode / 10 != 25) return ErrorWithAlert(NS_ERROR_SENDING_MESSAGE);
  ShowStatus(NS_MSG_STATUS_MESSAGE_SENT);
  // Set as soon as the server has accepted the message, so that OnStopRequest no longer treats a
  // closed connection as an error.
  m_sendDone = true;
  // The result is ignored: the message has been accepted, and a failed QUIT must not turn that
  // into an error. The answer is not awaited either.
  SendCommand(nsCString("QUIT\r\n"));
  m_nextState = SMTP_DONE;
  return NS_OK;
}

nsresult nsSmtpProtocol::ProcessProtocolState(nsIURI*, nsIInputStream* aStream, uint32_t, uint32_t aLength) {
  // Finish can make listeners drop their references while this method is still running.
  nsCOMPtr<nsIStreamListener> grip(this);
  if (m_urlStopped || m_nextState == SMTP_FREE) {
    // What a server says after the end (its answer to QUIT) is not read.
    char sink[4096];
    uint32_t read = 0;
    // Empties the stream in blocks: 10000 bytes are read as 4096, 4096 and 1808. A failed read or
    // one of zero bytes ends the loop.
    while (aStream && aLength && NS_SUCCEEDED(aStream->Read(sink, std::min<uint32_t>(aLength, sizeof sink), &read)) &&
           read)
      aLength -= read;
    return NS_OK;
  }
  RunStateMachine(aStream, aLength);
  // Lines already buffered are replies too.
  while (m_nextState == SMTP_RESPONSE && m_lineStreamBuffer.NextLineAvailable() && !m_urlStopped)
    RunStateMachine(aStream, 0);
  return NS_OK;
}

// Runs one state after another until a step sets the pause flag to wait for data or SMTP_FREE
// returns. The steps report failure only through their status; what follows from it is decided
// once, at the end of the loop.
void nsSmtpProtocol::RunStateMachine(nsIInputStream* aStream, uint32_t aLength) {
  nsresult status = NS_OK;
  ClearFlag(SMTP_PAUSE_FOR_READ);
  while (!TestFlag(SMTP_PAUSE_FOR_READ)) {
    SMTP_LOG(("SMTP entering state: %d", m_nextState));
    // A state number without a step ends the send as an error.
    if (m_nextState > SMTP_SEND_AUTH_GSSAPI_STEP || m_nextState == 23 || m_nextState < 0)
      m_nextState = SMTP_ERROR_DONE;
    switch (m_nextState) {
      case SMTP_RESPONSE:
        if (!aStream) SetFlag(SMTP_PAUSE_FOR_READ);
        else status = SmtpResponse(aStream, aLength);
        break;
      case SMTP_START_CONNECT:
        SetFlag(SMTP_PAUSE_FOR_READ);
        m_nextState = SMTP_RESPONSE;
        m_nextStateAfterResponse = SMTP_GREETING;
        break;
      case SMTP_FINISH_CONNECT:
        SetFlag(SMTP_PAUSE_FOR_READ);
        break;
      case SMTP_GREETING:
        status = ExtensionLoginResponse();
        break;
      case SMTP_EHLO_RESPONSE:
        status = SendEhloResponse();
        break;
      case SMTP_SEND_VRFY_RESPONSE:
        status = NS_ERROR_FAILURE;
        break;
      case SMTP_AUTH_PROCESS_STATE:
        status = ProcessAuth();
        break;
      case SMTP_TLS_RESPONSE:
        status = SendTLSResponse();
        break;
      case SMTP_AUTH_EXTERNAL_RESPONSE:
      case SMTP_AUTH_LOGIN_RESPONSE:
        if (m_nextState == SMTP_AUTH_EXTERNAL_RESPONSE && m_responseCode / 100 != 2) {
          // Tried once this connection; then the other mechanisms.
          ClearFlag(SMTP_AUTH_EXTERNAL_ENABLED);
          // Removed from the saved set as well, so that it holds only mechanisms that are still
          // worth trying.
          m_prefAuthMechanisms &= ~SMTP_AUTH_EXTERNAL_ENABLED;
          if (m_responseCode / 100 == 4) {
            status = ErrorWithAlert(NS_ERROR_SMTP_SERVER_ERROR);
          } else {
            m_nextState = SMTP_AUTH_PROCESS_STATE;
          }
          break;
        }
        status = AuthLoginResponse();
        break;
      case SMTP_SEND_AUTH_LOGIN_STEP0:
        status = AuthLoginStep0();
        break;
      case SMTP_AUTH_LOGIN_STEP0_RESPONSE:
        status = AuthLoginStep0Response();
        break;
      case SMTP_SEND_AUTH_LOGIN_STEP1:
        status = AuthLoginStep1();
        break;
      case SMTP_SEND_AUTH_LOGIN_STEP2:
        status = AuthLoginStep2();
        break;
      case SMTP_SEND_AUTH_GSSAPI_FIRST:
        status = AuthGSSAPIFirst();
        break;
      case SMTP_SEND_AUTH_GSSAPI_STEP:
        status = AuthGSSAPIStep();
        break;
      case SMTP_SEND_MAIL_FROM:
        status = SendMailResponse();
        break;
      case SMTP_SEND_RCPT:
        status = SendRecipientResponse();
        break;
      case SMTP_RCPT_RESPONSE:
        // One refused recipient ends the whole send; the message is not delivered to the others
        // alone.
        if (m_responseCode / 10 != 25) {
          status = ErrorWithAlert(SizeRefusal(NS_ERROR_SENDING_RCPT_COMMAND), nsCString(m_addresses));
          break;
        }
        // Steps over the address and its NUL to the next entry of m_addressCopy.
        m_addresses += strlen(m_addresses) + 1;
        // With two recipients the count goes from 2 to 1 and SMTP_SEND_RCPT runs again; at 0 DATA
        // is sent.
        if (--m_addressesLeft == 0) {
          ExpectReply(SMTP_DATA_RESPONSE);
          status = SendCommand(nsCString("DATA\r\n"));
        } else {
          // The reply may have been 251; SMTP_SEND_RCPT is entered as if the server had just said
          // 250.
          m_responseCode = 250;
          m_nextState = SMTP_SEND_RCPT;
        }
        break;
      case SMTP_DATA_RESPONSE:
        status = SendDataResponse();
        break;
      case SMTP_SEND_MESSAGE:
        status = SendMessageInFile();
        break;
      case SMTP_MESSAGE_RESPONSE:
        status = SendMessageResponse();
        break;
      case SMTP_DONE:
        Finish(NS_OK);
        m_nextState = SMTP_FREE;
        break;
      case SMTP_ERROR_DONE:
        Finish(m_urlErrorCode);
        m_nextState = SMTP_FREE;
        break;
      case SMTP_FREE:
      default:
        // The socket closes only after pending output, such as the QUIT, has been written.
        CloseSocketWhenWritten();
        SetFlag(SMTP_PAUSE_FOR_READ);
        return;
    }
    // The one place where a failed step turns into the end of the dialogue: keep the first error,
    // send QUIT if that is still possible, then finish.
    if (NS_FAILED(status) && m_nextState != SMTP_FREE) {
      if (!m_errorSet) {
        m_urlErrorCode = status;
        m_errorSet = true;
      }
      // m_quitSent also serves as a ban: steps set it when the dialogue is out of step or the
      // server would misread a QUIT.
      if (!m_quitSent && Connected()) {
        m_quitSent = true;
        // The URL ends only when the answer to QUIT arrives or the connection closes, which
        // OnStopRequest handles with the stored error.
        ExpectReply(SMTP_ERROR_DONE);
        if (NS_FAILED(SendCommand(nsCString("QUIT\r\n")))) {
          m_nextState = SMTP_ERROR_DONE;
          ClearFlag(SMTP_PAUSE_FOR_READ);
        }
      } else {
        m_nextState = SMTP_ERROR_DONE;
        ClearFlag(SMTP_PAUSE_FOR_READ);
      }
      // The failure has been dealt with; left in place it would start the error path again after
      // the next state.
      status = NS_OK;
    }
  }
}
