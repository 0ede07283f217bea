// The account manager: every account, identity and incoming server of the
// profile, kept in the preference tree. Declarations only; the service
// lives in mail/session.
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIFolderListener;
class nsIMsgAccount;
class nsIMsgFolder;
class nsIMsgFolderCache;
class nsIMsgIdentity;
class nsIMsgIncomingServer;
class nsISupportsArray;
class nsIURI;

#define NS_MSGACCOUNTMANAGER_CONTRACTID "@zoduvid.ezu/messenger/account-manager;1"
#define NS_MSGACCOUNT_CONTRACTID "@zoduvid.ezu/messenger/account;1"
#define NS_MSGIDENTITY_CONTRACTID "@zoduvid.ezu/messenger/identity;1"
#define NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/server;1?type="

#define NS_IINCOMINGSERVERLISTENER_IID {0x6bb2e4a7, 0x3c0f, 0x4b55, {0x9e, 0x61, 0x0a, 0x4c, 0x7d, 0x21, 0xb3, 0x58}}

class nsIIncomingServerListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINCOMINGSERVERLISTENER_IID)
  NS_IMETHOD OnServerLoaded(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD OnServerUnloaded(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD OnServerChanged(nsIMsgIncomingServer* aServer) = 0;
};

#define NS_IMSGACCOUNTMANAGER_IID {0x9a0c2f5e, 0x41d7, 0x4c3b, {0x8f, 0x12, 0x6d, 0x95, 0xe0, 0x3a, 0x7b, 0x14}}

class nsIMsgAccountManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGACCOUNTMANAGER_IID)

  NS_IMETHOD CreateAccount(nsIMsgAccount** aAccount) = 0;
  NS_IMETHOD GetAccount(const nsACString& aKey, nsIMsgAccount** aAccount) = 0;
  NS_IMETHOD RemoveAccount(nsIMsgAccount* aAccount) = 0;
  NS_IMETHOD ReservedSucceeds() = 0;
  NS_IMETHOD ReservedNotImplemented() = 0;
  NS_IMETHOD CreateIdentity(nsIMsgIdentity** aIdentity) = 0;
  NS_IMETHOD CreateIncomingServer(const nsACString& aUsername, const nsACString& aHostname,
                                  const nsACString& aType, nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD GetIdentity(const nsACString& aKey, nsIMsgIdentity** aIdentity) = 0;
  NS_IMETHOD GetIncomingServer(const nsACString& aKey, nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD GetDefaultAccount(nsIMsgAccount** aAccount) = 0;
  NS_IMETHOD SetDefaultAccount(nsIMsgAccount* aAccount) = 0;
  NS_IMETHOD GetAccounts(nsIArray** aAccounts) = 0;
  NS_IMETHOD GetAllIdentities(nsIArray** aIdentities) = 0;
  NS_IMETHOD GetAllServers(nsIArray** aServers) = 0;
  NS_IMETHOD GetFolderCache(nsIMsgFolderCache** aCache) = 0;
  NS_IMETHOD GetShutdownInProgress(PRBool* aValue) = 0;
  NS_IMETHOD GetUserNeedsToAuthenticate(PRBool* aValue) = 0;
  NS_IMETHOD SetUserNeedsToAuthenticate(PRBool aValue) = 0;
  NS_IMETHOD FindServer(const nsACString& aUsername, const nsACString& aHostname, const nsACString& aType,
                        nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD FindServerByURI(nsIURI* aURI, PRBool aRealFlag, nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD FindRealServer(const nsACString& aUsername, const nsACString& aHostname, const nsACString& aType,
                            int32_t aPort, nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD FindServerIndex(nsIMsgIncomingServer* aServer, int32_t* aIndex) = 0;
  NS_IMETHOD FindAccountForServer(nsIMsgIncomingServer* aServer, nsIMsgAccount** aAccount) = 0;
  NS_IMETHOD GetIdentitiesForServer(nsIMsgIncomingServer* aServer, nsIArray** aIdentities) = 0;
  NS_IMETHOD GetFirstIdentityForServer(nsIMsgIncomingServer* aServer, nsIMsgIdentity** aIdentity) = 0;
  NS_IMETHOD GetServersForIdentity(nsIMsgIdentity* aIdentity, nsIArray** aServers) = 0;
  NS_IMETHOD GetLocalFoldersServer(nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD SetLocalFoldersServer(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD CreateLocalMailAccount() = 0;
  NS_IMETHOD LoadAccounts() = 0;
  NS_IMETHOD SetSpecialFolders() = 0;
  NS_IMETHOD LoadVirtualFolders() = 0;
  NS_IMETHOD UnloadAccounts() = 0;
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache* aCache) = 0;
  NS_IMETHOD SaveVirtualFolders() = 0;
  NS_IMETHOD CloseCachedConnections() = 0;
  NS_IMETHOD ShutdownServers() = 0;
  NS_IMETHOD CleanupOnExit() = 0;
  NS_IMETHOD SetFolderDoingEmptyTrash(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetEmptyTrashInProgress(PRBool* aValue) = 0;
  NS_IMETHOD SetFolderDoingCleanupInbox(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetCleanupInboxInProgress(PRBool* aValue) = 0;
  NS_IMETHOD AddRootFolderListener(nsIFolderListener* aListener) = 0;
  NS_IMETHOD RemoveRootFolderListener(nsIFolderListener* aListener) = 0;
  NS_IMETHOD AddIncomingServerListener(nsIIncomingServerListener* aListener) = 0;
  NS_IMETHOD RemoveIncomingServerListener(nsIIncomingServerListener* aListener) = 0;
  NS_IMETHOD NotifyServerLoaded(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD NotifyServerUnloaded(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD NotifyServerChanged(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD SaveAccountInfo() = 0;
  NS_IMETHOD GetChromePackageName(const nsACString& aExtensionName, nsACString& aPackageName) = 0;
};
