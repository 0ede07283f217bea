#pragma once
#include "nsIMsgDatabase.h"
