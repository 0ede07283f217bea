// The mailbox URL: "mailbox://" + escaped mbox path [+ "?" query]. The
// query names the message (number=), a part (part=), a header kind for
// the protocol (header=), a POP3 fetch (uidl=); the URL's action follows
// from it and may be set afterwards.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIMailboxUrl.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIStreamListener.h"
#include "nsMsgMailNewsUrl.h"

class nsIFile;
class nsILocalFile;
class nsIMsgDBHdr;

// Asked for by the mailbox protocol to reach the URL object itself.
#define NS_MAILBOXURL_IMPL_IID {0x5f0c3a61, 0x9d2e, 0x4b7a, {0x8c, 0x13, 0x2e, 0x6b, 0x90, 0x4d, 0x71, 0xa5}}

class nsMailboxUrl : public nsMsgMailNewsUrl, public nsIMailboxUrl, public nsIMsgMessageUrl, public nsIMsgI18NUrl {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_MAILBOXURL_IMPL_IID)
  nsMailboxUrl();
  // The nsMailboxUrl behind aURL, or null for another kind of URL.
  static already_AddRefed<nsMailboxUrl> FromURI(nsIURI* aURL);

  NS_DECL_ISUPPORTS_INHERITED

  // nsIURI / nsIURL: the spec and the query re-parse the URL.
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD SetQuery(const nsACString& aQuery) override;

  // nsIMsgMailNewsUrl
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override;
  // A URL that stops forgets the message header its run looked up.
  NS_IMETHOD SetUrlState(PRBool aRunning, nsresult aStatus) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;

  // nsIMailboxUrl
  NS_IMETHOD GetMailboxParser(nsIStreamListener** aParser) override;
  NS_IMETHOD SetMailboxParser(nsIStreamListener* aParser) override;
  NS_IMETHOD GetMailboxCopyHandler(nsIStreamListener** aHandler) override;
  NS_IMETHOD SetMailboxCopyHandler(nsIStreamListener* aHandler) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override;
  NS_IMETHOD SetMoveCopyMsgKeys(const nsMsgKey* aKeys, uint32_t aCount) override;
  NS_IMETHOD GetMoveCopyMsgHdrForIndex(uint32_t aIndex, nsIMsgDBHdr** aHdr) override;
  NS_IMETHOD GetNumMoveCopyMsgs(uint32_t* aCount) override;
  NS_IMETHOD GetCurMoveCopyMsgIndex(uint32_t* aIndex) override;
  NS_IMETHOD SetCurMoveCopyMsgIndex(uint32_t aIndex) override;
  NS_IMETHOD GetMessageSize(uint32_t* aSize) override;
  NS_IMETHOD SetMessageSize(uint32_t aSize) override;
  NS_IMETHOD GetMailboxAction(nsMailboxAction* aAction) override;
  NS_IMETHOD SetMailboxAction(nsMailboxAction aAction) override;

  // nsIMsgMessageUrl
  NS_IMETHOD GetUri(nsACString& aUri) override;
  NS_IMETHOD SetUri(const nsACString& aUri) override;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) override;
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) override;
  NS_IMETHOD SetAddDummyEnvelope(PRBool aValue) override;
  NS_IMETHOD GetCanonicalLineEnding(PRBool* aValue) override;
  NS_IMETHOD SetCanonicalLineEnding(PRBool aValue) override;
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) override;
  NS_IMETHOD SetOriginalSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHdr) override;

  // nsIMsgI18NUrl
  NS_IMETHOD GetFolderCharset(nsACString& aCharset) override;
  NS_IMETHOD GetFolderCharsetOverride(PRBool* aOverride) override;
  NS_IMETHOD GetCharsetOverRide(nsACString& aCharset) override;
  NS_IMETHOD SetCharsetOverRide(const nsACString& aCharset) override;

  // The mbox file the URL reads (null for a path shorter than 2 bytes).
  nsresult GetFolderFile(nsILocalFile** aFile);
  // The file of a mailbox URL's file path (escaped, without query).
  static nsresult FileFromPath(const nsACString& aFilePath, nsILocalFile** aFile);
  // The same, taken from the URL's own file while aFilePath is the path
  // that file was resolved from.
  nsresult FileForPath(const nsACString& aFilePath, nsILocalFile** aFile);
  // The file path the next parse resolves and the file it gives, known
  // from an earlier URL of the same folder: the parse then takes a copy
  // of aFile instead of resolving the path again. One parse only.
  void ExpectFolderFile(const nsACString& aFilePath, nsILocalFile* aFile) {
    m_expectedFilePath = aFilePath;
    m_expectedFile = aFile;
  }
  // The file path the last parse resolved, and its file (may be null).
  const nsCString& ResolvedFilePath() const { return m_resolvedFilePath; }
  nsILocalFile* ResolvedFile() const { return m_filePath; }
  // The message-id of a "messageid=" query.
  const nsCString& MessageId() const { return m_messageID; }
  // The URL's path with its query.
  const nsCString& PathWithQuery() const { return m_file; }

 protected:
  ~nsMailboxUrl() override;
  nsresult ParseUrl();
  nsresult GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aHdr);
  nsresult GetFolderOfMessage(nsIMsgFolder** aFolder);

  nsCOMPtr<nsIStreamListener> m_mailboxParser;
  nsCOMPtr<nsIStreamListener> m_mailboxCopyHandler;
  nsMailboxAction m_mailboxAction = ActionParseMailbox;
  nsCOMPtr<nsILocalFile> m_filePath;
  nsCString m_resolvedFilePath;  // the file path m_filePath was made from
  nsCString m_expectedFilePath;
  nsCOMPtr<nsILocalFile> m_expectedFile;
  // The message's header from the summary of m_filePath, asked for by the
  // protocol and the converter alike: kept from the first look-up until
  // the URL is parsed again or stops.
  nsCOMPtr<nsIMsgDBHdr> m_keptHdr;
  nsMsgKey m_keptHdrKey = nsMsgKey_None;
  nsCString m_messageID;
  uint32_t m_messageSize = 0;
  nsMsgKey m_messageKey = nsMsgKey_None;
  nsCString m_file;
  nsCOMPtr<nsIFile> m_messageFile;
  bool m_addDummyEnvelope = false;
  bool m_canonicalLineEnding = false;
  std::vector<nsMsgKey> m_keys;
  uint32_t m_curMsgIndex = 0;
  nsCString mOriginalSpec;
  nsCString mURI;
  nsCString mCharsetOverride;
};
