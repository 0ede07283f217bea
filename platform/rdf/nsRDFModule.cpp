// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsInMemoryDataSource.h"
#include "nsRDFService.h"

// The service's constructor is private, so its factory goes through GetSingleton, and creating the
// component again yields the same object. The in-memory datasource is made anew each time.
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsRDFService, nsRDFService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsInMemoryDataSource)

#define NS_INMEMORYDATASOURCE_CID {0x5d0cc81a, 0x4b6e, 0x4a3f, {0x9c, 0x61, 0x2e, 0x8b, 0x47, 0x1d, 0xa0, 0x93}}

static const nsModuleComponentInfo kRDFComponents[] = {
    {"RDF Service", NS_RDFSERVICE_CID, NS_RDF_SERVICE_CONTRACTID, nsRDFServiceConstructor, nullptr, nullptr},
    {"In-Memory Datasource", NS_INMEMORYDATASOURCE_CID, NS_RDF_INMEMORY_DATASOURCE_CONTRACTID,
     nsInMemoryDataSourceConstructor, nullptr, nullptr},
};

nsresult NS_RegisterRDFModules() {
  // The record and the component table it points to are static, so they stay valid after this
  // function returns.
  static const nsModuleInfo kModule = {"rdf", kRDFComponents, NS_MODULE_COUNT(kRDFComponents), nullptr};
  return NS_RegisterStaticModule(kModule);
}
