// Registers the mail session components: the session, the URL listener
// manager, the folder notification service, the folder cache and the
// message window.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMsgSessionModule();
