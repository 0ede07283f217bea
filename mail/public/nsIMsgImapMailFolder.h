// What an IMAP folder offers beyond every folder: its mailbox state (box
// flags, online name, hierarchy delimiter, namespace), the tree and rights
// operations, flags and keywords on the server, quota. Folders that are not
// IMAP do not answer this interface. Main thread.
#pragma once
#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIImapIncomingServer;
class nsIMsgFolder;
class nsIMsgImapFolderProps;
class nsIMsgParseMailMsgState;
class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGIMAPMAILFOLDER_IID {0x9b3d6e10, 0x2a7f, 0x4e84, {0xb5, 0x1c, 0x60, 0xe2, 0x9f, 0x47, 0xd3, 0x0a}}

class nsIMsgImapMailFolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGIMAPMAILFOLDER_IID)
  NS_IMETHOD RemoveSubFolder(nsIMsgFolder* aFolder) = 0;
  // aFolderName: the child's canonical name ('/' between levels) below the root.
  NS_IMETHOD CreateClientSubfolderInfo(const nsACString& aFolderName, char aHierarchyDelimiter, int32_t aFlags,
                                       PRBool aSuppressNotification) = 0;
  NS_IMETHOD List() = 0;
  NS_IMETHOD RenameLocal(const nsACString& aNewName, nsIMsgFolder* aParent) = 0;
  NS_IMETHOD PrepareToRename() = 0;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD RecursiveCloseActiveConnections(nsIImapIncomingServer* aServer) = 0;
  NS_IMETHOD RenameClient(nsIMsgWindow* aMsgWindow, nsIMsgFolder* aMsgFolder, const nsACString& aOldName,
                          const nsACString& aNewName) = 0;
  // IMAP flag bits: 0x1 seen, 0x2 answered, 0x4 flagged, 0x8 deleted.
  NS_IMETHOD StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                            nsIUrlListener* aListener) = 0;
  NS_IMETHOD SetImapFlags(const nsACString& aUids, int32_t aFlags, nsIURI** aUrl) = 0;
  NS_IMETHOD ReplayOfflineMoveCopy(const nsMsgKey* aKeys, uint32_t aCount, PRBool aIsMove, nsIMsgFolder* aDstFolder,
                                   nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD PlaybackOfflineFolderCreate(const nsAString& aFolderName, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) = 0;
  NS_IMETHOD LiteSelect(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD FillInFolderProps(nsIMsgImapFolderProps* aProps) = 0;
  NS_IMETHOD ResetNamespaceReferences() = 0;
  NS_IMETHOD FolderPrivileges(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD FindOnlineSubFolder(const nsACString& aOnlineName, nsIMsgImapMailFolder** aResult) = 0;
  NS_IMETHOD AddFolderRights(const nsACString& aUserName, const nsACString& aRights) = 0;
  NS_IMETHOD RefreshFolderRights() = 0;
  NS_IMETHOD UpdateStatus(nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD UpdateFolderWithListener(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) = 0;
  NS_IMETHOD IssueCommandOnMsgs(const nsACString& aCommand, const nsACString& aUids, nsIMsgWindow* aMsgWindow,
                                nsIURI** aUrl) = 0;
  NS_IMETHOD FetchCustomMsgAttribute(const nsACString& aAttribute, const nsACString& aUids, nsIMsgWindow* aMsgWindow,
                                     nsIURI** aUrl) = 0;
  // Space-separated keyword lists; aUrl may be null.
  NS_IMETHOD StoreCustomKeywords(nsIMsgWindow* aWindow, const nsACString& aFlagsToAdd,
                                 const nsACString& aFlagsToRemove, const nsMsgKey* aKeys, uint32_t aCount,
                                 nsIURI** aUrl) = 0;
  NS_IMETHOD PerformBiffNotifications() = 0;
  NS_IMETHOD GetVerifiedAsOnlineFolder(PRBool* aResult) = 0;
  NS_IMETHOD SetVerifiedAsOnlineFolder(PRBool aValue) = 0;
  NS_IMETHOD GetExplicitlyVerify(PRBool* aResult) = 0;
  NS_IMETHOD SetExplicitlyVerify(PRBool aValue) = 0;
  NS_IMETHOD GetHierarchyDelimiter(char* aDelimiter) = 0;
  NS_IMETHOD SetHierarchyDelimiter(char aDelimiter) = 0;
  NS_IMETHOD GetBoxFlags(uint32_t* aBoxFlags) = 0;
  NS_IMETHOD SetBoxFlags(uint32_t aBoxFlags) = 0;
  NS_IMETHOD GetOnlineName(nsACString& aName) = 0;
  NS_IMETHOD SetOnlineName(const nsACString& aName) = 0;
  NS_IMETHOD GetIsNamespace(PRBool* aResult) = 0;
  NS_IMETHOD SetIsNamespace(PRBool aValue) = 0;
  NS_IMETHOD GetCanIOpenThisFolder(PRBool* aResult) = 0;
  NS_IMETHOD GetAdminUrl(nsACString& aUrl) = 0;
  NS_IMETHOD SetAdminUrl(const nsACString& aUrl) = 0;
  NS_IMETHOD GetHasAdminUrl(PRBool* aResult) = 0;
  NS_IMETHOD GetPerformingBiff(PRBool* aResult) = 0;
  NS_IMETHOD SetPerformingBiff(PRBool aValue) = 0;
  NS_IMETHOD GetHdrParser(nsIMsgParseMailMsgState** aParser) = 0;
  NS_IMETHOD GetImapServer(nsIImapIncomingServer** aServer) = 0;
  // Quota of the folder's root as the server last reported it, in kilobytes.
  NS_IMETHOD GetQuota(PRBool* aValid, uint32_t* aUsedKB, uint32_t* aLimitKB) = 0;
  NS_IMETHOD ChangePendingTotal(int32_t aDelta) = 0;
  NS_IMETHOD ChangePendingUnread(int32_t aDelta) = 0;
};
