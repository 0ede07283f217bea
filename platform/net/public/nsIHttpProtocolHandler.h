// What the "http" protocol handler tells about the program for a
// User-Agent text; its channels are the web client of nsHttpGet.h.
#pragma once
#include "nsIIOService.h"

#define NS_IHTTPPROTOCOLHANDLER_IID {0x9814fdf0, 0x5ac3, 0x11d3, {0x97, 0x0a, 0x00, 0x50, 0x04, 0x1c, 0xaf, 0x44}}

class nsIHttpProtocolHandler : public nsIProtocolHandler {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHTTPPROTOCOLHANDLER_IID)
  // The windowing platform ("X11" on Unix desktops).
  NS_IMETHOD GetPlatform(nsACString& aValue) = 0;
  // The build date of the platform, "YYYYMMDD".
  NS_IMETHOD GetProductSub(nsACString& aValue) = 0;
};
