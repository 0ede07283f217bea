/*
 * Registers the local mail components with the component manager as one static module. Each table
 * entry ties a class ID and a contract ID to a constructor function, so other code can create
 * these objects by contract ID without naming the classes. Several entries repeat a class ID under
 * different contract IDs, which lets one class answer for several roles, such as a service and its
 * protocol information. The local summary entries share one constructor that passes the request on
 * to the mailbox database. NS_RegisterMailLocalModule is the entry point and has to run before
 * these contract IDs can be found.
 */
#include "nsMailLocalModule.h"

#include "nsBlogIncomingServer.h"
#include "nsComponentManagerUtils.h"
#include "nsIMailboxService.h"
#include "nsIMailboxUrl.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIRDFService.h"
#include "nsLocalMailFolder.h"
#include "nsMailboxService.h"
#include "nsMailboxUrl.h"
#include "nsMovemailIncomingServer.h"
#include "nsMovemailService.h"
#include "nsModule.h"
#include "nsNoIncomingServer.h"
#include "nsParseMailbox.h"
#include "nsPop3IncomingServer.h"
#include "nsPop3Service.h"
#include "nsPop3URL.h"
#include "nsFeedDownloader.h"
#include "nsRssIncomingServer.h"

// Each line defines a function named after the class plus Constructor, for instance
// nsPop3ServiceConstructor, which makes a new object and queries it for the interface asked for.
// The table below refers to these names, so a class added there in the same way needs its line
// here too.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNoneService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgLocalMailFolder)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailboxUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailboxService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsParseMailMessageState)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgMailboxParser)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPop3IncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPop3Service)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPop3URL)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMovemailService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMovemailIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsRssIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsRssService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFeedDownloader)

