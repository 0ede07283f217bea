#include "nsISupports.h"
