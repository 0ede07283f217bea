#include "nsMailLocalModule.h"

#include "nsIMailboxService.h"
#include "nsIMailboxUrl.h"
#include "nsIMsgAccountManager.h"
#include "nsMailboxService.h"
#include "nsMailboxUrl.h"
#include "nsModule.h"
#include "nsNoIncomingServer.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoneService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailboxUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailboxService)

namespace {

const nsModuleComponentInfo kComponents[] = {
    {"None Service", NS_NONESERVICE_CID, NS_NONESERVICE_CONTRACTID, nsNoneServiceConstructor, nullptr, nullptr},
    {"none Protocol Information", NS_NONESERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "none",
     nsNoneServiceConstructor, nullptr, nullptr},
    {"No Incoming Server", NS_NOINCOMINGSERVER_CID, NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "none",
     nsNoIncomingServerConstructor, nullptr, nullptr},
    {"Mailbox URL", NS_MAILBOXURL_CID, NS_MAILBOXURL_CONTRACTID, nsMailboxUrlConstructor, nullptr, nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID1, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID2, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID3, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Protocol Handler", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID4, nsMailboxServiceConstructor,
     nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsMailLocalModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMailLocalModule() { return NS_RegisterStaticModule(kModule); }
