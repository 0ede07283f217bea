/*
 * Answers RDF graph queries by turning them into calls on a server's name tree, of which it keeps
 * no copy. Init has to succeed first, because it fetches the property resources and boolean
 * literals that the later queries compare with and hand out. Queries that need the tree pass their
 * source through ResolveServerAndPath and then pick an answer by comparing the property pointer. A
 * source that does not resolve yields no value, false or an empty enumerator, not an error. Calls
 * that would change the graph are rejected, and observers hear only what is passed to
 * NotifyObservers.
 */
#include "nsSubscribeDataSource.h"

#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsSubscribeDataSource, nsIRDFDataSource, nsISubscribeDataSource)

nsSubscribeDataSource::nsSubscribeDataSource() = default;
nsSubscribeDataSource::~nsSubscribeDataSource() = default;

// Fetches the shared objects once. The RDF service hands back the same resource object for the
// same URI, which is why the other methods can test a property with a plain pointer comparison.
// The first failure stops the work and leaves the remaining members null.
nsresult nsSubscribeDataSource::Init() {
  nsresult rv;
  mRDF = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !mRDF) return NS_ERROR_FAILURE;
  // Pairs a property URI with the member that receives it, so a new property needs a member, a row
  // here and a branch in each query method.
  struct Arc {
    const char* uri;
    nsCOMPtr<nsIRDFResource>* slot;
  } arcs[] = {{"/NC-rdf#child", &mChild},           {"/NC-rdf#Name", &mName},
              {"/NC-rdf#LeafName", &mLeafName},     {"/NC-rdf#Subscribed", &mSubscribed},
              {"/NC-rdf#Subscribable", &mSubscribable}, {"/NC-rdf#ServerType", &mServerType}};
  for (auto& arc : arcs) {
    rv = mRDF->GetResource(nsCString(arc.uri), getter_AddRefs(*arc.slot));
    if (NS_FAILED(rv)) return rv;
  }
  // GetTarget answers both boolean properties with these two literals. The second is fetched only
  // if the first succeeded, so rv carries the first failure.
  rv = mRDF->GetLiteral(u"true", getter_AddRefs(mTrue));
  if (NS_SUCCEEDED(rv)) rv = mRDF->GetLiteral(u"false", getter_AddRefs(mFalse));
  return rv;
}

// Clears the outputs first and fills them only when every check has passed, so after a failure the
// path is empty and the pointers are null. aIncoming may be null when the caller needs only the
// tree.
nsresult nsSubscribeDataSource::ResolveServerAndPath(nsIRDFResource* aSource, nsISubscribableServer** aServer,
                                                     nsACString& aPath, nsIMsgIncomingServer** aIncoming) {
  *aServer = nullptr;
  if (aIncoming) *aIncoming = nullptr;
  aPath.Truncate();
  nsresult rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = folder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  if (!server) return NS_ERROR_FAILURE;
  // The tree interface is asked of the folder's own server, so a server without subscription
  // support ends here.
  nsCOMPtr<nsISubscribableServer> subscribable = do_QueryInterface(server, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!subscribable) return NS_ERROR_NO_INTERFACE;
  nsCString serverURI;
  rv = server->GetServerURI(serverURI);
  if (NS_FAILED(rv)) return rv;
  const char* uri = nullptr;
  aSource->GetValueConst(&uri);
  // A null value is read as empty text so that the view can be built and compared.
  std::string_view text(uri ? uri : "");
  // Compares no more than the length of the server URI. Text shorter than that cannot match and is
  // turned away here.
  if (text.compare(0, serverURI.size(), serverURI) != 0) return NS_ERROR_FAILURE;
  if (text.size() > serverURI.size()) {
    if (text[serverURI.size()] != '/') return NS_ERROR_FAILURE;
    aPath.Assign(text.data() + serverURI.size() + 1, text.size() - serverURI.size() - 1);
  } else if (text.size() != serverURI.size()) {
    return NS_ERROR_FAILURE;
  }
  // References pass to the caller only here, after the last check that can fail.
  subscribable.forget(aServer);
  if (aIncoming) server.forget(aIncoming);
  return NS_OK;
}

// Wraps text as an RDF literal and returns it as a node with a reference for the caller. The copy
// gives GetLiteral a terminated buffer, which an nsAString alone does not promise.
nsresult nsSubscribeDataSource::Literal(const nsAString& aText, nsIRDFNode** aNode) {
  nsCOMPtr<nsIRDFLiteral> literal;
  nsString text(aText);
  nsresult rv = mRDF->GetLiteral(text.get(), getter_AddRefs(literal));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(literal.get(), aNode);
}

NS_IMETHODIMP nsSubscribeDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = NS_strdup("rdf:subscribe");
  // The string is a fresh copy that the caller releases with NS_Free.
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Reverse lookup finds nothing: the arguments are checked, the result is nulled and
// NS_RDF_NO_VALUE comes back.
NS_IMETHODIMP nsSubscribeDataSource::GetSource(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool,
                                               nsIRDFResource** aSource) {
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  NS_ENSURE_ARG_POINTER(aSource);
  *aSource = nullptr;
  return NS_RDF_NO_VALUE;
}

