// The root of the MIME object class tree: class initialisation, object
// creation, line assembly and the single output path.
#include "mimeobj.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "mimecont.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimemsg.h"
#include "mimemult.h"
#include "mimeopts.h"

// Null in gives null out, so a caller that may pass null can't tell that case from a failed
// allocation by the result alone.
char* mime_strdup(const char* s) { return s ? mime_strndup(s, strlen(s)) : nullptr; }

// Copies exactly n bytes and adds the terminator. Unlike the library strndup it doesn't stop at a
// zero byte, so the caller must make sure that n bytes can be read from s. The result comes from
// malloc and is released with free.
char* mime_strndup(const char* s, size_t n) {
  if (!s) return nullptr;
  char* r = static_cast<char*>(malloc(n + 1));
  if (!r) return nullptr;
  memcpy(r, s, n);
  r[n] = 0;
  return r;
}

static int MimeObject_initialize(MimeObject*);
static void MimeObject_finalize(MimeObject*);
static int MimeObject_parse_begin(MimeObject*);
static int MimeObject_parse_buffer(const char*, int32_t, MimeObject*);
static int MimeObject_parse_line(const char*, int32_t, MimeObject*);
static int MimeObject_parse_eof(MimeObject*, bool);
static int MimeObject_parse_end(MimeObject*, bool);
static bool MimeObject_displayable_inline_p(MimeObjectClass*, MimeHeaders*);

// Fills in the root's methods. Since this runs first on the record of each derived class too, a
// slot that no later initialiser sets keeps the method given here.
static int MimeObjectClassInitialize(MimeObjectClass* clazz) {
  clazz->initialize = MimeObject_initialize;
  clazz->finalize = MimeObject_finalize;
  clazz->parse_begin = MimeObject_parse_begin;
  clazz->parse_buffer = MimeObject_parse_buffer;
  clazz->parse_line = MimeObject_parse_line;
  clazz->parse_eof = MimeObject_parse_eof;
  clazz->parse_end = MimeObject_parse_end;
  clazz->displayable_inline_p = MimeObject_displayable_inline_p;
  return 0;
}

// Only the name, instance size, superclass and initialiser are set statically; the method slots
// stay null until mime_classinit has run on the record.
MimeObjectClass mimeObjectClass = {"MimeObject", sizeof(MimeObject), nullptr, MimeObjectClassInitialize};

// Runs the initialisers of clazz's ancestors root first, then its own,
// all on clazz's record.
static int mime_run_class_initializers(MimeObjectClass* target, MimeObjectClass* level, int depth) {
  if (!level) return 0;
  if (depth > 64) return MIME_ERROR;  // a cyclic superclass chain
  // Recursing before calling this level's own initialiser gives the root-first order. For a chain
  // C -> B -> root, C's record gets the root's methods, then B's overrides, then C's, so the most
  // derived setting wins.
  int status = mime_run_class_initializers(target, level->superclass, depth + 1);
  if (status < 0) return status;
  if (!level->class_initialize) return MIME_ERROR;
  return level->class_initialize(target);
}

// Prepares a class record once; later calls return at the class_initialized test. The superclass
// gets its own record set up first, but nothing is copied from it: the ancestors' initialisers run
// again on this record. The flag is set only after success, so a failed class is tried again on
// the next call.
int mime_classinit(MimeObjectClass* clazz) {
  if (!clazz) return MIME_ERROR;
  if (clazz->class_initialized) return 0;
  if (!clazz->class_initialize) return MIME_ERROR;
  if (clazz->superclass && !clazz->superclass->class_initialized) {
    int status = mime_classinit(clazz->superclass);
    if (status < 0) return status;
  }
  int status = mime_run_class_initializers(clazz, clazz, 0);
  if (status < 0) return status;
  clazz->class_initialized = 1;
  return 0;
}

// A class counts as a subclass of itself. The depth limit ends the walk even if the superclass
// chain has a cycle.
bool mime_subclass_p(MimeObjectClass* child, MimeObjectClass* parent) {
  for (int depth = 0; child && depth < 64; child = child->superclass, ++depth)
    if (child == parent) return true;
  return false;
}

bool mime_typep(MimeObject* obj, MimeObjectClass* clazz) { return obj && mime_subclass_p(obj->clazz, clazz); }

