/*
 * Shows compose questions and messages, given either as text or by number. The by-number functions
 * load the string from the compose bundle and pass it to their text counterparts; if loading fails
 * they pass null, which is refused before any dialog opens. Building a message stops short of
 * showing it and only fills in the parameters.
 */
#include "nsMsgPrompts.h"

#include "nsCOMPtr.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"

// For 0x80553113 the upper half masked with 0x1FFF is 0x55, and less 0x45 that is 0x10, so the low
// half 0x3113, or 12563, is the string number. A plain 12563 has an upper half of 0 and comes back
// unchanged.
int32_t nsMsgComposeStringNumber(int32_t aID) {
  uint32_t value = uint32_t(aID);
  // The module bits of the status range: 0x8055xxxx is the mail-news module.
  if (((((value >> 16) & 0x1FFF) - 0x45) & 0x1FFF) == 0x10) return int32_t(value & 0xFFFF);
  return aID;
}

namespace {

// Prefers the caller's prompt, else asks for one without a parent window. Success means aResult is
// set.
nsresult GetPrompt(nsIPrompt* aPrompt, nsCOMPtr<nsIPrompt>& aResult) {
  if (aPrompt) {
    aResult = aPrompt;
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = watcher->GetNewPrompter(nullptr, getter_AddRefs(aResult));
  if (NS_SUCCEEDED(rv) && !aResult) rv = NS_ERROR_FAILURE;
  return rv;
}

nsresult ComposeString(int32_t aNumber, nsString& aText) {
  // Emptied first, so a failed lookup never leaves older text behind.
  aText.Truncate();
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = sbs->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  if (!bundle) return NS_ERROR_FAILURE;
  PRUnichar* value = nullptr;
  rv = bundle->GetStringFromID(aNumber, &value);
  if (NS_FAILED(rv)) return rv;
  if (!value) return NS_ERROR_FAILURE;
  aText.Assign(value);
  NS_Free(value);
  return NS_OK;
}

}  // namespace

// "%P0%" and "%1$S" take the first parameter, "%P1%" and "%2$S" the
// second, each only when given; one pass, so a parameter is never read
// for markers itself.
void nsMsgReplaceTextParams(nsString& aText, const nsString* aParam0, const nsString* aParam1) {
  if (!aParam0 && !aParam1) return;
  nsString out;
  size_t i = 0;
  const size_t n = aText.size();
  while (i < n) {
    const nsString* param = nullptr;
    // A marker is four characters long, so one ending exactly at the end of the text still
    // matches. A marker whose parameter is null is copied literally.
    if (aText[i] == '%' && i + 3 < n) {
      if (aText[i + 1] == 'P' && aText[i + 3] == '%' && (aText[i + 2] == '0' || aText[i + 2] == '1'))
        param = aText[i + 2] == '0' ? aParam0 : aParam1;
      else if (aText[i + 2] == '$' && aText[i + 3] == 'S' && (aText[i + 1] == '1' || aText[i + 1] == '2'))
        param = aText[i + 1] == '1' ? aParam0 : aParam1;
    }
    if (param) {
      out.append(*param);
      i += 4;
    } else {
      out.push_back(aText[i++]);
    }
  }
  aText.swap(out);
}

// The answer is set to false before anything can fail, so a caller that ignores the status reads a
// no.
nsresult nsMsgAskBooleanQuestionByString(nsIPrompt* aPrompt, const PRUnichar* aText, PRBool* aAnswer,
                                         const PRUnichar* aTitle) {
  NS_ENSURE_ARG_POINTER(aAnswer);
  *aAnswer = PR_FALSE;
  if (!aText || !*aText) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIPrompt> prompt;
  nsresult rv = GetPrompt(aPrompt, prompt);
  if (NS_FAILED(rv)) return rv;
  PRBool result = PR_FALSE;
  rv = prompt->Confirm(aTitle, aText, &result);
  if (NS_FAILED(rv)) return rv;
  *aAnswer = result == 1 ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

nsresult nsMsgDisplayMessageByString(nsIPrompt* aPrompt, const PRUnichar* aText, const PRUnichar* aTitle) {
  if (!aText) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIPrompt> prompt;
  nsresult rv = GetPrompt(aPrompt, prompt);
  if (NS_FAILED(rv)) return rv;
  return prompt->Alert(aTitle, aText);
}

// Takes a bundle string number: unlike the two functions below, it does not reduce a status code.
// If loading fails, the result is NS_ERROR_INVALID_ARG with a false answer.
nsresult nsMsgAskBooleanQuestionByID(nsIPrompt* aPrompt, int32_t aID, PRBool* aAnswer, const PRUnichar* aTitle) {
  nsString text;
  nsresult rv = ComposeString(aID, text);
  return nsMsgAskBooleanQuestionByString(aPrompt, NS_SUCCEEDED(rv) ? text.get() : nullptr, aAnswer, aTitle);
}

nsresult nsMsgDisplayMessageByID(nsIPrompt* aPrompt, int32_t aID, const PRUnichar* aTitle) {
  nsString text;
  nsresult rv = ComposeString(nsMsgComposeStringNumber(aID), text);
  return nsMsgDisplayMessageByString(aPrompt, NS_SUCCEEDED(rv) ? text.get() : nullptr, aTitle);
}

nsresult nsMsgBuildMessageByID(int32_t aID, nsString& aText, const nsString* aParam0, const nsString* aParam1) {
  nsresult rv = ComposeString(nsMsgComposeStringNumber(aID), aText);
  if (NS_FAILED(rv)) return rv;
  nsMsgReplaceTextParams(aText, aParam0, aParam1);
  return NS_OK;
}
