#include "nsNewsModule.h"

#include "nsModule.h"
#include "nsNNTPNewsgroupPost.h"
#include "nsNntpUrl.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsNntpUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNNTPNewsgroupPost)

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"NNTP URL", NS_NNTPURL_CID, NS_NNTPURL_CONTRACTID, nsNntpUrlConstructor, nullptr, nullptr},
    {"NNTP Newsgroup Post", NS_NNTPNEWSGROUPPOST_CID, NS_NNTPNEWSGROUPPOST_CONTRACTID, nsNNTPNewsgroupPostConstructor,
     nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsNewsModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterNewsModule() { return NS_RegisterStaticModule(kModule); }
