// Texts of the MIME display bundle, by number.
#pragma once
#include <cstdint>

#define MIME_URL "chrome://messenger/locale/mime.properties"
#define MIME_HEADER_URL "chrome://messenger/locale/mimeheader.properties"

// A new malloc'ed UTF-8 string; "???" when the text is missing.
char* MimeGetStringByID(int32_t stringID);
