// The module table of the import components.
#include "nsImportModule.h"

#include "nsICategoryManager.h"
#include "nsIImportMimeEncode.h"
#include "nsIImportService.h"
#include "nsImportLog.h"
#include "nsImportMimeEncode.h"
#include "nsImportService.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsTextImport.h"
#include "nsComm4xMailImport.h"

// Defines the ImportLog() accessor, which ImportLogModule() below hands out as a plain function.
TW_LAZY_LOG_MODULE(ImportLog, "IMPORT")
PRLogModuleInfo* ImportLogModule() { return ImportLog(); }

// Each macro defines a static function named after its class with Constructor added, the name the
// table below refers to. The _INIT form also calls Initialize on the new object, and creation
// fails if that call fails.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImportService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImportMimeEncode)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTextImport)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsComm4xMailImport)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(ImportComm4xMailImpl, Initialize)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsComm4xProfile)

static nsresult RegisterImporter(const nsModuleComponentInfo* aInfo, const char* aSupports) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  char* cid = aInfo->mCID.ToString();
  if (!cid) return NS_ERROR_OUT_OF_MEMORY;
  char* old = nullptr;
  // The key is the CID as text and the value says what the importer handles, so the text importer
  // is stored as its CID with "addressbook". nsImportService::DoDiscover reads these pairs back.
  // Replacing is allowed, so registering again overwrites the entry, and the previous value comes
  // back in old, to be freed here.
  rv = catMan->AddCategoryEntry(NS_IMPORT_CATEGORY, cid, aSupports, PR_TRUE, PR_TRUE, &old);
  if (old) NS_Free(old);
  NS_Free(cid);
  return rv;
}

static nsresult RegisterTextImporter(nsIComponentManager*, const nsModuleComponentInfo* aInfo) {
  return RegisterImporter(aInfo, "addressbook");
}

static nsresult RegisterComm4xImporter(nsIComponentManager*, const nsModuleComponentInfo* aInfo) {
  return RegisterImporter(aInfo, "mail");
}

// The fifth field is the registration callback. Just the two importers have one, because a
// category entry is what makes a component show up as a module in nsImportService.
static const nsModuleComponentInfo kImportComponents[] = {
    {"Import Service Component", NS_IMPORTSERVICE_CID, NS_IMPORTSERVICE_CONTRACTID, nsImportServiceConstructor, nullptr,
     nullptr},
    {"Import Mime Encoder",
     {0xe4a1a340, 0x8de2, 0x11d3, {0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63}},
     NS_IMPORTMIMEENCODE_CONTRACTID,
     nsImportMimeEncodeConstructor,
     nullptr,
     nullptr},
    {"Text Import Component", NS_TEXTIMPORT_CID, NS_TEXTIMPORT_CONTRACTID, nsTextImportConstructor,
     RegisterTextImporter, nullptr},
    {"Comm4xMail Import Component", NS_COMM4XMAILIMPORT_CID, NS_COMM4XMAILIMPORT_CONTRACTID,
     nsComm4xMailImportConstructor, RegisterComm4xImporter, nullptr},
    {"Comm4xMail Import Mail Implementation", NS_COMM4XMAILIMPL_CID, NS_COMM4XMAILIMPL_CONTRACTID,
     ImportComm4xMailImplConstructor, nullptr, nullptr},
    {"Communicator 4.x Profile", NS_COMM4XPROFILE_CID, NS_COMM4XPROFILE_CONTRACTID, nsComm4xProfileConstructor, nullptr,
     nullptr},
};

// The count is taken from the array itself, so a new row needs no second change here.
static const nsModuleInfo kImportModule = {"nsImportModule", kImportComponents, NS_MODULE_COUNT(kImportComponents),
                                           nullptr};

nsresult NS_RegisterImportModule() { return NS_RegisterStaticModule(kImportModule); }
