// Registers the news components: the news URL and the newsgroup post.
// Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterNewsModule();
