#include "nsAbLDAPListenerBase.h"

#include "nsComponentManagerUtils.h"
#include "nsIAuthPrompt.h"
#include "nsIObserverService.h"
#include "nsIProxyObjectManager.h"
#include "nsIStringBundle.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

nsAbLDAPListenerBase::nsAbLDAPListenerBase(nsILDAPURL* aDirectoryUrl, nsILDAPConnection* aConnection,
                                           const nsACString& aLogin, int32_t aTimeOut)
    : mDirectoryUrl(aDirectoryUrl), mConnection(aConnection), mLogin(aLogin), mTimeOut(aTimeOut) {}

nsAbLDAPListenerBase::~nsAbLDAPListenerBase() = default;

nsresult nsAbLDAPListenerBase::Initiate() {
  if (!mConnection || !mDirectoryUrl) return NS_ERROR_NULL_POINTER;
  if (mInitialized) return NS_OK;
  mLock.reset(new (std::nothrow) std::mutex());
  if (!mLock) return NS_ERROR_OUT_OF_MEMORY;
  mInitialized = true;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPListenerBase::OnLDAPInit(nsILDAPConnection* aConn, nsresult aStatus) {
  if (!mConnection || !mDirectoryUrl) {
    mFailure = NS_ERROR_NULL_POINTER;
    InitFailed();
    return NS_ERROR_NULL_POINTER;
  }
  if (NS_FAILED(aStatus)) {
    mFailure = aStatus;
    InitFailed();
    return NS_OK;
  }

  nsresult rv;
  nsString password;
  if (!mLogin.IsEmpty()) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
    nsCOMPtr<nsIStringBundle> bundle;
    if (NS_SUCCEEDED(rv)) rv = bundles->CreateBundle("chrome://vezoriz/locale/ldap.properties", getter_AddRefs(bundle));
    PRUnichar* title = nullptr;
    PRUnichar* text = nullptr;
    if (NS_SUCCEEDED(rv)) rv = bundle->GetStringFromName(u"authPromptTitle", &title);
    nsCString host;
    if (NS_SUCCEEDED(rv)) rv = mDirectoryUrl->GetAsciiHost(host);
    if (NS_SUCCEEDED(rv)) {
      NS_ConvertUTF8toUTF16 wideHost(host);
      const PRUnichar* params[] = {wideHost.get()};
      rv = bundle->FormatStringFromName(u"authPromptText", params, 1, &text);
    }
    nsCOMPtr<nsIAuthPrompt> prompt;
    if (NS_SUCCEEDED(rv)) {
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
      nsCOMPtr<nsIDOMWindow> window;
      if (NS_SUCCEEDED(rv)) {
        watcher->GetWindowByName(u"addressbookWindow", nullptr, getter_AddRefs(window));
        rv = watcher->GetNewAuthPrompter(window, getter_AddRefs(prompt));
      }
    }
    nsCString spec;
    if (NS_SUCCEEDED(rv)) rv = mDirectoryUrl->GetSpec(spec);
    PRUnichar* typed = nullptr;
    PRBool accepted = PR_FALSE;
    if (NS_SUCCEEDED(rv)) {
      rv = prompt->PromptPassword(title, text, NS_ConvertUTF8toUTF16(spec).get(),
                                  nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY, &typed, &accepted);
    }
    NS_Free(title);
    NS_Free(text);
    if (typed) password.assign(typed);
    NS_Free(typed);
    if (NS_FAILED(rv)) {
      mFailure = rv;
      InitFailed();
      return rv;
    }
    // With a login, an empty password would be an unauthenticated bind,
    // which many servers take as anonymous: it counts as a cancel.
    if (!accepted || password.empty()) {
      InitFailed(true);
      return NS_OK;
    }
  }

  mOperation = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    mFailure = rv;
    InitFailed();
    return rv;
  }
  nsCOMPtr<nsIProxyObjectManager> proxies = do_GetService(NS_XPCOMPROXY_CONTRACTID, &rv);
  nsCOMPtr<nsILDAPMessageListener> proxy;
  if (NS_SUCCEEDED(rv)) {
    rv = proxies->GetProxyForObject(nullptr, NS_GET_IID(nsILDAPMessageListener),
                                    static_cast<nsILDAPMessageListener*>(this), PROXY_SYNC | PROXY_ALWAYS,
                                    getter_AddRefs(proxy));
  }
  if (NS_SUCCEEDED(rv)) rv = mOperation->Init(mConnection, proxy, nullptr);
  if (NS_FAILED(rv)) {
    mFailure = rv;
    InitFailed();
    return rv;
  }
  rv = mOperation->SimpleBind(NS_ConvertUTF16toUTF8(password));
  if (NS_FAILED(rv)) {
    mOperation = nullptr;
    mFailure = rv;
    InitFailed();
  }
  return rv;
}

nsresult nsAbLDAPListenerBase::OnLDAPMessageBind(nsILDAPMessage* aMessage) {
  if (mBound) return NS_OK;
  int32_t code;
  nsresult rv = aMessage->GetErrorCode(&code);
  if (NS_FAILED(rv)) return rv;
  if (code == nsILDAPMessage::SUCCESS) {
    mBound = true;
    return DoTask();
  }
  if (code == nsILDAPMessage::INAPPROPRIATE_AUTH || code == nsILDAPMessage::INVALID_CREDENTIALS) {
    // The password store forgets what it kept for this directory.
    nsCOMPtr<nsIObserverService> observers = do_GetService("@zoduvid.ezu/observer-service;1", &rv);
    if (NS_SUCCEEDED(rv)) rv = CreateServicesForPasswordManager();
    if (NS_SUCCEEDED(rv)) rv = observers->NotifyObservers(mDirectoryUrl, "login-failed", nullptr);
    if (NS_FAILED(rv)) return rv;
    return OnLDAPInit(mConnection, NS_OK);
  }
  return NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, uint32_t(code));
}
