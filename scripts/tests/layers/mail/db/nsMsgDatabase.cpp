#include "nsMsgDatabase.h"
#include "mdb.h"
#include "nsComponentManagerImpl.h"
#include <vector>
#include "generated_stubs.inc"
