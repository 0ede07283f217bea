/*
 * Registers the primitives, the observer service and the category manager as static modules, in
 * that order; the first failure skips the rest and is returned, and nothing here undoes earlier
 * registrations.
 */
#include "nsXPCOMModules.h"
#include "nsSupportsPrimitivesImpl.h"

nsresult NS_RegisterXPCOMModules() {
  static const nsModuleInfo kPrimitives = {"xpcom-primitives", kSupportsPrimitivesComponents,
                                           kSupportsPrimitivesComponentCount, nullptr};
  static const nsModuleInfo kObserver = {"xpcom-observer", &kObserverServiceComponent, 1, nullptr};
  static const nsModuleInfo kCategory = {"xpcom-category", &kCategoryManagerComponent, 1, nullptr};
  nsresult rv = NS_RegisterStaticModule(kPrimitives);
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterStaticModule(kObserver);
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterStaticModule(kCategory);
  return rv;
}
