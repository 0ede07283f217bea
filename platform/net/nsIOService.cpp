/*
 * Turns a scheme name into its protocol handler and builds the other network entry points on that
 * lookup. NewURI takes the scheme from the spec or the base and lets the handler parse,
 * NewChannelFromURI reads the scheme back from the URI and lets the handler make the channel, and
 * NewChannel runs the two in turn. AllowPort and NS_CheckLoadURI consult handlers for policy. The
 * state kept here is the process-wide instance, guarded by a lock, and the offline flag, whose
 * changes are announced to observers.
 */
#include "nsIOService.h"

#include <cstring>
#include <string_view>

#include <mutex>
#include "nsIChannel.h"
#include "nsIObserverService.h"
#include "nsIURI.h"
#include "nsINetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsComponentManagerUtils.h"

NS_IMPL_ISUPPORTS(nsIOService, nsIIOService)

static std::mutex sIOLock;
static nsIOService* sIOService = nullptr;  // Protected by sIOLock; lives to the end of the process.

// Two references are taken on the first call: one stays with sIOService for good, the other goes
// to the caller. Later calls add just the caller's, so balanced Release calls never bring the
// count to zero.
nsIOService* nsIOService::GetSingleton() {
  std::lock_guard<std::mutex> g(sIOLock);
  if (!sIOService) {
    sIOService = new nsIOService();
    sIOService->AddRef();
  }
  sIOService->AddRef();
  return sIOService;
}

// Ports of other services that a URL must not be able to reach: a page
// or a message could otherwise make us talk to them. A protocol handler
// may still allow the ports of its own protocol.
static const int32_t kBadPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  22,  23,  25,  37,  42,  43,
                                    53,  77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119,
                                    123, 135, 139, 143, 179, 389, 465, 512, 513, 514, 515, 526, 530, 531, 532, 540,
                                    556, 563, 587, 601, 636, 993, 995, 2049, 4045, 6000};

