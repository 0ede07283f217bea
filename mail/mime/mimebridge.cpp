/*
 * Connects the MIME parser to its consumers: a display stream takes raw message bytes, feeds them
 * to a message object tree and sends the output to an emitter. Creation fills in the display
 * options from the output format, preferences and URL; writes then parse, and completing or
 * aborting ends the parse and frees the stream's data. After a complete parse the tree is walked
 * for attachments, which are reported to the emitter. The same stream can load a set of parts into
 * a caller's sink, by replacing its output functions before the first write. MimeDisplayStreamData
 * is the state shared by these steps, reached through the options' stream_closure.
 */
#include "mimebridge.h"

#include "mimeimg.h"

#include "mimeopts.h"
#include "mozITXTToHTMLConv.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIPrefBranch.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"

#include <cstdlib>

MimeDisplayOptions::MimeDisplayOptions() = default;

// The options own just these three malloc'd strings. Pointers such as url and stream_closure are
// borrowed from the stream data and must not be freed here.
MimeDisplayOptions::~MimeDisplayOptions() {
  free(part_to_load);
  free(default_charset);
  free(charsetForCachedInputDecoder);
}

// The emitter of the options' stream, or null when the call must not
// reach it; *rv tells the caller what to return then.
static nsIMimeEmitter* GetEmitter(MimeDisplayOptions* opt, nsresult* rv) {
  *rv = NS_ERROR_FAILURE;
  // For drafts and templates the result is NS_OK with no emitter, so the mimeEmitter functions
  // report success without doing anything. For other formats a missing emitter is reported as
  // NS_ERROR_FAILURE.
  if (opt && (opt->format_out == nsMimeOutput_nsMimeMessageDraftOrTemplate ||
              opt->format_out == nsMimeOutput_nsMimeMessageEditorTemplate)) {
    *rv = NS_OK;
    return nullptr;
  }
  MimeDisplayStreamData* msd = opt ? static_cast<MimeDisplayStreamData*>(opt->stream_closure) : nullptr;
  return msd ? msd->output_emitter : nullptr;
}

// Forms the whole body of a wrapper: it declares locals, needs a parameter named opt and returns
// on both paths. The arguments of the emitter call are not evaluated when there is no emitter.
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

// ---- the display stream

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mimecont.h"
#include "mimeeobj.h"
#include "mimehdrs.h"
#include "mimecharset.h"
#include "mimei.h"
#include "mimemsg.h"
#include "mimemult.h"
#include "mimestrings.h"
#include "mimesvc.h"
#include "nsComponentManagerUtils.h"
#include "nsIMIMEService.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsMimeBaseEmitter.h"
#include "nsMimeStreamConverter.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsIMsgDBHdr.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"

// Refuses output with -1 when the stream has no converter. MimeLoadParts creates its stream
// without one, which is why it clears this hook.
static int mime_output_init_fn(const char*, const char*, const char*, const char*, const char*, void* stream_closure) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream_closure);
  return msd && msd->self ? 0 : -1;
}

// Output hook of a display stream; the converter hears of output through FirstCall before the
// bytes reach the emitter. With a converter but no emitter the bytes are dropped and 0 is
// returned; with neither it is an error. Otherwise the result is the count the emitter reported,
// which stays 0 if it sets none.
static int mime_output_fn(const char* buf, int32_t size, void* stream_closure) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream_closure);
  if (!msd || (!msd->self && !msd->output_emitter)) return -1;
  if (msd->self) msd->self->FirstCall();
  if (!msd->output_emitter) return 0;
  uint32_t written = 0;
  MimeDisplayOptions* opt = msd->options;
  // A single part fetched by number goes out through Write, as it is not the body of a displayed
  // message. Body display uses WriteBody even when a part is selected.
  if (!opt->part_to_load || opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay)
    msd->output_emitter->WriteBody(buf, static_cast<uint32_t>(size), &written);
  else
    msd->output_emitter->Write(buf, static_cast<uint32_t>(size), &written);
  return static_cast<int>(written);
}

// Releases a stream's data at any stage of its construction, since fields not yet set are still
// zero from calloc. The object tree goes first because its objects point to the options. The
// options are a C++ object and need delete, while the structure itself came from calloc and needs
// free.
static void FreeStreamData(MimeDisplayStreamData* msd) {
  if (!msd) return;
  if (msd->obj) mime_free(msd->obj);
  msd->obj = nullptr;
  delete msd->options;
  MimeHeaders_free(msd->headers);
  free(msd->url_name);
  free(msd->orig_url_name);
  NS_IF_RELEASE(msd->output_emitter);
  NS_IF_RELEASE(msd->channel);
  free(msd);
}

