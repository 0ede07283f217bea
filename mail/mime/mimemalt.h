// MimeMultipartAlternative: shows exactly one of its parts, the last one
// the display can show inline. The candidate's raw lines are held until
// the end of input, when its object is made and fed.
#pragma once
#include "mimemult.h"
#include "mimepbuf.h"

struct MimeMultipartAlternativeClass {
  MimeMultipartClass multipart;
};

struct MimeMultipartAlternative {
  MimeMultipart multipart;
  MimeHeaders* buffered_hdrs;  // owned: headers of the held candidate
  MimePartBufferData* part_buffer;
};

extern MimeMultipartAlternativeClass mimeMultipartAlternativeClass;
