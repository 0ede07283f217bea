// The bridge between the MIME objects and the emitter of a display
// stream: the stream's data and the thin calls the objects make.
#pragma once
#include <cstdint>

#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsIMimeEmitter.h"

class nsIChannel;
class nsMimeStreamConverter;

struct MimeDisplayStreamData {
  char* url_name;       // owned; the message URL
  char* orig_url_name;  // owned; the URL first opened
  nsIChannel* channel;
  nsMimeOutputType format_out;
  nsMimeStreamConverter* self;
  void* pluginObj2;  // reserved
  MimeObject* obj;
  MimeDisplayOptions* options;
  MimeHeaders* headers;  // owned outer header block
  nsIMimeEmitter* output_emitter;
  bool firstCheck;
};

// Each returns 0 at once in output types 6 and 7, NS_ERROR_FAILURE
// without stream data or emitter, else the emitter's result.
nsresult mimeEmitterStartHeader(MimeDisplayOptions* opt, bool rootMailHeader, bool headerOnly, const char* msgID,
                                const char* outCharset);
nsresult mimeEmitterAddHeaderField(MimeDisplayOptions* opt, const char* field, const char* value);
nsresult mimeEmitterAddAllHeaders(MimeDisplayOptions* opt, const char* allheaders, int32_t allheadersize);
nsresult mimeEmitterEndHeader(MimeDisplayOptions* opt);
nsresult mimeEmitterUpdateCharacterSet(MimeDisplayOptions* opt, const char* aCharset);
nsresult mimeEmitterStartAttachment(MimeDisplayOptions* opt, const char* name, const char* contentType,
                                    const char* url, bool aIsExternalAttachment);
nsresult mimeEmitterAddAttachmentField(MimeDisplayOptions* opt, const char* field, const char* value);
nsresult mimeEmitterEndAttachment(MimeDisplayOptions* opt);
nsresult mimeEmitterEndAllAttachments(MimeDisplayOptions* opt);
nsresult mimeEmitterStartBody(MimeDisplayOptions* opt, bool bodyOnly, const char* msgID, const char* outCharset);
nsresult mimeEmitterEndBody(MimeDisplayOptions* opt);
