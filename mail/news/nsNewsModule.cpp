/*
 * Registers the news classes with the component manager, so that other code can create them by
 * contract ID. NS_RegisterNewsModule hands over kModule, whose table ties class IDs and contract
 * IDs to constructor functions. Macros define most of those functions, while the news summary has
 * a handwritten one that passes the request on to another contract ID. The news service is a
 * single object shared by the process, and registering it also adds a command line handler entry.
 */
#include "nsNewsModule.h"

#include <new>

#include "nsICategoryManager.h"
#include "nsICommandLine.h"
#include "nsIIOService.h"
#include "nsServiceManagerUtils.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIRDFService.h"
#include "nsModule.h"
#include "nsMsgSearchNewsModule.h"
#include "nsNNTPArticleList.h"
#include "nsNNTPNewsgroupPost.h"
#include "nsIMsgDatabase.h"
#include "nsNNTPNewsgroupList.h"
#include "nsNewsDownloadDialogArgs.h"
#include "nsNewsFolder.h"
#include "nsNntpIncomingServer.h"
#include "nsNntpService.h"
#include "nsNntpUrl.h"

// Each of these macros defines a static function named after its class, such as
// nsNntpUrlConstructor, which refuses aggregation, creates an object and queries it for the wanted
// interface. They must stand before kComponents, which names those functions.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNntpUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNNTPNewsgroupPost)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNNTPArticleList)
namespace {

// One news service however it is asked for (nine contract IDs): one
// memory-cache budget, one printing state.
nsNntpService* GetNntpService() {
  static nsNntpService* sInstance = nullptr;
  if (!sInstance) {
    // A failed allocation gives null here, which the constructor macro reports as out of memory.
    // sInstance then stays null, so the next request tries again.
    sInstance = new (std::nothrow) nsNntpService();
    if (!sInstance) return nullptr;
    NS_ADDREF(sInstance);  // the process's reference, never dropped
  }
  // This reference is the caller's, so the first call adds two in all. The singleton constructor
  // releases this one after its QueryInterface, and the process's own keeps the object alive.
  NS_ADDREF(sInstance);
  return sInstance;
}

}  // namespace

NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsNntpService, GetNntpService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNntpIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNewsFolder)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNNTPNewsgroupList)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsNewsDownloadDialogArgs)

namespace {

// A news account's summaries are the news summary, whose face holds the
// group's read set.
nsresult NewsSummaryConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsresult rv;
  nsCOMPtr<nsIMsgDatabase> db = do_CreateInstance(NS_NEWSDB_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The query takes the caller's reference before db drops its own on return. If the interface is
  // not supported, the new database goes away here and the error is passed on.
  return db->QueryInterface(aIID, aResult);
}

#define NS_NEWSSUMMARY_CID {0x5a9d2e61, 0x0c47, 0x4b8f, {0x9e, 0x33, 0x6f, 0x12, 0xa8, 0x40, 0xd5, 0x7b}}

nsresult RegisterCommandLineHandler(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // PR_FALSE keeps the entry from persisting across sessions, and PR_TRUE lets it replace one of
  // the same name, so registering again does not fail on a duplicate.
  return categories->AddCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-news", NS_NNTPSERVICE_CONTRACTID,
                                      PR_FALSE, PR_TRUE, nullptr);
}

// The last two fields of a row are its registration and unregistration hooks. Rows with the same
// class ID need the same constructor, or the object would depend on how it was asked for. One
// service row alone carries the hook, so the category entry is added once.
const nsModuleComponentInfo kComponents[] = {
    {"NNTP URL", NS_NNTPURL_CID, NS_NNTPURL_CONTRACTID, nsNntpUrlConstructor, nullptr, nullptr},
    {"NNTP Newsgroup Post", NS_NNTPNEWSGROUPPOST_CID, NS_NNTPNEWSGROUPPOST_CONTRACTID, nsNNTPNewsgroupPostConstructor,
     nullptr, nullptr},
    {"NNTP Service", NS_NNTPSERVICE_CID, NS_NNTPSERVICE_CONTRACTID, nsNntpServiceConstructor,
     RegisterCommandLineHandler, nullptr},
    {"NNTP Protocol Info", NS_NNTPSERVICE_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "nntp", nsNntpServiceConstructor,
     nullptr, nullptr},
    {"News Protocol Handler", NS_NNTPSERVICE_CID, NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "news",
     nsNntpServiceConstructor, nullptr, nullptr},
    {"Secure News Protocol Handler", NS_NNTPSERVICE_CID, NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "snews",
     nsNntpServiceConstructor, nullptr, nullptr},
    {"NNTP Protocol Handler", NS_NNTPSERVICE_CID, NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "nntp",
     nsNntpServiceConstructor, nullptr, nullptr},
    {"NNTP Message Service", NS_NNTPSERVICE_CID, NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "news",
     nsNntpServiceConstructor, nullptr, nullptr},
    {"News Message Service", NS_NNTPSERVICE_CID, NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "news-message",
     nsNntpServiceConstructor, nullptr, nullptr},
    {"newsgroup content handler", NS_NNTPSERVICE_CID,
     NS_CONTENT_HANDLER_CONTRACTID_PREFIX "x-application-newsgroup", nsNntpServiceConstructor, nullptr, nullptr},
    {"newsgroup listids content handler", NS_NNTPSERVICE_CID,
     NS_CONTENT_HANDLER_CONTRACTID_PREFIX "x-application-newsgroup-listids", nsNntpServiceConstructor, nullptr,
     nullptr},
    {"NNTP Article List", NS_NNTPARTICLELIST_CID, NS_NNTPARTICLELIST_CONTRACTID, nsNNTPArticleListConstructor,
     nullptr, nullptr},
    {"NNTP Newsgroup List", NS_NNTPNEWSGROUPLIST_CID, NS_NNTPNEWSGROUPLIST_CONTRACTID, nsNNTPNewsgroupListConstructor,
     nullptr, nullptr},
    {"News download dialog args", NS_NEWSDOWNLOADDIALOGARGS_CID, NS_NEWSDOWNLOADDIALOGARGS_CONTRACTID,
     nsNewsDownloadDialogArgsConstructor, nullptr, nullptr},
    {"NNTP Incoming Server", NS_NNTPINCOMINGSERVER_CID, NS_NNTPINCOMINGSERVER_CONTRACTID,
     nsNntpIncomingServerConstructor, nullptr, nullptr},
    {"news summary of nntp", NS_NEWSSUMMARY_CID, NS_MSGDB_CONTRACTID_PREFIX "nntp", NewsSummaryConstructor, nullptr,
     nullptr},
    {"News Folder Resource Factory", NS_NEWSFOLDERRESOURCE_CID, NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "news",
     nsNewsFolderConstructor, nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsNewsModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

// A failure in the search module is returned before any row of kComponents is registered.
nsresult NS_RegisterNewsModule() {
  // The server search of newsgroups is registered with news.
  nsresult rv = NS_RegisterMsgSearchNewsModule();
  if (NS_FAILED(rv)) return rv;
  return NS_RegisterStaticModule(kModule);
}
