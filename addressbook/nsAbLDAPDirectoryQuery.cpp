#include "nsAbLDAPDirectoryQuery.h"

#include <cstdio>
#include <cstring>

#include "nsAbLDAPUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbLDAPCard.h"
#include "nsIAbLDAPDirectory.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsIObserverService.h"
#include "nsIProxyObjectManager.h"
#include "nsLDAPEscape.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

// Expressions nest no deeper than this; a deeper one is refused.
const int kMaxExpressionDepth = 64;

nsresult ConditionToFilter(nsIAbBooleanConditionString* aCondition, nsIAbLDAPAttributeMap* aMap, uint32_t aFlags,
                           std::string& aOut) {
  char* rawName = nullptr;
  nsresult rv = aCondition->GetName(&rawName);
  if (NS_FAILED(rv)) return rv;
  nsCString name(rawName ? rawName : "");
  NS_Free(rawName);
  nsCString attribute = name;
  if (aFlags & nsAbLDAPDirectoryQuery::kTranslateProperties) {
    attribute.clear();
    if (aMap) aMap->GetFirstAttribute(name, attribute);
    if (attribute.IsEmpty()) {
      if (!(aFlags & nsAbLDAPDirectoryQuery::kKeepUnmapped)) return NS_OK;
      attribute = name;
    }
  }
  int32_t type = 0;
  rv = aCondition->GetCondition(&type);
  if (NS_FAILED(rv)) return rv;
  PRUnichar* rawValue = nullptr;
  rv = aCondition->GetValue(&rawValue);
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF16toUTF8 value(rawValue ? rawValue : u"");
  NS_Free(rawValue);
  std::string v;
  LDAPAppendEscapedFilterValue(value, v);
  const std::string& a = attribute;
  switch (type) {
    case kAbCondExists: aOut += "(" + a + "=*)"; break;
    case kAbCondDoesNotExist: aOut += "(!(" + a + "=*))"; break;
    case kAbCondContains: aOut += "(" + a + "=*" + v + "*)"; break;
    case kAbCondDoesNotContain: aOut += "(!(" + a + "=*" + v + "*))"; break;
    case kAbCondIs: aOut += "(" + a + "=" + v + ")"; break;
    case kAbCondIsNot: aOut += "(!(" + a + "=" + v + "))"; break;
    case kAbCondBeginsWith: aOut += "(" + a + "=" + v + "*)"; break;
    case kAbCondEndsWith: aOut += "(" + a + "=*" + v + ")"; break;
    case kAbCondLessThan: aOut += "(" + a + "<=" + v + ")"; break;
    case kAbCondGreaterThan: aOut += "(" + a + ">=" + v + ")"; break;
    case kAbCondSoundsLike: aOut += "(" + a + "~=" + v + ")"; break;
    default: break;  // regular expressions have no LDAP form
  }
  return NS_OK;
}

nsresult ExpressionToFilter(nsISupports* aNode, nsIAbLDAPAttributeMap* aMap, uint32_t aFlags, int aDepth,
                            std::string& aOut) {
  if (aDepth > kMaxExpressionDepth) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbBooleanConditionString> condition = do_QueryInterface(aNode);
  if (condition) return ConditionToFilter(condition, aMap, aFlags, aOut);
  nsCOMPtr<nsIAbBooleanExpression> expression = do_QueryInterface(aNode);
  if (!expression) return NS_OK;
  nsCOMPtr<nsIMutableArray> operands;
  nsresult rv = expression->GetExpressions(getter_AddRefs(operands));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  if (operands) operands->GetLength(&count);
  if (!count) return NS_OK;
  if (count == 1) {
    nsCOMPtr<nsIAbBooleanConditionString> only;
    operands->QueryElementAt(0, NS_GET_IID(nsIAbBooleanConditionString), getter_AddRefs(only));
    char* name = nullptr;
    if (only && NS_SUCCEEDED(only->GetName(&name)) && name && !strcmp(name, "card:nsIAbCard")) {
      NS_Free(name);
      return NS_OK;
    }
    NS_Free(name);
  }
  int32_t operation = 0;
  rv = expression->GetOperation(&operation);
  if (NS_FAILED(rv)) return rv;
  char op = operation == kAbOpAnd ? '&' : operation == kAbOpOr ? '|' : operation == kAbOpNot ? '!' : 0;
  if (!op) {
    aOut += "()";
    return NS_OK;
  }
  if (op == '!' && count > 1) return NS_ERROR_FAILURE;
  aOut += "(";
  aOut += op;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> operand;
    operands->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(operand));
    rv = ExpressionToFilter(operand, aMap, aFlags, aDepth + 1, aOut);
    if (NS_FAILED(rv)) return rv;
  }
  aOut += ")";
  return NS_OK;
}

