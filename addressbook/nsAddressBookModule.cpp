// The module table of the address-book components.
#include "nsAddressBookModule.h"

#include "nsComponentManagerUtils.h"

#include "nsAbCardProperty.h"
#include "nsAbBSDirectory.h"
#include "nsAbDirProperty.h"
#include "nsAbLDAPAttributeMap.h"
#include "nsAbManager.h"
#include "nsAbView.h"
#include "nsAbDirectoryDataSource.h"
#include "nsAbLDAPCard.h"
#include "nsAbLDAPReplication.h"
#include "nsAbLDAPAutoCompFormatter.h"
#include "nsLDAPAutoCompleteSession.h"
#include "nsAbLDAPDirectory.h"
#include "nsAbLDAPDirectoryQuery.h"
#include "nsICategoryManager.h"
#include "nsICommandLine.h"
#include "nsIAbManager.h"
#include "nsAbMDBDirectory.h"
#include "nsAbQuery.h"
#include "nsIRDFService.h"
#include "nsAbMDBCard.h"
#include "nsAddrDatabase.h"
#include "nsDirPrefs.h"
#include "nsModule.h"
#include "nsMsgVCardService.h"
#include "nsAbLDIFService.h"
#include "nsAbAutoCompleteSession.h"
#include "nsAbAddressCollector.h"
#include "nsAbContentHandler.h"
#include "nsAddbookProtocolHandler.h"
#include "nsIURILoader.h"

// Each line defines a function named after the class plus "Constructor", which creates an object
// and asks it for the wanted interface. The table below refers to these functions by name, so a
// class listed there without a line here does not compile. The INIT form also calls Init on the
// new object and fails the creation if Init fails; nsAbAddressCollector and
// nsAbDirectoryDataSource use it. One function can serve several rows, as
// nsAbLDAPDirFactoryConstructor does for three contract IDs.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAddrDatabase)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbCardProperty)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbMDBCard)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbDirProperty)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbMDBDirectory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbIMDirectory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbBooleanConditionString)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbBooleanExpression)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbDirectoryQueryArguments)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbDirectoryQueryProxy)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbBSDirectory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbDirFactoryService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbMDBDirFactory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbIMDirFactory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPDirFactory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPAttributeMapService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgVCardService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDIFService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbAutoCompleteSession)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsAbAddressCollector, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbContentHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAddbookUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAddbookProtocolHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbView)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPCard)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPReplicationService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPReplicationQuery)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPProcessReplicationData)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPAutoCompFormatter)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPAutoCompleteSession)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPDirectory)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbLDAPDirectoryQuery)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsAbDirectoryDataSource, Init)

static nsresult RegisterCommandLineHandler(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  // Runs as the registration hook of the nsAbManager row, the only row that has one. The category
  // manager is a service from elsewhere, so it must already be available when this module
  // registers.
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  // Hands the failure back to the registration code, since without the category manager the
  // handler cannot be announced.
  if (NS_FAILED(rv)) return rv;
  // Adds the contract ID of the manager under the entry "m-addressbook", so that command-line
  // processing can find the manager by walking the category. PR_FALSE means the entry is not
  // persisted, so it has to be added again on every start. PR_TRUE replaces an entry of the same
  // name, which makes a repeated registration harmless. The null pointer says that the previous
  // value is not wanted.
  return catMan->AddCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-addressbook", NS_ABMANAGER_CONTRACTID,
                                  PR_FALSE, PR_TRUE, nullptr);
}

// Open books are force-closed (not committed) when the module goes.
static void nsAddressBookModuleDestructor() {
  // Frees the directory records and removes the preference observer, but does not save the
  // preference file; ShutDownDirServers is the call that saves first. If that has already run,
  // nothing is left to free here, because ReleaseDirServers sets its statics to null once it has
  // released them.
  ReleaseDirServers();
  // A static call that works on the shared list of open books, so no instance is needed. Changes
  // that have to reach the disk must be committed before the module is torn down.
  nsAddrDatabase::CleanupCache();
}

