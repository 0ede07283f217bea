/*
 * Gives the display classes three independent helpers: a test of a container's first child, a way
 * to pass a charset on to the message window, and a lookup of a content type by file name. They
 * share no state. A missing child, window or service ends in false, 0 or null, not in an error
 * code.
 */
#include "mimesvc.h"

#include <cstdlib>
#include <cstring>

#include "mimecont.h"
#include "mimehdrs.h"
#include "mimemalt.h"
#include "mimemrel.h"
#include "mimebridge.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsIURI.h"
#include "nsIChannel.h"
#include "nsCOMPtr.h"
#include "nsIMIMEService.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

bool MimeObjectIsMessageBody(MimeObject* obj, bool* isAlternativeOrRelated) {
  *isAlternativeOrRelated = false;
  if (!mime_typep(obj, &mimeContainerClass.object)) return false;
  // Tested before the children are looked at, so an alternative or related container sets the flag
  // and answers false even when it is empty.
  if (mime_typep(obj, &mimeMultipartAlternativeClass.multipart.container.object) ||
      mime_typep(obj, &mimeMultipartRelatedClass.multipart.container.object)) {
    *isAlternativeOrRelated = true;
    return false;
  }
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  if (cont->nchildren < 1) return false;
  MimeObject* first = cont->children[0];
  if (!first->content_type || !first->headers) return false;
  // Only the presence of the header counts: a first child marked inline is refused just like one
  // marked as an attachment.
  char* disp = MimeHeaders_get(first->headers, HEADER_CONTENT_DISPOSITION, true, false);
  if (disp) {
    free(disp);
    return false;
  }
  // Types are compared whole and without case: "TEXT/HTML" matches, "text/enriched" does not.
  static const char* const kBodyTypes[] = {"text/plain",           "text/html",        "text/mdl", "multipart/alternative",
                                           "multipart/related",    "message/news",     "message/rfc822"};
  for (const char* t : kBodyTypes)
    if (!strcasecmp(first->content_type, t)) return true;
  return false;
}

int SetMailCharacterSetToMsgWindow(MimeObject* obj, const char* aCharacterSet) {
  if (!obj || !obj->options || !obj->options->stream_closure || !aCharacterSet) return 0;
  // Draft rebuilds keep other data behind the closure.
  const nsMimeOutputType fmt = obj->options->format_out;
  if (fmt == nsMimeOutput_nsMimeMessageDraftOrTemplate || fmt == nsMimeOutput_nsMimeMessageEditorTemplate) return 0;
  // The closure is untyped, so this cast is right only where display data was stored in it; the
  // two draft formats must have returned before this point.
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(obj->options->stream_closure);
  if (!msd->channel) return 0;
  nsCOMPtr<nsIURI> uri;
  msd->channel->GetURI(getter_AddRefs(uri));
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(uri);
  if (!url) return 0;
  nsCOMPtr<nsIMsgWindow> window;
  url->GetMsgWindow(getter_AddRefs(window));
  if (!window) return 0;
  const char* charset = !strcasecmp(aCharacterSet, "us-ascii") ? "ISO-8859-1" : aCharacterSet;
  // A failed nsresult has its top bit set and so comes out negative as an int, like the other MIME
  // status codes.
  return int(window->SetMailCharacterSet(nsDependentCString(charset)));
}

// The text after the last dot is looked up, so "notes.tar.gz" asks for "gz". A name without a dot
// gives null.
char* MimeGetFileType(const char* filename, void*) {
  if (!filename) return nullptr;
  const char* ext = strrchr(filename, '.');
  if (!ext) return nullptr;
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  if (!mime) return nullptr;
  nsAutoCString type;
  if (NS_FAILED(mime->GetTypeFromExtension(nsDependentCString(ext + 1), type)) || type.IsEmpty()) return nullptr;
  return mime_strdup(type.get());
}
