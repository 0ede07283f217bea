// The password store's components: the wallet service (also the auth
// prompt factory), the password manager and the single-sign-on prompt;
// with them the wallet dialogs' bridges (nsWalletViewerModule).
#pragma once
#include "nsError.h"

nsresult NS_RegisterWalletModule();
nsresult NS_RegisterWalletViewerModule();
