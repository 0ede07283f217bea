// Registers this part's components with the component manager.
#include "nsDirectoryService.h"
#include "nsLocalFile.h"
#include "nsModule.h"
#include "nsPlatformModules.h"

// The macro defines nsLocalFileConstructor, the function the table below refers to.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLocalFile)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsDirectoryService)

static const nsModuleComponentInfo kFileComponents[] = {
    {"Local file", NS_LOCAL_FILE_CID, NS_LOCAL_FILE_CONTRACTID, nsLocalFileConstructor, nullptr, nullptr},
    {"Directory service", NS_DIRECTORY_SERVICE_CID, NS_DIRECTORY_SERVICE_CONTRACTID, nsDirectoryServiceConstructor,
     nullptr, nullptr},
};

// The count is taken from the array, so a new row needs no other change.
static const nsModuleInfo kFileModule = {"platform-file", kFileComponents, NS_MODULE_COUNT(kFileComponents), nullptr};

// Both tables are static, so pointers to them stay valid after this call.
nsresult NS_RegisterFileModules() { return NS_RegisterStaticModule(kFileModule); }
