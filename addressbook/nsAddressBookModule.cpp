// The module table of the address-book components.
#include "nsAddressBookModule.h"

#include "nsAbCardProperty.h"
#include "nsAbDirProperty.h"
#include "nsAbMDBDirectory.h"
#include "nsAbQuery.h"
#include "nsIRDFService.h"
#include "nsAbMDBCard.h"
#include "nsAddrDatabase.h"
#include "nsModule.h"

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

// Open books are force-closed (not committed) when the module goes.
static void nsAddressBookModuleDestructor() { nsAddrDatabase::CleanupCache(); }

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
};

static const nsModuleInfo kAddressBookModule = {"nsAddressBookModule", kAddressBookComponents,
                                                NS_MODULE_COUNT(kAddressBookComponents),
                                                nsAddressBookModuleDestructor};

nsresult NS_RegisterAddressBookModule() { return NS_RegisterStaticModule(kAddressBookModule); }
