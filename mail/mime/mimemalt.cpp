/*
 * Holds the newest displayable alternative as raw lines and builds an object for it only when
 * input ends. create_child decides whether a new part displaces the held one, parse_child_line
 * appends its lines to part_buffer, and parse_eof has DisplayCachedPart make the child and replay
 * the buffer into it. buffered_hdrs and part_buffer describe the same candidate and are cleared
 * together; a null buffered_hdrs means there is nothing to show.
 */
#include "mimemalt.h"

#include <cstdlib>
#include <cstring>

#include "mimehdrs.h"
#include "mimei.h"
#include "mimemrel.h"
#include "mimeopts.h"
#include "nsIPrefBranch.h"

#define SUPER (&mimeMultipartClass.container.object)

static MimeMultipartAlternative* Alt(MimeObject* obj) { return reinterpret_cast<MimeMultipartAlternative*>(obj); }

// Forgets the candidate but keeps the buffer object, which the next candidate fills again.
static void Cleanup(MimeObject* obj) {
  MimeMultipartAlternative* alt = Alt(obj);
  MimeHeaders_free(alt->buffered_hdrs);
  alt->buffered_hdrs = nullptr;
  MimePartBufferReset(alt->part_buffer);
}

static int MimeMultipartAlternative_initialize(MimeObject* obj) {
  Alt(obj)->part_buffer = MimePartBufferCreate();
  if (!Alt(obj)->part_buffer) return MIME_OUT_OF_MEMORY;
  return SUPER->initialize(obj);
}

static void MimeMultipartAlternative_finalize(MimeObject* obj) {
  Cleanup(obj);
  MimePartBufferDestroy(Alt(obj)->part_buffer);
  Alt(obj)->part_buffer = nullptr;
  SUPER->finalize(obj);
}

static bool Displayable(MimeObject* obj, MimeHeaders* hdrs) {
  char* ct = hdrs ? MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, true, false) : nullptr;
  // A part without a Content-Type is not a candidate; no default type is assumed here.
  if (!ct) return false;
  MimeDisplayOptions* opt = obj->options;
  PRBool preferPlain = false;
  if (opt && opt->m_prefBranch && NS_FAILED(opt->m_prefBranch->GetBoolPref("mailnews.display.prefer_plaintext",
                                                                            &preferPlain)))
    preferPlain = false;
  // With text/plain followed by text/html, the preference makes the HTML part fail here, so the
  // plain one stays held. Saving is exempt. opt needs no null check, because preferPlain can
  // become true only when opt is set.
  if (preferPlain && opt->format_out != nsMimeOutput_nsMimeMessageSaveAs &&
      (!strncasecmp(ct, "text/html", 9) || !strncasecmp(ct, "text/enriched", 13) ||
       !strncasecmp(ct, "text/richtext", 13))) {
    free(ct);
    return false;
  }
  MimeObjectClass* clazz = mime_find_class(ct, hdrs, opt, true);
  free(ct);
  return clazz && clazz->displayable_inline_p(clazz, hdrs);
}

// No object is made here; this only chooses between holding the new part and skipping its lines.
static int MimeMultipartAlternative_create_child(MimeObject* obj) {
  MimeMultipart* mult = &Alt(obj)->multipart;
  if (!Displayable(obj, mult->hdrs)) {
    mult->state = MimeMultipartSkipPartLine;  // the earlier candidate stays
    return 0;
  }
  mult->state = MimeMultipartPartFirstLine;
  // The earlier candidate is dropped only now, once its successor is known to be displayable.
  Cleanup(obj);
  // A copy is needed because close_child frees mult->hdrs long before the candidate is replayed.
  Alt(obj)->buffered_hdrs = MimeHeaders_copy(mult->hdrs);
  return Alt(obj)->buffered_hdrs ? 0 : MIME_OUT_OF_MEMORY;
}

static int MimeMultipartAlternative_parse_child_line(MimeObject* obj, const char* line, int32_t length,
                                                     bool first_line_p) {
  MimeMultipartAlternative* alt = Alt(obj);
  if (!alt->part_buffer) return MIME_ERROR;
  MimeDisplayOptions* opt = obj->options;
  // For this format the lines go out as they arrive, and parse_eof then does not replay the held
  // copy.
  if (opt && opt->format_out == nsMimeOutput_nsMimeMessageAttach && opt->state && !opt->state->stripping_part) {
    int status = MimeObject_write(obj, line, length, false);
    if (status < 0) return status;
  }
  // As for every multipart, the line end before a boundary is the
  // boundary's: each line's end is held until the next line comes.
  int32_t full = length;
  // Both kinds of line end are reduced to a single "\n", written when the next line comes. "a\r\n"
  // followed by "b\r\n" is stored as "a\nb", with the end of "b" still pending in held_newline.
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  alt->multipart.held_newline = length < full;
  if (!first_line_p) {
    int status = MimePartBufferWrite(alt->part_buffer, "\n", 1);
    if (status < 0) return status;
  }
  // An empty line adds nothing beyond the newline just written for the line before it.
  if (length <= 0) return 0;
  return MimePartBufferWrite(alt->part_buffer, line, length);
}

static int MimeMultipartAlternative_close_child(MimeObject* obj) {
  MimeMultipartAlternative* alt = Alt(obj);
  // The pending line end belongs to the boundary that closed the part, so it is dropped rather
  // than written.
  alt->multipart.held_newline = false;
  if (alt->part_buffer) MimePartBufferClose(alt->part_buffer);
  MimeHeaders_free(alt->multipart.hdrs);
  alt->multipart.hdrs = nullptr;
  return 0;
}

