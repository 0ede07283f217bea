// Registers the mail session components: the session, the URL listener
// manager, the folder notification service, the folder cache, the
// message window and the status feedback.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMsgSessionModule();
