// Registers the mail-side MIME codec components: the MIME converter and
// the header parser.
#pragma once
#include "nscore.h"

nsresult NS_RegisterMimeCodecModule();
