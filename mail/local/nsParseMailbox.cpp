/*
 * Turns the bytes of an mbox folder file into summary database entries. nsMsgMailboxParser takes
 * stream data, cuts it into lines of bounded length through nsMboxLineBuffer and gets them back in
 * HandleLine; an envelope line there publishes the message before it, clears the state and starts
 * the next. The base class nsParseMailMessageState gathers header bytes, splits them in place,
 * fills a new database entry at the end of the block and then counts body lines. File offsets tie
 * this together: m_position must grow by the length of each line taken, since message keys, sizes
 * and status offsets depend on it.
 */
#include "nsParseMailbox.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include "nsHex.h"
#include "nsICryptoHash.h"
#include "nsIDBFolderInfo.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringBundle.h"
#include "nsIWeakReference.h"
#include "nsLog.h"
#include "nsMailDate.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsComponentManagerUtils.h"

TW_LAZY_LOG_MODULE(MailboxLog, "MAILBOX")

#define LOCAL_MSGS_URL "chrome://messenger/locale/localMsgs.properties"
// Texts of that bundle.
enum : int32_t { LOCAL_STATUS_SELECTING_MAILBOX = 4000, LOCAL_STATUS_DOCUMENT_DONE = 4001 };

// Longest piece of a line handed over at once; a longer line (a huge
// header, a binary body without line ends) comes in pieces of this size.
static const uint32_t kMboxLinePiece = kMaxLineLength;

// The line buffer with its partial line in view, so that the parser can
// hand an over-long line over in pieces instead of failing on it.
class nsMboxLineBuffer final : public nsMsgLineBuffer {
 public:
  explicit nsMboxLineBuffer(nsMsgLineBufferHandler* aHandler) : nsMsgLineBuffer(aHandler, false) {
    // Room for the line end of a line that reached the piece size.
    SetMaxLineLength(kMboxLinePiece + 2);
  }
  // Bytes of the unfinished line held so far; BufferBlock works out from it how many more fit into
  // a piece.
  uint32_t Pending() const { return m_bufferPos; }
  bool PendingEndsInCR() const { return m_bufferPos > 0 && m_buffer[m_bufferPos - 1] == '\r'; }
};

namespace {

inline bool IsAsciiSpace(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n' || aChar == '\f' || aChar == '\v';
}

// Header names are not terminated, so the lengths are compared first and strncasecmp stays within
// both.
inline bool NameIs(const char* aName, uint32_t aLength, const char* aWanted, uint32_t aWantedLength) {
  return aLength == aWantedLength && !strncasecmp(aName, aWanted, aLength);
}
// Relies on locals called name and nameLength, and takes string literals only: sizeof("Date") - 1
// is 4.
#define NAME_IS(lit) NameIs(name, nameLength, lit, sizeof(lit) - 1)

bool ParseDate(const char* aText, PRTime* aTime) {
  return aText && *aText && TW_ParseDateTime(aText, PR_FALSE, aTime) == PR_SUCCESS;
}

// Parses an address list into the packed name and address lists.
bool ParseAddresses(nsIMsgHeaderParser* aParser, const char* aLine, char** aNames, char** aAddresses,
                    int32_t* aCount) {
  *aNames = *aAddresses = nullptr;
  *aCount = 0;
  if (!aParser) return false;
  nsresult rv = aParser->ParseHeaderAddresses(nullptr, aLine, aNames, aAddresses, aCount);
  // After a failure both lists are null, so callers can pass them to NS_Free on either path.
  if (NS_FAILED(rv) || *aCount < 0) {
    NS_Free(*aNames);
    NS_Free(*aAddresses);
    *aNames = *aAddresses = nullptr;
    return false;
  }
  return true;
}

}  // namespace

// nsParseMailMessageState

NS_IMPL_ISUPPORTS(nsParseMailMessageState, nsIMsgParseMailMsgState)

nsParseMailMessageState::nsParseMailMessageState()
    : m_state(nsIMsgParseMailMsgStateValues::ParseBodyState),
      m_position(0),
      m_envelope_pos(0),
      m_headerstartpos(0),
      m_receivedTime(0),
      m_body_lines(0),
      m_ignoreStatusLines(false),
      m_envelopeLineOpen(false) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  char* custom = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref(PREF_MAIL_CUSTOM_DB_HEADERS, &custom)) && custom) {
    // Splits the preference at spaces: "X-Foo  List-Id" gives "x-foo" and "list-id", the empty
    // piece between two spaces being skipped. The lower-case names later serve as property keys in
    // the database.
    nsCString names(custom);
    NS_Free(custom);
    names.ToLowerCase();
    size_t start = 0;
    while (start <= names.size()) {
      size_t space = names.find(' ', start);
      if (space == nsCString::npos) space = names.size();
      if (space > start) m_customDBHeaders.push_back(nsCString(names.substr(start, space - start)));
      start = space + 1;
    }
  }
  // Value i belongs to name i. The vector keeps this size, so addresses given out by
  // CustomHeaderSlot stay valid.
  m_customDBHeaderValues.resize(m_customDBHeaders.size());
  Clear();
  m_HeaderAddressParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
}

nsParseMailMessageState::~nsParseMailMessageState() = default;

NS_IMETHODIMP nsParseMailMessageState::GetEnvelopePos(uint32_t* aEnvelopePos) {
  NS_ENSURE_ARG_POINTER(aEnvelopePos);
  *aEnvelopePos = m_envelope_pos;
  return NS_OK;
}

// Moves all three offsets together, so that a message starting at aPos gets its key and size
// counted from there.
NS_IMETHODIMP nsParseMailMessageState::SetEnvelopePos(uint32_t aPos) {
  m_position = m_envelope_pos = m_headerstartpos = aPos;
  return NS_OK;
}

NS_IMETHODIMP nsParseMailMessageState::SetMailDB(nsIMsgDatabase* aDatabase) {
  m_mailDB = aDatabase;
  return NS_OK;
}

