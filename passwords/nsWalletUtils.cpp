/*
 * Small helpers for the other wallet code: prefs, localized text, notifications, prompts, and the
 * checking and wiping of strings. Services are looked up anew on each call, and a missing one
 * leads to a fallback, an empty or null result or no action, not to an error code.
 * Wallet_ProfileFileName combines several of the helpers to settle a file's name once and remember
 * it in a pref.
 */
#include "nsWalletUtils.h"

#include <cstdio>
#include <ctime>

#include "nsCOMPtr.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringBundle.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(WalletLogModule, "signon")

PRLogModuleInfo* WalletLog() { return WalletLogModule(); }

static const char kBundleURL[] = "chrome://communicator/locale/wallet/wallet.properties";

bool Wallet_GetBoolPref(const char* aName, bool aFallback) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool value = aFallback;
  if (!prefs || NS_FAILED(prefs->GetBoolPref(aName, &value))) return aFallback;
  return value;
}

void Wallet_SetBoolPref(const char* aName, bool aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->SetBoolPref(aName, aValue);
}

void Wallet_SavePrefFile() {
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->SavePrefFile(nullptr);
}

nsString Wallet_Localize(const char* aKey) {
  nsString text;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kBundleURL, getter_AddRefs(bundle));
  PRUnichar* found = nullptr;
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(NS_ConvertASCIItoUTF16(aKey).get(), &found)) && found) {
    text.Assign(found);
    NS_Free(found);
  }
  // In the bundle's texts "#" stands for a line break: "One#Two" becomes two lines. A missing key
  // gives an empty string.
  text.ReplaceChar(u'#', u'\n');
  return text;
}

void Wallet_Notify(const char* aTopic, const char16_t* aData) {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->NotifyObservers(nullptr, aTopic, aData);
}

// The result is null when there is no window watcher or it makes no prompter, so callers must
// check; they own the reference.
already_AddRefed<nsIPrompt> Wallet_GetPrompt(nsIDOMWindow* aWindow) {
  nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIPrompt> prompt;
  if (ww) ww->GetNewPrompter(aWindow, getter_AddRefs(prompt));
  return prompt.forget();
}

template <class S>
static bool SingleLine(const S& aText) {
  for (auto c : aText)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}
bool Wallet_IsSingleLine(const nsACString& aText) { return SingleLine(aText); }
bool Wallet_IsSingleLine(const nsAString& aText) { return SingleLine(aText); }

template <class S>
static void Wipe(S& aText) {
  // volatile keeps the compiler from dropping these writes as dead, since the string is cleared
  // right after.
  volatile auto* p = aText.data();
  for (size_t i = 0; i < aText.size(); ++i) p[i] = 0;
  aText.clear();
}
void Wallet_Wipe(nsACString& aText) { Wipe(aText); }
void Wallet_Wipe(nsAString& aText) { Wipe(aText); }

// Accepts a bare file name only: "12345678.w" passes, while "a/b" and ".." would lead out of the
// directory the name is joined to and are refused.
bool Wallet_IsLeafName(const nsACString& aName) {
  return !aName.empty() && aName != "." && aName != ".." && aName.find('/') == nsCString::npos &&
         Wallet_IsSingleLine(aName);
}

nsCString Wallet_ProfileFileName(const char* aPref, const char* aSuffix) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCString name;
  char* value = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref(aPref, &value)) && value) {
    name.assign(value);
    NS_Free(value);
  }
  if (!Wallet_IsLeafName(name)) {
    char made[32];
    // Takes the time in seconds modulo 100000000: 1712345678 with the suffix "w" gives
    // "12345678.w".
    snprintf(made, sizeof(made), "%lu.%s", (unsigned long)(time(nullptr) % 100000000), aSuffix);
    name.assign(made);
    // Stored and flushed at once; otherwise the next start could make another name and not find
    // the file written under this one.
    if (prefs) {
      prefs->SetCharPref(aPref, name.c_str());
      Wallet_SavePrefFile();
    }
  }
  return name;
}
