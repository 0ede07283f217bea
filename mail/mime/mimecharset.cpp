#include "mimecharset.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "mimeobj.h"
#include "nsError.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"
#include "nsStringAPI.h"

namespace {

// Decodes all of the input given, growing the output as needed: the
// result never depends on a buffer size.
bool DecodeAll(nsIUnicodeDecoder* decoder, const char* in, int32_t length, std::u16string& out) {
  decoder->SetInputErrorBehavior(nsIUnicodeDecoder::kOnError_Signal);
  int32_t pos = 0;
  int stalls = 0;
  while (pos < length) {
    int32_t srcLen = length - pos;
    int32_t room = 0;
    if (NS_FAILED(decoder->GetMaxLength(in + pos, srcLen, &room)) || room < 16) room = 16;
    room += stalls * 64;
    size_t start = out.size();
    out.resize(start + room);
    int32_t destLen = room;
    nsresult rv = decoder->Convert(in + pos, &srcLen, reinterpret_cast<PRUnichar*>(&out[start]), &destLen);
    if (destLen < 0 || destLen > room) destLen = 0;
    if (srcLen < 0 || srcLen > length - pos) srcLen = 0;
    out.resize(start + destLen);
    pos += srcLen;
    if (rv == NS_ERROR_ILLEGAL_INPUT) {
      out.push_back(0xFFFD);
      decoder->Reset();
      ++pos;  // resume after the bad byte
      stalls = 0;
      continue;
    }
    if (NS_FAILED(rv)) {
      // A decoder that refuses outright: the rest is unreadable.
      out.push_back(0xFFFD);
      decoder->Reset();
      break;
    }
    if (srcLen == 0 && destLen == 0) {
      if (++stalls > 16) break;  // a decoder that makes no progress
    } else {
      stalls = 0;
    }
    if (rv != NS_OK_UDEC_MOREOUTPUT) break;  // everything consumed
  }
  return true;
}

bool EncodeUnits(nsIUnicodeEncoder* encoder, const std::u16string& in, std::string& out) {
  const PRUnichar* src = reinterpret_cast<const PRUnichar*>(in.data());
  int32_t length = static_cast<int32_t>(in.size());
  int32_t pos = 0;
  for (int stalls = 0; pos < length;) {
    int32_t srcLen = length - pos;
    int32_t room = 0;
    if (NS_FAILED(encoder->GetMaxLength(src + pos, srcLen, &room)) || room < 16) room = 16;
    room += stalls * 64;
    size_t start = out.size();
    out.resize(start + room);
    int32_t destLen = room;
    nsresult rv = encoder->Convert(src + pos, &srcLen, &out[start], &destLen);
    if (destLen < 0 || destLen > room) destLen = 0;
    if (srcLen < 0 || srcLen > length - pos) srcLen = 0;
    out.resize(start + destLen);
    pos += srcLen;
    if (NS_FAILED(rv)) return false;
    if (srcLen == 0 && destLen == 0) {
      if (++stalls > 16) return false;
    } else {
      stalls = 0;
    }
    if (rv != NS_OK_UENC_MOREOUTPUT && rv != NS_ERROR_UENC_NOMAPPING) break;
  }
  return true;
}

void FinishEncoder(nsIUnicodeEncoder* encoder, std::string& out) {
  for (int32_t room = 32; room <= 4096; room *= 2) {
    size_t start = out.size();
    out.resize(start + room);
    int32_t destLen = room;
    nsresult rv = encoder->Finish(&out[start], &destLen);
    if (destLen < 0 || destLen > room) destLen = 0;
    out.resize(start + destLen);
    if (rv != NS_OK_UENC_MOREOUTPUT) break;
  }
}

}  // namespace

bool MIME_CharsetKeepsAscii(const char* charset) {
  // Absent and "us-ascii" read as ISO-8859-1. Multibyte and escape-based
  // charsets (ISO-2022, UTF-7, HZ, Shift_JIS with its yen sign) are left out.
  if (!charset || !*charset) return true;
  auto numbered = [charset](const char* prefix, size_t digits) {
    size_t n = strlen(prefix), len = strlen(charset);
    if (len <= n || len > n + digits || strncasecmp(charset, prefix, n)) return false;
    for (size_t i = n; i < len; ++i)
      if (charset[i] < '0' || charset[i] > '9') return false;
    return true;
  };
  // Asked for every ASCII line: the first letter picks the names to compare.
  switch (charset[0]) {
    case 'u':
    case 'U':
      return !strcasecmp(charset, "us-ascii") || !strcasecmp(charset, "utf-8");
    case 'k':
    case 'K':
      return !strcasecmp(charset, "koi8-r") || !strcasecmp(charset, "koi8-u");
    case 'i':
    case 'I':
      return numbered("iso-8859-", 2);
    case 'w':
    case 'W':
      return numbered("windows-125", 1);
    default:
      return false;
  }
}

bool MIME_Utf8LineKeepsBytes(const char* charset, const char* line, int32_t length, int32_t asciiPrefix) {
  // A line ending in a character cut short would leave the decoder waiting
  // for the rest: that one goes through the converters.
  if (!charset || strcasecmp(charset, "utf-8") || !line || length <= 0) return false;
  if (static_cast<unsigned char>(line[length - 1]) >= 0x80) return false;
  // No character spans an ASCII byte, so the check starts past them.
  if (asciiPrefix < 0 || asciiPrefix > length) asciiPrefix = 0;
  // IsUTF8 passes over ASCII a word at a time itself.
  return IsUTF8(line + asciiPrefix, static_cast<size_t>(length - asciiPrefix));
}

int MIME_ConvertCharset(const char* input_line, int32_t input_length, const char*, const char*, char** output_ret,
                        int32_t* output_size_ret, void*, nsIUnicodeDecoder* decoder, nsIUnicodeEncoder* encoder) {
  *output_ret = nullptr;
  *output_size_ret = 0;
  if (!decoder || !encoder || !input_line || input_length < 0) return 0;
  // Slice by slice, so a long line never exists as UTF-16 all at once;
  // both converters carry a character cut at a slice end into the next.
  constexpr int32_t kSlice = 64 * 1024;
  encoder->SetOutputErrorBehavior(nsIUnicodeEncoder::kOnError_Replace, nullptr, '?');
  std::u16string unicode;
  std::string bytes;
  try {
    for (int32_t pos = 0; pos < input_length; pos += kSlice) {
      unicode.clear();
      DecodeAll(decoder, input_line + pos, std::min(kSlice, input_length - pos), unicode);
      if (!EncodeUnits(encoder, unicode, bytes)) return 0;
    }
    FinishEncoder(encoder, bytes);
  } catch (const std::bad_alloc&) {
    return MIME_OUT_OF_MEMORY;
  }
  char* result = mime_strndup(bytes.data(), bytes.size());
  if (!result) return MIME_OUT_OF_MEMORY;
  *output_ret = result;
  *output_size_ret = static_cast<int32_t>(bytes.size());
  return 0;
}
