// MimeMessage: a message/rfc822 part and the root of every parse; its
// header block, announced to the emitter, and one child for the body.
#pragma once
#include "mimecont.h"

struct MimeMessageClass {
  MimeContainerClass container;
};

struct MimeMessage {
  MimeContainer container;
  MimeHeaders* hdrs;
  bool grabSubject;
  int32_t bodyLength;
  bool crypto_stamped_p;  // set by the S/MIME classes
};

extern MimeMessageClass mimeMessageClass;

// The message's charset: "charset" of Content-Type, else X-Sun-Charset,
// else "ISO-8859-1". malloc'ed.
char* mime_message_charset(MimeMessage* msg);
