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
#include "nsSimpleProtocolHandlers.h"
#include "nsSocketTransportService.h"
#include "nsURLComponents.h"

NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsSocketTransportService, nsSocketTransportService::GetSingleton)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsDNSService, nsDNSService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsProtocolProxyService)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsIOService, nsIOService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFileProtocolHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsDataProtocolHandler)
static nsresult nsWebProtocolHandlerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult, bool aSecure) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIProtocolHandler> h = new nsWebProtocolHandler(aSecure);
  return h->QueryInterface(aIID, aResult);
}
static nsresult nsHttpHandlerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  return nsWebProtocolHandlerConstructor(aOuter, aIID, aResult, false);
}
static nsresult nsHttpsHandlerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  return nsWebProtocolHandlerConstructor(aOuter, aIID, aResult, true);
}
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
    {"HTTP Protocol Handler", {0x4f47e42e, 0x4d23, 0x4dd3, {0xbf, 0xda, 0xeb, 0x29, 0x25, 0x5e, 0x9e, 0xa3}},
     NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "http", nsHttpHandlerConstructor, nullptr, nullptr},
    {"HTTPS Protocol Handler", {0xdccbe7e4, 0x7750, 0x466b, {0xa5, 0x57, 0x5e, 0xa3, 0x6c, 0x8f, 0xf2, 0x4e}},
     NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "https", nsHttpsHandlerConstructor, nullptr, nullptr},
    {"Data Protocol Handler", {0xb6ed3030, 0x6183, 0x11d3, {0xa1, 0x78, 0x00, 0x50, 0x04, 0x1c, 0xaf, 0x44}},
     NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "data", nsDataProtocolHandlerConstructor, nullptr, nullptr},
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
