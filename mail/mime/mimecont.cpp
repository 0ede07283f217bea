/*
 * Gives an object an owned array of children and carries the end of parsing down to them.
 * MimeContainerClassInitialize puts these functions into the class's slots, where subclasses reach
 * them as their superclass. Adding a child links it to the parent and its options; parse_eof and
 * parse_end finish the container itself first, then the children that are still open. Finalizing
 * runs whichever of those two steps was missed before it frees the children.
 */
#include "mimecont.h"

#include <cstdlib>

#define SUPER (&mimeObjectClass)

static int MimeContainer_initialize(MimeObject*);
static void MimeContainer_finalize(MimeObject*);
static int MimeContainer_add_child(MimeObject*, MimeObject*);
static int MimeContainer_parse_eof(MimeObject*, bool);
static int MimeContainer_parse_end(MimeObject*, bool);
static bool MimeContainer_displayable_inline_p(MimeObjectClass*, MimeHeaders*);

static int MimeContainerClassInitialize(MimeObjectClass* oclass) {
  MimeContainerClass* clazz = reinterpret_cast<MimeContainerClass*>(oclass);
  oclass->initialize = MimeContainer_initialize;
  oclass->finalize = MimeContainer_finalize;
  oclass->parse_eof = MimeContainer_parse_eof;
  oclass->parse_end = MimeContainer_parse_end;
  oclass->displayable_inline_p = MimeContainer_displayable_inline_p;
  clazz->add_child = MimeContainer_add_child;
  return 0;
}

MimeContainerClass mimeContainerClass = {
    {"MimeContainer", sizeof(MimeContainer), &mimeObjectClass, MimeContainerClassInitialize}};

static int MimeContainer_initialize(MimeObject* obj) { return SUPER->initialize(obj); }

static void MimeContainer_finalize(MimeObject* object) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(object);
  // Both calls go through the object's own class, so a subclass's versions run while the children
  // still exist. Their status is dropped, since finalize has no way to report it.
  if (!object->closed_p) object->clazz->parse_eof(object, false);
  if (!object->parsed_p) object->clazz->parse_end(object, false);
  if (cont->children) {
    for (int32_t i = cont->nchildren - 1; i >= 0; --i) {
      mime_free(cont->children[i]);
      // Clearing the slot keeps the frees that follow from finding a pointer to a dead child.
      cont->children[i] = nullptr;
    }
    free(cont->children);
    cont->children = nullptr;
  }
  cont->nchildren = 0;
  SUPER->finalize(object);
}

static int MimeContainer_parse_eof(MimeObject* object, bool abort_p) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(object);
  int status = SUPER->parse_eof(object, abort_p);
  if (status < 0) return status;
  for (int32_t i = 0; i < cont->nchildren; ++i) {
    MimeObject* kid = cont->children[i];
    // A child that was already closed on its own is skipped. The first failure ends the loop and
    // leaves the later children open.
    if (kid && !kid->closed_p) {
      status = kid->clazz->parse_eof(kid, abort_p);
      if (status < 0) return status;
    }
  }
  return 0;
}

static int MimeContainer_parse_end(MimeObject* object, bool abort_p) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(object);
  int status = SUPER->parse_end(object, abort_p);
  if (status < 0) return status;
  for (int32_t i = 0; i < cont->nchildren; ++i) {
    MimeObject* kid = cont->children[i];
    if (kid && !kid->parsed_p) {
      status = kid->clazz->parse_end(kid, abort_p);
      if (status < 0) return status;
    }
  }
  return 0;
}

static bool MimeContainer_displayable_inline_p(MimeObjectClass*, MimeHeaders*) { return true; }

// The array's capacity is the next power of two at or above the count,
// so a container of n children costs O(n) copies in all, and the record
// keeps its two fields.
static int MimeContainer_add_child(MimeObject* parent, MimeObject* child) {
  if (!parent || !child) return MIME_ERROR;
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(parent);
  int32_t n = cont->nchildren;
  if (n == 0 || (n & (n - 1)) == 0) {  // full: 0, 1, 2, 4, ...
    // Doubling n must stay within int32_t.
    if (n >= INT32_MAX / 2) return MIME_OUT_OF_MEMORY;
    // A third child finds n = 2 and grows the array to 4; the fourth finds n = 3 and is just
    // stored.
    int32_t capacity = n == 0 ? 1 : n * 2;
    MimeObject** grown = static_cast<MimeObject**>(realloc(cont->children, capacity * sizeof(MimeObject*)));
    if (!grown) return MIME_OUT_OF_MEMORY;
    cont->children = grown;
  }
  // Ownership passes here: after any error above, the child is unchanged and still the caller's to
  // free.
  cont->children[n] = child;
  cont->nchildren = n + 1;
  child->options = parent->options;
  child->parent = parent;
  return 0;
}
