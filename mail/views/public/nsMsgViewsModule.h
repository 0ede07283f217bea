// Registers the message-list views. Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMsgViewsModule();