bool mime_crypto_stamped_p(MimeObject* obj) {
  // The cast below is valid only for a message object, so the type test has to come first; other
  // objects, and null, report false.
  if (!mime_typep(obj, &mimeMessageClass.container.object)) return false;
  return reinterpret_cast<MimeMessage*>(obj)->crypto_stamped_p;
}

// Creates an object with its own copy of the headers, so the caller keeps hdrs. The memory is
// zeroed, which leaves options null during initialize; they have to be set before parse_begin if
// the object is to produce output. Any failure returns null with nothing left allocated here.
MimeObject* mime_new(MimeObjectClass* clazz, MimeHeaders* hdrs, const char* override_content_type) {
  if (!clazz || mime_classinit(clazz) < 0) return nullptr;
  // A smaller instance could not hold the base fields that are written below.
  if (clazz->instance_size < static_cast<int32_t>(sizeof(MimeObject))) return nullptr;
  MimeHeaders* copy = nullptr;
  if (hdrs) {
    copy = MimeHeaders_copy(hdrs);
    if (!copy) return nullptr;
  }
  MimeObject* obj = static_cast<MimeObject*>(calloc(1, clazz->instance_size));
  if (!obj) {
    MimeHeaders_free(copy);
    return nullptr;
  }
  obj->clazz = clazz;
  obj->headers = copy;
  obj->dontShowAsAttachment = false;
  // The override is stored before initialize runs, because MimeObject_initialize reads the
  // Content-Type header only when content_type is still null. An empty override counts as none.
  if (override_content_type && *override_content_type) {
    obj->content_type = mime_strdup(override_content_type);
    if (!obj->content_type) {
      // The object has not been initialised yet, so its members are released by hand here rather
      // than through finalize.
      MimeHeaders_free(copy);
      free(obj);
      return nullptr;
    }
  }
  if (clazz->initialize(obj) < 0) {
    // From here on the object owns the header copy and the type string, and finalize releases
    // them; freeing copy here as well would be a double free.
    clazz->finalize(obj);
    free(obj);
    return nullptr;
  }
  return obj;
}

// finalize releases what the object holds but not the object itself, so the two steps must stay in
// this order.
void mime_free(MimeObject* obj) {
  if (!obj) return;
  obj->clazz->finalize(obj);
  free(obj);
}

// Null when the object, its options or the state is absent; the state exists only after a
// parse_begin with options has created it.
MimeParseState* mime_parse_state(MimeObject* obj) {
  return obj && obj->options ? obj->options->state : nullptr;
}

// A null list with a count of zero is fine, which is how the lists stand when the URL named no
// parts.
static void free_list(char** list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) free(list[i]);
  free(list);
}

void MimeParseState_free(MimeParseState* state) {
  if (!state) return;
  free_list(state->strip_list, state->strip_count);
  free_list(state->detach_targets, state->detach_count);
  free(state->detach_target);
  free(state);
}

// ASCII only, as tolower in the C locale the program runs in.
static void lowercase(char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + ('a' - 'A'));
}

// The copy is made before the old text is freed, so *s stays a valid string whether or not the
// allocation succeeds.
static void replace(char** s, const char* with) {
  char* r = mime_strdup(with);
  if (!r) return;  // keep the old text rather than lose it
  free(*s);
  *s = r;
}