// Needs SetMailDB first; without a database the stream is dropped and the call still succeeds.
NS_IMETHODIMP nsParseMailMessageState::SetDBFolderStream(nsIOutputStream* aStream) {
  if (m_mailDB) m_mailDB->SetFolderStream(aStream);
  return NS_OK;
}

// Prepares for the next message. The header slots point into m_headers and m_envelope, so they
// have to be emptied along with those buffers. m_position, m_state and the database stay: the
// position runs on through the whole file.
NS_IMETHODIMP nsParseMailMessageState::Clear() {
  message_header* slots[] = {&m_message_id, &m_references,   &m_date,          &m_delivery_date, &m_from,
                             &m_sender,     &m_newsgroups,   &m_subject,       &m_status,        &m_xstatus,
                             &m_xstatus2,   &m_in_reply_to,  &m_replyTo,       &m_content_type,  &m_priority,
                             &m_account_key, &m_keywords,    &m_mdn_original_recipient, &m_return_path,
                             &m_mdn_dnt,    &m_envelope_from, &m_envelope_date};
  for (message_header* slot : slots) *slot = message_header();
  m_toList.clear();
  m_ccList.clear();
  m_headers.ResetWritePos();
  m_envelope.ResetWritePos();
  m_receivedTime = 0;
  m_body_lines = 0;
  m_envelopeLineOpen = false;
  std::fill(m_customDBHeaderValues.begin(), m_customDBHeaderValues.end(), message_header());
  m_newMsgHdr = nullptr;
  m_envelope_pos = 0;
  return NS_OK;
}

NS_IMETHODIMP nsParseMailMessageState::ParseAFolderLine(const char* aLine, uint32_t aLength) {
  if (!aLine && aLength) return NS_ERROR_NULL_POINTER;
  // Failing nsresult codes have the top bit set, so they travel as negative int32_t values and are
  // cast back here.
  int32_t status = ParseFolderLine(aLine, aLength);
  return status < 0 ? nsresult(status) : NS_OK;
}

// Gives null until the header block has ended, and also for a message marked expunged or parsed
// without a database.
NS_IMETHODIMP nsParseMailMessageState::GetNewMsgHdr(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  NS_IF_ADDREF(*aHdr = m_newMsgHdr);
  return NS_OK;
}

// Fills in what is known only at the end of a message. An envelope at offset 1000 and a position
// of 1850 give key 1000 and size 850, envelope line included.
NS_IMETHODIMP nsParseMailMessageState::FinishHeader() {
  nsresult rv = CloseOpenHeaders();
  if (NS_FAILED(rv)) return rv;
  if (m_newMsgHdr) {
    m_newMsgHdr->SetMessageKey(m_envelope_pos);
    m_newMsgHdr->SetMessageSize(m_position - m_envelope_pos);
    m_newMsgHdr->SetLineCount(m_body_lines);
  }
  return NS_OK;
}

// Lends the internal buffer: the caller must not free it, and the next message overwrites it.
// After parsing it has NULs where values end.
NS_IMETHODIMP nsParseMailMessageState::GetAllHeaders(char** aHeaders, int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aHeaders);
  NS_ENSURE_ARG_POINTER(aLength);
  *aHeaders = m_headers.GetBuffer();
  *aLength = int32_t(m_headers.GetBufferPos());
  return NS_OK;
}

