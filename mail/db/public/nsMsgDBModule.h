// Registers the message database components: the database service, the
// three database kinds, retention and download settings.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMsgDBModule();
