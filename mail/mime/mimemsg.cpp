// Messages: the root of every parse and every attached message.
#include "mimemsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mimebridge.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimeopts.h"
#include "mimestrings.h"
#include "nsMsgUtils.h"
#include "nsStringAPI.h"

// Reads one message: header lines go into msg->hdrs until the blank line, then a single body child
// is created from the content type and takes the later lines. The step between the two is
// MimeMessage_close_headers, which also writes the headers and announces the body to the emitter;
// parse_eof forces that step if no blank line came. A message is "outer" when obj->headers is
// null, so that no part encloses it. The options in opt are shared state, and several of them are
// changed on the way.
#define SUPER (&mimeContainerClass.object)

static int MimeMessage_initialize(MimeObject* object) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(object);
  msg->grabSubject = false;
  msg->bodyLength = 0;
  return SUPER->initialize(object);
}

// The container is finalized first, so the headers the body child was created from outlive that
// step.
static void MimeMessage_finalize(MimeObject* object) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(object);
  SUPER->finalize(object);
  MimeHeaders_free(msg->hdrs);
  msg->hdrs = nullptr;
}

static int MimeMessage_parse_begin(MimeObject* obj) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(obj);
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  if (obj->parent) msg->grabSubject = true;
  // Header lines may come in pieces too: the block keeps what fits.
  obj->line_pieces.bound = MimeLinePieceBytes();
  // A separator precedes every message; a header block suppresses it.
  return MimeObject_write_separator(obj);
}

// A message holds at most one child; a second is an error. When a message that is not multipart is
// decomposed, the receiving file is opened here, before a body line arrives, and a failure to open
// it leaves the child unattached.
static int MimeMessage_add_child(MimeObject* parent, MimeObject* child) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(parent);
  if (!parent || !child || cont->nchildren > 0) return MIME_ERROR;
  MimeDisplayOptions* opt = parent->options;
  if (opt && opt->decompose_file_p && !opt->is_multipart_msg && opt->decompose_file_init_fn) {
    int status = opt->decompose_file_init_fn(opt->stream_closure, reinterpret_cast<MimeMessage*>(parent)->hdrs);
    if (status < 0) return status;
  }
  return mimeContainerClass.add_child(parent, child);
}

// Tries the charset parameter, then X-Sun-Charset, then falls back to ISO-8859-1. The caller frees
// the result.
char* mime_message_charset(MimeMessage* msg) {
  char* cs = nullptr;
  if (char* ct = MimeHeaders_get(msg->hdrs, HEADER_CONTENT_TYPE, false, false)) {
    cs = MimeHeaders_get_parameter(ct, HEADER_PARM_CHARSET, nullptr, nullptr,
                                   reinterpret_cast<MimeObject*>(msg)->options);
    free(ct);
  }
  if (!cs) cs = MimeHeaders_get(msg->hdrs, "X-Sun-Charset", false, false);
  if (!cs) cs = mime_strdup("ISO-8859-1");
  return cs;
}

static bool IsPlainCharset(const char* cs) { return !strcasecmp(cs, "US-ASCII") || !strcasecmp(cs, "ISO-8859-1"); }

static char* PartialFooter(const char* url, void* closure, MimeHeaders* headers);

// Hands the header block to the emitter between a start and an end call. A root shown without
// headers writes none, but still reports a charset other than the two plain ones.
static int MimeMessage_write_headers_html(MimeObject* obj) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(obj);
  MimeDisplayOptions* opt = obj->options;
  if (!opt || !opt->output_fn) return 0;
  char* mailCharset = mime_message_charset(msg);
  int status = 0;
  if (opt->headers == MimeHeadersNone && opt->state && opt->state->root == obj) {
    if (!IsPlainCharset(mailCharset)) mimeEmitterUpdateCharacterSet(opt, mailCharset);
    free(mailCharset);
    return 0;
  }
  if (opt->state && !opt->state->first_data_written_p) {
    status = MimeObject_output_init(obj, "text/html");
    if (status < 0) {
      mimeEmitterEndHeader(opt);
      free(mailCharset);
      return status;
    }
  }
  bool outer = !obj->headers;
  // An attached message also counts as outer when it is itself the part being shown, as with
  // part_to_load "1.2" and the address "1.2".
  if (!outer && opt->part_to_load && opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay) {
    char* id = mime_part_address(obj);
    outer = id && !strcmp(id, opt->part_to_load);
    free(id);
  }
  char* msgID = MimeHeaders_get(msg->hdrs, HEADER_MESSAGE_ID, false, false);
  mimeEmitterStartHeader(opt, outer, opt->headers == MimeHeadersOnly, msgID, mailCharset);
  free(msgID);
  // The message's charset becomes the default before its headers are written, unless an override
  // is set. opt owns the string, so the old one is freed.
  if (!IsPlainCharset(mailCharset) && !opt->override_charset &&
      (!opt->default_charset || strcasecmp(mailCharset, opt->default_charset))) {
    free(opt->default_charset);
    opt->default_charset = mime_strdup(mailCharset);
  }
  free(mailCharset);
  status = MimeHeaders_write_all_headers(msg->hdrs, opt, false);
  if (status < 0) {
    mimeEmitterEndHeader(opt);
    return status;
  }
  mimeEmitterEndHeader(opt);
  return 0;
}

