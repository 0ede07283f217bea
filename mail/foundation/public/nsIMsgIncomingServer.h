// The incoming-server interface every account's server answers.
// Declarations only; nsMsgIncomingServer gives the base behaviour.
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsILocalFile;
class nsIMsgDownloadSettings;
class nsIMsgFilterList;
class nsIMsgFilterPlugin;
class nsIMsgFolder;
class nsIMsgFolderCache;
class nsIMsgDBHdr;
class nsIMsgRetentionSettings;
class nsIMsgWindow;
class nsISpamSettings;
class nsIUrlListener;

// Success code of GetPasswordWithUI when the user cancelled the prompt.
#define NS_MSG_PASSWORD_PROMPT_CANCELLED nsresult(0x00550001)

#define NS_IMSGINCOMINGSERVER_IID {0x15087bf7, 0xf63f, 0x42c3, {0x8f, 0x60, 0xa0, 0xcd, 0x11, 0xaa, 0xca, 0x53}}

class nsIMsgIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGINCOMINGSERVER_IID)

  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD SetKey(const nsACString& aKey) = 0;
  NS_IMETHOD GetPrettyName(nsAString& aName) = 0;
  NS_IMETHOD SetPrettyName(const nsAString& aName) = 0;
  NS_IMETHOD GetConstructedPrettyName(nsAString& aName) = 0;
  NS_IMETHOD GetHostName(nsACString& aHostName) = 0;
  NS_IMETHOD SetHostName(const nsACString& aHostName) = 0;
  NS_IMETHOD GetRealHostName(nsACString& aHostName) = 0;
  NS_IMETHOD SetRealHostName(const nsACString& aHostName) = 0;
  NS_IMETHOD GetPort(int32_t* aPort) = 0;
  NS_IMETHOD SetPort(int32_t aPort) = 0;
  NS_IMETHOD GetUsername(nsACString& aUsername) = 0;
  NS_IMETHOD SetUsername(const nsACString& aUsername) = 0;
  NS_IMETHOD GetRealUsername(nsACString& aUsername) = 0;
  NS_IMETHOD SetRealUsername(const nsACString& aUsername) = 0;
  NS_IMETHOD GetType(nsACString& aType) = 0;
  NS_IMETHOD SetType(const nsACString& aType) = 0;
  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) = 0;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) = 0;
  NS_IMETHOD OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) = 0;
  NS_IMETHOD GetRememberPassword(PRBool* aRemember) = 0;
  NS_IMETHOD SetRememberPassword(PRBool aRemember) = 0;
  NS_IMETHOD GetPassword(nsACString& aPassword) = 0;
  NS_IMETHOD SetPassword(const nsACString& aPassword) = 0;
  NS_IMETHOD GetPasswordWithUI(const nsAString& aPromptString, const nsAString& aPromptTitle,
                               nsIMsgWindow* aMsgWindow, PRBool* aOkayValue, nsACString& aPassword) = 0;
  NS_IMETHOD ForgetPassword() = 0;
  NS_IMETHOD StorePassword() = 0;
  NS_IMETHOD ForgetSessionPassword() = 0;
  NS_IMETHOD GetDownloadOnBiff(PRBool* aValue) = 0;
  NS_IMETHOD SetDownloadOnBiff(PRBool aValue) = 0;
  NS_IMETHOD GetDoBiff(PRBool* aValue) = 0;
  NS_IMETHOD SetDoBiff(PRBool aValue) = 0;
  NS_IMETHOD GetBiffMinutes(int32_t* aMinutes) = 0;
  NS_IMETHOD SetBiffMinutes(int32_t aMinutes) = 0;
  NS_IMETHOD GetBiffState(uint32_t* aState) = 0;
  NS_IMETHOD SetBiffState(uint32_t aState) = 0;
  NS_IMETHOD GetPerformingBiff(PRBool* aValue) = 0;
  NS_IMETHOD SetPerformingBiff(PRBool aValue) = 0;
  NS_IMETHOD GetLocalPath(nsILocalFile** aPath) = 0;
  NS_IMETHOD SetLocalPath(nsILocalFile* aPath) = 0;
  NS_IMETHOD GetServerURI(nsACString& aURI) = 0;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD SetRootFolder(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetServerBusy(PRBool* aBusy) = 0;
  NS_IMETHOD SetServerBusy(PRBool aBusy) = 0;
  NS_IMETHOD GetIsSecure(PRBool* aSecure) = 0;
  NS_IMETHOD SetIsSecure(PRBool aSecure) = 0;
  NS_IMETHOD GetUseSecAuth(PRBool* aValue) = 0;
  NS_IMETHOD SetUseSecAuth(PRBool aValue) = 0;
  NS_IMETHOD GetSocketType(int32_t* aType) = 0;
  NS_IMETHOD SetSocketType(int32_t aType) = 0;
  NS_IMETHOD GetLogonFallback(PRBool* aValue) = 0;
  NS_IMETHOD SetLogonFallback(PRBool aValue) = 0;
  NS_IMETHOD GetIsSecureServer(PRBool* aValue) = 0;
  NS_IMETHOD GetEmptyTrashOnExit(PRBool* aValue) = 0;
  NS_IMETHOD SetEmptyTrashOnExit(PRBool aValue) = 0;
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aList) = 0;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aList) = 0;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) = 0;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) = 0;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) = 0;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache) = 0;
  NS_IMETHOD CloseCachedConnections() = 0;
  NS_IMETHOD Shutdown() = 0;
  NS_IMETHOD GetBoolValue(const char* aName, PRBool* aValue) = 0;
  NS_IMETHOD SetBoolValue(const char* aName, PRBool aValue) = 0;
  NS_IMETHOD GetIntValue(const char* aName, int32_t* aValue) = 0;
  NS_IMETHOD SetIntValue(const char* aName, int32_t aValue) = 0;
  NS_IMETHOD GetCharValue(const char* aName, nsACString& aValue) = 0;
  NS_IMETHOD SetCharValue(const char* aName, const nsACString& aValue) = 0;
  NS_IMETHOD GetUnicharValue(const char* aName, nsAString& aValue) = 0;
  NS_IMETHOD SetUnicharValue(const char* aName, const nsAString& aValue) = 0;
  NS_IMETHOD GetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile** aFile) = 0;
  NS_IMETHOD SetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile* aFile) = 0;
  NS_IMETHOD ClearAllValues() = 0;
  NS_IMETHOD PrepareForRemoval() = 0;
  NS_IMETHOD GetValid(PRBool* aValid) = 0;
  NS_IMETHOD SetValid(PRBool aValid) = 0;
  NS_IMETHOD ToString(nsAString& aResult) = 0;
  NS_IMETHOD DisplayOfflineMsg(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD Equals(nsIMsgIncomingServer* aServer, PRBool* aResult) = 0;
  NS_IMETHOD GetDownloadMessagesAtStartup(PRBool* aValue) = 0;
  NS_IMETHOD GetCanHaveFilters(PRBool* aValue) = 0;
  NS_IMETHOD GetCanDelete(PRBool* aValue) = 0;
  NS_IMETHOD SetCanDelete(PRBool aValue) = 0;
  NS_IMETHOD GetLoginAtStartup(PRBool* aValue) = 0;
  NS_IMETHOD SetLoginAtStartup(PRBool aValue) = 0;
  NS_IMETHOD GetLimitOfflineMessageSize(PRBool* aValue) = 0;
  NS_IMETHOD SetLimitOfflineMessageSize(PRBool aValue) = 0;
  NS_IMETHOD GetMaxMessageSize(int32_t* aSize) = 0;
  NS_IMETHOD SetMaxMessageSize(int32_t aSize) = 0;
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) = 0;
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) = 0;
  NS_IMETHOD GetCanBeDefaultServer(PRBool* aValue) = 0;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) = 0;
  NS_IMETHOD GetCanEmptyTrashOnExit(PRBool* aValue) = 0;
  NS_IMETHOD GetDisplayStartupPage(PRBool* aValue) = 0;
  NS_IMETHOD SetDisplayStartupPage(PRBool aValue) = 0;
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) = 0;
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) = 0;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) = 0;
  NS_IMETHOD SetOfflineSupportLevel(int32_t aLevel) = 0;
  NS_IMETHOD GeneratePrettyName(nsAString& aName) = 0;
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) = 0;
  NS_IMETHOD GetAllowsSpecialFoldersUsage(PRBool* aValue) = 0;
  NS_IMETHOD SetAllowsSpecialFoldersUsage(PRBool aValue) = 0;
  NS_IMETHOD GetCanCreateFolders(PRBool* aValue) = 0;
  NS_IMETHOD SetCanCreateFolders(PRBool aValue) = 0;
  NS_IMETHOD GetCanFileMessages(PRBool* aValue) = 0;
  NS_IMETHOD SetCanFileMessages(PRBool aValue) = 0;
  NS_IMETHOD GetCanCompactFoldersOnServer(PRBool* aValue) = 0;
  NS_IMETHOD GetCanUndoDeleteOnServer(PRBool* aValue) = 0;
  NS_IMETHOD GetFilterScope(int32_t* aScope) = 0;
  NS_IMETHOD GetSearchScope(int32_t* aScope) = 0;
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) = 0;
  NS_IMETHOD SetUnicharAttribute(const char* aName, const nsAString& aValue) = 0;
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) = 0;
  NS_IMETHOD SetCharAttribute(const char* aName, const nsACString& aValue) = 0;
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) = 0;
  NS_IMETHOD SetBoolAttribute(const char* aName, PRBool aValue) = 0;
  NS_IMETHOD GetIntAttribute(const char* aName, int32_t* aValue) = 0;
  NS_IMETHOD SetIntAttribute(const char* aName, int32_t aValue) = 0;
  NS_IMETHOD GetPasswordPromptRequired(PRBool* aRequired) = 0;
  NS_IMETHOD ConfigureTemporaryFilters(nsIMsgFilterList* aFilterList) = 0;
  NS_IMETHOD ClearTemporaryReturnReceiptsFilter() = 0;
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) = 0;
  NS_IMETHOD GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) = 0;
  NS_IMETHOD GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI,
                                 nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetIsDeferredTo(PRBool* aValue) = 0;
  NS_IMETHOD GetIncomingDuplicateAction(int32_t* aAction) = 0;
  NS_IMETHOD SetIncomingDuplicateAction(int32_t aAction) = 0;
  NS_IMETHOD IsNewHdrDuplicate(nsIMsgDBHdr* aNewHdr, PRBool* aIsDup) = 0;
};
