// The IMAP service: every folder or message operation of an IMAP account
// as an "imap://" URL handed to its server's connection cache. Main
// thread only. aEventTarget is the thread a new connection reports to
// (the caller's); aUrl, when given, receives the URL made (may be null).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares the service that turns folder and message operations into IMAP URLs, and a small
// interface from which it reads a folder's server-side name. Most operations take the target
// thread, the folder, a listener and an optional place for the URL. Starting and finishing are
// separate: the returned status covers the start, and the listener hears how the operation ended.
// Message ids travel as text, and a flag beside them tells UIDs from sequence numbers where both
// are allowed.
class nsIEventTarget;
class nsIFile;
class nsIImapMessageSink;
class nsIImapUrl;
class nsICacheSession;
class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IIMAPSERVICE_IID {0x6a1f7c35, 0x0b2e, 0x4d4c, {0x8e, 0x61, 0x3f, 0x9c, 0x27, 0xa0, 0x51, 0x6d}}
// Callers look the service up by this string with do_GetService, so a mismatch shows up at run
// time as a null service and not as a build error.
#define NS_IMAPSERVICE_CONTRACTID "@zoduvid.ezu/messenger/imapservice;1"
#define NS_IMAPSERVICE_CID {0x3d0c1f52, 0x7a8e, 0x4c1b, {0xb2, 0x93, 0x5e, 0x4d, 0x60, 0x1a, 0xc7, 0x08}}

// The delimiter and the server's name of an IMAP folder, as the service
// writes them into URLs. A folder without it is written with the unknown
// delimiter '^' and the name its URI gives.
#define NS_IIMAPFOLDERNAMES_IID {0x0c6e92d4, 0x51b3, 0x4b7e, {0x9a, 0x2f, 0x44, 0x18, 0xd0, 0x6b, 0xe3, 0x7c}}
class nsIImapFolderNames : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPFOLDERNAMES_IID)
  NS_IMETHOD GetHierarchyDelimiter(char* aDelimiter) = 0;
  // This is the server's spelling, which can differ from the name shown to the user. In modified
  // UTF-7 a folder "Café" is "Caf&AOk-" on the server.
  NS_IMETHOD GetOnlineName(nsACString& aName) = 0;
};

