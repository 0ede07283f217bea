#include "nsMsgDatabase.h"
#include "morkStore.h"
