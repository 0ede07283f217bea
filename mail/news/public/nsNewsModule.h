// Registers the news components: the news URL and post, the service and
// protocol handlers, the news server and the news folder.
// Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterNewsModule();
