// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsAutoCompleteItem.h"
#include "nsAutoCompleteResults.h"
#include "nsGIOConfService.h"
#include "nsHeadlessAppShellService.h"
#include "nsHeadlessAppStartup.h"
#include "nsHeadlessExternalProtocolService.h"
#include "nsHeadlessFilePicker.h"
#include "nsHeadlessPromptService.h"
#include "nsHeadlessSound.h"
#include "nsHeadlessURILoader.h"
#include "nsHeadlessWindowMediator.h"
#include "nsHeadlessWindowWatcher.h"
#include "nsTransactionManager.h"
#include "imgLoader.h"

// A component needs three things here that must agree: a CID, a constructor made by one of the
// macros below, and a row in kUIComponents that ties both to a contract ID. Each CID must be
// unique, since it identifies the class to the component manager. The CIDs used in the table but
// not defined here come from the included headers.
#define NS_HEADLESSPROMPTSERVICE_CID {0x254638ad, 0x25ed, 0x4abe, {0xbc, 0xc9, 0xff, 0x0e, 0xaf, 0x1d, 0x67, 0xdd}}
#define NS_HEADLESSWINDOWWATCHER_CID {0x5465a555, 0x99ca, 0x496a, {0x95, 0x79, 0x46, 0xaf, 0xa0, 0x61, 0xb0, 0x56}}
#define NS_HEADLESSWINDOWMEDIATOR_CID {0x72b68c1c, 0x7a12, 0x466b, {0xba, 0x89, 0xa8, 0x8e, 0xc0, 0x3b, 0x1b, 0xfd}}
#define NS_HEADLESSAPPSHELLSERVICE_CID {0x2856d243, 0x894c, 0x4ca0, {0xb8, 0xd1, 0xa5, 0x0b, 0x10, 0x42, 0x4d, 0xae}}
#define NS_HEADLESSAPPSTARTUP_CID {0xf9c0db52, 0x5fe6, 0x442c, {0xb2, 0xe3, 0x1e, 0xfd, 0xc1, 0xcf, 0xb4, 0xf3}}
#define NS_HEADLESSURILOADER_CID {0xdcefb7eb, 0x4749, 0x45b5, {0x9c, 0xf3, 0x9f, 0x59, 0xbc, 0xd2, 0x4a, 0x8b}}
#define NS_HEADLESSEXTERNALPROTOCOLSERVICE_CID {0x7000ccc4, 0xb844, 0x4b67, {0x89, 0xc5, 0x47, 0x67, 0x62, 0x43, 0x64, 0x2d}}
#define NS_HEADLESSSOUND_CID {0xc496d257, 0x98ba, 0x4840, {0xa4, 0x5b, 0xb4, 0xdd, 0xf8, 0x39, 0xc7, 0xf3}}
#define NS_HEADLESSFILEPICKER_CID {0x8d72de32, 0x9402, 0x48f6, {0x81, 0xf4, 0x02, 0xe0, 0xbe, 0x7f, 0xa8, 0xc6}}

// Each macro defines a function named after the class with Constructor added, which is the name
// the table uses. These make a new object for each creation request. The INIT form also calls the
// named method on the new object and fails the creation if that fails.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHeadlessPromptService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHeadlessAppShellService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHeadlessAppStartup)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHeadlessFilePicker)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsTransactionManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(imgLoader)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsAutoCompleteItem)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsGIOConfService)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsAutoCompleteResults, Init)

// The singletons: tests reach the same objects through their Get().
static nsHeadlessWindowWatcher* TakeWatcher() { return nsHeadlessWindowWatcher::GetSingleton().take(); }
// GetSingleton returns an added reference, and take() hands it over as a raw pointer without
// releasing it. The singleton constructor macro expects just that: a getter whose result already
// carries a reference for it to release.
static nsHeadlessWindowMediator* TakeMediator() { return nsHeadlessWindowMediator::GetSingleton().take(); }
static nsHeadlessURILoader* TakeURILoader() { return nsHeadlessURILoader::GetSingleton().take(); }
static nsHeadlessExternalProtocolService* TakeExternal() {
  return nsHeadlessExternalProtocolService::GetSingleton().take();
}
static nsHeadlessSound* TakeSound() { return nsHeadlessSound::GetSingleton().take(); }
// With these constructors a creation request is answered with the shared object instead of a new
// one, so what a component does through the contract ID is visible to a test that calls Get().
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsHeadlessWindowWatcher, TakeWatcher)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsHeadlessWindowMediator, TakeMediator)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsHeadlessURILoader, TakeURILoader)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsHeadlessExternalProtocolService, TakeExternal)
NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(nsHeadlessSound, TakeSound)

