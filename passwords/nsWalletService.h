// The one object through which the platform and the front end reach the
// password store: login results of other subsystems, the master password,
// value protection, and the prompt factory.
#pragma once
#include "nsIAuthPrompt.h"
#include "nsIFormSubmitObserver.h"
#include "nsIObserver.h"
#include "nsIWebProgress.h"
#include "nsIWalletService.h"
#include "nsIWeakReference.h"

// Has no data members of its own: the state lives behind the Wallet_ and Si_ functions, so two
// instances would work on the same store.
class nsWalletService final : public nsIWalletService,
                              public nsIObserver,
                              public nsIFormSubmitObserver,
                              public nsIWebProgressListener,
                              public nsIPromptFactory,
                              public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER
  nsresult Init();

  NS_IMETHOD GetEditorText(nsAString& aText) override;
  NS_IMETHOD SetEditorText(const nsAString& aText) override;
  NS_IMETHOD ChangeMasterPassword(PRBool* aSucceeded) override;
  NS_IMETHOD RewriteSignonData() override;
  NS_IMETHOD RequestToCapture(nsIDOMWindow* aWindow, uint32_t* aStatus) override;
  NS_IMETHOD Prefill(PRBool aQuick, nsIDOMWindow* aWindow) override;
  NS_IMETHOD PrefillOneElement(nsIDOMWindow* aWindow, nsISupports* aElement, nsAString& aValue) override;
  NS_IMETHOD SetPrefillResults(const nsAString& aResults) override;
  NS_IMETHOD LogoutMasterPassword(PRBool* aSucceeded) override;
  NS_IMETHOD WatchCryptoPref(nsIDOMWindow* aWindow) override;
  // aUser has no influence on the answer, which is for aKey as a whole.
  NS_IMETHOD HaveData(nsIPrompt* aPrompt, const nsACString& aKey, const nsAString& aUser, PRBool* aResult) override;
  NS_IMETHOD GetNopreviewList(nsAString& aList) override;
  NS_IMETHOD GetNocaptureList(nsAString& aList) override;
  NS_IMETHOD GetPrefillList(nsIDOMWindow* aWindow, nsAString& aList) override;
  NS_IMETHOD RemoveUrlListEntries(const nsAString& aResults) override;
  NS_IMETHOD Encrypt(const nsAString& aText, nsACString& aCrypt) override;
  // An empty aText may mean a failure or a protected empty value; the returned code tells them
  // apart.
  NS_IMETHOD Decrypt(const nsACString& aCrypt, nsAString& aText) override;

  NS_IMETHOD OnStateChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aStateFlags,
                           nsresult aStatus) override;
  // The listener is registered for state changes only, so this and the three methods below exist
  // to satisfy the interface and ignore what they are told.
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }

  // Answers for nsIAuthPrompt2 alone; another IID yields NS_NOINTERFACE and a null result. On
  // success the caller owns a reference.
  NS_IMETHOD GetPrompt(nsIDOMWindow* aParent, REFNSIID aIID, void** aResult) override;
  // nsIFormSubmitObserver: a form is being submitted.
  NS_IMETHOD Notify(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow, PRBool* aCancelSubmit) override;
  // The work behind Notify, without the cancel flag. It belongs to no interface, so it can be
  // called only through the concrete class.
  nsresult OnFormSubmit(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow);

 private:
  // Private so that the object goes with its last Release; a local variable or a delete from
  // outside does not compile.
  ~nsWalletService();
};
