// MimeContainer: the abstract class of objects that hold child objects.
#pragma once
#include "mimeobj.h"

struct MimeContainer;

struct MimeContainerClass {
  MimeObjectClass object;
  int (*add_child)(MimeObject* parent, MimeObject* child);
};

struct MimeContainer {
  MimeObject object;
  MimeObject** children;
  int32_t nchildren;
};

extern MimeContainerClass mimeContainerClass;
