// Registers the MIME converter and the header parser.
#include "nsMimeCodecModule.h"

#include "mimevcrd.h"
#include "nsMimeConverter.h"
#include "nsModule.h"
#include "nsMimeEmitters.h"
#include "nsMimeHeaders.h"
#include "nsMimeStreamConverter.h"
#include "nsMsgHeaderParser.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeConverter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgHeaderParser)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeStreamConverter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeHtmlDisplayEmitter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeXmlEmitter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimePlainEmitter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeRawEmitter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeHeaders)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMimeObjectClassAccess)

static const nsModuleComponentInfo kMimeCodecComponents[] = {
    {"Mime Converter", NS_MIME_CONVERTER_CID, NS_MIME_CONVERTER_CONTRACTID, nsMimeConverterConstructor, nullptr,
     nullptr},
    {"Msg Header Parser", NS_MSGHEADERPARSER_CID, NS_MSGHEADERPARSER_CONTRACTID, nsMsgHeaderParserConstructor,
     nullptr, nullptr},
    {"Mailnews Mime Stream Converter", NS_MAILNEWS_MIME_STREAM_CONVERTER_CID,
     NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID, nsMimeStreamConverterConstructor, nullptr, nullptr},
    {"Mailnews Mime Stream Converter", NS_MAILNEWS_MIME_STREAM_CONVERTER_CID,
     NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1, nsMimeStreamConverterConstructor, nullptr, nullptr},
    {"Mailnews Mime Stream Converter", NS_MAILNEWS_MIME_STREAM_CONVERTER_CID,
     NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID2, nsMimeStreamConverterConstructor, nullptr, nullptr},
    {"HTML MIME Emitter", NS_HTML_MIME_EMITTER_CID, NS_MIME_EMITTER_CONTRACTID_PREFIX "text/html",
     nsMimeHtmlDisplayEmitterConstructor, nullptr, nullptr},
    {"XML MIME Emitter", NS_XML_MIME_EMITTER_CID, NS_MIME_EMITTER_CONTRACTID_PREFIX "text/xml",
     nsMimeXmlEmitterConstructor, nullptr, nullptr},
    {"PLAIN MIME Emitter", NS_PLAIN_MIME_EMITTER_CID, NS_MIME_EMITTER_CONTRACTID_PREFIX "text/plain",
     nsMimePlainEmitterConstructor, nullptr, nullptr},
    {"RAW MIME Emitter", NS_RAW_MIME_EMITTER_CID, NS_MIME_EMITTER_CONTRACTID_PREFIX "raw", nsMimeRawEmitterConstructor,
     nullptr, nullptr},
    {"Mime Headers", NS_IMIMEHEADERS_CID, NS_IMIMEHEADERS_CONTRACTID, nsMimeHeadersConstructor, nullptr, nullptr},
    {"MimeObjectClassAccess", NS_MIME_OBJECT_CLASS_ACCESS_CID, nullptr, nsMimeObjectClassAccessConstructor, nullptr,
     nullptr},
    {"MIME VCard Handler", NS_VCARD_CONTENT_TYPE_HANDLER_CID, NS_MIME_CONTENT_TYPE_HANDLER_PREFIX "text/x-vcard",
     MIME_NewVCardContentTypeHandler, nullptr, nullptr},
};

static const nsModuleInfo kMimeCodecModule = {"mail-mime-codecs", kMimeCodecComponents,
                                              NS_MODULE_COUNT(kMimeCodecComponents), nullptr};

nsresult NS_RegisterMimeCodecModule() { return NS_RegisterStaticModule(kMimeCodecModule); }