// Runs at the blank line, real or supplied by parse_eof. The order matters: is_multipart_msg must
// be set before add_child, which reads it to decide whether to open a file.
static int MimeMessage_close_headers(MimeObject* obj) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(obj);
  MimeDisplayOptions* opt = obj->options;
  bool outer = !obj->headers;
  int status = 0;
  if (outer && opt && (opt->decompose_file_p || opt->caller_need_root_headers) && opt->decompose_headers_info_fn) {
    if (opt->decrypt_p && !mime_crypto_object_p(msg->hdrs, false)) opt->decrypt_p = false;
    // With caller_need_root_headers only the root's headers are reported; without it, those of an
    // outer message being decomposed.
    if (!opt->caller_need_root_headers || (opt->state && opt->state->root == obj)) {
      status = opt->decompose_headers_info_fn(opt->stream_closure, msg->hdrs);
      if (status < 0) return status;
    }
  }
  // Parameters never belong to the type, with or without MIME-Version:
  // "multipart/digest; boundary=x" is a digest either way.
  char* ct = MimeHeaders_get(msg->hdrs, HEADER_CONTENT_TYPE, true, false);
  char* mv = MimeHeaders_get(msg->hdrs, HEADER_MIME_VERSION, false, false);
  // MIME-Version without a type means plain text. With neither header ct stays null, and the
  // choice is left to mime_create_child.
  if (mv && !ct) ct = mime_strdup("text/plain");
  free(mv);
  if (obj->output_p && opt && opt->decrypt_p && !mime_crypto_object_p(msg->hdrs, false)) opt->decrypt_p = false;
  if (obj->output_p && opt && opt->write_html_p) {
    // opt is shared, so once an attached message is met the citation style is gone for what
    // follows too.
    if (opt->headers == MimeHeadersCitation && !outer) opt->headers = MimeHeadersSome;
    status = MimeMessage_write_headers_html(obj);
    if (status < 0) {
      free(ct);
      return status;
    }
  } else if (obj->output_p && opt) {
    status = MimeObject_write(obj, "", 0, false);
    if (status >= 0) status = MimeHeaders_write_raw_headers(msg->hdrs, opt, opt->decrypt_p);
    if (status < 0) {
      free(ct);
      return status;
    }
  }
  if (outer && obj->output_p) MimeHeaders_do_unix_display_hook_hack(msg->hdrs);
  if (opt && opt->state) opt->state->separator_suppressed_p = true;
  if (outer && opt && opt->decompose_file_p && ct && strcasestr(ct, "multipart/")) opt->is_multipart_msg = true;

  bool skipped = false;
  MimeObject* body = mime_create_child(obj, ct, msg->hdrs, opt, &skipped);
  free(ct);
  // A child skipped at the part limit is no failure: the message stays without one, and parse_line
  // drops the body lines.
  if (!body) return skipped ? 0 : MIME_OUT_OF_MEMORY;
  status = reinterpret_cast<MimeContainerClass*>(obj->clazz)->add_child(obj, body);
  if (status < 0) {
    mime_free(body);
    return status;
  }
  status = body->clazz->parse_begin(body);
  if (status < 0) return status;

  if (outer && opt && (!opt->part_to_load || opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay)) {
    char* msgID = MimeHeaders_get(msg->hdrs, HEADER_MESSAGE_ID, false, false);
    mimeEmitterStartBody(opt, opt->headers == MimeHeadersNone, msgID, opt->force_user_charset ? nullptr : "UTF-8");
    free(msgID);
    if (char* xms = MimeHeaders_get(msg->hdrs, "X-Divovid-Status", false, false)) {
      unsigned long flags = 0;
      char c;
      // The count must be exactly 1, a lone hex number: "0401" passes and has bit 0x400 set, while
      // "0400 x" scans as 2 and is ignored.
      if (sscanf(xms, " %lx %c", &flags, &c) == 1 && (flags & 0x400)) {
        opt->html_closure = obj;
        opt->generate_footer_html_fn = PartialFooter;
      }
      free(xms);
    }
  }
  return 0;
}

