// Main-thread proxies of the interfaces the import workers call.
#pragma once

#include <functional>

// Registers them with the proxy object manager; any thread, once.
void NS_RegisterImportProxies();

// Runs aFn on the main thread and waits for it: how a worker takes a step
// on folders, books and the account manager, which live there.
void NS_ImportOnMainThread(const std::function<void()>& aFn);
