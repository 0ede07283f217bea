// Reopening a stored message for editing: the draft stream decomposes it
// into a body file and attachment files, fills compose fields from its
// headers and opens a compose window; and the forwarded-message header
// block an inline forward starts with.
#pragma once
#include <cstdint>
#include <string>

#include "mimebridge.h"

class nsIMimeStreamConverter;
struct MimeHeaders;

// Output types 6 and 7 give the draft stream (emitter, flags and channel
// are not needed), every other type the display stream. Null on failure.
nsMIMESession* mime_bridge_create_stream(nsIMimeEmitter* aEmitter, nsMimeStreamConverter* aConverter,
                                         const char* aURI, nsMimeOutputType aType, uint32_t aWhattodo,
                                         nsIChannel* aChannel);
nsMIMESession* mime_bridge_create_draft_stream(nsIMimeStreamConverter* aConverter, const char* aURI,
                                               nsMimeOutputType aType);
bool MimeIsDraftStream(const nsMIMESession* aStream);

// Compose formats of the rebuilt body.
enum : int32_t { kMimeDraftFormatDefault = 0, kMimeDraftFormatHTML = 1, kMimeDraftFormatPlain = 2 };

// Puts the header block of a forwarded message before aBody (UTF-8), as
// an HTML table (format 1) or as plain lines, by "mail.show_headers".
void InsertForwardedHeaders(std::string* aBody, MimeHeaders* aHeaders, int32_t aComposeFormat,
                            const char* aMailCharset);
