/*
 * Keeps a single biff state for the whole application and announces its changes. Init registers
 * the object as a folder listener with the mail session. From then on OnItemIntPropertyChanged
 * filters the notifications, plays a sound when the state becomes 0, stores the new state and
 * informs the observers, who can read it through GetBiffState.
 */
#include "nsStatusBarBiffManager.h"

#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

#define NS_ERROR_ALREADY_INITIALIZED_BIFF nsresult(0xC1F30002)
#define SYSTEM_SOUND_TYPE 0
#define CUSTOM_SOUND_TYPE 1
#define DEFAULT_SYSTEM_SOUND "_divo_mailbeep"

NS_IMPL_ISUPPORTS(nsStatusBarBiffManager, nsIStatusBarBiffManager, nsIFolderListener)

nsresult nsStatusBarBiffManager::Init() {
  // The flag is set before the registration is tried, so a second Init is refused and the listener
  // is not added twice.
  if (mInitialized) return NS_ERROR_ALREADY_INITIALIZED_BIFF;
  mInitialized = true;
  // Atoms are unique per string, which is why the listener method can compare plain pointers.
  mBiffStateAtom = do_GetAtom("BiffState");
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  // Without a mail session Init still returns NS_OK; no folder changes then arrive through it and
  // the state keeps its initial 2.
  if (NS_SUCCEEDED(rv)) session->AddFolderListener(this, 0x8);
  return NS_OK;
}

NS_IMETHODIMP nsStatusBarBiffManager::GetBiffState(int32_t* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mCurrentBiffState;
  return NS_OK;
}

void nsStatusBarBiffManager::PlayBiffSound() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool play = PR_FALSE;
  if (!prefs || NS_FAILED(prefs->GetBoolPref("mail.biff.play_sound", &play)) || !play) return;
  // Created for the first sound that is due and reused afterwards.
  if (!mSound) mSound = do_CreateInstance(NS_SOUND_CONTRACTID);
  if (!mSound) return;
  bool played = false;
  // Stays in force if the type preference cannot be read. Only the value 1 leads to the custom
  // sound; other values end at the default sound below.
  int32_t type = SYSTEM_SOUND_TYPE;
  if (NS_SUCCEEDED(prefs->GetIntPref("mail.biff.play_sound.type", &type)) && type == CUSTOM_SOUND_TYPE) {
    char* url = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref("mail.biff.play_sound.url", &url)) && url && *url) {
      nsDependentCString spec(url);
      // A file URL is played only if the file exists, so a deleted sound file falls back to the
      // default. Any other text is taken as the name of a system sound.
      if (StringBeginsWith(spec, NS_LITERAL_CSTRING("file://"))) {
        nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
        nsCOMPtr<nsIProtocolHandler> handler;
        if (io) io->GetProtocolHandler("file", getter_AddRefs(handler));
        nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler);
        nsCOMPtr<nsIFile> file;
        PRBool exists = PR_FALSE;
        if (files && NS_SUCCEEDED(files->GetFileFromURLSpec(spec, getter_AddRefs(file))) && file &&
            NS_SUCCEEDED(file->Exists(&exists)) && exists) {
          nsCOMPtr<nsIURI> uri;
          io->NewFileURI(file, getter_AddRefs(uri));
          nsCOMPtr<nsIURL> fileUrl = do_QueryInterface(uri);
          played = fileUrl && NS_SUCCEEDED(mSound->Play(fileUrl));
        }
      } else {
        played = NS_SUCCEEDED(mSound->PlaySystemSound(NS_ConvertUTF8toUTF16(url)));
      }
    }
    if (url) NS_Free(url);
  }
  // Reached by each path that has not played anything, so a broken custom setting still gives a
  // sound.
  if (!played) mSound->PlaySystemSound(NS_LITERAL_STRING(DEFAULT_SYSTEM_SOUND));
}

NS_IMETHODIMP nsStatusBarBiffManager::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty, int32_t,
                                                               int32_t aNewValue) {
  // The folder is ignored, so the last value reported by any folder counts. Starting from 2, a
  // first report of 0 plays the sound and notifies; a second folder reporting 0 is dropped here.
  if (aProperty != mBiffStateAtom || aNewValue == mCurrentBiffState) return NS_OK;
  if (aNewValue == 0) PlayBiffSound();
  // Stored before the notification, so that an observer calling GetBiffState sees the new state.
  mCurrentBiffState = aNewValue;
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (observers)
    observers->NotifyObservers(static_cast<nsIStatusBarBiffManager*>(this), "mail:biff-state-changed", nullptr);
  return NS_OK;
}

// The remaining listener methods are required by the interface and do nothing.
NS_IMETHODIMP nsStatusBarBiffManager::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsStatusBarBiffManager::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsStatusBarBiffManager::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_OK;
}
NS_IMETHODIMP nsStatusBarBiffManager::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_OK;
}
NS_IMETHODIMP nsStatusBarBiffManager::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                   const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP nsStatusBarBiffManager::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsStatusBarBiffManager::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_OK; }
