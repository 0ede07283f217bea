// Pages' forms: logins filled in and saved (login forms), personal data
// captured and filled in (capture and prefill), and the texts the
// wallet's dialogs exchange with the service.
#pragma once
#include <vector>
#include "nsIDOMHTMLDocument.h"
#include "nsIDOMHTMLFormElement.h"
#include "nsIDOMWindow.h"
#include "nsIPrompt.h"
#include "nsSignonStore.h"

// U+0001, the dialogs' separator.
constexpr PRUnichar kWalletBreak = 0x0001;

// The store keys of a page: scheme://host:port and the host alone; false
// for a page without both.
bool Wallet_PageKeys(const nsACString& aSpec, nsCString& aMainKey, nsCString& aLegacyKey);
// Whether a form sends to its own page's scheme, host and port (an empty
// or relative action does).
bool Wallet_FormStaysOnPage(nsIDOMHTMLFormElement* aForm, const nsACString& aPageSpec);
// The page shown in a window (null when none).
already_AddRefed<nsIDOMHTMLDocument> Wallet_WindowDocument(nsIDOMWindow* aWindow);

// Login forms.
void Wallet_PrefillLoginForms(nsIDOMHTMLDocument* aDocument, nsIDOMWindow* aWindow);
void Wallet_LoginFields(nsIDOMHTMLFormElement* aForm, std::vector<SignonField>& aFields);
void Wallet_SaveLogin(std::vector<SignonField>&& aFields, const nsACString& aPageSpec, nsIDOMWindow* aWindow);

// Capture and prefill.
nsresult Wallet_RequestToCapture(nsIDOMWindow* aWindow, uint32_t* aStatus);
bool Wallet_FormWorthCapturing(nsIDOMHTMLFormElement* aForm);
void Wallet_OfferCapture(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow);
nsresult Wallet_Prefill(bool aQuick, nsIDOMWindow* aWindow);
nsresult Wallet_PrefillOneElement(nsIDOMWindow* aWindow, nsISupports* aElement, nsAString& aValue);
void Wallet_DropPendingPrefill();

// The dialogs' texts.
nsresult Wallet_GetPrefillList(nsAString& aText);
nsresult Wallet_SetPrefillResults(const nsAString& aText);
nsresult Wallet_GetEditorText(nsAString& aText);
nsresult Wallet_SetEditorText(const nsAString& aText);
nsresult Wallet_GetUrlList(bool aNoPreview, nsAString& aText);
nsresult Wallet_RemoveUrlListEntries(const nsAString& aText);
// Empties the value file (the logins are the store's).
nsresult Wallet_EraseValues();
// The value list with every value in the current "wallet.crypto" form,
// in aConverted; the list itself is left as it is. The first failure ends it.
nsresult Wallet_ReprotectValues(std::vector<struct WalletElement>& aConverted);
