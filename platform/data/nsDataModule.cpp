// Registers this part's components with the component manager.
#include "nsArray.h"
#include "nsHashPropertyBag.h"
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsSupportsArray.h"
#include "nsVariant.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsArray)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSupportsArray)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsVariant)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHashPropertyBag)

static const nsModuleComponentInfo kDataComponents[] = {
    {"Array", NS_ARRAY_CID, NS_ARRAY_CONTRACTID, nsArrayConstructor, nullptr, nullptr},
    {"Supports array", NS_SUPPORTSARRAY_CID, NS_SUPPORTSARRAY_CONTRACTID, nsSupportsArrayConstructor, nullptr,
     nullptr},
    {"Variant", NS_VARIANT_CID, NS_VARIANT_CONTRACTID, nsVariantConstructor, nullptr, nullptr},
    {"Hash property bag", NS_HASH_PROPERTY_BAG_CID, NS_HASH_PROPERTY_BAG_CONTRACTID, nsHashPropertyBagConstructor,
     nullptr, nullptr},
};

static const nsModuleInfo kDataModule = {"nsDataModule", kDataComponents, NS_MODULE_COUNT(kDataComponents),
                                         nullptr};

nsresult NS_RegisterDataModules() { return NS_RegisterStaticModule(kDataModule); }
