// Part numbers and the lookups the object classes share.
#pragma once
#include "mimeobj.h"

// "0" for the root, else the 1-based child positions joined by ".";
// malloc'ed, null on failure.
char* mime_part_address(MimeObject* obj);
// The charset an object's output is in, or null (text leaves set one).
const char* mime_object_charset(MimeObject* obj);
using MimeObjectCharsetProc = const char* (*)(MimeObject* obj);
void mime_set_object_charset_proc(MimeObjectCharsetProc proc);
// Forgets the charset set on the display channel (quoting, printing,
// saving start from the message's own).
void mime_reset_channel_charset(MimeDisplayOptions* opt);
