/*
 * Tells callers whether a MIME type is on a fixed list of image types, matching whole strings
 * without regard to case.
 */
#include "imgLoader.h"

#include <strings.h>

NS_IMPL_ISUPPORTS(imgLoader, imgILoader)

NS_IMETHODIMP imgLoader::SupportImageWithMimeType(const char* aMimeType, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = false;
  // A null type counts as unsupported, not as an error.
  if (!aMimeType) return NS_OK;
  static const char* const kTypes[] = {"image/png", "image/x-png", "image/gif", "image/jpeg",
                                       "image/jpg", "image/pjpeg", "image/bmp", "image/x-ms-bmp", "image/x-icon",
                                       "image/vnd.microsoft.icon", "image/icon"};
  // "IMAGE/PNG" matches, but "image/png; q=1" does not, since parameters are not stripped.
  for (const char* type : kTypes)
    if (!strcasecmp(aMimeType, type)) *aResult = true;
  return NS_OK;
}
