// Header blocks of MIME parts and messages.
#include "mimehdrs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "mimebridge.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsComponentManagerUtils.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIMimeConverter.h"
#include "nsMimeConverter.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

static inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

MimeHeaders* MimeHeaders_new() { return static_cast<MimeHeaders*>(calloc(1, sizeof(MimeHeaders))); }

void MimeHeaders_free(MimeHeaders* hdrs) {
  if (!hdrs) return;
  free(hdrs->all_headers);
  free(hdrs->heads);
  free(hdrs->name_lengths);
  free(hdrs->obuffer);
  free(hdrs->munged_subject);
  free(hdrs);
}

MimeHeaders* MimeHeaders_copy(MimeHeaders* hdrs) {
  if (!hdrs) return nullptr;
  MimeHeaders* copy = MimeHeaders_new();
  if (!copy) return nullptr;
  if (hdrs->all_headers_fp > 0) {
    copy->all_headers = static_cast<char*>(malloc(hdrs->all_headers_fp));
    if (!copy->all_headers) {
      MimeHeaders_free(copy);
      return nullptr;
    }
    memcpy(copy->all_headers, hdrs->all_headers, hdrs->all_headers_fp);
  }
  copy->all_headers_fp = copy->all_headers_size = hdrs->all_headers_fp;
  copy->done_p = hdrs->done_p;
  if (hdrs->heads) {
    copy->heads = static_cast<char**>(calloc(hdrs->heads_size + 1, sizeof(char*)));
    if (!copy->heads) {
      MimeHeaders_free(copy);
      return nullptr;
    }
    for (int32_t i = 0; i < hdrs->heads_size; ++i)
      copy->heads[i] = copy->all_headers + (hdrs->heads[i] - hdrs->all_headers);
    copy->heads_size = hdrs->heads_size;
    copy->name_lengths = static_cast<int32_t*>(calloc(hdrs->heads_size + 1, sizeof(int32_t)));
    if (!copy->name_lengths) {
      MimeHeaders_free(copy);
      return nullptr;
    }
    if (hdrs->name_lengths) memcpy(copy->name_lengths, hdrs->name_lengths, hdrs->heads_size * sizeof(int32_t));
  }
  return copy;
}

