#include "nsSecretDecoderRing.h"

#include <pk11pub.h>
#include <pk11sdr.h>
#include <secitem.h>
#include <ssl.h>
#include "nsBase64.h"
#include "nsIPrompt.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsMasterPassword.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrors.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsSecretDecoderRing, nsISecretDecoderRing)

// The internal key slot, logged in; asks for the master password when the
// user set one and the slot is logged out.
static PK11SlotInfo* OpenKeySlot(MasterPasswordAsk* aAsk) {
  PK11_SetPasswordFunc(NS_AskMasterPassword);
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  if (!slot) return nullptr;
  if (PK11_NeedUserInit(slot)) PK11_InitPin(slot, "", "");
  if (PK11_Authenticate(slot, PR_TRUE, aAsk) != SECSuccess) {
    PK11_FreeSlot(slot);
    return nullptr;
  }
  return slot;
}

static nsresult KeySlotFailure(const MasterPasswordAsk& aAsk) {
  return aAsk.cancelled ? NS_ERROR_SDR_PASSWORD_CANCELLED : NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsSecretDecoderRing::EncryptString(const nsACString& aText, nsACString& aResult) {
  aResult.clear();
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  MasterPasswordAsk ask;
  CurrentAsk current(&ask);
  PK11SlotInfo* slot = OpenKeySlot(&ask);
  if (!slot) return KeySlotFailure(ask);
  PK11_FreeSlot(slot);
  SECItem keyid{siBuffer, nullptr, 0};  // the default key, made on first use
  SECItem data{siBuffer, (unsigned char*)aText.data(), (unsigned int)aText.size()};
  SECItem out{siBuffer, nullptr, 0};
  if (PK11SDR_Encrypt(&keyid, &data, &out, &ask) != SECSuccess) return ask.cancelled ? KeySlotFailure(ask) : NS_ERROR_FAILURE;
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
  MasterPasswordAsk ask;
  CurrentAsk current(&ask);
  PK11SlotInfo* slot = OpenKeySlot(&ask);
  if (!slot) return KeySlotFailure(ask);
  PK11_FreeSlot(slot);
  nsCString bytes;
  if (NS_FAILED(NS_Base64Decode(aCrypt, bytes)) || bytes.empty()) return NS_ERROR_INVALID_ARG;
  SECItem raw{siBuffer, reinterpret_cast<unsigned char*>(bytes.data()), (unsigned int)bytes.size()};
  SECItem out{siBuffer, nullptr, 0};
  SECStatus st = PK11SDR_Decrypt(&raw, &out, &ask);
  if (st != SECSuccess) return ask.cancelled ? KeySlotFailure(ask) : NS_ERROR_FAILURE;
  aResult.assign(reinterpret_cast<const char*>(out.data), out.len);
  SECITEM_ZfreeItem(&out, PR_FALSE);
  return NS_OK;
}

// Asks the old password (when one is set) and the new one; an empty new
// password removes the master password.
NS_IMETHODIMP nsSecretDecoderRing::ChangePassword() {
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  if (!slot) return NS_ERROR_NOT_AVAILABLE;
  if (PK11_NeedUserInit(slot)) PK11_InitPin(slot, "", "");
  nsCString oldPassword, newPassword;
  rv = NS_OK;
  if (PK11_NeedLogin(slot) && PK11_CheckUserPassword(slot, "") != SECSuccess &&
      !NS_AskPassword("Please enter the current master password.", oldPassword))
    rv = NS_ERROR_SDR_PASSWORD_CANCELLED;
  // The key database changes its password only while logged in.
  if (NS_SUCCEEDED(rv) && PK11_CheckUserPassword(slot, oldPassword.c_str()) != SECSuccess) rv = NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv) && !NS_AskPassword("Please enter the new master password.", newPassword))
    rv = NS_ERROR_SDR_PASSWORD_CANCELLED;
  if (NS_SUCCEEDED(rv) && PK11_ChangePW(slot, oldPassword.c_str(), newPassword.c_str()) != SECSuccess)
    rv = NS_ERROR_FAILURE;
  NS_WipeString(oldPassword);
  NS_WipeString(newPassword);
  PK11_FreeSlot(slot);
  return rv;
}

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
