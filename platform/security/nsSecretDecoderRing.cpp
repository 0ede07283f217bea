#include "nsSecretDecoderRing.h"

#include <pk11pub.h>
#include <pk11sdr.h>
#include <secitem.h>
#include <ssl.h>
#include "nsBase64.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrors.h"

NS_IMPL_ISUPPORTS(nsSecretDecoderRing, nsISecretDecoderRing)

// The internal key slot, logged in (its password is empty unless the user
// set one, which needs a prompt this build does not have).
static PK11SlotInfo* OpenKeySlot() {
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  if (!slot) return nullptr;
  if (PK11_NeedUserInit(slot)) PK11_InitPin(slot, "", "");
  if (PK11_Authenticate(slot, PR_TRUE, nullptr) != SECSuccess) {
    PK11_FreeSlot(slot);
    return nullptr;
  }
  return slot;
}

NS_IMETHODIMP nsSecretDecoderRing::EncryptString(const nsACString& aText, nsACString& aResult) {
  aResult.clear();
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  PK11SlotInfo* slot = OpenKeySlot();
  if (!slot) return NS_ERROR_NOT_AVAILABLE;
  PK11_FreeSlot(slot);
  SECItem keyid{siBuffer, nullptr, 0};  // the default key, made on first use
  SECItem data{siBuffer, (unsigned char*)aText.data(), (unsigned int)aText.size()};
  SECItem out{siBuffer, nullptr, 0};
  if (PK11SDR_Encrypt(&keyid, &data, &out, nullptr) != SECSuccess) return NS_ERROR_FAILURE;
  // Stored values are one line of base64.
  rv = NS_Base64Encode(nsCString(reinterpret_cast<const char*>(out.data), out.len), aResult);
  SECITEM_ZfreeItem(&out, PR_FALSE);
  return rv;
}

NS_IMETHODIMP nsSecretDecoderRing::DecryptString(const nsACString& aCrypt, nsACString& aResult) {
  aResult.clear();
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  if (aCrypt.empty()) return NS_ERROR_INVALID_ARG;
  PK11SlotInfo* slot = OpenKeySlot();
  if (!slot) return NS_ERROR_NOT_AVAILABLE;
  PK11_FreeSlot(slot);
  nsCString bytes;
  if (NS_FAILED(NS_Base64Decode(aCrypt, bytes)) || bytes.empty()) return NS_ERROR_INVALID_ARG;
  SECItem raw{siBuffer, reinterpret_cast<unsigned char*>(bytes.data()), (unsigned int)bytes.size()};
  SECItem out{siBuffer, nullptr, 0};
  SECStatus st = PK11SDR_Decrypt(&raw, &out, nullptr);
  if (st != SECSuccess) return NS_ERROR_FAILURE;
  aResult.assign(reinterpret_cast<const char*>(out.data), out.len);
  SECITEM_ZfreeItem(&out, PR_FALSE);
  return NS_OK;
}

NS_IMETHODIMP nsSecretDecoderRing::ChangePassword() { return NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsSecretDecoderRing::Logout() {
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  PK11_LogoutAll();
  return NS_OK;
}

NS_IMETHODIMP nsSecretDecoderRing::LogoutAndTeardown() {
  nsresult rv = Logout();
  if (NS_SUCCEEDED(rv)) SSL_ClearSessionCache();
  return rv;
}
