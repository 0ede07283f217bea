/*
 * Answers prompt dialogs without showing any. A service method turns its arguments into an
 * nsPromptRecord, hands it to the process-wide nsHeadlessPrompter and copies the nsPromptAnswer it
 * gets back into the caller's out parameters. Record and AddCheck build the record, Show sends it,
 * and ApplyCheck and Replace write the answer back. nsHeadlessPrompt passes its nsIPrompt calls
 * and PromptAuth on to a service of its own with its window filled in, but builds the
 * nsIAuthPrompt records itself. Records are moved into Show, so whatever is needed afterwards has
 * to be copied out first.
 */
#include "nsHeadlessPromptService.h"

#include "nsHeadlessPrompter.h"
#include "nsMemory.h"

namespace {

using Answering = nsHeadlessPrompter::Answering;

// Null is recorded as an empty string, so a reader of the log can't tell the two apart.
nsString Str(const PRUnichar* aText) { return aText ? nsString(aText) : nsString(); }

// Fills the fields shared by the dialog kinds. aKind is also the key that nsHeadlessPrompter::Show
// compares with the standing answers, so renaming a kind stops the answers set for the old name
// from applying. Of the parent only its presence is kept, so a log entry holds no reference to a
// window.
nsPromptRecord Record(const char* aKind, nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText) {
  nsPromptRecord r;
  r.kind.Assign(aKind);
  r.title = Str(aTitle);
  r.text = Str(aText);
  r.hasParent = aParent != nullptr;
  return r;
}

// A checkbox counts as present only when both its label and its value pointer are given; otherwise
// the check fields keep their defaults. It stores the state from before the answer, so it has to
// run ahead of ApplyCheck.
void AddCheck(nsPromptRecord& aRecord, const PRUnichar* aCheckMsg, const PRBool* aCheckValue) {
  if (!aCheckMsg || !aCheckValue) return;
  aRecord.hasCheck = true;
  aRecord.checkMessage = Str(aCheckMsg);
  aRecord.checkValue = *aCheckValue;
}

// Uses the same test as AddCheck, so a box that was not recorded is not written either. An answer
// without a check value leaves the caller's state alone.
void ApplyCheck(const nsPromptAnswer& aAnswer, const PRUnichar* aCheckMsg, PRBool* aCheckValue) {
  if (aCheckMsg && aCheckValue && aAnswer.check) *aCheckValue = *aAnswer.check;
}

// In/out string: replaced only when a new value is given.
nsresult Replace(PRUnichar** aInOut, const std::optional<nsString>& aNew) {
  // Having no new value is a success and keeps the pointer as it is, null or not. An empty string
  // does count as a value and replaces the text.
  if (!aNew) return NS_OK;
  // The copy is made before the old string is freed, so when the allocation fails the caller still
  // holds its old text.
  PRUnichar* copy = NS_strdup(aNew->get());
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  if (*aInOut) NS_Free(*aInOut);
  *aInOut = copy;
  return NS_OK;
}

// Takes over the record, so callers must not read it afterwards. The default mode may use up a
// scripted answer; dialogs with nothing to answer pass kRecordOnly.
nsPromptAnswer Show(nsPromptRecord&& aRecord, Answering aAnswering = Answering::kTakeAnswer) {
  return nsHeadlessPrompter::Get()->Show(std::move(aRecord), aAnswering);
}

}  // namespace

// The base nsIPromptService is listed as well because QueryInterface answers only for the
// interfaces named here; inheriting from nsIPromptService2 is not enough.
NS_IMPL_ISUPPORTS(nsHeadlessPromptService, nsIPromptService2, nsIPromptService)

NS_IMETHODIMP nsHeadlessPromptService::Alert(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText) {
  // Recording without taking an answer keeps the script in step: with one answer queued, an alert
  // followed by a confirm leaves that answer to the confirm.
  Show(Record("alert", aParent, aTitle, aText), Answering::kRecordOnly);
  return NS_OK;
}

