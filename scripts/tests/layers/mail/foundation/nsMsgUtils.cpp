#include "nsIMsgDatabase.h"
#include "nsIMsgThread.h"
