#include "mimemult.h"

static int MimeMultipartClassInitialize(MimeObjectClass*) { return 0; }

MimeMultipartClass mimeMultipartClass = {
    {{"MimeMultipart", sizeof(MimeMultipart), &mimeContainerClass.object, MimeMultipartClassInitialize}}};
