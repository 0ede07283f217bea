// The headless prompt service ("@zoduvid.ezu/embedcomp/prompt-service;1")
// and nsHeadlessPrompt, the per-window prompter the window watcher hands
// out (nsIPrompt, nsIAuthPrompt, nsIAuthPrompt2). Both record and answer
// through nsHeadlessPrompter.
#pragma once
#include "nsIPromptService.h"
#include "nsIDOMWindow.h"

// Holds no fields of its own, so instances are interchangeable; what they share is the
// process-wide nsHeadlessPrompter. A call returns as soon as its answer has been applied, with no
// wait for input. Titles, texts and the checkbox arguments may be null.
class nsHeadlessPromptService final : public nsIPromptService2 {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Alert(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText) override;
  // Reads *aCheckValue for the record but does not write it.
  NS_IMETHOD AlertCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                        const PRUnichar* aCheckMsg, PRBool* aCheckValue) override;
  NS_IMETHOD Confirm(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                     PRBool* aResult) override;
  // *aCheckValue may change even when *aResult comes back false.
  NS_IMETHOD ConfirmCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                          const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) override;
  // *aResult is 0, 1 or 2. A scripted position that has no bits in aButtonFlags comes back as 1.
  NS_IMETHOD ConfirmEx(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aButtonFlags,
                       const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                       const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                       int32_t* aResult) override;
  // *aValue must be null or come from the XPCOM allocator: an accepted value frees it and stores a
  // new copy, which the caller then owns.
  NS_IMETHOD Prompt(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aValue,
                    const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) override;
  // The name and the password are replaced independently; whichever the answer lacks keeps the
  // caller's string. The ownership rule of Prompt holds for both.
  NS_IMETHOD PromptUsernameAndPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                                       PRUnichar** aUsername, PRUnichar** aPassword, const PRUnichar* aCheckMsg,
                                       PRBool* aCheckValue, PRBool* aResult) override;
  NS_IMETHOD PromptPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                            PRUnichar** aPassword, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                            PRBool* aResult) override;
  // *aOutSelection is valid only when *aResult is true.
  NS_IMETHOD Select(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aCount,
                    const PRUnichar** aSelectList, int32_t* aOutSelection, PRBool* aResult) override;
  // Accepted credentials land in aAuthInfo instead of in out strings, and its flags decide whether
  // the name and the domain are taken.
  NS_IMETHOD PromptAuth(nsIDOMWindow* aParent, nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                        const PRUnichar* aCheckboxLabel, PRBool* aCheckValue, PRBool* aResult) override;
  // Returns NS_ERROR_NOT_IMPLEMENTED; callers need PromptAuth to get an answer.
  NS_IMETHOD AsyncPromptAuth(nsIDOMWindow* aParent, nsIChannel* aChannel, nsIAuthPromptCallback* aCallback,
                             nsISupports* aContext, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                             const PRUnichar* aCheckboxLabel, PRBool* aCheckValue,
                             nsICancelable** aCancelable) override;

 private:
  // Private, so outside code can't delete an instance or put one on the stack; its life ends
  // through Release.
  ~nsHeadlessPromptService() override = default;
};

// Binds one window to the dialogs, so callers don't pass a parent. Several names exist twice: the
// nsIPrompt versions take a checkbox and go through mService, while the nsIAuthPrompt versions
// take a realm and a save mode and go to nsHeadlessPrompter directly, under kinds that begin with
// "authPrompt". The parameter list decides which interface an override serves.
class nsHeadlessPrompt final : public nsIPrompt, public nsIAuthPrompt, public nsIAuthPrompt2 {
 public:
  NS_DECL_ISUPPORTS
  explicit nsHeadlessPrompt(nsIDOMWindow* aParent);

  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) override;
  NS_IMETHOD AlertCheck(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aCheckMsg,
                        PRBool* aCheckValue) override;
  NS_IMETHOD Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) override;
  NS_IMETHOD ConfirmCheck(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aCheckMsg,
                          PRBool* aCheckValue, PRBool* aResult) override;
  NS_IMETHOD ConfirmEx(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aButtonFlags,
                       const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                       const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                       int32_t* aResult) override;
  // Replaces the caller's string in place, while the seven-parameter overload for nsIAuthPrompt
  // takes the default separately and returns a fresh string.
  NS_IMETHOD Prompt(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aValue, const PRUnichar* aCheckMsg,
                    PRBool* aCheckValue, PRBool* aResult) override;
  NS_IMETHOD PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aPassword,
                            const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) override;
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aUsername,
                                       PRUnichar** aPassword, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                                       PRBool* aResult) override;
  NS_IMETHOD Select(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aCount,
                    const PRUnichar** aSelectList, int32_t* aOutSelection, PRBool* aResult) override;

  // nsIAuthPrompt
  NS_IMETHOD Prompt(const PRUnichar* aDialogTitle, const PRUnichar* aText, const PRUnichar* aPasswordRealm,
                    uint32_t aSavePassword, const PRUnichar* aDefaultText, PRUnichar** aResult,
                    PRBool* aAccepted) override;
  // Both overloads have seven parameters, so only the types tell them apart: the third is the
  // realm here and the user name pointer in the nsIPrompt version.
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                       const PRUnichar* aPasswordRealm, uint32_t aSavePassword, PRUnichar** aUser,
                                       PRUnichar** aPassword, PRBool* aAccepted) override;
  // Again told apart by type alone, six parameters each, with the realm in third place.
  NS_IMETHOD PromptPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText, const PRUnichar* aPasswordRealm,
                            uint32_t aSavePassword, PRUnichar** aPassword, PRBool* aAccepted) override;

  // nsIAuthPrompt2
  NS_IMETHOD PromptAuth(nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                        PRBool* aAccepted) override;
  NS_IMETHOD AsyncPromptAuth(nsIChannel* aChannel, nsIAuthPromptCallback* aCallback, nsISupports* aContext,
                             uint32_t aLevel, nsIAuthInformation* aAuthInfo, nsICancelable** aCancelable) override;

 private:
  ~nsHeadlessPrompt() override = default;
  // A strong reference, so the window lives at least as long as this prompter. When it is null,
  // records get hasParent false.
  nsCOMPtr<nsIDOMWindow> mParent;
  // Created by the constructor for this object alone. As the service has no state, records and
  // answers are still shared with its other instances.
  nsCOMPtr<nsIPromptService2> mService;
};
