// Registers the news server's search adapter for scope type 5
// ("@zoduvid.ezu/messenger/search-adapter;1?scope=5"); the news module
// calls it.
#pragma once
#include "nscore.h"

nsresult NS_RegisterMsgSearchNewsModule();
