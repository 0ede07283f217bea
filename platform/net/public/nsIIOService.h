// The I/O service: URIs and channels by scheme through the protocol
// handlers registered as "@zoduvid.ezu/network/protocol;1?name=" + scheme,
// the offline state, and the port policy.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IPROTOCOLHANDLER_IID {0x15fd6940, 0x8ea7, 0x11d3, {0x93, 0xad, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}}
#define NS_IFILEPROTOCOLHANDLER_IID {0x255602ea, 0xc31f, 0x4d29, {0x8f, 0x35, 0x90, 0x5e, 0xad, 0x3f, 0x76, 0xf4}}
#define NS_IIOSERVICE_IID {0xbddeda3f, 0x9020, 0x4d12, {0x8c, 0x70, 0x98, 0x4e, 0xe9, 0xf7, 0x93, 0x5e}}
#define NS_IOSERVICE_CONTRACTID "@zoduvid.ezu/network/io-service;1"
#define NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "@zoduvid.ezu/network/protocol;1?name="

#define NS_IOSERVICE_GOING_OFFLINE_TOPIC "network:offline-about-to-go-offline"
#define NS_IOSERVICE_OFFLINE_STATUS_TOPIC "network:offline-status-changed"

class nsIURI;
class nsIChannel;
class nsIFile;

class nsIProtocolHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROTOCOLHANDLER_IID)
  enum : uint32_t {
    URI_STD = 0,
    URI_NORELATIVE = 1 << 0,
    URI_NOAUTH = 1 << 1,
    ALLOWS_PROXY = 1 << 2,
    ALLOWS_PROXY_HTTP = 1 << 3,
    URI_INHERITS_SECURITY_CONTEXT = 1 << 4,
    URI_FORBIDS_AUTOMATIC_DOCUMENT_REPLACEMENT = 1 << 5,
    URI_LOADABLE_BY_ANYONE = 1 << 6,
    URI_DANGEROUS_TO_LOAD = 1 << 7,
  };
  NS_IMETHOD GetScheme(nsACString& aScheme) = 0;
  NS_IMETHOD GetDefaultPort(int32_t* aPort) = 0;
  NS_IMETHOD GetProtocolFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI, nsIURI** aResult) = 0;
  NS_IMETHOD NewChannel(nsIURI* aURI, nsIChannel** aResult) = 0;
  // Asked only for ports the I/O service refuses by default.
  NS_IMETHOD AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) = 0;
};
#define NS_DECL_NSIPROTOCOLHANDLER                                                                         \
  NS_IMETHOD GetScheme(nsACString& aScheme) override;                                                      \
  NS_IMETHOD GetDefaultPort(int32_t* aPort) override;                                                      \
  NS_IMETHOD GetProtocolFlags(uint32_t* aFlags) override;                                                  \
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI, nsIURI** aResult) \
      override;                                                                                            \
  NS_IMETHOD NewChannel(nsIURI* aURI, nsIChannel** aResult) override;                                      \
  NS_IMETHOD AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) override;

// The "file" handler's own part: local files to and from "file://" URIs.
class nsIFileProtocolHandler : public nsIProtocolHandler {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFILEPROTOCOLHANDLER_IID)
  NS_IMETHOD NewFileURI(nsIFile* aFile, nsIURI** aResult) = 0;
  // NS_ERROR_MALFORMED_URI unless aSpec is a "file:" URL of an absolute path.
  NS_IMETHOD GetFileFromURLSpec(const nsACString& aSpec, nsIFile** aResult) = 0;
  NS_IMETHOD GetURLSpecFromFile(nsIFile* aFile, nsACString& aResult) = 0;
};

class nsIIOService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIOSERVICE_IID)
  NS_IMETHOD GetProtocolHandler(const char* aScheme, nsIProtocolHandler** aResult) = 0;
  NS_IMETHOD GetProtocolFlags(const char* aScheme, uint32_t* aFlags) = 0;
  // A relative aSpec is resolved against aBaseURI.
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI, nsIURI** aResult) = 0;
  NS_IMETHOD NewFileURI(nsIFile* aFile, nsIURI** aResult) = 0;
  NS_IMETHOD NewChannelFromURI(nsIURI* aURI, nsIChannel** aResult) = 0;
  NS_IMETHOD NewChannel(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                        nsIChannel** aResult) = 0;
  // Going offline first notifies NS_IOSERVICE_GOING_OFFLINE_TOPIC, then
  // NS_IOSERVICE_OFFLINE_STATUS_TOPIC with "offline"; coming back only the
  // latter with "online".
  NS_IMETHOD GetOffline(PRBool* aOffline) = 0;
  NS_IMETHOD SetOffline(PRBool aOffline) = 0;
  // False for well-known ports of other services, unless aScheme's handler
  // allows the port.
  NS_IMETHOD AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) = 0;
  NS_IMETHOD ExtractScheme(const nsACString& aURLString, nsACString& aScheme) = 0;
};

// Whether aURI may be loaded. A load that does not come from the product's
// own code (aTrustedCaller false) is refused with NS_ERROR_DOM_BAD_URI when
// the scheme's handler says URI_DANGEROUS_TO_LOAD.
#define NS_ERROR_DOM_BAD_URI ((nsresult)0x805303F4u)
nsresult NS_CheckLoadURI(nsIURI* aURI, bool aTrustedCaller);
