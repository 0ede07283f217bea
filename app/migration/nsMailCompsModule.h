#pragma once
#include "nsError.h"

// The profile importer and the mail profile migrators.
nsresult NS_RegisterMailCompsModule();
