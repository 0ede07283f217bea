#include "nsWalletService.h"

#include "nsCOMPtr.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIPromptService.h"
#include "nsIURI.h"
#include "nsServiceManagerUtils.h"
#include "nsSignonStore.h"
#include "nsSingleSignOnPrompt.h"
#include "nsWalletCrypto.h"
#include "nsWalletUtils.h"

NS_IMPL_ISUPPORTS(nsWalletService, nsIWalletService, nsIObserver, nsIPromptFactory, nsISupportsWeakReference)

static const char* const kTopics[] = {"profile-before-change", "login-succeeded", "login-failed"};

nsresult nsWalletService::Init() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs)
    for (const char* topic : kTopics) obs->AddObserver(this, topic, PR_TRUE);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->AddObserver("signon.expireMasterPassword", this, PR_TRUE);
  return NS_OK;
}

nsWalletService::~nsWalletService() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs)
    for (const char* topic : kTopics) obs->RemoveObserver(this, topic);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->RemoveObserver("signon.expireMasterPassword", this);
  // The store is process-wide: a second instance going (made directly, or
  // the loser of a race for the service) must leave it alone. It is
  // forgotten only at "profile-before-change".
}

NS_IMETHODIMP nsWalletService::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, "profile-before-change")) {
    Wallet_LogoutMasterPassword(true);
  } else if (!strcmp(aTopic, "login-succeeded")) {
    // Servers save their passwords with AddUser; a broadcast password is
    // neither stored nor read here.
  } else if (!strcmp(aTopic, "login-failed")) {
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aSubject);
    nsCString spec;
    if (uri && NS_SUCCEEDED(uri->GetSpec(spec))) Si_RemoveSignonUser(spec, nsString(), true, true, false);
  } else if (!strcmp(aTopic, "nsPref:changed")) {
    // Turned on: the master password is asked again at the next use. (The
    // other log-out, after a page's login prefill, comes with the page hooks.)
    if (Wallet_GetBoolPref("signon.expireMasterPassword", false)) Wallet_LogoutMasterPassword(false);
  }
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::GetEditorText(nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::SetEditorText(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsWalletService::ChangeMasterPassword(PRBool* aSucceeded) {
  NS_ENSURE_ARG_POINTER(aSucceeded);
  bool ok = false;
  nsresult rv = Wallet_ChangeMasterPassword(&ok);
  *aSucceeded = ok;
  return rv;
}

NS_IMETHODIMP nsWalletService::RewriteSignonData() { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsWalletService::RequestToCapture(nsIDOMWindow*, uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::Prefill(PRBool, nsIDOMWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::PrefillOneElement(nsIDOMWindow*, nsISupports*, nsAString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsWalletService::SetPrefillResults(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsWalletService::LogoutMasterPassword(PRBool* aSucceeded) {
  NS_ENSURE_ARG_POINTER(aSucceeded);
  Wallet_LogoutMasterPassword(true);
  *aSucceeded = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::WatchCryptoPref(nsIDOMWindow* aWindow) { return Wallet_WatchCryptoPref(aWindow); }

NS_IMETHODIMP nsWalletService::HaveData(nsIPrompt* aPrompt, const nsACString& aKey, const nsAString&,
                                        PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsString user, password;
  if (Si_RememberSignons() && Si_FetchLogin(aPrompt, aKey, true, user, password)) *aResult = !password.empty();
  Wallet_Wipe(password);
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::GetNopreviewList(nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::GetNocaptureList(nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::GetPrefillList(nsIDOMWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsWalletService::RemoveUrlListEntries(const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsWalletService::Encrypt(const nsAString& aText, nsACString& aCrypt) {
  nsCString text = NS_ConvertUTF16toUTF8(aText);
  nsresult rv = Wallet_ProtectValue(text, aCrypt);
  Wallet_Wipe(text);
  if (NS_FAILED(rv)) aCrypt.clear();  // never the plain text
  return rv;
}

NS_IMETHODIMP nsWalletService::Decrypt(const nsACString& aCrypt, nsAString& aText) {
  nsCString plain;
  nsresult rv = Wallet_UnprotectValue(aCrypt, plain);
  aText.clear();
  if (NS_SUCCEEDED(rv)) CopyUTF8toUTF16(plain, aText);
  Wallet_Wipe(plain);
  return rv;
}

NS_IMETHODIMP nsWalletService::GetPrompt(nsIDOMWindow* aParent, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!aIID.Equals(NS_GET_IID(nsIAuthPrompt2))) return NS_NOINTERFACE;
  nsresult rv;
  nsCOMPtr<nsIPromptService2> service = do_GetService(NS_PROMPTSERVICE_CONTRACTID, &rv);
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIAuthPrompt2> adapter = new nsAuthPromptAdapter(service, aParent);
  adapter.forget(reinterpret_cast<nsIAuthPrompt2**>(aResult));
  return NS_OK;
}
