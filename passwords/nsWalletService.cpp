/*
 * Connects the platform's events to the password store and passes the interface's calls on to the
 * Wallet_ and Si_ functions. Init subscribes to observer topics, one pref and the document loader.
 * From then on a finished page load leads to login prefill, a submitted form to login saving and
 * perhaps a capture offer, and a profile change to dropping the profile's state. HaveData, Encrypt
 * and Decrypt wipe their local plain text before they return.
 */
#include "nsWalletService.h"

#include <unistd.h>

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
#include "nsIDocShell.h"
#include "nsIDocShellDocument.h"
#include "nsIDocumentLoader.h"
#include "nsIInterfaceRequestor.h"
#include "nsWalletForms.h"
#include "nsWalletTables.h"

// An interface missing from this list cannot be had by QueryInterface, even though the class
// derives from it. nsISupportsWeakReference must stay: the weak registrations in Init depend on
// it.
NS_IMPL_ISUPPORTS(nsWalletService, nsIWalletService, nsIObserver, nsIFormSubmitObserver, nsIWebProgressListener,
                  nsIPromptFactory, nsISupportsWeakReference)

static const char* const kTopics[] = {"earlyformsubmit", "profile-before-change", "login-succeeded", "login-failed"};

// A service that cannot be had is skipped and Init still succeeds, only without that source of
// events. The PR_TRUE arguments ask for weak references, so the observer lists do not keep this
// object alive and its destructor can run.
nsresult nsWalletService::Init() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs)
    for (const char* topic : kTopics) obs->AddObserver(this, topic, PR_TRUE);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->AddObserver("signon.expireMasterPassword", this, PR_TRUE);
  // Held weakly: the loader never keeps the service alive.
  nsCOMPtr<nsIWebProgress> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  if (loader) loader->AddProgressListener(this, nsIWebProgress::NOTIFY_STATE_ALL);
  return NS_OK;
}

nsWalletService::~nsWalletService() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs)
    for (const char* topic : kTopics) obs->RemoveObserver(this, topic);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->RemoveObserver("signon.expireMasterPassword", this);
  nsCOMPtr<nsIWebProgress> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  if (loader) loader->RemoveProgressListener(this);
  // The store is process-wide: a second instance going (made directly, or
  // the loser of a race for the service) must leave it alone. It is
  // forgotten only at "profile-before-change".
}

