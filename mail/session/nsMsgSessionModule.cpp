#include "nsMsgSessionModule.h"

#include "nsModule.h"
#include "nsMsgFolderCache.h"
#include "nsMsgFolderNotificationService.h"
#include "nsMsgMailSession.h"
#include "nsMsgStatusFeedback.h"
#include "nsMsgWindow.h"

NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgMailSession, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsUrlListenerManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgFolderNotificationService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgFolderCache)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgWindow, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgStatusFeedback)

static const nsModuleComponentInfo kMsgSessionComponents[] = {
    {"mail session",
     {0xa25e0edc, 0x31df, 0x4e05, {0x8c, 0x52, 0x8f, 0x57, 0x9c, 0x82, 0x83, 0x6e}},
     NS_MSGMAILSESSION_CONTRACTID, nsMsgMailSessionConstructor, nullptr, nullptr},
    {"URL listener manager",
     {0xdea8fd6c, 0x53b5, 0x49c4, {0xa8, 0xdb, 0x6f, 0x84, 0x5a, 0xb6, 0x72, 0xb5}},
     NS_URLLISTENERMANAGER_CONTRACTID, nsUrlListenerManagerConstructor, nullptr, nullptr},
    {"folder notification service",
     {0x8afa0d65, 0xacd9, 0x4669, {0x89, 0x69, 0x19, 0xe7, 0xe8, 0x67, 0x05, 0xa5}},
     NS_MSGNOTIFICATIONSERVICE_CONTRACTID, nsMsgFolderNotificationServiceConstructor, nullptr, nullptr},
    {"folder cache",
     {0x186a22db, 0x38de, 0x4553, {0x90, 0xba, 0xe9, 0x50, 0xbf, 0x6d, 0x36, 0xeb}},
     NS_MSGFOLDERCACHE_CONTRACTID, nsMsgFolderCacheConstructor, nullptr, nullptr},
    {"message window", NS_MSGWINDOW_CID, NS_MSGWINDOW_CONTRACTID, nsMsgWindowConstructor, nullptr, nullptr},
    {"status feedback", NS_MSGSTATUSFEEDBACK_CID, NS_MSGSTATUSFEEDBACK_CONTRACTID, nsMsgStatusFeedbackConstructor,
     nullptr, nullptr},
};

static const nsModuleInfo kMsgSessionModule = {"nsMsgSessionModule", kMsgSessionComponents,
                                               NS_MODULE_COUNT(kMsgSessionComponents), nullptr};

nsresult NS_RegisterMsgSessionModule() { return NS_RegisterStaticModule(kMsgSessionModule); }