// Rebuilds header text from the parsed block, in which ParseHeaders put NULs for line ends: "A:
// 1\0\nB: 2\0\n" becomes two lines ending in CR LF. Runs of NULs from trimmed values make no empty
// lines. The caller owns the copy.
NS_IMETHODIMP nsParseMailMessageState::GetHeaders(char** aHeaders) {
  NS_ENSURE_ARG_POINTER(aHeaders);
  nsCString out;
  const char* buf = m_headers.GetBuffer();
  const char* end = buf + m_headers.GetBufferPos();
  const char* piece = buf;
  while (piece < end) {
    const char* nul = static_cast<const char*>(memchr(piece, '\0', size_t(end - piece)));
    const char* pieceEnd = nul ? nul : end;
    // The LF of a CR LF whose CR became the NUL starts the next piece.
    const char* s = piece;
    while (s < pieceEnd && (*s == '\r' || *s == '\n')) s++;
    if (s < pieceEnd) {
      out.append(s, size_t(pieceEnd - s));
      out.append("\r\n");
    }
    piece = pieceEnd + 1;
  }
  *aHeaders = ToNewCString(out);
  return *aHeaders ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsParseMailMessageState::GetState(int32_t* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = m_state;
  return NS_OK;
}

NS_IMETHODIMP nsParseMailMessageState::SetState(int32_t aState) {
  m_state = aState;
  return NS_OK;
}

nsresult nsParseMailMessageState::AppendHeaderBytes(const char* aData, uint32_t aLength) {
  // The block grows by doubling: a header block of many lines must not be
  // copied once per line.
  uint32_t needed = m_headers.GetBufferPos() + aLength;
  if (needed > m_headers.GetSize()) {
    // With 1024 bytes allotted, 1000 used and 100 to add, 1100 are needed and 2048 are asked for,
    // unless the cap is lower.
    nsresult rv = m_headers.GrowBuffer(std::max(needed, std::min(2 * m_headers.GetSize(), kMaxHeaderBlockSize)));
    if (NS_FAILED(rv)) return rv;
  }
  return m_headers.AppendBuffer(aData, aLength);
}

nsresult nsParseMailMessageState::EndHeaderBlock() {
  nsresult rv = ParseHeaders();
  if (NS_FAILED(rv)) return rv;
  return FinalizeHeaders();
}

// Takes a whole line or the first piece of a long one. The blank line that ends the headers is
// counted in m_position but not as a body line. On an error the position does not move.
int32_t nsParseMailMessageState::ParseFolderLine(const char* aLine, uint32_t aLength) {
  if (m_state == nsIMsgParseMailMsgStateValues::ParseHeadersState) {
    if (aLength == 0 || aLine[0] == '\r' || aLine[0] == '\n' || aLine[0] == '\0') {
      nsresult rv = EndHeaderBlock();
      if (NS_FAILED(rv)) return int32_t(rv);
      m_state = nsIMsgParseMailMsgStateValues::ParseBodyState;
    } else if (aLength > kMaxHeaderBlockSize - m_headers.GetBufferPos()) {
      // A header block without end in sight: it ends here and the line
      // that would pass the cap is the first of the body.
      nsresult rv = EndHeaderBlock();
      if (NS_FAILED(rv)) return int32_t(rv);
      m_state = nsIMsgParseMailMsgStateValues::ParseBodyState;
      m_body_lines++;
    } else {
      nsresult rv = AppendHeaderBytes(aLine, aLength);
      if (NS_FAILED(rv)) return int32_t(rv);
    }
  } else if (m_state == nsIMsgParseMailMsgStateValues::ParseBodyState) {
    m_body_lines++;
  }
  m_position += aLength;
  return 0;
}

// Takes the later pieces of a long line. No blank line test is made, since a piece beginning with
// CR is not an empty line, and m_body_lines stays as it is, so a long body line counts once.
int32_t nsParseMailMessageState::ParseFolderLinePiece(const char* aLine, uint32_t aLength) {
  if (m_envelopeLineOpen) {
    // The rest of an over-long envelope line.
    m_position += aLength;
    m_headerstartpos = m_position;
    if (aLength && (aLine[aLength - 1] == '\r' || aLine[aLength - 1] == '\n')) m_envelopeLineOpen = false;
    return 0;
  }
  if (m_state == nsIMsgParseMailMsgStateValues::ParseHeadersState) {
    // Written as a subtraction so that no sum can overflow; the block never passes the cap, so the
    // difference is not negative.
    if (aLength > kMaxHeaderBlockSize - m_headers.GetBufferPos()) {
      nsresult rv = EndHeaderBlock();
      if (NS_FAILED(rv)) return int32_t(rv);
      m_state = nsIMsgParseMailMsgStateValues::ParseBodyState;
    } else {
      nsresult rv = AppendHeaderBytes(aLine, aLength);
      if (NS_FAILED(rv)) return int32_t(rv);
    }
  }
  m_position += aLength;
  return 0;
}

// Expects a call of Clear before it. Records the offset before the line as the message's start and
// the one after it as the start of the headers, then cuts sender and date out of a private copy.
int32_t nsParseMailMessageState::StartNewEnvelope(const char* aLine, uint32_t aLength) {
  m_state = nsIMsgParseMailMsgStateValues::ParseHeadersState;
  m_envelope_pos = m_position;
  m_position += aLength;
  m_headerstartpos = m_position;
  m_envelopeLineOpen = aLength && aLine[aLength - 1] != '\r' && aLine[aLength - 1] != '\n';

  // The line and one NUL, so that sender and date can both end in one.
  nsresult rv = m_envelope.AppendBuffer(aLine, aLength);
  if (NS_SUCCEEDED(rv)) rv = m_envelope.AppendBuffer("", 1);
  if (NS_FAILED(rv)) return int32_t(rv);
  char* buf = m_envelope.GetBuffer();
  MboxEnvelope envelope;
  MboxParseEnvelope(buf, aLength, envelope);
  char* sender = const_cast<char*>(envelope.sender);
  char* date = const_cast<char*>(envelope.date);
  // Both lengths were measured before this write, so ending the sender does not shorten the date.
  sender[envelope.senderLength] = '\0';
  date[envelope.dateLength] = '\0';
  m_envelope_from = {sender, int32_t(envelope.senderLength)};
  m_envelope_date = {date, int32_t(envelope.dateLength)};
  return 0;
}

// For a message that stops inside its headers, at the next envelope or the end of the file. Does
// nothing when the entry exists already or no header byte came in.
nsresult nsParseMailMessageState::CloseOpenHeaders() {
  if (m_state != nsIMsgParseMailMsgStateValues::ParseHeadersState || m_newMsgHdr ||
      m_headers.GetBufferPos() == 0)
    return NS_OK;
  nsresult rv = EndHeaderBlock();
  if (NS_FAILED(rv)) return rv;
  m_state = nsIMsgParseMailMsgStateValues::ParseBodyState;
  return NS_OK;
}

message_header* nsParseMailMessageState::CustomHeaderSlot(const char* aName, uint32_t aLength) {
  for (size_t i = 0; i < m_customDBHeaders.size(); i++) {
    const nsCString& custom = m_customDBHeaders[i];
    if (custom.size() == aLength && !strncasecmp(custom.c_str(), aName, aLength))
      return &m_customDBHeaderValues[i];
  }
  return nullptr;
}

// Splits the block in place: values are ended by NULs written over line ends, and the slots point
// at them. Nothing may grow m_headers after this until Clear, or the pointers could dangle. For a
// repeated ordinary header the last one wins; To and Cc lines are all kept.
nsresult nsParseMailMessageState::ParseHeaders() {
  uint32_t length = m_headers.GetBufferPos();
  // One NUL past the block ends the last value even when no line end does.
  nsresult rv = m_headers.GrowBuffer(length + 1);
  if (NS_FAILED(rv)) return rv;
  char* buf = m_headers.GetBuffer();
  buf[length] = '\0';
  char* const end = buf + length;
  char* cur = buf;
  message_header received;

  while (cur < end) {
    char* colon = static_cast<char*>(memchr(cur, ':', size_t(end - cur)));
    // No further colon means no further header; the rest is skipped.
    if (!colon) break;
    const char* name = cur;
    char* nameEnd = colon;
    while (nameEnd > cur && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) nameEnd--;
    uint32_t nameLength = uint32_t(nameEnd - cur);

    message_header* header = nullptr;
    bool isReceived = false;
    bool toEntry = false, ccEntry = false;
    switch (nameLength ? name[0] : 0) {
      case 'C':
      case 'c':
        if (NAME_IS("CC")) ccEntry = true;
        else if (NAME_IS("Content-Type")) header = &m_content_type;
        break;
      case 'D':
      case 'd':
        if (NAME_IS("Date")) header = &m_date;
        else if (NAME_IS("Disposition-Notification-To")) header = &m_mdn_dnt;
        else if (NAME_IS("Delivery-date")) header = &m_delivery_date;
        break;
      case 'F':
      case 'f':
        if (NAME_IS("From")) header = &m_from;
        break;
      case 'I':
      case 'i':
        if (NAME_IS("In-Reply-To")) header = &m_in_reply_to;
        break;
      case 'M':
      case 'm':
        if (NAME_IS("Message-ID")) header = &m_message_id;
        break;
      case 'N':
      case 'n':
        if (NAME_IS("Newsgroups")) header = &m_newsgroups;
        break;
      case 'O':
      case 'o':
        if (NAME_IS("Original-Recipient")) header = &m_mdn_original_recipient;
        break;
      case 'P':
      case 'p':
        if (NAME_IS("Priority")) header = &m_priority;
        break;
      case 'R':
      case 'r':
        if (NAME_IS("References")) header = &m_references;
        else if (NAME_IS("Return-Path")) header = &m_return_path;
        else if (NAME_IS("Return-Receipt-To")) header = &m_mdn_dnt;
        else if (NAME_IS("Reply-To")) header = &m_replyTo;
        else if (NAME_IS("Received")) isReceived = true;
        break;
      case 'S':
      case 's':
        if (NAME_IS("Subject")) header = &m_subject;
        else if (NAME_IS("Sender")) header = &m_sender;
        else if (NAME_IS("Status")) header = &m_status;
        break;
      case 'T':
      case 't':
        if (NAME_IS("To")) toEntry = true;
        break;
      case 'X':
        // Only an upper-case X: "x-..." names are left to the custom list.
        if (NAME_IS(X_DIVOVID_STATUS2)) {
          // Of the status, keywords and account key lines the first with a value counts, unlike
          // other headers. m_ignoreStatusLines drops both of these status lines.
          if (!m_ignoreStatusLines && !m_xstatus2.length) header = &m_xstatus2;
        } else if (NAME_IS(X_DIVOVID_STATUS)) {
          if (!m_ignoreStatusLines && !m_xstatus.length) header = &m_xstatus;
        } else if (NAME_IS("X-Account-Key")) {
          if (!m_account_key.length) header = &m_account_key;
        } else if (NAME_IS("X-Priority")) {
          header = &m_priority;
        } else if (NAME_IS(X_DIVOVID_KEYS)) {
          if (!m_keywords.length) header = &m_keywords;
        }
        break;
    }
    // Only lines given no slot above get here, so a custom entry such as Subject stores nothing
    // extra.
    if (!header && !isReceived && !toEntry && !ccEntry && !m_customDBHeaders.empty())
      header = CustomHeaderSlot(name, nameLength);

    // The value, over folded lines, up to a line end not followed by
    // white space, a NUL, or the end of the block.
    char* value = colon + 1;
    while (value < end && (*value == ' ' || *value == '\t')) value++;
    // For "a\r\n b\r\nTo: c" the scan stops after a, goes on because a space follows the line end,
    // stops after b and resumes at To. The fold stays inside the value.
    char* s = value;
    char* resume = end;
    for (;;) {
      s += strcspn(s, "\r\n");  // stops at the NUL at the latest
      if (s >= end) {
        s = end;
        break;
      }
      // A NUL in the data ends the value, and the text behind it is read as the next header.
      if (*s == '\0') {
        resume = s + 1;
        break;
      }
      char* next = s + 1;
      if (*s == '\r' && next < end && *next == '\n') next++;
      if (next < end && (*next == ' ' || *next == '\t')) {
        s = next;
        continue;
      }
      *s = '\0';
      resume = next;
      break;
    }
    char* valueEnd = s;
    while (value < valueEnd && IsAsciiSpace(*value)) value++;
    while (valueEnd > value && IsAsciiSpace(valueEnd[-1])) *--valueEnd = '\0';
    message_header found{value, int32_t(valueEnd - value)};

    if (toEntry) m_toList.push_back(found);
    else if (ccEntry) m_ccList.push_back(found);
    else if (header) *header = found;
    else if (isReceived && !m_receivedTime) received = found;

    // The first Received line with a readable date sets m_receivedTime, and later ones are passed
    // over. Relays add their line on top, so this is normally the last hop.
    if (isReceived && !m_receivedTime && received.length) {
      // The date stands after the last semicolon; earlier ones may be part of comments.
      const char* semi = static_cast<const char*>(memrchr(received.value, ';', size_t(received.length)));
      if (semi) {
        const char* t = semi + 1;
        const char* tEnd = received.value + received.length;
        auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n'; };
        while (t < tEnd && trimmed(*t)) t++;
        while (tEnd > t && trimmed(tEnd[-1])) tEnd--;
        nsCString text(t, size_t(tEnd - t));
        PRTime when;
        if (ParseDate(text.get(), &when)) m_receivedTime = when;
      }
      received = message_header();
    }
    cur = resume;
  }
  return NS_OK;
}

// Several lines become one list: "a" and "b" give "a,b". An empty value still gets its comma.
void nsParseMailMessageState::JoinHeaderList(const std::vector<message_header>& aList, nsCString& aJoined) {
  aJoined.clear();
  for (size_t i = 0; i < aList.size(); i++) {
    if (i) aJoined.append(",");
    aJoined.append(aList[i].value ? aList[i].value : "", size_t(aList[i].length));
  }
}

// Builds the database entry from the slots. It leaves m_newMsgHdr null without a database or for
// an expunged message, whose bytes PublishMsgHeader then counts instead. The steps on flags are
// ordered: those from the file first, then the reply mark from the subject, then a plain Status
// line.
nsresult nsParseMailMessageState::FinalizeHeaders() {
  if (!m_mailDB) return NS_OK;

  nsCString toJoined, ccJoined;
  JoinHeaderList(m_toList, toJoined);
  JoinHeaderList(m_ccList, ccJoined);

  // The envelope sender stands in only when neither From nor Sender has a value.
  const message_header* author = m_from.length     ? &m_from
                                 : m_sender.length ? &m_sender
                                 : m_envelope_from.length ? &m_envelope_from
                                                          : nullptr;
  // Recipients come from the first source with text; a message that names none is listed under its
  // author.
  enum { kNoRecipients, kTo, kCc, kNewsgroups, kAuthor } recipientsFrom = kNoRecipients;
  if (!toJoined.empty()) recipientsFrom = kTo;
  else if (!ccJoined.empty()) recipientsFrom = kCc;
  else if (m_newsgroups.length) recipientsFrom = kNewsgroups;
  else if (author) recipientsFrom = kAuthor;

  uint32_t flags = 0;
  nsMsgPriorityValue priority = nsMsgPriority::notSet;
  if (m_xstatus.length) MboxParseStatus(m_xstatus.value, uint32_t(m_xstatus.length), &flags, &priority);
  if (m_xstatus2.length) flags |= MboxParseStatus2(m_xstatus2.value, uint32_t(m_xstatus2.length));
  // Distance from the envelope line to the status value, less the bias. Envelope at 1000, headers
  // at 1040 and the value 15 bytes in give 55 before the bias. Signed, so that a result below 0
  // can be turned away further down.
  int64_t statusOffset = 0;
  if (m_xstatus.length)
    statusOffset = int64_t(m_xstatus.value - m_headers.GetBuffer()) + int64_t(m_headerstartpos) -
                   int64_t(m_envelope_pos) - int64_t(kMboxStatusValueBias);

  // Deleted but still in the file: no summary entry.
  if (flags & nsMsgMessageFlags::Expunged) return NS_OK;

  nsresult rv = m_mailDB->CreateNewHdr(m_envelope_pos, getter_AddRefs(m_newMsgHdr));
  if (NS_FAILED(rv) || !m_newMsgHdr) {
    m_newMsgHdr = nullptr;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  nsIMsgDBHdr* hdr = m_newMsgHdr;

  uint32_t hdrFlags = 0;
  hdr->GetFlags(&hdrFlags);
  // The reply mark in the file is ignored, as the subject decides it further down.
  flags = (flags & ~uint32_t(nsMsgMessageFlags::HasRe)) | (hdrFlags & nsMsgMessageFlags::HasRe);
  flags &= ~uint32_t(nsMsgMessageFlags::Offline);
  // A receipt is due only if the mail asks for one and neither the new entry nor the file says it
  // was sent.
  if (m_mdn_dnt.length && !(hdrFlags & (nsMsgMessageFlags::Read | nsMsgMessageFlags::MDNReportSent)) &&
      !(flags & nsMsgMessageFlags::MDNReportSent))
    flags |= nsMsgMessageFlags::MDNReportNeeded;
  hdr->SetFlags(flags);

  if (priority != nsMsgPriority::notSet) hdr->SetPriority(priority);

  // Kept only when it differs from the author, so an absent property means there is no separate
  // reply address.
  if (m_replyTo.length && (!author || author->length != m_replyTo.length ||
                           memcmp(author->value, m_replyTo.value, size_t(m_replyTo.length))))
    hdr->SetStringProperty("replyTo", m_replyTo.value);

  // The label sits in the flags from bit 25 up: 0x06000000 gives label 3.
  if (m_xstatus2.length) hdr->SetLabel((flags & nsMsgMessageFlags::Labels) >> 25);
  if (statusOffset >= 0 && statusOffset < int64_t(kMboxMaxStatusOffset)) hdr->SetStatusOffset(uint32_t(statusOffset));
  if (author) hdr->SetAuthor(author->value);

  if (recipientsFrom == kNewsgroups) {
    // Only the first group is stored: "a.b,c.d" gives "a.b".
    const char* comma = static_cast<const char*>(memchr(m_newsgroups.value, ',', size_t(m_newsgroups.length)));
    nsCString first(m_newsgroups.value, comma ? size_t(comma - m_newsgroups.value) : size_t(m_newsgroups.length));
    hdr->SetRecipients(first.get());
  } else if (recipientsFrom != kNoRecipients) {
    const char* text = recipientsFrom == kTo ? toJoined.get() : recipientsFrom == kCc ? ccJoined.get() : author->value;
    char *names, *addresses;
    int32_t count;
    // A list that cannot be parsed is stored as raw text rather than lost.
    if (ParseAddresses(m_HeaderAddressParser, text, &names, &addresses, &count))
      hdr->SetRecipientsArray(names ? names : "", addresses ? addresses : "", uint32_t(count));
    else
      hdr->SetRecipients(text);
    NS_Free(names);
    NS_Free(addresses);
  }
  if (!ccJoined.empty()) {
    char *names, *addresses;
    int32_t count;
    if (ParseAddresses(m_HeaderAddressParser, ccJoined.get(), &names, &addresses, &count))
      hdr->SetCCListArray(names ? names : "", addresses ? addresses : "", uint32_t(count));
    else
      hdr->SetCcList(ccJoined.get());
    NS_Free(names);
    NS_Free(addresses);
  }

  if (!m_subject.length) {
    hdr->SetSubject("");
  } else {
    const char* subject = m_subject.value;
    uint32_t subjectLength = uint32_t(m_subject.length);
    char* modified = nullptr;
    // Moves subject past the reply prefix or allocates a changed copy in modified, which wins when
    // set and is freed after use.
    bool stripped = MsgStripRE(&subject, &subjectLength, &modified);
    uint32_t current = 0;
    hdr->GetFlags(&current);
    hdr->SetFlags(stripped ? current | nsMsgMessageFlags::HasRe : current & ~uint32_t(nsMsgMessageFlags::HasRe));
    hdr->SetSubject(modified ? modified : subject);
    NS_Free(modified);
  }

  nsCString messageId;
  if (m_message_id.length) {
    messageId.assign(m_message_id.value, size_t(m_message_id.length));
  } else {
    // Derived from the header block, so parsing the message again gives the
    // same id.
    nsCString digest;
    nsCOMPtr<nsICryptoHash> hasher = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv) && hasher) rv = hasher->Init(nsICryptoHash::MD5);
    if (NS_SUCCEEDED(rv) && hasher)
      rv = hasher->Update(reinterpret_cast<const uint8_t*>(m_headers.GetBuffer()), m_headers.GetBufferPos());
    if (NS_SUCCEEDED(rv) && hasher) rv = hasher->Finish(PR_FALSE, digest);
    // The fallback text has 16 bytes like a digest, so the id keeps its length; messages that get
    // it share one id.
    if (!hasher || NS_FAILED(rv) || digest.size() != 16) digest.assign("dummy message id");
    std::string hex;
    tw::AppendHex(hex, std::string_view(digest.data(), digest.size()), true);
    messageId.assign("<md5:");
    messageId.append(hex);
    messageId.append(">");
  }
  // Ids are stored without their brackets: "<a>" becomes "a", and the derived id loses its own the
  // same way.
  if (!messageId.empty() && messageId[0] == '<') messageId.erase(0, 1);
  if (!messageId.empty() && messageId.back() == '>') messageId.pop_back();
  hdr->SetMessageId(messageId.get());

  // A plain Status line is used only when m_xstatus is empty. Letters are applied in turn: "RO"
  // marks the message read, the O being ignored.
  if (!m_xstatus.length && m_status.length) {
    for (int32_t i = 0; i < m_status.length; i++) {
      char c = m_status.value[i];
      uint32_t current = 0;
      if (c == 'N' || c == 'n' || c == 'U' || c == 'u') {
        hdr->GetFlags(&current);
        hdr->SetFlags(current & ~uint32_t(nsMsgMessageFlags::Read));
      } else if (c == 'R' || c == 'r') {
        hdr->GetFlags(&current);
        hdr->SetFlags(current | nsMsgMessageFlags::Read);
      }
    }
  }

  if (m_account_key.length) hdr->SetAccountKey(m_account_key.value);
  // In-Reply-To serves for threading when there is no References line.
  if (m_references.length) hdr->SetReferences(m_references.value);
  else if (m_in_reply_to.length) hdr->SetReferences(m_in_reply_to.value);

  uint32_t receivedSeconds = 0;
  // The envelope date is tried only when there is no Date line. A message with neither gets the
  // current time, and its dateReceived stays 0 unless a line below supplies it.
  if (!m_date.length && !m_envelope_date.length) {
    hdr->SetDate(PR_Now());
  } else {
    PRTime when;
    if (ParseDate(m_date.length ? m_date.value : m_envelope_date.value, &when)) {
      hdr->SetDate(when);
      PRTime2Seconds(when, &receivedSeconds);
    }
  }
  PRTime delivered;
  // The Received time outranks Delivery-date, which outranks the message's own date taken above.
  if (m_receivedTime) PRTime2Seconds(m_receivedTime, &receivedSeconds);
  else if (m_delivery_date.length && ParseDate(m_delivery_date.value, &delivered))
    PRTime2Seconds(delivered, &receivedSeconds);
  hdr->SetUint32Property("dateReceived", receivedSeconds);

  // A priority header overrides the value from the status line, which was set earlier.
  if (m_priority.length) hdr->SetPriorityString(m_priority.value);
  else if (priority == nsMsgPriority::notSet) hdr->SetPriority(nsMsgPriority::none);

  if (m_keywords.length) hdr->SetStringProperty("keywords", m_keywords.value);
  for (size_t i = 0; i < m_customDBHeaders.size(); i++)
    if (m_customDBHeaderValues[i].length)
      hdr->SetStringProperty(m_customDBHeaders[i].get(), m_customDBHeaderValues[i].value);

  if (m_content_type.length) {
    const char* charset = strstr(m_content_type.value, "charset");
    const char* eq = charset ? strchr(charset, '=') : nullptr;
    // Takes the value up to white space, a quote or a semicolon: charset="utf-8"; x=y gives utf-8.
    if (eq) {
      const char* c = eq + 1;
      while (*c && (IsAsciiSpace(*c) || *c == '"')) c++;
      const char* cEnd = c;
      while (*cEnd && !IsAsciiSpace(*cEnd) && *cEnd != '"' && *cEnd != ';') cEnd++;
      if (cEnd > c) hdr->SetCharset(nsCString(c, size_t(cEnd - c)).get());
    }
    if (strcasestr(m_content_type.value, "multipart/mixed")) {
      uint32_t ignored;
      hdr->OrFlags(nsMsgMessageFlags::Attachment, &ignored);
    }
  }
  return NS_OK;
}