// Fills in type and encoding from the headers unless they are already set, then maps aliases to
// one spelling, so that later comparisons need to know just one name: "image/xbm" becomes
// "image/x-xbitmap". A type without an alias is lowercased; an encoding without one keeps its
// case.
static int MimeObject_initialize(MimeObject* obj) {
  if (!obj->content_type && obj->headers) obj->content_type = MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, true, false);
  if (!obj->encoding && obj->headers)
    obj->encoding = MimeHeaders_get(obj->headers, HEADER_CONTENT_TRANSFER_ENCODING, true, false);
  // The first letter tells which of the aliases below can match at all.
  if (obj->content_type && *obj->content_type) {
    // tolower is defined only for unsigned char values and EOF, so a header byte above 127 must
    // not reach it as a negative char.
    const char first = static_cast<char>(tolower(static_cast<unsigned char>(obj->content_type[0])));
    if (first == 'a' && (!strcasecmp(obj->content_type, "application/x-uue") ||
                         !strcasecmp(obj->content_type, "application/uuencode") ||
                         !strcasecmp(obj->content_type, "application/uue")))
      replace(&obj->content_type, "application/x-uuencode");
    else if (first == 'i' && (!strcasecmp(obj->content_type, "image/x-xbm") ||
                              !strcasecmp(obj->content_type, "image/xbm")))
      replace(&obj->content_type, "image/x-xbitmap");
    else
      lowercase(obj->content_type);
  }
  if (obj->encoding) {
    // An empty encoding yields a zero byte here, which matches none of the branches.
    const char first = static_cast<char>(tolower(static_cast<unsigned char>(obj->encoding[0])));
    if ((first == 'x' || first == 'u') && (!strcasecmp(obj->encoding, "x-uue") ||
                                           !strcasecmp(obj->encoding, "uuencode") ||
                                           !strcasecmp(obj->encoding, "uue")))
      replace(&obj->encoding, "x-uuencode");
    else if (first == 'c' && !strcasecmp(obj->encoding, "compress"))
      replace(&obj->encoding, "x-compress");
    else if (first == 'g' && !strcasecmp(obj->encoding, "gzip"))
      replace(&obj->encoding, "x-gzip");
  }
  return 0;
}

static void MimeObject_finalize(MimeObject* obj) {
  // Closing comes before any freeing: parse_eof may still hand an unfinished last line to
  // parse_line, which can need the headers, buffers and parse state. Both calls go through the
  // class so that overrides run. In the base versions closed_p and parsed_p turn a repeated call
  // into a no-op.
  obj->clazz->parse_eof(obj, false);
  obj->clazz->parse_end(obj, false);
  MimeHeaders_free(obj->headers);
  obj->headers = nullptr;
  free(obj->ibuffer);
  free(obj->obuffer);
  obj->ibuffer = obj->obuffer = nullptr;
  obj->ibuffer_size = obj->obuffer_size = obj->ibuffer_fp = obj->obuffer_fp = 0;
  free(obj->content_type);
  free(obj->encoding);
  obj->content_type = obj->encoding = nullptr;
  // The state hangs off the options, which several objects can share. Whichever object is
  // finalized while it is set frees it, and the null keeps the next one from freeing it again.
  if (obj->options && obj->options->state) {
    MimeParseState_free(obj->options->state);
    obj->options->state = nullptr;
  }
}

// Finds key in url without case; returns the text after it or null.
static const char* find_option(const char* url, const char* key) {
  size_t klen = strlen(key);
  for (const char* p = url; *p; ++p)
    if (!strncasecmp(p, key, klen)) return p + klen;
  return nullptr;
}

// Splits [begin, end) at ',' into a new list.
static int split_list(const char* begin, const char* end, char*** listP, int32_t* countP) {
  int32_t n = 1;
  for (const char* p = begin; p < end; ++p)
    if (*p == ',') ++n;
  // One more entry than there are commas: "1.2,1.3" gives two strings, and an empty range gives
  // one empty string, never an empty list.
  char** list = static_cast<char**>(calloc(n, sizeof(char*)));
  if (!list) return MIME_OUT_OF_MEMORY;
  int32_t i = 0;
  const char* start = begin;
  for (const char* p = begin;; ++p) {
    if (p == end || *p == ',') {
      list[i] = mime_strndup(start, p - start);
      if (!list[i]) {
        // Entry i itself failed, so just the i entries before it are freed. The output parameters
        // are written only on success.
        free_list(list, i);
        return MIME_OUT_OF_MEMORY;
      }
      ++i;
      start = p + 1;
      if (p == end) break;
    }
  }
  *listP = list;
  *countP = n;
  return 0;
}

