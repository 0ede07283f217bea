/*
 * Registers the mail classes with XPCOM as one static module. Each row of kComponents ties a class
 * ID and contract ID to a constructor function, most of them generated by the factory macros, and
 * some rows add hooks that run when the component is registered or unregistered. The account
 * manager and the shutdown service go through GetSingleton, so repeated creation yields the same
 * object. NS_RegisterMailModule hands the finished table over.
 */
#include "nsMailModule.h"

#include "nsCOMPtr.h"
#include "nsICategoryManager.h"
#include "nsIDirectoryService.h"
#include "nsCopyMessageStreamListener.h"
#include "nsMailDirProvider.h"
#include "nsMessenger.h"
#include "nsMessengerBootstrap.h"
#include "nsModule.h"
#include "nsMsgAccount.h"
#include "nsMsgAccountManager.h"
#include "nsMsgAccountManagerDS.h"
#include "nsMsgBiffManager.h"
#include "nsMessengerUnixIntegration.h"
#include "nsMsgContentPolicy.h"
#include "nsMsgOfflineManager.h"
#include "nsStatusBarBiffManager.h"
#include "nsMsgCopyService.h"
#include "nsMsgFolderCompactor.h"
#include "nsMsgIdentity.h"
#include "nsMsgPurgeService.h"
#include "nsMsgShutdownService.h"
#include "nsMsgTagService.h"
#include "nsSpamSettings.h"
#include "nsServiceManagerUtils.h"

// Each macro defines a static function named after the class with Constructor appended, which is
// the name the table uses. The INIT form also calls the named method on the new object and fails
// the creation when that method fails, so a caller never receives a half-initialized instance.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMessengerBootstrap)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMessenger)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgAccount)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgIdentity)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailDirProvider)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSpamSettings)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgTagService, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgBiffManager, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsStatusBarBiffManager, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMessengerUnixIntegration, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgOfflineManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgProgress)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMessengerContentHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgContentPolicy, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgCookiePolicy)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgPurgeService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCopyMessageStreamListener)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgCopyService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFolderCompactState)

namespace {
// Written by hand because the generic macro can only use the default constructor, while this
// compactor is built with the argument true. The table gives it its own class ID beside that of
// the default-built one.
nsresult nsOfflineStoreCompactStateConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  // Aggregation is refused, as the generated constructors do.
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsRefPtr<nsFolderCompactState> compactor = new (std::nothrow) nsFolderCompactState(true);
  if (!compactor) return NS_ERROR_OUT_OF_MEMORY;
  // QueryInterface takes the caller's reference. If the interface is not supported, the smart
  // pointer holds the only reference and the object goes away on return.
  return compactor->QueryInterface(aIID, aResult);
}
}  // namespace

namespace {

// One account manager and one shutdown service per process, however they
// are asked for: a second manager would hold other accounts, a second
// shutdown service would run every task twice.
template <class T>
T* GetSingleton() {
  // Each T has its own static pointer, so the two services do not share a slot.
  static T* sInstance = nullptr;
  if (!sInstance) {
    // The smart pointer owns the object during Init, so a failed Init destroys it. sInstance is
    // set only after success; a failure therefore leaves it null and the next request tries again
    // from the start.
    nsRefPtr<T> instance = new (std::nothrow) T();
    if (!instance || NS_FAILED(instance->Init())) return nullptr;
    sInstance = instance;
    NS_ADDREF(sInstance);  // the process's reference, never dropped
  }
  // This is the caller's reference. The first call adds two, one for the process and one for the
  // caller; later calls add one.
  NS_ADDREF(sInstance);
  return sInstance;
}
nsMsgAccountManager* GetAccountManager() { return GetSingleton<nsMsgAccountManager>(); }
nsMsgShutdownService* GetShutdownService() { return GetSingleton<nsMsgShutdownService>(); }

}  // namespace

// The generated constructor calls the getter, queries the requested interface and then releases
// the getter's reference. That release is why GetSingleton must return an added reference: without
// it each creation would eat into the process's own. A null getter result is reported as out of
// memory.
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsMsgAccountManager, GetAccountManager)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsMsgShutdownService, GetShutdownService)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgAccountManagerDataSource, Init)