static const nsModuleComponentInfo kUIComponents[] = {
    {"Headless Prompt Service", NS_HEADLESSPROMPTSERVICE_CID, NS_PROMPTSERVICE_CONTRACTID,
     nsHeadlessPromptServiceConstructor, nullptr, nullptr},
    {"Headless Window Watcher", NS_HEADLESSWINDOWWATCHER_CID, NS_WINDOWWATCHER_CONTRACTID,
     nsHeadlessWindowWatcherConstructor, nullptr, nullptr},
    {"Headless Window Mediator", NS_HEADLESSWINDOWMEDIATOR_CID, NS_WINDOWMEDIATOR_CONTRACTID,
     nsHeadlessWindowMediatorConstructor, nullptr, nullptr},
    {"Headless Application Shell", NS_HEADLESSAPPSHELLSERVICE_CID, NS_APPSHELLSERVICE_CONTRACTID,
     nsHeadlessAppShellServiceConstructor, nullptr, nullptr},
    {"Headless Application Start-up", NS_HEADLESSAPPSTARTUP_CID, NS_APPSTARTUP_CONTRACTID,
     nsHeadlessAppStartupConstructor, nullptr, nullptr},
    {"Headless URI Loader", NS_HEADLESSURILOADER_CID, NS_URI_LOADER_CONTRACTID, nsHeadlessURILoaderConstructor,
     nullptr, nullptr},
    {"Headless External Protocol Service", NS_HEADLESSEXTERNALPROTOCOLSERVICE_CID,
     NS_EXTERNALPROTOCOLSERVICE_CONTRACTID, nsHeadlessExternalProtocolServiceConstructor, nullptr, nullptr},
    {"Headless Sound", NS_HEADLESSSOUND_CID, NS_SOUND_CONTRACTID, nsHeadlessSoundConstructor, nullptr, nullptr},
    {"Headless File Picker", NS_HEADLESSFILEPICKER_CID, NS_FILEPICKER_CONTRACTID, nsHeadlessFilePickerConstructor,
     nullptr, nullptr},
    {"Transaction Manager", NS_TRANSACTIONMANAGER_CID, NS_TRANSACTIONMANAGER_CONTRACTID,
     nsTransactionManagerConstructor, nullptr, nullptr},
    {"Image Loader", NS_IMGLOADER_CID, NS_IMGLOADER_CONTRACTID, imgLoaderConstructor, nullptr, nullptr},
    {"Autocomplete Item", NS_AUTOCOMPLETEITEM_CID, NS_AUTOCOMPLETEITEM_CONTRACTID, nsAutoCompleteItemConstructor,
     nullptr, nullptr},
    {"Desktop Configuration Service", NS_GCONFSERVICE_CID, NS_GCONFSERVICE_CONTRACTID, nsGIOConfServiceConstructor,
     nullptr, nullptr},
    {"Autocomplete Results", NS_AUTOCOMPLETERESULTS_CID, NS_AUTOCOMPLETERESULTS_CONTRACTID,
     nsAutoCompleteResultsConstructor, nullptr, nullptr},
};

// Lets go of the five shared objects, one for each singleton constructor above; a new singleton
// needs a line here too. The other components are made per request, so this module has nothing of
// theirs to release.
static void UIModuleShutdown() {
  // The watcher goes before the mediator, with which it registers the windows it opens.
  nsHeadlessWindowWatcher::ReleaseSingleton();
  nsHeadlessWindowMediator::ReleaseSingleton();
  nsHeadlessURILoader::ReleaseSingleton();
  nsHeadlessExternalProtocolService::ReleaseSingleton();
  nsHeadlessSound::ReleaseSingleton();
}

// Has to run before these contract IDs can be looked up. The result of the registration is passed
// on to the caller.
nsresult NS_RegisterUIModules() {
  // Static, like the component table it points to, so that both outlive this call and the shutdown
  // function can still be reached at the end. The count is taken from the array, so a new row
  // needs no number changed.
  static const nsModuleInfo kModule = {"ui", kUIComponents, NS_MODULE_COUNT(kUIComponents), UIModuleShutdown};
  return NS_RegisterStaticModule(kModule);
}
