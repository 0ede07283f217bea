// MimeExternalBody: message/external-body, a reference to a body kept
// elsewhere. Its inner headers and text are collected; the part itself
// shows nothing.
#pragma once
#include "mimeobj.h"

struct MimeExternalBodyClass {
  MimeObjectClass object;
};

struct MimeExternalBody {
  MimeObject object;
  MimeHeaders* bodyHeaders;  // owned: the headers inside the part
  char* body;                // owned: the text after them
  int32_t bodyLength;        // bytes in body, and its allocated size:
  int32_t bodySize;          // it grows geometrically, never quadratically
};

extern MimeExternalBodyClass mimeExternalBodyClass;