// nsMsgMailboxParser

NS_IMPL_ADDREF_INHERITED(nsMsgMailboxParser, nsParseMailMessageState)
NS_IMPL_RELEASE_INHERITED(nsMsgMailboxParser, nsParseMailMessageState)
NS_INTERFACE_MAP_BEGIN(nsMsgMailboxParser)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsIStreamListener)
  NS_INTERFACE_MAP_ENTRY(nsIRequestObserver)
  NS_INTERFACE_MAP_ENTRY(nsIDBChangeListener)
NS_INTERFACE_MAP_END_INHERITING(nsParseMailMessageState)

nsMsgMailboxParser::nsMsgMailboxParser() : nsMsgMailboxParser(nullptr) {}

nsMsgMailboxParser::nsMsgMailboxParser(nsIMsgFolder* aFolder)
    : m_inputStream(new nsMboxLineBuffer(this)),
      m_graph_progress_total(0),
      m_graph_progress_received(0),
      m_startTime(0),
      m_bytesSeen(0),
      m_lineContinues(false),
      m_tooLarge(NS_OK) {
  // Held weakly, so the parser does not keep its folder alive; each use has to cope with null.
  if (aFolder) m_folder = do_GetWeakReference(aFolder);
}

nsMsgMailboxParser::~nsMsgMailboxParser() = default;

