// The password store's service for the platform and the front end: logins
// and personal data of pages' forms, the wallet's dialogs, the master
// password and value protection.
#pragma once
#include "nsIDOMWindow.h"
#include "nsIPrompt.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IWALLETSERVICE_IID {0xfedbf066, 0x9c29, 0x4307, {0x86, 0xb1, 0x2c, 0x0f, 0x69, 0x71, 0x7f, 0xc5}}
#define NS_WALLETSERVICE_CID {0x738cfd52, 0xabcf, 0x11d2, {0xab, 0x4b, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_WALLETSERVICE_CONTRACTID "@zoduvid.ezu/wallet/wallet-service;1"

class nsIWalletService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWALLETSERVICE_IID)
  NS_IMETHOD GetEditorText(nsAString& aText) = 0;
  NS_IMETHOD SetEditorText(const nsAString& aText) = 0;
  NS_IMETHOD ChangeMasterPassword(PRBool* aSucceeded) = 0;
  NS_IMETHOD RewriteSignonData() = 0;
  NS_IMETHOD RequestToCapture(nsIDOMWindow* aWindow, uint32_t* aStatus) = 0;
  NS_IMETHOD Prefill(PRBool aQuick, nsIDOMWindow* aWindow) = 0;
  NS_IMETHOD PrefillOneElement(nsIDOMWindow* aWindow, nsISupports* aElement, nsAString& aValue) = 0;
  NS_IMETHOD SetPrefillResults(const nsAString& aResults) = 0;
  NS_IMETHOD LogoutMasterPassword(PRBool* aSucceeded) = 0;
  // Converts the stored values when "wallet.crypto" changes; aWindow shows
  // the alert when that fails.
  NS_IMETHOD WatchCryptoPref(nsIDOMWindow* aWindow) = 0;
  // Whether a non-empty password is saved for aKey.
  NS_IMETHOD HaveData(nsIPrompt* aPrompt, const nsACString& aKey, const nsAString& aUser, PRBool* aResult) = 0;
  NS_IMETHOD GetNopreviewList(nsAString& aList) = 0;
  NS_IMETHOD GetNocaptureList(nsAString& aList) = 0;
  // The pending prefill as the preview dialog reads it.
  NS_IMETHOD GetPrefillList(nsIDOMWindow* aWindow, nsAString& aList) = 0;
  NS_IMETHOD RemoveUrlListEntries(const nsAString& aResults) = 0;
  // Protects aText as a stored value is; on failure aCrypt is empty.
  NS_IMETHOD Encrypt(const nsAString& aText, nsACString& aCrypt) = 0;
  NS_IMETHOD Decrypt(const nsACString& aCrypt, nsAString& aText) = 0;
};