static int MimeHeaders_build_heads_list(MimeHeaders* hdrs) {
  if (!hdrs || !hdrs->done_p || hdrs->heads) return MIME_ERROR;
  if (hdrs->all_headers_fp == 0) {
    free(hdrs->all_headers);
    hdrs->all_headers = nullptr;
    hdrs->all_headers_size = 0;
    return 0;
  }
  if (hdrs->all_headers_size >= hdrs->all_headers_fp + 60) {
    char* s = static_cast<char*>(realloc(hdrs->all_headers, hdrs->all_headers_fp));
    if (s) {
      hdrs->all_headers = s;
      hdrs->all_headers_size = hdrs->all_headers_fp;
    }
  }
  char* s = hdrs->all_headers;
  char* end = s + hdrs->all_headers_fp;
  // The list grows as headers are found, with room for a null after the
  // last; a block holds at most kMimeHeadersMaxSize bytes, so it stays small.
  int32_t capacity = 16;
  hdrs->heads = static_cast<char**>(malloc((capacity + 1) * sizeof(char*)));
  if (!hdrs->heads) return MIME_OUT_OF_MEMORY;
  int32_t i = 0;
  hdrs->heads[i++] = s;
  char* p = s;
  while (p < end) {
    char* lf = static_cast<char*>(memchr(p, '\n', end - p));
    char* limit = lf ? lf : end;
    char* cr = static_cast<char*>(memchr(p, '\r', limit - p));
    p = cr ? cr : limit;
    if (end - p < 2) break;
    if ((p[0] == '\r' && p[1] == '\n' && p + 2 < end && (p[2] == ' ' || p[2] == '\t')) ||
        ((p[0] == '\r' || p[0] == '\n') && (p[1] == ' ' || p[1] == '\t'))) {
      p += (p[0] == '\r' && p[1] == '\n') ? 3 : 2;
      continue;
    }
    if (*p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    if (p < end) {
      if (i == capacity) {
        char** grown = static_cast<char**>(realloc(hdrs->heads, (2 * size_t(capacity) + 1) * sizeof(char*)));
        if (!grown) return MIME_OUT_OF_MEMORY;
        hdrs->heads = grown;
        capacity *= 2;
      }
      hdrs->heads[i++] = p;
    }
  }
  hdrs->heads[i] = nullptr;
  hdrs->heads_size = i;
  hdrs->name_lengths = static_cast<int32_t*>(calloc(i + 1, sizeof(int32_t)));
  if (!hdrs->name_lengths) {
    free(hdrs->heads);
    hdrs->heads = nullptr;
    hdrs->heads_size = 0;
    return MIME_OUT_OF_MEMORY;
  }
  // Each name is found once here, not on every lookup.
  for (int32_t k = 0; k < i; ++k) {
    char* head = hdrs->heads[k];
    char* head_end = k + 1 < i ? hdrs->heads[k + 1] : end;
    char* colon = static_cast<char*>(memchr(head, ':', head_end - head));
    if (!colon || (k == 0 && head_end - head >= 5 && !strncmp(head, "From ", 5))) {
      hdrs->name_lengths[k] = -1;
      continue;
    }
    while (colon > head && IsSpace(colon[-1])) --colon;
    hdrs->name_lengths[k] = int32_t(colon - head);
  }
  return 0;
}

// Closes a block that is still collecting (a lookup or a write ends it).
static int ensure_done(MimeHeaders* hdrs) {
  if (hdrs->done_p) return 0;
  hdrs->done_p = true;
  return MimeHeaders_build_heads_list(hdrs);
}

int MimeHeaders_parse_line(const char* buffer, int32_t size, MimeHeaders* hdrs, const MimeLinePieces* pieces) {
  if (!hdrs || hdrs->done_p) return MIME_ERROR;
  const bool rest = pieces && pieces->rest;
  if (!rest && (!buffer || size == 0 || *buffer == '\r' || *buffer == '\n')) {
    hdrs->done_p = true;
    return MimeHeaders_build_heads_list(hdrs);
  }
  if (!rest) {
    hdrs->line_start = hdrs->all_headers_fp;
    hdrs->line_dropped = false;
  } else if (hdrs->line_dropped) {
    return 0;
  }
  if (hdrs->all_headers_fp + size > kMimeHeadersMaxSize) {
    // Dropped: the block is full. Pieces of the line kept so far go too.
    hdrs->all_headers_fp = hdrs->line_start;
    hdrs->line_dropped = true;
    return 0;
  }
  if (hdrs->all_headers_fp + size + 1 >= hdrs->all_headers_size) {
    int status = mime_GrowBuffer(hdrs->all_headers_fp + size + 1, 1, 255, &hdrs->all_headers,
                                 &hdrs->all_headers_size);
    if (status < 0) return status;
  }
  memcpy(hdrs->all_headers + hdrs->all_headers_fp, buffer, size);
  hdrs->all_headers_fp += size;
  return 0;
}

// End of header i: the start of the next one or the end of the block.
static char* header_end(MimeHeaders* hdrs, int32_t i) {
  return i + 1 < hdrs->heads_size ? hdrs->heads[i + 1] : hdrs->all_headers + hdrs->all_headers_fp;
}

char* MimeHeaders_get(MimeHeaders* hdrs, const char* header_name, bool strip_p, bool all_p) {
  if (!hdrs || !header_name) return nullptr;
  if (!hdrs->done_p) {
    hdrs->done_p = true;
    if (MimeHeaders_build_heads_list(hdrs) < 0) return nullptr;
  }
  if (!hdrs->heads) return nullptr;
  size_t name_length = strlen(header_name);
  // One value is copied out as it stands; only several are joined.
  const char* first = nullptr;
  size_t first_length = 0;
  std::string result;
  bool found = false;
  bool joined = false;
  for (int32_t i = 0; i < hdrs->heads_size; ++i) {
    if (hdrs->name_lengths[i] < 0 || static_cast<size_t>(hdrs->name_lengths[i]) != name_length) continue;
    char* head = hdrs->heads[i];
    if (strncasecmp(header_name, head, name_length)) continue;
    char* end = header_end(hdrs, i);
    // Only spaces lie between the name and its colon.
    char* ocolon = head + name_length;
    while (*ocolon != ':') ++ocolon;
    char* contents = ocolon + 1;
    while (contents < end && IsSpace(*contents) && *contents != '\n') ++contents;
    char* s;
    if (strip_p) {
      for (s = contents; s < end && *s != ';' && *s != ',' && !IsSpace(*s); ++s) {
      }
    } else {
      s = end;
    }
    while (s > contents && IsSpace(s[-1])) --s;
    if (!found) {
      found = true;
      first = contents;
      first_length = static_cast<size_t>(s - contents);
    } else {
      if (!joined) result.assign(first, first_length);
      joined = true;
      result.append(",\n\t");
      result.append(contents, s - contents);
    }
    if (!all_p) break;
  }
  const char* value = joined ? result.data() : first;
  size_t value_length = joined ? result.size() : first_length;
  // Callers read C strings: a value that starts with a NUL byte is empty.
  if (!found || value_length == 0 || value[0] == 0) return nullptr;
  return mime_strndup(value, value_length);
}

static nsCOMPtr<nsIMIMEHeaderParam> HeaderParams(MimeDisplayOptions* opt) {
  if (opt && opt->m_headerParams) return opt->m_headerParams;
  nsCOMPtr<nsIMIMEHeaderParam> service = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
  if (opt) opt->m_headerParams = service;
  return service;
}

char* MimeHeaders_get_parameter(const char* header_value, const char* parm_name, char** charset, char** language,
                                MimeDisplayOptions* opt) {
  if (!header_value || !*header_value || !parm_name || !*parm_name) return nullptr;
  nsresult rv;
  nsCOMPtr<nsIMIMEHeaderParam> mimehdrpar = HeaderParams(opt);
  if (!mimehdrpar) return nullptr;
  char* result = nullptr;
  char* cs = nullptr;
  char* lang = nullptr;
  rv = mimehdrpar->GetParameterInternal(header_value, parm_name, &cs, &lang, &result);
  char* copy = NS_SUCCEEDED(rv) && result ? mime_strdup(result) : nullptr;
  if (charset)
    *charset = copy && cs ? mime_strdup(cs) : nullptr;
  if (language)
    *language = copy && lang ? mime_strdup(lang) : nullptr;
  NS_Free(cs);
  NS_Free(lang);
  NS_Free(result);
  return copy;
}

char* mime_decode_filename(const char* name, const char* charset, MimeDisplayOptions* opt) {
  if (!name) return nullptr;
  nsCOMPtr<nsIMIMEHeaderParam> mimehdrpar = HeaderParams(opt);
  if (!mimehdrpar) return nullptr;
  nsAutoCString result;
  nsresult rv = mimehdrpar->DecodeParameter(nsDependentCString(name), charset, opt ? opt->default_charset : nullptr,
                                   opt ? opt->override_charset : false, result);
  return NS_SUCCEEDED(rv) ? mime_strdup(result.get()) : nullptr;
}

char* MimeHeaders_get_name(MimeHeaders* hdrs, MimeDisplayOptions* opt) {
  char* name = nullptr;
  char* charset = nullptr;
  if (char* s = MimeHeaders_get(hdrs, HEADER_CONTENT_DISPOSITION, false, false)) {
    name = MimeHeaders_get_parameter(s, HEADER_PARM_FILENAME, &charset, nullptr, opt);
    free(s);
  }
  if (!name) {
    free(charset);
    charset = nullptr;
    if (char* s = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false)) {
      name = MimeHeaders_get_parameter(s, HEADER_PARM_NAME, &charset, nullptr, opt);
      free(s);
    }
  }
  if (!name) name = MimeHeaders_get(hdrs, HEADER_CONTENT_NAME, false, false);
  if (!name) name = MimeHeaders_get(hdrs, HEADER_X_SUN_DATA_NAME, false, false);
  if (name) {
    char* w = name;
    for (char* r = name; *r; ++r)
      if (*r != '\r' && *r != '\n') *w++ = *r;
    *w = 0;
    char* decoded = mime_decode_filename(name, charset, opt);
    if (decoded && strcmp(decoded, name)) {
      free(name);
      name = decoded;
    } else {
      free(decoded);
    }
  }
  free(charset);
  return name;
}

