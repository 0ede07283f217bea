// MimeInlineTextRichtext and MimeInlineTextEnriched: the old
// text/richtext and text/enriched formats, translated into HTML line by
// line through one fixed tag table.
#pragma once
#include "mimetext.h"

struct MimeInlineTextRichtextClass {
  MimeInlineTextClass text;
  bool enriched_p;
};

struct MimeInlineTextRichtext {
  MimeInlineText text;
  // A comment is open in the output; nested openings are not repeated,
  // and the end of the part closes it.
  bool in_comment;
};

extern MimeInlineTextRichtextClass mimeInlineTextRichtextClass;

// Converts one line into *obuffer (grown as needed) and hands it to
// output_fn. in_comment carries the open comment across lines.
int MimeRichtextConvert(const char* line, int32_t length, MimeObject* obj, char** obufferP, int32_t* obuffer_sizeP,
                        bool enriched_p, bool* in_comment);