static int mime_display_stream_write(nsMIMESession* stream, const char* buf, int32_t size) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream->data_object);
  MimeObject* obj = msd ? msd->obj : nullptr;
  if (!obj) return -1;
  // The channel's URL is examined once, before the first bytes are parsed. GenerateAttachmentData
  // later reads missing_parts to choose between IMAP part addresses and ordinary part URLs.
  if (msd->firstCheck) {
    msd->firstCheck = false;
    // An IMAP message fetched with parts left out: its attachments are
    // addressed by their IMAP part numbers so each can be fetched later.
    nsCOMPtr<nsIURI> uri;
    if (msd->channel) msd->channel->GetURI(getter_AddRefs(uri));
    if (nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(uri)) {
      nsImapContentModifiedType modified = nsImapContentModifiedTypes::IMAP_CONTENT_NOT_MODIFIED;
      imapUrl->GetContentModified(&modified);
      if (modified != nsImapContentModifiedTypes::IMAP_CONTENT_NOT_MODIFIED && msd->options)
        msd->options->missing_parts = true;
    }
  }
  return obj->clazz->parse_buffer(buf, size, obj);
}

// Ends the parse, reports the attachments and frees the data. The stream structure itself survives
// and must still go to mime_bridge_destroy_stream.
static void mime_display_stream_complete(nsMIMESession* stream) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream->data_object);
  if (!msd) return;
  MimeObject* obj = msd->obj;
  if (obj) {
    // When just the headers were wanted, the body is closed as an aborted parse. A failing
    // parse_eof also makes parse_end run in its abort form.
    bool abort_p = msd->options && msd->options->headers == MimeHeadersOnly;
    int status = obj->clazz->parse_eof(obj, abort_p);
    obj->clazz->parse_end(obj, status < 0 || abort_p);
    MimeDisplayOptions* opt = msd->options;
    // The list is built after parse_end, when the tree has all its children, and before the tree
    // is freed. A load of one part reports no list, except in body display. If the list cannot be
    // built, the emitter is told nothing about attachments.
    if (!opt->part_to_load || opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay) {
      std::vector<MimeAttachmentData> list;
      if (NS_SUCCEEDED(MimeGetAttachmentList(obj, msd->url_name, list))) NotifyEmittersOfAttachmentList(opt, list);
    }
  }
  // Clearing data_object first keeps mime_bridge_destroy_stream from calling abort on data that is
  // already freed.
  stream->data_object = nullptr;
  FreeStreamData(msd);
}

// Ends the parse without reporting attachments. The closed_p and parsed_p tests keep parse_eof and
// parse_end from running a second time on an object that has already been through them.
static void mime_display_stream_abort(nsMIMESession* stream, int status) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream->data_object);
  if (!msd) return;
  if (MimeObject* obj = msd->obj) {
    if (!obj->closed_p) obj->clazz->parse_eof(obj, true);
    if (!obj->parsed_p) obj->clazz->parse_end(obj, true);
  }
  (void)status;
  stream->data_object = nullptr;
  FreeStreamData(msd);
}

// Accepts a stream in any state: data still attached means neither complete nor abort has run, so
// abort releases it here. After either of them just the structure is left to free.
void mime_bridge_destroy_stream(nsMIMESession* stream) {
  if (!stream) return;
  if (stream->data_object && stream->abort) stream->abort(stream, -1);
  free(stream);
}

// Replaces the URL used for the attachment list. The copy is made before the old string is freed,
// so running out of memory leaves the stream unchanged. The options' url borrows this string and
// has to be pointed at the new copy.
nsresult mimeSetNewURL(nsMIMESession* stream, const char* url) {
  if (!stream || !stream->data_object || !url || !*url) return NS_ERROR_FAILURE;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream->data_object);
  char* copy = mime_strdup(url);
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  free(msd->url_name);
  msd->url_name = copy;
  if (msd->options) msd->options->url = msd->url_name;
  return NS_OK;
}

