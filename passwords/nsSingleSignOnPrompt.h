// Authentication prompts that answer from the signon store when they can,
// offer to save what the user typed, and forget a login the user unticks.
#pragma once
#include "nsCOMPtr.h"
#include "nsIAuthPrompt.h"
#include "nsIPromptService.h"

#define NS_SINGLESIGNONPROMPT_CID {0x64997e60, 0x17fe, 0x11d4, {0x8c, 0xee, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}}

// Serves callers that name a realm. Instances are reference counted, hence the private destructor.
// No login is held between calls: each call asks the store, and results go out as allocated
// strings that the caller frees.
class nsSingleSignOnPrompt final : public nsIAuthPromptWrapper, public nsIAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Prompt(const PRUnichar* aDialogTitle, const PRUnichar* aText, const PRUnichar* aPasswordRealm,
                    uint32_t aSavePassword, const PRUnichar* aDefaultText, PRUnichar** aResult,
                    PRBool* aAccepted) override;
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                       const PRUnichar* aPasswordRealm, uint32_t aSavePassword, PRUnichar** aUser,
                                       PRUnichar** aPassword, PRBool* aAccepted) override;
  NS_IMETHOD PromptPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText, const PRUnichar* aPasswordRealm,
                            uint32_t aSavePassword, PRUnichar** aPassword, PRBool* aAccepted) override;
  // Has to come before the prompt methods, which return NS_ERROR_NOT_INITIALIZED without a prompt.
  // A later call replaces the prompt.
  NS_IMETHOD SetPromptDialogs(nsIPrompt* aDialogs) override;

 private:
  ~nsSingleSignOnPrompt() = default;
  // *aResult is set to null at the start without being freed, so it must not hold a string that
  // the caller still needs to release. aDefaultText is ignored when aPassword is true.
  nsresult PromptValue(bool aPassword, const PRUnichar* aDialogTitle, const PRUnichar* aText,
                       const PRUnichar* aPasswordRealm, uint32_t aSavePassword, const PRUnichar* aDefaultText,
                       PRUnichar** aResult, PRBool* aAccepted);
  nsCOMPtr<nsIPrompt> mPrompt;
};

// The prompt factory's answer for nsIAuthPrompt2.
class nsAuthPromptAdapter final : public nsIAuthPrompt2 {
 public:
  NS_DECL_ISUPPORTS
  nsAuthPromptAdapter(nsIPromptService2* aService, nsIDOMWindow* aParent);
  // aAuthInfo works both ways: its realm and flags steer the lookup, and the accepted login is
  // left in it.
  NS_IMETHOD PromptAuth(nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                        PRBool* aAccepted) override;
  NS_IMETHOD AsyncPromptAuth(nsIChannel* aChannel, nsIAuthPromptCallback* aCallback, nsISupports* aContext,
                             uint32_t aLevel, nsIAuthInformation* aAuthInfo, nsICancelable** aCancelable) override;

 private:
  ~nsAuthPromptAdapter() = default;
  // Shows the dialogs, with mParent as their parent window. PromptAuth calls it directly, so the
  // constructor has to be given a service.
  nsCOMPtr<nsIPromptService2> mService;
  nsCOMPtr<nsIDOMWindow> mParent;
};

// The one-time alert about what saving means.
void Wallet_ShowCaveat(nsIDOMWindow* aWindow, nsIPrompt* aPrompt);