// Logs the checkbox with its incoming state. The answer is dropped, so *aCheckValue stays as the
// caller set it.
NS_IMETHODIMP nsHeadlessPromptService::AlertCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle,
                                                  const PRUnichar* aText, const PRUnichar* aCheckMsg,
                                                  PRBool* aCheckValue) {
  nsPromptRecord r = Record("alertCheck", aParent, aTitle, aText);
  AddCheck(r, aCheckMsg, aCheckValue);
  Show(std::move(r), Answering::kRecordOnly);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessPromptService::Confirm(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                                               PRBool* aResult) {
  // Checked ahead of Show, so a call with a null result pointer neither adds a record nor uses up
  // a scripted answer. The methods below keep this order for their required pointers.
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = Show(Record("confirm", aParent, aTitle, aText)).accept;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessPromptService::ConfirmCheck(nsIDOMWindow* aParent, const PRUnichar* aTitle,
                                                    const PRUnichar* aText, const PRUnichar* aCheckMsg,
                                                    PRBool* aCheckValue, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("confirmCheck", aParent, aTitle, aText);
  AddCheck(r, aCheckMsg, aCheckValue);
  nsPromptAnswer a = Show(std::move(r));
  // Applied whether the dialog is accepted or refused, unlike in the text prompts, which return
  // before this step on a cancel.
  ApplyCheck(a, aCheckMsg, aCheckValue);
  *aResult = a.accept;
  return NS_OK;
}

// Reports a button position instead of an accept flag. The three titles are recorded by position,
// a null title as an empty entry, so the index in choices is the button number.
NS_IMETHODIMP nsHeadlessPromptService::ConfirmEx(nsIDOMWindow* aParent, const PRUnichar* aTitle,
                                                 const PRUnichar* aText, uint32_t aButtonFlags,
                                                 const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                                                 const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg,
                                                 PRBool* aCheckValue, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("confirmEx", aParent, aTitle, aText);
  r.flags = aButtonFlags;
  r.choices = {Str(aButton0Title), Str(aButton1Title), Str(aButton2Title)};
  AddCheck(r, aCheckMsg, aCheckValue);
  nsPromptAnswer a = Show(std::move(r));
  ApplyCheck(a, aCheckMsg, aCheckValue);
  // An explicit button wins; without one, accept gives 0 and refusal gives 1. Each position owns
  // eight bits of aButtonFlags, position 0 the lowest. With flags 0x101 a scripted button 2 yields
  // (0x101 >> 16) & 0xff = 0, so the result becomes 1. The range tests come first and keep the
  // shift count between 0 and 16. The fallback 1 is returned without looking at its own bits.
  int32_t button = a.button ? *a.button : (a.accept ? 0 : 1);
  // Only positions that have a button can be pressed.
  if (button < 0 || button > 2 || ((aButtonFlags >> (8 * button)) & 0xff) == 0) button = 1;
  *aResult = button;
  return NS_OK;
}

// aValue is in/out: the incoming text is logged as the default and is replaced only by an accepted
// answer that carries a value. aValue must not be null, but *aValue may be.
NS_IMETHODIMP nsHeadlessPromptService::Prompt(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                                              PRUnichar** aValue, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                                              PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aValue);
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("prompt", aParent, aTitle, aText);
  r.defaultValue = Str(*aValue);
  AddCheck(r, aCheckMsg, aCheckValue);
  nsPromptAnswer a = Show(std::move(r));
  *aResult = a.accept;
  // A cancel ends here, so both the text and the checkbox keep what the caller passed in.
  if (!a.accept) return NS_OK;
  ApplyCheck(a, aCheckMsg, aCheckValue);
  return Replace(aValue, a.value);
}

// The answer's value field supplies the user name and its password field the password. Only the
// incoming name is logged as a default; the incoming password stays out of the record.
NS_IMETHODIMP nsHeadlessPromptService::PromptUsernameAndPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle,
                                                                 const PRUnichar* aText, PRUnichar** aUsername,
                                                                 PRUnichar** aPassword, const PRUnichar* aCheckMsg,
                                                                 PRBool* aCheckValue, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aUsername);
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("promptUsernameAndPassword", aParent, aTitle, aText);
  r.defaultValue = Str(*aUsername);
  AddCheck(r, aCheckMsg, aCheckValue);
  nsPromptAnswer a = Show(std::move(r));
  *aResult = a.accept;
  if (!a.accept) return NS_OK;
  ApplyCheck(a, aCheckMsg, aCheckValue);
  // The password is tried only once the name has gone through. If either copy fails, *aResult goes
  // back to false and the error is returned; when it is the second one, the name has already been
  // replaced.
  nsresult rv = Replace(aUsername, a.value);
  if (NS_SUCCEEDED(rv)) rv = Replace(aPassword, a.password);
  if (NS_FAILED(rv)) *aResult = PR_FALSE;
  return rv;
}

