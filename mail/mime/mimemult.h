// MimeMultipart: splits a multipart body at its boundaries into child
// objects, one per part.
#pragma once
#include "mimecont.h"

struct MimeMultipart;

enum MimeMultipartParseState : int32_t {
  MimeMultipartPreamble = 0,
  MimeMultipartHeaders = 1,
  MimeMultipartPartFirstLine = 2,
  MimeMultipartPartLine = 3,
  MimeMultipartSkipPartLine = 4,
  MimeMultipartEpilogue = 5,
};

enum MimeMultipartBoundaryType : int32_t {
  MimeMultipartBoundaryTypeNone = 0,
  MimeMultipartBoundaryTypeSeparator = 1,
  MimeMultipartBoundaryTypeTerminator = 2,
};

struct MimeMultipartClass {
  MimeContainerClass container;
  const char* default_part_type;
  int (*create_child)(MimeObject* self);
  bool (*output_child_p)(MimeObject* self, MimeObject* child);
  int (*close_child)(MimeObject* self);
  int (*parse_child_line)(MimeObject* self, const char* line, int32_t length, bool first_line_p);
  MimeMultipartBoundaryType (*check_boundary)(MimeObject* self, const char* line, int32_t length);
};

struct MimeMultipart {
  MimeContainer container;
  char* boundary;
  MimeHeaders* hdrs;
  MimeMultipartParseState state;
  // The last line given to the child lost a line end that no boundary
  // has claimed yet; at the end of input it belongs to the part.
  bool held_newline;
};

extern MimeMultipartClass mimeMultipartClass;

extern MimeMultipartClass mimeMultipartMixedClass;
extern MimeMultipartClass mimeMultipartParallelClass;
extern MimeMultipartClass mimeMultipartDigestClass;
extern MimeMultipartClass mimeMultipartAppleDoubleClass;
