#pragma once
#include "mdb.h"
