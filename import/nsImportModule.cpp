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

TW_LAZY_LOG_MODULE(ImportLog, "IMPORT")
PRLogModuleInfo* ImportLogModule() { return ImportLog(); }

NS_GENERIC_FACTORY_CONSTRUCTOR(nsImportService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsImportMimeEncode)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTextImport)

static nsresult RegisterTextImporter(nsIComponentManager*, const nsModuleComponentInfo* aInfo) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  char* cid = aInfo->mCID.ToString();
  if (!cid) return NS_ERROR_OUT_OF_MEMORY;
  char* old = nullptr;
  rv = catMan->AddCategoryEntry(NS_IMPORT_CATEGORY, cid, "addressbook", PR_TRUE, PR_TRUE, &old);
  if (old) NS_Free(old);
  NS_Free(cid);
  return rv;
}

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
};

static const nsModuleInfo kImportModule = {"nsImportModule", kImportComponents, NS_MODULE_COUNT(kImportComponents),
                                           nullptr};

nsresult NS_RegisterImportModule() { return NS_RegisterStaticModule(kImportModule); }