NS_IMETHODIMP nsMsgMailboxParser::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  m_startTime = PR_Now();
  nsresult rv;
  // The context is the mailbox URL; without one nothing is shown.
  if (aContext) {
    nsCOMPtr<nsIMsgMailNewsUrl> runningUrl = do_QueryInterface(aContext, &rv);
    if (NS_FAILED(rv)) return rv;
    if (!runningUrl) return NS_ERROR_NO_INTERFACE;
    runningUrl->GetStatusFeedback(getter_AddRefs(m_statusFeedback));
  }

  nsCOMPtr<nsIMsgFolder> folder = do_QueryReferent(m_folder);
  // Without a folder no database is opened here; then one must come through SetMailDB, or
  // HandleLine fails at the first line after the envelope.
  if (!folder) return NS_OK;
  folder->GetName(m_folderName);
  nsCOMPtr<nsILocalFile> path;
  folder->GetFilePath(getter_AddRefs(path));
  PRInt64 fileSize = 0;
  if (path && NS_SUCCEEDED(path->GetFileSize(&fileSize))) m_graph_progress_total = fileSize;
  ShowStatusText(LOCAL_STATUS_SELECTING_MAILBOX, true);

  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (dbService) dbService->OpenFolderDB(folder, PR_TRUE, PR_TRUE, getter_AddRefs(m_mailDB));
  if (m_mailDB) m_mailDB->AddListener(this);

  if (uint64_t(m_graph_progress_total) > kMboxMaxFileSize) {
    PR_LOG(MailboxLog(), PR_LOG_ALWAYS,
           ("(%p) folder file of %lld bytes is past what its keys can address", this, (long long)fileSize));
    // Remembered, since the calls that follow test it: further data is refused and the summary is
    // not marked valid.
    m_tooLarge = NS_MSG_ERROR_MBOX_TOO_LARGE;
    return m_tooLarge;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailboxParser::OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext,
                                                  nsIInputStream* aInputStream, uint32_t aOffset, uint32_t aCount) {
  nsCOMPtr<nsIURI> url = do_QueryInterface(aContext);
  return ProcessMailboxInputStream(url, aInputStream, aCount);
}

