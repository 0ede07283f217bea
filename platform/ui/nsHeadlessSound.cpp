/*
 * Logs sounds instead of playing them, through one shared instance that GetSingleton creates on
 * demand and ReleaseSingleton lets go.
 */
#include "nsHeadlessSound.h"

#include "nsIURI.h"

nsHeadlessSound* nsHeadlessSound::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsHeadlessSound, nsISound)

already_AddRefed<nsHeadlessSound> nsHeadlessSound::GetSingleton() {
  if (!sInstance) {
    sInstance = new nsHeadlessSound();
    sInstance->AddRef();  // released by ReleaseSingleton at shutdown
  }
  // A second reference, for the caller; the first belongs to sInstance.
  sInstance->AddRef();
  return already_AddRefed<nsHeadlessSound>(sInstance);
}

void nsHeadlessSound::ReleaseSingleton() {
  nsHeadlessSound* sound = sInstance;
  if (!sound) return;
  // Cleared before the Release, so Get() can't return a dying object. Callers with their own
  // references keep theirs alive.
  sInstance = nullptr;
  sound->Release();
}

NS_IMETHODIMP nsHeadlessSound::Play(nsIURL* aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  nsCString spec;
  nsresult rv = aURL->GetSpec(spec);
  // A URL without a readable spec is not logged.
  if (NS_FAILED(rv)) return rv;
  mLog.push_back(nsCString("play:") + spec);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessSound::PlaySystemSound(const nsAString& aSoundAlias) {
  mLog.push_back(nsCString("system:") + NS_ConvertUTF16toUTF8(aSoundAlias));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessSound::Beep() {
  mLog.push_back(nsCString("beep"));
  return NS_OK;
}

std::vector<nsCString> nsHeadlessSound::TakeLog() {
  std::vector<nsCString> log;
  log.swap(mLog);
  return log;
}
