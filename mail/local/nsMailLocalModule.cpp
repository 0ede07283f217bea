#include "nsMailLocalModule.h"

#include "nsIMsgAccountManager.h"
#include "nsModule.h"
#include "nsNoIncomingServer.h"
#include "nsParseMailbox.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoneService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsParseMailMessageState)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgMailboxParser)

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"None Service", NS_NONESERVICE_CID, NS_NONESERVICE_CONTRACTID, nsNoneServiceConstructor, nullptr, nullptr},
    {"none Protocol Information", NS_NONESERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "none",
     nsNoneServiceConstructor, nullptr, nullptr},
    {"No Incoming Server", NS_NOINCOMINGSERVER_CID, NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "none",
     nsNoIncomingServerConstructor, nullptr, nullptr},
    {"Mail/News Parse Mail Message State", NS_PARSEMAILMSGSTATE_CID, NS_PARSEMAILMSGSTATE_CONTRACTID,
     nsParseMailMessageStateConstructor, nullptr, nullptr},
    {"Mailbox Parser", NS_MAILBOXPARSER_CID, NS_MAILBOXPARSER_CONTRACTID, nsMsgMailboxParserConstructor, nullptr,
     nullptr},
};

const nsModuleInfo kModule = {"nsMailLocalModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMailLocalModule() { return NS_RegisterStaticModule(kModule); }