// Builds a stream ready for put_block, or returns null with everything acquired so far released.
// The emitter and channel are reference-counted for the life of the stream, while the converter is
// held as a plain pointer and has to outlive it. The order matters: format defaults, then
// preferences, then URL options, then the hooks, and parse_begin last, once the object can see
// complete options.
nsMIMESession* mime_bridge_create_display_stream(nsIMimeEmitter* newEmitter, nsMimeStreamConverter* newPluginObj2,
                                                 const char* aSpec, nsMimeOutputType format_out, uint32_t whattodo,
                                                 nsIChannel* aChannel) {
  if (!aSpec) return nullptr;
  // The zero fill is what lets FreeStreamData be used on every failure after the URL copy.
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(calloc(1, sizeof(MimeDisplayStreamData)));
  if (!msd) return nullptr;
  if (!(msd->url_name = mime_strdup(aSpec))) {
    free(msd);
    return nullptr;
  }
  msd->output_emitter = newEmitter;
  NS_IF_ADDREF(msd->output_emitter);
  msd->firstCheck = true;
  msd->channel = aChannel;
  NS_IF_ADDREF(msd->channel);
  msd->format_out = format_out;
  msd->self = newPluginObj2;
  msd->options = new MimeDisplayOptions();
  MimeDisplayOptions* opt = msd->options;
  opt->format_out = format_out;
  opt->m_prefBranch = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!opt->m_prefBranch) {
    FreeStreamData(msd);
    return nullptr;
  }
  opt->headers = MimeHeadersAll;
  opt->write_html_p = true;
  // These are starting values that depend on the format alone. The URL is parsed further down and
  // may change options set here, such as the headers mode.
  switch (format_out) {
    case nsMimeOutput_nsMimeMessageSplitDisplay:
    case nsMimeOutput_nsMimeMessageHeaderDisplay:
    case nsMimeOutput_nsMimeMessageBodyDisplay:
      opt->fancy_headers_p = opt->output_vcard_buttons_p = opt->fancy_links_p = true;
      break;
    case nsMimeOutput_nsMimeMessageSaveAs:
    case nsMimeOutput_nsMimeMessagePrintOutput:
    case nsMimeOutput_nsMimeMessageQuoting:
      opt->fancy_headers_p = opt->fancy_links_p = true;
      break;
    case nsMimeOutput_nsMimeMessageBodyQuoting:
      opt->headers = MimeHeadersNone;
      break;
    case nsMimeOutput_nsMimeMessageDecrypt:
      opt->decrypt_p = true;
      opt->write_html_p = false;
      break;
    case nsMimeOutput_nsMimeMessageAttach:
      opt->write_html_p = false;
      break;
    default:
      break;
  }
  // The value put in b before each call and the test on the result together fix what an unreadable
  // preference means. Here failure gives true: long lines are wrapped.
  PRBool b = true;
  opt->wrap_long_lines_p = NS_FAILED(opt->m_prefBranch->GetBoolPref("mail.wrap_long_lines", &b)) || b;
  b = true;
  // The preference has the opposite sense to the option. Reading true, or failing to read, gives
  // fixed width (false); just a successful read of false gives variable width.
  opt->variable_width_plaintext_p = !(NS_FAILED(opt->m_prefBranch->GetBoolPref("mail.fixed_width_messages", &b)) || b);
  b = false;
  // Failure counts as false here, so a user charset is forced only by a preference that was read
  // and is true. Inline attachments below work the other way and stay on unless switched off.
  opt->force_user_charset = NS_SUCCEEDED(opt->m_prefBranch->GetBoolPref("mail.force_user_charset", &b)) && b;
  b = true;
  opt->show_attachment_inline_p = NS_FAILED(opt->m_prefBranch->GetBoolPref("mail.inline_attachments", &b)) || b;
  // Only quoting reads whether attachments are quoted inline.
  if (format_out == nsMimeOutput_nsMimeMessageQuoting || format_out == nsMimeOutput_nsMimeMessageBodyQuoting) {
    b = false;
    opt->quote_attachment_inline_p = NS_SUCCEEDED(opt->m_prefBranch->GetBoolPref("mail.reply_quote_inline", &b)) && b;
  }

  if (mime_parse_url_options(msd->url_name, opt) < 0) {
    FreeStreamData(msd);
    return nullptr;
  }
  // The micro headers mode is kept for news: and snews: URLs alone; with other URLs it becomes
  // MimeHeadersMicroPlus. This has to follow the URL parsing, which can set the mode.
  if (opt->headers == MimeHeadersMicro && strncmp(msd->url_name, "news:", 5) && strncmp(msd->url_name, "snews:", 6))
    opt->headers = MimeHeadersMicroPlus;
  // Borrowed from the stream data, not copied, so mimeSetNewURL must keep the two pointers the
  // same.
  opt->url = msd->url_name;
  opt->output_init_fn = mime_output_init_fn;
  opt->output_fn = mime_output_fn;
  opt->whattodo = whattodo;
  opt->rfc1522_conversion_p = true;
  opt->file_type_fn = MimeGetFileType;
  MimeInstallImageHooks(opt);
  opt->charset_conversion_fn = MIME_ConvertCharset;
  opt->stream_closure = msd;
  // part_to_load comes from the URL, so this cannot move up to the format switch. A fetched part
  // is output as it is, without HTML made around it, unless it is being shown as a body.
  if (opt->part_to_load && format_out != nsMimeOutput_nsMimeMessageBodyDisplay) opt->write_html_p = false;

  MimeObject* obj = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  if (!obj) {
    FreeStreamData(msd);
    return nullptr;
  }
  obj->options = opt;
  // Stored before parse_begin so that FreeStreamData also frees the object when parse_begin fails.
  msd->obj = obj;
  if (obj->clazz->parse_begin(obj) < 0) {
    FreeStreamData(msd);
    return nullptr;
  }
  nsMIMESession* stream = static_cast<nsMIMESession*>(calloc(1, sizeof(nsMIMESession)));
  if (!stream) {
    FreeStreamData(msd);
    return nullptr;
  }
  stream->name = "MIME Conversion Stream";
  stream->put_block = mime_display_stream_write;
  stream->complete = mime_display_stream_complete;
  stream->abort = mime_display_stream_abort;
  stream->data_object = msd;
  return stream;
}

// ---- loading parts