NS_IMETHODIMP nsWalletService::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, "profile-before-change")) {
    Wallet_LogoutMasterPassword(true);
    Wallet_DropPendingPrefill();
    // The path is asked for before Wallet_ForgetProfile. Asked for afterwards,
    // Wallet_ValueFilePath would cache the old profile's file name again and the next profile
    // would be given it.
    if (aData && nsString(aData) == u"shutdown-cleanse") {
      nsCString path;
      if (NS_SUCCEEDED(Wallet_ValueFilePath(path))) unlink(path.c_str());
    }
    Wallet_ForgetProfile();
  } else if (!strcmp(aTopic, "login-succeeded")) {
    // Servers save their passwords with AddUser; a broadcast password is
    // neither stored nor read here.
  } else if (!strcmp(aTopic, "login-failed")) {
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aSubject);
    nsCString spec;
    // Without a URI as the subject nothing is removed. The user name is passed empty, as none is
    // taken from the notification.
    if (uri && NS_SUCCEEDED(uri->GetSpec(spec))) Si_RemoveSignonUser(spec, nsString(), true, true, false);
  } else if (!strcmp(aTopic, "nsPref:changed")) {
    // Turned on: the master password is asked again at the next use. (The
    // other log-out, after a page's login prefill, comes with the page hooks.)
    if (Wallet_GetBoolPref("signon.expireMasterPassword", false)) Wallet_LogoutMasterPassword(false);
  }
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::OnStateChange(nsIWebProgress* aWebProgress, nsIRequest*, uint32_t aStateFlags,
                                             nsresult aStatus) {
  // Both bits must be set: STATE_STOP without the document bit, or the document bit on a start, is
  // passed over, so forms are looked for when a document has ended loading.
  const uint32_t kDone = nsIWebProgressListener::STATE_STOP | nsIWebProgressListener::STATE_IS_DOCUMENT;
  if (NS_FAILED(aStatus) || (aStateFlags & kDone) != kDone) return NS_OK;
  nsCOMPtr<nsIInterfaceRequestor> requestor = do_QueryInterface(aWebProgress);
  void* raw = nullptr;
  if (!requestor || NS_FAILED(requestor->GetInterface(NS_GET_IID(nsIDocShell), &raw)) || !raw) return NS_OK;
  // GetInterface returned a reference that is already counted; dont_AddRef takes it over, where a
  // plain assignment would count it twice and leak the docshell.
  nsCOMPtr<nsIDocShell> docShell = dont_AddRef(static_cast<nsIDocShell*>(raw));
  nsCOMPtr<nsIDOMWindow> window;
  docShell->GetDOMWindow(getter_AddRefs(window));
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(docShell);
  if (!shown) return NS_OK;
  nsCOMPtr<nsISupports> content;
  shown->GetDocument(getter_AddRefs(content));
  nsCOMPtr<nsIDOMHTMLDocument> document = do_QueryInterface(content);
  if (!document) return NS_OK;
  // Mail is never filled: a message's form would get the login of the
  // site its URL names. Only web pages are.
  uint32_t appType = nsIDocShellDocument::APP_TYPE_UNKNOWN;
  shown->GetAppType(&appType);
  if (appType == nsIDocShellDocument::APP_TYPE_MAIL) return NS_OK;
  nsCString spec;
  document->GetURL(spec);
  // A spec beginning "HTTPS:" gives "HTTPS", which passes as the comparison ignores case. Without
  // a colon, find returns npos and the whole spec is compared.
  nsCString scheme = spec.substr(0, spec.find(':'));
  if (!EqualsIgnoreCase(scheme, nsCString("http")) && !EqualsIgnoreCase(scheme, nsCString("https"))) return NS_OK;
  Wallet_PrefillLoginForms(document, window);
  // Comes after the prefill, so that an unlock made for filling this page does not outlast it.
  if (Wallet_GetBoolPref("signon.expireMasterPassword", false)) Wallet_LogoutMasterPassword(false);
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::Notify(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow, PRBool* aCancelSubmit) {
  if (aCancelSubmit) *aCancelSubmit = PR_FALSE;
  return OnFormSubmit(aForm, aWindow);
}

// A missing form is an error, while a missing window just means that nothing is saved: both the
// login saving and the capture offer take the window.
nsresult nsWalletService::OnFormSubmit(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow) {
  if (!aForm) return NS_ERROR_FAILURE;
  if (!aWindow) return NS_OK;
  nsCOMPtr<nsIDOMHTMLDocument> document;
  aForm->GetOwnerDocument(getter_AddRefs(document));
  nsCString spec;
  if (document) document->GetURL(spec);
  std::vector<SignonField> fields;
  Wallet_LoginFields(aForm, fields);
  // Judged before Wallet_SaveLogin runs, like the field list above, so nothing that call does can
  // change what was seen of the form.
  bool worth = Wallet_FormWorthCapturing(aForm);
  Wallet_SaveLogin(std::move(fields), spec, aWindow);
  if (worth && Wallet_GetBoolPref("wallet.captureForms", true) && Wallet_GetBoolPref("wallet.enabled", true))
    Wallet_OfferCapture(aForm, aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::GetEditorText(nsAString& aText) { return Wallet_GetEditorText(aText); }
NS_IMETHODIMP nsWalletService::SetEditorText(const nsAString& aText) { return Wallet_SetEditorText(aText); }

NS_IMETHODIMP nsWalletService::ChangeMasterPassword(PRBool* aSucceeded) {
  NS_ENSURE_ARG_POINTER(aSucceeded);
  bool ok = false;
  nsresult rv = Wallet_ChangeMasterPassword(&ok);
  *aSucceeded = ok;
  return rv;
}

// Clears the stored data and saves the emptied signons. A failed erase does not stop the work: rv
// is kept and reported at the end. A failed load does stop it, before any user is removed or
// anything saved, and its error is returned in place of rv.
NS_IMETHODIMP nsWalletService::RewriteSignonData() {
  nsresult rv = Wallet_EraseValues();
  nsresult loaded = Si_LoadSignons();
  if (NS_FAILED(loaded)) return loaded;
  Si_RemoveAllUsers();
  nsresult saved = Si_SaveSignons(u"signons", true);
  return NS_FAILED(rv) ? rv : saved;
}

NS_IMETHODIMP nsWalletService::RequestToCapture(nsIDOMWindow* aWindow, uint32_t* aStatus) {
  return Wallet_RequestToCapture(aWindow, aStatus);
}
NS_IMETHODIMP nsWalletService::Prefill(PRBool aQuick, nsIDOMWindow* aWindow) { return Wallet_Prefill(aQuick, aWindow); }
NS_IMETHODIMP nsWalletService::PrefillOneElement(nsIDOMWindow* aWindow, nsISupports* aElement, nsAString& aValue) {
  return Wallet_PrefillOneElement(aWindow, aElement, aValue);
}
NS_IMETHODIMP nsWalletService::SetPrefillResults(const nsAString& aResults) {
  return Wallet_SetPrefillResults(aResults);
}

NS_IMETHODIMP nsWalletService::LogoutMasterPassword(PRBool* aSucceeded) {
  NS_ENSURE_ARG_POINTER(aSucceeded);
  Wallet_LogoutMasterPassword(true);
  *aSucceeded = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::WatchCryptoPref(nsIDOMWindow* aWindow) { return Wallet_WatchCryptoPref(aWindow); }

// Tells whether a non-empty password is found for the key. With signon saving off the store is not
// asked and the answer is false. Finding nothing is no error: past the null check the return is
// NS_OK.
NS_IMETHODIMP nsWalletService::HaveData(nsIPrompt* aPrompt, const nsACString& aKey, const nsAString&,
                                        PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsString user, password;
  if (Si_RememberSignons() && Si_FetchLogin(aPrompt, aKey, true, user, password)) *aResult = !password.empty();
  Wallet_Wipe(password);
  return NS_OK;
}

NS_IMETHODIMP nsWalletService::GetNopreviewList(nsAString& aList) { return Wallet_GetUrlList(true, aList); }
NS_IMETHODIMP nsWalletService::GetNocaptureList(nsAString& aList) { return Wallet_GetUrlList(false, aList); }
NS_IMETHODIMP nsWalletService::GetPrefillList(nsIDOMWindow*, nsAString& aList) { return Wallet_GetPrefillList(aList); }
NS_IMETHODIMP nsWalletService::RemoveUrlListEntries(const nsAString& aResults) {
  return Wallet_RemoveUrlListEntries(aResults);
}

// The text is protected as UTF-8, so this intermediate copy holds the plain value and is wiped
// whether or not protection succeeded.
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
  // Cleared whatever the result, so a failure leaves the caller an empty string and not its former
  // content.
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
  // A null service that came with a success code is turned into a failure; the caller would
  // otherwise see success without a prompt.
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIAuthPrompt2> adapter = new nsAuthPromptAdapter(service, aParent);
  // forget() hands the adapter's reference to the caller, who must release it.
  adapter.forget(reinterpret_cast<nsIAuthPrompt2**>(aResult));
  return NS_OK;
}