// Before the blank line a line goes to the header parser, after it to the body. Long lines may
// come in pieces: with rest set, the piece does not begin its line, so it is taken neither for a
// Subject header nor for the blank line.
static int MimeMessage_parse_line(const char* aLine, int32_t aLength, MimeObject* obj) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(obj);
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  if (!aLine || aLength <= 0) return MIME_ERROR;
  // The first Subject of an attached message is copied, without its line end, to the headers of
  // the part that holds it; one already set is kept.
  if (msg->grabSubject && obj->parent && obj->headers && !obj->headers->munged_subject && aLength >= 9 &&
      !obj->line_pieces.rest && !strncasecmp(aLine, "Subject: ", 9)) {
    const char* s = aLine + 9;
    const char* e = s;
    while (e < aLine + aLength && *e != '\r' && *e != '\n') ++e;
    obj->headers->munged_subject = mime_strndup(s, e - s);
  }
  MimeDisplayOptions* opt = obj->options;
  if (msg->hdrs && msg->hdrs->done_p) {
    if (cont->nchildren == 0) return 0;  // the body was skipped at the part limit
    MimeObject* kid = cont->children[0];
    msg->bodyLength += aLength;
    // A piece of a long line ends no line: no line end is added to it.
    bool nl = aLine[aLength - 1] == '\r' || aLine[aLength - 1] == '\n' || obj->line_pieces.more;
    // The class walk comes last: most lines are no part being written out.
    if (opt && opt->decompose_file_p && !opt->is_multipart_msg && opt->decompose_file_output_fn && !opt->decrypt_p &&
        !mime_typep(kid, &mimeMessageClass.container.object)) {
      // The raw body line goes straight to the file, and the child does not see it.
      int status = opt->decompose_file_output_fn(aLine, aLength, opt->stream_closure);
      if (status >= 0 && !nl) status = opt->decompose_file_output_fn("\n", 1, opt->stream_closure);
      return status;
    }
    if (nl) return kid->clazz->parse_buffer(aLine, aLength, kid);
    std::string line(aLine, aLength);
    line += '\n';
    return kid->clazz->parse_buffer(line.data(), static_cast<int32_t>(line.size()), kid);
  }
  if (!msg->hdrs) {
    msg->hdrs = MimeHeaders_new();
    if (!msg->hdrs) return MIME_OUT_OF_MEMORY;
  }
  // Header lines that come after the outer headers are part of the file's content, so they are
  // written out as well as parsed.
  if (opt && opt->decompose_file_p && opt->done_parsing_outer_headers && !opt->is_multipart_msg &&
      opt->decompose_file_output_fn) {
    int status = opt->decompose_file_output_fn(aLine, aLength, opt->stream_closure);
    if (status < 0) return status;
  }
  int status = MimeHeaders_parse_line(aLine, aLength, msg->hdrs, &obj->line_pieces);
  if (status < 0) return status;
  if (!obj->line_pieces.rest && (*aLine == '\r' || *aLine == '\n')) {
    return MimeMessage_close_headers(obj);
  }
  return 0;
}