// Sets up the shared parse state if there is none yet, then decides in output_p whether this
// object may write. The first object to get here with given options becomes the root; later ones
// find the state in place and go straight to the output decision.
static int MimeObject_parse_begin(MimeObject* obj) {
  MimeDisplayOptions* opt = obj->options;
  if (opt && !opt->state) {
    MimeParseState* state = static_cast<MimeParseState*>(calloc(1, sizeof(MimeParseState)));
    if (!state) return MIME_OUT_OF_MEMORY;
    state->root = obj;
    // Keeps a separator that is queued before the first visible output from being written at the
    // top of the document.
    state->separator_suppressed_p = true;
    state->detach_target = mime_strdup("");
    if (!state->detach_target) {
      free(state);
      return MIME_OUT_OF_MEMORY;
    }
    // Attached to the options before the lists are filled, so that if split_list fails the state
    // is still reachable and finalize frees it.
    opt->state = state;
    // Deletion and detachment only ever apply to attachment stripping;
    // a "&del=" in any other URL must not make parts disappear.
    if (opt->url && opt->format_out == nsMimeOutput_nsMimeMessageAttach) {
      if (const char* del = find_option(opt->url, "&del=")) {
        // The deletion list ends at the next '&' or at the end of the URL. The detachTo list below
        // runs to the end of the URL whatever follows.
        const char* end = strchr(del, '&');
        if (!end) end = del + strlen(del);
        if (split_list(del, end, &state->strip_list, &state->strip_count) < 0) return MIME_OUT_OF_MEMORY;
      }
      if (const char* to = find_option(opt->url, "&detachTo=")) {
        if (split_list(to, to + strlen(to), &state->detach_targets, &state->detach_count) < 0)
          return MIME_OUT_OF_MEMORY;
      }
    }
  }

  // The cases go from general to specific: with no output function, or for a multipart whose parts
  // are being decomposed to files, nothing is written; with no part requested, everything is;
  // otherwise the part address decides.
  if (!opt || !opt->output_fn ||
      (opt->decompose_file_p && opt->decompose_file_output_fn && mime_typep(obj, (MimeObjectClass*)&mimeMultipartClass))) {
    obj->output_p = false;
  } else if (!opt->part_to_load) {
    obj->output_p = true;
  } else {
    char* id = mime_part_address(obj);
    if (!id) return MIME_OUT_OF_MEMORY;
    // With part_load set, MimePartLoadSelects alone decides. Otherwise the address must equal
    // part_to_load, or lie below it for the formats tested next.
    obj->output_p = opt->part_load ? MimePartLoadSelects(opt, obj, id) : !strcmp(id, opt->part_to_load);
    if (!obj->output_p && !opt->part_load &&
        (opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay ||
         opt->format_out == nsMimeOutput_nsMimeMessageRaw || opt->format_out == nsMimeOutput_nsMimeMessageAttach)) {
      size_t plen = strlen(opt->part_to_load);
      // Accepts descendants of the requested part. For "1.2", the address "1.2.1" has the '.' at
      // index 3 and at least one character after it, so it passes; "1.20" has '0' there and
      // doesn't.
      obj->output_p = strlen(id) >= plen + 2 && id[plen] == '.' && !strncmp(id, opt->part_to_load, plen);
    }
    free(id);
  }
  return 0;
}

// Bridges the plain callback of mime_LineBuffer to the object's virtual parse_line, so a derived
// class receives the lines through its own override.
static int MimeObject_line_thunk(char* line, int32_t length, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  return obj->clazz->parse_line(line, length, obj);
}

// Accepts input in slices of any size. An unfinished line waits in ibuffer between calls, and line
// ends are converted to LF before parse_line sees the buffered lines. Input after parse_eof is an
// error.
static int MimeObject_parse_buffer(const char* buffer, int32_t size, MimeObject* obj) {
  if (obj->closed_p) return MIME_ERROR;
  return mime_LineBuffer(buffer, size, &obj->ibuffer, &obj->ibuffer_size, &obj->ibuffer_fp, true,
                         MimeObject_line_thunk, obj, &obj->line_pieces);
}

// The root class can't interpret content, so a class that is to receive lines through the default
// parse_buffer has to override this.
static int MimeObject_parse_line(const char*, int32_t, MimeObject*) { return MIME_ERROR; }

static int MimeObject_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  int status = 0;
  // A last line without a line end is still in ibuffer and is delivered now, unless the parse was
  // aborted. It goes to parse_line as it stands, without an LF being added, and more is cleared
  // because nothing of that line follows.
  if (!abort_p && obj->ibuffer_fp > 0) {
    obj->line_pieces.more = false;
    status = obj->clazz->parse_line(obj->ibuffer, obj->ibuffer_fp, obj);
  }
  obj->ibuffer_fp = 0;
  obj->line_pieces.rest = false;
  // Set even when parse_line failed, so the line isn't delivered twice if finalize calls this
  // again.
  obj->closed_p = true;
  return status < 0 ? status : 0;
}

