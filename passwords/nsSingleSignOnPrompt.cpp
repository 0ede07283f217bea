/*
 * Answers prompts for names, passwords and plain values from the signon store, and opens a dialog
 * when the store alone can't answer. nsSingleSignOnPrompt starts from a realm string that the
 * caller passes, nsAuthPromptAdapter from a channel and its auth info. Both turn that into a store
 * key, fetch a login, and store what was typed if the save box is ticked. Without a usable key the
 * dialog still runs, but with no save box, and nothing is fetched or saved. SetPromptDialogs has
 * to run before the prompt methods of nsSingleSignOnPrompt, which fail while no prompt is set.
 */
#include "nsSingleSignOnPrompt.h"

#include "nsIChannel.h"
#include "nsIHttpChannel.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsPromptUtils.h"
#include "nsSignonStore.h"
#include "nsWalletCrypto.h"
#include "nsWalletUtils.h"

// The pref is set and saved before the alert opens, so another save made while the alert is still
// up doesn't open a second one. The window's own prompt is preferred; aPrompt is used when there
// is no window or it yields no prompt.
void Wallet_ShowCaveat(nsIDOMWindow* aWindow, nsIPrompt* aPrompt) {
  if (Wallet_GetBoolPref("wallet.caveat", false)) return;
  Wallet_SetBoolPref("wallet.caveat", true);
  Wallet_SavePrefFile();
  nsCOMPtr<nsIPrompt> prompt;
  if (aWindow) prompt = Wallet_GetPrompt(aWindow);
  if (!prompt) prompt = aPrompt;
  if (prompt) prompt->Alert(Wallet_Localize("CaveatTitle").get(), Wallet_Localize("Caveat").get());
}

// Picks the string by the current protection mode, so the save box tells the user how the value
// will be kept: "SaveThisValue" becomes "SaveThisValueEncrypted" or "SaveThisValueObscured".
static nsString SaveLabel(const char* aBase) {
  nsCString key(aBase);
  key.append(Wallet_CryptoPref() ? "Encrypted" : "Obscured");
  return Wallet_Localize(key.c_str());
}

// The result may point into aFallback, so that string has to live until the dialog returns. A
// temporary made inside the dialog call's own argument list does. An empty title counts as none.
static const PRUnichar* TitleOr(const PRUnichar* aTitle, const nsString& aFallback) {
  return aTitle && *aTitle ? aTitle : aFallback.get();
}

// The store key of a realm, when the store may fill in and save for it:
// not for an absent or empty realm, nor while remembering is off.
static bool StoreKey(const PRUnichar* aRealm, nsCString& aKey) {
  // Cleared first, so a null realm leaves an empty key and fails the test below.
  aKey.clear();
  if (aRealm) AppendUTF16toUTF8(aRealm, aKey);
  return !aKey.empty() && Si_IsValidKey(aKey) && Si_RememberSignons();
}

// Overwrites the text up to its terminator, frees it and nulls the caller's pointer. Null is
// accepted, so failure paths can call this without knowing which strings were allocated.
static void FreeWiped(PRUnichar*& aText) {
  if (!aText) return;
  for (PRUnichar* p = aText; *p; ++p) *p = 0;
  NS_Free(aText);
  aText = nullptr;
}

NS_IMPL_ISUPPORTS(nsSingleSignOnPrompt, nsIAuthPromptWrapper, nsIAuthPrompt)

NS_IMETHODIMP nsSingleSignOnPrompt::SetPromptDialogs(nsIPrompt* aDialogs) {
  mPrompt = aDialogs;
  return NS_OK;
}