void NotifyModificationDone(bool aSucceeded) {
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (observers)
    observers->NotifyObservers(nullptr, NS_ABLDAP_MODIFICATION_DONE_TOPIC, aSucceeded ? u"succeeded" : u"failed");
}

// An operation whose listener is reached on the main thread, in order;
// the connection thread goes on reading meanwhile.
nsresult NewProxiedOperation(nsILDAPConnection* aConnection, nsILDAPMessageListener* aListener,
                             nsILDAPOperation** aOperation) {
  nsresult rv;
  nsCOMPtr<nsILDAPOperation> operation = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILDAPMessageListener> proxy;
  rv = proxies->GetProxyForObject(nullptr, NS_GET_IID(nsILDAPMessageListener), aListener,
                                  PROXY_ASYNC | PROXY_ALWAYS, getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  rv = operation->Init(aConnection, proxy, nullptr);
  if (NS_FAILED(rv)) return rv;
  operation.forget(aOperation);
  return NS_OK;
}

void SetControls(nsILDAPOperation* aOperation, nsIAbLDAPDirectory* aDirectory) {
  if (!aDirectory) return;
  nsCOMPtr<nsIArray> server, client;
  aDirectory->GetSearchServerControls(getter_AddRefs(server));
  aDirectory->GetSearchClientControls(getter_AddRefs(client));
  if (server) aOperation->SetServerControls(server);
  if (client) aOperation->SetClientControls(client);
}

}  // namespace

// ---- the query

NS_IMPL_ISUPPORTS(nsAbLDAPDirectoryQuery, nsIAbDirectoryQuery, nsIAbDirectoryQueryResultListener)

nsAbLDAPDirectoryQuery::nsAbLDAPDirectoryQuery() = default;
nsAbLDAPDirectoryQuery::~nsAbLDAPDirectoryQuery() {
  if (mListener) mListener->Shutdown();
}

nsresult nsAbLDAPDirectoryQuery::ConvertExpressionToFilter(nsISupports* aExpression, nsIAbLDAPAttributeMap* aMap,
                                                           uint32_t aFlags, nsACString& aFilter) {
  std::string filter;
  nsresult rv = ExpressionToFilter(aExpression, aMap, aFlags, 0, filter);
  if (NS_FAILED(rv)) return rv;
  aFilter = filter;
  return NS_OK;
}

