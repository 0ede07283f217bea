#include "nsLDAPAutoCompleteSession.h"

#include "nsComponentManagerUtils.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsILDAPService.h"
#include "nsIProxyObjectManager.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsLDAPAutoCompleteSession, nsIAutoCompleteSession, nsILDAPAutoCompleteSession,
                  nsILDAPMessageListener)

nsLDAPAutoCompleteSession::nsLDAPAutoCompleteSession()
    : nsAbLDAPListenerBase(nullptr, nullptr, nsCString(), 0),
      mFilterTemplate("(|(cn=%v1*%v2-*)(mail=%v1*%v2-*)(sn=%v1*%v2-*))") {}

nsLDAPAutoCompleteSession::~nsLDAPAutoCompleteSession() = default;

// ---- settings

NS_IMETHODIMP nsLDAPAutoCompleteSession::GetFilterTemplate(nsACString& aTemplate) {
  aTemplate = mFilterTemplate;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetFilterTemplate(const nsACString& aTemplate) {
  mFilterTemplate = aTemplate;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetMaxHits(int32_t* aMaxHits) {
  NS_ENSURE_ARG_POINTER(aMaxHits);
  *aMaxHits = mMaxHits;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetMaxHits(int32_t aMaxHits) {
  if (aMaxHits < -1 || aMaxHits > 65535) return NS_ERROR_INVALID_ARG;
  mMaxHits = aMaxHits;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetMinStringLength(uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = mMinStringLength;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetMinStringLength(uint32_t aLength) {
  mMinStringLength = aLength;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetCjkMinStringLength(uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = mCjkMinStringLength;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetCjkMinStringLength(uint32_t aLength) {
  mCjkMinStringLength = aLength;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetServerURL(nsILDAPURL** aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  NS_IF_ADDREF(*aURL = mDirectoryUrl);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetServerURL(nsILDAPURL* aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  mDirectoryUrl = aURL;
  // The next lookup connects to the new server.
  mState = kUnbound;
  mConnection = nullptr;
  mOperation = nullptr;
  mBound = false;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetFormatter(nsILDAPAutoCompFormatter** aFormatter) {
  NS_ENSURE_ARG_POINTER(aFormatter);
  NS_IF_ADDREF(*aFormatter = mFormatter);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetFormatter(nsILDAPAutoCompFormatter* aFormatter) {
  NS_ENSURE_ARG_POINTER(aFormatter);
  mFormatter = aFormatter;
  mSearchAttributes.clear();
  uint32_t count = 0;
  char** names = nullptr;
  if (NS_FAILED(aFormatter->GetAttributes(&count, &names))) return NS_ERROR_FAILURE;
  for (uint32_t i = 0; i < count; i++) mSearchAttributes.emplace_back(names[i]);
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, names);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetLogin(nsACString& aLogin) {
  aLogin = mLogin;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetLogin(const nsACString& aLogin) {
  mLogin = aLogin;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetVersion(uint32_t* aVersion) {
  NS_ENSURE_ARG_POINTER(aVersion);
  *aVersion = mVersion;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetVersion(uint32_t aVersion) {
  if (aVersion != 2 && aVersion != 3) return NS_ERROR_INVALID_ARG;
  mVersion = aVersion;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetServerControls(nsIArray** aControls) {
  NS_ENSURE_ARG_POINTER(aControls);
  NS_IF_ADDREF(*aControls = mServerControls);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetServerControls(nsIArray* aControls) {
  mServerControls = aControls;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::GetClientControls(nsIArray** aControls) {
  NS_ENSURE_ARG_POINTER(aControls);
  NS_IF_ADDREF(*aControls = mClientControls);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPAutoCompleteSession::SetClientControls(nsIArray* aControls) {
  mClientControls = aControls;
  return NS_OK;
}

// ---- lookups

NS_IMETHODIMP nsLDAPAutoCompleteSession::OnStartLookup(const PRUnichar* aSearchString,
                                                       nsIAutoCompleteResults* aPreviousResults,
                                                       nsIAutoCompleteListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mListener = aListener;
  nsString text(aSearchString ? aSearchString : u"");
  PRUnichar first = text.IsEmpty() ? 0 : text[0];
  uint32_t minimum = first >= 0x2E80 && first <= 0xD7FF ? mCjkMinStringLength : mMinStringLength;
  if (text.IsEmpty() || text.find(u'@') != std::string::npos || text.find(u',') != std::string::npos ||
      (minimum && text.size() < minimum)) {
    FinishAutoCompleteLookup(2, NS_OK, mState);
    return NS_OK;
  }
  mSearchString = text;
  if (mState == kBinding || mState == kSearching) {
    FinishAutoCompleteLookup(3, NS_ERROR_FAILURE, mState);
    return NS_ERROR_FAILURE;
  }
  if (aPreviousResults) {
    PRUnichar* previous = nullptr;
    if (NS_FAILED(aPreviousResults->GetSearchString(&previous))) {
      FinishAutoCompleteLookup(3, NS_ERROR_FAILURE, mState);
      return NS_OK;
    }
    bool any = previous && *previous;
    NS_Free(previous);
    if (any && mState == kBound) {
      mState = kSearching;
      DoTask();
      return NS_OK;
    }
  }
  switch (mState) {
    case kInitializing:
      return NS_OK;
    case kBound:
      mState = kSearching;
      DoTask();
      return NS_OK;
    case kUnbound:
      return InitConnection();
    default:
      return NS_ERROR_UNEXPECTED;
  }
}

NS_IMETHODIMP nsLDAPAutoCompleteSession::OnStopLookup() {
  if (mState != kBinding && mState != kSearching) return NS_OK;
  if (mOperation) mOperation->AbandonExt();
  mOperation = nullptr;
  if (mState == kBinding) {
    mState = kUnbound;
    mConnection = nullptr;
    mBound = false;
  } else {
    mState = kBound;
  }
  mResultsArray = nullptr;
  mResults = nullptr;
  mListener = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPAutoCompleteSession::OnAutoComplete(const PRUnichar*, nsIAutoCompleteResults*,
                                                        nsIAutoCompleteListener*) {
  return NS_OK;
}

nsresult nsLDAPAutoCompleteSession::ProxyOfSelf(nsILDAPMessageListener** aProxy) {
  nsresult rv;
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return proxies->GetProxyForObject(nullptr, NS_GET_IID(nsILDAPMessageListener),
                                    static_cast<nsILDAPMessageListener*>(this), PROXY_ASYNC | PROXY_ALWAYS,
                                    reinterpret_cast<void**>(aProxy));
}

nsresult nsLDAPAutoCompleteSession::InitConnection() {
  nsresult rv;
  mConnection = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    FinishAutoCompleteLookup(3, rv, kUnbound);
    return NS_ERROR_FAILURE;
  }
  if (!mDirectoryUrl) {
    FinishAutoCompleteLookup(3, NS_ERROR_NOT_INITIALIZED, kUnbound);
    return NS_ERROR_NOT_INITIALIZED;
  }
  mBound = false;
  rv = Initiate();
  nsCOMPtr<nsILDAPMessageListener> proxy;
  if (NS_SUCCEEDED(rv)) rv = ProxyOfSelf(getter_AddRefs(proxy));
  if (NS_FAILED(rv)) {
    FinishAutoCompleteLookup(3, rv, kUnbound);
    return NS_ERROR_FAILURE;
  }
  mState = kInitializing;
  rv = mConnection->Init(mDirectoryUrl, mLogin, proxy, nullptr, mVersion);
  if (NS_FAILED(rv)) {
    FinishAutoCompleteLookup(3, rv, kUnbound);
    if (rv == NS_ERROR_NOT_AVAILABLE || rv == NS_ERROR_OUT_OF_MEMORY) return rv;
    return NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPAutoCompleteSession::OnLDAPInit(nsILDAPConnection* aConn, nsresult aStatus) {
  nsRefPtr<nsLDAPAutoCompleteSession> kungFuDeathGrip(this);
  nsresult rv = nsAbLDAPListenerBase::OnLDAPInit(aConn, aStatus);
  if (NS_SUCCEEDED(rv) && mState == kInitializing && mOperation) mState = kBinding;
  return rv;
}

void nsLDAPAutoCompleteSession::InitFailed(bool) {
  FinishAutoCompleteLookup(3, NS_SUCCEEDED(mFailure) ? NS_OK : mFailure, kUnbound);
}

bool nsLDAPAutoCompleteSession::IsMessageCurrent(nsILDAPMessage* aMessage) {
  if (!mOperation) return false;
  nsCOMPtr<nsILDAPOperation> operation;
  if (NS_FAILED(aMessage->GetOperation(getter_AddRefs(operation))) || !operation) return false;
  int32_t mine = -1, theirs = -2;
  if (NS_FAILED(mOperation->GetMessageId(&mine)) || NS_FAILED(operation->GetMessageId(&theirs))) return false;
  return mine == theirs;
}

NS_IMETHODIMP nsLDAPAutoCompleteSession::OnLDAPMessage(nsILDAPMessage* aMessage) {
  if (!aMessage) return NS_OK;
  nsRefPtr<nsLDAPAutoCompleteSession> kungFuDeathGrip(this);
  int32_t type = 0;
  if (NS_FAILED(aMessage->GetType(&type))) return NS_ERROR_UNEXPECTED;
  if (!IsMessageCurrent(aMessage)) return NS_OK;
  if (type == nsILDAPMessage::RES_SEARCH_ENTRY && mState == kSearching) {
    nsCOMPtr<nsIAutoCompleteItem> item;
    if (!mFormatter || NS_FAILED(mFormatter->Format(aMessage, getter_AddRefs(item))) || !item)
      return NS_ERROR_FAILURE;
    if (mResultsArray) mResultsArray->AppendElement(item);
    mEntriesReturned++;
    return NS_OK;
  }
  if (type == nsILDAPMessage::RES_SEARCH_RESULT && mState == kSearching) {
    if (mEntriesReturned > 0) {
      nsresult rv = mResults ? mResults->SetDefaultItemIndex(0) : NS_ERROR_FAILURE;
      if (NS_FAILED(rv))
        FinishAutoCompleteLookup(3, rv, kBound);
      else
        FinishAutoCompleteLookup(1, NS_OK, kBound);
      return NS_OK;
    }
    int32_t code = 0;
    aMessage->GetErrorCode(&code);
    if (code == nsILDAPMessage::SUCCESS)
      FinishAutoCompleteLookup(0, NS_OK, kBound);
    else
      FinishAutoCompleteLookup(3, NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, uint32_t(code)), kBound);
    return NS_OK;
  }
  if (type == nsILDAPMessage::RES_BIND && mState == kBinding) {
    nsresult rv = OnLDAPMessageBind(aMessage);
    if (NS_FAILED(rv)) {
      mState = kUnbound;
      FinishAutoCompleteLookup(3, rv, kUnbound);
    } else if (mBound && mState == kBinding) {
      mState = kSearching;
    }
  }
  return NS_OK;
}

nsresult nsLDAPAutoCompleteSession::DoTask() { return StartLDAPSearch(); }

nsresult nsLDAPAutoCompleteSession::CreateResultsArray() {
  nsresult rv;
  mResults = do_CreateInstance(NS_AUTOCOMPLETERESULTS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = mResults->SetSearchString(mSearchString.get());
  if (NS_FAILED(rv)) return rv;
  return mResults->GetItems(getter_AddRefs(mResultsArray));
}

nsresult nsLDAPAutoCompleteSession::StartLDAPSearch() {
  nsresult rv;
  auto fail = [&](nsresult aResult, int32_t aState, nsresult aReturn) {
    FinishAutoCompleteLookup(3, aResult, aState);
    return aReturn;
  };
  nsCOMPtr<nsILDAPOperation> operation = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return fail(rv, kBound, NS_ERROR_FAILURE);
  mOperation = operation;
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return fail(rv, kUnbound, NS_ERROR_FAILURE);
  nsCOMPtr<nsILDAPMessageListener> proxy;
  rv = ProxyOfSelf(getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return fail(rv, kBound, NS_ERROR_FAILURE);
  rv = operation->Init(mConnection, proxy, nullptr);
  if (NS_FAILED(rv)) return fail(rv, kBound, NS_ERROR_UNEXPECTED);
  if (mServerControls) operation->SetServerControls(mServerControls);
  if (mClientControls) operation->SetClientControls(mClientControls);
  nsCString urlFilter;
  rv = mDirectoryUrl->GetFilter(urlFilter);
  if (NS_FAILED(rv)) return fail(rv, kBound, NS_ERROR_UNEXPECTED);
  nsCString prefix, suffix;
  if (!urlFilter.IsEmpty() && urlFilter != "(objectclass=*)") {
    prefix = urlFilter[0] == '(' ? "(&" + urlFilter : "(&(" + urlFilter + ")";
    suffix = ")";
  }
  nsCOMPtr<nsILDAPService> service = do_GetService(NS_LDAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return fail(rv, kBound, NS_ERROR_FAILURE);
  nsCString filter;
  rv = service->CreateFilter(1024, mFilterTemplate, prefix, suffix, nsCString(), NS_ConvertUTF16toUTF8(mSearchString),
                             filter);
  if (NS_FAILED(rv)) {
    nsresult out = rv == NS_ERROR_NOT_AVAILABLE || rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_UNEXPECTED;
    return fail(rv, kBound, out);
  }
  rv = CreateResultsArray();
  if (NS_FAILED(rv)) {
    FinishAutoCompleteLookup(-1, rv, kBound);
    return rv;
  }
  mEntriesReturned = 0;
  nsCString dn;
  int32_t scope = 0;
  if (NS_FAILED(mDirectoryUrl->GetDn(dn)) || NS_FAILED(mDirectoryUrl->GetScope(&scope)))
    return fail(NS_ERROR_UNEXPECTED, kBound, NS_ERROR_UNEXPECTED);
  std::vector<const char*> attributes;
  for (const nsCString& a : mSearchAttributes) attributes.push_back(a.get());
  rv = operation->SearchExt(dn, scope, filter, uint32_t(attributes.size()),
                            attributes.empty() ? nullptr : attributes.data(), 0, mMaxHits);
  if (NS_SUCCEEDED(rv)) return NS_OK;
  if (rv == NS_ERROR_OUT_OF_MEMORY) return fail(rv, kBound, rv);
  if (rv == NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x51)) return fail(rv, kUnbound, NS_OK);
  if (rv == NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x53) ||
      rv == NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x57))
    return fail(rv, kBound, NS_OK);
  return fail(rv, kBound, NS_ERROR_UNEXPECTED);
}

void nsLDAPAutoCompleteSession::FinishAutoCompleteLookup(int32_t aStatus, nsresult aResult, int32_t aNewState) {
  nsCOMPtr<nsIAutoCompleteListener> listener = mListener;
  if (listener) {
    if (aStatus == 1) {
      listener->OnAutoComplete(mResults, 1);
    } else if (aStatus == 3) {
      nsresult rv = NS_OK;
      if (!mResults) rv = CreateResultsArray();
      nsCOMPtr<nsIAutoCompleteItem> item;
      if (NS_SUCCEEDED(rv))
        rv = mFormatter ? mFormatter->FormatException(mState, aResult, getter_AddRefs(item)) : NS_ERROR_NOT_INITIALIZED;
      if (NS_SUCCEEDED(rv) && mResultsArray) rv = mResultsArray->AppendElement(item);
      if (NS_SUCCEEDED(rv)) rv = mResults->SetDefaultItemIndex(-1);
      if (NS_SUCCEEDED(rv))
        listener->OnAutoComplete(mResults, 3);
      else
        listener->OnAutoComplete(nullptr, -1);
    } else {
      listener->OnAutoComplete(nullptr, aStatus);
    }
  }
  mState = aNewState;
  mResultsArray = nullptr;
  mResults = nullptr;
  mListener = nullptr;
  mOperation = nullptr;
  if (aNewState == kUnbound) {
    mConnection = nullptr;
    mBound = false;
  }
}
