// The mailbox parser: nsParseMailMessageState is the per-message state
// machine behind nsIMsgParseMailMsgState; nsMsgMailboxParser is the stream
// listener that receives a whole folder file, splits it into lines,
// detects envelope lines and publishes one summary header per message
// into the folder's database. The new-mail parser derives from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <prtime.h>
#include "nsCOMPtr.h"
#include "nsIDBChangeListener.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsIStreamListener.h"
#include "nsMsgLineBuffer.h"
#include "nsStringAPI.h"

class nsIInputStream;
class nsIMsgFolder;
class nsIMsgHeaderParser;
class nsIMsgStatusFeedback;
class nsIMsgWindow;
class nsIURI;
class nsIWeakReference;

#define NS_MAILBOXPARSER_CONTRACTID "@zoduvid.ezu/messenger/mailboxparser;1"
#define NS_MAILBOXPARSER_CID {0xe5c82144, 0x39dd, 0x45cd, {0x80, 0xe5, 0x03, 0x72, 0xb9, 0x14, 0x7b, 0x71}}

// The preference naming the extra headers that the summary keeps
// (space-separated, any case).
#define PREF_MAIL_CUSTOM_DB_HEADERS "mailnews.customDBHeaders"

// A header value inside the collected header block; length 0: absent.
struct message_header {
  const char* value = nullptr;
  int32_t length = 0;
};

// Past this many bytes a header block ends as at an empty line.
const uint32_t kMaxHeaderBlockSize = 16u << 20;

class nsParseMailMessageState : public nsIMsgParseMailMsgState {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMSGPARSEMAILMSGSTATE

  nsParseMailMessageState();

 protected:
  virtual ~nsParseMailMessageState();

 public:
  // One line (line end included) of the current message after its
  // envelope line; 0 or a failure status.
  virtual int32_t ParseFolderLine(const char* aLine, uint32_t aLength);
  // Starts a message at the envelope line aLine.
  virtual int32_t StartNewEnvelope(const char* aLine, uint32_t aLength);

  // Picks the recognised headers out of the collected block.
  nsresult ParseHeaders();
  // Builds the summary header from what ParseHeaders found.
  nsresult FinalizeHeaders();
  // A header block still open (no empty line came) is finalized as if one
  // had: called where the message ends.
  nsresult CloseOpenHeaders();
  // More bytes of a line longer than the line buffer hands over at once:
  // they belong to the line before and are no new line.
  int32_t ParseFolderLinePiece(const char* aLine, uint32_t aLength);

  // Never set here: lets a caller keep the flags of a message whose status
  // lines are stale.
  void SetIgnoreStatusLines(bool aIgnore) { m_ignoreStatusLines = aIgnore; }
  bool GetIgnoreStatusLines() const { return m_ignoreStatusLines; }

 protected:
  nsresult EndHeaderBlock();
  nsresult AppendHeaderBytes(const char* aData, uint32_t aLength);
  message_header* CustomHeaderSlot(const char* aName, uint32_t aLength);
  static void JoinHeaderList(const std::vector<message_header>& aList, nsCString& aJoined);

  nsCOMPtr<nsIMsgHeaderParser> m_HeaderAddressParser;
  nsCOMPtr<nsIMsgDBHdr> m_newMsgHdr;
  nsCOMPtr<nsIMsgDatabase> m_mailDB;

  int32_t m_state;
  uint32_t m_position;        // bytes consumed so far
  uint32_t m_envelope_pos;    // start of the current message's envelope line
  uint32_t m_headerstartpos;  // first byte after the envelope line

  nsByteArray m_headers;
  nsByteArray m_envelope;

  message_header m_message_id;
  message_header m_references;
  message_header m_date;
  message_header m_delivery_date;
  message_header m_from;
  message_header m_sender;
  message_header m_newsgroups;
  message_header m_subject;
  message_header m_status;
  message_header m_xstatus;
  message_header m_xstatus2;
  message_header m_in_reply_to;
  message_header m_replyTo;
  message_header m_content_type;
  message_header m_priority;
  message_header m_account_key;
  message_header m_keywords;
  message_header m_mdn_original_recipient;
  message_header m_return_path;
  message_header m_mdn_dnt;  // Disposition-Notification-To or Return-Receipt-To
  message_header m_envelope_from;
  message_header m_envelope_date;

  std::vector<message_header> m_toList;
  std::vector<message_header> m_ccList;

  PRTime m_receivedTime;
  uint16_t m_body_lines;  // wraps, as the summary stores it
  bool m_ignoreStatusLines;
  bool m_envelopeLineOpen;  // an over-long envelope line still coming in pieces

  std::vector<nsCString> m_customDBHeaders;
  std::vector<message_header> m_customDBHeaderValues;
};

// The mailbox parser's line splitter (declared in the implementation).
class nsMboxLineBuffer;

class nsMsgMailboxParser : public nsIStreamListener,
                           public nsParseMailMessageState,
                           public nsMsgLineBufferHandler,
                           public nsIDBChangeListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  // The folder is held weakly; OnStopRequest releases the folder's lock when
  // the parser (as its nsISupports) holds it.
  nsMsgMailboxParser();
  explicit nsMsgMailboxParser(nsIMsgFolder* aFolder);

 protected:
  ~nsMsgMailboxParser() override;

 public:
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdrChanged, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                        nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnParentChanged(nsMsgKey aKeyChanged, nsMsgKey aOldParent, nsMsgKey aNewParent,
                             nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener* aInstigator) override;

  virtual nsresult ProcessMailboxInputStream(nsIURI* aURL, nsIInputStream* aStream, uint32_t aLength);
  virtual void DoneParsingFolder(nsresult aStatus);
  virtual void AbortNewHeader();
  int32_t HandleLine(const char* aLine, uint32_t aLength) override;
  virtual void UpdateProgressPercent();
  virtual void PublishMsgHeader(nsIMsgWindow* aMsgWindow);

  // Bytes of the folder file handed over so far (64-bit: the file may be
  // larger than its keys can address).
  uint64_t BytesSeen() const { return m_bytesSeen; }

 protected:
  // Feeds a block to the line splitter: every line, or piece of an
  // over-long one, arrives at HandleLine.
  nsresult BufferBlock(const char* aData, uint32_t aLength);
  void ShowStatusText(int32_t aId, bool aWithFolderName);

  std::unique_ptr<nsMboxLineBuffer> m_inputStream;
  nsCOMPtr<nsIMsgStatusFeedback> m_statusFeedback;
  nsString m_folderName;
  nsCOMPtr<nsIWeakReference> m_folder;
  int64_t m_graph_progress_total;
  int64_t m_graph_progress_received;
  PRTime m_startTime;
  uint64_t m_bytesSeen;
  bool m_lineContinues;  // the last piece handed over did not end its line
  nsresult m_tooLarge;   // NS_OK, or why the parse stopped
};
