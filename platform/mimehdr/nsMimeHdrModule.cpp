// Registers this part's components with the component manager.
#include "nsMIMEHeaderParamImpl.h"
#include "nsModule.h"
#include "nsPlatformModules.h"

// Defines nsMIMEHeaderParamImplConstructor, the factory function that the component table names,
// so it has to stand before the table.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMIMEHeaderParamImpl)

static const nsModuleComponentInfo kMimeHdrComponents[] = {
    {"MIME header parameter parser", NS_MIMEHEADERPARAM_CID, NS_MIMEHEADERPARAM_CONTRACTID,
     nsMIMEHeaderParamImplConstructor, nullptr, nullptr},
};

static const nsModuleInfo kMimeHdrModule = {"platform-mimehdr", kMimeHdrComponents,
                                            NS_MODULE_COUNT(kMimeHdrComponents), nullptr};

// Passes the registration result on, so the caller learns of a failure.
nsresult NS_RegisterMimeHdrModules() { return NS_RegisterStaticModule(kMimeHdrModule); }
