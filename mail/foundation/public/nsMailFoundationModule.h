// Registers the mail foundation's components (the modified UTF-7
// converters and their charset categories). Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMailFoundationModule();
