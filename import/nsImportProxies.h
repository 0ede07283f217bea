// Main-thread proxies of the interfaces the import workers call.
#pragma once

// Registers them with the proxy object manager; any thread, once.
void NS_RegisterImportProxies();