nsresult nsAbLDAPDirectoryQuery::BuildSearchFilter(nsIAbLDAPDirectory* aDirectory, nsISupports* aExpression,
                                                   nsIAbLDAPAttributeMap* aMap, nsACString& aFilter) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  nsCString filter;
  nsresult rv = ConvertExpressionToFilter(aExpression, aMap, kTranslateProperties, filter);
  if (NS_FAILED(rv)) return rv;
  if (filter.IsEmpty()) filter.Assign("(objectclass=inetorgperson)");
  nsCOMPtr<nsILDAPURL> url;
  rv = aDirectory->GetLdapURL(getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCString urlFilter;
  url->GetFilter(urlFilter);
  if (!urlFilter.IsEmpty() && urlFilter != "(objectclass=*)") {
    if (urlFilter[0] == '(')
      filter = "(&" + urlFilter + filter + ")";
    else
      filter = "(&(" + urlFilter + ")" + filter + ")";
  }
  aFilter = filter;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectoryQuery::DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                                              nsIAbDirSearchListener* aListener, int32_t aResultLimit,
                                              int32_t aTimeOut, int32_t* aContextID) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_ENSURE_ARG_POINTER(aArguments);
  // A search still running ends as stopped before the next one starts.
  if (mListener && !mListener->Finished()) {
    mListener->Shutdown();
    mListener = nullptr;
    mConnection = nullptr;
    OnQueryResult(kAbQueryStopped, 0);
  }
  mListeners.push_back(aListener);
  mInQuery = true;

  nsresult rv;
  nsCOMPtr<nsIAbLDAPDirectory> directory = do_QueryInterface(aDirectory, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILDAPURL> directoryUrl;
  rv = directory->GetLdapURL(getter_AddRefs(directoryUrl));
  if (NS_FAILED(rv)) return rv;
  nsCString spec, login;
  directoryUrl->GetSpec(spec);
  rv = directory->GetAuthDn(login);
  if (NS_FAILED(rv)) return rv;
  uint32_t version = 3;
  directory->GetProtocolVersion(&version);
  bool reuse = mConnection && mListener && spec == mDirectoryUrlSpec && login == mLogin && version == mProtocolVersion;
  if (!reuse) {
    mDirectoryUrl = directoryUrl;
    mDirectoryUrlSpec = spec;
    mLogin = login;
    mProtocolVersion = version;
    mConnection = nullptr;
    mListener = nullptr;
  }

  PRBool subDirectories = PR_FALSE;
  aArguments->GetQuerySubDirectories(&subDirectories);
  nsCOMPtr<nsISupports> typeArg;
  aArguments->GetTypeSpecificArg(getter_AddRefs(typeArg));
  nsCOMPtr<nsIAbLDAPAttributeMap> map = do_QueryInterface(typeArg);
  if (!map) {
    rv = directory->GetAttributeMap(getter_AddRefs(map));
    if (NS_FAILED(rv)) return rv;
  }
  nsCString attributes;
  rv = map->GetAllCardAttributes(attributes);
  if (NS_FAILED(rv)) return rv;
  attributes.Append(",objectClass");
  nsCOMPtr<nsISupports> expression;
  aArguments->GetExpression(getter_AddRefs(expression));
  nsCString filter;
  rv = BuildSearchFilter(directory, expression, map, filter);
  if (NS_FAILED(rv)) return rv;

  // The search URL is the directory's with its parts set one by one: the
  // filter reaches the server as it was made, never parsed again.
  nsCOMPtr<nsILDAPURL> searchUrl = do_CreateInstance(NS_LDAPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = searchUrl->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  std::vector<std::string> names = AbSplitCommas(attributes);
  std::vector<const char*> pointers;
  for (const std::string& n : names) pointers.push_back(n.c_str());
  rv = searchUrl->SetAttributes(uint32_t(pointers.size()), pointers.data());
  if (NS_SUCCEEDED(rv)) rv = searchUrl->SetScope(subDirectories ? nsILDAPURL::SCOPE_SUBTREE : nsILDAPURL::SCOPE_ONELEVEL);
  if (NS_SUCCEEDED(rv)) rv = searchUrl->SetFilter(filter);
  if (NS_FAILED(rv)) return rv;

  if (reuse) {
    rv = mListener->SearchAgain(searchUrl, this, aResultLimit);
  } else {
    mConnection = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // The password is kept under the directory's URL, the same for every
    // query, so one saved login serves them all.
    mListener = new nsAbQueryLDAPMessageListener(directoryUrl, searchUrl, mConnection, directory, this, login,
                                                  aResultLimit, aTimeOut);
    rv = mListener->Start();
    if (NS_SUCCEEDED(rv)) rv = mConnection->Init(directoryUrl, login, mListener, nullptr, version);
  }
  if (NS_FAILED(rv)) {
    mConnection = nullptr;
    mListener = nullptr;
    return rv;
  }
  if (aContextID) *aContextID = 1;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectoryQuery::StopQuery(int32_t) {
  mInQuery = false;
  if (mListener) mListener->Cancel();
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectoryQuery::OnQueryFoundCard(nsIAbCard* aCard) {
  std::vector<nsCOMPtr<nsIAbDirSearchListener>> listeners = mListeners;
  for (nsIAbDirSearchListener* listener : listeners) listener->OnSearchFoundCard(aCard);
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectoryQuery::OnQueryResult(int32_t aResult, int32_t) {
  mInQuery = false;
  if (aResult == kAbQueryError && mListener) {
    // The next query starts over with a new connection.
    mListener->Shutdown();
    mListener = nullptr;
    mConnection = nullptr;
  }
  std::vector<nsCOMPtr<nsIAbDirSearchListener>> listeners;
  listeners.swap(mListeners);
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) (*it)->OnSearchFinished(aResult, nsString());
  return NS_OK;
}

// ---- the search's message listener

NS_IMPL_ISUPPORTS(nsAbQueryLDAPMessageListener, nsILDAPMessageListener)

nsAbQueryLDAPMessageListener::nsAbQueryLDAPMessageListener(nsILDAPURL* aRealmUrl, nsILDAPURL* aSearchUrl,
                                                           nsILDAPConnection* aConnection,
                                                           nsIAbLDAPDirectory* aDirectory,
                                                           nsIAbDirectoryQueryResultListener* aResultListener,
                                                           const nsACString& aLogin, int32_t aResultLimit,
                                                           int32_t aTimeOut)
    : nsAbLDAPListenerBase(aRealmUrl, aConnection, aLogin, aTimeOut),
      mSearchUrl(aSearchUrl),
      mDirectory(aDirectory),
      mResultListener(aResultListener),
      mResultLimit(aResultLimit) {
  if (mDirectory) mDirectory->GetAttributeMap(getter_AddRefs(mMap));
}

nsAbQueryLDAPMessageListener::~nsAbQueryLDAPMessageListener() = default;

bool nsAbQueryLDAPMessageListener::Finished() {
  if (!mLock) return mFinished;
  std::lock_guard<std::mutex> guard(*mLock);
  return mFinished;
}

void nsAbQueryLDAPMessageListener::Cancel() {
  if (!mLock) return;
  std::lock_guard<std::mutex> guard(*mLock);
  if (!mFinished && !mCancelRequested) mCancelRequested = true;
}

nsresult nsAbQueryLDAPMessageListener::SearchAgain(nsILDAPURL* aSearchUrl,
                                                   nsIAbDirectoryQueryResultListener* aResultListener,
                                                   int32_t aResultLimit) {
  {
    std::lock_guard<std::mutex> guard(*mLock);
    mSearchUrl = aSearchUrl;
    mResultListener = aResultListener;
    mResultLimit = aResultLimit;
    mFound = 0;
    mFinished = false;
    mCancelRequested = false;
  }
  // Still binding: the search starts once the bind succeeds.
  return mBound ? DoTask() : NS_OK;
}

void nsAbQueryLDAPMessageListener::Shutdown() {
  if (!mLock) return;
  nsCOMPtr<nsILDAPOperation> operation;
  nsCOMPtr<nsILDAPConnection> connection;
  nsCOMPtr<nsIAbDirectoryQueryResultListener> listener;
  bool abandon;
  {
    std::lock_guard<std::mutex> guard(*mLock);
    abandon = mSearching && !mFinished;
    mFinished = true;
    mSearching = false;
    operation.swap(mOperation);
    connection.swap(mConnection);
    listener.swap(mResultListener);
  }
  if (abandon && operation) operation->AbandonExt();
}

void nsAbQueryLDAPMessageListener::Finish(int32_t aResult, int32_t aCode) {
  nsCOMPtr<nsIAbDirectoryQueryResultListener> listener;
  {
    std::lock_guard<std::mutex> guard(*mLock);
    if (mFinished) return;
    mFinished = true;
    mSearching = false;
    // The query holds this listener: no reference back once it is told.
    listener.swap(mResultListener);
  }
  if (listener) listener->OnQueryResult(aResult, aCode);
}

void nsAbQueryLDAPMessageListener::InitFailed(bool) {
  nsRefPtr<nsAbQueryLDAPMessageListener> kungFuDeathGrip(this);
  Finish(kAbQueryError, 0);
}

nsresult nsAbQueryLDAPMessageListener::DoTask() {
  nsCOMPtr<nsILDAPOperation> operation;
  nsresult rv = NewProxiedOperation(mConnection, this, getter_AddRefs(operation));
  if (NS_SUCCEEDED(rv)) {
    SetControls(operation, mDirectory);
    nsCString dn, filter;
    int32_t scope = nsILDAPURL::SCOPE_SUBTREE;
    mSearchUrl->GetDn(dn);
    mSearchUrl->GetFilter(filter);
    mSearchUrl->GetScope(&scope);
    uint32_t count = 0;
    char** attributes = nullptr;
    mSearchUrl->GetAttributes(&count, &attributes);
    mOperation = operation;
    mSearching = true;
    rv = operation->SearchExt(dn, scope, filter, count, const_cast<const char**>(attributes), uint32_t(mTimeOut),
                              mResultLimit);
    if (attributes) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, attributes);
  }
  if (NS_FAILED(rv)) Finish(kAbQueryError, 0);
  return NS_OK;
}

NS_IMETHODIMP nsAbQueryLDAPMessageListener::OnLDAPMessage(nsILDAPMessage* aMessage) {
  NS_ENSURE_ARG_POINTER(aMessage);
  nsRefPtr<nsAbQueryLDAPMessageListener> kungFuDeathGrip(this);
  bool cancel;
  {
    std::lock_guard<std::mutex> guard(*mLock);
    if (mFinished) return NS_OK;
    cancel = mCancelRequested;
  }
  int32_t type = 0;
  aMessage->GetType(&type);
  if (cancel) {
    if (mOperation && mSearching) mOperation->AbandonExt();
    Finish(kAbQueryStopped, 0);
    return NS_OK;
  }
  if (type == nsILDAPMessage::RES_BIND) {
    nsresult rv = OnLDAPMessageBind(aMessage);
    if (NS_FAILED(rv)) Finish(kAbQueryError, int32_t(uint32_t(rv) & 0xffff));
    return NS_OK;
  }
  if (type == nsILDAPMessage::RES_SEARCH_ENTRY) {
    nsresult rv;
    nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABLDAPCARD_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // An entry that gives the card nothing is left out.
    if (!mMap || NS_FAILED(mMap->SetCardPropertiesFromLDAPMessage(aMessage, card))) return NS_OK;
    nsCOMPtr<nsIAbLDAPCard> ldapCard = do_QueryInterface(card);
    if (!ldapCard || NS_FAILED(ldapCard->SetMetaProperties(aMessage))) return NS_OK;
    nsCOMPtr<nsIAbDirectoryQueryResultListener> listener;
    {
      std::lock_guard<std::mutex> guard(*mLock);
      listener = mResultListener;
    }
    if (listener) listener->OnQueryFoundCard(card);
    // A server that ignores the size limit is stopped here: the entries
    // received count as the complete answer.
    if (mResultLimit > 0 && ++mFound >= mResultLimit) {
      if (mOperation) mOperation->AbandonExt();
      Finish(kAbQuerySuccess, 0);
    }
    return NS_OK;
  }
  if (type == nsILDAPMessage::RES_SEARCH_RESULT) {
    int32_t code = 0;
    aMessage->GetErrorCode(&code);
    if (code == nsILDAPMessage::SUCCESS || code == nsILDAPMessage::SIZELIMIT_EXCEEDED)
      Finish(kAbQuerySuccess, 0);
    else
      Finish(kAbQueryError, code);
  }
  return NS_OK;
}

// ---- modifications

NS_IMPL_ISUPPORTS(nsAbModifyLDAPMessageListener, nsILDAPMessageListener)

namespace {
// Held until their answer comes.
std::vector<nsRefPtr<nsAbModifyLDAPMessageListener>>& PendingModifications() {
  static std::vector<nsRefPtr<nsAbModifyLDAPMessageListener>> sPending;
  return sPending;
}
}  // namespace

nsAbModifyLDAPMessageListener::nsAbModifyLDAPMessageListener(int32_t aType, const nsACString& aDn,
                                                             nsIArray* aModifications, const nsACString& aNewRdn,
                                                             const nsACString& aNewParent, nsILDAPURL* aRealmUrl,
                                                             nsILDAPConnection* aConnection,
                                                             const nsACString& aLogin)
    : nsAbLDAPListenerBase(aRealmUrl, aConnection, aLogin, 0),
      mType(aType),
      mDn(aDn),
      mModifications(aModifications),
      mNewRdn(aNewRdn),
      mNewParent(aNewParent) {}

nsAbModifyLDAPMessageListener::~nsAbModifyLDAPMessageListener() = default;

void nsAbModifyLDAPMessageListener::Done(bool aSucceeded) {
  if (mFinished) return;
  mFinished = true;
  fflush(stdout);
  nsRefPtr<nsAbModifyLDAPMessageListener> kungFuDeathGrip(this);
  auto& pending = PendingModifications();
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->get() == this) {
      pending.erase(it);
      break;
    }
  }
  NotifyModificationDone(aSucceeded);
  mOperation = nullptr;
  mConnection = nullptr;
}

