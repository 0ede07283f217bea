// MimeLeaf: the abstract class of parts that hold body bytes; undoes the
// content-transfer-encoding before the subclass sees them.
#pragma once
#include "MimeTransferCodec.h"
#include "mimeobj.h"

struct MimeLeafClass {
  MimeObjectClass object;
  int (*parse_decoded_buffer)(const char* buf, int32_t size, MimeObject* obj);
  int (*close_decoder)(MimeObject* obj);
};

struct MimeLeaf {
  MimeObject object;
  MimeTransferDecoder* decoder;
};

extern MimeLeafClass mimeLeafClass;
