// MimeSunAttachment: the multipart format of Sun's old mail tool, parts
// separated by a line of ten dashes and typed by X-Sun-Data-Type.
#pragma once
#include "mimemult.h"

struct MimeSunAttachmentClass {
  MimeMultipartClass multipart;
};

struct MimeSunAttachment {
  MimeMultipart multipart;
};

extern MimeSunAttachmentClass mimeSunAttachmentClass;