namespace {

// Every local account kind keeps its summaries in the mailbox database.
nsresult LocalSummaryConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  // Aggregation is refused because the object handed back is made by another component, and aOuter
  // is not passed on to it.
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsresult rv;
  // Each call makes a new database object; when that fails, the creation error goes back and
  // aResult stays null.
  nsCOMPtr<nsIMsgDatabase> db = do_CreateInstance(NS_MAILBOXDB_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The query adds the caller's reference and db drops its own on return, so asking for an
  // interface the database lacks leaves no object behind.
  return db->QueryInterface(aIID, aResult);
}

// One class ID serves the five summary entries. That works because they share a constructor, so it
// makes no difference through which entry the factory is found.
#define NS_LOCALSUMMARY_CID {0x3f0b8c52, 0x7a1e, 0x4d96, {0xb2, 0x4c, 0x58, 0x1e, 0x6d, 0x93, 0x0a, 0x7f}}
// The argument has to be a string literal, since it is joined to its neighbours by literal
// concatenation: "pop3" gives the description "local summary of pop3" and a contract ID that is
// the prefix followed by pop3.
#define TW_LOCAL_SUMMARY(type) \
  {"local summary of " type, NS_LOCALSUMMARY_CID, NS_MSGDB_CONTRACTID_PREFIX type, LocalSummaryConstructor, nullptr, nullptr}

// Fields run description, class ID, contract ID, constructor, then two optional hooks left null
// here. Entries that repeat a class ID must also repeat its constructor, or the contract IDs would
// disagree about which class they create.
const nsModuleComponentInfo kComponents[] = {
    {"None Service", NS_NONESERVICE_CID, NS_NONESERVICE_CONTRACTID, nsNoneServiceConstructor, nullptr, nullptr},
    {"none Protocol Information", NS_NONESERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "none",
     nsNoneServiceConstructor, nullptr, nullptr},
    {"No Incoming Server", NS_NOINCOMINGSERVER_CID, NS_MSGINCOMINGSERVER_CONTRACTID_PREFIX "none",
     nsNoIncomingServerConstructor, nullptr, nullptr},
    {"Local Mail Folder Resource Factory", NS_LOCALMAILFOLDERRESOURCE_CID,
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "mailbox", nsMsgLocalMailFolderConstructor, nullptr, nullptr},
    TW_LOCAL_SUMMARY("none"),
    TW_LOCAL_SUMMARY("pop3"),
    TW_LOCAL_SUMMARY("movemail"),
    TW_LOCAL_SUMMARY("rss"),
    TW_LOCAL_SUMMARY("blog"),
    {"Mailbox URL", NS_MAILBOXURL_CID, NS_MAILBOXURL_CONTRACTID, nsMailboxUrlConstructor, nullptr, nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID1, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID2, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Service", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID3, nsMailboxServiceConstructor, nullptr,
     nullptr},
    {"Mailbox Protocol Handler", NS_MAILBOXSERVICE_CID, NS_MAILBOXSERVICE_CONTRACTID4, nsMailboxServiceConstructor,
     nullptr, nullptr},
    {"Mail/News Parse Mail Message State", NS_PARSEMAILMSGSTATE_CID, NS_PARSEMAILMSGSTATE_CONTRACTID,
     nsParseMailMessageStateConstructor, nullptr, nullptr},
    {"Mailbox Parser", NS_MAILBOXPARSER_CID, NS_MAILBOXPARSER_CONTRACTID, nsMsgMailboxParserConstructor, nullptr,
     nullptr},
    {"Pop3 Incoming Server", NS_POP3INCOMINGSERVER_CID, NS_POP3INCOMINGSERVER_CONTRACTID,
     nsPop3IncomingServerConstructor, nullptr, nullptr},
    {"POP3 Service", NS_POP3SERVICE_CID, NS_POP3SERVICE_CONTRACTID, nsPop3ServiceConstructor, nullptr, nullptr},
    {"pop3 Protocol Information", NS_POP3SERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "pop3",
     nsPop3ServiceConstructor, nullptr, nullptr},
    {"POP3 Protocol Handler", NS_POP3SERVICE_CID, NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "pop", nsPop3ServiceConstructor,
     nullptr, nullptr},
    {"Pop3 URL", NS_POP3URL_CID, NS_POPURL_CONTRACTID, nsPop3URLConstructor, nullptr, nullptr},
    {"Movemail Service", NS_MOVEMAILSERVICE_CID, NS_MOVEMAILSERVICE_CONTRACTID, nsMovemailServiceConstructor,
     nullptr, nullptr},
    {"movemail Protocol Information", NS_MOVEMAILSERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "movemail",
     nsMovemailServiceConstructor, nullptr, nullptr},
    {"Movemail Incoming Server", NS_MOVEMAILINCOMINGSERVER_CID, NS_MOVEMAILINCOMINGSERVER_CONTRACTID,
     nsMovemailIncomingServerConstructor, nullptr, nullptr},
    {"RSS Incoming Server", NS_RSSINCOMINGSERVER_CID, NS_RSSINCOMINGSERVER_CONTRACTID,
     nsRssIncomingServerConstructor, nullptr, nullptr},
    {"RSS Service", NS_RSSSERVICE_CID, NS_RSSSERVICE_CONTRACTID, nsRssServiceConstructor, nullptr, nullptr},
    {"RSS Protocol Information", NS_RSSSERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "rss",
     nsRssServiceConstructor, nullptr, nullptr},
    {"Feed Downloader", NS_FEEDDOWNLOADER_CID, NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID, nsFeedDownloaderConstructor,
     nullptr, nullptr},
};

// The entry count is taken from the array itself, so adding a component needs no change here.
const nsModuleInfo kModule = {"nsMailLocalModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

// The blog account type comes with the local folders it is stored in.
nsresult NS_RegisterMailLocalModule() {
  nsresult rv = NS_RegisterStaticModule(kModule);
  // The blog module is tried only once this one is registered; otherwise the first error is
  // returned unchanged.
  return NS_SUCCEEDED(rv) ? NS_RegisterBlogModule() : rv;
}