NS_IMETHODIMP nsMsgMailboxParser::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  // Runs while the database is still held, because it publishes the last message and sets the
  // summary's validity.
  DoneParsingFolder(aStatus);
  if (m_mailDB) m_mailDB->RemoveListener(this);

  nsCOMPtr<nsIMsgFolder> folder = do_QueryReferent(m_folder);
  if (folder) {
    // The folder may have taken its lock with either face of the parser.
    nsISupports* holders[] = {static_cast<nsISupports*>(static_cast<nsIStreamListener*>(this)),
                              static_cast<nsISupports*>(static_cast<nsIMsgParseMailMsgState*>(this))};
    // With several bases the two casts give different addresses for one object, so the address the
    // lock was taken with has to be found first.
    for (nsISupports* holder : holders) {
      PRBool held = PR_FALSE;
      if (NS_SUCCEEDED(folder->TestSemaphore(holder, &held)) && held) folder->ReleaseSemaphore(holder);
    }
  }
  m_graph_progress_received = 0;
  UpdateProgressPercent();
  ShowStatusText(LOCAL_STATUS_DOCUMENT_DONE, false);
  PR_LOG(MailboxLog(), PR_LOG_DEBUG,
         ("(%p) parsed %llu bytes in %lld ms, status 0x%08x", this, (unsigned long long)m_bytesSeen,
          (long long)((PR_Now() - m_startTime) / 1000), unsigned(aStatus)));
  return NS_OK;
}

