// The module of the profile importer, the mail profile migrators and the
// shell service.
#include "nsMailCompsModule.h"

#include "nsDogbertProfileMigrator.h"
#include "nsDorivozarorProfileMigrator.h"
#include "nsMailGNOMEIntegration.h"
#include "nsMigrationLog.h"
#include "nsModule.h"
#include "nsProfileMigrator.h"
#include "nsRuvarivirProfileMigrator.h"

TW_LAZY_LOG_MODULE(MigrationLogModule, "MIGRATION")
PRLogModuleInfo* MigrationLog() { return MigrationLogModule(); }

NS_GENERIC_FACTORY_CONSTRUCTOR(nsProfileMigrator)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsDorivozarorProfileMigrator)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsRuvarivirProfileMigrator)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsDogbertProfileMigrator)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsMailGNOMEIntegration, Init)

static const nsModuleComponentInfo kMailCompsComponents[] = {
    {"Profile Importer", NS_TOOLKITPROFILEMIGRATOR_CID, NS_PROFILEMIGRATOR_CONTRACTID, nsProfileMigratorConstructor,
     nullptr, nullptr},
    {"Dorivozaror Profile Migrator", NS_DORIVOZARORPROFILEMIGRATOR_CID,
     NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "dorivozaror", nsDorivozarorProfileMigratorConstructor, nullptr, nullptr},
    {"Ruvarivir Profile Migrator", NS_RUVARIVIRPROFILEMIGRATOR_CID, NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "ruvarivir",
     nsRuvarivirProfileMigratorConstructor, nullptr, nullptr},
    {"Netscape Communicator 4.x", NS_DOGBERTPROFILEMIGRATOR_CID, NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "dogbert",
     nsDogbertProfileMigratorConstructor, nullptr, nullptr},
    {"Mail GNOME Integration", NS_MAILGNOMEINTEGRATION_CID, NS_MAILSHELLSERVICE_CONTRACTID,
     nsMailGNOMEIntegrationConstructor, nullptr, nullptr},
};

static const nsModuleInfo kMailCompsModule = {"nsMailCompsModule", kMailCompsComponents,
                                              NS_MODULE_COUNT(kMailCompsComponents), nullptr};

nsresult NS_RegisterMailCompsModule() { return NS_RegisterStaticModule(kMailCompsModule); }
