/*
 * Turns values into the form in which they are stored and back, and converts all of them when
 * "wallet.crypto" changes. Protecting follows the pref as it stands, while unprotecting goes by
 * the first character of the stored text. The secret decoder ring is fetched once and shared under
 * sSDRLock. Wallet_WatchCryptoPref registers an observer that starts the conversion, and
 * Wallet_ShutdownCrypto undoes both the watch and the shared ring.
 */
#include "nsWalletCrypto.h"

#include "nsWalletForms.h"
#include "nsWalletTables.h"

#include <atomic>
#include <mutex>

#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsIObserver.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "nsSignonStore.h"
#include "nsWalletUtils.h"

static std::mutex sSDRLock;  // Protects sSDR.
static nsISecretDecoderRing* sSDR = nullptr;  // holds a reference
// Set when the ring can't be had or fails to encrypt or decrypt. A conversion clears it, later
// successes don't.
static std::atomic<bool> sCryptoFailed{false};
// Turns away a second conversion, and lets Wallet_UnprotectValue decrypt although the pref may
// already read false.
static std::atomic<bool> sConverting{false};
// True while the ring's ChangePassword runs. A conversion started in that time skips the logout.
static std::atomic<bool> sChangingPassword{false};

static already_AddRefed<nsIDOMWindow> CryptoPrefWindow();

bool Wallet_CryptoPref() { return Wallet_GetBoolPref("wallet.crypto", true); }

bool Wallet_CryptoFailed() { return sCryptoFailed; }

// The caller gets a reference of its own and releases it. A failed service lookup isn't
// remembered, so the next call tries again.
nsresult Wallet_GetSecretDecoderRing(nsISecretDecoderRing** aResult) {
  std::lock_guard<std::mutex> g(sSDRLock);
  if (!sSDR) {
    nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
    if (!sdr) return NS_ERROR_FAILURE;
    sSDR = sdr.forget().take();
  }
  NS_ADDREF(*aResult = sSDR);
  return NS_OK;
}

// On failure aProtected stays empty, so callers never find clear text or half a result in it. With
// the pref off, "555" is stored as "~NTU1".
nsresult Wallet_ProtectValue(const nsACString& aValue, nsACString& aProtected) {
  aProtected.clear();
  if (Wallet_CryptoPref()) {
    nsCOMPtr<nsISecretDecoderRing> sdr;
    nsresult rv = Wallet_GetSecretDecoderRing(getter_AddRefs(sdr));
    if (NS_SUCCEEDED(rv)) rv = sdr->EncryptString(aValue, aProtected);
    if (NS_FAILED(rv)) {
      sCryptoFailed = true;
      aProtected.clear();
      PR_LOG(WalletLog(), PR_LOG_WARNING, ("encryption failed: 0x%08x", unsigned(rv)));
    }
    return rv;
  }
  nsCString encoded;
  nsresult rv = NS_Base64Encode(aValue, encoded);
  if (NS_FAILED(rv)) return rv;
  aProtected.assign("~");
  aProtected.append(encoded);
  return NS_OK;
}

// One character is enough to tell the forms apart, because "~" isn't in the Base64 alphabet that
// encrypted texts use. Empty text stays empty and needs no ring.
nsresult Wallet_UnprotectValue(const nsACString& aStored, nsACString& aValue) {
  aValue.clear();
  if (aStored.empty()) return NS_OK;
  if (aStored[0] == '~') return NS_Base64Decode(nsCString(aStored.substr(1)), aValue);
  // Encrypted: never asked for while the user keeps values obscured.
  if (!Wallet_CryptoPref() && !sConverting) return NS_ERROR_FAILURE;
  nsCOMPtr<nsISecretDecoderRing> sdr;
  nsresult rv = Wallet_GetSecretDecoderRing(getter_AddRefs(sdr));
  if (NS_SUCCEEDED(rv)) rv = sdr->DecryptString(aStored, aValue);
  if (NS_FAILED(rv)) {
    sCryptoFailed = true;
    aValue.clear();
  }
  return rv;
}

// Goes through UTF-8, and wipes the clear temporary copy. Both stored forms are ASCII, so widening
// the result character by character loses nothing.
nsresult Wallet_ProtectValue(const nsAString& aValue, nsAString& aProtected) {
  nsCString value = NS_ConvertUTF16toUTF8(aValue), crypt;
  nsresult rv = Wallet_ProtectValue(value, crypt);
  Wallet_Wipe(value);
  aProtected.clear();
  if (NS_SUCCEEDED(rv)) CopyASCIItoUTF16(crypt, aProtected);
  return rv;
}

nsresult Wallet_UnprotectValue(const nsAString& aStored, nsAString& aValue) {
  nsCString plain;
  nsresult rv = Wallet_UnprotectValue(NS_ConvertUTF16toUTF8(aStored), plain);
  aValue.clear();
  if (NS_SUCCEEDED(rv)) CopyUTF8toUTF16(plain, aValue);
  Wallet_Wipe(plain);
  return rv;
}

bool Wallet_IsObscured(const nsAString& aStored) { return !aStored.empty() && aStored[0] == u'~'; }

