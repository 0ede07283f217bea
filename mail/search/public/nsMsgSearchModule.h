// Registers the search and filter components: the search term and the
// filter service.
#pragma once
#include "nscore.h"

nsresult NS_RegisterMsgSearchModule();
