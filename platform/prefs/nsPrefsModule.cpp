// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsPrefService.h"
#include "nsPrefValues.h"

// The generated constructor runs Init on the new service before handing it out, and a failing Init
// fails the creation. The two value classes below need no such step. Each macro defines the
// "...Constructor" function that the table names.
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsPrefService, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsRelativeFilePref)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPrefLocalizedString)

static const nsModuleComponentInfo kPrefsComponents[] = {
    {"Preferences service", NS_PREFSERVICE_CID, NS_PREFSERVICE_CONTRACTID, nsPrefServiceConstructor, nullptr, nullptr},
    {"Relative file preference", NS_RELATIVEFILEPREF_CID, NS_RELATIVEFILEPREF_CONTRACTID,
     nsRelativeFilePrefConstructor, nullptr, nullptr},
    {"Localized string preference", NS_PREFLOCALIZEDSTRING_CID, NS_PREFLOCALIZEDSTRING_CONTRACTID,
     nsPrefLocalizedStringConstructor, nullptr, nullptr},
};

// The count is taken from the array, so a new component needs only its own row.
static const nsModuleInfo kPrefsModule = {"platform-prefs", kPrefsComponents, NS_MODULE_COUNT(kPrefsComponents),
                                          nullptr};

nsresult NS_RegisterPrefsModules() { return NS_RegisterStaticModule(kPrefsModule); }
