#include "nsMsgDatabase.h"
#include "nsIMsgThread.h"
