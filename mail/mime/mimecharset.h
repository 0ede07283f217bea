// Line charset conversion for the text classes, installed in the display
// options as their charset_conversion_fn.
#pragma once
#include <cstdint>

class nsIUnicodeDecoder;
class nsIUnicodeEncoder;

// Decodes input_length bytes with decoder and encodes them with encoder
// into a new malloc'ed, NUL-terminated *output_ret. A bad input byte
// becomes U+FFFD and decoding resumes after it; a character the encoder
// cannot represent becomes '?'. Without decoder or encoder the output is
// null with length 0. Always 0; -1000 only when memory runs out.
int MIME_ConvertCharset(const char* input_line, int32_t input_length, const char* input_charset,
                        const char* output_charset, char** output_ret, int32_t* output_size_ret, void* stream_closure,
                        nsIUnicodeDecoder* decoder, nsIUnicodeEncoder* encoder);

// True when the decoder MIME_ConvertCharset gets for this charset (or its
// UTF-8 fallback) reads every byte below 0x80 as that character and keeps
// no state across lines: a line of such bytes converts to itself.
bool MIME_CharsetKeepsAscii(const char* charset);

// True when charset is UTF-8 and the line is well-formed UTF-8 ending in
// a whole character: MIME_ConvertCharset would give it back unchanged.
// The first asciiPrefix bytes are known to be ASCII and are not looked at.
bool MIME_Utf8LineKeepsBytes(const char* charset, const char* line, int32_t length, int32_t asciiPrefix = 0);
