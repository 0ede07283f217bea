// Shared helpers of the password store: preferences, the string bundle,
// observer notifications and the checks that keep the signon file's lines
// intact.
#pragma once
#include "nsIDOMWindow.h"
#include "nsIPrompt.h"
#include "nsLog.h"
#include "nsStringAPI.h"

PRLogModuleInfo* WalletLog();

bool Wallet_GetBoolPref(const char* aName, bool aFallback);
void Wallet_SetBoolPref(const char* aName, bool aValue);
// The preference file as it now stands.
void Wallet_SavePrefFile();

// The text of aKey in the subsystem's bundle, each "#" a line feed; empty
// when the bundle or the key is missing.
nsString Wallet_Localize(const char* aKey);

void Wallet_Notify(const char* aTopic, const char16_t* aData);

// A prompt for aWindow (or for no window) from the window watcher.
already_AddRefed<nsIPrompt> Wallet_GetPrompt(nsIDOMWindow* aWindow);

// False for text holding CR, LF or NUL: such a key or name would break the
// file's lines apart.
bool Wallet_IsSingleLine(const nsACString& aText);
bool Wallet_IsSingleLine(const nsAString& aText);

// Overwrites the characters before the string lets go of them.
void Wallet_Wipe(nsACString& aText);
void Wallet_Wipe(nsAString& aText);

// The leaf name a preference gives one of the store's profile files; when
// unset, or naming anything but a leaf (outside input: never followed), a
// new "%lu.<aSuffix>" name from the clock, kept in the preference.
nsCString Wallet_ProfileFileName(const char* aPref, const char* aSuffix);
bool Wallet_IsLeafName(const nsACString& aName);
