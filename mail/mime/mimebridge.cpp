#include "mimebridge.h"

#include "mimeopts.h"
#include "mozITXTToHTMLConv.h"
#include "nsIPrefBranch.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"

#include <cstdlib>

MimeDisplayOptions::MimeDisplayOptions() = default;

MimeDisplayOptions::~MimeDisplayOptions() {
  free(part_to_load);
  free(default_charset);
  free(charsetForCachedInputDecoder);
}

// The emitter of the options' stream, or null when the call must not
// reach it; *rv tells the caller what to return then.
static nsIMimeEmitter* GetEmitter(MimeDisplayOptions* opt, nsresult* rv) {
  *rv = NS_ERROR_FAILURE;
  if (opt && (opt->format_out == nsMimeOutput_nsMimeMessageDraftOrTemplate ||
              opt->format_out == nsMimeOutput_nsMimeMessageEditorTemplate)) {
    *rv = NS_OK;
    return nullptr;
  }
  MimeDisplayStreamData* msd = opt ? static_cast<MimeDisplayStreamData*>(opt->stream_closure) : nullptr;
  return msd ? msd->output_emitter : nullptr;
}

#define EMITTER_CALL(call)                   \
  nsresult rv;                               \
  nsIMimeEmitter* emitter = GetEmitter(opt, &rv); \
  if (!emitter) return rv;                   \
  return emitter->call;

nsresult mimeEmitterStartHeader(MimeDisplayOptions* opt, bool rootMailHeader, bool headerOnly, const char* msgID,
                                const char* outCharset) {
  EMITTER_CALL(StartHeader(rootMailHeader, headerOnly, msgID, outCharset))
}
nsresult mimeEmitterAddHeaderField(MimeDisplayOptions* opt, const char* field, const char* value) {
  EMITTER_CALL(AddHeaderField(field, value))
}
nsresult mimeEmitterAddAllHeaders(MimeDisplayOptions* opt, const char* allheaders, int32_t allheadersize) {
  EMITTER_CALL(AddAllHeaders(allheaders, allheadersize))
}
nsresult mimeEmitterEndHeader(MimeDisplayOptions* opt) { EMITTER_CALL(EndHeader()) }
nsresult mimeEmitterUpdateCharacterSet(MimeDisplayOptions* opt, const char* aCharset) {
  EMITTER_CALL(UpdateCharacterSet(aCharset))
}
nsresult mimeEmitterStartAttachment(MimeDisplayOptions* opt, const char* name, const char* contentType,
                                    const char* url, bool aIsExternalAttachment) {
  EMITTER_CALL(StartAttachment(name, contentType, url, aIsExternalAttachment))
}
nsresult mimeEmitterAddAttachmentField(MimeDisplayOptions* opt, const char* field, const char* value) {
  EMITTER_CALL(AddAttachmentField(field, value))
}
nsresult mimeEmitterEndAttachment(MimeDisplayOptions* opt) { EMITTER_CALL(EndAttachment()) }
nsresult mimeEmitterEndAllAttachments(MimeDisplayOptions* opt) { EMITTER_CALL(EndAllAttachments()) }
nsresult mimeEmitterStartBody(MimeDisplayOptions* opt, bool bodyOnly, const char* msgID, const char* outCharset) {
  EMITTER_CALL(StartBody(bodyOnly, msgID, outCharset))
}
nsresult mimeEmitterEndBody(MimeDisplayOptions* opt) { EMITTER_CALL(EndBody()) }
