// The news service: news URLs built and run on a server's connection, the
// news URI forms, the "news" protocol handler and news account facts.
#pragma once

#include <deque>

#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsICommandLine.h"
#include "nsIIOService.h"
#include "nsIMsgMessageFetchPartService.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIURILoader.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"

class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgNewsFolder;
class nsIMsgMailNewsUrl;
class nsINntpUrl;
class nsINNTPProtocol;

#define NS_NNTPSERVICE_CID {0x4c9f90e6, 0x1ab3, 0x4d2e, {0x8f, 0x71, 0x05, 0xda, 0x6c, 0x3b, 0x92, 0x4e}}

class nsNntpService final : public nsINntpService,
                            public nsIMsgMessageService,
                            public nsIMsgMessageFetchPartService,
                            public nsIProtocolHandler,
                            public nsIMsgProtocolInfo,
                            public nsICommandLineHandler,
                            public nsIContentHandler,
                            public nsINewsMessageUris {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  nsNntpService() = default;

  // nsINntpService
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char* aNewsgroupsList, char** aNewsgroupsHeaderVal,
                                              char** aNewsHostHeaderVal) override;
  NS_IMETHOD PostMessage(nsIFile* aFile, const char* aNewsgroups, const char* aAccountKey,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD GetNewNews(nsINntpIncomingServer* aServer, const char* aUri, PRBool aGetOld, nsIUrlListener* aListener,
                        nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD CancelMessage(const char* aCancelUrl, const char* aMessageUri, nsISupports* aConsumer,
                           nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD GetListOfGroupsOnServer(nsINntpIncomingServer* aServer, nsIMsgWindow* aMsgWindow,
                                     PRBool aGetOnlyNew) override;
  NS_IMETHOD UpdateCountsForNewsgroup(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD FetchMessage(nsIMsgFolder* aFolder, nsMsgKey aKey, nsIMsgWindow* aMsgWindow, nsISupports* aConsumer,
                          nsIUrlListener* aListener, nsIURI** aUrl) override;
  NS_IMETHOD DownloadNewsgroupsForOffline(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) override;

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

  // nsIContentHandler: a newsgroup's channel selects its folder.
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) override;

  // nsINewsMessageUris
  NS_IMETHOD NoteCachedArticle(const nsACString& aKey, uint32_t aSize) override;

  // nsIMsgProtocolInfo
  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD GetServerIID(nsIID** aIID) override;
  NS_IMETHOD GetRequiresUsername(PRBool* aValue) override;
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* aValue) override;
  NS_IMETHOD GetCanDelete(PRBool* aValue) override;
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* aValue) override;
  NS_IMETHOD GetCanDuplicate(PRBool* aValue) override;
  NS_IMETHOD GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) override;
  NS_IMETHOD GetCanGetMessages(PRBool* aValue) override;
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* aValue) override;
  NS_IMETHOD GetDefaultDoBiff(PRBool* aValue) override;
  NS_IMETHOD GetShowComposeMsgLink(PRBool* aValue) override;
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* aValue) override;

  // nsICommandLineHandler: "-news" opens the main window.
  NS_IMETHOD Handle(nsICommandLine* aCommandLine) override;
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override;

  // Runs aUrl on a connection of its server (0x80550014 while offline).
  nsresult StartNewsUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow, nsISupports* aConsumer);
  nsresult FindConnectionForUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow, nsINNTPProtocol** aConnection);
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) override;

  // The whole of what the memory cache may hold of articles; the oldest
  // go first.
  static constexpr uint64_t kMemoryCacheBudget = 4 * 1024 * 1024;

 private:
  nsresult BuildNewsUrl(const char* aSpec, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                        const char* aMessageUri, int32_t aAction, nsINntpUrl** aUrl);
  // BuildNewsUrl, then StartNewsUrl; the URL is handed out when asked.
  nsresult RunNewsUrl(const char* aSpec, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, const char* aMessageUri,
                      int32_t aAction, nsISupports* aConsumer, nsIURI** aUrl);
  nsresult ResolveNewsUri(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey);
  nsresult NewArticleUrlSpec(nsIMsgFolder* aFolder, nsMsgKey aKey, nsACString& aSpec);
  // The article URL of a "news-message:" URI, knowing whether the
  // offline store holds the article.
  nsresult StoredArticleUrl(const char* aMessageURI, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                            int32_t aAction, nsIMsgMailNewsUrl** aUrl);
  nsresult ArticleUrlForMessageUri(const char* aMessageUri, nsIMsgFolder** aFolder, nsMsgKey* aKey,
                                   nsACString& aSpec);
  ~nsNntpService() = default;
  nsresult AddNewsAccountForHost(const nsACString& aHost, bool aSecure, int32_t aPort,
                                 nsIMsgIncomingServer** aServer);
  nsresult FolderForUri(const nsACString& aUri, nsIMsgFolder** aFolder);
  nsresult HostCarryingGroup(const nsACString& aGroup, nsACString& aHost);
  nsresult PostingUrlForAccount(const char* aAccountKey, nsACString& aUrl);

  nsCOMPtr<nsICacheSession> mCacheSession;
  struct CachedArticle {
    nsCString key;
    uint32_t size;
  };
  std::deque<CachedArticle> mCachedArticles;
  uint64_t mCachedBytes = 0;
  bool mPrinting = false;
};
