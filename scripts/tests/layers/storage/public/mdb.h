#pragma once
#include "nsISupports.h"
#include "morkStore.h"
