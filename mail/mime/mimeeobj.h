// MimeExternalObject: a part shown as an attachment rather than inline;
// in raw output its decoded bytes pass through unchanged.
#pragma once
#include "mimeleaf.h"

struct MimeExternalObjectClass {
  MimeLeafClass leaf;
};

struct MimeExternalObject {
  MimeLeaf leaf;
};

extern MimeExternalObjectClass mimeExternalObjectClass;
