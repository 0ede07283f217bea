// Display services the object classes call: the body test and the
// charsets of the message window.
#pragma once
#include "mimeobj.h"

// Whether a container's first child is the message body; sets
// *isAlternativeOrRelated (and answers false) for those multiparts.
bool MimeObjectIsMessageBody(MimeObject* obj, bool* isAlternativeOrRelated);
// Sets the message window's charset ("us-ascii" read as ISO-8859-1).
int SetMailCharacterSetToMsgWindow(MimeObject* obj, const char* aCharacterSet);
// A content type for a file name's extension, or null; malloc'ed.
char* MimeGetFileType(const char* filename, void* stream_closure);
