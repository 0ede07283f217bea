// What every MIME object reads its behaviour from, and the output types
// of the display.
#pragma once
#include <cstdint>

#include "nsCOMPtr.h"

class nsIPrefBranch;
class nsIMIMEHeaderParam;
class mozITXTToHTMLConv;
class nsIUnicodeDecoder;
class nsIUnicodeEncoder;
class MimeObject;
struct MimeHeaders;
struct MimeParseState;
struct MimeDisplayStreamData;
struct MimePartLoad;

// A plain integer type rather than the enum itself, so a number that comes from an integer
// interface can be stored without a cast.
typedef int32_t nsMimeOutputType;
enum : int32_t {
  // The numbers are given one by one and skip 8, so a new entry should carry its own unused
  // number. An entry left without one takes its predecessor's plus one: placed after SaveAs (10),
  // it would equal Source (11).
  nsMimeOutput_nsMimeMessageSplitDisplay = 0,
  nsMimeOutput_nsMimeMessageHeaderDisplay = 1,
  nsMimeOutput_nsMimeMessageBodyDisplay = 2,
  nsMimeOutput_nsMimeMessageQuoting = 3,
  nsMimeOutput_nsMimeMessageBodyQuoting = 4,
  nsMimeOutput_nsMimeMessageRaw = 5,
  nsMimeOutput_nsMimeMessageDraftOrTemplate = 6,
  nsMimeOutput_nsMimeMessageEditorTemplate = 7,
  nsMimeOutput_nsMimeMessagePrintOutput = 9,
  nsMimeOutput_nsMimeMessageSaveAs = 10,
  nsMimeOutput_nsMimeMessageSource = 11,
  nsMimeOutput_nsMimeMessageFilterSniffer = 12,
  nsMimeOutput_nsMimeMessageDecrypt = 13,
  nsMimeOutput_nsMimeMessageAttach = 14,
};

// Header display modes.
enum MimeHeadersState : int32_t {
  // Being 0, this is also what zeroed storage reads as, and it is the default of the headers
  // member below.
  MimeHeadersAll = 0,
  MimeHeadersSome = 1,
  MimeHeadersSomeNoRef = 2,
  MimeHeadersMicro = 3,
  MimeHeadersMicroPlus = 4,
  MimeHeadersCitation = 5,
  MimeHeadersOnly = 6,
  MimeHeadersNone = 7,
};

typedef int (*MimeOutputInitFn)(const char* content_type, const char* charset, const char* name,
                                const char* x_mac_type, const char* x_mac_creator, void* stream_closure);
typedef int (*MimeOutputFn)(const char* buf, int32_t size, void* closure);
// The converted text comes back through output_ret and output_size_ret, which leaves the return
// value free for a status.
typedef int (*MimeCharsetConversionFn)(const char* input_line, int32_t input_length, const char* input_charset,
                                       const char* output_charset, char** output_ret, int32_t* output_size_ret,
                                       void* stream_closure, nsIUnicodeDecoder* decoder, nsIUnicodeEncoder* encoder);
// The result is malloc'ed or null. The Sun attachment code frees it and takes both null and
// "application/x-unknown-content-type" as no answer.
typedef char* (*MimeFileTypeFn)(const char* filename, void* stream_closure);
typedef char* (*MimeGenerateFooterFn)(const char* url, void* closure, MimeHeaders* headers);
// The pointer it returns is the handle that the write, end and HTML callbacks of the same image
// receive as image_closure.
typedef void* (*MimeImageBeginFn)(const char* image_url, const char* content_type, void* stream_closure);
typedef void (*MimeImageEndFn)(void* image_closure, int status);
typedef char* (*MimeMakeImageHtmlFn)(void* image_closure);
typedef int (*MimeImageWriteFn)(const char* buf, int32_t size, void* image_closure);
typedef int (*MimeDecomposeHeadersInfoFn)(void* closure, MimeHeaders* headers);
typedef int (*MimeDecomposeFileInitFn)(void* stream_closure, MimeHeaders* headers);
typedef int (*MimeDecomposeFileOutputFn)(const char* buf, int32_t size, void* stream_closure);
typedef int (*MimeDecomposeFileCloseFn)(void* stream_closure);