// The notices about entries need no reaction; of the listener calls only OnAnnouncerGoingAway does
// any work.
NS_IMETHODIMP nsMsgMailboxParser::OnHdrChange(nsIMsgDBHdr*, uint32_t, uint32_t, nsIDBChangeListener*) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailboxParser::OnHdrDeleted(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailboxParser::OnHdrAdded(nsIMsgDBHdr*, nsMsgKey, int32_t, nsIDBChangeListener*) { return NS_OK; }
NS_IMETHODIMP nsMsgMailboxParser::OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) {
  return NS_OK;
}
// Lets go of the entry as well as the database it belongs to. Ordinary lines that still arrive
// fail in HandleLine for want of a database.
NS_IMETHODIMP nsMsgMailboxParser::OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) {
  if (m_mailDB) m_mailDB->RemoveListener(this);
  m_newMsgHdr = nullptr;
  m_mailDB = nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsMsgMailboxParser::OnReadChanged(nsIDBChangeListener*) { return NS_OK; }
NS_IMETHODIMP nsMsgMailboxParser::OnJunkScoreChanged(nsIDBChangeListener*) { return NS_OK; }

nsresult nsMsgMailboxParser::ProcessMailboxInputStream(nsIURI* aURL, nsIInputStream* aStream, uint32_t aLength) {
  NS_ENSURE_ARG_POINTER(aStream);
  if (NS_FAILED(m_tooLarge)) return m_tooLarge;
  nsresult rv = GrowBuffer(aLength, 1024);
  if (NS_FAILED(rv)) return rv;
  uint32_t total = 0;
  // A stream may deliver less than was asked, so reading goes on until aLength is reached or a
  // read gives 0 bytes.
  while (total < aLength) {
    uint32_t read = 0;
    rv = aStream->Read(m_buffer + total, aLength - total, &read);
    if (NS_FAILED(rv)) return rv;
    if (read == 0) break;
    total += read;
  }
  rv = BufferBlock(m_buffer, total);
  if (m_graph_progress_total > 0) m_graph_progress_received += total;
  return rv;
}

// Feeds the line buffer so that its unfinished line does not outgrow one piece. With room enough,
// "ab\ncd\ref" goes in as 6 bytes, up to the CR, and "ef" follows in the next round. A negative
// status from HandleLine ends the work on this block.
nsresult nsMsgMailboxParser::BufferBlock(const char* aData, uint32_t aLength) {
  uint32_t pos = 0;
  while (pos < aLength) {
    int32_t status;
    uint32_t pending = m_inputStream->Pending();
    uint32_t room = pending < kMboxLinePiece ? kMboxLinePiece - pending : 0;
    if (room == 0) {
      if (m_inputStream->PendingEndsInCR()) {
        // Its LF, if it is one, completes the line.
        status = m_inputStream->BufferInput(aData + pos, 1);
        pos++;
      } else {
        // Hands the full piece on without a line end; HandleLine sees that and treats the next one
        // as its continuation.
        status = m_inputStream->FlushLastLine();
      }
    } else {
      // Hand over up to the last line end in reach: no line in it can be
      // longer than a piece.
      uint32_t window = std::min(aLength - pos, room);
      const char* base = aData + pos;
      const char* lf = static_cast<const char*>(memrchr(base, '\n', window));
      const char* from = lf ? lf + 1 : base;
      const char* cr = static_cast<const char*>(memrchr(from, '\r', window - uint32_t(from - base)));
      const char* last = cr ? cr : lf;
      uint32_t take = last ? uint32_t(last - base) + 1 : window;
      status = m_inputStream->BufferInput(base, take);
      pos += take;
    }
    if (status < 0) return nsresult(status);
  }
  return NS_OK;
}

int32_t nsMsgMailboxParser::HandleLine(const char* aLine, uint32_t aLength) {
  if (NS_FAILED(m_tooLarge)) return int32_t(m_tooLarge);
  if (aLength > kMboxMaxFileSize - m_bytesSeen) {
    // Keys and sizes are 32-bit: stop before a message they cannot address.
    PR_LOG(MailboxLog(), PR_LOG_ALWAYS, ("(%p) folder file past %llu bytes: parse stopped", this,
                                         (unsigned long long)kMboxMaxFileSize));
    m_tooLarge = NS_MSG_ERROR_MBOX_TOO_LARGE;
    return int32_t(m_tooLarge);
  }
  m_bytesSeen += aLength;
  bool continues = m_lineContinues;
  m_lineContinues = aLength == 0 || (aLine[aLength - 1] != '\r' && aLine[aLength - 1] != '\n');

  if (continues) {
    // The rest of an envelope line needs no database, other pieces do.
    if (!m_mailDB && !m_envelopeLineOpen) return int32_t(NS_ERROR_NULL_POINTER);
    return ParseFolderLinePiece(aLine, aLength);
  }
  // Tested only at the start of a line, so text like an envelope inside a long line starts no
  // message.
  if (MboxIsEnvelopeLine(aLine, aLength)) {
    // The order matters: publishing needs the offsets and the entry that Clear wipes, and the new
    // envelope writes into the cleared buffers.
    PublishMsgHeader(nullptr);
    Clear();
    int32_t status = StartNewEnvelope(aLine, aLength);
    UpdateProgressPercent();
    return status < 0 ? status : 0;
  }
  if (!m_mailDB) return int32_t(NS_ERROR_NULL_POINTER);
  return ParseFolderLine(aLine, aLength);
}

// Ends the current message: its entry goes into the database, or its size is added to the folder's
// expunged bytes.
void nsMsgMailboxParser::PublishMsgHeader(nsIMsgWindow* aMsgWindow) {
  FinishHeader();
  if (m_newMsgHdr) {
    uint32_t flags = 0;
    m_newMsgHdr->GetFlags(&flags);
    if (flags & nsMsgMessageFlags::Expunged) {
      nsCOMPtr<nsIDBFolderInfo> folderInfo;
      if (m_mailDB) m_mailDB->GetDBFolderInfo(getter_AddRefs(folderInfo));
      uint32_t size = 0;
      m_newMsgHdr->GetMessageSize(&size);
      if (folderInfo) folderInfo->ChangeExpungedBytes(int32_t(size));
    } else if (m_mailDB) {
      m_mailDB->AddNewHdrToDB(m_newMsgHdr, PR_FALSE);
    }
    m_newMsgHdr = nullptr;
  } else if (m_mailDB && m_position != m_envelope_pos) {
    // A message the status lines mark deleted: still in the file.
    nsCOMPtr<nsIDBFolderInfo> folderInfo;
    // Equal offsets, as at an envelope on the first line of a file, mean that nothing was read,
    // and then nothing is counted.
    m_mailDB->GetDBFolderInfo(getter_AddRefs(folderInfo));
    if (folderInfo) folderInfo->ChangeExpungedBytes(int32_t(m_position - m_envelope_pos));
  }
}

void nsMsgMailboxParser::DoneParsingFolder(nsresult aStatus) {
  // A last line without a line end is still in the buffer and has to be parsed before the message
  // is published.
  m_inputStream->FlushLastLine();
  PublishMsgHeader(nullptr);
  // Valid only after a full parse; a failed stream or an oversized file leaves the summary marked
  // invalid.
  if (m_mailDB) m_mailDB->SetSummaryValid(NS_SUCCEEDED(aStatus) && NS_SUCCEEDED(m_tooLarge));
  NS_Free(m_buffer);
  m_buffer = nullptr;
  m_bufferSize = m_bufferPos = 0;
}

void nsMsgMailboxParser::AbortNewHeader() {
  if (m_newMsgHdr && m_mailDB) m_newMsgHdr = nullptr;
}

void nsMsgMailboxParser::UpdateProgressPercent() {
  // Both numbers are divided by 100 first: 1250 of 5000 shows 12 * 100 / 50 = 24. The lower limit
  // of 100 keeps the divisor above 0.
  if (m_statusFeedback && m_graph_progress_total >= 100)
    m_statusFeedback->ShowProgress(
        int32_t((m_graph_progress_received / 100) * 100 / (m_graph_progress_total / 100)));
}

// Status text is a courtesy: without feedback, bundle or text nothing is shown and no error is
// reported.
void nsMsgMailboxParser::ShowStatusText(int32_t aId, bool aWithFolderName) {
  if (!m_statusFeedback) return;
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_FAILED(NS_GetStringBundle(LOCAL_MSGS_URL, getter_AddRefs(bundle))) || !bundle) return;
  PRUnichar* text = nullptr;
  nsresult rv;
  if (aWithFolderName) {
    const PRUnichar* params[] = {m_folderName.get()};
    rv = bundle->FormatStringFromID(aId, params, 1, &text);
  } else {
    rv = bundle->GetStringFromID(aId, &text);
  }
  if (NS_SUCCEEDED(rv) && text) m_statusFeedback->ShowStatusString(nsString(text));
  NS_Free(text);
}
