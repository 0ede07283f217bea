// The base of every incoming server: attributes in the preference branch
// "mail.server." + key + "." with "mail.server.default." as fallback,
// the password held in memory, the root folder and local directory,
// deferral and duplicate detection. Server types derive from it.
#pragma once

#include "nsIJunkMailPlugin.h"
#include "nsMsgFilterCore.h"
#include "nsIMsgRetentionSettings.h"
#include <cstdint>
#include <string>
#include <unordered_map>
#include "nsCOMPtr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsILocalFile.h"
#include "nsISpamSettings.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgProtocolInfo;
class nsIMutableArray;
class nsIPrefBranch;

// Keeps a server's state in two places: settings reached by name through the preference branches,
// which outlive the object, and the members below, which start from their initializers in a new
// object. Getters such as GetPort or GetBiffMinutes take no key, because the object's own key
// selects the branch, so the key has to be set before settings are read or written. The interface
// methods are virtual, so a server type can replace one answer and keep the rest.
class nsMsgIncomingServer : public nsIMsgIncomingServer, public nsSupportsWeakReference {
 public:
  nsMsgIncomingServer();
  // Declares QueryInterface, AddRef and Release with the count they work on. The object lives by
  // that count: hold it in an nsCOMPtr, and neither delete it directly nor put it on the stack.
  NS_DECL_ISUPPORTS


