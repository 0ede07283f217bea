#pragma once
#include "nsISupports.h"
