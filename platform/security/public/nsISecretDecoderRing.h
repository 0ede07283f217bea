// Encrypts short secrets with the key in the profile's key database, so a
// stored password is useless without that database.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ISECRETDECODERRING_IID {0x0ec80360, 0x075c, 0x11d4, {0x9f, 0xd4, 0x00, 0xc0, 0x4f, 0x1b, 0x83, 0xd8}}
#define NS_SECRETDECODERRING_CONTRACTID "@zoduvid.ezu/security/sdr;1"

// The user cancelled the master password dialog.
#define NS_ERROR_SDR_PASSWORD_CANCELLED NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_SECURITY, 64)

class nsISecretDecoderRing : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISECRETDECODERRING_IID)
  // aText -> base64 of the encrypted form.
  NS_IMETHOD EncryptString(const nsACString& aText, nsACString& aResult) = 0;
  // The reverse; fails (never returns garbage) for text this profile's key
  // did not make.
  // Both ask for the master password through the window watcher's prompter
  // when one is set and the key is logged out; a cancel fails with
  // NS_ERROR_SDR_PASSWORD_CANCELLED.
  NS_IMETHOD DecryptString(const nsACString& aCrypt, nsACString& aResult) = 0;
  // Asks the current master password (when one is set) and the new one.
  NS_IMETHOD ChangePassword() = 0;
  // The next use asks for the master password again.
  NS_IMETHOD Logout() = 0;
  // Also forgets TLS sessions.
  NS_IMETHOD LogoutAndTeardown() = 0;
};
