// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"
#include "nsURLComponents.h"

nsresult NS_RegisterNetModules() { return NS_RegisterURLComponents(); }
