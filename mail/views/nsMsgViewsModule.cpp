#include "nsMsgViewsModule.h"

#include "nsModule.h"
#include "nsMsgGroupView.h"
#include "nsMsgMailViewList.h"
#include "nsMsgQuickSearchDBView.h"
#include "nsMsgSearchDBView.h"
#include "nsMsgThreadedDBView.h"
#include "nsMsgDBViewServices.h"
#include "nsMsgFlatFolderDataSource.h"
#include "nsMsgFolderDataSource.h"
#include "nsSubscribableServer.h"
#include "nsSubscribeDataSource.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgThreadedDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgThreadsWithUnreadDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgWatchedThreadsWithUnreadDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgFolderDataSource, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgUnreadFoldersDataSource, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgFavoriteFoldersDataSource, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMsgRecentFoldersDataSource, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsSubscribableServer, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsSubscribeDataSource, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgQuickSearchDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgXFVirtualFolderDBView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgGroupView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgMailViewList)

namespace {

#define NS_MSGTHREADEDDBVIEW_CID {0x52f860e0, 0x1dd2, 0x11b2, {0xaa, 0x72, 0xbb, 0x75, 0x19, 0x81, 0xbd, 0x00}}
#define NS_MSGTHREADSWITHUNREADDBVIEW_CID {0xca79a00e, 0x010d, 0x11d5, {0xa5, 0xbe, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}
#define NS_MSGWATCHEDTHREADSWITHUNREADDBVIEW_CID \
  {0x597e1ffe, 0x0123, 0x11d5, {0xa5, 0xbe, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

#define NS_MSGFOLDERDATASOURCE_CID {0x2b8ed4a4, 0x1dd2, 0x11b2, {0x83, 0x62, 0xce, 0x19, 0x61, 0xa2, 0xd8, 0x0d}}
#define NS_MSGUNREADFOLDERDATASOURCE_CID {0x6bb3b8f0, 0x2a83, 0x4fb7, {0x8e, 0x4f, 0x1d, 0x3c, 0x77, 0x10, 0xa2, 0x01}}
#define NS_MSGFAVORITEFOLDERDATASOURCE_CID {0x6bb3b8f0, 0x2a83, 0x4fb7, {0x8e, 0x4f, 0x1d, 0x3c, 0x77, 0x10, 0xa2, 0x02}}
#define NS_MSGRECENTFOLDERDATASOURCE_CID {0x6bb3b8f0, 0x2a83, 0x4fb7, {0x8e, 0x4f, 0x1d, 0x3c, 0x77, 0x10, 0xa2, 0x03}}
#define NS_SUBSCRIBABLESERVER_CID {0x8510876a, 0x1dd2, 0x11b2, {0x82, 0x53, 0x91, 0xf7, 0x1b, 0x34, 0x8a, 0x25}}
#define NS_SUBSCRIBEDATASOURCE_CID {0x00e89c82, 0x1dd2, 0x11b2, {0x9a, 0x1c, 0xe7, 0x59, 0x95, 0xd0, 0x44, 0x6f}}
#define NS_MSGQUICKSEARCHDBVIEW_CID {0x2dd9d0fe, 0xb609, 0x11d6, {0xba, 0xcc, 0x00, 0x10, 0x83, 0x35, 0x74, 0x8d}}

#define NS_MSGSEARCHDBVIEW_CID {0xaeac118c, 0x0823, 0x11d3, {0x8c, 0x1a, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}
#define NS_MSGXFVFDBVIEW_CID {0x2af6e050, 0x04f6, 0x495a, {0x83, 0x85, 0x88, 0x2e, 0x97, 0x8d, 0x90, 0x37}}

#define NS_MSGGROUPDBVIEW_CID {0xe4603d6c, 0x0a74, 0x47c5, {0xb6, 0x9e, 0x2f, 0x88, 0x76, 0x99, 0x03, 0x04}}

const nsModuleComponentInfo kComponents[] = {
    {"Mail/News Subscribable Server", NS_SUBSCRIBABLESERVER_CID, NS_SUBSCRIBABLESERVER_CONTRACTID,
     nsSubscribableServerConstructor, nullptr, nullptr},
    {"Mail/News Subscribe Data Source", NS_SUBSCRIBEDATASOURCE_CID, NS_SUBSCRIBEDATASOURCE_CONTRACTID,
     nsSubscribeDataSourceConstructor, nullptr, nullptr},
    {"Mail/News Unread Folder Data Source", NS_MSGUNREADFOLDERDATASOURCE_CID,
     NS_RDF_DATASOURCE_CONTRACTID_PREFIX "mailnewsunreadfolders", nsMsgUnreadFoldersDataSourceConstructor, nullptr,
     nullptr},
    {"Mail/News Favorite Folder Data Source", NS_MSGFAVORITEFOLDERDATASOURCE_CID,
     NS_RDF_DATASOURCE_CONTRACTID_PREFIX "mailnewsfavefolders", nsMsgFavoriteFoldersDataSourceConstructor, nullptr,
     nullptr},
    {"Mail/News Recent Folder Data Source", NS_MSGRECENTFOLDERDATASOURCE_CID,
     NS_RDF_DATASOURCE_CONTRACTID_PREFIX "mailnewsrecentfolders", nsMsgRecentFoldersDataSourceConstructor, nullptr,
     nullptr},
    {"Mail/News Folder Data Source", NS_MSGFOLDERDATASOURCE_CID, NS_RDF_DATASOURCE_CONTRACTID_PREFIX "mailnewsfolders",
     nsMsgFolderDataSourceConstructor, nullptr, nullptr},
    {"threaded db view", NS_MSGTHREADEDDBVIEW_CID, NS_MSGDBVIEW_CONTRACTID_PREFIX "threaded",
     nsMsgThreadedDBViewConstructor, nullptr, nullptr},
    {"threads with unread db view", NS_MSGTHREADSWITHUNREADDBVIEW_CID,
     NS_MSGDBVIEW_CONTRACTID_PREFIX "threadswithunread", nsMsgThreadsWithUnreadDBViewConstructor, nullptr, nullptr},
    {"watched threads with unread db view", NS_MSGWATCHEDTHREADSWITHUNREADDBVIEW_CID,
     NS_MSGDBVIEW_CONTRACTID_PREFIX "watchedthreadswithunread", nsMsgWatchedThreadsWithUnreadDBViewConstructor,
     nullptr, nullptr},
    {"quick search db view", NS_MSGQUICKSEARCHDBVIEW_CID, NS_MSGDBVIEW_CONTRACTID_PREFIX "quicksearch",
     nsMsgQuickSearchDBViewConstructor, nullptr, nullptr},
    {"search db view", NS_MSGSEARCHDBVIEW_CID, NS_MSGDBVIEW_CONTRACTID_PREFIX "search", nsMsgSearchDBViewConstructor,
     nullptr, nullptr},
    {"cross folder virtual folder db view", NS_MSGXFVFDBVIEW_CID, NS_MSGDBVIEW_CONTRACTID_PREFIX "xfvf",
     nsMsgXFVirtualFolderDBViewConstructor, nullptr, nullptr},
    {"grouped view", NS_MSGGROUPDBVIEW_CID, NS_MSGDBVIEW_CONTRACTID_PREFIX "group", nsMsgGroupViewConstructor, nullptr,
     nullptr},
    {"Default Mail List View", NS_MSGMAILVIEWLIST_CID, NS_MSGMAILVIEWLIST_CONTRACTID, nsMsgMailViewListConstructor,
     nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsMsgViewsModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMsgViewsModule() { return NS_RegisterStaticModule(kModule); }
