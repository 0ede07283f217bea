#include "nsMailFoundationModule.h"

#include "nsCOMPtr.h"
#include "nsICategoryManager.h"
#include "nsMUTF7Converters.h"
#include "nsModule.h"
#include "nsMsgModifiedUTF7.h"
#include "nsServiceManagerUtils.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMUTF7ToUnicode)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsUnicodeToMUTF7)

namespace {

nsresult AddCharsetCategory(const char* aCategory, const char* aContractID) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return catMan->AddCategoryEntry(aCategory, MODIFIED_UTF7_CHARSET, aContractID, PR_FALSE, PR_TRUE, nullptr);
}

nsresult RegisterDecoder(nsIComponentManager*, const nsModuleComponentInfo*) {
  return AddCharsetCategory("charset-decoders", NS_MUTF7_DECODER_CONTRACTID);
}
nsresult RegisterEncoder(nsIComponentManager*, const nsModuleComponentInfo*) {
  return AddCharsetCategory("charset-encoders", NS_MUTF7_ENCODER_CONTRACTID);
}

const nsModuleComponentInfo kComponents[] = {
    {"Modified UTF-7 to Unicode", NS_MUTF7_DECODER_CID, NS_MUTF7_DECODER_CONTRACTID, nsMUTF7ToUnicodeConstructor,
     RegisterDecoder, nullptr},
    {"Unicode to modified UTF-7", NS_MUTF7_ENCODER_CID, NS_MUTF7_ENCODER_CONTRACTID, nsUnicodeToMUTF7Constructor,
     RegisterEncoder, nullptr},
};

const nsModuleInfo kModule = {"nsMailFoundationModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMailFoundationModule() { return NS_RegisterStaticModule(kModule); }
