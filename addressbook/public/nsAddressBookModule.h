// Registers the address-book components (databases, cards, directories,
// the manager) with the component manager. Calling it again is harmless.
#pragma once

#include "nscore.h"

nsresult NS_RegisterAddressBookModule();