// NS_OK from an operation is not its result. The server can still refuse later, so a caller that
// depends on the outcome has to wait for its listener before it looks at folders or messages.
class nsIImapService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPSERVICE_IID)
  NS_IMETHOD SelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  NS_IMETHOD LiteSelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                              nsIURI** aUrl) = 0;
  // A fetch URL for the ids (UIDs) behind the URL's common start, handed to
  // a document shell, a stream listener (through the service's channel,
  // converted for display when asked) or a connection.
  NS_IMETHOD FetchMessage(nsIImapUrl* aUrl, uint32_t aAction, nsIMsgFolder* aFolder, nsIImapMessageSink* aSink,
                          nsIMsgWindow* aMsgWindow, nsISupports* aConsumer, const nsACString& aIds,
                          PRBool aConvertToText, const char* aExtraHeader, nsIURI** aUrlOut) = 0;
  NS_IMETHOD Noop(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  // With aIdsAreUids true the ids stay tied to their messages. Sequence numbers shift: once
  // message 2 is expunged, the old message 3 answers to 2, so a stored sequence number can point
  // at another message.
  NS_IMETHOD GetHeaders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                        nsIURI** aUrl, const nsACString& aIds, PRBool aIdsAreUids) = 0;
  NS_IMETHOD GetBodyStart(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          const nsACString& aUids, int32_t aNumBytes, nsIURI** aUrl) = 0;
  // Takes no ids, because IMAP's EXPUNGE works on the whole selected folder: every message marked
  // deleted there goes for good, including ones marked by another client.
  NS_IMETHOD Expunge(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                     nsIURI** aUrl) = 0;
  NS_IMETHOD UpdateFolderStatus(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                nsIURI** aUrl) = 0;
  NS_IMETHOD Biff(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI** aUrl,
                  uint32_t aUidHighWater) = 0;
  NS_IMETHOD DeleteMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                            nsIURI** aUrl, const nsACString& aIds, PRBool aIdsAreUids) = 0;
  NS_IMETHOD DeleteAllMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                               nsIURI** aUrl) = 0;
  // The three flag operations differ as IMAP's STORE forms do. For a message that is already seen,
  // adding "flagged" leaves it seen and flagged, subtracting "seen" clears just that flag, and
  // setting "flagged" replaces the whole set, so "seen" is lost.
  NS_IMETHOD AddMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                             nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags, PRBool aIdsAreUids) = 0;
  NS_IMETHOD SubtractMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                  nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags, PRBool aIdsAreUids) = 0;
  NS_IMETHOD SetMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                             nsIURI** aUrl, const nsACString& aIds, uint32_t aFlags, PRBool aIdsAreUids) = 0;
  // The folder tests pass the account's root folder, with null for the window and the URL.
  // Mailboxes created by another client become visible in the folder tree after such a run.
  NS_IMETHOD DiscoverAllFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  NS_IMETHOD DiscoverAllAndSubscribedFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                             nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  NS_IMETHOD DiscoverChildren(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                              const nsACString& aFolderPath, nsIURI** aUrl) = 0;
  // IMAP's COPY works inside one account, so both folders must belong to the same server. A copy
  // between accounts has to download each message and append it on the other side.
  NS_IMETHOD OnlineMessageCopy(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, const nsACString& aIds,
                               nsIMsgFolder* aDstFolder, PRBool aIdsAreUids, PRBool aIsMove,
                               nsIUrlListener* aListener, nsIURI** aUrl, nsISupports* aCopyState,
                               nsIMsgWindow* aMsgWindow) = 0;
  // The message file appended to the folder; in the selected state the
  // message it replaces (a draft) is named by its id.
  NS_IMETHOD AppendMessageFromFile(nsIEventTarget* aEventTarget, nsIFile* aFile, nsIMsgFolder* aDstFolder,
                                   const nsACString& aMessageId, PRBool aIdsAreUids, PRBool aInSelectedState,
                                   nsIUrlListener* aListener, nsIURI** aUrl, nsISupports* aCopyState,
                                   nsIMsgWindow* aMsgWindow) = 0;
  // Has neither a target thread nor a URL result, so aListener is the caller's one way to learn of
  // the end.
  NS_IMETHOD DownloadMessagesForOffline(const nsACString& aIds, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                        nsIMsgWindow* aMsgWindow) = 0;
  // A move on the server is a rename, which takes the child folders along and cannot cross
  // accounts. The server may refuse it after this call has returned NS_OK, for example when
  // another client has meanwhile created the same name in the destination.
  NS_IMETHOD MoveFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDstFolder,
                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  // aLeafName is the last part of the path alone, in UTF-16. The parent stays the same; changing
  // it is MoveFolder's work.
  NS_IMETHOD RenameLeaf(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder, const nsAString& aLeafName,
                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  // Child folders go with the folder. This has to work even when a cached connection has one of
  // those children selected, since a server may drop a connection whose selected folder is
  // deleted.
  NS_IMETHOD DeleteFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  NS_IMETHOD CreateFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent, const nsAString& aLeafName,
                          nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  NS_IMETHOD ListFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                        nsIURI** aUrl) = 0;
  NS_IMETHOD SubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, const nsAString& aName,
                             nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  NS_IMETHOD UnsubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, const nsAString& aName,
                               nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  NS_IMETHOD EnsureFolderExists(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent, const nsAString& aLeafName,
                                nsIUrlListener* aListener, nsIURI** aUrl) = 0;
  NS_IMETHOD RefreshFolderUrls(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                               nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  // This and the next two operations have no listener parameter. A caller that wants to know the
  // end needs the URL returned in aUrl.
  NS_IMETHOD IssueCommandOnMsgs(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                const nsACString& aCommand, const nsACString& aUids, nsIURI** aUrl) = 0;
  NS_IMETHOD FetchCustomMsgAttribute(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                     const nsACString& aAttribute, const nsACString& aUids, nsIURI** aUrl) = 0;
  // Keywords to add and keywords to remove travel in one request for the same UIDs, so a swap of
  // two keywords needs a single call.
  NS_IMETHOD StoreCustomKeywords(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                 const nsACString& aFlagsToAdd, const nsACString& aFlagsToSubtract,
                                 const nsACString& aUids, nsIURI** aUrl) = 0;
  // Takes the server and not a folder, and gives back no URL.
  NS_IMETHOD GetListOfFoldersOnServer(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetListOfFoldersWithPath(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow,
                                      const nsACString& aFolderPath) = 0;
  // The memory cache session "IMAP-memory-only" of fetched messages, made
  // on first use and kept.
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) = 0;
};