bool MimePartLoadSelects(MimeDisplayOptions* opt, MimeObject* obj, const char* id) {
  MimePartLoad* load = opt ? opt->part_load : nullptr;
  if (!load || !id) return false;
  // The outermost part of the list that is the object or holds it: a
  // part inside another is that one's output.
  std::vector<MimeObject*> chain;  // the object, then its ancestors
  // The limit bounds the walk up the parents. If the prefix reaches further up than the chain
  // does, the object itself stands in for the part.
  for (MimeObject* o = obj; o && chain.size() <= static_cast<size_t>(kMimeMaxNestingDepth) + 1; o = o->parent)
    chain.push_back(o);
  const std::string number = id;
  size_t components = 1 + static_cast<size_t>(std::count(number.begin(), number.end(), '.'));
  size_t depth = 0;  // components of the prefix
  for (size_t end = 0; end != std::string::npos && end < number.size() + 1;) {
    size_t dot = number.find('.', end);
    size_t len = dot == std::string::npos ? number.size() : dot;
    ++depth;
    auto it = load->index.find(number.substr(0, len));
    if (it != load->index.end()) {
      size_t i = it->second;
      size_t up = components - depth;
      MimeObject* part = up < chain.size() ? chain[up] : obj;
      // The first object seen of a part marks it as begun; later objects of the same part just
      // make it current again. Counting each part once is what lets PartsLoaded compare begun with
      // the size of the index.
      if (!load->found[i]) {
        load->found[i] = true;
        ++load->begun;
        load->last = part;
        // Each part starts as a load of it alone does, before any output:
        // no separator from the part before.
        if (opt->state) {
          opt->state->separator_queued_p = false;
          opt->state->separator_suppressed_p = true;
        }
      }
      load->current = i;
      return true;
    }
    if (dot == std::string::npos) break;
    end = dot + 1;
  }
  return false;
}

// Whether every part of the load has begun and the last has ended: what
// follows in the message can be left unread.
static bool PartsLoaded(MimePartLoad* load) {
  return !load->index.empty() && load->begun == load->index.size() && load->last && load->last->closed_p;
}

namespace {
// Closure for PartLoadWrite. It lives on the stack of MimeLoadParts, which destroys the stream
// before returning.
struct PartLoadOutput {
  MimePartLoad* load;
  MimePartSink sink;
  void* closure;
};
}  // namespace

// Passes output to the sink with the position of the current part in the caller's list. Output is
// swallowed but reported as written while no part is current, so parsing goes on. A negative
// result from the sink is handed back to the parser.
static int PartLoadWrite(const char* buf, int32_t size, void* closure) {
  PartLoadOutput* out = static_cast<PartLoadOutput*>(closure);
  if (out->load->current >= out->load->parts.size()) return size;  // no part of the list has begun
  int status = out->sink(out->load->current, buf, size, out->closure);
  return status < 0 ? status : size;
}

// A part number as a part URL gives it to the display.
static std::string DisplayPartNumber(const std::string& part) {
  if (part.find('.') != std::string::npos) return part;
  MimeDisplayOptions scratch;
  const std::string url = "x?part=" + part;
  if (mime_parse_url_options(url.c_str(), &scratch) < 0 || !scratch.part_to_load) return part;
  return scratch.part_to_load;
}

// Reads the message once and delivers all requested parts to the sink, stopping early when the
// last has ended. aFound has one entry per requested part. A part that is not in the message is
// not an error: the result is NS_OK and its entry stays false.
nsresult MimeLoadParts(const char* aSpec, nsIInputStream* aStream, const std::vector<std::string>& aParts,
                       MimePartSink aSink, void* aClosure, std::vector<bool>& aFound) {
  aFound.assign(aParts.size(), false);
  if (!aSpec || !aStream || !aSink) return NS_ERROR_NULL_POINTER;
  if (aParts.empty()) return NS_OK;
  MimePartLoad load;
  std::string first;
  for (const std::string& p : aParts) {
    // Digits and dots only: anything else is no part, and never reaches
    // the URL where it could add options.
    if (!p.empty() && p.find_first_not_of("0123456789.") == std::string::npos) {
      // Emplace keeps the first entry, so output for a repeated number goes to its first position
      // in the list. Every part is still added to parts below, valid or not, so that indexes match
      // those of aParts.
      load.index.emplace(DisplayPartNumber(p), load.parts.size());
      if (first.empty()) first = p;
    }
    load.parts.push_back(p);
  }
  load.found.assign(aParts.size(), false);
  // With no well-formed number there is nothing to look for, so the stream is not read at all.
  if (first.empty()) return NS_OK;
  // A part URL: the objects are made as for a part being fetched.
  std::string spec = std::string(aSpec) + (strchr(aSpec, '?') ? "&part=" : "?part=") + first;
  nsMIMESession* stream = mime_bridge_create_display_stream(nullptr, nullptr, spec.c_str(),
                                                            nsMimeOutput_nsMimeMessageRaw, 0, nullptr);
  if (!stream) return NS_ERROR_OUT_OF_MEMORY;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream->data_object);
  PartLoadOutput output{&load, aSink, aClosure};
  // Must be in place before the first put_block. The stock output function would fail every write
  // here, having neither converter nor emitter. stream_closure is left alone and still leads to
  // the stream data.
  msd->options->part_load = &load;
  msd->options->output_init_fn = nullptr;  // no converter to start
  msd->options->output_fn = PartLoadWrite;
  msd->options->output_closure = &output;
  nsresult rv = NS_OK;
  std::vector<char> buf(64 * 1024);
  // The test comes before each read, so nothing more is taken from the input once all parts are
  // done. Up to 65536 bytes are parsed at a time, so the input may have been read somewhat past
  // the end of the last part.
  while (!PartsLoaded(&load)) {
    uint32_t n = 0;
    rv = aStream->Read(buf.data(), static_cast<uint32_t>(buf.size()), &n);
    if (rv == NS_BASE_STREAM_CLOSED) rv = NS_OK;  // the end, as a read of nothing is
    if (NS_FAILED(rv) || n == 0) break;
    if (stream->put_block(stream, buf.data(), static_cast<int32_t>(n)) < 0) {
      rv = NS_ERROR_FAILURE;
      break;
    }
  }
  // Stopping early also counts as success and takes the normal end of parsing. Both branches free
  // the stream data, including the options that point to load and output, so destroying the stream
  // afterwards frees just its structure.
  if (NS_SUCCEEDED(rv)) {
    stream->complete(stream);
  } else {
    stream->abort(stream, -1);
  }
  mime_bridge_destroy_stream(stream);
  aFound = load.found;
  return rv;
}

