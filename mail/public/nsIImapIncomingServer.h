// An IMAP incoming server: its settings, its connection cache and its
// personal filing cabinet. Declared here because the account manager
// cleans IMAP servers up on exit without linking the IMAP code.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares the IMAP side of an incoming server as an abstract interface, so callers need only this
// header and a QueryInterface, which fails for servers of other kinds. Most of it is pairs of
// getters and setters for settings. The rest acts on connections, hands URLs to them, finds or
// creates the special folders, and starts discovery, subscription and checks for new mail. Flags
// such as the shutting-down one are set from outside through the same interface.
class nsIEventTarget;
class nsIImapProtocol;
class nsIMsgFolder;
class nsIMsgWindow;
class nsIURI;

#define NS_IIMAPINCOMINGSERVER_IID {0x5b0d3e7a, 0x94c2, 0x4e61, {0xa8, 0x1f, 0x2d, 0x6c, 0x07, 0xe3, 0x9b, 0x44}}

class nsIImapIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPINCOMINGSERVER_IID)
  NS_IMETHOD GetMaximumConnectionsNumber(int32_t* aNumber) = 0;
  NS_IMETHOD SetMaximumConnectionsNumber(int32_t aNumber) = 0;
  // The limit is in minutes, so convert before comparing it with times in seconds or milliseconds.
  NS_IMETHOD GetTimeOutLimits(int32_t* aMinutes) = 0;
  NS_IMETHOD SetTimeOutLimits(int32_t aMinutes) = 0;
  NS_IMETHOD GetAdminUrl(nsACString& aUrl) = 0;
  NS_IMETHOD SetAdminUrl(const nsACString& aUrl) = 0;
  NS_IMETHOD GetServerDirectory(nsACString& aDirectory) = 0;
  NS_IMETHOD SetServerDirectory(const nsACString& aDirectory) = 0;
  NS_IMETHOD GetCapabilityPref(int32_t* aCapability) = 0;
  NS_IMETHOD SetCapabilityPref(int32_t aCapability) = 0;
  NS_IMETHOD GetCleanupInboxOnExit(PRBool* aValue) = 0;
  NS_IMETHOD SetCleanupInboxOnExit(PRBool aValue) = 0;
  NS_IMETHOD GetDeleteModel(int32_t* aModel) = 0;
  NS_IMETHOD SetDeleteModel(int32_t aModel) = 0;
  NS_IMETHOD GetDualUseFolders(PRBool* aValue) = 0;
  NS_IMETHOD SetDualUseFolders(PRBool aValue) = 0;
  NS_IMETHOD GetEmptyTrashThreshhold(int32_t* aThreshold) = 0;
  NS_IMETHOD SetEmptyTrashThreshhold(int32_t aThreshold) = 0;
  // The three namespaces are 8-bit strings, whereas the trash folder name is UTF-16, so comparing
  // the two kinds needs a conversion first.
  NS_IMETHOD GetPersonalNamespace(nsACString& aNamespace) = 0;
  NS_IMETHOD SetPersonalNamespace(const nsACString& aNamespace) = 0;
  NS_IMETHOD GetPublicNamespace(nsACString& aNamespace) = 0;
  NS_IMETHOD SetPublicNamespace(const nsACString& aNamespace) = 0;
  NS_IMETHOD GetOtherUsersNamespace(nsACString& aNamespace) = 0;
  NS_IMETHOD SetOtherUsersNamespace(const nsACString& aNamespace) = 0;
  NS_IMETHOD GetOfflineDownload(PRBool* aValue) = 0;
  NS_IMETHOD SetOfflineDownload(PRBool aValue) = 0;
  NS_IMETHOD GetOverrideNamespaces(PRBool* aValue) = 0;
  NS_IMETHOD SetOverrideNamespaces(PRBool aValue) = 0;
  NS_IMETHOD GetUsingSubscription(PRBool* aValue) = 0;
  NS_IMETHOD SetUsingSubscription(PRBool aValue) = 0;
  NS_IMETHOD GetManageMailAccountUrl(nsACString& aUrl) = 0;
  NS_IMETHOD SetManageMailAccountUrl(const nsACString& aUrl) = 0;
  NS_IMETHOD GetFetchByChunks(PRBool* aValue) = 0;
  NS_IMETHOD SetFetchByChunks(PRBool aValue) = 0;
  NS_IMETHOD GetMimePartsOnDemand(PRBool* aValue) = 0;
  NS_IMETHOD SetMimePartsOnDemand(PRBool aValue) = 0;
  NS_IMETHOD GetIsAOLServer(PRBool* aValue) = 0;
  NS_IMETHOD SetIsAOLServer(PRBool aValue) = 0;
  NS_IMETHOD GetAOLMailboxView(int32_t* aView) = 0;
  NS_IMETHOD SetAOLMailboxView(int32_t aView) = 0;
  NS_IMETHOD GetStoreReadMailInPFC(PRBool* aValue) = 0;
  NS_IMETHOD SetStoreReadMailInPFC(PRBool aValue) = 0;
  NS_IMETHOD GetStoreSentMailInPFC(PRBool* aValue) = 0;
  NS_IMETHOD SetStoreSentMailInPFC(PRBool aValue) = 0;
  NS_IMETHOD GetUseIdle(PRBool* aValue) = 0;
  NS_IMETHOD SetUseIdle(PRBool aValue) = 0;
  NS_IMETHOD GetTrashFolderName(nsAString& aName) = 0;
  NS_IMETHOD SetTrashFolderName(const nsAString& aName) = 0;
  // Tests a folder by name and needs no folder object; the answer is in aResult, not in the result
  // code.
  NS_IMETHOD GetIsPFC(const nsACString& aFolderName, PRBool* aResult) = 0;
  // With aCreateIfMissing false there may be no folder to hand back, so check the pointer as well
  // as the result code. The same holds for GetReadMailPFC and GetSentMailPFC.
  NS_IMETHOD GetPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetDownloadBodiesOnGetNewMail(PRBool* aValue) = 0;
  NS_IMETHOD SetDownloadBodiesOnGetNewMail(PRBool aValue) = 0;
  NS_IMETHOD GetAutoSyncOfflineStores(PRBool* aValue) = 0;
  NS_IMETHOD SetAutoSyncOfflineStores(PRBool aValue) = 0;
  // aEventTarget is the thread a new connection calls back on; null
  // forbids making a connection.
  NS_IMETHOD GetImapConnectionAndLoadUrl(nsIEventTarget* aEventTarget, nsIURI* aUrl, nsISupports* aConsumer) = 0;
  // Takes the connection object itself, while ResetConnection picks one by folder name and
  // CloseConnectionForFolder by folder object.
  NS_IMETHOD RemoveConnection(nsIImapProtocol* aProtocol) = 0;
  NS_IMETHOD ResetNamespaceReferences() = 0;
  // aInterrupted tells whether a load was stopped; a success code alone doesn't.
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, PRBool* aInterrupted) = 0;
  NS_IMETHOD ResetConnection(const nsACString& aFolderName) = 0;
  NS_IMETHOD CloseConnectionForFolder(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD ReDiscoverAllFolders() = 0;
  // One method serves both directions: aSubscribe false unsubscribes. The URL for the request
  // comes back in aUrl as a reference the caller releases.
  NS_IMETHOD SubscribeToFolder(const nsAString& aName, PRBool aSubscribe, nsIURI** aUrl) = 0;
  NS_IMETHOD GetReadMailPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetSentMailPFC(PRBool aCreateIfMissing, nsIMsgFolder** aFolder) = 0;
  // The last two parameters are both PRBool, so swapping them compiles; keep the order, force all
  // folders first, then biff.
  NS_IMETHOD GetNewMessagesForNonInboxFolders(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                              PRBool aForceAllFolders, PRBool aPerformingBiff) = 0;
  // This is state of a running operation rather than a setting: whoever sets it has to clear it
  // again, on failure paths too, or later readers will take the operation as still under way.
  NS_IMETHOD GetDoingLsub(PRBool* aValue) = 0;
  NS_IMETHOD SetDoingLsub(PRBool aValue) = 0;
  // The converted URI goes to a separate string, so aOriginalUri stays as it was; continue with
  // aConvertedUri.
  NS_IMETHOD GetUriWithNamespacePrefixIfNecessary(int32_t aNamespaceType, const nsACString& aOriginalUri,
                                                  nsACString& aConvertedUri) = 0;
  NS_IMETHOD GetShuttingDown(PRBool* aValue) = 0;
  NS_IMETHOD SetShuttingDown(PRBool aValue) = 0;
};