NS_IMETHODIMP nsSubscribeDataSource::GetSources(nsIRDFResource*, nsIRDFNode*, PRBool, nsISimpleEnumerator**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Gives one value for a property. A failure past the argument checks is mostly folded into
// NS_RDF_NO_VALUE with a null target, so callers should look at the target, as GetTargets does.
NS_IMETHODIMP nsSubscribeDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                               PRBool aTruthValue, nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  if (!aTruthValue || !mRDF) return NS_RDF_NO_VALUE;
  nsCOMPtr<nsISubscribableServer> server;
  nsCOMPtr<nsIMsgIncomingServer> incoming;
  nsCString path;
  if (NS_FAILED(ResolveServerAndPath(aSource, getter_AddRefs(server), path, getter_AddRefs(incoming))))
    return NS_RDF_NO_VALUE;
  nsresult rv = NS_OK;
  if (aProperty == mChild) {
    nsCString uri;
    // A failed call and an empty URI both mean that there is no child to show.
    if (NS_FAILED(server->GetFirstChildURI(path, uri)) || uri.IsEmpty()) return NS_RDF_NO_VALUE;
    nsCOMPtr<nsIRDFResource> child;
    rv = mRDF->GetResource(uri, getter_AddRefs(child));
    if (NS_FAILED(rv)) return NS_RDF_NO_VALUE;
    return CallQueryInterface(child.get(), aTarget);
  }
  // The name is the whole path inside the server, while the leaf name below is asked of the tree.
  if (aProperty == mName) {
    rv = Literal(NS_ConvertUTF8toUTF16(path), aTarget);
  } else if (aProperty == mLeafName) {
    nsString leaf;
    rv = server->GetLeafName(path, leaf);
    if (NS_SUCCEEDED(rv)) rv = Literal(leaf, aTarget);
  } else if (aProperty == mSubscribed || aProperty == mSubscribable) {
    PRBool value = PR_FALSE;
    rv = aProperty == mSubscribed ? server->IsSubscribed(path, &value) : server->IsSubscribable(path, &value);
    // Both operands are members, so the choice copies no pointer. The query for nsIRDFNode adds
    // the caller's reference.
    if (NS_SUCCEEDED(rv)) rv = CallQueryInterface((value ? mTrue : mFalse).get(), aTarget);
  } else if (aProperty == mServerType) {
    nsCString type;
    rv = incoming ? incoming->GetType(type) : NS_ERROR_NO_INTERFACE;
    if (NS_SUCCEEDED(rv)) rv = Literal(NS_ConvertASCIItoUTF16(type), aTarget);
  } else {
    return NS_RDF_NO_VALUE;
  }
  return NS_FAILED(rv) ? NS_RDF_NO_VALUE : NS_OK;
}

// For the child property the tree's own enumerator is passed on. Another property has at most one
// value, so GetTarget's answer is wrapped in a single-element enumerator. Everything else falls
// through to an empty one, so callers can iterate without a null check.
NS_IMETHODIMP nsSubscribeDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                PRBool aTruthValue, nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTargets);
  *aTargets = nullptr;
  nsCOMPtr<nsISubscribableServer> server;
  nsCString path;
  if (aTruthValue && NS_SUCCEEDED(ResolveServerAndPath(aSource, getter_AddRefs(server), path))) {
    if (aProperty == mChild) {
      if (NS_SUCCEEDED(server->GetChildren(path, aTargets)) && *aTargets) return NS_OK;
    } else {
      nsCOMPtr<nsIRDFNode> node;
      // The status is dropped on purpose of the next test: a null node already says that there is
      // no value.
      GetTarget(aSource, aProperty, aTruthValue, getter_AddRefs(node));
      if (node) return NS_NewSingletonEnumerator(aTargets, node);
    }
  }
  return NS_NewEmptyEnumerator(aTargets);
}

NS_IMETHODIMP nsSubscribeDataSource::Assert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, PRBool) {
  return NS_RDF_ASSERTION_REJECTED;
}
NS_IMETHODIMP nsSubscribeDataSource::Unassert(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) {
  return NS_RDF_ASSERTION_REJECTED;
}
NS_IMETHODIMP nsSubscribeDataSource::Change(nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, nsIRDFNode*) {
  return NS_RDF_ASSERTION_REJECTED;
}
NS_IMETHODIMP nsSubscribeDataSource::Move(nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) {
  return NS_RDF_ASSERTION_REJECTED;
}

NS_IMETHODIMP nsSubscribeDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                  nsIRDFNode* aTarget, PRBool aTruthValue, PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aProperty);
  NS_ENSURE_ARG_POINTER(aTarget);
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  // Only positive statements exist in this graph, so a question about a false one is answered with
  // false.
  if (!aTruthValue) return NS_OK;
  nsCOMPtr<nsISubscribableServer> server;
  nsCString path;
  if (NS_FAILED(ResolveServerAndPath(aSource, getter_AddRefs(server), path))) return NS_OK;
  if (aProperty == mChild) {
    // The answer goes through a local, so a failing HasChildren leaves the result false.
    PRBool has = PR_FALSE;
    if (NS_SUCCEEDED(server->HasChildren(path, &has))) *aHasAssertion = has;
  } else if (aProperty == mName || aProperty == mLeafName || aProperty == mSubscribed ||
             aProperty == mSubscribable || aProperty == mServerType) {
    *aHasAssertion = PR_TRUE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsSubscribeDataSource::AddObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  // Holds a strong reference until removal. Duplicates are not filtered: an observer added twice
  // is told twice and has to be removed twice.
  mObservers.emplace_back(aObserver);
  return NS_OK;
}