void nsAbModifyLDAPMessageListener::InitFailed(bool aCancelled) {
  nsresult why = NS_FAILED(mFailure) ? mFailure : NS_ERROR_FAILURE;
  int32_t code = aCancelled ? 49 : NS_ERROR_GET_MODULE(why) == NS_ERROR_MODULE_LDAP ? int32_t(uint32_t(why) & 0xffff) : -1;
  printf("LDAP modification failed (code: %i, message: %s)\n", code,
         aCancelled ? "no password" : "the directory server could not be reached");
  Done(false);
}

nsresult nsAbModifyLDAPMessageListener::DoTask() {
  nsresult rv = Send();
  if (NS_FAILED(rv)) {
    printf("LDAP modification failed (code: %i, message: %s)\n", -1, "the request could not be sent");
    Done(false);
  }
  return NS_OK;
}

nsresult nsAbModifyLDAPMessageListener::Send() {
  nsCOMPtr<nsILDAPOperation> operation;
  nsresult rv = NewProxiedOperation(mConnection, this, getter_AddRefs(operation));
  if (NS_FAILED(rv)) return rv;
  mOperation = operation;
  if (!mNewRdn.IsEmpty()) return operation->Rename(mDn, mNewRdn, mNewParent, PR_TRUE);
  switch (mType) {
    case 0: return operation->AddExt(mDn, mModifications);
    case 1: return operation->DeleteExt(mDn);
    case 2: return operation->ModifyExt(mDn, mModifications);
    default: return NS_ERROR_UNEXPECTED;
  }
}

