// Registers this part's components with the component manager.
#include "mozTXTToHTMLConv.h"
#include "nsHTMLCopyEncoder.h"
#include "nsHTMLToTextSink.h"
#include "nsModule.h"
#include "nsParser.h"
#include "nsPlatformModules.h"
#include "nsSanitizingHTMLSerializer.h"

// Each use defines a constructor function named after the class, such as nsParserConstructor,
// which the table below refers to, so a new component needs its line here as well as its table
// entry. The parser's entry has null where the others give a contract ID, so it is found by class
// ID alone.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsParser)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSanitizingHTMLSerializer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHTMLToTextSink)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHTMLCopyEncoder)
NS_GENERIC_FACTORY_CONSTRUCTOR(mozTXTToHTMLConv)

static const nsModuleComponentInfo kHTMLComponents[] = {
    {"HTML parser", NS_PARSER_CID, nullptr, nsParserConstructor, nullptr, nullptr},
    {"HTML sanitizer", MOZ_SANITIZINGHTMLSERIALIZER_CID, MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID,
     nsSanitizingHTMLSerializerConstructor, nullptr, nullptr},
    {"HTML to plain text sink", NS_PLAINTEXTSINK_CID, NS_PLAINTEXTSINK_CONTRACTID, nsHTMLToTextSinkConstructor,
     nullptr, nullptr},
    {"HTML copy encoder", NS_HTMLCOPYENCODER_CID, NS_HTMLCOPYENCODER_CONTRACTID, nsHTMLCopyEncoderConstructor,
     nullptr, nullptr},
    {"Text to HTML converter", MOZ_TXTTOHTMLCONV_CID, MOZ_TXTTOHTMLCONV_CONTRACTID, mozTXTToHTMLConvConstructor,
     nullptr, nullptr},
};

// The count comes from the array itself, so it follows when an entry is added.
static const nsModuleInfo kHTMLModule = {"platform-html", kHTMLComponents, NS_MODULE_COUNT(kHTMLComponents),
                                         nullptr};

nsresult NS_RegisterHTMLModules() { return NS_RegisterStaticModule(kHTMLModule); }