// Enters through the child's own parse_buffer, so a leaf child undoes its transfer encoding during
// the replay.
static int ReplayIntoChild(const char* buf, int32_t size, void* closure) {
  MimeObject* kid = static_cast<MimeObject*>(closure);
  return kid->clazz->parse_buffer(buf, size, kid);
}

// The decomposer gets the held lines as they are, with the transfer encoding still in place.
static int ReplayIntoDecomposer(const char* buf, int32_t size, void* closure) {
  MimeDisplayOptions* opt = static_cast<MimeDisplayOptions*>(closure);
  return opt->decompose_file_output_fn(buf, size, opt->stream_closure);
}

MimeObject* MimeMultipart_add_held_child(MimeObject* obj, MimeHeaders* hdrs, const char* fallback, int* status) {
  *status = 0;
  char* ct = hdrs ? MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, true, false) : nullptr;
  const char* dct = reinterpret_cast<MimeMultipartClass*>(obj->clazz)->default_part_type;
  bool skipped = false;
  MimeObject* body = mime_create_child(obj, ct && *ct ? ct : (dct ? dct : fallback), hdrs, obj->options, &skipped);
  free(ct);
  if (!body) {
    *status = skipped ? 0 : MIME_OUT_OF_MEMORY;
    return nullptr;
  }
  *status = reinterpret_cast<MimeContainerClass*>(obj->clazz)->add_child(obj, body);
  // The container did not take the child, so it has to be released here.
  if (*status < 0) {
    mime_free(body);
    return nullptr;
  }
  return body;
}

static int DisplayCachedPart(MimeObject* obj) {
  MimeMultipartAlternative* alt = Alt(obj);
  MimeDisplayOptions* opt = obj->options;
  int status = 0;
  MimeObject* body = MimeMultipart_add_held_child(obj, alt->buffered_hdrs, "text/plain", &status);
  // Reaching the part limit gives no body and status 0, so nothing is shown and parsing still
  // succeeds.
  if (!body) return status;
  bool decomposing = opt && opt->decompose_file_p && opt->decompose_file_init_fn &&
                     !mime_typep(body, &mimeMultipartClass.container.object);
  if (decomposing) {
    status = opt->decompose_file_init_fn(opt->stream_closure, alt->buffered_hdrs);
    if (status < 0) return status;
  }
  status = body->clazz->parse_begin(body);
  if (status < 0) return status;
  // Inside a multipart/related parent the bytes go to the child instead, although the decomposer's
  // init and close hooks are still called around them.
  bool toDecomposer = decomposing && opt->decompose_file_output_fn &&
                      !mime_typep(obj->parent, &mimeMultipartRelatedClass.multipart.container.object);
  status = toDecomposer ? MimePartBufferRead(alt->part_buffer, ReplayIntoDecomposer, opt)
                        : MimePartBufferRead(alt->part_buffer, ReplayIntoChild, body);
  if (status < 0) return status;
  // The raw copy has served its purpose after the replay. It cannot go earlier, since the init
  // hook above reads buffered_hdrs and the replay reads the buffer.
  Cleanup(obj);
  status = body->clazz->parse_eof(body, false);
  if (status < 0) return status;
  status = body->clazz->parse_end(body, false);
  if (status < 0) return status;
  if (decomposing && opt->decompose_file_close_fn) {
    status = opt->decompose_file_close_fn(opt->stream_closure);
    if (status < 0) return status;
  }
  return 0;
}

static int MimeMultipartAlternative_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  MimeMultipart* mult = &Alt(obj)->multipart;
  // Read before the superclass call, so that it reflects the state in which the input actually
  // stopped.
  bool inPart = mult->state == MimeMultipartPartLine || mult->state == MimeMultipartPartFirstLine;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  if (!abort_p && inPart && mult->held_newline && Alt(obj)->buffered_hdrs) {
    // No terminator came: the last line end is the part's.
    mult->held_newline = false;
    status = MimePartBufferWrite(Alt(obj)->part_buffer, "\n", 1);
    if (status < 0) return status;
  }
  MimeDisplayOptions* opt = obj->options;
  // An aborted parse shows nothing; the candidate is just dropped by the Cleanup below.
  if (Alt(obj)->buffered_hdrs && !abort_p && !(opt && opt->format_out == nsMimeOutput_nsMimeMessageAttach)) {
    status = DisplayCachedPart(obj);
    if (status < 0) return status;  // finalize frees what is held
  }
  Cleanup(obj);
  return status;
}

static int MimeMultipartAlternativeClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartClass* mclass = reinterpret_cast<MimeMultipartClass*>(oclass);
  oclass->initialize = MimeMultipartAlternative_initialize;
  oclass->finalize = MimeMultipartAlternative_finalize;
  oclass->parse_eof = MimeMultipartAlternative_parse_eof;
  mclass->create_child = MimeMultipartAlternative_create_child;
  mclass->close_child = MimeMultipartAlternative_close_child;
  mclass->parse_child_line = MimeMultipartAlternative_parse_child_line;
  return 0;
}

MimeMultipartAlternativeClass mimeMultipartAlternativeClass = {
    {{{"MimeMultipartAlternative", sizeof(MimeMultipartAlternative), &mimeMultipartClass.container.object,
       MimeMultipartAlternativeClassInitialize}}}};
