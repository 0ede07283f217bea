#include "mimei.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mimecont.h"
#include "mimeopts.h"

char* mime_part_address(MimeObject* obj) {
  if (!obj->parent) return mime_strdup("0");
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj->parent);
  int32_t j = -1;
  for (int32_t i = 0; i < cont->nchildren; ++i) {
    if (cont->children[i] == obj) {
      j = i + 1;
      break;
    }
  }
  if (j == -1) return nullptr;
  char buf[20];
  snprintf(buf, sizeof buf, "%ld", static_cast<long>(j));
  if (!obj->parent->parent) return mime_strdup(buf);
  char* higher = mime_part_address(obj->parent);
  if (!higher) return nullptr;
  size_t hlen = strlen(higher), blen = strlen(buf);
  char* s = static_cast<char*>(malloc(hlen + blen + 2));
  if (s) {
    memcpy(s, higher, hlen);
    s[hlen] = '.';
    memcpy(s + hlen + 1, buf, blen + 1);
  }
  free(higher);
  return s;
}

static MimeObjectCharsetProc sCharsetProc = nullptr;

void mime_set_object_charset_proc(MimeObjectCharsetProc proc) { sCharsetProc = proc; }

const char* mime_object_charset(MimeObject* obj) { return sCharsetProc ? sCharsetProc(obj) : nullptr; }

void mime_reset_channel_charset(MimeDisplayOptions*) {
  // The display services set no channel charset yet; nothing to forget.
}
