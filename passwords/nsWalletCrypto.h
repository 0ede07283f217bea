// Stored values are kept encrypted by the secret decoder ring, or, when
// the user turned "wallet.crypto" off, obscured as "~" and Base64. Both
// forms are always read.
#pragma once
#include "nsIDOMWindow.h"
#include "nsISecretDecoderRing.h"
#include "nsStringAPI.h"

// "wallet.crypto": true unless the user set it false.
bool Wallet_CryptoPref();

nsresult Wallet_ProtectValue(const nsACString& aValue, nsACString& aProtected);
nsresult Wallet_UnprotectValue(const nsACString& aStored, nsACString& aValue);
nsresult Wallet_ProtectValue(const nsAString& aValue, nsAString& aProtected);
nsresult Wallet_UnprotectValue(const nsAString& aStored, nsAString& aValue);
// Whether a stored text is in the obscured form.
bool Wallet_IsObscured(const nsAString& aStored);

nsresult Wallet_GetSecretDecoderRing(nsISecretDecoderRing** aResult);
bool Wallet_CryptoFailed();

nsresult Wallet_ChangeMasterPassword(bool* aSucceeded);
// With aTeardown the TLS sessions go too.
void Wallet_LogoutMasterPassword(bool aTeardown);
nsresult Wallet_WatchCryptoPref(nsIDOMWindow* aWindow);
// The conversion run when "wallet.crypto" changes.
void Wallet_ConvertStoredValues();
void Wallet_ShutdownCrypto();
