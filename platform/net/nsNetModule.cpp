// Registers this part's components with the component manager.
#include "nsDNSService.h"
#include "nsFileProtocolHandler.h"
#include "nsIOService.h"
#include "nsInputStreamChannel.h"
#include "nsLoadGroup.h"
#include "nsMemoryCacheService.h"
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsProtocolProxyService.h"
#include "nsSocketTransportService.h"
#include "nsURLComponents.h"

NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsSocketTransportService, nsSocketTransportService::GetSingleton)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsDNSService, nsDNSService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsProtocolProxyService)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsIOService, nsIOService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFileProtocolHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsInputStreamChannel)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLoadGroup)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsMemoryCacheService, nsMemoryCacheService::GetSingleton)

static const nsModuleComponentInfo kNetComponents[] = {
    {"Socket Transport Service", {0xc07e81e0, 0xef12, 0x11d2, {0x92, 0xb6, 0x00, 0x10, 0x5a, 0x1b, 0x0d, 0x64}},
     NS_SOCKETTRANSPORTSERVICE_CONTRACTID, nsSocketTransportServiceConstructor, nullptr, nullptr},
    {"DNS Service", {0xb0ff4572, 0xdae4, 0x4bef, {0xa0, 0x92, 0x83, 0xc1, 0xb8, 0x8f, 0x6b, 0xe9}},
     NS_DNSSERVICE_CONTRACTID, nsDNSServiceConstructor, nullptr, nullptr},
    {"Protocol Proxy Service", {0xe9b301c0, 0xe0e4, 0x11d3, {0xa1, 0xa8, 0x00, 0x50, 0x04, 0x1c, 0xaf, 0x44}},
     NS_PROTOCOLPROXYSERVICE_CONTRACTID, nsProtocolProxyServiceConstructor, nullptr, nullptr},
    {"I/O Service", {0x9ac9e770, 0x18bc, 0x11d3, {0x93, 0x37, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}},
     NS_IOSERVICE_CONTRACTID, nsIOServiceConstructor, nullptr, nullptr},
    {"File Protocol Handler", {0xfbc81170, 0x1f69, 0x11d3, {0x93, 0x44, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}},
     NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "file", nsFileProtocolHandlerConstructor, nullptr, nullptr},
    {"Input Stream Channel", {0x6ddb050c, 0x0d04, 0x11d4, {0x98, 0x6e, 0x00, 0xc0, 0x4f, 0xa0, 0xcf, 0x4a}},
     NS_INPUTSTREAMCHANNEL_CONTRACTID, nsInputStreamChannelConstructor, nullptr, nullptr},
    {"Load Group", {0xe1c61582, 0x2a84, 0x11d3, {0x8c, 0xce, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}},
     NS_LOADGROUP_CONTRACTID, nsLoadGroupConstructor, nullptr, nullptr},
    {"Memory Cache Service", {0x6c84aec9, 0x29a5, 0x4264, {0x8f, 0xbc, 0xbe, 0xe8, 0xf9, 0x22, 0xea, 0x67}},
     NS_CACHESERVICE_CONTRACTID, nsMemoryCacheServiceConstructor, nullptr, nullptr},
};

static const nsModuleInfo kNetModule = {"nsNetModule", kNetComponents, NS_MODULE_COUNT(kNetComponents), nullptr};

nsresult NS_RegisterNetModules() {
  nsresult rv = NS_RegisterURLComponents();
  if (NS_FAILED(rv)) return rv;
  return NS_RegisterStaticModule(kNetModule);
}
