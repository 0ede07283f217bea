// The names a user can subscribe to on a server (newsgroups, IMAP folders),
// kept as a tree of delimiter-separated paths while the subscribe dialog
// is open, and the datasource that shows that tree.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgIncomingServer;
class nsIMsgWindow;
class nsIRDFNode;
class nsIRDFResource;
class nsISimpleEnumerator;

#define NS_SUBSCRIBABLESERVER_CONTRACTID "@zoduvid.ezu/messenger/subscribableserver;1"
// The name at the end matches what follows "rdf:" in the datasource's own URI; the two have to
// stay the same.
#define NS_SUBSCRIBEDATASOURCE_CONTRACTID "@zoduvid.ezu/rdf/datasource;1?name=subscribe"

#define NS_ISUBSCRIBELISTENER_IID {0xf337b84a, 0x1dd1, 0x11b2, {0x97, 0xc7, 0xfb, 0x8b, 0x2e, 0x3d, 0x0a, 0xd0}}

// Told by the owning server when its listing is complete.
class nsISubscribeListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUBSCRIBELISTENER_IID)
  NS_IMETHOD OnDonePopulating() = 0;
};

#define NS_ISUBSCRIBABLESERVER_IID {0x8d7d4e36, 0x1dd2, 0x11b2, {0x99, 0x4f, 0xd2, 0x6b, 0x0a, 0x5e, 0x8c, 0x71}}

// Paths are relative to the server: no server URI and no leading "/". The datasource passes an
// empty path for the server itself.
class nsISubscribableServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUBSCRIBABLESERVER_IID)
  NS_IMETHOD GetSubscribeListener(nsISubscribeListener** aListener) = 0;
  NS_IMETHOD SetSubscribeListener(nsISubscribeListener* aListener) = 0;
  // The delimiter is a single char, so a path separator longer than one byte cannot be expressed.
  NS_IMETHOD GetDelimiter(char* aDelimiter) = 0;
  NS_IMETHOD SetDelimiter(char aDelimiter) = 0;
  NS_IMETHOD StartPopulating(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, PRBool aGetOnlyNew) = 0;
  NS_IMETHOD StartPopulatingWithUri(nsIMsgWindow* aMsgWindow, PRBool aForceToServer, const char* aURI) = 0;
  NS_IMETHOD StopPopulating(nsIMsgWindow* aMsgWindow) = 0;
  // aStateChanged is separate from the status, so a call that succeeds can still report that
  // nothing changed.
  NS_IMETHOD SetState(const nsACString& aPath, PRBool aState, PRBool* aStateChanged) = 0;
  NS_IMETHOD SubscribeCleanup() = 0;
  NS_IMETHOD Subscribe(const PRUnichar* aName) = 0;
  NS_IMETHOD Unsubscribe(const PRUnichar* aName) = 0;
  NS_IMETHOD CommitSubscribeChanges() = 0;
  NS_IMETHOD SetIncomingServer(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                   PRBool aChangeIfExists) = 0;
  NS_IMETHOD SetAsSubscribed(const nsACString& aPath) = 0;
  NS_IMETHOD UpdateSubscribed() = 0;
  NS_IMETHOD SetShowFullName(PRBool aShowFullName) = 0;
  // Decides whether the datasource lists a child arc, so it should agree with what GetChildren
  // returns for the same path.
  NS_IMETHOD HasChildren(const nsACString& aPath, PRBool* aHasChildren) = 0;
  NS_IMETHOD IsSubscribed(const nsACString& aPath, PRBool* aIsSubscribed) = 0;
  NS_IMETHOD IsSubscribable(const nsACString& aPath, PRBool* aIsSubscribable) = 0;
  // The leaf name comes back as UTF-16 while paths are byte strings; the datasource converts the
  // full path itself but shows this text unchanged.
  NS_IMETHOD GetLeafName(const nsACString& aPath, nsAString& aLeafName) = 0;
  // Resources of the children's URIs, in ascending byte order.
  NS_IMETHOD GetChildren(const nsACString& aPath, nsISimpleEnumerator** aChildren) = 0;
  // Returns a full URI, not a path, because the datasource turns it straight into a resource. An
  // empty URI is read as having no child.
  NS_IMETHOD GetFirstChildURI(const nsACString& aPath, nsACString& aURI) = 0;
  NS_IMETHOD SetSearchValue(const nsAString& aSearchValue) = 0;
  NS_IMETHOD GetSupportsSubscribeSearch(PRBool* aSupports) = 0;
};

#define NS_ISUBSCRIBEDATASOURCE_IID {0xbbf6f3d8, 0x1dd1, 0x11b2, {0xb9, 0x8a, 0xa2, 0x3f, 0x2b, 0x1e, 0x33, 0x52}}

// Implemented by the same object as nsIRDFDataSource, so a holder of one interface can query for
// the other.
class nsISubscribeDataSource : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUBSCRIBEDATASOURCE_IID)
  NS_IMETHOD GetHasObservers(PRBool* aHasObservers) = 0;
  // aIsChange takes precedence over aIsAssert. With both false the statement is announced as
  // removed.
  NS_IMETHOD NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty, nsIRDFNode* aObject,
                             PRBool aIsAssert, PRBool aIsChange) = 0;
};