// Drops the line buffers once parsing is over; headers and type strings stay until finalize. The
// pointers are nulled because finalize frees them again.
static int MimeObject_parse_end(MimeObject* obj, bool) {
  if (obj->parsed_p) return 0;
  free(obj->ibuffer);
  free(obj->obuffer);
  obj->ibuffer = obj->obuffer = nullptr;
  obj->ibuffer_size = obj->obuffer_size = obj->ibuffer_fp = obj->obuffer_fp = 0;
  obj->parsed_p = true;
  return 0;
}

static bool MimeObject_displayable_inline_p(MimeObjectClass*, MimeHeaders*) { return false; }

// ---- line assembly

int mime_GrowBuffer(uint32_t desired_size, uint32_t element_size, uint32_t quantum, char** buffer, int32_t* size) {
  // Sizes count elements, not bytes. A buffer of exactly desired_size still grows, so on success
  // from a smaller size there is at least the requested room.
  if (static_cast<uint64_t>(*size) > desired_size) return 0;
  // Doubling keeps the number of reallocations low for long input, and the quantum avoids tiny
  // first steps: size 0 with desired 100 and quantum 1024 gives 1024, and size 1024 with desired
  // 1500 gives 2048.
  uint64_t grown = std::max<uint64_t>({desired_size, static_cast<uint64_t>(*size) + quantum,
                                       static_cast<uint64_t>(*size) * 2});
  // The product is checked in 64 bits and capped so that the byte count fits an int32_t; it fails
  // only if the cap is below what was asked for.
  if (grown * element_size > INT32_MAX) {
    grown = INT32_MAX / element_size;
    if (grown < desired_size) return MIME_OUT_OF_MEMORY;
  }
  // The result goes to a temporary because a failed realloc leaves the old block alive; *buffer
  // must keep pointing to it.
  char* grownBuffer = static_cast<char*>(realloc(*buffer, grown * element_size));
  if (!grownBuffer) return MIME_OUT_OF_MEMORY;
  *buffer = grownBuffer;
  *size = static_cast<int32_t>(grown);
  return 0;
}

