/*
 * Makes the IMAP classes available to the component system. The macros generate a constructor
 * function for each class, kComponents ties those functions to class IDs and contract IDs, and
 * NS_RegisterImapModule hands the whole table over. That call has to run before anyone looks up
 * these IDs.
 */
#include "nsImapModule.h"

#include "nsImapHostSessionList.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapMockChannel.h"
#include "nsImapProtocol.h"
#include "nsImapService.h"
#include "nsImapUrl.h"
#include "nsModule.h"

// Each line defines a function named after the class, such as nsImapUrlConstructor, which the
// table below refers to. A new class needs its line here before its row.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapIncomingServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapProtocol)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapMailFolder)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapMockChannel)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImapService)

namespace {
// Turns Get's out parameter into the returned pointer that the singleton macro expects; null if
// Get sets nothing.
nsImapHostSessionList* GetHostSessionList() {
  nsImapHostSessionList* list = nullptr;
  nsImapHostSessionList::Get(&list);
  return list;
}
}  // namespace
// Unlike the constructors above, this one hands out the object from GetHostSessionList instead of
// making a new one for each request.
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsImapHostSessionList, GetHostSessionList)

namespace {
// A null contract ID means the class can be created by class ID only, as with the mock channel.
// The rows with NS_IMAPSERVICE_CID differ only in name and contract ID: one class answers as
// service, protocol handler, message service and content handler.
const nsModuleComponentInfo kComponents[] = {
    {NS_IMAPURL_CLASSNAME, NS_IMAPURL_CID, nullptr, nsImapUrlConstructor, nullptr, nullptr},
    {NS_IMAPPROTOCOL_CLASSNAME, NS_IMAPPROTOCOL_CID, nullptr, nsImapProtocolConstructor, nullptr, nullptr},
    {"IMAP Service", NS_IMAPSERVICE_CID, NS_IMAPSERVICE_CONTRACTID, nsImapServiceConstructor, nullptr, nullptr},
    {"IMAP Protocol Info", NS_IMAPSERVICE_CID, "@zoduvid.ezu/messenger/protocol/info;1?type=imap",
     nsImapServiceConstructor, nullptr, nullptr},
    {"Mail/News IMAP Resource Factory", NS_IMAPMAILFOLDER_CID, "@zoduvid.ezu/rdf/resource-factory;1?name=imap",
     nsImapMailFolderConstructor, nullptr, nullptr},
    {"IMAP Message Service", NS_IMAPSERVICE_CID, "@zoduvid.ezu/messenger/messageservice;1?type=imap",
     nsImapServiceConstructor, nullptr, nullptr},
    {"IMAP Message Service", NS_IMAPSERVICE_CID, "@zoduvid.ezu/messenger/messageservice;1?type=imap-message",
     nsImapServiceConstructor, nullptr, nullptr},
    {"IMAP Folder Content Handler", NS_IMAPSERVICE_CID,
     "@zoduvid.ezu/uriloader/content-handler;1?type=x-application-imapfolder", nsImapServiceConstructor, nullptr,
     nullptr},
    {"IMAP Protocol Handler", NS_IMAPSERVICE_CID, "@zoduvid.ezu/network/protocol;1?name=imap",
     nsImapServiceConstructor, nullptr, nullptr},
    {"IMAP Mock Channel", NS_IMAPMOCKCHANNEL_CID, nullptr, nsImapMockChannelConstructor, nullptr, nullptr},
    {"IMAP Incoming Server", NS_IMAPINCOMINGSERVER_CID, NS_IMAPINCOMINGSERVER_CONTRACTID,
     nsImapIncomingServerConstructor, nullptr, nullptr},
    {NS_IMAPHOSTSESSIONLIST_CLASSNAME, NS_IIMAPHOSTSESSIONLIST_CID, nullptr, nsImapHostSessionListConstructor, nullptr,
     nullptr},
};
// The count is taken from the array itself, so adding a row needs no change here.
const nsModuleInfo kModule = {"nsImapModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};
}  // namespace

nsresult NS_RegisterImapModule() { return NS_RegisterStaticModule(kModule); }
