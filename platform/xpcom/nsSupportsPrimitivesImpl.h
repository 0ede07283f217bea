// Component records of the boxed values, listed by the xpcom module.
#pragma once
#include "nsModule.h"
extern const nsModuleComponentInfo kSupportsPrimitivesComponents[];
extern const uint32_t kSupportsPrimitivesComponentCount;
