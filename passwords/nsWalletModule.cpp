// Registers the password store's components and its category entries.
#include "nsWalletModule.h"

#include "nsCOMPtr.h"
#include "nsICategoryManager.h"
#include "nsModule.h"
#include "nsPasswordManager.h"
#include "nsServiceManagerUtils.h"
#include "nsSingleSignOnPrompt.h"
#include "nsWalletCrypto.h"
#include "nsWalletService.h"

// The constructor generated here calls Init() on the new instance and returns Init's error to the
// caller; the two below it only construct.
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsWalletService, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPasswordManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSingleSignOnPrompt)

static nsresult RegisterWalletCategories(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  if (!cats) return NS_ERROR_FAILURE;
  // The two PR_TRUE arguments make the entry persist and replace an older one of the same name, so
  // a repeated registration does not fail on a duplicate.
  cats->AddCategoryEntry("firstformsubmit", "Form Manager", NS_WALLETSERVICE_CONTRACTID, PR_TRUE, PR_TRUE, nullptr);
  return cats->AddCategoryEntry("passwordmanager", "Password Manager", NS_WALLETSERVICE_CONTRACTID, PR_TRUE, PR_TRUE,
                                nullptr);
}

// Undoes RegisterWalletCategories: the category and entry names must match it letter for letter,
// or an entry stays behind.
static nsresult UnregisterWalletCategories(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  if (!cats) return NS_ERROR_FAILURE;
  cats->DeleteCategoryEntry("firstformsubmit", "Form Manager", PR_TRUE);
  return cats->DeleteCategoryEntry("passwordmanager", "Password Manager", PR_TRUE);
}

// nsWalletService appears under two contract IDs with one CID. The category hooks sit on its first
// row alone, so the entries are not added and removed twice.
static const nsModuleComponentInfo kWalletComponents[] = {
    {"Auto Form Fill and Wallet", NS_WALLETSERVICE_CID, NS_WALLETSERVICE_CONTRACTID, nsWalletServiceConstructor,
     RegisterWalletCategories, UnregisterWalletCategories},
    {"Auto Form Fill and Wallet", NS_WALLETSERVICE_CID, NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID,
     nsWalletServiceConstructor, nullptr, nullptr},
    {"Password Manager", NS_PASSWORDMANAGER_CID, NS_PASSWORDMANAGER_CONTRACTID, nsPasswordManagerConstructor, nullptr,
     nullptr},
    {"Single Sign-On Prompt", NS_SINGLESIGNONPROMPT_CID, NS_SINGLESIGNONPROMPT_CONTRACTID,
     nsSingleSignOnPromptConstructor, nullptr, nullptr},
};

static void WalletModuleShutdown() { Wallet_ShutdownCrypto(); }

static const nsModuleInfo kWalletModule = {"nsWalletModule", kWalletComponents, NS_MODULE_COUNT(kWalletComponents),
                                           WalletModuleShutdown};

// The viewer's module is registered only after this one succeeded; otherwise the first error is
// returned and the viewer is left out.
nsresult NS_RegisterWalletModule() {
  nsresult rv = NS_RegisterStaticModule(kWalletModule);
  return NS_SUCCEEDED(rv) ? NS_RegisterWalletViewerModule() : rv;
}
