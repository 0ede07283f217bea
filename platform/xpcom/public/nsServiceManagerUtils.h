#pragma once
#include "nsComponentManagerUtils.h"