static const nsModuleComponentInfo kAddressBookComponents[] = {
    {"Address Database", NS_ADDRDATABASE_CID, NS_ADDRDATABASE_CONTRACTID, nsAddrDatabaseConstructor, nullptr,
     nullptr},
    {"Address Book Card Property", NS_ABCARDPROPERTY_CID, NS_ABCARDPROPERTY_CONTRACTID, nsAbCardPropertyConstructor,
     nullptr, nullptr},
    {"Address MDB Book Card", NS_ABMDBCARD_CID, NS_ABMDBCARD_CONTRACTID, nsAbMDBCardConstructor, nullptr, nullptr},
    {"Address Book Directory Property", NS_ABDIRPROPERTY_CID, NS_ABDIRPROPERTY_CONTRACTID,
     nsAbDirPropertyConstructor, nullptr, nullptr},
    {"Address MDB Book Directory",
     {0xe618f894, 0x1dd1, 0x11b2, {0x88, 0x9c, 0x9a, 0xae, 0xfa, 0xa9, 0x0d, 0xde}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abmdbdirectory", nsAbMDBDirectoryConstructor, nullptr, nullptr},
    {"Address IM Book Directory",
     {0x1f88f59a, 0x52ce, 0x4938, {0xa1, 0x6e, 0xd7, 0xf7, 0x47, 0x56, 0xfe, 0xda}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abimdirectory", nsAbIMDirectoryConstructor, nullptr, nullptr},
    {"The addbook query arguments", NS_ABDIRECTORYQUERYARGUMENTS_CID, NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID,
     nsAbDirectoryQueryArgumentsConstructor, nullptr, nullptr},
    {"The query boolean condition string", NS_BOOLEANCONDITIONSTRING_CID, NS_BOOLEANCONDITIONSTRING_CONTRACTID,
     nsAbBooleanConditionStringConstructor, nullptr, nullptr},
    {"The query n-peer expression", NS_BOOLEANEXPRESSION_CID, NS_BOOLEANEXPRESSION_CONTRACTID,
     nsAbBooleanExpressionConstructor, nullptr, nullptr},
    {"The directory query proxy interface", NS_ABDIRECTORYQUERYPROXY_CID, NS_ABDIRECTORYQUERYPROXY_CONTRACTID,
     nsAbDirectoryQueryProxyConstructor, nullptr, nullptr},
    {"Address Boot Strap Directory",
     {0x012d3c24, 0x1dd2, 0x11b2, {0xba, 0x79, 0xb4, 0xad, 0x35, 0x9f, 0xc4, 0x61}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abdirectory", nsAbBSDirectoryConstructor, nullptr, nullptr},
    {"The directory factory service interface",
     {0xf8b212f2, 0x742b, 0x4a48, {0xb7, 0xa0, 0x4c, 0x44, 0xd4, 0xdd, 0xb1, 0x21}},
     NS_ABDIRFACTORYSERVICE_CONTRACTID, nsAbDirFactoryServiceConstructor, nullptr, nullptr},
    {"The MDB directory factory interface",
     {0xe1cb9c8a, 0x722d, 0x43e4, {0x9d, 0x7b, 0x7c, 0xca, 0xe4, 0xb0, 0x33, 0x8a}},
     NS_ABDIRFACTORY_CONTRACTID_PREFIX "divo-abmdbdirectory", nsAbMDBDirFactoryConstructor, nullptr, nullptr},
    {"The IM directory factory interface",
     {0xd207cea6, 0xf574, 0x43f2, {0xb8, 0x9a, 0x6f, 0xf0, 0x13, 0x41, 0x87, 0x20}},
     NS_ABDIRFACTORY_CONTRACTID_PREFIX "divo-abimdirectory", nsAbIMDirFactoryConstructor, nullptr, nullptr},
    {"Address LDAP factory Interface",
     {0x8e3701af, 0x8828, 0x426c, {0x84, 0xac, 0x12, 0x48, 0x25, 0xc7, 0x78, 0xf8}},
     NS_ABDIRFACTORY_CONTRACTID_PREFIX "divo-abldapdirectory", nsAbLDAPDirFactoryConstructor, nullptr, nullptr},
    {"Address LDAP autocomplete factory Interface",
     {0x8e3701af, 0x8828, 0x426c, {0x84, 0xac, 0x12, 0x48, 0x25, 0xc7, 0x78, 0xf8}},
     NS_ABDIRFACTORY_CONTRACTID_PREFIX "ldap", nsAbLDAPDirFactoryConstructor, nullptr, nullptr},
    {"Address LDAP over SSL autocomplete factory Interface",
     {0x8e3701af, 0x8828, 0x426c, {0x84, 0xac, 0x12, 0x48, 0x25, 0xc7, 0x78, 0xf8}},
     NS_ABDIRFACTORY_CONTRACTID_PREFIX "ldaps", nsAbLDAPDirFactoryConstructor, nullptr, nullptr},
    {"Address Book Mananger", NS_ABMANAGER_CID, NS_ABMANAGER_CONTRACTID, nsAbManagerConstructor,
     RegisterCommandLineHandler, nullptr},
    {"LDAP attribute map service", NS_ABLDAPATTRIBUTEMAPSERVICE_CID, NS_ABLDAPATTRIBUTEMAPSERVICE_CONTRACTID,
     nsAbLDAPAttributeMapServiceConstructor, nullptr, nullptr},
    {"vcard helper service", NS_MSGVCARDSERVICE_CID, NS_MSGVCARDSERVICE_CONTRACTID, nsMsgVCardServiceConstructor,
     nullptr, nullptr},
    {"ldif handler service", NS_ABLDIFSERVICE_CID, NS_ABLDIFSERVICE_CONTRACTID, nsAbLDIFServiceConstructor, nullptr,
     nullptr},
    {"Address Book Auto Complete Session", NS_ABAUTOCOMPLETESESSION_CID, NS_ABAUTOCOMPLETESESSION_CONTRACTID,
     nsAbAutoCompleteSessionConstructor, nullptr, nullptr},
    {"Address Book Address Collector", NS_ABADDRESSCOLLECTOR_CID, NS_ABADDRESSCOLLECTER_CONTRACTID,
     nsAbAddressCollectorConstructor, nullptr, nullptr},
    {"add vCard content handler", NS_ABCONTENTHANDLER_CID,
     NS_CONTENT_HANDLER_CONTRACTID_PREFIX "application/x-addvcard", nsAbContentHandlerConstructor, nullptr, nullptr},
    {"add vCard content handler", NS_ABCONTENTHANDLER_CID, NS_CONTENT_HANDLER_CONTRACTID_PREFIX "text/x-vcard",
     nsAbContentHandlerConstructor, nullptr, nullptr},
    {"The addbook URL Interface", NS_ADDBOOKURL_CID, NS_ADDBOOKURL_CONTRACTID, nsAddbookUrlConstructor, nullptr,
     nullptr},
    {"The addbook Protocol Handler", NS_ADDBOOKPROTOCOLHANDLER_CID, NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "addbook",
     nsAddbookProtocolHandlerConstructor, nullptr, nullptr},
    {"addressbook view", NS_ABVIEW_CID, NS_ABVIEW_CONTRACTID, nsAbViewConstructor, nullptr, nullptr},
    {"Address Book Directory Datasource", NS_ABDIRECTORYDATASOURCE_CID, NS_ABDIRECTORYDATASOURCE_CONTRACTID,
     nsAbDirectoryDataSourceConstructor, nullptr, nullptr},
    {"Address LDAP Book Directory", NS_ABLDAPDIRECTORY_CID,
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abldapdirectory", nsAbLDAPDirectoryConstructor, nullptr, nullptr},
    {"Address LDAP Book Card", NS_ABLDAPCARD_CID, NS_ABLDAPCARD_CONTRACTID, nsAbLDAPCardConstructor, nullptr,
     nullptr},
    {"Replication service", NS_ABLDAPREPLICATIONSERVICE_CID, NS_ABLDAPREPLICATIONSERVICE_CONTRACTID,
     nsAbLDAPReplicationServiceConstructor, nullptr, nullptr},
    {"Replication query", NS_ABLDAPREPLICATIONQUERY_CID, NS_ABLDAPREPLICATIONQUERY_CONTRACTID,
     nsAbLDAPReplicationQueryConstructor, nullptr, nullptr},
    {"Replication data processor", NS_ABLDAPPROCESSREPLICATIONDATA_CID, NS_ABLDAPPROCESSREPLICATIONDATA_CONTRACTID,
     nsAbLDAPProcessReplicationDataConstructor, nullptr, nullptr},
    {"LDAP Autocomplete Session", NS_LDAPAUTOCOMPLETESESSION_CID, NS_LDAPAUTOCOMPLETESESSION_CONTRACTID,
     nsLDAPAutoCompleteSessionConstructor, nullptr, nullptr},
    {"Address Book LDAP Autocomplete Formatter", NS_ABLDAPAUTOCOMPFORMATTER_CID,
     NS_ABLDAPAUTOCOMPFORMATTER_CONTRACTID, nsAbLDAPAutoCompFormatterConstructor, nullptr, nullptr},
    {"Address LDAP Book Directory Query", NS_ABLDAPDIRECTORYQUERY_CID, NS_ABLDAPDIRECTORYQUERY_CONTRACTID,
     nsAbLDAPDirectoryQueryConstructor, nullptr, nullptr},
};

// The count is derived from the array, so a new row needs no number changed by hand. This object
// and the table are both static, so pointers to them stay valid for the whole run of the process.
// The last field is the teardown function above.
static const nsModuleInfo kAddressBookModule = {"nsAddressBookModule", kAddressBookComponents,
                                                NS_MODULE_COUNT(kAddressBookComponents),
                                                nsAddressBookModuleDestructor};

// The entry point through which the application adds these components. The result of the
// registration goes back unchanged, so the caller must check it.
nsresult NS_RegisterAddressBookModule() { return NS_RegisterStaticModule(kAddressBookModule); }