// ---- the attachment list

// A parameter of a header value already read, decoded as opt says;
// display keeps the service for the next one.
static std::string ValueParam(const char* value, const char* param, MimeDisplayOptions* opt,
                              MimeDisplayOptions* display) {
  std::string r;
  if (!value) return r;
  char* cs = nullptr;
  // The parameter and its charset are separate allocations and both are freed here. If decoding
  // gives nothing, the undecoded text is used, and a missing parameter yields an empty string.
  char* p = MimeHeaders_get_parameter(value, param, &cs, nullptr, display);
  if (p) {
    char* decoded = mime_decode_filename(p, cs, opt);
    r = decoded ? decoded : p;
    free(decoded);
    free(p);
  }
  free(cs);
  return r;
}

static std::string Param(MimeHeaders* h, const char* header, const char* param, MimeDisplayOptions* opt) {
  char* value = h ? MimeHeaders_get(h, header, false, false) : nullptr;
  std::string r = ValueParam(value, param, opt, opt);
  free(value);
  return r;
}

static std::string HeaderValue(MimeHeaders* h, const char* name, bool strip) {
  char* v = h ? MimeHeaders_get(h, name, strip, false) : nullptr;
  std::string r = v ? v : "";
  free(v);
  return r;
}

// An external attachment URL is honoured only where detaching put it: a
// file URL on a part marked as detached. Anything else a sender wrote
// stays a part of the message.
static std::string TrustedExternalUrl(MimeObject* obj) {
  char* url = mime_external_attachment_url(obj);
  std::string r = url ? url : "";
  free(url);
  // Both the file: scheme and the header mark are required, the mark with or without a final
  // semicolon. An empty result makes GenerateAttachmentData build an ordinary part URL instead.
  if (r.empty() || strncasecmp(r.c_str(), "file:", 5)) return "";
  std::string altered = HeaderValue(obj->headers, "X-Divovid-Altered", true);
  if (strcasecmp(altered.c_str(), "AttachmentDetached") && strcasecmp(altered.c_str(), "AttachmentDetached;"))
    return "";
  return r;
}

// Fills in a name only where there is none and the type calls for one; untyped and multipart
// entries stay unnamed. A message takes its subject plus ".eml". Anything else becomes
// "attachment", with the type's primary extension if the MIME service knows one.
static void ValidateRealName(MimeAttachmentData& a, MimeHeaders* hdrs) {
  if (!a.realName.empty()) return;
  if (a.realType.empty() || !strncasecmp(a.realType.c_str(), "multipart", 9)) return;
  if (!strcasecmp(a.realType.c_str(), "message/rfc822")) {
    a.realName = hdrs && hdrs->munged_subject ? std::string(hdrs->munged_subject) + ".eml" : "ForwardedMessage.eml";
    return;
  }
  a.realName = "attachment";
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  if (mime) {
    // Parameters are cut off before the lookup: "image/png; x=y" is looked up as "image/png".
    // Without a semicolon the whole string is used.
    std::string type = a.realType.substr(0, a.realType.find(';'));
    nsAutoCString ext;
    if (NS_SUCCEEDED(mime->GetPrimaryExtension(nsDependentCString(type.c_str()), nsAutoCString(), ext)) &&
        !ext.IsEmpty())
      a.realName += std::string(".") + ext.get();
  }
}