// Reads the answer's password field and not value, so an accepted answer that sets only value
// leaves *aPassword unchanged. No default is recorded.
NS_IMETHODIMP nsHeadlessPromptService::PromptPassword(nsIDOMWindow* aParent, const PRUnichar* aTitle,
                                                      const PRUnichar* aText, PRUnichar** aPassword,
                                                      const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                                                      PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("promptPassword", aParent, aTitle, aText);
  AddCheck(r, aCheckMsg, aCheckValue);
  nsPromptAnswer a = Show(std::move(r));
  *aResult = a.accept;
  if (!a.accept) return NS_OK;
  ApplyCheck(a, aCheckMsg, aCheckValue);
  return Replace(aPassword, a.password);
}

NS_IMETHODIMP nsHeadlessPromptService::Select(nsIDOMWindow* aParent, const PRUnichar* aTitle, const PRUnichar* aText,
                                              uint32_t aCount, const PRUnichar** aSelectList, int32_t* aOutSelection,
                                              PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aOutSelection);
  NS_ENSURE_ARG_POINTER(aResult);
  // A null list is accepted as long as aCount is 0.
  if (aCount && !aSelectList) return NS_ERROR_NULL_POINTER;
  nsPromptRecord r = Record("select", aParent, aTitle, aText);
  for (uint32_t i = 0; i < aCount; ++i) r.choices.push_back(Str(aSelectList[i]));
  nsPromptAnswer a = Show(std::move(r));
  // The answer's button field doubles as the list index, with entry 0 as the default. An index
  // outside the list turns acceptance into refusal: with aCount 3 a button of 3 gives false, and
  // with aCount 0 even the default fails, since 0 < 0 is false. The sign is tested before the cast
  // to unsigned.
  int32_t chosen = a.button.value_or(0);
  *aResult = a.accept && chosen >= 0 && uint32_t(chosen) < aCount;
  // On refusal *aOutSelection is not written, so callers have to look at *aResult first.
  if (*aResult) *aOutSelection = chosen;
  return NS_OK;
}