// Shared body of Prompt and PromptPassword. A cancelled and a failed dialog both return NS_OK with
// *aAccepted false and a null result, so callers have to look at *aAccepted. Error codes are left
// for null out pointers, a missing prompt and a stored value that couldn't be copied.
nsresult nsSingleSignOnPrompt::PromptValue(bool aPassword, const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                           const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                           const PRUnichar* aDefaultText, PRUnichar** aResult,
                                           PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_ARG_POINTER(aAccepted);
  *aResult = nullptr;
  *aAccepted = PR_FALSE;
  if (!mPrompt) return NS_ERROR_NOT_INITIALIZED;
  nsCString key;
  PRBool ok = PR_FALSE;
  nsresult rv;
  nsString dataTitle = Wallet_Localize("PromptForData");
  if (!StoreKey(aPasswordRealm, key)) {
    // The dialog takes its starting text from the in/out result, so the default is copied there
    // first.
    if (!aPassword && aDefaultText) *aResult = ToNewUnicode(nsString(aDefaultText));
    rv = aPassword ? mPrompt->PromptPassword(TitleOr(aDialogTitle, dataTitle), aText, aResult, nullptr, nullptr, &ok)
                   : mPrompt->Prompt(TitleOr(aDialogTitle, dataTitle), aText, aResult, nullptr, nullptr, &ok);
    if (NS_FAILED(rv) || !ok) FreeWiped(*aResult);
    *aAccepted = NS_SUCCEEDED(rv) && ok;
    return NS_OK;
  }
  nsString user, stored;
  // The user name isn't shown in this dialog, but it is kept because the save at the end stores
  // the new value under it.
  Si_FetchLogin(mPrompt, key, true, user, stored);
  // A stored value answers the prompt with no dialog at all. An empty one counts as absent and the
  // user is asked.
  if (!stored.empty()) {
    *aResult = ToNewUnicode(stored);
    Wallet_Wipe(stored);
    if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
    *aAccepted = PR_TRUE;
    return NS_OK;
  }
  // In the other save modes the dialog gets a null label and a null check pointer, so it has no
  // box, check stays false and nothing is stored.
  bool offerSave = aSavePassword == nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY;
  nsString label = SaveLabel(aPassword ? "SaveThisPassword" : "SaveThisValue");
  PRBool check = PR_FALSE;
  if (!aPassword && aDefaultText) *aResult = ToNewUnicode(nsString(aDefaultText));
  nsString title = aPassword ? Wallet_Localize("PromptForPassword") : dataTitle;
  rv = aPassword ? mPrompt->PromptPassword(TitleOr(aDialogTitle, title), aText, aResult,
                                           offerSave ? label.get() : nullptr, offerSave ? &check : nullptr, &ok)
                 : mPrompt->Prompt(TitleOr(aDialogTitle, title), aText, aResult, offerSave ? label.get() : nullptr,
                                   offerSave ? &check : nullptr, &ok);
  if (NS_FAILED(rv) || !ok) {
    FreeWiped(*aResult);
    return NS_OK;
  }
  if (offerSave && check) {
    Wallet_ShowCaveat(nullptr, mPrompt);
    Si_StoreLogin(key, user, nsString(*aResult ? *aResult : u""));
  }
  *aAccepted = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsSingleSignOnPrompt::Prompt(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                           const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                           const PRUnichar* aDefaultText, PRUnichar** aResult, PRBool* aAccepted) {
  return PromptValue(false, aDialogTitle, aText, aPasswordRealm, aSavePassword, aDefaultText, aResult, aAccepted);
}

NS_IMETHODIMP nsSingleSignOnPrompt::PromptPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                                   const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                                   PRUnichar** aPassword, PRBool* aAccepted) {
  return PromptValue(true, aDialogTitle, aText, aPasswordRealm, aSavePassword, nullptr, aPassword, aAccepted);
}

// aUser and aPassword are in/out and must be null or heap strings on entry. Without a store key
// they reach the dialog as the caller set them; with one they are freed and replaced by the
// fetched login.
NS_IMETHODIMP nsSingleSignOnPrompt::PromptUsernameAndPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                                              const PRUnichar* aPasswordRealm,
                                                              uint32_t aSavePassword, PRUnichar** aUser,
                                                              PRUnichar** aPassword, PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aUser);
  NS_ENSURE_ARG_POINTER(aPassword);
  NS_ENSURE_ARG_POINTER(aAccepted);
  *aAccepted = PR_FALSE;
  if (!mPrompt) return NS_ERROR_NOT_INITIALIZED;
  nsCString key;
  PRBool ok = PR_FALSE;
  nsresult rv;
  if (!StoreKey(aPasswordRealm, key)) {
    rv = mPrompt->PromptUsernameAndPassword(TitleOr(aDialogTitle, Wallet_Localize("PromptForData")), aText, aUser,
                                            aPassword, nullptr, nullptr, &ok);
    if (NS_FAILED(rv) || !ok) {
      FreeWiped(*aUser);
      FreeWiped(*aPassword);
    }
    *aAccepted = NS_SUCCEEDED(rv) && ok;
    return NS_OK;
  }
  nsString user, password;
  bool found = Si_FetchLogin(mPrompt, key, false, user, password);
  // The incoming strings would leak if the pointers were simply overwritten. Copies are made even
  // when no login was found, so the dialog gets strings and not null pointers.
  FreeWiped(*aUser);
  FreeWiped(*aPassword);
  *aUser = ToNewUnicode(user);
  *aPassword = ToNewUnicode(password);
  Wallet_Wipe(password);
  // If one copy failed the other is released too, so the caller ends up with both strings or
  // neither.
  if (!*aUser || !*aPassword) {
    FreeWiped(*aUser);
    FreeWiped(*aPassword);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  bool offerSave = aSavePassword == nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY;
  nsString label = SaveLabel("SaveTheseValues");
  // The box starts ticked when a login is already stored. Unticking it is then the request to
  // forget that login.
  PRBool check = found ? PR_TRUE : PR_FALSE;
  rv = mPrompt->PromptUsernameAndPassword(TitleOr(aDialogTitle, Wallet_Localize("PromptForPassword")), aText, aUser,
                                          aPassword, offerSave ? label.get() : nullptr, offerSave ? &check : nullptr,
                                          &ok);
  if (NS_FAILED(rv) || !ok) {
    FreeWiped(*aUser);
    FreeWiped(*aPassword);
    return NS_OK;
  }
  if (offerSave && check) {
    Wallet_ShowCaveat(nullptr, mPrompt);
    Si_StoreLogin(key, nsString(*aUser ? *aUser : u""), nsString(*aPassword ? *aPassword : u""));
  } else if (offerSave && found) {
    // Removes the login under the name the store gave, since the name in the dialog may have been
    // edited.
    Si_RemoveSignonUser(key, user, true, true, false);
  }
  *aAccepted = PR_TRUE;
  return NS_OK;
}