namespace {

// The directory service finds extra providers through this category and creates each one from the
// contract ID stored as the entry's value. Without the entry nsMailDirProvider would be registered
// but not asked for its keys.
nsresult RegisterDirProvider(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The two PR_TRUE arguments make the entry persistent and let it replace an existing one, so
  // registering again does not fail on a duplicate.
  return catMan->AddCategoryEntry(NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY, "mail-directory-provider",
                                  NS_MAILDIRPROVIDER_CONTRACTID, PR_TRUE, PR_TRUE, nullptr);
}

// Content policies are found through the "content-policy" category. Here the contract ID serves as
// both entry name and value, so the unregister hook has to delete by contract ID.
nsresult RegisterContentPolicy(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return catMan->AddCategoryEntry("content-policy", NS_MSGCONTENTPOLICY_CONTRACTID, NS_MSGCONTENTPOLICY_CONTRACTID,
                                  PR_TRUE, PR_TRUE, nullptr);
}

nsresult UnregisterContentPolicy(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The entry name must match the one given at registration, or the entry stays behind and names a
  // component that is gone.
  return catMan->DeleteCategoryEntry("content-policy", NS_MSGCONTENTPOLICY_CONTRACTID, PR_TRUE);
}

nsresult UnregisterDirProvider(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Deletes by the literal entry name, not by contract ID, since that is the name
  // RegisterDirProvider used.
  return catMan->DeleteCategoryEntry(NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY, "mail-directory-provider", PR_TRUE);
}

// Hung on the first bootstrap row only. The second row shares its class ID but has no hook, so the
// handlers are registered once for the pair.
nsresult RegisterCommandLineHandlers(nsIComponentManager*, const nsModuleComponentInfo*) {
  return NS_RegisterMailCommandLineHandlers();
}

// In the order of registration; later classes are added in their place.
const nsModuleComponentInfo kComponents[] = {
    {"Netscape Messenger Bootstrapper", NS_MESSENGERBOOTSTRAP_CID, NS_MESSENGERBOOTSTRAP_CONTRACTID,
     nsMessengerBootstrapConstructor, RegisterCommandLineHandlers, nullptr},
    {"Netscape Messenger Window Service", NS_MESSENGERBOOTSTRAP_CID, NS_MESSENGERWINDOWSERVICE_CONTRACTID,
     nsMessengerBootstrapConstructor, nullptr, nullptr},
    {"Messenger DOM interaction object", NS_MESSENGER_CID, NS_MESSENGER_CONTRACTID, nsMessengerConstructor, nullptr,
     nullptr},
    {"Messenger Account Manager", NS_MSGACCOUNTMANAGER_CID, NS_MSGACCOUNTMANAGER_CONTRACTID,
     nsMsgAccountManagerConstructor, nullptr, nullptr},
    {"Mail/News Account Manager Data Source",
     {0x3f989ca4, 0xf77a, 0x11d3, {0xa5, 0xf6, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}},
     NS_RDF_DATASOURCE_CONTRACTID_PREFIX "msgaccountmanager", nsMsgAccountManagerDataSourceConstructor, nullptr,
     nullptr},
    {"Messenger User Account", NS_MSGACCOUNT_CID, NS_MSGACCOUNT_CONTRACTID, nsMsgAccountConstructor, nullptr,
     nullptr},
    {"Messenger User Identity", NS_MSGIDENTITY_CID, NS_MSGIDENTITY_CONTRACTID, nsMsgIdentityConstructor, nullptr,
     nullptr},
    {"biff manager", NS_MSGBIFFMANAGER_CID, NS_MSGBIFFMANAGER_CONTRACTID, nsMsgBiffManagerConstructor,
     nullptr, nullptr},
    {"purge service", NS_MSGPURGESERVICE_CID, NS_MSGPURGESERVICE_CONTRACTID, nsMsgPurgeServiceConstructor,
     nullptr, nullptr},
    {"Status Bar Biff Manager", NS_STATUSBARBIFFMANAGER_CID, NS_STATUSBARBIFFMANAGER_CONTRACTID,
     nsStatusBarBiffManagerConstructor, nullptr, nullptr},
    {"copy-message stream listener", NS_COPYMESSAGESTREAMLISTENER_CID, NS_COPYMESSAGESTREAMLISTENER_CONTRACTID,
     nsCopyMessageStreamListenerConstructor, nullptr, nullptr},
    {"message copy service", NS_MSGCOPYSERVICE_CID, NS_MSGCOPYSERVICE_CONTRACTID,
     nsMsgCopyServiceConstructor, nullptr, nullptr},
    {"local folder compactor", NS_MSGLOCALFOLDERCOMPACTOR_CID, NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID,
     nsFolderCompactStateConstructor, nullptr, nullptr},
    {"offline store compactor", NS_MSGOFFLINESTORECOMPACTOR_CID, NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID,
     nsOfflineStoreCompactStateConstructor, nullptr, nullptr},
    {"Messenger Offline Manager", NS_MSGOFFLINEMANAGER_CID, NS_MSGOFFLINEMANAGER_CONTRACTID,
     nsMsgOfflineManagerConstructor, nullptr, nullptr},
    {"Messenger Progress", NS_MSGPROGRESS_CID, NS_MSGPROGRESS_CONTRACTID, nsMsgProgressConstructor, nullptr,
     nullptr},
    {"Spam Settings", NS_SPAMSETTINGS_CID, NS_SPAMSETTINGS_CONTRACTID, nsSpamSettingsConstructor, nullptr, nullptr},
    {"Message Tag Service", NS_MSGTAGSERVICE_CID, NS_MSGTAGSERVICE_CONTRACTID, nsMsgTagServiceConstructor, nullptr,
     nullptr},
    {"Mail Directory Provider", NS_MAILDIRPROVIDER_CID, NS_MAILDIRPROVIDER_CONTRACTID, nsMailDirProviderConstructor,
     RegisterDirProvider, UnregisterDirProvider},
    {"Unix OS Integration", NS_MESSENGERUNIXINTEGRATION_CID, NS_MESSENGEROSINTEGRATION_CONTRACTID,
     nsMessengerUnixIntegrationConstructor, nullptr, nullptr},
    {"Messenger Content Handler", NS_MESSENGERCONTENTHANDLER_CID, NS_MESSENGERCONTENTHANDLER_CONTRACTID,
     nsMessengerContentHandlerConstructor, nullptr, nullptr},
    {"mail content policy enforcer", NS_MSGCONTENTPOLICY_CID, NS_MSGCONTENTPOLICY_CONTRACTID,
     nsMsgContentPolicyConstructor, RegisterContentPolicy, UnregisterContentPolicy},
    {"Shutdown Service", NS_MSGSHUTDOWNSERVICE_CID, NS_MSGSHUTDOWNSERVICE_CONTRACTID, nsMsgShutdownServiceConstructor,
     nullptr, nullptr},
    {"mail cookie policy", NS_MSGCOOKIEPOLICY_CID, NS_COOKIEPERMISSION_CONTRACTID, nsMsgCookiePolicyConstructor,
     nullptr, nullptr},
};

// The count is taken from the array, so a new row needs no other change here.
const nsModuleInfo kModule = {"nsMailModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMailModule() { return NS_RegisterStaticModule(kModule); }