// Uses aAuthInfo for both directions: flags, realm and user name are read from it for the record,
// and accepted credentials are written back into it. This dialog has no title or text of its own,
// so both are logged empty; the channel and level are not logged.
NS_IMETHODIMP nsHeadlessPromptService::PromptAuth(nsIDOMWindow* aParent, nsIChannel* aChannel, uint32_t aLevel,
                                                  nsIAuthInformation* aAuthInfo, const PRUnichar* aCheckboxLabel,
                                                  PRBool* aCheckValue, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aAuthInfo);
  NS_ENSURE_ARG_POINTER(aResult);
  nsPromptRecord r = Record("promptAuth", aParent, nullptr, nullptr);
  aAuthInfo->GetFlags(&r.flags);
  aAuthInfo->GetRealm(r.realm);
  aAuthInfo->GetUsername(r.defaultValue);
  AddCheck(r, aCheckboxLabel, aCheckValue);
  // Copied because r is moved away on the next line, while the flags still decide below which
  // fields may be set.
  const uint32_t flags = r.flags;
  nsPromptAnswer a = Show(std::move(r));
  *aResult = a.accept;
  if (!a.accept) return NS_OK;
  ApplyCheck(a, aCheckboxLabel, aCheckValue);
  // With ONLY_PASSWORD set a scripted name is ignored, and a scripted domain counts only under
  // NEED_DOMAIN. Fields missing from the answer leave those of aAuthInfo alone.
  if (a.value && !(flags & nsIAuthInformation::ONLY_PASSWORD)) aAuthInfo->SetUsername(*a.value);
  if (a.password) aAuthInfo->SetPassword(*a.password);
  if (a.domain && (flags & nsIAuthInformation::NEED_DOMAIN)) aAuthInfo->SetDomain(*a.domain);
  return NS_OK;
}

