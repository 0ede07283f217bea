// One connection to a news server: the state machine that greets,
// authenticates and runs one news URL at a time, and the commands and
// answers of each kind of URL.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIMsgNewsFolder.h"
#include "nsINNTPArticleList.h"
#include "nsINNTPNewsgroupList.h"
#include "nsIMsgWindow.h"
#include "nsINNTPProtocol.h"
#include "nsINntpIncomingServer.h"
#include "nsINntpUrl.h"
#include "nsITimer.h"
#include "nsMsgLineBuffer.h"
#include "nsMsgProtocol.h"
#include "nsMsgSearchCore.h"

enum nsNntpState : int32_t {
  NNTP_RESPONSE,
  NNTP_CONNECT,
  NNTP_CONNECT_WAIT,
  NNTP_LOGIN_RESPONSE,
  NNTP_SEND_MODE_READER,
  NNTP_SEND_MODE_READER_RESPONSE,
  SEND_LIST_EXTENSIONS,
  SEND_LIST_EXTENSIONS_RESPONSE,
  SEND_LIST_SEARCHES,
  SEND_LIST_SEARCHES_RESPONSE,
  NNTP_LIST_SEARCH_HEADERS,
  NNTP_LIST_SEARCH_HEADERS_RESPONSE,
  NNTP_GET_PROPERTIES,
  NNTP_GET_PROPERTIES_RESPONSE,
  SEND_LIST_SUBSCRIPTIONS,
  SEND_LIST_SUBSCRIPTIONS_RESPONSE,
  SEND_FIRST_NNTP_COMMAND,
  SEND_FIRST_NNTP_COMMAND_RESPONSE,
  SETUP_NEWS_STREAM,
  NNTP_BEGIN_AUTHORIZE,
  NNTP_AUTHORIZE_RESPONSE,
  NNTP_PASSWORD_RESPONSE,
  NNTP_READ_LIST_BEGIN,
  NNTP_READ_LIST,
  DISPLAY_NEWSGROUPS,
  NNTP_NEWGROUPS_BEGIN,
  NNTP_NEWGROUPS,
  NNTP_BEGIN_ARTICLE,
  NNTP_READ_ARTICLE,
  NNTP_XOVER_BEGIN,
  NNTP_FIGURE_NEXT_CHUNK,
  NNTP_XOVER_SEND,
  NNTP_XOVER_RESPONSE,
  NNTP_XOVER,
  NEWS_PROCESS_XOVER,
  NNTP_READ_GROUP,
  NNTP_READ_GROUP_RESPONSE,
  NNTP_READ_GROUP_BODY,
  NNTP_SEND_GROUP_FOR_ARTICLE,
  NNTP_SEND_GROUP_FOR_ARTICLE_RESPONSE,
  NNTP_PROFILE_ADD,
  NNTP_PROFILE_ADD_RESPONSE,
  NNTP_PROFILE_DELETE,
  NNTP_PROFILE_DELETE_RESPONSE,
  NNTP_SEND_ARTICLE_NUMBER,
  NEWS_PROCESS_BODIES,
  NNTP_PRINT_ARTICLE_HEADERS,
  NNTP_SEND_POST_DATA,
  NNTP_SEND_POST_DATA_RESPONSE,
  NNTP_CHECK_FOR_MESSAGE,
  NEWS_NEWS_RC_POST,
  NEWS_DISPLAY_NEWS_RC,
  NEWS_DISPLAY_NEWS_RC_RESPONSE,
  NEWS_START_CANCEL,
  NEWS_DO_CANCEL,
  NNTP_XPAT_SEND,
  NNTP_XPAT_RESPONSE,
  NNTP_SEARCH,
  NNTP_SEARCH_RESPONSE,
  NNTP_SEARCH_RESULTS,
  NNTP_LIST_PRETTY_NAMES,
  NNTP_LIST_PRETTY_NAMES_RESPONSE,
  NNTP_LIST_XACTIVE_RESPONSE,
  NNTP_LIST_XACTIVE,
  NNTP_LIST_GROUP,
  NNTP_LIST_GROUP_RESPONSE,
  NEWS_DONE,
  NEWS_POST_DONE,
  NEWS_ERROR,
  NNTP_ERROR,
  NEWS_FREE,
  NEWS_FINISHED,
  NNTP_STATE_COUNT
};

// What a news URL asks for.
enum nsNntpTypeWanted : int32_t {
  kNntpListAll = 0,
  kNntpArticle = 1,
  kNntpCancel = 2,
  kNntpGroup = 3,
  kNntpPost = 4,
  kNntpReadNewsrc = 5,
  kNntpNewGroups = 6,
  kNntpSearch = 7,
  kNntpPrettyNames = 8,
  kNntpProfile = 9,
  kNntpIds = 10,
};

// Status codes of news.
#define NS_ERROR_NNTP_NO_SERVER nsresult(0x80550014)
#define NS_ERROR_NNTP_SERVER_NOT_FOUND nsresult(0x80550016)
#define NS_ERROR_NNTP_ARTICLE_NOT_FOUND nsresult(0x80550019)

