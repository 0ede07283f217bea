// The per-server record of protocol state shared by the IMAP server, its
// folders and every connection thread (capabilities, online directory,
// delete model, subscription use, namespaces, the body-shell cache).
// One monitor guards the whole list; every operation holds it for its
// body, so any thread may call. An unknown server key gives
// NS_ERROR_ILLEGAL_VALUE and leaves the out values alone.
//
// Beyond nsIImapHostSessionList, the namespace look-ups the URL, the
// server and the folders need; they are reached through Get().
#pragma once
#include <memory>
#include <string>
#include <vector>
#include <prmon.h>
#include "nsCOMPtr.h"
#include "nsIImapHostServerInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsImapNamespace.h"
#include "nsIMAPBodyShell.h"

#define NS_IMAPHOSTSESSIONLIST_CLASSNAME "IMAP Host Session List"

class nsImapHostSessionList final : public nsIImapHostSessionList, public nsIImapHostServerInfo, public nsIObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImapHostSessionList();
  nsresult Init();

  // The service, made and registered on first use (added reference).
  static nsresult Get(nsImapHostSessionList** aResult);

  // nsIImapHostSessionList
  NS_IMETHOD AddHost(const char* aServerKey, nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD GetCapabilityForHost(const char* aServerKey, uint32_t* aResult) override;
  NS_IMETHOD SetCapabilityForHost(const char* aServerKey, uint32_t aCapability) override;
  NS_IMETHOD GetHostIsUsingSubscription(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetHostIsUsingSubscription(const char* aServerKey, PRBool aUsing) override;
  NS_IMETHOD GetHaveWeEverDiscoveredFoldersForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetHaveWeEverDiscoveredFoldersForHost(const char* aServerKey, PRBool aDiscovered) override;
  NS_IMETHOD GetOnlineDirForHost(const char* aServerKey, char** aResult) override;
  NS_IMETHOD SetOnlineDirForHost(const char* aServerKey, const char* aOnlineDir) override;
  NS_IMETHOD GetDeleteIsMoveToTrashForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetDeleteIsMoveToTrashForHost(const char* aServerKey, PRBool aIsMoveToTrash) override;
  NS_IMETHOD GetShowDeletedMessagesForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetShowDeletedMessagesForHost(const char* aServerKey, PRBool aShow) override;
  NS_IMETHOD SetHostNamespaceFromPref(const char* aServerKey, const char* aPrefValue, int32_t aKind) override;
  NS_IMETHOD AddHostNamespace(const char* aServerKey, nsImapNamespace* aNamespace) override;
  NS_IMETHOD GetNamespacesOverridableForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetNamespacesOverridableForHost(const char* aServerKey, PRBool aOverridable) override;
  NS_IMETHOD GetNumberOfNamespacesForHost(const char* aServerKey, uint32_t* aResult) override;
  NS_IMETHOD ClearPrefsNamespacesForHost(const char* aServerKey) override;
  NS_IMETHOD ClearServerAdvertisedNamespacesForHost(const char* aServerKey) override;
  NS_IMETHOD CommitNamespacesForHost(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD FlushUncommittedNamespacesForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD GetShellCacheForHost(const char* aServerKey, nsIMAPBodyShellCache** aResult) override;

  // nsIImapHostServerInfo: what a login learnt, so later logins skip it.
  NS_IMETHOD GetHostHasAdminURL(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetHostHasAdminURL(const char* aServerKey, PRBool aHasAdminUrl) override;
  NS_IMETHOD GetGotNamespacesForHost(const char* aServerKey, PRBool* aResult) override;
  NS_IMETHOD SetGotNamespacesForHost(const char* aServerKey, PRBool aGot) override;
  NS_IMETHOD AddHostServerNamespace(const char* aServerKey, int32_t aKind, const char* aPrefix,
                                    char aDelimiter) override;

  // nsIObserver: "profile-before-change" and "xpcom-shutdown" drop every host.
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  // A copy of a namespace of the host (records stay owned by the list).
  struct NamespaceInfo {
    int32_t kind = kPersonalNamespace;
    std::string prefix;
    char delimiter = 0;
    bool fromPrefs = false;
  };
  nsresult GetDefaultNamespaceOfType(const char* aServerKey, int32_t aKind, NamespaceInfo* aResult, bool* aFound);
  nsresult GetNamespaceForMailbox(const char* aServerKey, const char* aFolderName, NamespaceInfo* aResult,
                                  bool* aFound);
  nsresult GetNamespaceNumber(const char* aServerKey, uint32_t aIndex, NamespaceInfo* aResult, bool* aFound);
  // The default personal prefix followed by "INBOX"; empty for an unknown host.
  nsresult GetOnlineInboxPath(const char* aServerKey, std::string& aResult);
  nsresult GetPasswordForHost(const char* aServerKey, std::string& aResult);
  nsresult SetPasswordForHost(const char* aServerKey, const std::string& aPassword);
  // prefix + owner + delimiter + name, or prefix + name, in canonical form.
  nsresult BuildServerName(const char* aServerKey, std::string_view aCanonicalName, const char* aOwner,
                           int32_t aKind, std::string& aResult, bool* aFound);
  void ResetAll();

 private:
  struct HostInfo {
    std::string serverKey;
    nsCOMPtr<nsIWeakReference> server;
    uint32_t capability = 0;
    bool capabilityKnown = false;
    std::string onlineDir;
    std::string password;
    bool deleteIsMoveToTrash = true;
    bool showDeletedMessages = false;
    bool usingSubscription = true;
    bool namespacesOverridable = true;
    bool discoveredFolders = false;
    bool haveAdminUrl = false;
    bool gotNamespaces = false;
    bool namespacesCommitted = false;
    nsImapNamespaceList prefNamespaces;
    nsImapNamespaceList serverNamespaces;
    nsIMAPBodyShellCache shellCache;
  };
  ~nsImapHostSessionList() override;
  HostInfo* Find(const char* aServerKey);  // under mMonitor
  // Server namespaces when there are any, else the preference ones.
  static const nsImapNamespaceList& Namespaces(const HostInfo& aHost);
  static void Fill(const nsImapNamespace* aNamespace, NamespaceInfo* aResult, bool* aFound);

  PRMonitor* mMonitor;                            // Protects mHosts and every record in it.
  std::vector<std::unique_ptr<HostInfo>> mHosts;  // ordered by arrival
};
