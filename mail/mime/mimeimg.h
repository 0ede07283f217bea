// Inline images: MimeInlineImage, the leaf that shows a supported image
// part in the page, and the display's image services: a memory cache
// entry the image loads from later, and the element that shows it.
#pragma once
#include <string>

#include "mimeleaf.h"

struct MimeInlineImageClass {
  MimeLeafClass leaf;
};

struct MimeInlineImage {
  MimeLeaf leaf;
  void* image_data;  // from the options' image_begin, or null
};

extern MimeInlineImageClass mimeInlineImageClass;

// Whether "@zoduvid.ezu/image/loader;1" decodes the type.
bool MimeImageTypeSupported(const char* content_type);

// The options' image hooks, installed by the display stream.
void* mime_image_begin(const char* image_url, const char* content_type, void* stream_closure);
void mime_image_end(void* image_closure, int status);
char* mime_image_make_image_html(void* image_closure);
int mime_image_write_buffer(const char* buf, int32_t size, void* image_closure);
// Installs them on a display's options.
class MimeDisplayOptions;
void MimeInstallImageHooks(MimeDisplayOptions* opt);
