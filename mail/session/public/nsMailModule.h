// Registers the mail session's components (account manager, accounts,
// identities, directory provider, ...). Safe to call again.
#pragma once

#include "nscore.h"

nsresult NS_RegisterMailModule();
