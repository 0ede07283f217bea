// Header blocks: the raw lines of one part's (or message's) header,
// indexed once complete, with lookups, parameters, the attachment
// display name and raw or decoded output.
#pragma once
#include <cstdint>

class MimeDisplayOptions;
struct MimeLinePieces;

struct MimeHeaders {
  char* all_headers;  // raw lines with their ends; not NUL-terminated
  int32_t all_headers_fp;
  int32_t all_headers_size;
  bool done_p;
  char** heads;  // start of each header, built when done
  int32_t heads_size;
  // Length of each header's name, spaces before the colon cut; -1 for a
  // header without a colon and for a leading "From " line.
  int32_t* name_lengths;
  char* obuffer;
  int32_t obuffer_size;
  int32_t obuffer_fp;
  char* munged_subject;
  int32_t line_start;  // where the line being read began in all_headers
  bool line_dropped;   // it did not fit: its further pieces are dropped too
};

// Header blocks stop collecting beyond this many bytes: the rest of the
// block is read and dropped, so one hostile header cannot exhaust memory.
constexpr int32_t kMimeHeadersMaxSize = 1024 * 1024;

// Standard header names.
#define HEADER_CC "CC"
#define HEADER_CONTENT_BASE "Content-Base"
#define HEADER_CONTENT_LOCATION "Content-Location"
#define HEADER_CONTENT_ID "Content-ID"
#define HEADER_CONTENT_DISPOSITION "Content-Disposition"
#define HEADER_CONTENT_TRANSFER_ENCODING "Content-Transfer-Encoding"
#define HEADER_CONTENT_TYPE "Content-Type"
#define HEADER_CONTENT_NAME "Content-Name"
#define HEADER_DATE "Date"
#define HEADER_FROM "From"
#define HEADER_MESSAGE_ID "Message-ID"
#define HEADER_MIME_VERSION "MIME-Version"
#define HEADER_SUBJECT "Subject"
#define HEADER_TO "To"
#define HEADER_X_SUN_DATA_NAME "X-Sun-Data-Name"
#define HEADER_PARM_BOUNDARY "BOUNDARY"
#define HEADER_PARM_FILENAME "FILENAME"
#define HEADER_PARM_NAME "NAME"
#define HEADER_PARM_TYPE "TYPE"
#define HEADER_PARM_CHARSET "charset"

MimeHeaders* MimeHeaders_new();
void MimeHeaders_free(MimeHeaders* hdrs);
MimeHeaders* MimeHeaders_copy(MimeHeaders* hdrs);
// One header line, or with pieces one piece of a long one: a line that
// does not fit in the block is dropped whole, whichever piece finds it so.
int MimeHeaders_parse_line(const char* buffer, int32_t size, MimeHeaders* hdrs,
                           const MimeLinePieces* pieces = nullptr);
// New malloc'ed value or null. strip_p cuts at the first ';', ',' or
// white space; all_p joins every occurrence with ",\n\t".
char* MimeHeaders_get(MimeHeaders* hdrs, const char* header_name, bool strip_p, bool all_p);
// With opt, the header parameter service is looked up once for the display.
char* MimeHeaders_get_parameter(const char* header_value, const char* parm_name, char** charset,
                                char** language, MimeDisplayOptions* opt = nullptr);
char* MimeHeaders_get_name(MimeHeaders* hdrs, MimeDisplayOptions* opt);
int MimeHeaders_write_raw_headers(MimeHeaders* hdrs, MimeDisplayOptions* opt, bool dont_write_content_type);
int MimeHeaders_write_all_headers(MimeHeaders* hdrs, MimeDisplayOptions* opt, bool attachment);
void MimeHeaders_do_unix_display_hook_hack(MimeHeaders* hdrs);
char* mime_decode_filename(const char* name, const char* charset, MimeDisplayOptions* opt);