static int MimeMessage_parse_eof(MimeObject* obj, bool abort_p) {
  MimeMessage* msg = reinterpret_cast<MimeMessage*>(obj);
  if (obj->closed_p) return 0;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  bool outer = !obj->headers;
  if (!abort_p && (!msg->hdrs || !msg->hdrs->done_p)) {
    // A message without a blank line still gets its body (empty).
    obj->closed_p = false;
    // The made-up blank line ends the header block and creates the child. The container's
    // parse_eof has already run by then, so the child is closed here by hand. closed_p is set
    // again before an error is returned.
    status = MimeMessage_parse_line("\n", 1, obj);
    MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
    if (cont->nchildren > 0) cont->children[0]->clazz->parse_eof(cont->children[0], false);
    obj->closed_p = true;
    if (status < 0) return status;
  }
  MimeDisplayOptions* opt = obj->options;
  if (outer && opt && opt->write_html_p) {
    if (opt->generate_footer_html_fn && opt->stream_closure) {
      MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(opt->stream_closure);
      if (char* html = opt->generate_footer_html_fn(msd->orig_url_name, opt->html_closure, msg->hdrs)) {
        status = MimeObject_write(obj, html, static_cast<int32_t>(strlen(html)), true);
        free(html);
        if (status < 0) return status;
      }
    }
    if (!((opt->part_to_load && opt->format_out != nsMimeOutput_nsMimeMessageBodyDisplay) ||
          opt->headers == MimeHeadersOnly))
      mimeEmitterEndBody(opt);
  }
  if (opt && opt->decompose_file_p && opt->done_parsing_outer_headers && !opt->is_multipart_msg &&
      opt->decompose_file_close_fn) {
    status = opt->decompose_file_close_fn(opt->stream_closure);
    if (status < 0) return status;
  }
  if (!outer && !abort_p) MimeObject_write_separator(obj);
  return 0;
}

// Turns the display URL into the footer's URL and puts it between the second and third strings.
// parse_eof frees the result; null means no footer.
static char* PartialFooter(const char* url, void* closure, MimeHeaders*) {
  MimeMessage* msg = static_cast<MimeMessage*>(closure);
  if (!msg || !url) return nullptr;
  std::string u = url;
  size_t p = u.find("mailbox-message");
  // Cuts the 8 characters after "mailbox"; below, the "#" becomes a query. A URL that starts
  // "mailbox-message" and ends "#42" then starts "mailbox" and ends "?number=42".
  if (p != std::string::npos) u.erase(p + 7, 8);
  p = u.find('#');
  if (p != std::string::npos) u.replace(p, 1, "?number=");
  std::string msgId;
  if (char* id = MimeHeaders_get(msg->hdrs, HEADER_MESSAGE_ID, false, false)) {
    // The id goes in without its brackets: "<id1>" gives "id1", and an id with no ">" is taken to
    // its end.
    const char* s = strchr(id, '<');
    s = s ? s + 1 : id;
    const char* e = strchr(s, '>');
    msgId.assign(s, e ? e - s : strlen(s));
    free(id);
  }
  // A body of one byte or none, such as a lone line end, counts as nothing received and selects
  // the other set of strings.
  bool got = msg->bodyLength > 1;
  char* t1 = MimeGetStringByID(got ? 1037 : 1042);
  char* t2 = MimeGetStringByID(got ? 1038 : 1043);
  char* t3 = MimeGetStringByID(got ? 1039 : 1044);
  std::string html = std::string(t1) + t2 + u;
  nsAutoCString escaped;
  MsgEscapeString(nsDependentCString(msgId.c_str()), 4, escaped);
  html += "&messageid=";
  html += escaped.get();
  if (char* uidl = MimeHeaders_get(msg->hdrs, "X-UIDL", false, false)) {
    nsAutoCString e2;
    MsgEscapeString(nsDependentCString(uidl), 1, e2);
    html += "&uidl=";
    html += e2.get();
    free(uidl);
  }
  html += t3;
  free(t1);
  free(t2);
  free(t3);
  return mime_strdup(html.c_str());
}

static int MimeMessageClassInitialize(MimeObjectClass* oclass) {
  oclass->initialize = MimeMessage_initialize;
  oclass->finalize = MimeMessage_finalize;
  oclass->parse_begin = MimeMessage_parse_begin;
  oclass->parse_line = MimeMessage_parse_line;
  oclass->parse_eof = MimeMessage_parse_eof;
  reinterpret_cast<MimeContainerClass*>(oclass)->add_child = MimeMessage_add_child;
  return 0;
}

MimeMessageClass mimeMessageClass = {
    {{"MimeMessage", sizeof(MimeMessage), &mimeContainerClass.object, MimeMessageClassInitialize}}};
