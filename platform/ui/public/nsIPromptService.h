// The application-wide dialog service: the nsIPrompt dialogs with an
// explicit parent window (null for none), and PromptAuth for
// nsIAuthInformation requests. Headless: answers from nsHeadlessPrompter.
#pragma once
#include "nsIAuthPrompt.h"

#define NS_IPROMPTSERVICE_IID {0xbd8bb7c6, 0x0e6f, 0x4815, {0xbf, 0xb3, 0x49, 0x85, 0xc1, 0x29, 0x7c, 0x58}}
#define NS_IPROMPTSERVICE2_IID {0x0a7d67df, 0x89a9, 0x4edf, {0x9d, 0x3f, 0x62, 0x48, 0x1d, 0x67, 0x13, 0xec}}
#define NS_PROMPTSERVICE_CONTRACTID "@zoduvid.ezu/embedcomp/prompt-service;1"

// Inheriting nsPromptButtonFlags brings its constants into this class's scope, where ConfirmEx
// callers need them.
class nsIPromptService : public nsISupports, public nsPromptButtonFlags {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROMPTSERVICE_IID)
  NS_IMETHOD Alert(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText) = 0;
  // aCheckValue carries the checkbox state both ways, so set it before the call. It is the only
  // answer here: the return value just tells whether the call worked.
  NS_IMETHOD AlertCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                        const PRUnichar* aCheckMsg, PRBool* aCheckValue) = 0;
  // Test both results: the nsresult tells whether the call worked, aResult what was answered. A
  // declined dialog is a success with *aResult false.
  NS_IMETHOD Confirm(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) = 0;
  NS_IMETHOD ConfirmCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                          const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) = 0;
  // aResult is a button number, not a yes or no. Button 0 gives 0, so testing it like Confirm's
  // PRBool would take the first button for a refusal.
  NS_IMETHOD ConfirmEx(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aButtonFlags,
                       const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                       const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                       int32_t* aResult) = 0;
  // aValue goes in as the initial text and comes back as the typed one. By the XPCOM rule for
  // in-out strings, the caller owns the returned buffer and must free it.
  NS_IMETHOD Prompt(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aValue,
                    const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) = 0;
  NS_IMETHOD PromptUsernameAndPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                                       PRUnichar** aUsername, PRUnichar** aPassword, const PRUnichar* aCheckMsg,
                                       PRBool* aCheckValue, PRBool* aResult) = 0;
  NS_IMETHOD PromptPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                            PRUnichar** aPassword, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                            PRBool* aResult) = 0;
  // *aOutSelection is a zero-based index into aSelectList, so 0 to 2 for an aCount of 3. It means
  // something only when *aResult is true.
  NS_IMETHOD Select(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aCount,
                    const PRUnichar** aSelectList, int32_t* aOutSelection, PRBool* aResult) = 0;
};

class nsIPromptService2 : public nsIPromptService {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROMPTSERVICE2_IID)
  // Accepted: the user name, password and domain typed are written back
  // into aAuthInfo.
  NS_IMETHOD PromptAuth(nsIDOMWindow* aParent, nsIChannel* aChannel, uint32_t aLevel,
                        nsIAuthInformation* aAuthInfo, const PRUnichar* aCheckboxLabel, PRBool* aCheckValue,
                        PRBool* aResult) = 0;
  // There is no PRBool answer as in PromptAuth: the outcome goes to aCallback, along with
  // aContext, and aCancelable is the caller's handle for withdrawing the request.
  NS_IMETHOD AsyncPromptAuth(nsIDOMWindow* aParent, nsIChannel* aChannel, nsIAuthPromptCallback* aCallback,
                             nsISupports* aContext, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                             const PRUnichar* aCheckboxLabel, PRBool* aCheckValue, nsICancelable** aCancelable) = 0;
};
