// The program registers the wallet module before start-up: the wallet
// service then runs from the profile's start and hears "login-failed".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsIObserverService.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIWalletService.h"
#include "nsServiceManagerUtils.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"

TEST(WalletStartup, ServiceRunsFromTheStartAndForgetsFailedLogins) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/tw-wallet-startup-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  static const TWModuleRegistrar kModules[] = {NS_RegisterWalletModule};
  // The module list has to be in place before TW_InitPlatform, which starts the services. The
  // array is static, so it stays valid after this call.
  TW_SetProductModules(kModules, 1);
  nsPlatformInitOptions options;
  options.mProfileDir = tmpl;
  options.mAppDir = TW_BIN_DIR;
  ASSERT_EQ(NS_OK, TW_InitPlatform(options));
  {
    // The inner block releases every service reference before TW_ShutdownPlatform runs.
    nsCOMPtr<nsIServiceManager> sm;
    ASSERT_EQ(NS_OK, NS_GetServiceManager(getter_AddRefs(sm)));
    PRBool made = PR_FALSE;
    // This only asks whether the service exists. The test never fetches the wallet service itself,
    // since do_GetService would create it and hide a missing start-up.
    sm->IsServiceInstantiatedByContractID(NS_WALLETSERVICE_CONTRACTID, NS_GET_IID(nsIWalletService), &made);
    EXPECT_TRUE(made);
    nsCOMPtr<nsIPasswordManager> pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
    nsCOMPtr<nsIPasswordManagerInternal> pmi = do_QueryInterface(pm);
    ASSERT_TRUE(pmi);
    ASSERT_EQ(NS_OK, pm->AddUser(nsCString("news://news.example.com"), nsString(), nsString(u"pw")));
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(NS_OK, io->NewURI(nsCString("news://news.example.com"), nullptr, nullptr, getter_AddRefs(uri)));
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    obs->NotifyObservers(uri, "login-failed", nullptr);
    nsCString host;
    nsString user, password;
    // The failure shows that the "login-failed" notice, sent with the URI as its subject, removed
    // the login saved above.
    EXPECT_EQ(NS_ERROR_FAILURE,
              pmi->FindPasswordEntry(nsCString("news://news.example.com"), nsString(), nsString(), host, user, password));
  }
  // The platform is shut down first, so the profile directory is no longer in use when it is
  // deleted.
  TW_ShutdownPlatform();
  std::filesystem::remove_all(tmpl);
}