namespace {

constexpr int32_t kDefaultLinePieceBytes = 64 * 1024;
int32_t sLinePieceBytes = kDefaultLinePieceBytes;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a piece of p[0, n) ends: after the last blank before a word in its
// last eighth, so that words and links stay whole; else before a UTF-8
// character the piece would cut (converters read pieces one by one).
int32_t PieceEnd(const char* p, int32_t n) {
  // The cut j has a blank at j - 1 and a word at j; most long lines
  // (base64) have no blank at all, so each kind is looked for at once.
  const int32_t low = std::max(1, n - n / 8) - 1;
  int32_t word = 0;
  for (char blank : {' ', '\t'}) {
    // hi starts at n - 1 so that p[k + 1] is always inside the piece. With n = 800, low is 699 and
    // cuts from 700 to 799 are possible. If the blank found is followed by another blank, the
    // search goes on to the left of it.
    for (int32_t hi = n - 1; hi > low;) {
      const char* hit = static_cast<const char*>(memrchr(p + low, blank, static_cast<size_t>(hi - low)));
      if (!hit) break;
      const int32_t k = static_cast<int32_t>(hit - p);
      if (!IsBlank(p[k + 1])) {
        word = std::max(word, k + 1);
        break;
      }
      hi = k;
    }
  }
  if (word > 0) return word;
  int32_t lead = n;
  int tail = 0;
  // Steps back over at most three continuation bytes, the most a UTF-8 character has, so lead ends
  // just after the byte that should start the last character.
  while (tail < 3 && lead > 0 && (static_cast<unsigned char>(p[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++tail;
  }
  // Cutting before that character would make an empty piece, and the loop in mime_LineBuffer would
  // make no progress.
  if (lead <= 1) return n;
  const unsigned char c = static_cast<unsigned char>(p[lead - 1]);
  const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // Cuts before the last character only if it is incomplete. With n = 10 and E2 82 as the last two
  // bytes, length is 3 but only 2 bytes are present, so the piece ends at 8; a complete character
  // stays in.
  return length > 1 && tail + 1 < length ? lead - 1 : n;
}

// Marks the piece for the receiver: more is set before the call, rest only after it, so it applies
// to the next piece. A line in three pieces is seen with rest/more as false/true, true/true,
// true/false; an uncut line has both false.
int SendPiece(char* piece, int32_t length, int (*per_line_fn)(char*, int32_t, void*), void* closure,
              MimeLinePieces* pieces) {
  pieces->more = true;
  int status = per_line_fn(piece, length, closure);
  pieces->rest = true;
  return status;
}

}  // namespace

int32_t MimeLinePieceBytes() { return sLinePieceBytes; }

void MimeSetLinePieceBytesForTesting(int32_t bytes) { sLinePieceBytes = bytes > 0 ? bytes : kDefaultLinePieceBytes; }

// Delivers a complete line, or the last piece of one, from a writable buffer. The text must end in
// CR or LF; anything else is an error.
static int send_line(char* line, int32_t length, bool convert_newlines_p,
                     int (*per_line_fn)(char*, int32_t, void*), void* closure, MimeLinePieces* pieces) {
  if (!line || length <= 0) return MIME_ERROR;
  if (line[length - 1] != '\r' && line[length - 1] != '\n') return MIME_ERROR;
  if (convert_newlines_p) {
    if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
      // CRLF shrinks to LF in place: "ab\r\n" of length 4 becomes "ab\n" of length 3, with a zero
      // in the freed byte.
      line[length - 2] = '\n';
      line[length - 1] = 0;
      --length;
    } else if (length > 1 && line[length - 1] == '\r') {
      line[length - 1] = '\n';
    }
  }
  if (pieces) pieces->more = false;
  int status = per_line_fn(line, length, closure);
  // Reset after the call, since the callback still needs to see whether this was the tail of a cut
  // line; the next line then starts fresh.
  if (pieces) pieces->rest = false;
  return status;
}

// Cuts the input into lines ending in LF, CRLF or a lone CR and calls per_line_fn for each,
// keeping an incomplete line in *bufferP for the next call. Without pieces, or with a bound of
// zero, lines are never cut. A negative status from the callback stops the work and is returned.
int mime_LineBuffer(const char* net_buffer, int32_t net_buffer_size, char** bufferP, int32_t* buffer_sizeP,
                    int32_t* buffer_fpP, bool convert_newlines_p,
                    int (*per_line_fn)(char* line, int32_t line_length, void* closure), void* closure,
                    MimeLinePieces* pieces) {
  int status = 0;
  // The previous slice ended in CR and this one doesn't start with LF, so that CR was a complete
  // line end and its line goes out first. If an LF does follow, the loop below appends it and the
  // pair counts as one line end.
  if (*buffer_fpP > 0 && *bufferP && (*bufferP)[*buffer_fpP - 1] == '\r' && net_buffer_size > 0 &&
      net_buffer[0] != '\n') {
    if (*buffer_sizeP <= *buffer_fpP) return MIME_ERROR;
    status = send_line(*bufferP, *buffer_fpP, convert_newlines_p, per_line_fn, closure, pieces);
    *buffer_fpP = 0;
    if (status < 0) return status;
  }
  while (net_buffer_size > 0) {
    const char* net_buffer_end = net_buffer + net_buffer_size;
    const char* newline = nullptr;
    // The first LF, then a CR before it; both searches stay within the
    // line, so the whole input is scanned once.
    const char* lf = static_cast<const char*>(memchr(net_buffer, '\n', net_buffer_size));
    const char* limit = lf ? lf : net_buffer_end;
    const char* cr = static_cast<const char*>(memchr(net_buffer, '\r', limit - net_buffer));
    if (cr) {
      if (cr + 1 < net_buffer_end) newline = cr[1] == '\n' ? cr + 2 : cr + 1;
      // else: a CR at the very end; the LF may follow in the next slice
    } else if (lf) {
      newline = lf + 1;
    }
    const char* end = newline ? newline : net_buffer_end;
    // A line longer than the bound goes in pieces; its end (and a CR that
    // may be one) goes with the last.
    const char* content_end = cr ? cr : newline ? lf : net_buffer_end;
    // The bound applies to the content without its line end, so a line with exactly bound bytes of
    // text is not cut.
    const int32_t bound = pieces ? pieces->bound : 0;
    // A held CR is a line end whose LF is here: that line is not cut.
    const bool heldCR = *buffer_fpP > 0 && (*bufferP)[*buffer_fpP - 1] == '\r';
    while (bound > 0 && !heldCR && *buffer_fpP + (content_end - net_buffer) > bound) {
      if (*buffer_fpP == 0) {
        // With nothing buffered, the piece is sent straight from the input, which saves a copy.
        // The loop condition ensures that at least bound bytes are there to look at.
        int32_t n = PieceEnd(net_buffer, bound);
        status = SendPiece(const_cast<char*>(net_buffer), n, per_line_fn, closure, pieces);
        net_buffer += n;
      } else {
        // Tops the buffer up to the bound, cuts there and moves the leftover to the front. With
        // bound 100 and 30 bytes held, 70 are taken; if the cut falls at 95, 5 bytes stay for the
        // next piece.
        int32_t take = static_cast<int32_t>(std::min<ptrdiff_t>(std::max(0, bound - *buffer_fpP),
                                                                content_end - net_buffer));
        if (*buffer_fpP + take + 1 >= *buffer_sizeP) {
          status = mime_GrowBuffer(*buffer_fpP + take + 1, 1, 1024, bufferP, buffer_sizeP);
          if (status < 0) return status;
        }
        memcpy(*bufferP + *buffer_fpP, net_buffer, take);
        *buffer_fpP += take;
        net_buffer += take;
        int32_t n = PieceEnd(*bufferP, *buffer_fpP);
        status = SendPiece(*bufferP, n, per_line_fn, closure, pieces);
        memmove(*bufferP, *bufferP + n, *buffer_fpP - n);
        *buffer_fpP -= n;
      }
      net_buffer_size = static_cast<int32_t>(net_buffer_end - net_buffer);
      if (status < 0) return status;
    }
    int32_t chunk = static_cast<int32_t>(end - net_buffer);
    // The chunk test keeps newline[-2] from reading before the input when the line is a bare LF.
    // Text passed on from here has no terminating zero, so per_line_fn must go by the length.
    if (newline && *buffer_fpP == 0 && newline[-1] == '\n' && (chunk < 2 || newline[-2] != '\r')) {
      // A whole LF-terminated line needs no conversion: hand it over
      // without copying (the per-line functions do not change it).
      if (pieces) pieces->more = false;
      status = per_line_fn(const_cast<char*>(net_buffer), chunk, closure);
      if (pieces) pieces->rest = false;
      if (status < 0) return status;
      net_buffer += chunk;
      net_buffer_size -= chunk;
      continue;
    }
    // Computed in 64 bits because the sum could overflow int32_t before the comparison.
    if (static_cast<int64_t>(*buffer_fpP) + chunk + 1 > INT32_MAX) return MIME_OUT_OF_MEMORY;
    // The extra byte makes room for the terminating zero written below.
    if (*buffer_fpP + chunk + 1 >= *buffer_sizeP) {
      status = mime_GrowBuffer(*buffer_fpP + chunk + 1, 1, 1024, bufferP, buffer_sizeP);
      if (status < 0) return status;
    }
    memcpy(*bufferP + *buffer_fpP, net_buffer, chunk);
    *buffer_fpP += chunk;
    (*bufferP)[*buffer_fpP] = 0;
    net_buffer += chunk;
    net_buffer_size -= chunk;
    // No line end was found, so the whole slice has been consumed; the partial line, perhaps
    // ending in a CR, waits for the next slice or for parse_eof.
    if (!newline) return 0;
    status = send_line(*bufferP, *buffer_fpP, convert_newlines_p, per_line_fn, closure, pieces);
    *buffer_fpP = 0;
    if (status < 0) return status;
  }
  return 0;
}

// ---- output

int MimeObject_write_separator(MimeObject* obj) {
  // Only sets a flag; MimeOptions_write emits the separator before the next visible output.
  // Several requests in a row thus give one separator, and one with no visible output after it
  // gives none.
  if (obj && obj->options && obj->options->state) obj->options->state->separator_queued_p = true;
  return 0;
}

// The single point where data reaches output_fn. With no output function or state the data is
// dropped and the call succeeds.
int MimeOptions_write(MimeDisplayOptions* opt, const char* data, int32_t length, bool user_visible_p) {
  if (!opt || !opt->output_fn || !opt->state) return 0;
  void* closure = opt->output_closure ? opt->output_closure : opt->stream_closure;
  if (user_visible_p) {
    if (opt->state->separator_queued_p) {
      // The request is used up even when the separator is suppressed, so it can't appear later in
      // the middle of the first visible content.
      opt->state->separator_queued_p = false;
      if (!opt->state->separator_suppressed_p) {
        static const char kSeparator[] = "<BR><HR WIDTH=\"90%\" SIZE=4><BR>";
        int status = opt->output_fn(kSeparator, sizeof(kSeparator) - 1, closure);
        if (status < 0) return status;
      }
    }
    // Cleared by any visible write, even one of length zero, so separators show from then on.
    opt->state->separator_suppressed_p = false;
  }
  if (length > 0) {
    int status = opt->output_fn(data, length, closure);
    if (status < 0) return status;
  }
  return 0;
}

int MimeObject_write(MimeObject* obj, const char* data, int32_t length, bool user_visible_p) {
  if (!obj->output_p) return 0;
  if (obj->options && obj->options->format_out == nsMimeOutput_nsMimeMessageAttach) {
    // In this format the output is the bare part data, so no separator may be mixed in. An object
    // also stays silent if any ancestor is not to be output.
    user_visible_p = false;
    for (MimeObject* p = obj->parent; p; p = p->parent)
      if (!p->output_p) return 0;
  }
  // The stream has to be opened with its type and charset before the first byte, so whichever
  // object writes first does it.
  if (obj->options && obj->options->state && !obj->options->state->first_data_written_p) {
    int status = MimeObject_output_init(obj, nullptr);
    if (status < 0) return status;
  }
  return MimeOptions_write(obj->options, data, length, user_visible_p);
}

// Announces the output once per parse state through output_init_fn. A null content_type means the
// object's own type, or text/plain if it has none.
int MimeObject_output_init(MimeObject* obj, const char* content_type) {
  MimeDisplayOptions* opt = obj ? obj->options : nullptr;
  if (!opt || !opt->state || opt->state->first_data_written_p) return 0;
  if (!opt->output_init_fn) {
    opt->state->first_data_written_p = true;
    return 0;
  }
  char* name = nullptr;
  char* x_mac_type = nullptr;
  char* x_mac_creator = nullptr;
  if (obj->headers) {
    name = MimeHeaders_get_name(obj->headers, opt);
    char* ct = MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false);
    if (ct) {
      x_mac_type = MimeHeaders_get_parameter(ct, "x-mac-type", nullptr, nullptr);
      x_mac_creator = MimeHeaders_get_parameter(ct, "x-mac-creator", nullptr, nullptr);
      if (!opt->override_charset) {
        if (char* charset = MimeHeaders_get_parameter(ct, "charset", nullptr, nullptr)) {
          // The options own default_charset: the old string is freed and the one from the header
          // takes its place, unless a charset override is in force.
          free(opt->default_charset);
          opt->default_charset = charset;
        }
      }
      free(ct);
    }
    // The parent's Content-Type is consulted only if the part itself gave neither value, so the
    // two are never mixed from different headers.
    if (!x_mac_type && !x_mac_creator && obj->parent && obj->parent->headers) {
      char* pct = MimeHeaders_get(obj->parent->headers, HEADER_CONTENT_TYPE, false, false);
      if (pct) {
        x_mac_type = MimeHeaders_get_parameter(pct, "x-mac-type", nullptr, nullptr);
        x_mac_creator = MimeHeaders_get_parameter(pct, "x-mac-creator", nullptr, nullptr);
        free(pct);
      }
    }
  }
  const char* charset = mime_object_charset(obj);
  if (!content_type) content_type = obj->content_type ? obj->content_type : "text/plain";
  if (opt->format_out == nsMimeOutput_nsMimeMessageQuoting || opt->format_out == nsMimeOutput_nsMimeMessageBodyQuoting ||
      opt->format_out == nsMimeOutput_nsMimeMessageSaveAs || opt->format_out == nsMimeOutput_nsMimeMessagePrintOutput)
    mime_reset_channel_charset(opt);
  int status = opt->output_init_fn(content_type, charset, name, x_mac_type, x_mac_creator, opt->stream_closure);
  // These strings end with this call, so output_init_fn has to copy what it wants to keep.
  free(name);
  free(x_mac_type);
  free(x_mac_creator);
  // Set whatever the status, so a failed start is reported once and not attempted again by later
  // writes.
  opt->state->first_data_written_p = true;
  return status;
}