// ----- nsAuthPromptAdapter -----

NS_IMPL_ISUPPORTS(nsAuthPromptAdapter, nsIAuthPrompt2)

nsAuthPromptAdapter::nsAuthPromptAdapter(nsIPromptService2* aService, nsIDOMWindow* aParent)
    : mService(aService), mParent(aParent) {}

static nsCString AuthKey(nsIChannel* aChannel, nsIAuthInformation* aAuthInfo) {
  nsCString key;
  nsString realm;
  aAuthInfo->GetRealm(realm);
  nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(aChannel);
  if (http) {
    // An HTTP realm comes from the server: without one nothing is keyed.
    if (realm.empty()) return key;
    nsCString host;
    int32_t port = -1;
    // This yields the host that asks for the login, which for proxy authentication is the proxy
    // and not the channel's site.
    if (NS_FAILED(NS_GetAuthHostPort(aChannel, aAuthInfo, host, &port))) return key;
    key = host;
    key.append(":");
    key.AppendInt(port);
    key.append(" (");
    AppendUTF16toUTF8(realm, key);
    key.append(")");
    return key;
  }
  nsCOMPtr<nsIURI> uri;
  if (aChannel && NS_SUCCEEDED(aChannel->GetURI(getter_AddRefs(uri))) && uri) uri->GetPrePath(key);
  return key;
}

static nsString JoinDomain(nsIAuthInformation* aAuthInfo) {
  nsString domain, user;
  aAuthInfo->GetDomain(domain);
  aAuthInfo->GetUsername(user);
  if (domain.empty()) return user;
  domain.append(u"\\");
  domain.append(user);
  return domain;
}

NS_IMETHODIMP nsAuthPromptAdapter::PromptAuth(nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                                              PRBool* aAccepted) {
  NS_ENSURE_ARG_POINTER(aAuthInfo);
  NS_ENSURE_ARG_POINTER(aAccepted);
  *aAccepted = PR_FALSE;
  nsCString key = AuthKey(aChannel, aAuthInfo);
  if (key.empty() || !Si_IsValidKey(key) || !Si_RememberSignons())
    return mService->PromptAuth(mParent, aChannel, aLevel, aAuthInfo, nullptr, nullptr, aAccepted);
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(mParent);
  nsString user = JoinDomain(aAuthInfo), password;
  aAuthInfo->GetPassword(password);
  uint32_t flags = 0;
  aAuthInfo->GetFlags(&flags);
  bool found = Si_FetchLogin(prompt, key, false, user, password);
  if (found) {
    int32_t slash = user.FindChar(u'\\');
    if ((flags & nsIAuthInformation::NEED_DOMAIN) && slash != kNotFound) {
      aAuthInfo->SetDomain(nsString(user.substr(0, slash)));
      aAuthInfo->SetUsername(nsString(user.substr(slash + 1)));
    } else {
      aAuthInfo->SetUsername(user);
    }
    aAuthInfo->SetPassword(password);
    // With ONLY_PASSWORD the user name isn't asked for, so a stored login is already a full answer
    // and no dialog opens.
    if (flags & nsIAuthInformation::ONLY_PASSWORD) {
      Wallet_Wipe(password);
      *aAccepted = PR_TRUE;
      return NS_OK;
    }
  }
  Wallet_Wipe(password);
  nsString label = SaveLabel("SaveTheseValues");
  PRBool check = found ? PR_TRUE : PR_FALSE;
  PRBool ok = PR_FALSE;
  // aAuthInfo carries the prefilled login into the dialog and the typed one out of it, which is
  // why name and password are read from it again below.
  nsresult rv = mService->PromptAuth(mParent, aChannel, aLevel, aAuthInfo, label.get(), &check, &ok);
  if (NS_FAILED(rv) || !ok) return NS_OK;
  nsString typedUser = JoinDomain(aAuthInfo), typedPassword;
  aAuthInfo->GetPassword(typedPassword);
  if (check) {
    Wallet_ShowCaveat(mParent, prompt);
    Si_StoreLogin(key, typedUser, typedPassword);
  } else if (found) {
    Si_RemoveSignonUser(key, typedUser, true, true, false);
  }
  Wallet_Wipe(typedPassword);
  *aAccepted = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsAuthPromptAdapter::AsyncPromptAuth(nsIChannel*, nsIAuthPromptCallback*, nsISupports*, uint32_t,
                                                   nsIAuthInformation*, nsICancelable**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
