// A news account's server: its preferences, the connections it keeps
// and the flag state of its credentials.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "nsCOMPtr.h"
#include "nsINNTPProtocol.h"
#include "nsILocalFile.h"
#include "nsINntpIncomingServer.h"
#include "nsITimer.h"
#include "nsISubscribableServer.h"
#include "nsIAtom.h"
#include "nsITreeBoxObject.h"
#include "nsITreeSelection.h"
#include "nsITreeView.h"
#include "nsIUrlListener.h"
#include "nsMsgIncomingServer.h"

class nsNNTPProtocol;

#define NS_NNTPINCOMINGSERVER_CID {0x6ff28d0a, 0x2bb0, 0x4b4f, {0x9a, 0x57, 0x4c, 0x8e, 0x13, 0xd2, 0x0f, 0x65}}

class nsNntpIncomingServer final : public nsMsgIncomingServer,
                                   public nsINntpIncomingServer,
                                   public nsIUrlListener,
                                   public nsISubscribableServer,
                                   public nsITreeView {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsNntpIncomingServer();

  // nsIMsgIncomingServer
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD Shutdown() override;
  NS_IMETHOD OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) override;

  // nsINntpIncomingServer
  NS_IMETHOD GetAlwaysAuthenticate(PRBool* aAlways) override;
  NS_IMETHOD SetPostingAllowed(PRBool aAllowed) override;
  NS_IMETHOD GetFlagState(PRBool* aState) override;
  NS_IMETHOD SetFlagState(PRBool aState) override;
  NS_IMETHOD GetMaxArticles(int32_t* aMax) override;
  NS_IMETHOD AddNewsgroupToList(const char* aName) override;
  NS_IMETHOD FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) override;
  NS_IMETHOD ContainsNewsgroup(const nsACString& aName, PRBool* aContains) override;
  NS_IMETHOD SubscribeToNewsgroup(const nsACString& aName) override;
  NS_IMETHOD QueryExtension(const char* aExtension, PRBool* aHas) override;
  NS_IMETHOD GetLastUpdatedTime(uint32_t* aTime) override;
  NS_IMETHOD RemoveConnection(nsINNTPProtocol* aConnection) override;
  NS_IMETHOD GroupNotFound(nsIMsgWindow* aWindow, const nsAString& aName, PRBool aOpening) override;
  NS_IMETHOD StartGroupCountsUpdate(int32_t* aTotal) override;
  NS_IMETHOD GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) override;
  NS_IMETHOD DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast,
                                    int32_t aCount) override;
  NS_IMETHOD GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow, nsINNTPProtocol** aConnection) override;
  NS_IMETHOD CloseCachedConnections() override;
  NS_IMETHOD GetNewsrcFilePath(nsILocalFile** aFile) override;
  NS_IMETHOD SetNewsrcFilePath(nsILocalFile* aFile) override;
  NS_IMETHOD GetNewsrcRootPath(nsILocalFile** aDir) override;
  NS_IMETHOD SetNewsrcRootPath(nsILocalFile* aDir) override;
  NS_IMETHOD AddNewsgroup(const nsAString& aName) override;
  NS_IMETHOD RemoveNewsgroup(const nsAString& aName) override;
  NS_IMETHOD WriteNewsrcFile() override;
  NS_IMETHOD GetNewsrcHasChanged(PRBool* aChanged) override;
  NS_IMETHOD SetNewsrcHasChanged(PRBool aChanged) override;
  NS_IMETHOD GetNotifyOn(PRBool* aValue) override;
  NS_IMETHOD SetNotifyOn(PRBool aValue) override;
  NS_IMETHOD SetMaxArticles(int32_t aValue) override;
  NS_IMETHOD GetMarkOldRead(PRBool* aValue) override;
  NS_IMETHOD SetMarkOldRead(PRBool aValue) override;
  NS_IMETHOD GetAbbreviate(PRBool* aValue) override;
  NS_IMETHOD SetAbbreviate(PRBool aValue) override;
  NS_IMETHOD GetSingleSignon(PRBool* aValue) override;
  NS_IMETHOD SetSingleSignon(PRBool aValue) override;
  NS_IMETHOD SetAlwaysAuthenticate(PRBool aValue) override;
  NS_IMETHOD GetMaximumConnectionsNumber(int32_t* aValue) override;
  NS_IMETHOD SetMaximumConnectionsNumber(int32_t aValue) override;
  NS_IMETHOD GetCharset(nsACString& aCharset) override;
  NS_IMETHOD SetCharset(const nsACString& aCharset) override;
  NS_IMETHOD GetPostingAllowed(PRBool* aAllowed) override;
  NS_IMETHOD GetSupportsExtensions(PRBool* aValue) override;
  NS_IMETHOD SetSupportsExtensions(PRBool aValue) override;
  NS_IMETHOD AddExtension(const char* aExtension) override;
  NS_IMETHOD SetLastUpdatedTime(uint32_t aTime) override;
  NS_IMETHOD AddPropertyForGet(const char* aName, const char* aValue) override;
  NS_IMETHOD QueryPropertyForGet(const char* aName, nsACString& aValue) override;
  NS_IMETHOD AddSearchableGroup(const nsAString& aName) override;
  NS_IMETHOD QuerySearchableGroup(const nsAString& aName, PRBool* aValue) override;
  NS_IMETHOD AddSearchableHeader(const char* aHeader) override;
  NS_IMETHOD QuerySearchableHeader(const char* aHeader, PRBool* aValue) override;
  NS_IMETHOD GetFirstGroupNeedingExtraInfo(nsACString& aName) override;
  NS_IMETHOD SetGroupNeedsExtraInfo(const nsACString& aName, PRBool aNeeds) override;
  NS_IMETHOD SetPrettyNameForGroup(const nsACString& aName, const nsACString& aPrettyName) override;

  // nsIUrlListener: the group list a populate asked for.
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  // nsISubscribableServer, over the subscribable server's tree.
  NS_IMETHOD GetSubscribeListener(nsISubscribeListener** aListener) override;
  NS_IMETHOD SetSubscribeListener(nsISubscribeListener* aListener) override;
  NS_IMETHOD GetDelimiter(char* aDelimiter) override;
  NS_IMETHOD SetDelimiter(char aDelimiter) override;
  NS_IMETHOD StartPopulating(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, PRBool aGetOnlyNew) override;
  NS_IMETHOD StartPopulatingWithUri(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, const char* aURI) override;
  NS_IMETHOD StopPopulating(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SetState(const nsACString& aPath, PRBool aState, PRBool* aStateChanged) override;
  NS_IMETHOD SubscribeCleanup() override;
  NS_IMETHOD Subscribe(const PRUnichar* aName) override;
  NS_IMETHOD Unsubscribe(const PRUnichar* aName) override;
  NS_IMETHOD CommitSubscribeChanges() override;
  NS_IMETHOD SetIncomingServer(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                   PRBool aChangeIfExists) override;
  NS_IMETHOD SetAsSubscribed(const nsACString& aPath) override;
  NS_IMETHOD UpdateSubscribed() override;
  NS_IMETHOD SetShowFullName(PRBool aShowFullName) override;
  NS_IMETHOD HasChildren(const nsACString& aPath, PRBool* aHasChildren) override;
  NS_IMETHOD IsSubscribed(const nsACString& aPath, PRBool* aIsSubscribed) override;
  NS_IMETHOD IsSubscribable(const nsACString& aPath, PRBool* aIsSubscribable) override;
  NS_IMETHOD GetLeafName(const nsACString& aPath, nsAString& aLeafName) override;
  NS_IMETHOD GetChildren(const nsACString& aPath, nsISimpleEnumerator** aChildren) override;
  NS_IMETHOD GetFirstChildURI(const nsACString& aPath, nsACString& aURI) override;
  NS_IMETHOD SetSearchValue(const nsAString& aSearchValue) override;
  NS_IMETHOD GetSupportsSubscribeSearch(PRBool* aSupports) override;

  // The flat list of the groups holding the search value, for the
  // subscribe dialog's tree.
  NS_DECL_NSITREEVIEW

  // "hostinfo.dat": the server's whole group list, written when it
  // changed; a failure keeps the old file.
  nsresult WriteHostInfoFile();
  const std::vector<nsCString>& SearchResultsForTesting() const { return mSearchResults; }
  // How the last populate's group list ended (a failure keeps the cached
  // "hostinfo.dat").
  nsresult LastPopulateStatus() const { return mPopulateStatus; }

  // nsIMsgIncomingServer overrides.
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override;
  NS_IMETHOD GetAllowsSpecialFoldersUsage(PRBool* aValue) override;
  NS_IMETHOD GetCanCreateFolders(PRBool* aValue) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aValue) override;
  NS_IMETHOD GetFilterScope(int32_t* aScope) override;
  NS_IMETHOD GetSearchScope(int32_t* aScope) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD ForgetPassword() override;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) override;

  // The newsrc is written this often while the program runs.
  static const uint32_t kNewsrcSaveMs = 300000;

  // Seconds an idle connection is kept.
  static const int64_t kIdleSeconds = 170;
  size_t ConnectionCountForTesting() const { return mConnections.size(); }

 private:
  ~nsNntpIncomingServer() override;
  nsresult EnsureSaveTimer();
  void EnsureGroupsRead();
  nsresult EnsureInner();
  nsresult HostInfoFile(nsILocalFile** aFile);
  // The whole file into the tree, or only what precedes its groups.
  nsresult LoadHostInfoFile(bool aHeaderOnly);

  std::vector<nsCOMPtr<nsINNTPProtocol>> mConnections;
  std::vector<nsCOMPtr<nsIMsgNewsFolder>> mGroupsNeedingCounts;
  std::vector<nsCString> mSubscribedNewsgroups;  // UTF-8
  nsCOMPtr<nsILocalFile> mNewsrcFile;
  nsCOMPtr<nsITimer> mNewsrcSaveTimer;
  bool mNewsrcHasChanged = false;

  // The subscribe tree and what it was given.
  nsCOMPtr<nsISubscribableServer> mInner;
  nsCOMPtr<nsIMsgWindow> mPopulateWindow;
  nsresult mPopulateStatus = NS_OK;
  std::vector<nsCString> mGroupsOnServer;
  std::unordered_set<std::string> mGroupsOnServerSet;
  std::vector<nsCString> mMarkedSubscribed;
  std::vector<nsCString> mSearchResults;
  nsString mSearchValue;
  bool mSearchResultSortDescending = false;
  nsCOMPtr<nsITreeBoxObject> mTree;
  nsCOMPtr<nsITreeSelection> mTreeSelection;
  nsCOMPtr<nsIAtom> mSubscribedAtom;
  nsCOMPtr<nsIAtom> mNntpAtom;
  // The search result shown in aRow, or null outside the list.
  const nsCString* SearchResultAt(int32_t aRow) const;
  bool mGetOnlyNew = false;
  bool mGroupsFromCache = false;
  bool mHostInfoChanged = false;
  bool mInGroupsSection = false;
  int64_t mFirstNewDate = 0;
  uint32_t mUniqueId = 0;
  uint32_t mLastGroupDate = 0;
  uint32_t mVersion = 0;
  bool mFlagState = false;
  bool mPostingAllowed = true;
};
