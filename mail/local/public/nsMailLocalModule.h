// Registers the local-folder components (for now the "none" server of
// Local Folders and its protocol information). Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMailLocalModule();
