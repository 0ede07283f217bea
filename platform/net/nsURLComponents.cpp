#include "nsURLComponents.h"

#include "nsEscape.h"
#include "nsINetUtil.h"
#include "nsModule.h"
#include "nsSimpleURI.h"
#include "nsStandardURL.h"

namespace {
class nsNetUtil final : public nsINetUtil {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EscapeString(const nsACString& aString, uint32_t aEscapeType, nsACString& aResult) override {
    if (aEscapeType != ESCAPE_ALL && aEscapeType != ESCAPE_XALPHAS && aEscapeType != ESCAPE_XPALPHAS &&
        aEscapeType != ESCAPE_URL_PATH)
      return NS_ERROR_INVALID_ARG;
    return NS_EscapeString(aString, aEscapeType, aResult);
  }
  NS_IMETHOD EscapeURL(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) override {
    aResult.clear();
    NS_EscapeURL(aStr.data(), int32_t(aStr.size()), aFlags | esc_AlwaysCopy, aResult);
    return NS_OK;
  }
  NS_IMETHOD UnescapeString(const nsACString& aStr, uint32_t aFlags, nsACString& aResult) override {
    aResult.clear();
    NS_UnescapeURL(aStr.data(), int32_t(aStr.size()), aFlags | esu_AlwaysCopy, aResult);
    return NS_OK;
  }
  NS_IMETHOD ExtractURLScheme(const nsACString& aURL, nsACString& aScheme) override {
    size_t i = 0;
    while (i < aURL.size() && (aURL[i] == ' ' || aURL[i] == '\t')) i++;
    size_t start = i;
    for (; i < aURL.size(); i++) {
      char c = aURL[i];
      bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (c == ':' && i > start) {
        aScheme = nsCString(aURL.substr(start, i - start));
        aScheme.ToLowerCase();
        return NS_OK;
      }
      if (i == start ? !alpha : !(alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) break;
    }
    return NS_ERROR_MALFORMED_URI;
  }

 private:
  ~nsNetUtil() override = default;
};
NS_IMPL_ISUPPORTS(nsNetUtil, nsINetUtil)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNetUtil)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStandardURL)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSimpleURI)

const nsModuleComponentInfo kURLComponents[] = {
    {"Standard URL", {0xde9472d0, 0x8034, 0x11d3, {0x93, 0x99, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}},
     NS_STANDARDURL_CONTRACTID, nsStandardURLConstructor, nullptr, nullptr},
    {"Simple URI", {0xe0da1d70, 0x2f7b, 0x11d3, {0x8c, 0xd0, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}},
     NS_SIMPLEURI_CONTRACTID, nsSimpleURIConstructor, nullptr, nullptr},
    {"Network Utility", {0x2d3ff0d5, 0x6a2c, 0x4b71, {0x86, 0x1c, 0x0b, 0x21, 0x6e, 0x9c, 0x33, 0x81}},
     NS_NETUTIL_CONTRACTID, nsNetUtilConstructor, nullptr, nullptr},
};
}  // namespace

nsresult NS_RegisterURLComponents() {
  static const nsModuleInfo kModule = {"net-url", kURLComponents, NS_MODULE_COUNT(kURLComponents), nullptr};
  nsresult rv = NS_RegisterStaticModule(kModule);
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMIMEServiceComponent();
  return rv;
}
