#include "mimeenr.h"

static int MimeInlineTextEnrichedClassInitialize(MimeObjectClass* oclass) {
  reinterpret_cast<MimeInlineTextRichtextClass*>(oclass)->enriched_p = true;
  return 0;
}

MimeInlineTextEnrichedClass mimeInlineTextEnrichedClass = {
    {{{{"MimeInlineTextEnriched", sizeof(MimeInlineTextEnriched), &mimeInlineTextRichtextClass.text.leaf.object,
         MimeInlineTextEnrichedClassInitialize}}}}};
