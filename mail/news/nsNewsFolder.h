// A newsgroup folder, and the news server's root folder: its name on the
// wire and the credentials kept for it in the password store.
#pragma once

#include <memory>

#include "nsIMsgDatabase.h"
#include "nsIMsgNewsFolder.h"
#include "nsIOutputStream.h"
#include "nsMsgDBFolder.h"
#include "nsMsgFilterCore.h"
#include "nsMsgKeySet.h"

#define NS_NEWSFOLDERRESOURCE_CID {0x2b40c57e, 0x9d13, 0x4f2a, {0x86, 0x0b, 0x7c, 0x31, 0xe5, 0x4a, 0x92, 0xd8}}

class nsNewsFolder final : public nsMsgDBFolder, public nsIMsgNewsFolder {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsNewsFolder() = default;

  // nsIMsgNewsFolder
  NS_IMETHOD GetAsciiName(nsACString& aName) override;
  NS_IMETHOD GetGroupUsername(nsACString& aUsername) override;
  NS_IMETHOD GetGroupPassword(nsACString& aPassword) override;
  NS_IMETHOD GetGroupUsernameWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aUsername) override;
  NS_IMETHOD GetGroupPasswordWithUI(const nsAString& aText, const nsAString& aTitle, nsIMsgWindow* aWindow,
                                    nsACString& aPassword) override;
  NS_IMETHOD ForgetGroupUsername() override;
  NS_IMETHOD ForgetGroupPassword() override;
  NS_IMETHOD GetMessageIdForKey(nsMsgKey aKey, nsACString& aMessageId) override;
  NS_IMETHOD RemoveMessage(nsMsgKey aKey) override;
  NS_IMETHOD NotifyDownloadedLine(const char* aData, uint32_t aLength, nsMsgKey aKey) override;
  NS_IMETHOD NotifyDownloadEnded(nsMsgKey aKey, nsresult aStatus) override;
  NS_IMETHOD UpdateSummaryFromNNTPInfo(int32_t aOldest, int32_t aYoungest, int32_t aTotal) override;
  NS_IMETHOD GetSaveArticleOffline(PRBool* aSave) override;
  NS_IMETHOD SetSaveArticleOffline(PRBool aSave) override;
  NS_IMETHOD GetOptionLines(nsACString& aLines) override;
  NS_IMETHOD GetUnsubscribedNewsgroupLines(nsACString& aLines) override;
  NS_IMETHOD GetNewsrcLine(nsACString& aLine) override;
  NS_IMETHOD CancelComplete() override;
  NS_IMETHOD CancelFailed() override;
  NS_IMETHOD AddNewsgroup(const nsACString& aName, const nsACString& aReadSet, nsIMsgNewsFolder** aFolder) override;
  NS_IMETHOD SetReadSetFromStr(const nsACString& aReadSet) override;
  NS_IMETHOD SetNewsrcHasChanged(PRBool aChanged) override;
  NS_IMETHOD MoveFolder(nsIMsgFolder* aFolder, nsIMsgFolder* aReference, int32_t aOrientation) override;
  NS_IMETHOD GetNewsMessages(nsIMsgWindow* aWindow) override;
  NS_IMETHOD NotifyFinishedDownloadinghdrs() override;

  // nsIMsgFolder
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** aSubFolders) override;
  NS_IMETHOD GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetCanSubscribe(PRBool* aResult) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanDeleteMessages(PRBool* aResult) override;
  NS_IMETHOD GetCanCreateSubfolders(PRBool* aResult) override;
  NS_IMETHOD GetCanRename(PRBool* aResult) override;
  NS_IMETHOD GetCanCompact(PRBool* aResult) override;
  NS_IMETHOD CreateSubfolder(const nsAString& aName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD Delete() override;
  NS_IMETHOD Rename(const nsAString& aName, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetDeletable(PRBool* aResult) override;
  NS_IMETHOD GetRequiresCleanup(PRBool* aResult) override;
  NS_IMETHOD GetSizeOnDisk(uint32_t* aSize) override;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) override;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) override;
  NS_IMETHOD GetSortOrder(int32_t* aOrder) override;
  NS_IMETHOD SetSortOrder(int32_t aOrder) override;
  NS_IMETHOD GetAbbreviatedName(nsAString& aName) override;
  NS_IMETHOD Shutdown(PRBool aShutdownChildren) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  NS_IMETHOD GetFolderURL(nsACString& aURL) override;
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) override;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aFilterList) override;
  NS_IMETHOD UpdateFolder(nsIMsgWindow* aWindow) override;
  NS_IMETHOD DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) override;
  NS_IMETHOD DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) override;

  // One newsrc line; false when it could not be kept.
  bool ReadNewsrcLine(const nsACString& aLine);
  // The abbreviation of aName keeping its last aFullWords components whole.
  static void ShortenGroupName(const nsAString& aName, int32_t aFullWords, nsAString& aShort);

  // The password store's key of a credential of the group at aUri:
  // "username" or "password".
  nsresult SignonUrlForGroup(const nsACString& aUri, const char* aKind, nsACString& aSpec);
  // Keeps aValue in the password store under this folder's key of aKind.
  nsresult StoreCredential(const char* aKind, const nsACString& aValue);

 protected:
  nsresult GetIncomingServerType(nsACString& aType) override;
  nsresult GetDatabase(nsIMsgWindow* aMsgWindow) override;
  nsresult CreateBaseMessageURI(const nsACString& aURI) override;

 private:
  ~nsNewsFolder() override = default;
  nsresult Credential(const char* aKind, nsCString& aStored, nsACString& aValue);
  nsresult Forget(const char* aKind, nsCString& aStored);
  nsresult LoadNewsrcGroups();
  nsresult FetchNewHeaders(nsIMsgWindow* aWindow, bool aGetOld, nsIUrlListener* aListener);
  void KeepOptionLine(const nsACString& aLine);
  void KeepUnsubscribedLine(const nsACString& aName, const nsACString& aReadSet);
  // The offline copy of the article under aKey: begun at its first line,
  // kept only when it ended whole.
  nsresult StartOfflineArticle(nsMsgKey aKey);
  void EndOfflineArticle(bool aWhole);
  // True unless the article is offline already or past the server's
  // offline size limit.
  bool FitsDownloadCriteria(nsIMsgDBHdr* aHeader);
  nsresult DownloadKeys(const nsMsgKeyArray& aKeys, nsIMsgWindow* aWindow, nsIUrlListener* aListener);

  nsCString mGroupUsername;
  nsCString mGroupPassword;
  PRBool mSaveArticleOffline = PR_FALSE;
  bool mInitialized = false;
  // A newsrc that was there but could not be read whole: writing now
  // would lose what was not read.
  nsresult mNewsrcReadStatus = NS_OK;
  nsCString mOptionLines;
  nsCString mUnsubscribedLines;
  std::unique_ptr<nsMsgKeySet> mReadSet;
  int32_t mSortOrder = 0;
  nsCOMPtr<nsIMsgFilterList> mFilterList;  // a group's own, from its file + ".dat"
  nsCOMPtr<nsIOutputStream> mOfflineStream;
  nsMsgKey mOfflineKey = nsMsgKey_None;
  int64_t mOfflineStart = 0;
  uint32_t mOfflineLines = 0;
};
