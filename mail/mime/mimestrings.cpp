#include "mimestrings.h"

#include <mutex>

#include "mimeobj.h"
#include "nsCOMPtr.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

char* MimeGetStringByID(int32_t stringID) {
  // Opened once; the bundle service keeps it for the process.
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (sbs) sbs->CreateBundle(MIME_URL, getter_AddRefs(bundle));
  if (bundle) {
    PRUnichar* text = nullptr;
    if (NS_SUCCEEDED(bundle->GetStringFromID(stringID, &text)) && text) {
      nsAutoCString utf8;
      CopyUTF16toUTF8(nsDependentString(text), utf8);
      // The bundle hands over this string, so it is released here; the caller frees only the
      // malloc'ed copy.
      NS_Free(text);
      return mime_strdup(utf8.get());
    }
  }
  return mime_strdup("???");
}
