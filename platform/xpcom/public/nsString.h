#pragma once
#include "nsStringAPI.h"
