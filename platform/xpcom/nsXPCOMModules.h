// Component records of the xpcom core, registered by NS_RegisterXPCOMModules.
#pragma once
#include "nsModule.h"
extern const nsModuleComponentInfo kObserverServiceComponent;
extern const nsModuleComponentInfo kCategoryManagerComponent;
nsresult NS_RegisterXPCOMModules();