// Describes one object under its part number. A lone body is named by
// its headers or, when it is not text, made a name; a part of a
// container without one is called by its number.
static nsresult GenerateAttachmentData(MimeObject* object, const std::string& part, const char* aMessageURL,
                                       MimeDisplayOptions* options, bool lone, std::vector<MimeAttachmentData>& list) {
  if (object->dontShowAsAttachment) return NS_OK;
  // The address source is chosen in order: an IMAP part number when parts were left out, then the
  // base URL for a part in body display, then a detached file, then a plain part URL. An IMAP
  // address is thus used even for a part marked as detached.
  char* imapPart = options->missing_parts ? mime_imap_part_address(object) : nullptr;
  MimeAttachmentData a;
  std::string url;
  if (imapPart) {
    char* u = mime_set_url_imap_part(aMessageURL, imapPart, part.c_str());
    url = u ? u : "";
    free(u);
    free(imapPart);
  } else if (options->part_to_load && options->format_out == nsMimeOutput_nsMimeMessageBodyDisplay) {
    char* base = mime_get_base_url(aMessageURL);
    char* u = base ? mime_set_url_part(base, part.c_str(), true) : nullptr;
    url = u ? u : "";
    free(u);
    free(base);
  } else {
    url = TrustedExternalUrl(object);
    if (!url.empty()) {
      a.isExternalAttachment = true;
    } else {
      char* u = mime_set_url_part(aMessageURL, part.c_str(), true);
      url = u ? u : "";
      free(u);
    }
  }
  // An empty URL at this point is treated as a failed allocation in one of the URL helpers.
  if (url.empty()) return NS_ERROR_OUT_OF_MEMORY;
  // If the message URL starts with the URL just built, the part is the one being displayed, so it
  // is not listed as its own attachment.
  if (options->format_out == nsMimeOutput_nsMimeMessageBodyDisplay &&
      !strncasecmp(aMessageURL, url.c_str(), url.size()))
    return NS_OK;
  a.realType = object->content_type ? object->content_type : "";
  a.realEncoding = object->encoding ? object->encoding : "";
  MimeHeaders* hdrs = object->headers;
  bool appleDouble = mime_typep(object, &mimeMultipartAppleDoubleClass.container.object);
  MimeContainer* cont = appleDouble ? reinterpret_cast<MimeContainer*>(object) : nullptr;
  // Names are tried in a fixed order, each source used only while the name is empty:
  // Content-Disposition, then for an AppleDouble its children, then the part's Content-Type, then
  // a made-up name.
  a.realName = Param(hdrs, HEADER_CONTENT_DISPOSITION, lone ? HEADER_PARM_NAME : HEADER_PARM_FILENAME, options);
  if (lone && a.realName.empty() && hdrs) {
    char* name = MimeHeaders_get_name(hdrs, options);
    if (name) a.realName = name;
    free(name);
  }
  for (int i = 0; a.realName.empty() && cont && i < 2 && i < cont->nchildren; ++i)
    a.realName = Param(cont->children[i]->headers, HEADER_CONTENT_DISPOSITION, HEADER_PARM_FILENAME, options);
  // The part's Content-Type is read once for its parameters.
  char* contentType = hdrs ? MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false) : nullptr;
  a.xMacType = ValueParam(contentType, "x-mac-type", nullptr, options);
  a.xMacCreator = ValueParam(contentType, "x-mac-creator", nullptr, options);
  if (a.realName.empty()) {
    // The children's Content-Type names are tried in reverse, second child before first, unlike
    // the disposition names above. The bounds test covers an AppleDouble with fewer than two
    // children.
    for (int i = 1; cont && i >= 0 && a.realName.empty(); --i)
      if (i < cont->nchildren) a.realName = Param(cont->children[i]->headers, HEADER_CONTENT_TYPE, HEADER_PARM_NAME, options);
    if (a.realName.empty()) a.realName = ValueParam(contentType, HEADER_PARM_NAME, options, options);
  }
  free(contentType);
  a.description = HeaderValue(hdrs, "Content-Description", false);
  if (a.realName.empty() && !lone && strcasecmp(a.realType.c_str(), "message/rfc822")) {
    char* fmt = MimeGetStringByID(1040);
    std::string f = fmt ? fmt : "";
    free(fmt);
    size_t s = f.find("%s");
    a.realName = f == "???" || s == std::string::npos ? part : f.substr(0, s) + part + f.substr(s + 2);
  }
  // A lone body's made-up name is the one its URL carries.
  if (lone && strncasecmp(a.realType.c_str(), "text", 4)) ValidateRealName(a, hdrs);
  if (!a.isExternalAttachment) {
    // Escaped: a name cannot add options to the part URL.
    nsAutoCString escaped;
    if (NS_FAILED(MsgEscapeString(nsDependentCString(a.realName.c_str()), 4, escaped))) return NS_ERROR_OUT_OF_MEMORY;
    url += std::string("&filename=") + escaped.get();
    // The test is on the end of the whole URL, which is the escaped file name, so a name already
    // ending in ".eml" does not get it twice.
    if (!strcasecmp(a.realType.c_str(), "message/rfc822") &&
        (url.size() < 4 || strcasecmp(url.c_str() + url.size() - 4, ".eml")))
      url += ".eml";
  }
  a.url = url;
  // Runs after the URL is complete, so a name made up here appears in realName but not in the URL.
  if (!lone) ValidateRealName(a, hdrs);
  list.push_back(std::move(a));
  return NS_OK;
}

