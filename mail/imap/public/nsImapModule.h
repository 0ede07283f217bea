// The IMAP components: the protocol connection, the URL and the host
// session list by class ID, the incoming server "imap".
#pragma once
#include "nscore.h"

nsresult NS_RegisterImapModule();