// The pieces of a news URL's path (without its leading '/').
struct nsNewsPathParts {
  nsCString group;
  nsCString messageId;
  nsCString commandData;
};

class nsNNTPProtocol final : public nsINNTPProtocol,
                             public nsITimerCallback,
                             public nsICacheListener,
                             public nsMsgProtocol {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSITIMERCALLBACK
  NS_IMETHOD OnCacheEntryAvailable(nsICacheEntryDescriptor* aEntry, nsCacheAccessMode aAccess,
                                   nsresult aStatus) override;

  nsNNTPProtocol(nsIURI* aURL, nsIMsgWindow* aMsgWindow);

  // nsINNTPProtocol
  NS_IMETHOD GetIsBusy(PRBool* aBusy) override;
  NS_IMETHOD SetIsBusy(PRBool aBusy) override;
  NS_IMETHOD LoadNewsUrl(nsIURI* aUrl, nsISupports* aConsumer) override;
  NS_IMETHOD Initialize(nsIURI* aUrl, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aTime) override;
  NS_IMETHOD GetIsCachedConnection(PRBool* aCached) override;
  NS_IMETHOD SetIsCachedConnection(PRBool aCached) override;
  NS_IMETHOD GetCurrentFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD CloseConnection() override;

  // nsMsgProtocol
  nsresult LoadUrl(nsIURI* aURL, nsISupports* aConsumer = nullptr) override;
  nsresult ProcessProtocolState(nsIURI* aURL, nsIInputStream* aInputStream, uint32_t aSourceOffset,
                                uint32_t aLength) override;
  nsresult CloseSocket() override;
  nsresult SendData(nsIURI* aURL, const char* aData, DataLogging aLogging = DataLogging::Log) override;
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  NS_IMETHOD Cancel(nsresult aStatus) override;
  NS_IMETHOD GetContentType(nsACString& aContentType) override;
  NS_IMETHOD AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) override;
  // The cached copy has been handed on (or its reading failed).
  void CachedReadEnded(nsresult aStatus);
  NS_IMETHOD GetOriginalURI(nsIURI** aURI) override;
  NS_IMETHOD SetOriginalURI(nsIURI* aURI) override;

  // Splits a news URL's path (leading '/' removed) by its news action.
  // Values bound for the wire are checked: NS_ERROR_INVALID_ARG for a
  // CR, LF or NUL anywhere, or a blank or tab in a message id or group.
  static nsresult SplitNewsPath(nsNewsAction aAction, const nsACString& aPath, nsNewsPathParts& aParts);
  // A value may go into a command: no CR, LF or NUL, and when aNoBlanks
  // no blank or tab either.
  static bool IsWireSafe(const nsACString& aValue, bool aNoBlanks);
  // The code of a status line: three digits followed by a blank or the
  // end; -1 when the line has no such code.
  static int32_t ParseStatusCode(const char* aLine, uint32_t aLength);
  // "count first last" of a GROUP answer, each a number that fits.
  static bool ParseGroupCounts(const nsACString& aText, uint32_t& aCount, uint32_t& aFirst, uint32_t& aLast);
  static const char* StateName(int32_t aState);

  int32_t NextStateForTesting() const { return m_nextState; }
  int32_t TypeWantedForTesting() const { return m_typeWanted; }

 protected:
  ~nsNNTPProtocol() override;
  PRLogModuleInfo* LogModule() override;

 private:
  nsresult ParseURL(nsIURI* aURL, nsNewsPathParts& aParts);
  // Sends one command line (CR LF added) and waits for its answer.
  nsresult SendCommand(const nsACString& aCommand, int32_t aAfterResponse,
                       DataLogging aLogging = DataLogging::Log);
  // One line from the reader; null with the pause flag set when none.
  char* ReadLine(nsIInputStream* aStream, uint32_t& aLength, nsresult& aRv, bool aAddLineEnd = false);
  // One line of a multi-line answer, dot-unstuffed; aEnd for its final
  // ".". False when none is buffered yet or the reading failed (aRv).
  bool ReadAnswerLine(nsIInputStream* aStream, std::string& aText, bool& aEnd, nsresult& aRv);
  void AlertError(const nsAString& aDetail);
  void AlertResponse();
  nsString GetNewsString(const char* aName);
  nsString GetNewsString(int32_t aId);
  void FinishMemCacheEntry(bool aValid);
  nsresult CleanupAfterRunningUrl();
  void Fail(nsresult aStatus);
  nsresult FlushArticleData();
  nsresult RunFromNetwork();
  // The article from the folder's offline store, when it holds it whole.
  bool ReadFromOfflineStore();

  nsresult NewsResponse(nsIInputStream* aStream);
  nsresult LoginResponse();
  nsresult SendModeReader();
  nsresult SendModeReaderResponse();
  nsresult SendFirstNNTPCommand();
  // The states that only a server extension leads to.
  nsresult ExtensionState(nsIInputStream* aStream);
  bool HasExtension(const char* aName);
  nsresult SendFirstNNTPCommandResponse();
  nsresult SetupNewsStream();
  nsresult BeginAuthorization();
  nsresult AuthorizationResponse();
  nsresult PasswordResponse();
  void HandleAuthenticationFailure();
  nsresult BeginReadNewsList();
  nsresult ReadNewsList(nsIInputStream* aStream);
  nsresult ReadNewGroups(nsIInputStream* aStream);
  nsresult BeginArticle();
  nsresult ReadArticle(nsIInputStream* aStream);
  nsresult SendGroupForArticle();
  nsresult SendGroupForArticleResponse();
  nsresult SendArticleNumber();
  nsresult PostData();
  nsresult PostDataResponse();
  nsresult StartCancel();
  void EndCancel(bool aDone);
  nsresult DoCancel();
  nsresult ReadCancelHeaders(const char* aLine, uint32_t aLength);
  nsresult XPATSend();
  nsresult XPATResponse(nsIInputStream* aStream);
  nsresult XoverBegin();
  nsresult FigureNextChunk();
  nsresult XoverSend();
  nsresult XoverResponse();
  nsresult ReadXover(nsIInputStream* aStream);
  nsresult ReadHeaders();
  nsresult ReadHeadersResponse();
  nsresult ReadHeadersBody(nsIInputStream* aStream);
  nsresult ProcessXover();
  nsresult DisplayNewsRC();
  nsresult DisplayNewsRCResponse();
  nsresult ListGroup();
  nsresult ListGroupResponse(nsIInputStream* aStream);
  nsresult NewsDone();
  nsresult PostDone();
  nsresult NewsError();
  nsresult NntpError();
  nsresult NewsFree();

  nsCOMPtr<nsIMsgNewsFolder> m_newsFolder;
  nsCOMPtr<nsIMsgWindow> m_msgWindow;
  std::unique_ptr<nsMsgLineStreamBuffer> m_lineStreamBuffer;
  nsCOMPtr<nsINntpUrl> m_runningURL;
  nsCOMPtr<nsINntpIncomingServer> m_nntpServer;
  nsCOMPtr<nsINNTPNewsgroupList> m_newsgroupList;
  nsCOMPtr<nsINNTPArticleList> m_articleList;
  int32_t m_firstArticle = 0, m_lastArticle = 0;
  int32_t m_firstPossibleArticle = 0, m_lastPossibleArticle = 0;
  int32_t m_numArticlesLoaded = 0, m_numArticlesWanted = 0;
  int32_t m_articleNumber = 0;
  int32_t m_newsRCListIndex = 0, m_RCIndexToResumeAfterAuthRequest = 0, m_newsRCListCount = 0;
  nsCOMPtr<nsITimer> m_yieldTimer;
  nsCOMPtr<nsIInputStream> m_keptStream;
  bool m_isBusy = false;
  bool m_cachedConnection = false;
  int64_t m_lastActiveTime = 0;
  int64_t m_startTime = 0;
  nsNewsAction m_newsAction = 0;
  int32_t m_nextState = NNTP_RESPONSE;
  int32_t m_nextStateAfterResponse = NNTP_CONNECT;
  int32_t m_typeWanted = 0;
  int32_t m_responseCode = 0;
  int32_t m_previousResponseCode = 0;
  nsCString m_responseText;
  nsCString m_path;
  nsCString m_currentGroup;
  nsCString m_messageID;
  nsCString m_commandSpecificData;
  size_t m_searchCursor = std::string::npos;
  // The running adapter of the URL's search session, told of each hit.
  nsCOMPtr<nsIMsgSearchAdapter> m_searchAdapter;
  std::unordered_set<nsMsgKey> m_xpatSeen;  // numbers of the current answer
  nsMsgKey m_key = nsMsgKey_None;
  uint32_t m_bytesReceived = 0;
  uint32_t m_bytesSinceStatus = 0;
  uint32_t m_groupsListed = 0;
  uint32_t m_groupsSincePause = 0;
  int32_t m_maxArticles = 0;
  nsCString m_cancelFromHdr, m_cancelNewsgroups, m_cancelDistribution, m_cancelID;
  nsCString m_cancelSender;
  // Unstuffed article bytes waiting for the listener.
  std::string m_articleData;
  uint64_t m_articleOffset = 0;
  bool m_readingArticle = false;
  // What the URL ends with; kept apart so a clean close after a failure
  // is not reported as success.
  nsresult m_urlStatus = NS_OK;
  // Authentication ran for this URL: a second 480 ends it.
  bool m_authenticatedThisUrl = false;
  bool m_cancelSent = false;
  bool m_cleanedUp = true;
  bool m_cancelEnded = false;  // the folder heard how the cancel ended
  // The memory cache entry being written with the article, when one.
  nsCOMPtr<nsIOutputStream> m_cacheOut;
};