// One instance serves a whole tree of objects: a container passes its own options pointer on to
// the children it creates. A change made while one part is parsed is therefore seen by the parts
// after it.
class MimeDisplayOptions {
 public:
  MimeDisplayOptions();
  virtual ~MimeDisplayOptions();
  // Not copyable, because a member by member copy would leave two objects holding the same owned
  // strings, such as part_to_load and default_charset.
  MimeDisplayOptions(const MimeDisplayOptions&) = delete;
  MimeDisplayOptions& operator=(const MimeDisplayOptions&) = delete;

  // The nsCOMPtr members hold counted references and let go of them by themselves. The raw
  // pointers further down do not, so a new one needs a note on who owns it.
  nsCOMPtr<mozITXTToHTMLConv> conv;
  nsCOMPtr<nsIPrefBranch> m_prefBranch;
  // The header parameter service, looked up once per display.
  nsCOMPtr<nsIMIMEHeaderParam> m_headerParams;
  // The default 0 is a real output type, the split display, and not a mark for "not set yet".
  nsMimeOutputType format_out = 0;
  char* charsetForCachedInputDecoder = nullptr;
  nsCOMPtr<nsIUnicodeDecoder> m_inputCharsetToUnicodeDecoder;
  nsCOMPtr<nsIUnicodeEncoder> m_unicodeToUTF8Encoder;
  const char* url = nullptr;  // the stream's, not owned
  MimeHeadersState headers = MimeHeadersAll;
  bool fancy_headers_p = false;
  bool output_vcard_buttons_p = false;
  bool fancy_links_p = false;
  bool variable_width_plaintext_p = false;
  bool wrap_long_lines_p = false;
  bool rot13_p = false;
  char* part_to_load = nullptr;  // owned
  // Several parts loaded in one raw pass (mimebridge.h); not owned.
  MimePartLoad* part_load = nullptr;
  bool write_html_p = false;
  bool decrypt_p = false;
  uint32_t whattodo = 0;  // glyph substitution flags
  char* default_charset = nullptr;  // owned
  bool override_charset = false;
  bool force_user_charset = false;
  // Passed back untouched to callbacks that take a stream_closure, file_type_fn among them.
  void* stream_closure = nullptr;
  MimeOutputInitFn output_init_fn = nullptr;
  MimeOutputFn output_fn = nullptr;
  void* output_closure = nullptr;
  MimeCharsetConversionFn charset_conversion_fn = nullptr;
  bool rfc1522_conversion_p = false;
  // Optional: the Sun attachment code tests it for null first and then does without a type guessed
  // from the file name.
  MimeFileTypeFn file_type_fn = nullptr;
  void* html_closure = nullptr;
  MimeGenerateFooterFn generate_footer_html_fn = nullptr;
  MimeImageBeginFn image_begin = nullptr;
  MimeImageEndFn image_end = nullptr;
  MimeImageWriteFn image_write_buffer = nullptr;
  MimeMakeImageHtmlFn make_image_html = nullptr;
  // Null outside a parse, since it is set by the root's parse_begin and gone after the first
  // finalize. Code that can run earlier or later has to test it.
  MimeParseState* state = nullptr;
  bool decompose_file_p = false;
  bool done_parsing_outer_headers = false;
  bool is_multipart_msg = false;
  int32_t decompose_init_count = 0;
  bool signed_p = false;
  bool caller_need_root_headers = false;
  MimeDecomposeHeadersInfoFn decompose_headers_info_fn = nullptr;
  MimeDecomposeFileInitFn decompose_file_init_fn = nullptr;
  MimeDecomposeFileOutputFn decompose_file_output_fn = nullptr;
  MimeDecomposeFileCloseFn decompose_file_close_fn = nullptr;
  bool missing_parts = false;
  bool show_attachment_inline_p = false;
  bool quote_attachment_inline_p = false;
  bool remote_content_reported = false;  // the header sink was told once
};

// Whether the object, numbered id, is output in a load of several parts:
// it is one of them (its output begins) or lies inside one.
bool MimePartLoadSelects(MimeDisplayOptions* opt, MimeObject* obj, const char* id);