// Accepts a letter followed by letters, digits, plus, minus or dot, so x-foo2 passes while 2foo,
// an empty string and null fail. GetProtocolHandler relies on it to keep other characters out of
// the contract ID.
static bool ValidScheme(const char* aScheme) {
  if (!aScheme || !*aScheme) return false;
  for (const char* p = aScheme; *p; ++p) {
    char c = *p;
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (p == aScheme ? !alpha : !(alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

NS_IMETHODIMP nsIOService::GetProtocolHandler(const char* aScheme, nsIProtocolHandler** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!ValidScheme(aScheme)) return NS_ERROR_UNKNOWN_PROTOCOL;
  // The contract ID is built on the stack: every URL made asks for it.
  static constexpr std::string_view kPrefix = NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX;
  char stackContract[128];
  nsCString longContract;
  const char* contract = stackContract;
  size_t schemeLen = std::strlen(aScheme);
  // Strictly less, to leave room for the terminator: prefix and scheme of 127 characters together
  // fit with the zero at index 127, while 128 go to the string branch.
  if (kPrefix.size() + schemeLen < sizeof stackContract) {
    std::memcpy(stackContract, kPrefix.data(), kPrefix.size());
    // Lowercased so that HTTP and http find the same handler.
    for (size_t i = 0; i < schemeLen; i++) stackContract[kPrefix.size() + i] = char(tolower((unsigned char)aScheme[i]));
    stackContract[kPrefix.size() + schemeLen] = '\0';
  } else {
    longContract.assign(kPrefix);
    for (const char* p = aScheme; *p; ++p) longContract += char(tolower((unsigned char)*p));
    contract = longContract.c_str();
  }
  nsresult rv;
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(contract, &rv);
  if (NS_FAILED(rv) || !handler) return NS_ERROR_UNKNOWN_PROTOCOL;
  handler.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIOService::GetProtocolFlags(const char* aScheme, uint32_t* aFlags) {
  nsCOMPtr<nsIProtocolHandler> handler;
  nsresult rv = GetProtocolHandler(aScheme, getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  return handler->GetProtocolFlags(aFlags);
}

NS_IMETHODIMP nsIOService::ExtractScheme(const nsACString& aURLString, nsACString& aScheme) {
  nsCOMPtr<nsINetUtil> util = do_GetService(NS_NETUTIL_CONTRACTID);
  if (!util) return NS_ERROR_FAILURE;
  return util->ExtractURLScheme(aURLString, aScheme);
}

NS_IMETHODIMP nsIOService::NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                                  nsIURI** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCString scheme;
  nsresult rv = ExtractScheme(aSpec, scheme);
  if (NS_FAILED(rv)) {
    // Relative: the base's scheme decides.
    if (!aBaseURI) return NS_ERROR_MALFORMED_URI;
    rv = aBaseURI->GetScheme(scheme);
    if (NS_FAILED(rv)) return rv;
  } else {
    aBaseURI = nullptr;  // an absolute spec stands alone
  }
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = GetProtocolHandler(scheme.c_str(), getter_AddRefs(handler));
  if (NS_SUCCEEDED(rv)) return handler->NewURI(aSpec, aOriginCharset, aBaseURI, aResult);
  // No handler: keep the URI as an opaque one, so it can still be shown
  // and compared.
  if (aBaseURI) return NS_ERROR_MALFORMED_URI;
  // Reached just for an absolute spec without a handler, for example foo:bar; a relative one has
  // already failed, since there is no handler to resolve it.
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_SIMPLEURI_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = uri->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  uri.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIOService::NewFileURI(nsIFile* aFile, nsIURI** aResult) {
  if (!aFile || !aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIProtocolHandler> handler;
  nsresult rv = GetProtocolHandler("file", getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler);
  if (!fileHandler) return NS_ERROR_UNEXPECTED;
  return fileHandler->NewFileURI(aFile, aResult);
}

NS_IMETHODIMP nsIOService::NewChannelFromURI(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCString scheme;
  nsresult rv = aURI->GetScheme(scheme);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  // There is no opaque fallback as in NewURI: a URI whose scheme has no handler can exist and be
  // compared, but asking for a channel on it gives NS_ERROR_UNKNOWN_PROTOCOL.
  rv = GetProtocolHandler(scheme.c_str(), getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  return handler->NewChannel(aURI, aResult);
}

NS_IMETHODIMP nsIOService::NewChannel(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                                      nsIChannel** aResult) {
  nsCOMPtr<nsIURI> uri;
  nsresult rv = NewURI(aSpec, aOriginCharset, aBaseURI, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  return NewChannelFromURI(uri, aResult);
}

NS_IMETHODIMP nsIOService::GetOffline(PRBool* aOffline) {
  *aOffline = mOffline;
  return NS_OK;
}

NS_IMETHODIMP nsIOService::SetOffline(PRBool aOffline) {
  // PRBool is an integer, so it is reduced to true or false before the comparison; 2 and 1 then
  // count as the same state.
  bool offline = aOffline;
  if (mOffline == offline) return NS_OK;
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (offline) {
    // Sent while GetOffline still answers false, so observers can act before the change; the
    // status topic follows once the flag is set. Going online has no such early notice.
    if (obs) obs->NotifyObservers(static_cast<nsIIOService*>(this), NS_IOSERVICE_GOING_OFFLINE_TOPIC, u"offline");
    mOffline = true;
    if (obs) obs->NotifyObservers(static_cast<nsIIOService*>(this), NS_IOSERVICE_OFFLINE_STATUS_TOPIC, u"offline");
  } else {
    mOffline = false;
    if (obs) obs->NotifyObservers(static_cast<nsIIOService*>(this), NS_IOSERVICE_OFFLINE_STATUS_TOPIC, u"online");
  }
  return NS_OK;
}

// A refused port is a successful call with PR_FALSE in aResult, so callers must look at both. For
// example -1 and 8080 are allowed, 0 and 65536 are refused outright, and 25 is refused unless the
// handler of aScheme permits it.
NS_IMETHODIMP nsIOService::AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_TRUE;
  if (aPort == -1) return NS_OK;  // the scheme's default port
  if (aPort <= 0 || aPort > 0xFFFF) {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  bool bad = false;
  for (int32_t p : kBadPorts) bad = bad || p == aPort;
  if (!bad) return NS_OK;
  *aResult = PR_FALSE;
  // The refusal is already stored, so a null or unknown scheme leaves the port blocked.
  nsCOMPtr<nsIProtocolHandler> handler;
  if (aScheme && NS_SUCCEEDED(GetProtocolHandler(aScheme, getter_AddRefs(handler))))
    handler->AllowPort(aPort, aScheme, aResult);
  return NS_OK;
}

nsresult NS_CheckLoadURI(nsIURI* aURI, bool aTrustedCaller) {
  if (!aURI) return NS_ERROR_NULL_POINTER;
  if (aTrustedCaller) return NS_OK;
  nsCString scheme;
  nsresult rv = aURI->GetScheme(scheme);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  uint32_t flags = 0;
  if (!io || NS_FAILED(io->GetProtocolFlags(scheme.c_str(), &flags))) return NS_OK;
  // The handler describes its own scheme, so this check needs no list of scheme names.
  return (flags & nsIProtocolHandler::URI_DANGEROUS_TO_LOAD) ? NS_ERROR_DOM_BAD_URI : NS_OK;
}
