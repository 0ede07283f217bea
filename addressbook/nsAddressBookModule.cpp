// The module table of the address-book components.
#include "nsAddressBookModule.h"

#include "nsAbCardProperty.h"
#include "nsAbDirProperty.h"
#include "nsAbMDBCard.h"
#include "nsAddrDatabase.h"
#include "nsModule.h"

NS_GENERIC_FACTORY_CONSTRUCTOR(nsAddrDatabase)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbCardProperty)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbMDBCard)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAbDirProperty)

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
};

static const nsModuleInfo kAddressBookModule = {"nsAddressBookModule", kAddressBookComponents,
                                                NS_MODULE_COUNT(kAddressBookComponents),
                                                nsAddressBookModuleDestructor};

nsresult NS_RegisterAddressBookModule() { return NS_RegisterStaticModule(kAddressBookModule); }
