// The MIME object parser's class system: plain class records holding
// function tables, single inheritance, one object per MIME part. The
// record layouts are handed to content-type plug-ins, so slot order and
// sizes must not change.
#pragma once
#include <cstddef>
#include <cstdint>

class MimeObject;
struct MimeObjectClass;
struct MimeHeaders;
class MimeDisplayOptions;

// Status codes of every MIME object function.
constexpr int MIME_ERROR = -1;
constexpr int MIME_OUT_OF_MEMORY = -1000;
constexpr int MIME_UNABLE_TO_OPEN_TMP_FILE = -1001;
constexpr int MIME_ERROR_WRITING_FILE = -1002;

struct MimeObjectClass {
  const char* class_name;
  int32_t instance_size;
  MimeObjectClass* superclass;
  int (*class_initialize)(MimeObjectClass* clazz);
  intptr_t class_initialized;  // pointer-sized like every other field

  int (*initialize)(MimeObject* obj);
  void (*finalize)(MimeObject* obj);
  int (*parse_begin)(MimeObject* obj);
  int (*parse_buffer)(const char* buf, int32_t size, MimeObject* obj);
  int (*parse_line)(const char* line, int32_t length, MimeObject* obj);
  int (*parse_eof)(MimeObject* obj, bool abort_p);
  int (*parse_end)(MimeObject* obj, bool abort_p);
  bool (*displayable_inline_p)(MimeObjectClass* clazz, MimeHeaders* hdrs);
};

// Parse state of one parse, held by the options from the root's
// parse_begin until the first finalize of the parse.
struct MimeParseState {
  MimeObject* root;
  bool separator_queued_p;
  bool separator_suppressed_p;
  bool first_part_written_p;
  bool post_header_html_run_p;
  bool first_data_written_p;
  bool decrypted_p;
  char** strip_list;  // part numbers of "&del="
  int32_t strip_count;
  char** detach_targets;  // parallel to strip_list, from "&detachTo="
  int32_t detach_count;
  bool stripping_part;
  char* detach_target;  // owned; empty at creation
  int32_t part_count;   // objects created below the root
};

// How a line buffer hands over a line longer than bound bytes (bound 0:
// always whole). Such a line goes in pieces of about bound bytes: "more"
// while the line goes on past the piece (it has no line end), "rest"
// while the piece is not the line's start. An object whose lines are data
// (a body, a part's content) sets bound; lines it must read whole
// (headers, boundaries) keep it 0.
struct MimeLinePieces {
  int32_t bound;
  bool more;
  bool rest;
};

// The piece size of data lines; a test may lower it (0 restores it).
int32_t MimeLinePieceBytes();
void MimeSetLinePieceBytesForTesting(int32_t bytes);

// A class (declared so in the codec interface) with a plain record's layout.
class MimeObject {
 public:
  MimeObjectClass* clazz;
  MimeHeaders* headers;
  char* content_type;
  char* encoding;
  MimeObject* parent;
  MimeDisplayOptions* options;
  bool closed_p;
  bool parsed_p;
  bool output_p;
  bool dontShowAsAttachment;
  char* ibuffer;
  char* obuffer;
  int32_t ibuffer_size, obuffer_size;
  int32_t ibuffer_fp, obuffer_fp;
  MimeLinePieces line_pieces;  // of the line buffer in ibuffer
};

extern MimeObjectClass mimeObjectClass;

int mime_classinit(MimeObjectClass* clazz);
bool mime_subclass_p(MimeObjectClass* child, MimeObjectClass* parent);
bool mime_typep(MimeObject* obj, MimeObjectClass* clazz);
MimeObject* mime_new(MimeObjectClass* clazz, MimeHeaders* hdrs, const char* override_content_type);
void mime_free(MimeObject* obj);
// For MimeMessage objects, whether a crypto stamp was found; false for
// anything else.
bool mime_crypto_stamped_p(MimeObject* obj);

int MimeObject_write(MimeObject* obj, const char* data, int32_t length, bool user_visible_p);
int MimeObject_output_init(MimeObject* obj, const char* content_type);
int MimeObject_write_separator(MimeObject* obj);
int MimeOptions_write(MimeDisplayOptions* opt, const char* data, int32_t length, bool user_visible_p);

// Splits input at CR LF, CR or LF and hands each complete line (with its
// end) to per_line_fn; a partial line waits in *buffer. With pieces (may
// be null) whose bound is set, a longer line goes in pieces as it says,
// each ending after a blank before a word where one is near, never inside
// a UTF-8 character or between CR and LF.
int mime_LineBuffer(const char* net_buffer, int32_t net_buffer_size, char** bufferP, int32_t* buffer_sizeP,
                    int32_t* buffer_fpP, bool convert_newlines_p,
                    int (*per_line_fn)(char* line, int32_t line_length, void* closure), void* closure,
                    MimeLinePieces* pieces = nullptr);
// Makes *buffer at least desired_size * element_size bytes. Growth is
// geometric (at least doubling, at least quantum elements) so a long line
// built in small slices costs linear time.
int mime_GrowBuffer(uint32_t desired_size, uint32_t element_size, uint32_t quantum, char** buffer,
                    int32_t* size);

// The parse state of the object's parse, or null.
MimeParseState* mime_parse_state(MimeObject* obj);
// Destroys a parse state and everything it owns.
void MimeParseState_free(MimeParseState* state);

// Small string helpers of the parser (malloc'ed results).
char* mime_strdup(const char* s);
char* mime_strndup(const char* s, size_t n);
