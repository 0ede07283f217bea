// Content-type dispatch, part numbers, part URLs and URL options.
#pragma once
#include "mimeobj.h"

struct contentTypeHandlerInitStruct;

// Nesting and part-count limits of one parse. The part at the depth
// limit is kept as one opaque attachment; parts past the count are
// skipped.
constexpr int kMimeMaxNestingDepth = 64;
constexpr int32_t kMimeMaxPartsPerParse = 10000;

MimeObjectClass* mime_find_class(const char* content_type, MimeHeaders* hdrs, MimeDisplayOptions* opts,
                                 bool exact_match_p);
MimeObject* mime_create(const char* content_type, MimeHeaders* hdrs, MimeDisplayOptions* opts);
// mime_create under the limits for a child of parent. *skipped (may be
// null) says that the part count is exhausted and no object was made.
MimeObject* mime_create_child(MimeObject* parent, const char* content_type, MimeHeaders* hdrs,
                              MimeDisplayOptions* opts, bool* skipped);
bool mime_is_allowed_class(MimeObjectClass* clazz, int32_t types_of_classes_to_disallow);
MimeObjectClass* mime_locate_external_content_handler(const char* content_type,
                                                      contentTypeHandlerInitStruct* ctHandlerInfo);
bool force_inline_display(const char* contentType);
bool mime_crypto_object_p(MimeHeaders* hdrs, bool clearsigned_counts);

// "0" for the root, else the 1-based child positions joined by ".";
// malloc'ed, null on failure.
char* mime_part_address(MimeObject* obj);
char* mime_imap_part_address(MimeObject* obj);
char* mime_external_attachment_url(MimeObject* obj);
MimeObject* mime_address_to_part(const char* part, MimeObject* obj);
char* mime_find_suggested_name_of_part(const char* part, MimeObject* obj);
char* mime_find_content_type_of_part(const char* part, MimeObject* obj);
char* mime_set_url_part(const char* url, const char* part, bool append_p);
char* mime_set_url_imap_part(const char* url, const char* imappart, const char* libmimepart);
char* mime_get_base_url(const char* url);
int mime_parse_url_options(const char* url, MimeDisplayOptions* options);
// Depth of obj in its tree (the root is 0).
int mime_depth(MimeObject* obj);

// The charset an object's output is in, or null (text leaves set one).
const char* mime_object_charset(MimeObject* obj);
using MimeObjectCharsetProc = const char* (*)(MimeObject* obj);
void mime_set_object_charset_proc(MimeObjectCharsetProc proc);
// Forgets the charset set on the display channel (quoting, printing,
// saving start from the message's own).
void mime_reset_channel_charset(MimeDisplayOptions* opt);