NS_IMETHODIMP nsSubscribeDataSource::RemoveObserver(nsIRDFObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aObserver);
  for (auto it = mObservers.begin(); it != mObservers.end(); ++it)
    if (*it == aObserver) {
      // Drops the first match only. Erasing invalidates the iterator, so the loop must end here.
      // An observer that was never added is ignored with NS_OK.
      mObservers.erase(it);
      break;
    }
  return NS_OK;
}

NS_IMETHODIMP nsSubscribeDataSource::ArcLabelsIn(nsIRDFNode*, nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsSubscribeDataSource::ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aSource);
  NS_ENSURE_ARG_POINTER(aLabels);
  *aLabels = nullptr;
  nsCOMPtr<nsISubscribableServer> server;
  nsCString path;
  if (NS_FAILED(ResolveServerAndPath(aSource, getter_AddRefs(server), path))) return NS_NewEmptyEnumerator(aLabels);
  std::vector<nsCOMPtr<nsISupports>> arcs;
  // These five arcs are listed for any source that resolves. The child arc is added below only
  // when the tree reports children, in step with HasArcOut.
  for (nsIRDFResource* arc : {mSubscribed.get(), mSubscribable.get(), mName.get(), mServerType.get(), mLeafName.get()})
    arcs.emplace_back(arc);
  PRBool has = PR_FALSE;
  if (NS_SUCCEEDED(server->HasChildren(path, &has)) && has) arcs.emplace_back(mChild);
  return NS_NewArrayEnumerator(aLabels, arcs);
}

NS_IMETHODIMP nsSubscribeDataSource::GetAllResources(nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsSubscribeDataSource::IsCommandEnabled(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*,
                                                      PRBool*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsSubscribeDataSource::DoCommand(nsISupportsArray*, nsIRDFResource*, nsISupportsArray*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Reports an empty command list instead of an error, so a caller can enumerate it like any other.
NS_IMETHODIMP nsSubscribeDataSource::GetAllCmds(nsIRDFResource*, nsISimpleEnumerator** aCommands) {
  NS_ENSURE_ARG_POINTER(aCommands);
  return NS_NewEmptyEnumerator(aCommands);
}

NS_IMETHODIMP nsSubscribeDataSource::HasArcIn(nsIRDFNode*, nsIRDFResource*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsSubscribeDataSource::HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  // Only the child arc depends on the source, and a null or unresolved source has none. The other
  // known arcs are reported without looking at the source at all.
  if (aArc == mChild) {
    nsCOMPtr<nsISubscribableServer> server;
    nsCString path;
    if (aSource && NS_SUCCEEDED(ResolveServerAndPath(aSource, getter_AddRefs(server), path))) {
      PRBool has = PR_FALSE;
      if (NS_SUCCEEDED(server->HasChildren(path, &has))) *aResult = has;
    }
  } else if (aArc && (aArc == mSubscribed || aArc == mSubscribable || aArc == mLeafName || aArc == mServerType ||
                      aArc == mName)) {
    *aResult = PR_TRUE;
  }
  return NS_OK;
}

// Batches have no effect, since NotifyObservers tells each change at once.
NS_IMETHODIMP nsSubscribeDataSource::BeginUpdateBatch() { return NS_OK; }
NS_IMETHODIMP nsSubscribeDataSource::EndUpdateBatch() { return NS_OK; }

NS_IMETHODIMP nsSubscribeDataSource::GetHasObservers(PRBool* aHasObservers) {
  NS_ENSURE_ARG_POINTER(aHasObservers);
  *aHasObservers = !mObservers.empty();
  return NS_OK;
}

NS_IMETHODIMP nsSubscribeDataSource::NotifyObservers(nsIRDFResource* aSubject, nsIRDFResource* aProperty,
                                                     nsIRDFNode* aObject, PRBool aIsAssert, PRBool aIsChange) {
  // A copy: an observer may leave while it is told.
  std::vector<nsCOMPtr<nsIRDFObserver>> observers(mObservers);
  // aIsChange is tested first, so aIsAssert does not matter for a change, and the old value is
  // passed as null. An observer removed during the round is still told, because the copy holds it;
  // one added during the round waits for the next call. Results of the observers are ignored.
  for (const auto& observer : observers) {
    if (aIsChange)
      observer->OnChange(this, aSubject, aProperty, nullptr, aObject);
    else if (aIsAssert)
      observer->OnAssert(this, aSubject, aProperty, aObject);
    else
      observer->OnUnassert(this, aSubject, aProperty, aObject);
  }
  return NS_OK;
}
