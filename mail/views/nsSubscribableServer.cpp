#include "nsSubscribableServer.h"

#include <vector>

#include "nsIRDFDataSource.h"
#include "nsISimpleEnumerator.h"
#include "nsMsgI18N.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsSubscribableServer, nsISubscribableServer)

nsSubscribableServer::nsSubscribableServer() = default;

nsSubscribableServer::~nsSubscribableServer() { FreeSubscribableTree(mRoot); }

nsresult nsSubscribableServer::Init() {
  nsresult rv;
  mRDF = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !mRDF) return NS_ERROR_FAILURE;
  rv = mRDF->GetResource(NS_LITERAL_CSTRING("/NC-rdf#child"), getter_AddRefs(mChildArc));
  if (NS_SUCCEEDED(rv)) rv = mRDF->GetResource(NS_LITERAL_CSTRING("/NC-rdf#Subscribed"), getter_AddRefs(mSubscribedArc));
  if (NS_SUCCEEDED(rv)) rv = mRDF->GetLiteral(u"true", getter_AddRefs(mTrue));
  if (NS_SUCCEEDED(rv)) rv = mRDF->GetLiteral(u"false", getter_AddRefs(mFalse));
  return rv;
}

void nsSubscribableServer::FreeSubscribableTree(SubscribableNode* aNode) {
  // With a stack of its own: a flat list of 100,000 siblings or a name of
  // 100,000 parts must not recurse once per node.
  std::vector<SubscribableNode*> pending;
  if (aNode) pending.push_back(aNode);
  while (!pending.empty()) {
    SubscribableNode* node = pending.back();
    pending.pop_back();
    for (SubscribableNode* child = node->firstChild; child; child = child->nextSibling) pending.push_back(child);
    delete node;
  }
}

