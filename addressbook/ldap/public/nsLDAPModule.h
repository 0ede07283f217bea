// Registers the LDAP layer's components with the component manager.
// Calling it again is harmless.
#pragma once

#include "nscore.h"

nsresult NS_RegisterLDAPModule();