// Failure shows in *aSucceeded alone; the return value is NS_OK either way.
nsresult Wallet_ChangeMasterPassword(bool* aSucceeded) {
  *aSucceeded = false;
  nsCOMPtr<nsISecretDecoderRing> sdr;
  if (NS_FAILED(Wallet_GetSecretDecoderRing(getter_AddRefs(sdr)))) return NS_OK;
  sChangingPassword = true;
  nsresult rv = sdr->ChangePassword();
  sChangingPassword = false;
  *aSucceeded = NS_SUCCEEDED(rv);
  return NS_OK;
}

// Takes a reference under the lock but calls the ring outside it. The mutex isn't recursive, so a
// logout that led back to Wallet_GetSecretDecoderRing would otherwise deadlock. Nothing happens if
// the ring was never fetched.
void Wallet_LogoutMasterPassword(bool aTeardown) {
  nsISecretDecoderRing* sdr;
  {
    std::lock_guard<std::mutex> g(sSDRLock);
    sdr = sSDR;
    NS_IF_ADDREF(sdr);
  }
  if (!sdr) return;
  if (aTeardown) sdr->LogoutAndTeardown();
  else sdr->Logout();
  NS_RELEASE(sdr);
}

void Wallet_ConvertStoredValues() {
  // Putting the pref back after a failure fires the observer again. The flag is still set at that
  // point, so the nested call ends here.
  if (sConverting.exchange(true)) return;
  // The pref already holds the new setting, so this is the form to convert to.
  bool crypto = Wallet_CryptoPref();
  nsresult rv = NS_OK;
  if (!sChangingPassword) {
    // The conversion asks for the master password afresh.
    nsCOMPtr<nsISecretDecoderRing> sdr;
    rv = Wallet_GetSecretDecoderRing(getter_AddRefs(sdr));
    if (NS_SUCCEEDED(rv)) rv = sdr->Logout();
  }
  sCryptoFailed = false;
  // The wallet's values and the logins convert together or not at all:
  // the values are converted aside and kept only once the logins are.
  WalletList converted;
  if (NS_SUCCEEDED(rv)) rv = Wallet_ReprotectValues(converted);
  if (NS_SUCCEEDED(rv)) rv = Si_ReencryptSignons();
  if (NS_SUCCEEDED(rv)) {
    Wallet_Values() = std::move(converted);
    rv = Wallet_SaveValues();
  }
  if (NS_SUCCEEDED(rv)) {
    // Written again because the pref may have been switched during the conversion, when the guard
    // above turned the observer's call away.
    Wallet_SetBoolPref("wallet.crypto", crypto);
    Wallet_SavePrefFile();
    sConverting = false;
    return;
  }
  PR_LOG(WalletLog(), PR_LOG_WARNING, ("stored values not converted: 0x%08x", unsigned(rv)));
  // Undoes the change that started this: a failed switch to false puts the pref back to true.
  Wallet_SetBoolPref("wallet.crypto", !crypto);
  Wallet_SavePrefFile();
  nsCOMPtr<nsIDOMWindow> window = CryptoPrefWindow();
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(window);
  if (prompt)
    prompt->Alert(Wallet_Localize("CaveatTitle").get(), Wallet_Localize("NotConverted").get());
  sConverting = false;
}

// Follows "wallet.crypto" for WatchCryptoPref.
class nsCryptoPrefObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar*) override {
    Wallet_ConvertStoredValues();
    return NS_OK;
  }

 private:
  ~nsCryptoPrefObserver() = default;
};
NS_IMPL_ISUPPORTS(nsCryptoPrefObserver, nsIObserver)

static std::mutex sWatchLock;  // Protects sWatcher and sWatchWindow.
static nsCryptoPrefObserver* sWatcher = nullptr;  // holds a reference
static nsIDOMWindow* sWatchWindow = nullptr;      // holds a reference

// The reference is added under the lock, so StopWatching can't release the window between reading
// the pointer and adding to its count. The result may be null.
static already_AddRefed<nsIDOMWindow> CryptoPrefWindow() {
  std::lock_guard<std::mutex> g(sWatchLock);
  NS_IF_ADDREF(sWatchWindow);
  return already_AddRefed<nsIDOMWindow>(sWatchWindow);
}

// Unregisters the observer before releasing it. Both pointers are null afterwards, so calling it
// again does nothing.
static void StopWatching() {
  std::lock_guard<std::mutex> g(sWatchLock);
  if (sWatcher) {
    nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->RemoveObserver("wallet.crypto", sWatcher);
    NS_RELEASE(sWatcher);
  }
  NS_IF_RELEASE(sWatchWindow);
}

// Replaces an earlier watch. StopWatching takes sWatchLock itself, so it has to finish before the
// lock is taken here.
nsresult Wallet_WatchCryptoPref(nsIDOMWindow* aWindow) {
  StopWatching();
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return NS_ERROR_FAILURE;
  std::lock_guard<std::mutex> g(sWatchLock);
  sWatcher = new nsCryptoPrefObserver();
  NS_ADDREF(sWatcher);
  NS_IF_ADDREF(sWatchWindow = aWindow);
  // PR_FALSE asks for a strong reference, so the pref service keeps the observer alive until
  // RemoveObserver.
  return prefs->AddObserver("wallet.crypto", sWatcher, PR_FALSE);
}

void Wallet_ShutdownCrypto() {
  StopWatching();
  std::lock_guard<std::mutex> g(sSDRLock);
  NS_IF_RELEASE(sSDR);
}
