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

// Makes and adds the child for a part held until the end of input, typed
// by its headers, else the class's default part type, else fallback.
// Null with *status 0 when the part limit is reached.
MimeObject* MimeMultipart_add_held_child(MimeObject* obj, MimeHeaders* hdrs, const char* fallback, int* status);
