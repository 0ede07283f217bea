// The master password of the profile's key database, asked through the
// window watcher's prompter when NSS needs the key: by the secret decoder
// ring and by CMS decryption.
#pragma once
#include "nsStringAPI.h"

#include <pk11pub.h>

// One use of the key: NSS calls back for the master password with this as
// its argument. Three wrong answers or a cancel end the asking.
struct MasterPasswordAsk {
  bool cancelled = false;
  int asked = 0;
};

// Makes aAsk the ask of the key use running on this thread for its scope.
// NSS hands the callback other arguments too (a TLS socket's), which are
// never ours to read.
class CurrentAsk {
 public:
  explicit CurrentAsk(MasterPasswordAsk* aAsk);
  ~CurrentAsk();
  CurrentAsk(const CurrentAsk&) = delete;
  CurrentAsk& operator=(const CurrentAsk&) = delete;

 private:
  MasterPasswordAsk* mPrevious;
};

// NSS's password callback: answers only for the current ask of this thread.
char* PR_CALLBACK NS_AskMasterPassword(PK11SlotInfo* aSlot, PRBool aRetry, void* aArg);

// Asks through a new prompter of the window watcher; false when cancelled
// or when there is nobody to ask.
bool NS_AskPassword(const char* aText, nsACString& aPassword);

void NS_WipeString(nsACString& aText);