  NS_IMETHOD GetKey(nsACString& aKey) override;
  // The key is part of the branch name: "server1" gives "mail.server.server1.". A preference
  // branch keeps the root it was made with, so one obtained under an old key does not follow a
  // change of mKey; the key and mPrefBranch have to change together.
  NS_IMETHOD SetKey(const nsACString& aKey) override;
  NS_IMETHOD GetPrettyName(nsAString& aName) override;
  NS_IMETHOD SetPrettyName(const nsAString& aName) override;
  NS_IMETHOD GetConstructedPrettyName(nsAString& aName) override;
  NS_IMETHOD GetHostName(nsACString& aHostName) override;
  NS_IMETHOD SetHostName(const nsACString& aHostName) override;
  NS_IMETHOD GetRealHostName(nsACString& aHostName) override;
  NS_IMETHOD SetRealHostName(const nsACString& aHostName) override;
  NS_IMETHOD GetPort(int32_t* aPort) override;
  NS_IMETHOD SetPort(int32_t aPort) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD SetUsername(const nsACString& aUsername) override;
  NS_IMETHOD GetRealUsername(nsACString& aUsername) override;
  NS_IMETHOD SetRealUsername(const nsACString& aUsername) override;
  NS_IMETHOD GetType(nsACString& aType) override;
  NS_IMETHOD SetType(const nsACString& aType) override;
  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  // One notification serves both kinds of change, and the two strings alone do not say whether the
  // user name or the host name is the one that differs.
  NS_IMETHOD OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) override;
  NS_IMETHOD GetRememberPassword(PRBool* aRemember) override;
  NS_IMETHOD SetRememberPassword(PRBool aRemember) override;
  NS_IMETHOD GetPassword(nsACString& aPassword) override;
  NS_IMETHOD SetPassword(const nsACString& aPassword) override;
  // The outcome comes back in three parts: the nsresult, aOkayValue and aPassword. A caller has to
  // look at the first two before it uses the password.
  NS_IMETHOD GetPasswordWithUI(const nsAString& aPromptString, const nsAString& aPromptTitle,
                               nsIMsgWindow* aMsgWindow, PRBool* aOkayValue, nsACString& aPassword) override;
  NS_IMETHOD ForgetPassword() override;
  NS_IMETHOD StorePassword() override;
  NS_IMETHOD ForgetSessionPassword() override;
  NS_IMETHOD GetDownloadOnBiff(PRBool* aValue) override;
  NS_IMETHOD SetDownloadOnBiff(PRBool aValue) override;
  NS_IMETHOD GetDoBiff(PRBool* aValue) override;
  NS_IMETHOD SetDoBiff(PRBool aValue) override;
  NS_IMETHOD GetBiffMinutes(int32_t* aMinutes) override;
  NS_IMETHOD SetBiffMinutes(int32_t aMinutes) override;
  NS_IMETHOD GetBiffState(uint32_t* aState) override;
  NS_IMETHOD SetBiffState(uint32_t aState) override;
  NS_IMETHOD GetPerformingBiff(PRBool* aValue) override;
  NS_IMETHOD SetPerformingBiff(PRBool aValue) override;
  // By XPCOM convention an interface pointer returned through an out parameter carries a reference
  // that the caller owns. Receive it with getter_AddRefs, or the object leaks. The same holds for
  // the other getters here with a double pointer.
  NS_IMETHOD GetLocalPath(nsILocalFile** aPath) override;
  NS_IMETHOD SetLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD GetServerURI(nsACString& aURI) override;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetRootFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetRootMsgFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetServerBusy(PRBool* aBusy) override;
  NS_IMETHOD SetServerBusy(PRBool aBusy) override;
  NS_IMETHOD GetIsSecure(PRBool* aSecure) override;
  NS_IMETHOD SetIsSecure(PRBool aSecure) override;
  NS_IMETHOD GetUseSecAuth(PRBool* aValue) override;
  NS_IMETHOD SetUseSecAuth(PRBool aValue) override;
  NS_IMETHOD GetSocketType(int32_t* aType) override;
  NS_IMETHOD SetSocketType(int32_t aType) override;
  NS_IMETHOD GetLogonFallback(PRBool* aValue) override;
  NS_IMETHOD SetLogonFallback(PRBool aValue) override;
  NS_IMETHOD GetIsSecureServer(PRBool* aValue) override;
  NS_IMETHOD GetEmptyTrashOnExit(PRBool* aValue) override;
  NS_IMETHOD SetEmptyTrashOnExit(PRBool aValue) override;
  NS_IMETHOD GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aList) override;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aList) override;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD PerformBiff(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) override;
  NS_IMETHOD GetServerRequiresPasswordForBiff(PRBool* aValue) override;
  NS_IMETHOD PerformExpand(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aFolderCache) override;
  NS_IMETHOD CloseCachedConnections() override;
  NS_IMETHOD Shutdown() override;
  // Names are relative to the server's branch. With key "server1", the name "port" stands for
  // "mail.server.server1.port", and the fallback is "mail.server.default.port". Pass the bare
  // name, without the prefix or a leading dot.
  NS_IMETHOD GetBoolValue(const char* aName, PRBool* aValue) override;
  NS_IMETHOD SetBoolValue(const char* aName, PRBool aValue) override;
  NS_IMETHOD GetIntValue(const char* aName, int32_t* aValue) override;
  NS_IMETHOD SetIntValue(const char* aName, int32_t aValue) override;
  // Char values are 8-bit strings and Unichar values are UTF-16. Text a user may type in any
  // script belongs in the Unichar pair, and a setting has to be read with the same kind it was
  // written with.
  NS_IMETHOD GetCharValue(const char* aName, nsACString& aValue) override;
  NS_IMETHOD SetCharValue(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD GetUnicharValue(const char* aName, nsAString& aValue) override;
  NS_IMETHOD SetUnicharValue(const char* aName, const nsAString& aValue) override;
  // A file setting goes by two preference names, one for a relative and one for an absolute form.
  // Reader and writer must be given the same pair in the same order; both are plain const char*,
  // so the compiler does not notice a swap.
  NS_IMETHOD GetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile** aFile) override;
  NS_IMETHOD SetFileValue(const char* aRelPrefName, const char* aAbsPrefName, nsILocalFile* aFile) override;
  NS_IMETHOD ClearAllValues() override;
  NS_IMETHOD PrepareForRemoval() override;
  NS_IMETHOD GetValid(PRBool* aValid) override;
  NS_IMETHOD SetValid(PRBool aValid) override;
  NS_IMETHOD ToString(nsAString& aResult) override;
  NS_IMETHOD DisplayOfflineMsg(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD Equals(nsIMsgIncomingServer* aServer, PRBool* aResult) override;
  NS_IMETHOD GetDownloadMessagesAtStartup(PRBool* aValue) override;
  NS_IMETHOD GetCanHaveFilters(PRBool* aValue) override;
  NS_IMETHOD GetCanDelete(PRBool* aValue) override;
  NS_IMETHOD SetCanDelete(PRBool aValue) override;
  NS_IMETHOD GetLoginAtStartup(PRBool* aValue) override;
  NS_IMETHOD SetLoginAtStartup(PRBool aValue) override;
  NS_IMETHOD GetLimitOfflineMessageSize(PRBool* aValue) override;
  NS_IMETHOD SetLimitOfflineMessageSize(PRBool aValue) override;
  NS_IMETHOD GetMaxMessageSize(int32_t* aSize) override;
  NS_IMETHOD SetMaxMessageSize(int32_t aSize) override;
  NS_IMETHOD GetRetentionSettings(nsIMsgRetentionSettings** aSettings) override;
  NS_IMETHOD SetRetentionSettings(nsIMsgRetentionSettings* aSettings) override;
  NS_IMETHOD GetCanBeDefaultServer(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetCanEmptyTrashOnExit(PRBool* aValue) override;
  NS_IMETHOD GetDisplayStartupPage(PRBool* aValue) override;
  NS_IMETHOD SetDisplayStartupPage(PRBool aValue) override;
  NS_IMETHOD GetDownloadSettings(nsIMsgDownloadSettings** aSettings) override;
  NS_IMETHOD SetDownloadSettings(nsIMsgDownloadSettings* aSettings) override;
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override;
  NS_IMETHOD SetOfflineSupportLevel(int32_t aLevel) override;
  NS_IMETHOD GeneratePrettyName(nsAString& aName) override;
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) override;
  NS_IMETHOD GetAllowsSpecialFoldersUsage(PRBool* aValue) override;
  NS_IMETHOD SetAllowsSpecialFoldersUsage(PRBool aValue) override;
  NS_IMETHOD GetCanCreateFolders(PRBool* aValue) override;
  NS_IMETHOD SetCanCreateFolders(PRBool aValue) override;
  NS_IMETHOD GetCanFileMessages(PRBool* aValue) override;
  NS_IMETHOD SetCanFileMessages(PRBool aValue) override;
  NS_IMETHOD GetCanCompactFoldersOnServer(PRBool* aValue) override;
  NS_IMETHOD GetCanUndoDeleteOnServer(PRBool* aValue) override;
  NS_IMETHOD GetFilterScope(int32_t* aScope) override;
  NS_IMETHOD GetSearchScope(int32_t* aScope) override;
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) override;
  NS_IMETHOD SetUnicharAttribute(const char* aName, const nsAString& aValue) override;
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) override;
  NS_IMETHOD SetCharAttribute(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) override;
  NS_IMETHOD SetBoolAttribute(const char* aName, PRBool aValue) override;
  NS_IMETHOD GetIntAttribute(const char* aName, int32_t* aValue) override;
  NS_IMETHOD SetIntAttribute(const char* aName, int32_t aValue) override;
  NS_IMETHOD GetPasswordPromptRequired(PRBool* aRequired) override;
  NS_IMETHOD ConfigureTemporaryFilters(nsIMsgFilterList* aFilterList) override;
  NS_IMETHOD ClearTemporaryReturnReceiptsFilter() override;
  NS_IMETHOD GetSpamSettings(nsISpamSettings** aSettings) override;
  NS_IMETHOD GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) override;
  NS_IMETHOD GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI,
                                 nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetIsDeferredTo(PRBool* aValue) override;
  NS_IMETHOD GetIncomingDuplicateAction(int32_t* aAction) override;
  NS_IMETHOD SetIncomingDuplicateAction(int32_t aAction) override;
  NS_IMETHOD IsNewHdrDuplicate(nsIMsgDBHdr* aNewHdr, PRBool* aIsDup) override;

  // Splits "host:digits" and "[v6]:digits" into host and port; any other
  // text is the host name as given.
  nsresult InternalSetHostName(const nsACString& aHostname, const char* aPrefName);
  nsresult GetProtocolInfo(nsIMsgProtocolInfo** aResult);
  nsresult CreateLocalFolder(nsIFile* aPath, const nsACString& aName);
  // Returns its answer directly instead of through an out parameter, so a caller cannot tell a
  // failure from a plain no.
  PRBool PasswordProtectLocalCache();
  // Every server of the account manager deferred to aServer's account.
  nsresult GetDeferredServers(nsIMsgIncomingServer* aServer, nsIMutableArray* aResult);

  // Bounds of the downloaded-header table.
  static const uint32_t kMaxDupTableSize = 500;
  // Lower of the two bounds. A table cut from 500 entries to 250 can take 250 more before it
  // reaches the upper bound again, so the cost of cutting is spread over many headers. Keep this
  // value below kMaxDupTableSize, or cutting frees no room.
  static const uint32_t kDupTableKeep = 250;

 protected:
  // The list is an argument, as it is for ConfigureTemporaryFilters, so a caller can pass one
  // other than mFilterList.
  nsresult ConfigureTemporaryReturnReceiptsFilter(nsIMsgFilterList* aFilterList);
  // The rules file in aDir, brought over from "rules.dat" when only that is there.
  nsresult FindFilterFile(nsILocalFile* aDir, nsILocalFile** aFile);
  nsresult ConfigureTemporaryServerSpamFilters(nsIMsgFilterList* aFilterList);
  // Protected, so code outside the class hierarchy cannot delete a server and has to drop its
  // reference instead.
  ~nsMsgIncomingServer() override;
  // Has no out parameter: the folder it makes can reach callers only through the object's state,
  // which is mRootFolder here. An override has to leave the folder there and report failure by the
  // result.
  virtual nsresult CreateRootFolder();

  nsCString mKey;
  // A strong reference. If the folder also held the server strongly, neither count would reach
  // zero until one side let go; the weak reference support of this class lets a holder avoid that.
  nsCOMPtr<nsIMsgFolder> mRootFolder;
  // Valid only together with mFilterFileDir. Change or clear the two as a pair, or a file found in
  // the former directory may be taken for the current one.
  nsCOMPtr<nsILocalFile> mFilterFile;
  nsCString mFilterFileDir;  // the directory mFilterFile was found in
  nsCOMPtr<nsIMsgFilterList> mFilterList;
  nsCOMPtr<nsIMsgRetentionSettings> mRetentionSettings;
  nsCOMPtr<nsIMsgDownloadSettings> mDownloadSettings;
  // Starts null, like the other nsCOMPtr members. This branch holds the server's own values and
  // mDefPrefBranch the shared defaults, so a write meant for one server must go here.
  nsCOMPtr<nsIPrefBranch> mPrefBranch;
  nsCOMPtr<nsIPrefBranch> mDefPrefBranch;
  // An unordered map keeps no insertion order, so which header is older cannot be learned by
  // walking it; only the stored number can tell.
  std::unordered_map<std::string, int32_t> mDownloadedHdrs;
  // Separate from the map's size(): erasing entries does not change it. It is signed while the
  // table bounds are unsigned, so in a direct comparison -1 would become 4294967295 and count as
  // above 500.
  int32_t mNumDownloadedHdrs = 0;
  // Starts empty, so an empty string cannot be told apart from a password that has not been
  // supplied yet.
  nsCString mPassword;
  // The starting state is 2, not 0, so setting this to 0 does not bring back the state of a new
  // object.
  uint32_t mBiffState = 2;
  // A plain flag with separate get and set calls. Testing and then setting it takes two steps, so
  // it marks a state but does not work as a lock.
  PRBool mServerBusy = PR_FALSE;
  nsCOMPtr<nsISpamSettings> mSpamSettings;
  nsCOMPtr<nsIMsgFilterPlugin> mSpamFilterPlugin;
  // Has a getter but no setter in this class. A server type without filters assigns the member
  // itself or overrides GetCanHaveFilters.
  PRBool mCanHaveFilters = PR_TRUE;
  PRBool mDisplayStartupPage = PR_TRUE;
  // Independent of mServerBusy: setting or clearing one flag leaves the other as it was. Code that
  // sets it must clear it on failure paths too, or the server goes on looking as if a check were
  // running.
  PRBool mPerformingBiff = PR_FALSE;
};
