/*
 * Brings the platform up in a fixed order and takes it down again. TW_InitPlatform starts the
 * component core, registers the built-in parts, the application information and then the product's
 * own modules, and hands over to StartProfile, which sets directories, loads preferences and
 * announces the profile. A platform begun without a profile gets one later through
 * TW_StartProfile, which runs the same StartProfile step. A failure in StartProfile ends in
 * TW_ShutdownPlatform, while a failed registration stops just the core, since no profile has been
 * announced by then.
 */
#include "nsXPCOMInit.h"

#include "nsAtomicFileWriter.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsIObserverService.h"
#include "nsIXULAppInfo.h"
#include "nsIPrefService.h"
#include "nsCommandLine.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsLog.h"
#include "nsPlatformModules.h"

TW_LAZY_LOG_MODULE(StartupLog, "Startup")

namespace {

// Borrowed from the caller of TW_SetProductModules: the pointer is kept and the table is not
// copied, so it must still be valid when TW_InitPlatform walks it.
const TWModuleRegistrar* gProductModules = nullptr;
size_t gProductModuleCount = 0;

nsresult SetLocation(nsIProperties* aDirService, const char* aKey, const nsCString& aPath) {
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = NS_NewNativeLocalFile(aPath, PR_TRUE, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  return aDirService->Set(aKey, file);
}

// Services that must run from the start (the password store's observers)
// are listed in a category; each entry's value is a contract ID.
void CreateServicesFromCategory(const char* aCategory) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  if (!cats) return;
  for (const nsCString& entry : TW_CategoryEntryNames(cats, aCategory)) {
    // GetCategoryEntry hands over an allocated string, which is freed at the end of the pass. An
    // entry without a value is skipped, and a contract that yields no service is just logged, so
    // one bad entry does not stop the others.
    char* contract = nullptr;
    if (NS_FAILED(cats->GetCategoryEntry(aCategory, entry.c_str(), &contract)) || !contract) continue;
    nsCOMPtr<nsISupports> service = do_GetService(contract);
    PR_LOG(StartupLog(), PR_LOG_DEBUG, ("%s service %s: %s", aCategory, contract, service ? "made" : "missing"));
    NS_Free(contract);
  }
}

// A send or copy killed midway leaves its temporary (a whole message) in
// the temporary folder; whoever starts next on a profile clears those whose
// process is gone. Nothing is said: it is housekeeping.
void RemoveTemporariesOfDeadWriters(nsIProperties* aDirService) {
  nsCOMPtr<nsIFile> tmp;
  if (NS_FAILED(aDirService->Get(NS_OS_TEMP_DIR, NS_GET_IID(nsIFile), getter_AddRefs(tmp))) || !tmp) return;
  nsCString path;
  if (NS_FAILED(tmp->GetNativePath(path))) return;
  tw::RemoveDeadProcessTemporaries(path.get());
  PR_LOG(StartupLog(), PR_LOG_DEBUG, ("swept temporaries of ended processes"));
}

// The order matters: directories come first because the preference service and the observers look
// files up through them, and the user's preferences are read before the topics go out, so
// observers see the profile's values. On failure it returns at once and undoes nothing; both
// callers then shut the platform down.
nsresult StartProfile(const nsPlatformInitOptions& aOptions) {
  nsresult rv;
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // An empty path leaves the directory service as it is. TW_StartProfile relies on this: it fills
  // in just the profile folder, so an application folder set by TW_InitPlatform stays in force.
  if (!aOptions.mAppDir.IsEmpty()) {
    rv = SetLocation(dirService, NS_XPCOM_CURRENT_PROCESS_DIR, aOptions.mAppDir);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (!aOptions.mProfileDir.IsEmpty()) {
    rv = SetLocation(dirService, NS_APP_USER_PROFILE_50_DIR, aOptions.mProfileDir);
    NS_ENSURE_SUCCESS(rv, rv);
    RemoveTemporariesOfDeadWriters(dirService);
  }

  // Defaults are read when the service starts; the user's values on top.
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // Without a profile the preference service still starts, but no user values are read and no
  // profile topic is sent; a later TW_StartProfile does that part.
  if (!aOptions.mProfileDir.IsEmpty()) {
    rv = prefs->ReadUserPrefs(nullptr);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    static const char16_t kStartup[] = u"startup";
    obs->NotifyObservers(nullptr, "profile-do-change", kStartup);
    obs->NotifyObservers(nullptr, "profile-after-change", kStartup);
    // Runs after both topics, so these services are created with the profile folder and
    // preferences already in place.
    CreateServicesFromCategory("passwordmanager");
  }
  return NS_OK;
}

}  // namespace

// A null table forces the count to 0, so the loop in TW_InitPlatform never dereferences it.
void TW_SetProductModules(const TWModuleRegistrar* aRegistrars, size_t aCount) {
  gProductModules = aRegistrars;
  gProductModuleCount = aRegistrars ? aCount : 0;
}

nsresult TW_InitPlatform(const nsPlatformInitOptions& aOptions) {
  nsresult rv = NS_InitXPCOMCore();
  if (NS_FAILED(rv)) return rv;
  nsresult (*const kParts[])() = {NS_RegisterXPCOMModules, NS_RegisterThreadsModules, NS_RegisterFileModules,
                                  NS_RegisterIOModules,    NS_RegisterPrefsModules,   NS_RegisterDataModules,
                                  NS_RegisterIntlModules,  NS_RegisterMimeHdrModules, NS_RegisterHTMLModules, NS_RegisterEditorModules, NS_RegisterRDFModules,
                                  NS_RegisterUIModules,    NS_RegisterDOMModules,     NS_RegisterNetModules,     NS_RegisterSecurityModules};
  // Registration stops at the first part that fails, and its error code goes back to the caller
  // unchanged.
  for (auto part : kParts) {
    rv = part();
    if (NS_FAILED(rv)) {
      NS_ShutdownXPCOMCore();
      return rv;
    }
  }
  rv = NS_RegisterXULAppInfo();
  if (NS_FAILED(rv)) {
    NS_ShutdownXPCOMCore();
    return rv;
  }
  for (size_t i = 0; i < gProductModuleCount; i++) {
    rv = gProductModules[i]();
    if (NS_FAILED(rv)) {
      PR_LOG(StartupLog(), PR_LOG_ERROR, ("module registration failed: 0x%08x", rv));
      NS_ShutdownXPCOMCore();
      return rv;
    }
  }
  rv = StartProfile(aOptions);
  if (NS_FAILED(rv)) {
    PR_LOG(StartupLog(), PR_LOG_ERROR, ("profile start-up failed: 0x%08x", rv));
    TW_ShutdownPlatform();
    return rv;
  }
  return NS_OK;
}

nsresult TW_StartProfile(const nsCString& aProfileDir) {
  nsPlatformInitOptions options;
  options.mProfileDir = aProfileDir;
  // An empty folder counts as a failed start: StartProfile is not called, yet the platform is
  // still shut down below, so the caller must not go on using it.
  nsresult rv = aProfileDir.IsEmpty() ? NS_ERROR_INVALID_ARG : StartProfile(options);
  if (NS_FAILED(rv)) {
    PR_LOG(StartupLog(), PR_LOG_ERROR, ("profile start-up failed: 0x%08x", rv));
    TW_ShutdownPlatform();
  }
  return rv;
}

TWRegistrationCounts TW_GetRegistrationCounts() {
  TWRegistrationCounts counts;
  // This count comes from the table set by TW_SetProductModules, so it can be nonzero while no
  // component manager exists; the other two then stay 0.
  counts.mProductModules = gProductModuleCount;
  if (nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager) {
    counts.mModules = cm->ModuleCount();
    counts.mContractIDs = cm->ContractIDCount();
  }
  return counts;
}

// The topics go from quitting, through the network and profile, to the core and its threads, so
// observers can still use services that a later topic ends. It also serves as the clean-up after a
// failed profile start.
void TW_ShutdownPlatform() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    static const char16_t kPersist[] = u"shutdown-persist";
    obs->NotifyObservers(nullptr, "quit-application", nullptr);
    obs->NotifyObservers(nullptr, "profile-change-net-teardown", kPersist);
    obs->NotifyObservers(nullptr, "profile-change-teardown", kPersist);
    obs->NotifyObservers(nullptr, "profile-before-change", kPersist);
    obs->NotifyObservers(nullptr, NS_XPCOM_SHUTDOWN_OBSERVER_ID, nullptr);
    obs->NotifyObservers(nullptr, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID, nullptr);
  }
  // Drops this function's own reference first, so the observer service is not held across the
  // core's shutdown and released after it.
  obs = nullptr;
  NS_ShutdownXPCOMCore();
}
