// The IMAP components: the URL and the host session list, by class ID.
#pragma once
#include "nscore.h"

nsresult NS_RegisterImapModule();
