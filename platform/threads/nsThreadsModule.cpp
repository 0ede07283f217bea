// Registers this part's components with the component manager.
#include "nsConsoleService.h"
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsProxyObjectManager.h"
#include "nsThreadManager.h"
#include "nsTimerImpl.h"

// The singleton constructor macro expects a getter whose result already carries a reference for it
// to release. Returning Get() without the AddRef would use up the reference that keeps the manager
// alive.
static nsThreadManager* GetThreadManagerAddRefed() {
  nsThreadManager* manager = nsThreadManager::Get();
  manager->AddRef();
  return manager;
}
static nsProxyObjectManager* GetProxyManagerAddRefed() {
  nsProxyObjectManager* manager = nsProxyObjectManager::Get();
  manager->AddRef();
  return manager;
}

// The two singleton constructors give every caller the same object, while the two plain ones make
// a new object per request. A timer therefore binds to the thread that asks for it, since its
// constructor looks up the current thread.
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsThreadManager, GetThreadManagerAddRefed)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsProxyObjectManager, GetProxyManagerAddRefed)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTimerImpl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsConsoleService)

static const nsModuleComponentInfo kThreadsComponents[] = {
    {"Thread Manager", {0x13eb1ab0, 0x0e09, 0x4f36, {0x93, 0xb7, 0x46, 0xb0, 0x2a, 0x86, 0xf1, 0x62}}, NS_THREADMANAGER_CONTRACTID, nsThreadManagerConstructor, nullptr, nullptr},
    {"Proxy Object Manager", {0xfdeb8e8e, 0x19c2, 0x49ec, {0xbf, 0xc9, 0x3e, 0x99, 0xff, 0xd8, 0xb3, 0x4d}}, NS_XPCOMPROXY_CONTRACTID, nsProxyObjectManagerConstructor, nullptr, nullptr},
    {"Timer", {0xb751aa45, 0x377f, 0x4a87, {0xa8, 0xa8, 0x46, 0x4d, 0xe1, 0x68, 0x8b, 0x72}}, NS_TIMER_CONTRACTID, nsTimerImplConstructor, nullptr, nullptr},
    {"Console Service", {0x6228aec6, 0xc1ba, 0x42e7, {0xb4, 0x73, 0xfc, 0xa3, 0x7a, 0x72, 0xf0, 0xc3}}, NS_CONSOLESERVICE_CONTRACTID, nsConsoleServiceConstructor, nullptr, nullptr},
};

nsresult NS_RegisterThreadsModules() {
  // The start-up runs on the main thread: this is where it becomes known.
  nsresult rv = nsThreadManager::Get()->Init();
  // Init comes first so that the main thread is known before these components can be created; if
  // it fails, none of them is registered.
  if (NS_FAILED(rv)) return rv;
  // Static storage keeps the module description valid after this function returns.
  static const nsModuleInfo kModule = {"threads", kThreadsComponents, NS_MODULE_COUNT(kThreadsComponents), nullptr};
  return NS_RegisterStaticModule(kModule);
}
