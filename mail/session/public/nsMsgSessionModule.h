// Registers the mail session components: the session, the URL listener
// manager, the folder notification service and the folder cache.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMsgSessionModule();
