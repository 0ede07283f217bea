// The parser of mail appended to an inbox (by the POP3 sink, movemail and
// the folder's AddMessage): on top of the mailbox parser it drops or
// moves duplicates, runs the account's incoming filters (and those of the
// account it is deferred to) and performs their actions.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsMsgFilterCore.h"
#include "nsParseMailbox.h"
#include "nsStringAPI.h"

class nsILocalFile;
class nsIMsgDatabase;
class nsIMsgFilterList;
class nsIMsgFolder;
class nsIOutputStream;
class nsImapMoveCoalescer;

// Codes of a filter move that did not happen.
#define NS_MSG_ERROR_CANNOT_FILE_MESSAGES nsresult(0x80550009)
#define NS_MSG_ERROR_NO_INBOX_STREAM nsresult(0x8055000E)
#define NS_MSG_ERROR_WRITING_MAIL_FOLDER nsresult(0x8055000F)
#define NS_MSG_ERROR_NOT_LOCAL_FOLDER nsresult(0x80550015)

class nsParseNewMailState : public nsMsgMailboxParser, public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  nsParseNewMailState();

  // aInboxFile/aOutStream: the inbox being written by the caller (the
  // stream may be re-opened by a filter move or a duplicate delete, so the
  // caller reads it back from GetInboxStream).
  nsresult Init(nsIMsgFolder* aRootFolder, nsIMsgFolder* aDownloadFolder, nsILocalFile* aInboxFile,
                nsIOutputStream* aOutStream, nsIMsgWindow* aMsgWindow, PRBool aDownloadingToTempFile);

  void DoneParsingFolder(nsresult aStatus) override;
  void PublishMsgHeader(nsIMsgWindow* aMsgWindow) override;

  // nsIMsgFilterHitNotify.
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore) override;
  virtual nsresult ApplyFilters(PRBool* aMoved, nsIMsgWindow* aMsgWindow, uint32_t aMsgOffset);
  virtual nsresult GetTrashFolder(nsIMsgFolder** aTrashFolder);
  virtual nsresult MoveIncorporatedMessage(nsIMsgDBHdr* aMailHdr, nsIMsgDatabase* aSourceDB,
                                           nsIMsgFolder* aDestFolder, nsIMsgFilter* aFilter,
                                           nsIMsgWindow* aMsgWindow);
  virtual void MarkFilteredMessageRead(nsIMsgDBHdr* aMsgHdr);

  // Copies aSize bytes at aOffset of aInput to the end of aDestFile and
  // brings them to disk; a short copy cuts the destination back and fails.
  nsresult AppendMsgFromFile(nsIInputStream* aInput, uint32_t aOffset, uint32_t aSize, nsILocalFile* aDestFile);
  nsresult ApplyForwardAndReplyFilter(nsIMsgWindow* aMsgWindow);
  // Plays back the IMAP moves and lets the junk classifier run on the
  // folders that received mail by filter.
  nsresult EndMsgDownload();

  // Feeds bytes just written to the inbox to the parser.
  nsresult BufferMessageText(const char* aData, uint32_t aLength) { return BufferBlock(aData, aLength); }

  nsIMsgWindow* GetMsgWindow() const { return m_msgWindow; }
  nsIOutputStream* GetInboxStream() const { return m_outputStream; }
  void SetDisableFilters(bool aDisable) { m_disableFilters = aDisable; }
  int32_t NumNotNewMessages() const { return m_numNotNewMessages; }

 protected:
  ~nsParseNewMailState() override;
  // Switches off a filter whose folder (aUri; aDestFolder, when it names
  // one) cannot take messages, saves the list and alerts.
  void DisableFilterForFolder(nsIMsgFilter* aFilter, nsIMsgFolder* aDestFolder, const nsACString& aUri,
                              nsIMsgWindow* aMsgWindow);

  int32_t m_numNotNewMessages = 0;
  nsCOMPtr<nsIMsgFilterList> m_filterList;
  nsCOMPtr<nsIMsgFilterList> m_deferredToServerFilterList;
  nsCOMPtr<nsIMsgFolder> m_rootFolder;
  nsCOMPtr<nsIMsgWindow> m_msgWindow;
  nsCOMPtr<nsIMsgFolder> m_downloadFolder;
  nsRefPtr<nsImapMoveCoalescer> m_moveCoalescer;
  std::vector<nsCOMPtr<nsIMsgFolder>> m_filterTargetFolders;
  bool m_msgMovedByFilter = false;
  nsCOMPtr<nsIOutputStream> m_outputStream;
  nsCOMPtr<nsILocalFile> m_inboxFile;
  bool m_disableFilters = false;
  bool m_downloadingToTempFile = false;
  uint32_t m_ibuffer_fp = 0;
  std::vector<char> m_ibuffer;
  uint32_t m_curHdrOffset = 0;
  std::vector<nsCString> m_forwardTo;
  std::vector<nsCString> m_replyTemplateUri;
  nsCOMPtr<nsIMsgDBHdr> m_msgToForwardOrReply;
  nsCString m_inboxUri;
};