// Fails at once: nothing is recorded, no answer is used up and the callback is not called.
NS_IMETHODIMP nsHeadlessPromptService::AsyncPromptAuth(nsIDOMWindow*, nsIChannel*, nsIAuthPromptCallback*,
                                                       nsISupports*, uint32_t, nsIAuthInformation*, const PRUnichar*,
                                                       PRBool*, nsICancelable**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// nsHeadlessPrompt: the same dialogs, parented to one window.

NS_IMPL_ISUPPORTS(nsHeadlessPrompt, nsIPrompt, nsIAuthPrompt, nsIAuthPrompt2)

nsHeadlessPrompt::nsHeadlessPrompt(nsIDOMWindow* aParent) : mParent(aParent), mService(new nsHeadlessPromptService()) {}

// The nsIPrompt methods from here to Select only add mParent. Their records carry the same kinds
// as direct service calls, so one standing answer for "confirm" covers both routes.
NS_IMETHODIMP nsHeadlessPrompt::Alert(const PRUnichar* aTitle, const PRUnichar* aText) {
  return mService->Alert(mParent, aTitle, aText);
}
NS_IMETHODIMP nsHeadlessPrompt::AlertCheck(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aCheckMsg,
                                           PRBool* aCheckValue) {
  return mService->AlertCheck(mParent, aTitle, aText, aCheckMsg, aCheckValue);
}
NS_IMETHODIMP nsHeadlessPrompt::Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) {
  return mService->Confirm(mParent, aTitle, aText, aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::ConfirmCheck(const PRUnichar* aTitle, const PRUnichar* aText,
                                             const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) {
  return mService->ConfirmCheck(mParent, aTitle, aText, aCheckMsg, aCheckValue, aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::ConfirmEx(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aButtonFlags,
                                          const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                                          const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg,
                                          PRBool* aCheckValue, int32_t* aResult) {
  return mService->ConfirmEx(mParent, aTitle, aText, aButtonFlags, aButton0Title, aButton1Title, aButton2Title,
                             aCheckMsg, aCheckValue, aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::Prompt(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aValue,
                                       const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) {
  return mService->Prompt(mParent, aTitle, aText, aValue, aCheckMsg, aCheckValue, aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aPassword,
                                               const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) {
  return mService->PromptPassword(mParent, aTitle, aText, aPassword, aCheckMsg, aCheckValue, aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::PromptUsernameAndPassword(const PRUnichar* aTitle, const PRUnichar* aText,
                                                          PRUnichar** aUsername, PRUnichar** aPassword,
                                                          const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                                                          PRBool* aResult) {
  return mService->PromptUsernameAndPassword(mParent, aTitle, aText, aUsername, aPassword, aCheckMsg, aCheckValue,
                                             aResult);
}
NS_IMETHODIMP nsHeadlessPrompt::Select(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aCount,
                                       const PRUnichar** aSelectList, int32_t* aOutSelection, PRBool* aResult) {
  return mService->Select(mParent, aTitle, aText, aCount, aSelectList, aOutSelection, aResult);
}

// The nsIAuthPrompt form, logged as "authPrompt" so that it can have a standing answer apart from
// "prompt". *aResult is purely an output here: it is cleared without being freed, and stays null
// on a cancel.
NS_IMETHODIMP nsHeadlessPrompt::Prompt(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                       const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                       const PRUnichar* aDefaultText, PRUnichar** aResult, PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_ARG_POINTER(aAccepted);
  *aResult = nullptr;
  nsPromptRecord r = Record("authPrompt", mParent, aDialogTitle, aText);
  r.realm = Str(aPasswordRealm);
  // Only logged; the save mode has no effect on the answer.
  r.saveMode = aSavePassword;
  r.defaultValue = Str(aDefaultText);
  nsPromptAnswer a = Show(std::move(r));
  *aAccepted = a.accept;
  // An accepted answer without a value returns a copy of the default text. The temporary made by
  // Str lives until the end of the whole expression, so NS_strdup can still read it. The caller
  // owns the copy.
  if (!a.accept) return NS_OK;
  *aResult = NS_strdup(a.value ? a.value->get() : Str(aDefaultText).get());
  // Acceptance is withdrawn on a failed copy, so *aAccepted is not left true beside a null result.
  if (!*aResult) {
    *aAccepted = PR_FALSE;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

// Unlike the Prompt above, both strings are in/out, and *aUser serves as the logged default.
NS_IMETHODIMP nsHeadlessPrompt::PromptUsernameAndPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                                          const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                                          PRUnichar** aUser, PRUnichar** aPassword,
                                                          PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aUser);
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aAccepted);
  nsPromptRecord r = Record("authPromptUsernameAndPassword", mParent, aDialogTitle, aText);
  r.realm = Str(aPasswordRealm);
  r.saveMode = aSavePassword;
  r.defaultValue = Str(*aUser);
  nsPromptAnswer a = Show(std::move(r));
  *aAccepted = a.accept;
  if (!a.accept) return NS_OK;
  // Replace frees the old strings, so each has to be null or come from the XPCOM allocator.
  nsresult rv = Replace(aUser, a.value);
  if (NS_SUCCEEDED(rv)) rv = Replace(aPassword, a.password);
  if (NS_FAILED(rv)) *aAccepted = PR_FALSE;
  return rv;
}

// Logs neither a default nor the fact that a password was passed in. An accepted answer without a
// password keeps the caller's string.
NS_IMETHODIMP nsHeadlessPrompt::PromptPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                               const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                               PRUnichar** aPassword, PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aAccepted);
  nsPromptRecord r = Record("authPromptPassword", mParent, aDialogTitle, aText);
  r.realm = Str(aPasswordRealm);
  r.saveMode = aSavePassword;
  nsPromptAnswer a = Show(std::move(r));
  *aAccepted = a.accept;
  if (!a.accept) return NS_OK;
  nsresult rv = Replace(aPassword, a.password);
  if (NS_FAILED(rv)) *aAccepted = PR_FALSE;
  return rv;
}

// The null label and null state mean that no checkbox is recorded or written.
NS_IMETHODIMP nsHeadlessPrompt::PromptAuth(nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                                           PRBool* aAccepted) {
  return mService->PromptAuth(mParent, aChannel, aLevel, aAuthInfo, nullptr, nullptr, aAccepted);
}

// Fails by itself without going through mService, and leaves the cancelable output unset.
NS_IMETHODIMP nsHeadlessPrompt::AsyncPromptAuth(nsIChannel*, nsIAuthPromptCallback*, nsISupports*, uint32_t,
                                                nsIAuthInformation*, nsICancelable**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
