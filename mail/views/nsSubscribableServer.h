// The subscribable-name tree of one server. Each node is one part of a
// delimiter-separated name; a node's children are linked in descending
// byte order of their names, with an ordered index beside the list so that
// names arriving in any order are placed without walking the siblings.
// Changes are announced through "rdf:subscribe" while it has observers.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "nsCOMPtr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIRDFService.h"
#include "nsISubscribableServer.h"

class nsIRDFLiteral;

struct SubscribableNode {
  std::string name;
  bool subscribed = false;
  bool subscribable = false;
  SubscribableNode* parent = nullptr;
  SubscribableNode* firstChild = nullptr;
  SubscribableNode* lastChild = nullptr;
  SubscribableNode* prevSibling = nullptr;
  SubscribableNode* nextSibling = nullptr;
  SubscribableNode* cachedChild = nullptr;
  // The children by name (views into their own names).
  std::map<std::string_view, SubscribableNode*> index;
};

class nsSubscribableServer final : public nsISubscribableServer {
 public:
  NS_DECL_ISUPPORTS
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

  nsSubscribableServer();
  nsresult Init();

  // The node of a path, made with its missing parents; null when the path
  // has no part or there is no server to name the root.
  SubscribableNode* LookupOrCreateNode(const nsACString& aPath);
  void NodeUri(const SubscribableNode* aNode, nsACString& aURI) const;
  const SubscribableNode* Root() const { return mRoot; }

 private:
  ~nsSubscribableServer();
  SubscribableNode* InsertChildNode(SubscribableNode* aParent, std::string_view aName);
  static void FreeSubscribableTree(SubscribableNode* aNode);
  nsresult Announcer(nsISubscribeDataSource** aDataSource);
  nsresult NotifyStateChange(SubscribableNode* aNode, nsIRDFResource* aProperty, bool aState);
  nsresult NotifyChildAdded(SubscribableNode* aParent, nsIRDFResource* aProperty, SubscribableNode* aChild);

  nsCOMPtr<nsISubscribeListener> mListener;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  nsCOMPtr<nsISubscribeDataSource> mSubscribeDS;
  nsCOMPtr<nsIRDFService> mRDF;
  nsCOMPtr<nsIRDFResource> mChildArc, mSubscribedArc;
  nsCOMPtr<nsIRDFLiteral> mTrue, mFalse;
  char mDelimiter = '.';
  bool mShowFullName = true;
  bool mStopped = false;
  SubscribableNode* mRoot = nullptr;
};
