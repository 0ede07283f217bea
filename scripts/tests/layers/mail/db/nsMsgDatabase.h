#pragma once
#include "nsIMsgThread.h"
