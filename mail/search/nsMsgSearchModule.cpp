// Registers the search term, the validity manager, the search session,
// the filter service, the junk classifier and the IMAP server search
// adapter (scope type 2).
#include "nsMsgSearchModule.h"

#include "nsBayesianFilter.h"
#include "nsModule.h"
#include "nsMsgFilterService.h"
#include "nsIMsgSearchServerAdapter.h"
#include "nsMsgSearchOnlineMail.h"
#include "nsMsgSearchSession.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgSearchValidity.h"

// Each line defines a static function named after its class, such as nsMsgSearchTermConstructor,
// and the table below refers to it by that name, so a class needs its line here before it can have
// an entry there. The INIT form also calls Init on the new object and hands a failure back to
// whoever asked for the instance.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchTerm)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgFilterService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchValidityManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchSession)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchOnlineMail)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsBayesianFilter, Init)

static const nsModuleComponentInfo kMsgSearchComponents[] = {
    {"Msg Search Term", NS_MSGSEARCHTERM_CID, NS_MSGSEARCHTERM_CONTRACTID, nsMsgSearchTermConstructor, nullptr,
     nullptr},
    {"Msg Filter Service", NS_MSGFILTERSERVICE_CID, NS_MSGFILTERSERVICE_CONTRACTID, nsMsgFilterServiceConstructor,
     nullptr, nullptr},
    {"Msg Search Validity Manager", NS_MSGSEARCHVALIDITYMANAGER_CID, NS_MSGSEARCHVALIDITYMANAGER_CONTRACTID,
     nsMsgSearchValidityManagerConstructor, nullptr, nullptr},
    {"Msg Search Session", NS_MSGSEARCHSESSION_CID, NS_MSGSEARCHSESSION_CONTRACTID, nsMsgSearchSessionConstructor,
     nullptr, nullptr},
    {"IMAP Search Adapter", NS_MSGSEARCHONLINEMAIL_CID, NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "2",
     nsMsgSearchOnlineMailConstructor, nullptr, nullptr},
    {"Bayesian Filter", NS_BAYESIANFILTER_CID, NS_JUNKMAILPLUGIN_CONTRACTID, nsBayesianFilterConstructor, nullptr,
     nullptr},
};

// The count is taken from the array itself, so an added entry is registered without a number to
// adjust. The info only points at the table, which is why both have static storage.
static const nsModuleInfo kMsgSearchModule = {"mail-search", kMsgSearchComponents,
                                              NS_MODULE_COUNT(kMsgSearchComponents), nullptr};

// The components become available by contract ID only once this has run; the caller gets the
// registration's own result.
nsresult NS_RegisterMsgSearchModule() { return NS_RegisterStaticModule(kMsgSearchModule); }
