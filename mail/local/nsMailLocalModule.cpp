#include "nsMailLocalModule.h"

#include "nsIMsgAccountManager.h"
#include "nsModule.h"
#include "nsNoIncomingServer.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoneService)

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"None Service", NS_NONESERVICE_CID, NS_NONESERVICE_CONTRACTID, nsNoneServiceConstructor, nullptr, nullptr},
    {"none Protocol Information", NS_NONESERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "none",
     nsNoneServiceConstructor, nullptr, nullptr},
    {"No Incoming Server", NS_NOINCOMINGSERVER_CID, NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "none",
     nsNoIncomingServerConstructor, nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsMailLocalModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMailLocalModule() { return NS_RegisterStaticModule(kModule); }
