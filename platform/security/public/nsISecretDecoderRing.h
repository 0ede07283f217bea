// Encrypts short secrets with the key in the profile's key database, so a
// stored password is useless without that database.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ISECRETDECODERRING_IID {0x0ec80360, 0x075c, 0x11d4, {0x9f, 0xd4, 0x00, 0xc0, 0x4f, 0x1b, 0x83, 0xd8}}
#define NS_SECRETDECODERRING_CONTRACTID "@zoduvid.ezu/security/sdr;1"

class nsISecretDecoderRing : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISECRETDECODERRING_IID)
  // aText -> base64 of the encrypted form.
  NS_IMETHOD EncryptString(const nsACString& aText, nsACString& aResult) = 0;
  // The reverse; fails (never returns garbage) for text this profile's key
  // did not make.
  NS_IMETHOD DecryptString(const nsACString& aCrypt, nsACString& aResult) = 0;
  // Needs a password prompt, which this build does not have.
  NS_IMETHOD ChangePassword() = 0;
  NS_IMETHOD Logout() = 0;
  // Also forgets TLS sessions.
  NS_IMETHOD LogoutAndTeardown() = 0;
};
