// "@zoduvid.ezu/image/loader;1": which image types the display decodes.
// The headless build draws nothing; it answers for the formats a message
// may show inline: PNG, GIF, JPEG, BMP and icons.
#pragma once
#include "nsISupports.h"

#define IMGILOADER_IID {0x3d9a5c17, 0x6e2b, 0x4f81, {0xa0, 0x4c, 0x92, 0x7b, 0x1e, 0x65, 0xd8, 0x3a}}
#define NS_IMGLOADER_CID {0x8b47e2d0, 0x51c3, 0x4a9e, {0xb6, 0x2f, 0x0d, 0x83, 0x79, 0xa4, 0xe1, 0x5c}}
#define NS_IMGLOADER_CONTRACTID "@zoduvid.ezu/image/loader;1"

class imgILoader : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(IMGILOADER_IID)
  // aMimeType without parameters, compared without case.
  NS_IMETHOD SupportImageWithMimeType(const char* aMimeType, PRBool* aResult) = 0;
};
