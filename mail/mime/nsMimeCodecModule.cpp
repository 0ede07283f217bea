// Registers the MIME converter and the header parser.
#include "nsMimeCodecModule.h"

#include "nsMimeConverter.h"
#include "nsModule.h"
#include "nsMsgHeaderParser.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeConverter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgHeaderParser)

static const nsModuleComponentInfo kMimeCodecComponents[] = {
    {"Mime Converter", NS_MIME_CONVERTER_CID, NS_MIME_CONVERTER_CONTRACTID, nsMimeConverterConstructor, nullptr,
     nullptr},
    {"Msg Header Parser", NS_MSGHEADERPARSER_CID, NS_MSGHEADERPARSER_CONTRACTID, nsMsgHeaderParserConstructor,
     nullptr, nullptr},
};

static const nsModuleInfo kMimeCodecModule = {"mail-mime-codecs", kMimeCodecComponents,
                                              NS_MODULE_COUNT(kMimeCodecComponents), nullptr};

nsresult NS_RegisterMimeCodecModule() { return NS_RegisterStaticModule(kMimeCodecModule); }
