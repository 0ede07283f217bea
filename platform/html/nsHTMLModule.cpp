// Registers this part's components with the component manager.
#include "nsModule.h"
#include "nsPlatformModules.h"

nsresult NS_RegisterHTMLModules() { return NS_OK; }
