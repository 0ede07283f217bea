// MimeMultipartRelated: shows its root part and points the root's cid:
// and Content-Location references at the message parts that hold them.
#pragma once
#include <string>

#include "mimemult.h"
#include "mimeopts.h"

class nsIFile;
class nsIInputStream;
class nsIOutputStream;
struct MimeRelatedPartMap;

struct MimeMultipartRelatedClass {
  MimeMultipartClass multipart;
};

struct MimeMultipartRelated {
  MimeMultipart multipart;
  char* base_url;  // owned
  char* head_buffer;  // owned: the root's raw lines while they are small
  int32_t head_buffer_fp;
  int32_t head_buffer_size;
  nsIFile* file_buffer;  // owned reference: the root's lines once large
  nsIInputStream* input_file_stream;
  nsIOutputStream* output_file_stream;
  MimeHeaders* buffered_hdrs;  // owned copy of the root's headers
  bool head_loaded;  // the root has been identified
  MimeObject* headobj;  // the root child; not owned
  MimeRelatedPartMap* hash;  // location -> part URL
  MimeOutputFn real_output_fn;
  void* real_output_closure;
  char* curtag;  // owned: the HTML tag being collected
  int32_t curtag_max;
  int32_t curtag_length;
};

extern MimeMultipartRelatedClass mimeMultipartRelatedClass;

// A tag longer than this is passed on as it stands, unrewritten.
constexpr int32_t kMimeRelatedMaxTag = 64 * 1024;
// Escapes a part URL for an HTML attribute value, quoted or not: blanks,
// quotes, angle brackets and lone "%" become %XX, "&" becomes "&amp;".
std::string MimeEscapeUrlForAttribute(const std::string& url);
