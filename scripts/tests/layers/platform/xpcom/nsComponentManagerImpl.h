/*
 * Supplies an empty class, so including code can name the type.
 */
#pragma once
#include "nsISupports.h"
class nsComponentManagerImpl {};
