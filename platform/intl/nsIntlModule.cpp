// Registers this part's components with the component manager.
#include "nsCharsetConverterManager.h"
#include "nsChromeRegistry.h"
#include "nsModule.h"
#include "nsLocaleServices.h"
#include "nsStringBundle.h"
#include "nsTextServices.h"
#include "nsPlatformModules.h"

// Each macro line supplies the function, such as nsLocaleServiceConstructor, that kIntlComponents
// names for that class, so a class needs its line here before a table row can refer to it. There
// are 17 lines but 24 rows: 16 classes take one row each, while nsStringCharsetDetector takes
// eight. Those eight share one class ID and one constructor and differ in the suffix that
// string-literal joining adds to the contract ID base, such as "ruprob" or "off". Another detector
// name therefore needs one more row and no further constructor.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCharsetConverterManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCharsetAlias)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStringBundleService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsChromeRegistry)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLocaleService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCollationFactory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsDateTimeFormat)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsEntityConverter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSaveAsCharset)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHankakuToZenkaku)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPlatformCharset)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsUTF8ConverterService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTextToSubURI)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLineBreaker)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsWordBreaker)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSemanticUnitScanner)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStringCharsetDetector)

static const nsModuleComponentInfo kIntlComponents[] = {
    {"Charset converter manager", NS_CHARSETCONVERTERMANAGER_CID, NS_CHARSETCONVERTERMANAGER_CONTRACTID,
     nsCharsetConverterManagerConstructor, nullptr, nullptr},
    {"Charset alias", NS_CHARSETALIAS_CID, NS_CHARSETALIAS_CONTRACTID, nsCharsetAliasConstructor, nullptr, nullptr},
    {"String bundle service", NS_STRINGBUNDLESERVICE_CID, NS_STRINGBUNDLE_CONTRACTID, nsStringBundleServiceConstructor,
     nullptr, nullptr},
    {"Chrome registry", NS_CHROMEREGISTRY_CID, NS_CHROMEREGISTRY_CONTRACTID, nsChromeRegistryConstructor, nullptr,
     nullptr},
    {"Locale service", NS_LOCALESERVICE_CID, NS_LOCALESERVICE_CONTRACTID, nsLocaleServiceConstructor, nullptr, nullptr},
    {"Collation factory", NS_COLLATIONFACTORY_CID, NS_COLLATIONFACTORY_CONTRACTID, nsCollationFactoryConstructor, nullptr, nullptr},
    {"Date-time format", NS_DATETIMEFORMAT_CID, NS_DATETIMEFORMAT_CONTRACTID, nsDateTimeFormatConstructor, nullptr, nullptr},
    {"Entity converter", NS_ENTITYCONVERTER_CID, NS_ENTITYCONVERTER_CONTRACTID, nsEntityConverterConstructor, nullptr, nullptr},
    {"Save as charset", NS_SAVEASCHARSET_CID, NS_SAVEASCHARSET_CONTRACTID, nsSaveAsCharsetConstructor, nullptr, nullptr},
    {"Half-width to full-width", NS_HANKAKUTOZENKAKU_CID, NS_HANKAKUTOZENKAKU_CONTRACTID, nsHankakuToZenkakuConstructor, nullptr, nullptr},
    {"Platform charset", NS_PLATFORMCHARSET_CID, NS_PLATFORMCHARSET_CONTRACTID, nsPlatformCharsetConstructor, nullptr, nullptr},
    {"UTF-8 converter", NS_UTF8CONVERTERSERVICE_CID, NS_UTF8CONVERTERSERVICE_CONTRACTID, nsUTF8ConverterServiceConstructor, nullptr, nullptr},
    {"Text to sub-URI", NS_TEXTTOSUBURI_CID, NS_TEXTTOSUBURI_CONTRACTID, nsTextToSubURIConstructor, nullptr, nullptr},
    {"Line breaker", NS_LINEBREAKER_CID, NS_LINEBREAKER_CONTRACTID, nsLineBreakerConstructor, nullptr, nullptr},
    {"Word breaker", NS_WORDBREAKER_CID, NS_WORDBREAKER_CONTRACTID, nsWordBreakerConstructor, nullptr, nullptr},
    {"Semantic unit scanner", NS_SEMANTICUNITSCANNER_CID, NS_SEMANTICUNITSCANNER_CONTRACTID, nsSemanticUnitScannerConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "universal_charset_detector", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "ja_parallel_state_machine", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "zh_parallel_state_machine", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "ko_parallel_state_machine", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "ruprob", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "ukprob", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "cjk_parallel_state_machine", nsStringCharsetDetectorConstructor, nullptr, nullptr},
    {"Charset detector", NS_STRINGCHARSETDETECTOR_CID, NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "off", nsStringCharsetDetectorConstructor, nullptr, nullptr},
};

// The count is taken from the array itself, so a row added to kIntlComponents is picked up without
// touching this line. Both the table and this record have static storage, which keeps the pointer
// from one to the other valid for the life of the program. The table has to stay defined above
// this point because its name is used here.
static const nsModuleInfo kIntlModule = {"nsIntlModule", kIntlComponents, NS_MODULE_COUNT(kIntlComponents),
                                         nullptr};

// The table and the module record are static, so other source files reach them through this
// function. It has to run before code asks the component manager for one of these class or
// contract IDs. The status of NS_RegisterStaticModule goes back unchanged; nothing here retries,
// logs or undoes a failed registration, so the caller has to look at the result.
nsresult NS_RegisterIntlModules() { return NS_RegisterStaticModule(kIntlModule); }
