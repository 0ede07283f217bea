// The service interfaces the view holds pointers to, complete for the
// files that create and release them.
#pragma once
#include "nsIDateTimeFormat.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgTagService.h"
#include "nsIStringBundle.h"