NS_IMETHODIMP nsAbModifyLDAPMessageListener::OnLDAPMessage(nsILDAPMessage* aMessage) {
  NS_ENSURE_ARG_POINTER(aMessage);
  if (mFinished) return NS_OK;
  nsRefPtr<nsAbModifyLDAPMessageListener> kungFuDeathGrip(this);
  int32_t type = 0;
  aMessage->GetType(&type);
  int32_t code = 0;
  aMessage->GetErrorCode(&code);
  nsCString message;
  aMessage->GetErrorMessage(message);
  switch (type) {
    case nsILDAPMessage::RES_BIND: {
      nsresult rv = OnLDAPMessageBind(aMessage);
      if (NS_FAILED(rv)) {
        printf("LDAP modification failed (code: %i, message: %s)\n", code, message.get());
        Done(false);
      }
      return NS_OK;
    }
    case nsILDAPMessage::RES_MODDN:
      if (code != nsILDAPMessage::SUCCESS) {
        printf("LDAP rename failed (code: %i, message: %s)\n", code, message.get());
        Done(false);
        return NS_OK;
      }
      mDn = mNewRdn + "," + mNewParent;
      mNewRdn.clear();
      printf("LDAP rename succeeded\n");
      if (NS_FAILED(Send())) {
        printf("LDAP modification failed (code: %i, message: %s)\n", -1, "the request could not be sent");
        Done(false);
      }
      return NS_OK;
    case nsILDAPMessage::RES_ADD:
    case nsILDAPMessage::RES_MODIFY:
    case nsILDAPMessage::RES_DELETE:
      if (code == nsILDAPMessage::SUCCESS) {
        printf("LDAP modification succeeded\n");
        Done(true);
      } else {
        printf("LDAP modification failed (code: %i, message: %s)\n", code, message.get());
        Done(false);
      }
      return NS_OK;
    default:
      return NS_OK;
  }
}

nsresult AbLDAPDoModify(nsIAbLDAPDirectory* aDirectory, int32_t aType, const nsACString& aDn,
                        nsIArray* aModifications, const nsACString& aNewRdn, const nsACString& aNewParent) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  if (aType < 0 || aType > 2) return NS_ERROR_UNEXPECTED;
  nsresult rv;
  nsCOMPtr<nsILDAPURL> url;
  rv = aDirectory->GetLdapURL(getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCString login;
  aDirectory->GetAuthDn(login);
  uint32_t version = 3;
  aDirectory->GetProtocolVersion(&version);
  nsCOMPtr<nsILDAPConnection> connection = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsAbModifyLDAPMessageListener> listener =
      new nsAbModifyLDAPMessageListener(aType, aDn, aModifications, aNewRdn, aNewParent, url, connection, login);
  rv = listener->Start();
  if (NS_FAILED(rv)) return rv;
  PendingModifications().push_back(listener);
  rv = connection->Init(url, login, listener, nullptr, version);
  if (NS_FAILED(rv)) {
    auto& pending = PendingModifications();
    pending.pop_back();
  }
  return rv;
}
