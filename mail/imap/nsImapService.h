// The IMAP service's URL side: each operation builds its URL text from
// the folder (user, host, port, delimiter, server name), presets the
// action, attaches the folder's sinks and hands the URL to the folder's
// server. Offline, only message fetches and saves go on. Main thread.
#pragma once
#include <string>
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIIOService.h"
#include "nsIImapService.h"
#include "nsIMsgMessageFetchPartService.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIURILoader.h"
#include "nsIMsgProtocolInfo.h"

// Forward declarations are enough because this header uses these types only behind pointers. A
// source file that calls through them has to include their full definitions itself.
class nsIImapMessageSink;
class nsIMsgMailNewsUrl;
class nsImapMailFolder;
class nsIImapUrl;

// The bases each derive from nsISupports on their own, so a plain conversion of this class to
// nsISupports is ambiguous and has to go through one chosen base with a static_cast. A base added
// or dropped here needs the matching change in the QueryInterface implementation, or callers
// cannot reach the interface. Where an operation hands back a URL through an out parameter, XPCOM
// convention makes the caller own that reference, which getter_AddRefs takes care of.
class nsImapService final : public nsIImapService,
                            public nsIMsgProtocolInfo,
                            public nsIProtocolHandler,
                            public nsIMsgMessageService,
                            public nsIMsgMessageFetchPartService,
                            public nsIContentHandler,
                            public nsIMsgOfflineImapService {
 public:
  // Declares AddRef, Release and QueryInterface once for all the bases. Together with the private
  // destructor this leaves the reference count in charge of the object's lifetime.
  NS_DECL_ISUPPORTS
  nsImapService();

  // nsIMsgOfflineImapService, the offline manager's steps (nsImapServiceOffline.cpp).
  NS_IMETHOD DownloadAllOfflineImapFolders(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) override;
  // aURL must not be null. It is cleared at once and stays null even on success, because the
  // playback is run by a separate nsImapOfflineSync object and not by one URL, so callers have to
  // follow the progress through aListener. The service keeps no pointer to that object: its local
  // reference ends with the call.
  NS_IMETHOD PlaybackAllOfflineOperations(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener,
                                          nsIURI** aURL) override;

  NS_IMETHOD SelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD LiteSelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                              nsIURI** aUrl) override;
  // Unlike the folder operations around it, this one takes a URL that the caller has already made,
  // together with the action to run, and has no event target. aUrl is the input and aUrlOut the
  // result, so the two must not be confused when forwarding.
  NS_IMETHOD FetchMessage(nsIImapUrl* aUrl, uint32_t aAction, nsIMsgFolder* aFolder, nsIImapMessageSink* aSink,
                          nsIMsgWindow* aMsgWindow, nsISupports* aConsumer, const nsACString& aIds,
                          PRBool aConvertToText, const char* aExtraHeader, nsIURI** aUrlOut) override;
  NS_IMETHOD Noop(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                  nsIURI** aUrl) override;
  // aIdsAreUids tells how to read aIds: as UIDs, which stay with a message, or as sequence
  // numbers, which IMAP shifts after an expunge. With messages 1 to 5 and number 2 expunged, the
  // old number 4 is now 3, so a list of sequence numbers must not be kept across such a change.
  NS_IMETHOD GetHeaders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                        nsIURI** aUrl, const nsACString& aIds, PRBool aIdsAreUids) override;
  // There is no aIdsAreUids here, so a caller holding sequence numbers has to translate them to
  // UIDs first.
  NS_IMETHOD GetBodyStart(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          const nsACString& aUids, int32_t aNumBytes, nsIURI** aUrl) override;
  NS_IMETHOD Expunge(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                     nsIURI** aUrl) override;
  NS_IMETHOD UpdateFolderStatus(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                nsIURI** aUrl) override;
  // IMAP hands out UIDs in ascending order within a mailbox, which is why a single number is
  // enough to separate the messages already known from later ones. The out parameter comes before
  // it, not last.
  NS_IMETHOD Biff(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI** aUrl,
                  uint32_t aUidHighWater) override;
  NS_IMETHOD DeleteMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                            nsIURI** aUrl, const nsACString& aIds, PRBool aIdsAreUids) override;
  // Takes no message list, so nothing limits it to a selection; for chosen messages use
  // DeleteMessages.
  NS_IMETHOD DeleteAllMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                               nsIURI** aUrl) override;
  // The three flag operations share one parameter list and follow the three forms of IMAP's STORE:
  // add, remove and replace. For a message with flags 0x1 and 0x4 and aFlags 0x1, adding leaves
  // both, subtracting leaves 0x4 and setting leaves 0x1 alone. Use the set form only when the
  // complete new flag set is known, since flags left out of it are lost.
  NS_IMETHOD AddMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                             nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags, PRBool aIdsAreUids) override;
  NS_IMETHOD SubtractMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                  nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags,
                                  PRBool aIdsAreUids) override;
  NS_IMETHOD SetMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                             nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags, PRBool aIdsAreUids) override;
  NS_IMETHOD DiscoverAllFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD DiscoverAllAndSubscribedFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                             nsIUrlListener* aListener, nsIURI** aUrl) override;
  // aFolderPath is byte text, unlike the UTF-16 names that the create, rename and subscribe
  // operations take, so the two kinds cannot be swapped without a conversion.
  NS_IMETHOD DiscoverChildren(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                              const nsACString& aFolderPath, nsIURI** aUrl) override;
  // aIdsAreUids and aIsMove are neighbours of the same type, so swapped arguments compile without
  // complaint and would turn a copy into a move. The listener and the URL also stand after the
  // flags here, not before the ids as in DeleteMessages.
  NS_IMETHOD OnlineMessageCopy(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, const nsACString& aIds,
                               nsIMsgFolder* aDstFolder, PRBool aIdsAreUids, PRBool aIsMove,
                               nsIUrlListener* aListener, nsIURI** aUrl, nsISupports* aCopyState,
                               nsIMsgWindow* aMsgWindow) override;
  // Here too two PRBool parameters stand side by side and the compiler cannot tell them apart.
  // aMessageId describes the one message in aFile, whereas the aIds of the copy operation can name
  // several.
  NS_IMETHOD AppendMessageFromFile(nsIEventTarget* aEventTarget, nsIFile* aFile, nsIMsgFolder* aDstFolder,
                                   const nsACString& aMessageId, PRBool aIdsAreUids, PRBool aInSelectedState,
                                   nsIUrlListener* aListener, nsIURI** aUrl, nsISupports* aCopyState,
                                   nsIMsgWindow* aMsgWindow) override;
  // Has neither an event target nor a URL result, so aListener is the caller's one way in this
  // signature to learn how the download ended; the return value can only report on the start.
  NS_IMETHOD DownloadMessagesForOffline(const nsACString& aIds, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                        nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD MoveFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDstFolder,
                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  // aLeafName is the last part of the name, not a path, and is UTF-16 text. It should be passed as
  // the user typed it: text already in modified UTF-7 would be encoded again, as "R&D" gives
  // "R&-D" and a second pass gives "R&--D".
  NS_IMETHOD RenameLeaf(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, const nsAString& aLeafName,
                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD DeleteFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  NS_IMETHOD CreateFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent, const nsAString& aLeafName,
                          nsIUrlListener* aListener, nsIURI** aUrl) override;
  NS_IMETHOD ListFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                        nsIURI** aUrl) override;
  NS_IMETHOD SubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, const nsAString& aName,
                             nsIUrlListener* aListener, nsIURI** aUrl) override;
  NS_IMETHOD UnsubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, const nsAString& aName,
                               nsIUrlListener* aListener, nsIURI** aUrl) override;
  NS_IMETHOD EnsureFolderExists(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent, const nsAString& aLeafName,
                                nsIUrlListener* aListener, nsIURI** aUrl) override;
  NS_IMETHOD RefreshFolderUrls(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                               nsIMsgWindow* aMsgWindow, nsIURI** aUrl) override;
  // aCommand and aUids are both byte strings in a row, so their order needs care. With no listener
  // parameter, a caller that wants to hear of the end has to work with the URL returned in aUrl.
  NS_IMETHOD IssueCommandOnMsgs(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                const nsACString& aCommand, const nsACString& aUids, nsIURI** aUrl) override;
  NS_IMETHOD FetchCustomMsgAttribute(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                     const nsACString& aAttribute, const nsACString& aUids, nsIURI** aUrl) override;
  // Additions and removals travel in one call, and the two lists have the same type: swapping them
  // would remove what was to be added.
  NS_IMETHOD StoreCustomKeywords(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                 const nsACString& aFlagsToAdd, const nsACString& aFlagsToSubtract,
                                 const nsACString& aUids, nsIURI** aUrl) override;
  // Works on a server and not on a folder, so it can be asked for before a folder is at hand. It
  // returns neither a URL nor takes a listener.
  NS_IMETHOD GetListOfFoldersOnServer(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetListOfFoldersWithPath(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow,
                                      const nsACString& aFolderPath) override;
  // The caller gets its own reference, apart from the one the service holds in mCacheSession.
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) override;

  // nsIMsgProtocolInfo
  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD GetServerIID(nsIID** aIID) override;
  NS_IMETHOD GetRequiresUsername(PRBool* aValue) override;
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* aValue) override;
  NS_IMETHOD GetCanDelete(PRBool* aValue) override;
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* aValue) override;
  NS_IMETHOD GetCanDuplicate(PRBool* aValue) override;
  // The port depends on aIsSecure because IMAP has two registered ones, 143 for connections that
  // start in plain text and 993 for those under TLS from the first byte.
  NS_IMETHOD GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) override;
  NS_IMETHOD GetCanGetMessages(PRBool* aValue) override;
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* aValue) override;
  NS_IMETHOD GetDefaultDoBiff(PRBool* aValue) override;
  NS_IMETHOD GetShowComposeMsgLink(PRBool* aValue) override;
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* aValue) override;

  // nsIMsgMessageService: "imap-message:" URIs ("#" and the key) become
  // fetch URLs, shown, copied, saved or streamed.
  NS_IMETHOD CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) override;
  // Takes raw keys with their folder instead of message URIs. aKeys carries no length of its own,
  // so aNumKeys must not exceed the number of elements behind it.
  NS_IMETHOD CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aSrcFolder,
                          nsIStreamListener* aCopyListener, PRBool aMoveMessage, nsIUrlListener* aUrlListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aURL) override;
  NS_IMETHOD DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener, const char* aCharsetOverride, nsIURI** aURL) override;
  NS_IMETHOD OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                            const char* aMessageUri, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener) override;
  // The out parameter is not near the end here: aCanonicalLineEnding and the window follow it,
  // unlike in CopyMessage or DisplayMessage.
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

  // nsIMsgMessageFetchPartService: one part of a message ("part=" behind
  // the key) for a display.
  NS_IMETHOD FetchMimePart(nsIURI* aURI, const char* aMessageURI, nsISupports* aDisplayConsumer,
                           nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIURI** aURL) override;
  // nsIContentHandler: an "x-application-imapfolder" load opens the folder
  // in a mail window.
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) override;
  // The folder, the key (also as text) and the part options of a message URI.
  static nsresult ResolveMessageUri(const char* aUri, nsIMsgFolder** aFolder, nsACString& aKey,
                                    nsACString* aPart = nullptr);

  // nsIProtocolHandler: "imap" URLs typed or followed by the user. Every
  // URL made here counts as a link, whose actions the channel limits.
  NS_DECL_NSIPROTOCOLHANDLER

  // Runs a URL on its server's connections; offline only fetches and
  // saves go on (0x80550014 for the rest).
  static nsresult GetImapConnectionAndLoadUrl(nsIEventTarget* aEventTarget, nsIImapUrl* aUrl,
                                              nsISupports* aConsumer, nsIURI** aResult);
  // "imap://" user "@" host ":" port of the folder's server, the URL made
  // with it and the folder's delimiter ('^' when unknown).
  static nsresult StartImapUrl(const nsACString& aMessageUri, nsIImapUrl** aUrl, nsIMsgFolder* aFolder,
                               nsIUrlListener* aListener, nsACString& aText, char& aDelimiter);
  // Connections report back from their own thread through these sinks, by way of the proxies in
  // nsImapSinkProxies.cpp. The sinks therefore have to be on the URL before it is handed to a
  // connection.
  static nsresult AttachUrlSinks(nsIMsgFolder* aFolder, nsIImapUrl* aUrl);
  // The folder's name as URLs carry it: '/' as '^' and '^' doubled for a
  // delimiter other than '/', path-escaped.
  static nsresult GetFolderUrlName(nsIMsgFolder* aFolder, nsACString& aName);
  // A new name from the user: modified UTF-7, path-escaped.
  static nsresult ConvertNewName(const nsAString& aName, nsACString& aResult);

  // Process-wide parts-on-demand settings, read at the first construction.
  static bool sMimePartsOnDemand;
  // Like sMimePartsOnDemand, this static needs one definition in a source file. Both are plain
  // variables without a lock, so they belong to the main thread.
  static int32_t sMimePartsOnDemandThreshold;

 private:
  // Private, so that an instance can be neither placed on the stack nor deleted directly; Release
  // does the deleting when the last reference goes.
  ~nsImapService() = default;
  // Null until a session is stored, and released with the service.
  nsCOMPtr<nsICacheSession> mCacheSession;
  // This belongs to the service and not to a URL, so a value set for one message is seen by the
  // calls that follow on the same object until it is set back.
  bool mPrinting = false;
  nsresult FetchMessagePart(nsIImapUrl* aUrl, uint32_t aAction, nsIMsgFolder* aFolder, nsIImapMessageSink* aSink,
                            nsIURI** aURL, nsISupports* aConsumer, const nsACString& aIds, const nsACString& aPart);
  // A stream listener consumer reads the URL through a channel of this
  // service, the converter in front when asked.
  nsresult FollowFolderLink(nsIImapUrl* aUrl);
  // The account's server of a URL (a link may leave out the user), the
  // folder name it names and that folder when the account holds it.
  static nsresult ServerFromUrl(nsIMsgMailNewsUrl* aUrl, nsIMsgIncomingServer** aServer, std::string& aFolderName,
                                nsImapMailFolder** aFolder);
  // Wants a real nsIStreamListener, while the public operations accept any nsISupports as
  // consumer, so the caller has to query for the interface first and come here only when that
  // succeeds.
  nsresult OpenThroughChannel(nsIImapUrl* aUrl, nsIStreamListener* aListener, bool aConvert);
  // Its outputs are those of ResolveMessageUri and StartImapUrl together, so one call leads from a
  // message URI to a URL whose text is ready for the operation's own tail. aPart may stay null
  // when the caller has no use for the part options.
  nsresult MessageUrl(const char* aUri, nsIUrlListener* aListener, nsIImapUrl** aUrl, nsIMsgFolder** aFolder,
                      nsACString& aKey, nsACString& aText, char& aDelimiter, nsACString* aPart = nullptr);
  // For operations whose text needs no more than a fixed command; RunText takes a tail composed by
  // the caller instead.
  nsresult RunFolderCommand(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                            const char* aCommand, uint32_t aAction, nsIMsgWindow* aMsgWindow, nsIURI** aUrl);
  nsresult RunText(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                   uint32_t aAction, const std::string& aTail, nsIMsgWindow* aMsgWindow, bool aUpdating,
                   nsIURI** aUrl);
  // aVerb is what separates the add, subtract and set operations, whose other parameters are the
  // same.
  nsresult ChangeMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                              nsIURI** aUrl, const nsACString& aIds, const char* aVerb, uint32_t aFlags,
                              PRBool aIdsAreUids);
  // Subscribing and unsubscribing differ in aCommand alone.
  nsresult ChangeSubscription(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, const nsAString& aName,
                              const char* aCommand, nsIUrlListener* aListener, nsIURI** aUrl);
};
