// The prompts of the test drivers: nothing is shown, every question is
// answered no (or yes when made so) and a request for a password with
// "cancel".
#pragma once
#include "nsIAuthPrompt.h"
#include "nsIInterfaceRequestor.h"
#include "nsIPrompt.h"

namespace {

// Answers every prompt at once, without any user, so that a run cannot stop at a dialog. Code
// holding only an interface requestor gets either prompt interface through GetInterface, and both
// lead to this same object. The answer to confirmations is fixed at construction by mYes, while
// prompts for text, passwords or a selection always report cancel.
class QuietPrompts final : public nsIPrompt, public nsIAuthPrompt, public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  explicit QuietPrompts(bool aYes = false) : mYes(aYes) {}
  // Each pointer handed out carries its own reference, which the caller must release.
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    if (aIID.Equals(NS_GET_IID(nsIPrompt))) {
      NS_ADDREF_THIS();
      *aResult = static_cast<nsIPrompt*>(this);
      return NS_OK;
    }
    if (aIID.Equals(NS_GET_IID(nsIAuthPrompt))) {
      NS_ADDREF_THIS();
      *aResult = static_cast<nsIAuthPrompt*>(this);
      return NS_OK;
    }
    return NS_ERROR_NO_INTERFACE;
  }
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD AlertCheck(const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*) override { return NS_OK; }
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar*, PRBool* r) override {
    *r = mYes;
    return NS_OK;
  }
  // The checkbox value is left as the caller passed it.
  NS_IMETHOD ConfirmCheck(const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*, PRBool* r) override {
    *r = mYes;
    return NS_OK;
  }
  // The answer here is a button index, not a boolean: yes gives 0, the first button, and no gives
  // 1, the second.
  NS_IMETHOD ConfirmEx(const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, const PRUnichar*,
                       const PRUnichar*, const PRUnichar*, PRBool*, int32_t* r) override {
    *r = mYes ? 0 : 1;
    return NS_OK;
  }
  // False means cancelled; the text buffer is not written, so there is nothing for the caller to
  // free.
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*, PRBool*, PRBool* r) override {
    *r = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*, PRBool*,
                            PRBool* r) override {
    *r = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, PRUnichar**, PRUnichar**,
                                       const PRUnichar*, PRBool*, PRBool* r) override {
    *r = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD Select(const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar**, int32_t*, PRBool* r) override {
    *r = PR_FALSE;
    return NS_OK;
  }
  // This overload and the two below it belong to nsIAuthPrompt and cancel in the same way.
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, PRUnichar**,
                    PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar**,
                                       PRUnichar**, PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar**,
                            PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
 private:
  // Private, so the object must live on the heap and goes away with its last Release.
  ~QuietPrompts() = default;
  bool mYes;
};
NS_IMPL_ISUPPORTS(QuietPrompts, nsIPrompt, nsIAuthPrompt, nsIInterfaceRequestor)

}  // namespace
