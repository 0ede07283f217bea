// MimeInlineTextEnriched: text/enriched, the richtext converter with the
// enriched tag set.
#pragma once
#include "mimerich.h"

struct MimeInlineTextEnrichedClass {
  MimeInlineTextRichtextClass richtext;
};

struct MimeInlineTextEnriched {
  MimeInlineTextRichtext richtext;
};

extern MimeInlineTextEnrichedClass mimeInlineTextEnrichedClass;
