// Registers the LDAP layer's components with the component manager.
// Calling it again is harmless.
#pragma once

#include "nscore.h"

nsresult NS_RegisterLDAPModule();

// Connection threads that have not yet been joined (each is joined on the
// main thread once its connection is released).
uint32_t NS_LDAPConnectionThreads();
