// Synchronous proxies of the three sinks onto the main thread: a call
// from the connection thread waits until the main thread has run it.
// Made by NS_GetProxyForObject once nsImapRegisterSinkProxies ran.
#pragma once
#include "nscore.h"

nsresult nsImapRegisterSinkProxies();