// A signed container shows its signed content: that is the body.
static bool IsSignedContainer(MimeObject* obj) {
  return mime_typep(obj, &mimeContainerClass.object) && obj->content_type &&
         !strcasecmp(obj->content_type, "multipart/signed") && reinterpret_cast<MimeContainer*>(obj)->nchildren > 0;
}

// Fills aList with the attachments of a parsed tree in document order, starting from the message's
// body. Finding none is NS_OK with an empty list. On failure the list may hold the entries made so
// far, so callers should use it only on success.
nsresult MimeGetAttachmentList(MimeObject* tobj, const char* aMessageURL, std::vector<MimeAttachmentData>& aList) {
  aList.clear();
  if (!tobj || !aMessageURL) return NS_ERROR_FAILURE;
  MimeObject* obj = tobj;
  MimeObjectClass* message = &mimeMessageClass.container.object;
  // A message with exactly one child is replaced by that child, so the outer message is not listed
  // as its own attachment. Signed containers are then stepped through to their first child; the
  // depth limit bounds the loop.
  if (mime_typep(tobj, message) && reinterpret_cast<MimeContainer*>(tobj)->nchildren == 1) {
    obj = reinterpret_cast<MimeContainer*>(tobj)->children[0];
    for (int depth = 0; depth < kMimeMaxNestingDepth && IsSignedContainer(obj); ++depth)
      obj = reinterpret_cast<MimeContainer*>(obj)->children[0];
  }
  MimeDisplayOptions* options = tobj->options;
  char* id = mime_part_address(obj);
  if (!id) return NS_ERROR_OUT_OF_MEMORY;
  std::string number = id;
  free(id);
  // The body is a single object, not a container. It yields at most one entry, described with lone
  // set so that its name is chosen differently.
  if (!mime_typep(obj, &mimeContainerClass.object)) {
    if (obj->content_type && !strcasecmp(obj->content_type, "message/rfc822")) return NS_OK;
    // Only leaves are attachments: an external body is a reference.
    if (!mime_typep(obj, &mimeLeafClass.object)) return NS_OK;
    // A text body is shown, not listed, unless it is an attachment.
    std::string disp = HeaderValue(obj->headers, HEADER_CONTENT_DISPOSITION, true);
    if (obj->content_type && !strncasecmp(obj->content_type, "text", 4) && strcasecmp(disp.c_str(), "attachment"))
      return NS_OK;
    if (!obj->content_type) return NS_OK;
    return GenerateAttachmentData(obj, number, aMessageURL, options, true, aList);
  }
  // Depth-first, iterative: trees may be deep. Each level keeps its part
  // number, so no number is searched for among many siblings.
  struct Level {
    MimeObject* object;
    int32_t next;
    std::string number;
  };
  std::vector<Level> stack;
  // A body that is itself a message is an attachment as well as a container: it gets its own entry
  // before its children are walked.
  if (mime_typep(obj, message)) {
    nsresult rv = GenerateAttachmentData(obj, number, aMessageURL, options, false, aList);
    if (NS_FAILED(rv)) return rv;
  }
  stack.push_back({obj, 0, number});
  while (!stack.empty()) {
    Level& level = stack.back();
    MimeContainer* cont = reinterpret_cast<MimeContainer*>(level.object);
    if (level.next >= cont->nchildren) {
      stack.pop_back();
      continue;
    }
    // Read before next is advanced below; afterwards it could no longer be true.
    bool firstChild = level.next == 0;
    // After the increment next is the child's one-based number. The third child of container "1"
    // has index 2 and becomes "1.3", while the first child of root "0" becomes "1".
    MimeObject* child = cont->children[level.next++];
    // The root's part numbers start at 1, not below 0.
    std::string childNumber = (level.number == "0" ? std::string() : level.number + ".") + std::to_string(level.next);
    bool skip = false;
    if (firstChild) {
      // The body text of each container is no attachment; an untyped
      // body counts as text.
      const char* ct = child->content_type;
      if (!ct || !strcasecmp(ct, "text/plain") || !strcasecmp(ct, "text/html") || !strcasecmp(ct, "text/mdl")) {
        std::string disp = HeaderValue(child->headers, HEADER_CONTENT_DISPOSITION, true);
        skip = !child->headers || strcasecmp(disp.c_str(), "attachment");
      }
    }
    if (skip) continue;
    bool isContainer = mime_typep(child, &mimeContainerClass.object);
    bool isLeaf = mime_typep(child, &mimeLeafClass.object);
    bool isMessage = mime_typep(child, message);
    // An AppleDouble with both halves is listed as one file and not entered. With any other number
    // of children it is walked like an ordinary container.
    bool isAppleDouble = mime_typep(child, &mimeMultipartAppleDoubleClass.container.object) &&
                         reinterpret_cast<MimeContainer*>(child)->nchildren == 2;
    // Messages are listed and also entered below, so attachments inside a forwarded message appear
    // too. Other containers get no entry of their own.
    if (isLeaf || isMessage || isAppleDouble) {
      nsresult rv = GenerateAttachmentData(child, childNumber, aMessageURL, options, false, aList);
      if (NS_FAILED(rv)) return rv;
    }
    // Push last: the push may move the level referred to above.
    if (isContainer && !isAppleDouble) stack.push_back({child, 0, childNumber});
  }
  return NS_OK;
}

