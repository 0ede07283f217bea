// The URL classes and the escaping service, registered by the net part.
#pragma once
#include "nscore.h"
nsresult NS_RegisterURLComponents();
// The MIME type service, registered with them.
nsresult NS_RegisterMIMEServiceComponent();
