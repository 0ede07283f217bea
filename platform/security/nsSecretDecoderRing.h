// nsISecretDecoderRing over PK11SDR with the internal key slot of the
// profile's database. Plain text is never logged; buffers that held it
// are wiped.
#pragma once
#include "nsISecretDecoderRing.h"

class nsSecretDecoderRing final : public nsISecretDecoderRing {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EncryptString(const nsACString& aText, nsACString& aResult) override;
  NS_IMETHOD DecryptString(const nsACString& aCrypt, nsACString& aResult) override;
  NS_IMETHOD ChangePassword() override;
  NS_IMETHOD Logout() override;
  NS_IMETHOD LogoutAndTeardown() override;

 private:
  ~nsSecretDecoderRing() = default;
};