// Sends the list to the emitter as a start, fields and an end for each named entry. Entries still
// without a name, such as untyped ones, are skipped. The closing call is made even for an empty
// list, and emitter results are ignored.
void NotifyEmittersOfAttachmentList(MimeDisplayOptions* opt, const std::vector<MimeAttachmentData>& aList) {
  for (const auto& a : aList) {
    if (a.realName.empty()) continue;
    mimeEmitterStartAttachment(opt, a.realName.c_str(), a.realType.c_str(), a.url.c_str(), a.isExternalAttachment);
    mimeEmitterAddAttachmentField(opt, "X-Divovid-PartURL", a.url.c_str());
    if (opt->format_out == nsMimeOutput_nsMimeMessageQuoting || opt->format_out == nsMimeOutput_nsMimeMessageBodyQuoting ||
        opt->format_out == nsMimeOutput_nsMimeMessageSaveAs || opt->format_out == nsMimeOutput_nsMimeMessagePrintOutput) {
      mimeEmitterAddAttachmentField(opt, "Content-Description", a.description.c_str());
      mimeEmitterAddAttachmentField(opt, "Content-Type", a.realType.c_str());
      mimeEmitterAddAttachmentField(opt, "Content-Encoding", a.realEncoding.c_str());
    }
    mimeEmitterEndAttachment(opt);
  }
  mimeEmitterEndAllAttachments(opt);
}

// Looks for a header sink in the object held by the URL first, then in the URL's message window.
// The result may be null; otherwise it carries a reference that the caller must release.
nsIMsgHeaderSink* MimeHeaderSinkForUrl(nsIURI* aUrl) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(aUrl);
  if (!url) return nullptr;
  nsCOMPtr<nsISupports> held;
  url->GetHeldObject(getter_AddRefs(held));
  nsCOMPtr<nsIMsgHeaderSink> sink = do_QueryInterface(held);
  if (!sink) {
    nsCOMPtr<nsIMsgWindow> window;
    url->GetMsgWindow(getter_AddRefs(window));
    if (window) window->GetMsgHeaderSink(getter_AddRefs(sink));
  }
  return sink.forget().take();
}

// Finds the database header of the message behind the stream's channel, asking the URL first and
// looking it up by message URI if that gives none. The caller owns the returned reference, which
// may be null when there is no channel, no message URL or no header.
nsIMsgDBHdr* MimeDisplayedMessageHeader(MimeDisplayOptions* opt) {
  if (!opt || !opt->stream_closure) return nullptr;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(opt->stream_closure);
  if (!msd->channel) return nullptr;
  nsCOMPtr<nsIURI> uri;
  msd->channel->GetURI(getter_AddRefs(uri));
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  if (!msgUrl) return nullptr;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  msgUrl->GetMessageHeader(getter_AddRefs(hdr));
  if (!hdr) {
    nsAutoCString msgUri;
    if (NS_SUCCEEDED(msgUrl->GetUri(msgUri)) && !msgUri.IsEmpty()) GetMsgDBHdrFromURI(msgUri.get(), getter_AddRefs(hdr));
  }
  return hdr.forget().take();
}

// True only if the preference is on and the message's junk score is above 50, so "50" gives false
// and "51" true. A missing header or score counts as not junk, and text that is no number reads as
// 0.
bool MimeJunkMessageSanitized(MimeDisplayOptions* opt) {
  PRBool sanitize = false;
  if (!opt || !opt->m_prefBranch ||
      NS_FAILED(opt->m_prefBranch->GetBoolPref("mail.spam.display.sanitize", &sanitize)) || !sanitize)
    return false;
  // The header arrives already referenced; dont_AddRef takes over that reference, and a plain
  // assignment would leak it.
  nsCOMPtr<nsIMsgDBHdr> hdr = dont_AddRef(MimeDisplayedMessageHeader(opt));
  if (!hdr) return false;
  char* score = nullptr;
  if (NS_FAILED(hdr->GetStringProperty("junkscore", &score)) || !score) return false;
  bool junk = strtol(score, nullptr, 10) > 50;
  MIME_LOG(PR_LOG_DEBUG, ("junk score %s: %s display", score, junk ? "sanitized" : "usual"));
  // Released after the log line, which still prints the score.
  NS_Free(score);
  return junk;
}