NS_IMETHODIMP nsSubscribableServer::GetSubscribeListener(nsISubscribeListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_IF_ADDREF(*aListener = mListener);
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::SetSubscribeListener(nsISubscribeListener* aListener) {
  mListener = aListener;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::GetDelimiter(char* aDelimiter) {
  NS_ENSURE_ARG_POINTER(aDelimiter);
  *aDelimiter = mDelimiter;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::SetDelimiter(char aDelimiter) {
  mDelimiter = aDelimiter;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::StartPopulating(nsIMsgWindow*, PRBool, PRBool) {
  mStopped = false;
  FreeSubscribableTree(mRoot);
  mRoot = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::StartPopulatingWithUri(nsIMsgWindow*, PRBool, const char*) {
  mStopped = false;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::StopPopulating(nsIMsgWindow*) {
  mStopped = true;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::SubscribeCleanup() { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsSubscribableServer::Subscribe(const PRUnichar*) { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsSubscribableServer::Unsubscribe(const PRUnichar*) { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsSubscribableServer::CommitSubscribeChanges() { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsSubscribableServer::UpdateSubscribed() { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsSubscribableServer::SetSearchValue(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsSubscribableServer::GetSupportsSubscribeSearch(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsSubscribableServer::SetIncomingServer(nsIMsgIncomingServer* aServer) {
  mServer = aServer;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::SetShowFullName(PRBool aShowFullName) {
  mShowFullName = aShowFullName;
  return NS_OK;
}

SubscribableNode* nsSubscribableServer::InsertChildNode(SubscribableNode* aParent, std::string_view aName) {
  if (aParent->cachedChild && aParent->cachedChild->name == aName) return aParent->cachedChild;
  auto found = aParent->index.lower_bound(aName);
  if (found != aParent->index.end() && found->first == aName) {
    aParent->cachedChild = found->second;
    return found->second;
  }
  auto* node = new SubscribableNode();
  node->name.assign(aName);
  node->parent = aParent;
  // Children run from the greatest name down: the new node goes before the
  // greatest name below its own, or last when there is none.
  SubscribableNode* before = found == aParent->index.begin() ? nullptr : std::prev(found)->second;
  if (before) {
    node->nextSibling = before;
    node->prevSibling = before->prevSibling;
    if (before->prevSibling) before->prevSibling->nextSibling = node;
    else aParent->firstChild = node;
    before->prevSibling = node;
  } else {
    node->prevSibling = aParent->lastChild;
    if (aParent->lastChild) aParent->lastChild->nextSibling = node;
    else aParent->firstChild = node;
    aParent->lastChild = node;
  }
  aParent->index.emplace_hint(found, std::string_view(node->name), node);
  aParent->cachedChild = node;
  NotifyChildAdded(aParent, mChildArc, node);
  return node;
}

SubscribableNode* nsSubscribableServer::LookupOrCreateNode(const nsACString& aPath) {
  if (!mRoot) {
    if (!mServer) return nullptr;
    nsCString uri;
    if (NS_FAILED(mServer->GetServerURI(uri))) return nullptr;
    mRoot = new SubscribableNode();
    mRoot->name.assign(uri);
  }
  if (aPath.IsEmpty()) return mRoot;
  std::string_view path(aPath.data(), aPath.size());
  SubscribableNode* node = mRoot;
  bool any = false;
  bool leading = path.front() == mDelimiter;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find(mDelimiter, at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) {
      if (!any && leading) {
        // A name that begins with the delimiter keeps it on its first part.
        std::string first(1, mDelimiter);
        first.append(path.substr(at, end - at));
        node = InsertChildNode(node, first);
      } else {
        node = InsertChildNode(node, path.substr(at, end - at));
      }
      any = true;
    }
    at = end + 1;
  }
  return any ? node : nullptr;
}

void nsSubscribableServer::NodeUri(const SubscribableNode* aNode, nsACString& aURI) const {
  aURI.Truncate();
  if (!aNode) return;
  std::vector<const SubscribableNode*> chain;
  for (const SubscribableNode* n = aNode; n; n = n->parent) chain.push_back(n);
  for (size_t i = chain.size(); i-- > 0;) {
    const SubscribableNode* n = chain[i];
    if (n->parent) aURI.push_back(n->parent->parent ? mDelimiter : '/');
    aURI.append(n->name);
  }
}

nsresult nsSubscribableServer::Announcer(nsISubscribeDataSource** aDataSource) {
  *aDataSource = nullptr;
  if (!mSubscribeDS) {
    if (!mRDF) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIRDFDataSource> ds;
    mRDF->GetDataSource("rdf:subscribe", getter_AddRefs(ds));
    mSubscribeDS = do_QueryInterface(ds);
    if (!mSubscribeDS) return NS_ERROR_FAILURE;
  }
  PRBool has = PR_FALSE;
  mSubscribeDS->GetHasObservers(&has);
  if (has) NS_ADDREF(*aDataSource = mSubscribeDS);
  return NS_OK;
}

nsresult nsSubscribableServer::NotifyStateChange(SubscribableNode* aNode, nsIRDFResource* aProperty, bool aState) {
  nsCOMPtr<nsISubscribeDataSource> ds;
  nsresult rv = Announcer(getter_AddRefs(ds));
  if (NS_FAILED(rv) || !ds) return rv;
  nsCString uri;
  NodeUri(aNode, uri);
  nsCOMPtr<nsIRDFResource> subject;
  rv = mRDF->GetResource(uri, getter_AddRefs(subject));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFNode> value = do_QueryInterface(aState ? mTrue : mFalse);
  return ds->NotifyObservers(subject, aProperty, value, PR_FALSE, PR_TRUE);
}

nsresult nsSubscribableServer::NotifyChildAdded(SubscribableNode* aParent, nsIRDFResource* aProperty,
                                                SubscribableNode* aChild) {
  nsCOMPtr<nsISubscribeDataSource> ds;
  nsresult rv = Announcer(getter_AddRefs(ds));
  if (NS_FAILED(rv) || !ds) return rv;
  nsCString parentUri, childUri;
  NodeUri(aParent, parentUri);
  NodeUri(aChild, childUri);
  nsCOMPtr<nsIRDFResource> subject, object;
  rv = mRDF->GetResource(parentUri, getter_AddRefs(subject));
  if (NS_SUCCEEDED(rv)) rv = mRDF->GetResource(childUri, getter_AddRefs(object));
  if (NS_FAILED(rv)) return rv;
  return ds->NotifyObservers(subject, aProperty, object, PR_TRUE, PR_FALSE);
}

NS_IMETHODIMP nsSubscribableServer::SetState(const nsACString& aPath, PRBool aState, PRBool* aStateChanged) {
  if (aPath.IsEmpty() || !aStateChanged) return NS_ERROR_NULL_POINTER;
  *aStateChanged = PR_FALSE;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  if (!node->subscribable || node->subscribed == bool(aState)) return NS_OK;
  node->subscribed = aState;
  *aStateChanged = PR_TRUE;
  return NotifyStateChange(node, mSubscribedArc, aState);
}

NS_IMETHODIMP nsSubscribableServer::AddTo(const nsACString& aPath, PRBool aAddAsSubscribed, PRBool aSubscribable,
                                          PRBool aChangeIfExists) {
  if (mStopped) return NS_ERROR_FAILURE;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  if (aChangeIfExists) {
    node->subscribed = aAddAsSubscribed;
    nsresult rv = NotifyStateChange(node, mSubscribedArc, aAddAsSubscribed);
    if (NS_FAILED(rv)) return rv;
  }
  node->subscribable = aSubscribable;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::SetAsSubscribed(const nsACString& aPath) {
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  node->subscribable = true;
  node->subscribed = true;
  return NotifyStateChange(node, mSubscribedArc, true);
}

NS_IMETHODIMP nsSubscribableServer::HasChildren(const nsACString& aPath, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  *aResult = node->firstChild != nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::IsSubscribed(const nsACString& aPath, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  *aResult = node->subscribed;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::IsSubscribable(const nsACString& aPath, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  *aResult = node->subscribable;
  return NS_OK;
}

NS_IMETHODIMP nsSubscribableServer::GetLeafName(const nsACString& aPath, nsAString& aLeafName) {
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  if (mShowFullName) return MsgDecodeUnescapeURLPath(aPath, aLeafName);
  return ConvertToUnicode(MODIFIED_UTF7_CHARSET, nsCString(node->name.c_str(), node->name.size()), aLeafName);
}

NS_IMETHODIMP nsSubscribableServer::GetChildren(const nsACString& aPath, nsISimpleEnumerator** aChildren) {
  NS_ENSURE_ARG_POINTER(aChildren);
  *aChildren = nullptr;
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node) return NS_ERROR_FAILURE;
  if (!mRoot || !mRDF) return NS_ERROR_UNEXPECTED;
  if (!node->firstChild) return NS_ERROR_FAILURE;
  nsCString prefix(mRoot->name.c_str(), mRoot->name.size());
  prefix.push_back('/');
  if (!aPath.IsEmpty()) {
    prefix.append(aPath);
    prefix.push_back(mDelimiter);
  }
  std::vector<nsCOMPtr<nsISupports>> children;
  for (SubscribableNode* child = node->lastChild; child; child = child->prevSibling) {
    if (child->name.empty()) return NS_ERROR_FAILURE;
    nsCString uri(prefix);
    uri.append(child->name);
    nsCOMPtr<nsIRDFResource> resource;
    nsresult rv = mRDF->GetResource(uri, getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    children.emplace_back(resource);
  }
  return NS_NewArrayEnumerator(aChildren, children);
}

NS_IMETHODIMP nsSubscribableServer::GetFirstChildURI(const nsACString& aPath, nsACString& aURI) {
  aURI.Truncate();
  SubscribableNode* node = LookupOrCreateNode(aPath);
  if (!node || !node->firstChild) return NS_ERROR_FAILURE;
  NodeUri(node->firstChild, aURI);
  return NS_OK;
}
