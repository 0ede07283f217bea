// MimeUntypedText: a body without MIME structure. Uuencoded, yEnc and
// BinHex blocks inside it become attachments; the text around them
// becomes text/plain parts.
#pragma once
#include <string>

#include "mimecont.h"

enum MimeUntypedTextSubpartType : int32_t {
  MimeUntypedTextSubpartTypeText = 0,
  MimeUntypedTextSubpartTypeUUE = 1,
  MimeUntypedTextSubpartTypeYEnc = 2,
  MimeUntypedTextSubpartTypeBinhex = 3,
};

struct MimeUntypedTextClass {
  MimeContainerClass container;
};

struct MimeUntypedText {
  MimeContainer container;
  MimeObject* openSubpart;  // the child receiving lines, or null
  MimeUntypedTextSubpartType subpartType;
  MimeHeaders* openHeaders;  // owned header block of that child
};

extern MimeUntypedTextClass mimeUntypedTextClass;

// A quoted-string parameter value: '"' and '\' escaped so the header
// reads back as the name itself.
std::string MimeQuoteParameterValue(const char* value, size_t length);
