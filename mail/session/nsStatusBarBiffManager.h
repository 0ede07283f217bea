// The status-bar biff: one biff state for the whole application, the
// new-mail sound and "mail:biff-state-changed" for observers.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAtom.h"
#include "nsIFolderListener.h"
#include "nsISound.h"
#include "nsIStatusBarBiffManager.h"

#define NS_STATUSBARBIFFMANAGER_CID {0x7f9a9fb0, 0x4161, 0x11d4, {0x98, 0x76, 0x00, 0xc0, 0x4f, 0xa0, 0xd2, 0xa6}}

class nsStatusBarBiffManager final : public nsIStatusBarBiffManager, public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER
  NS_IMETHOD GetBiffState(int32_t* aState) override;

  nsStatusBarBiffManager() = default;
  nsresult Init();

 private:
  ~nsStatusBarBiffManager() = default;
  void PlayBiffSound();

  bool mInitialized = false;
  int32_t mCurrentBiffState = 2;
  nsCOMPtr<nsISound> mSound;
  nsCOMPtr<nsIAtom> mBiffStateAtom;
};
