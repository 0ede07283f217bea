// Registers this part's components with the component manager.
#include "nsCMS.h"
#include "nsCertOverrideService.h"
#include "nsCryptoHash.h"
#include "nsModule.h"
#include "nsNTLMAuthModule.h"
#include "nsNSSComponent.h"
#include "nsPlatformModules.h"
#include "nsSASLGSSAPIAuthModule.h"
#include "nsSSLSocketProvider.h"
#include "nsSecretDecoderRing.h"

NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsNSSComponent, nsNSSComponent::GetSingleton)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsCertOverrideService, nsCertOverrideService::GetSingleton)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCryptoHash)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCryptoHMAC)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSecretDecoderRing)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSSLSocketProvider)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTLSSocketProvider)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNTLMAuthModule)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSASLGSSAPIAuthModule)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCMSMessage)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCMSDecoder)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCMSEncoder)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsX509CertDB)

static const nsModuleComponentInfo kSecurityComponents[] = {
    {"NSS Component", {0x4cb64dfd, 0xca98, 0x4e24, {0xbe, 0xfd, 0x0d, 0x32, 0x41, 0xa8, 0x95, 0xbb}},
     NS_PSM_CONTRACTID, nsNSSComponentConstructor, nullptr, nullptr},
    {"Certificate Exceptions", {0x67ba681d, 0x5485, 0x4fff, {0x95, 0x2c, 0x2e, 0xe3, 0x37, 0xff, 0xdc, 0xd6}},
     NS_CERTOVERRIDE_CONTRACTID, nsCertOverrideServiceConstructor, nullptr, nullptr},
    {"Crypto Hash", {0x36a1d3b3, 0xd886, 0x4317, {0x96, 0xff, 0x87, 0xb0, 0x00, 0x5c, 0xfe, 0xf7}},
     NS_CRYPTO_HASH_CONTRACTID, nsCryptoHashConstructor, nullptr, nullptr},
    {"Crypto HMAC", {0xa496d0a2, 0xdff7, 0x4e23, {0xbd, 0x65, 0x1c, 0xa7, 0x42, 0xfa, 0x17, 0x8a}},
     NS_CRYPTO_HMAC_CONTRACTID, nsCryptoHMACConstructor, nullptr, nullptr},
    {"Secret Decoder Ring", {0x0c4f1ddc, 0x1dd2, 0x11b2, {0x9d, 0x95, 0xf2, 0xfd, 0xf1, 0x13, 0x04, 0x4b}},
     NS_SECRETDECODERRING_CONTRACTID, nsSecretDecoderRingConstructor, nullptr, nullptr},
    {"SSL Socket Provider", {0x217d014a, 0x1dd2, 0x11b2, {0x99, 0x9c, 0xb0, 0xc4, 0xdf, 0x79, 0xb3, 0x24}},
     NS_NETWORK_SOCKET_CONTRACTID_PREFIX "ssl", nsSSLSocketProviderConstructor, nullptr, nullptr},
    {"STARTTLS Socket Provider", {0xb9507aec, 0x1dd1, 0x11b2, {0x8c, 0xd5, 0xc4, 0x8e, 0xe0, 0xc5, 0x0e, 0x30}},
     NS_NETWORK_SOCKET_CONTRACTID_PREFIX "starttls", nsTLSSocketProviderConstructor, nullptr, nullptr},
    {"NTLM Authentication", {0x3a0f6d52, 0x8b1e, 0x4c97, {0xa4, 0x0d, 0x6e, 0x21, 0xf8, 0x93, 0x5c, 0x0b}},
     NS_AUTH_MODULE_CONTRACTID_PREFIX "ntlm", nsNTLMAuthModuleConstructor, nullptr, nullptr},
    {"SASL GSSAPI Authentication", {0xd4e8b1c7, 0x5f2a, 0x4e63, {0x9b, 0x71, 0x0c, 0x3e, 0xa5, 0x28, 0xd6, 0x94}},
     NS_AUTH_MODULE_CONTRACTID_PREFIX "sasl-gssapi", nsSASLGSSAPIAuthModuleConstructor, nullptr, nullptr},
    {"CMS Message", {0x9a6c2e71, 0x4b0d, 0x4e83, {0xb5, 0x3f, 0x2d, 0x81, 0x6c, 0xe4, 0x07, 0x5a}},
     NS_CMSMESSAGE_CONTRACTID, nsCMSMessageConstructor, nullptr, nullptr},
    {"CMS Decoder", {0x3d17f0b4, 0xa2c8, 0x4f61, {0x8e, 0x09, 0x5b, 0x74, 0xd2, 0x3a, 0x91, 0xc6}},
     NS_CMSDECODER_CONTRACTID, nsCMSDecoderConstructor, nullptr, nullptr},
    {"CMS Encoder", {0x6e0b9d25, 0x8c41, 0x4f7a, {0x93, 0x2d, 0x1a, 0xe8, 0x57, 0xc0, 0x3b, 0x64}},
     NS_CMSENCODER_CONTRACTID, nsCMSEncoderConstructor, nullptr, nullptr},
    {"Certificate Database", {0xf1c4a380, 0x2d97, 0x4b5e, {0x8a, 0x61, 0x7f, 0x03, 0xbe, 0x95, 0x2c, 0xd8}},
     NS_X509CERTDB_CONTRACTID, nsX509CertDBConstructor, nullptr, nullptr},
};

static const nsModuleInfo kSecurityModule = {"nsSecurityModule", kSecurityComponents,
                                             NS_MODULE_COUNT(kSecurityComponents), nullptr};

nsresult NS_RegisterSecurityModules() { return NS_RegisterStaticModule(kSecurityModule); }
