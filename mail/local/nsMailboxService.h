// The message service of local folders: turns "mailbox-message:" URIs into
// mailbox URLs and runs them (display, copy, move, save, stream, parts,
// folder parse); also the protocol handler of the "mailbox" scheme.
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>

#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIMailboxService.h"
#include "nsIMailboxUrl.h"
#include "nsIMsgMessageFetchPartService.h"
#include "nsIMsgMessageService.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsILocalFile;
class nsIMsgAccountManager;

// Where a "uidl=" mailbox URL is fetched: the POP3 service's handler.
#define NS_MAILBOX_POP3_HANDLER_CONTRACTID "@zoduvid.ezu/network/protocol;1?name=pop"

class nsMailboxService final : public nsIMailboxService,
                               public nsIMsgMessageService,
                               public nsIMsgMessageFetchPartService,
                               public nsIProtocolHandler,
                               public nsIObserver,
                               public nsSupportsWeakReference {
 public:
  nsMailboxService() = default;

  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  // Server settings, accounts or the profile changed: the kept folder
  // paths go.
  NS_DECL_NSIOBSERVER

  // nsIMailboxService
  NS_IMETHOD ParseMailbox(nsIMsgWindow* aMsgWindow, nsILocalFile* aMailboxPath, nsIStreamListener* aMailboxParser,
                          nsIUrlListener* aUrlListener, nsIURI** aURL) override;

  // nsIMsgMessageService
  NS_IMETHOD CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) override;
  NS_IMETHOD CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aSrcFolder,
                          nsIStreamListener* aCopyListener, PRBool aMoveMessage, nsIUrlListener* aUrlListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aURL) override;
  NS_IMETHOD DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener, const char* aCharsetOverride, nsIURI** aURL) override;
  NS_IMETHOD OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                            const char* aMessageUri, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener) override;
  NS_IMETHOD SaveMessageToDisk(const char* aMessageURI, nsIFile* aFile, PRBool aGenerateDummyEnvelope,
                               nsIUrlListener* aUrlListener, nsIURI** aURL, PRBool aCanonicalLineEnding,
                               nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD DisplayMessageForPrinting(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                       nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                       const char* aCharsetOverride, nsIURI** aURL) override;
  NS_IMETHOD Search(nsIMsgSearchSession* aSearchSession, nsIMsgWindow* aMsgWindow, nsIMsgFolder* aMsgFolder,
                    const char* aSearchUri) override;
  NS_IMETHOD StreamMessage(const char* aMessageURI, nsISupports* aConsumer, nsIMsgWindow* aMsgWindow,
                           nsIUrlListener* aUrlListener, PRBool aConvertData, const char* aAdditionalHeader,
                           nsIURI** aURL) override;
  NS_IMETHOD MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) override;

  // nsIMsgMessageFetchPartService
  NS_IMETHOD FetchMimePart(nsIURI* aURI, const char* aMessageURI, nsISupports* aDisplayConsumer,
                           nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIURI** aURL) override;

  // The mailbox URL of a message URI: "mailbox://" + escaped mbox path +
  // "?number=" + key, and the "part=" or "header=" tail of the URI.
  nsresult BuildMailboxMessageUrl(const char* aUri, nsIUrlListener* aUrlListener, nsMailboxAction aAction,
                                  nsIMailboxUrl** aUrl, nsIMsgWindow* aMsgWindow);

 private:
  ~nsMailboxService() = default;

  nsresult PrepareMessageUrl(const char* aSrcMsgURI, nsISupports* aConsumer, nsIMsgWindow* aMsgWindow,
                             nsIUrlListener* aUrlListener, nsMailboxAction aAction,
                             const char* aCharsetOverride, nsIURI** aURL);
  nsresult RunMailboxUrl(nsIURI* aMailboxUrl, nsISupports* aDisplayConsumer);
  // A mailbox URL object for a spec taken as it stands.
  nsresult NewMailboxUrl(const nsACString& aSpec, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                         nsIURI** aURL);
  // Into a document shell (through the URI loader) when aConsumer is
  // one; otherwise run with aConsumer as the channel listener.
  nsresult LoadOrRun(nsIURI* aURL, nsISupports* aConsumer, bool aLinkLoad);

  // "mailbox://" and the escaped mbox path of a folder URI. Kept per
  // folder URI while the account manager is the same one and nothing that
  // places a server's files has changed: the "mail.server." and
  // "mail.accountmanager." prefs (a server's directory, names, type, a
  // server deleted or added) and the profile.
  // With the head, the URL's resolved mbox file is kept too.
  struct FolderSpec {
    std::string head;
    nsCString filePath;  // as the URL's parse resolved it
    nsCOMPtr<nsILocalFile> file;
  };
  // aKept: the table's entry (null when not kept), valid until the next call.
  nsresult FolderSpecHead(const nsCString& aFolderURI, nsCString& aHead, FolderSpec** aKept);
  bool WatchFolderChanges();

  bool mPrintingOperation = false;
  std::unordered_map<std::string, FolderSpec> mFolderSpecs;
  nsCOMPtr<nsIMsgAccountManager> mFolderSpecsAccounts;
  std::atomic<uint32_t> mFolderChanges{0};  // bumped by Observe, on any thread
  uint32_t mFolderSpecsChanges = 0;         // the count mFolderSpecs were found under
  bool mWatching = false;
};
