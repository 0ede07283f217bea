// Registers this part's components with the component manager.
#include "nsDocLoaderService.h"
#include "nsModule.h"
#include "nsPlatformModules.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsDocLoaderService)

static const nsModuleComponentInfo kDOMComponents[] = {
    {"Document loader service", NS_DOCUMENTLOADER_SERVICE_CID, NS_DOCUMENTLOADER_SERVICE_CONTRACTID,
     nsDocLoaderServiceConstructor, nullptr, nullptr},
};

static const nsModuleInfo kDOMModule = {"platform-dom", kDOMComponents, NS_MODULE_COUNT(kDOMComponents), nullptr};

nsresult NS_RegisterDOMModules() { return NS_RegisterStaticModule(kDOMModule); }
