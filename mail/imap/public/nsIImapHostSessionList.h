// Per-server protocol state shared by the server, its folders and every
// connection thread: capabilities, online directory, delete model,
// subscription use, namespaces and the body-shell cache. Every operation
// is safe from any thread; an unknown server key gives
// NS_ERROR_ILLEGAL_VALUE.
#pragma once
#include "nsISupports.h"

#define NS_IIMAPHOSTSESSIONLIST_IID {0x59790204, 0x6e48, 0x436a, {0x8a, 0x5e, 0x4c, 0x12, 0x7a, 0xb6, 0x7c, 0xd5}}
// "IMAP Host Session List", a service created by class ID.
#define NS_IIMAPHOSTSESSIONLIST_CID {0xaf583add, 0xc5ff, 0x4af0, {0x89, 0x19, 0x88, 0xfc, 0x65, 0x7c, 0x70, 0xa3}}

class nsIMsgIncomingServer;
class nsIMAPBodyShellCache;
class nsImapNamespace;

class nsIImapHostSessionList : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPHOSTSESSIONLIST_IID)

  NS_IMETHOD AddHost(const char* aServerKey, nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD GetCapabilityForHost(const char* aServerKey, uint32_t* aResult) = 0;
  NS_IMETHOD SetCapabilityForHost(const char* aServerKey, uint32_t aCapability) = 0;
  NS_IMETHOD GetHostIsUsingSubscription(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetHostIsUsingSubscription(const char* aServerKey, PRBool aUsing) = 0;
  NS_IMETHOD GetHaveWeEverDiscoveredFoldersForHost(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetHaveWeEverDiscoveredFoldersForHost(const char* aServerKey, PRBool aDiscovered) = 0;
  NS_IMETHOD GetOnlineDirForHost(const char* aServerKey, char** aResult) = 0;
  NS_IMETHOD SetOnlineDirForHost(const char* aServerKey, const char* aOnlineDir) = 0;
  NS_IMETHOD GetDeleteIsMoveToTrashForHost(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetDeleteIsMoveToTrashForHost(const char* aServerKey, PRBool aIsMoveToTrash) = 0;
  NS_IMETHOD GetShowDeletedMessagesForHost(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetShowDeletedMessagesForHost(const char* aServerKey, PRBool aShow) = 0;
  NS_IMETHOD SetHostNamespaceFromPref(const char* aServerKey, const char* aPrefValue, int32_t aKind) = 0;
  // Takes ownership of aNamespace.
  NS_IMETHOD AddHostNamespace(const char* aServerKey, nsImapNamespace* aNamespace) = 0;
  NS_IMETHOD GetNamespacesOverridableForHost(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetNamespacesOverridableForHost(const char* aServerKey, PRBool aOverridable) = 0;
  NS_IMETHOD GetNumberOfNamespacesForHost(const char* aServerKey, uint32_t* aResult) = 0;
  NS_IMETHOD ClearPrefsNamespacesForHost(const char* aServerKey) = 0;
  NS_IMETHOD ClearServerAdvertisedNamespacesForHost(const char* aServerKey) = 0;
  NS_IMETHOD CommitNamespacesForHost(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD FlushUncommittedNamespacesForHost(const char* aServerKey, PRBool* aResult) = 0;
  // The host's body-shell cache, owned by the list; null when unknown.
  NS_IMETHOD GetShellCacheForHost(const char* aServerKey, nsIMAPBodyShellCache** aResult) = 0;
};