int MimeHeaders_write_raw_headers(MimeHeaders* hdrs, MimeDisplayOptions* opt, bool dont_write_content_type) {
  if (!hdrs) return 0;
  if (!hdrs->done_p && ensure_done(hdrs) < 0) return 0;
  int status = 0;
  if (!dont_write_content_type) {
    status = MimeOptions_write(opt, hdrs->all_headers, hdrs->all_headers_fp, true);
    if (status < 0) return status;
  } else {
    for (int32_t i = 0; i < hdrs->heads_size; ++i) {
      char* head = hdrs->heads[i];
      char* end = header_end(hdrs, i);
      if (end - head >= 8 && !strncasecmp(head, "Content-", 8)) continue;
      status = MimeOptions_write(opt, head, static_cast<int32_t>(end - head), true);
      if (status < 0) return status;
    }
  }
  if (!dont_write_content_type) {
    status = MimeOptions_write(opt, "\n", 1, true);
    if (status < 0) return status;
  }
  free(hdrs->obuffer);
  hdrs->obuffer = nullptr;
  hdrs->obuffer_size = hdrs->obuffer_fp = 0;
  return 0;
}

int MimeHeaders_write_all_headers(MimeHeaders* hdrs, MimeDisplayOptions* opt, bool attachment) {
  if (!hdrs) return MIME_ERROR;
  if (!hdrs->done_p && ensure_done(hdrs) < 0) return 0;
  char* charset = nullptr;
  if (opt && opt->format_out == nsMimeOutput_nsMimeMessageSaveAs) {
    if (opt->override_charset) {
      charset = mime_strdup(opt->default_charset);
    } else if (char* ct = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false)) {
      charset = MimeHeaders_get_parameter(ct, HEADER_PARM_CHARSET, nullptr, nullptr);
      free(ct);
    }
  }
  nsCOMPtr<nsIMimeConverter> converter;
  if (opt && opt->rfc1522_conversion_p) converter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  int status = 1;
  // One name and one value buffer for the whole block.
  std::string name, value;
  for (int32_t i = 0; i < hdrs->heads_size; ++i) {
    char* head = hdrs->heads[i];
    char* end = header_end(hdrs, i);
    if (i == 0 && end - head >= 5 && !strncmp(head, "From ", 5)) continue;
    char* colon = static_cast<char*>(memchr(head, ':', end - head));
    char* name_end = colon ? colon : end;
    while (name_end > head && IsSpace(name_end[-1])) --name_end;
    name.assign(head, name_end - head);
    value.clear();
    if (colon) {
      char* v = colon + 1;
      char* ve = end;
      while (v < ve && IsSpace(*v)) ++v;
      while (ve > v && IsSpace(ve[-1])) --ve;
      value.assign(v, ve - v);
    }
    if (!value.empty()) {
      size_t plain_length = 0;
      if (converter && Rfc2047DecodesToItself(value.c_str(), &plain_length)) {
        // What the converter would give back: the value up to a NUL.
        value.resize(plain_length);
      } else if (converter) {
        char* decoded = nullptr;
        converter->DecodeMimeHeader(value.c_str(), opt->default_charset, opt->override_charset, true, &decoded);
        if (decoded) {
          value = decoded;
          NS_Free(decoded);
        }
      } else {
        value.clear();
      }
      if (charset && *charset && !value.empty()) {
        nsAutoString wide;
        CopyUTF8toUTF16(nsDependentCString(value.c_str()), wide);
        nsAutoCString narrow;
        if (NS_SUCCEEDED(ConvertFromUnicode(charset, wide, narrow))) value = narrow.get();
      }
    }
    nsresult rv = attachment ? mimeEmitterAddAttachmentField(opt, name.c_str(), value.c_str())
                             : mimeEmitterAddHeaderField(opt, name.c_str(), value.c_str());
    if (NS_FAILED(rv)) {
      status = static_cast<int>(rv);
      free(charset);
      return status < 0 ? status : MIME_ERROR;
    }
  }
  mimeEmitterAddAllHeaders(opt, hdrs->all_headers, hdrs->all_headers_fp);
  free(charset);
  return 1;
}

// The hook command is run on a thread of its own: the caller, usually
// the main thread, never waits for it.
void MimeHeaders_do_unix_display_hook_hack(MimeHeaders* hdrs) {
  // Read once per process (a forked child is a process of its own).
  static std::mutex lock;
  static pid_t readBy = 0;
  static std::string sCommand;
  std::string cmd;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (readBy != getpid()) {
      const char* s = getenv("NS_MSG_DISPLAY_HOOK");
      sCommand = s ? s : "";
      readBy = getpid();
    }
    cmd = sCommand;
  }
  if (cmd.empty() || !hdrs || !hdrs->all_headers || hdrs->all_headers_fp <= 0) return;
  std::string block(hdrs->all_headers, hdrs->all_headers_fp);
  std::thread([cmd = std::move(cmd), block = std::move(block)] {
    FILE* fp = popen(cmd.c_str(), "w");
    if (!fp) return;
    fwrite(block.data(), 1, block.size(), fp);
    pclose(fp);
  }).detach();
}
