// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"

nsresult NS_RegisterIntlModules() { return NS_OK; }
