// The root of a related multipart is held until the end of input and
// then parsed with the display's output routed through a filter that
// rewrites the references inside HTML tags.
#include "mimemrel.h"

#include <prio.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "mimehdrs.h"
#include "mimemalt.h"
#include "mimei.h"
#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

// Splits the children of a related multipart into one root and the parts it refers to. While input
// arrives, the root's raw lines are held in memory or in a temporary file, and other children are
// entered in a map from location to part URL. At the end of input the root is parsed into a new
// child while opt->output_fn points at RelatedFilter, which gathers tags and swaps the references
// found in the map. The root has to wait because a part it names may come after it. When neither
// HTML nor decomposed output is wanted, lines go straight to the superclass.
#define SUPER (&mimeMultipartClass.container.object)

namespace {
// One target of a reference. The URL is stored already escaped for an attribute, so FlushWord can
// write it into a tag unchanged.
struct RelatedPartEntry {
  MimeObject* object;  // not owned
  std::string url;
};
}  // namespace

// Keys are locations, made absolute where a base allows it, and "cid:" followed by the bare
// Content-ID. A key met twice keeps the later child.
struct MimeRelatedPartMap {
  std::unordered_map<std::string, RelatedPartEntry> map;
};

static MimeMultipartRelated* Rel(MimeObject* obj) { return reinterpret_cast<MimeMultipartRelated*>(obj); }

static bool IsHex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// Existing %XX escapes are kept, so the filename that PartUrl has already escaped is not escaped
// twice. A "%" without two hex digits after it becomes "%25": "a b&c%2" gives "a%20b&amp;c%252",
// while "%41" stays as it is.
std::string MimeEscapeUrlForAttribute(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(url.size() + 16);
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '&') {
      r += "&amp;";
    } else if (c == '%' && i + 2 < url.size() + 0 && IsHex(url[i + 1]) && IsHex(url[i + 2])) {
      r += '%';
    } else if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '%') {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The location made absolute against base, or false.
static bool MakeAbsolute(const char* base, const char* location, std::string& out) {
  // With no base the location is taken as it stands, and that counts as success. On failure out is
  // left untouched.
  if (!location) return false;
  if (!base || !*base) {
    out = location;
    return true;
  }
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (!io) return false;
  nsCOMPtr<nsIURI> baseURI;
  if (NS_FAILED(io->NewURI(nsDependentCString(base), nullptr, nullptr, getter_AddRefs(baseURI))) || !baseURI)
    return false;
  nsAutoCString resolved;
  if (NS_FAILED(baseURI->Resolve(nsDependentCString(location), resolved))) return false;
  out = resolved.get();
  return true;
}

static char* HeaderBaseUrl(MimeHeaders* hdrs) {
  if (!hdrs) return nullptr;
  char* base = MimeHeaders_get(hdrs, HEADER_CONTENT_BASE, false, false);
  if (!base) base = MimeHeaders_get(hdrs, HEADER_CONTENT_LOCATION, false, false);
  return base;
}

// The Content-ID without one pair of angle brackets.
static std::string ContentId(MimeHeaders* hdrs) {
  char* id = hdrs ? MimeHeaders_get(hdrs, HEADER_CONTENT_ID, false, false) : nullptr;
  if (!id) return std::string();
  std::string s = id;
  free(id);
  if (!s.empty() && s[0] == '<') {
    s.erase(0, 1);
    if (!s.empty() && s.back() == '>') s.pop_back();
  }
  return s;
}

static void CloseStreams(MimeMultipartRelated* rel) {
  if (rel->input_file_stream) {
    rel->input_file_stream->Close();
    NS_RELEASE(rel->input_file_stream);
  }
  if (rel->output_file_stream) {
    rel->output_file_stream->Close();
    NS_RELEASE(rel->output_file_stream);
  }
}

static int MimeMultipartRelated_initialize(MimeObject* obj) {
  MimeMultipartRelated* rel = Rel(obj);
  rel->base_url = HeaderBaseUrl(obj->headers);
  rel->hash = new (std::nothrow) MimeRelatedPartMap();
  if (!rel->hash) return MIME_OUT_OF_MEMORY;
  rel->hash->map.reserve(20);
  return SUPER->initialize(obj);
}

static void MimeMultipartRelated_finalize(MimeObject* obj) {
  MimeMultipartRelated* rel = Rel(obj);
  free(rel->base_url);
  rel->base_url = nullptr;
  free(rel->curtag);
  rel->curtag = nullptr;
  rel->curtag_max = rel->curtag_length = 0;
  free(rel->head_buffer);
  rel->head_buffer = nullptr;
  rel->head_buffer_fp = rel->head_buffer_size = 0;
  MimeHeaders_free(rel->buffered_hdrs);
  rel->buffered_hdrs = nullptr;
  delete rel->hash;
  rel->hash = nullptr;
  // The streams on the temporary file are closed before the file is removed, since some platforms
  // refuse to delete an open file.
  CloseStreams(rel);
  if (rel->file_buffer) {
    rel->file_buffer->Remove(false);
    NS_RELEASE(rel->file_buffer);
  }
  SUPER->finalize(obj);
}

// Builds the URL that fetches child. An empty result means there was no address or no URL to build
// on, and the caller then leaves the child out of the map.
static std::string PartUrl(MimeObject* parent, MimeObject* child) {
  MimeDisplayOptions* opt = parent->options;
  char* id = mime_part_address(child);
  if (!id) return std::string();
  std::string part = id;
  free(id);
  // An AppleDouble child is addressed by its second inner part: "1.3" becomes "1.3.2".
  if (mime_typep(child, &mimeMultipartAppleDoubleClass.container.object)) part += ".2";
  char* url = nullptr;
  char* imapPart = opt && opt->missing_parts ? mime_imap_part_address(child) : nullptr;
  if (imapPart) {
    if (opt->url) url = mime_set_url_imap_part(opt->url, imapPart, part.c_str());
  } else if (opt && opt->part_to_load && opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay) {
    char* base = mime_get_base_url(opt->url);
    if (base) url = mime_set_url_part(base, part.c_str(), false);
    free(base);
  } else if (opt && opt->url) {
    url = mime_set_url_part(opt->url, part.c_str(), false);
  }
  free(imapPart);
  if (!url) return std::string();
  std::string r = url;
  free(url);
  if (char* name = child->headers ? MimeHeaders_get_name(child->headers, opt) : nullptr) {
    // The name is one query value: it must not add options or end the URL.
    nsAutoCString escaped;
    if (NS_SUCCEEDED(MsgEscapeString(nsDependentCString(name), 1 /* ESCAPE_XALPHAS */, escaped)))
      r += std::string("&filename=") + escaped.get();
    free(name);
  }
  return r;
}

// Picks out the root, or records the child as a target of references. Without a start parameter
// the first child is the root; with one, children are entered in the map until a match is found.
// True is returned only when children are written as they come.
static bool MimeMultipartRelated_output_child_p(MimeObject* obj, MimeObject* child) {
  MimeMultipartRelated* rel = Rel(obj);
  bool isRoot = false;
  if (!rel->head_loaded) {
    char* ct = obj->headers ? MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false) : nullptr;
    char* start = ct ? MimeHeaders_get_parameter(ct, "start", nullptr, nullptr) : nullptr;
    free(ct);
    if (!start) {
      isRoot = true;
    } else {
      char* raw = child->headers ? MimeHeaders_get(child->headers, HEADER_CONTENT_ID, false, false) : nullptr;
      std::string s = raw ? raw : "";
      free(raw);
      // One leading "<" and its matching ">" go.
      if (!s.empty() && s[0] == '<' && s.back() == '>' && s.size() >= 2) s = s.substr(1, s.size() - 2);
      isRoot = raw && s == start;
      free(start);
    }
  }
  if (isRoot) {
    rel->head_loaded = true;
    rel->headobj = child;
    MimeHeaders_free(rel->buffered_hdrs);
    rel->buffered_hdrs = child->headers ? MimeHeaders_copy(child->headers) : nullptr;
    if (char* base = HeaderBaseUrl(child->headers)) {
      // From here on the root's base serves later children that have no base of their own, and the
      // references that FlushWord resolves.
      free(rel->base_url);
      rel->base_url = base;
    }
  } else if (rel->hash && child->headers) {
    std::string id = ContentId(child->headers);
    char* loc = MimeHeaders_get(child->headers, HEADER_CONTENT_LOCATION, false, false);
    std::string location = loc ? loc : (!id.empty() ? "cid:" + id : std::string());
    bool hasLocation = loc || !id.empty();
    free(loc);
    if (hasLocation) {
      // The child's own Content-Location is what is resolved, never its
      // base; a base that cannot resolve it leaves it as it stands, as
      // the references in the root are looked up.
      char* childBase = MimeHeaders_get(child->headers, HEADER_CONTENT_BASE, false, false);
      std::string key;
      // A base ending in "/a/" and the location "pic.png" give a key ending in "/a/pic.png".
      // FlushWord resolves "pic.png" in the root against base_url and reaches the same key when
      // the bases agree.
      if (!MakeAbsolute(childBase ? childBase : rel->base_url, location.c_str(), key)) key = location;
      free(childBase);
      std::string url = PartUrl(obj, child);
      if (!url.empty()) {
        url = MimeEscapeUrlForAttribute(url);
        rel->hash->map[key] = RelatedPartEntry{child, url};
        if (!id.empty()) rel->hash->map["cid:" + id] = RelatedPartEntry{child, url};
      }
    }
  }
  MimeDisplayOptions* opt = obj->options;
  return opt && !opt->write_html_p && !opt->decompose_file_p;
}

// Creates whichever of the temporary file and its output stream is missing. Mode 0600 leaves the
// file to its owner alone. The raw members take over the references, so finalize can remove the
// file even when opening the stream failed.
static int EnsureFile(MimeMultipartRelated* rel) {
  if (!rel->file_buffer) {
    nsCOMPtr<nsIFile> file;
    if (NS_FAILED(NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(file))) || !file ||
        NS_FAILED(file->AppendNative(nsCString("nsma"))) ||
        NS_FAILED(file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600)))
      return MIME_UNABLE_TO_OPEN_TMP_FILE;
    rel->file_buffer = file.forget().take();
  }
  if (!rel->output_file_stream) {
    nsCOMPtr<nsIOutputStream> out;
    if (NS_FAILED(NS_NewLocalFileOutputStream(getter_AddRefs(out), rel->file_buffer, PR_WRONLY | PR_CREATE_FILE,
                                              0600)) ||
        !out)
      return MIME_UNABLE_TO_OPEN_TMP_FILE;
    rel->output_file_stream = out.forget().take();
  }
  return 0;
}

// Needs the stream that EnsureFile opens. A short write counts as a failure, since a root with a
// gap in it must not be parsed.
static int WriteToFile(MimeMultipartRelated* rel, const char* buf, int32_t size) {
  uint32_t written = 0;
  nsresult rv = rel->output_file_stream->Write(buf, static_cast<uint32_t>(size), &written);
  return NS_FAILED(rv) || written != static_cast<uint32_t>(size) ? MIME_UNABLE_TO_OPEN_TMP_FILE : 0;
}

// Holds the root's raw lines for ParseRoot and drops those of other children, which are reached
// through their URLs instead. Lines stay in memory until one does not fit; from then on they go to
// the file.
static int MimeMultipartRelated_parse_child_line(MimeObject* obj, const char* line, int32_t length,
                                                 bool first_line_p) {
  MimeMultipartRelated* rel = Rel(obj);
  MimeDisplayOptions* opt = obj->options;
  if (opt && !opt->write_html_p && !opt->decompose_file_p)
    return mimeMultipartClass.parse_child_line(obj, line, length, first_line_p);
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  if (cont->nchildren <= 0) return MIME_ERROR;
  if (cont->children[cont->nchildren - 1] != rel->headobj || !rel->headobj) return 0;
  if (length <= 0) return 0;
  if (!rel->head_buffer && !rel->file_buffer) {
    // Tries 51200 bytes, then 5120 fewer each time down to 5120, before settling for the file from
    // the first line on.
    for (int32_t size = 51200; size >= 5120 && !rel->head_buffer; size -= 5120) {
      rel->head_buffer = static_cast<char*>(malloc(size));
      if (rel->head_buffer) rel->head_buffer_size = size;
    }
    rel->head_buffer_fp = 0;
    if (!rel->head_buffer) {
      int status = EnsureFile(rel);
      if (status < 0) return status;
    }
  }
  // The sum must stay below the size: with 51000 of 51200 bytes used, a line of 199 still fits and
  // one of 200 moves everything to the file. The 64-bit sum cannot overflow.
  if (rel->head_buffer && static_cast<int64_t>(rel->head_buffer_fp) + length < rel->head_buffer_size) {
    memcpy(rel->head_buffer + rel->head_buffer_fp, line, length);
    rel->head_buffer_fp += length;
    return 0;
  }
  if (!rel->output_file_stream) {
    int status = EnsureFile(rel);
    if (status < 0) return status;
  }
  if (rel->head_buffer) {
    // The held lines are written before the new one to keep their order. With the buffer freed and
    // file_buffer set, no new buffer is allocated and FeedRoot reads from the file.
    if (rel->head_buffer_fp) {
      int status = WriteToFile(rel, rel->head_buffer, rel->head_buffer_fp);
      if (status < 0) return status;
    }
    free(rel->head_buffer);
    rel->head_buffer = nullptr;
    rel->head_buffer_fp = rel->head_buffer_size = 0;
  }
  return WriteToFile(rel, line, length);
}

// ---- the tag-rewriting filter

static int RealWrite(MimeMultipartRelated* rel, const char* buf, int32_t size) {
  // Empty spans are dropped here, so FlushTag need not check its pieces. Output must leave through
  // the saved real_output_fn: opt->output_fn is RelatedFilter at this time and would call itself.
  if (size <= 0) return 0;
  MimeDisplayOptions* opt = rel->multipart.container.object.options;
  if (opt->decompose_file_p && opt->decompose_file_output_fn)
    return opt->decompose_file_output_fn(buf, size, opt->stream_closure);
  void* closure = rel->real_output_closure ? rel->real_output_closure : opt->stream_closure;
  return rel->real_output_fn ? rel->real_output_fn(buf, size, closure) : 0;
}

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A link may lead to a part of any type. In other tags a part is taken only if its class can be
// displayed inline; otherwise the reference stays as written.
static bool AcceptsPart(MimeMultipartRelated* rel, MimeObject* part, bool anchor) {
  if (anchor) return true;
  MimeObject* self = &rel->multipart.container.object;
  char* ct = part->headers ? MimeHeaders_get(part->headers, HEADER_CONTENT_TYPE, true, false) : nullptr;
  MimeObjectClass* clazz = mime_find_class(ct ? ct : part->content_type, part->headers, self->options, false);
  free(ct);
  return clazz && clazz->displayable_inline_p(clazz, part->headers);
}

// Writes one word of an attribute value, replaced by the part's URL if the map knows it. The word
// is looked up as a whole, not searched for a reference inside it.
static int FlushWord(MimeMultipartRelated* rel, const char* word, size_t len, bool anchor) {
  std::string w(word, len);
  const RelatedPartEntry* entry = nullptr;
  auto& map = rel->hash->map;
  if (w.size() > 4 && !strncasecmp(w.c_str(), "cid:", 4)) {
    // Only the scheme is lowered to match the keys, so "CID:Pic1" is found as "cid:Pic1" but not
    // as "cid:pic1".
    w[0] = 'c';
    w[1] = 'i';
    w[2] = 'd';
    std::string absolute;
    if (MakeAbsolute(rel->base_url, w.c_str(), absolute)) {
      auto it = map.find(w);
      if (it != map.end()) entry = &it->second;
    }
  } else {
    std::string absolute;
    auto it = MakeAbsolute(rel->base_url, w.c_str(), absolute) ? map.find(absolute) : map.find(w);
    if (it != map.end()) entry = &it->second;
  }
  if (entry && entry->object && AcceptsPart(rel, entry->object, anchor)) {
    // The part is now reachable from the root, so it need not be listed as an attachment as well.
    entry->object->dontShowAsAttachment = true;
    return RealWrite(rel, entry->url.data(), static_cast<int32_t>(entry->url.size()));
  }
  return RealWrite(rel, word, static_cast<int32_t>(len));
}

// Sends out the collected tag piece by piece, treating the value after an "=" alike whatever the
// attribute's name. For src="cid:p" alt=x it writes up to "src=", then the quote, then cid:p
// through FlushWord, then the closing quote and " alt=", then x, and last the rest.
static int FlushTag(MimeMultipartRelated* rel) {
  const char* tag = rel->curtag;
  size_t length = static_cast<size_t>(rel->curtag_length);
  rel->curtag_length = 0;
  bool anchor = length >= 3 && (tag[1] == 'A' || tag[1] == 'a') && IsSpace(tag[2]);
  size_t pos = 0;
  int status = 0;
  while (pos < length) {
    const char* eq = static_cast<const char*>(memchr(tag + pos, '=', length - pos));
    if (!eq) break;
    size_t upto = static_cast<size_t>(eq - tag) + 1;
    status = RealWrite(rel, tag + pos, static_cast<int32_t>(upto - pos));
    if (status < 0) return status;
    pos = upto;
    char quote = 0;
    if (pos < length && (tag[pos] == '"' || tag[pos] == '\'')) {
      quote = tag[pos];
      size_t s = pos + 1;
      while (s < length && IsSpace(tag[s])) ++s;
      status = RealWrite(rel, tag + pos, static_cast<int32_t>(s - pos));
      if (status < 0) return status;
      pos = s;
    }
    size_t end = pos;
    // A quoted value without its closing quote runs to the end of the tag. An "=" inside a value
    // starts nothing new, since the search resumes after the value.
    if (quote) {
      while (end < length && tag[end] != quote) ++end;
    } else {
      while (end < length && tag[end] != '>' && !IsSpace(tag[end])) ++end;
    }
    // Words of the value, each with the white space after it.
    while (pos < end) {
      size_t w = pos;
      while (w < end && !IsSpace(tag[w])) ++w;
      if (w > pos) {
        status = FlushWord(rel, tag + pos, w - pos, anchor);
        if (status < 0) return status;
      }
      size_t s = w;
      while (s < end && IsSpace(tag[s])) ++s;
      status = RealWrite(rel, tag + w, static_cast<int32_t>(s - w));
      if (status < 0) return status;
      pos = s;
    }
  }
  return RealWrite(rel, tag + pos, static_cast<int32_t>(length - pos));
}

// Keeps curtag_length below curtag_max, which leaves room for the zero that RelatedFilter puts
// after the tag.
static int AppendToTag(MimeMultipartRelated* rel, const char* buf, int32_t size) {
  if (static_cast<int64_t>(rel->curtag_length) + size > kMimeRelatedMaxTag) {
    // Far too long for a tag: what was held goes out as it is.
    int status = RealWrite(rel, rel->curtag, rel->curtag_length);
    // Zero length also ends the collecting, so the rest of an overlong tag passes through
    // RelatedFilter as text.
    rel->curtag_length = 0;
    if (status < 0) return status;
    return RealWrite(rel, buf, size);
  }
  if (rel->curtag_length + size + 1 > rel->curtag_max) {
    // With 1000 bytes held of 1024, 100 more need 1101, so the buffer grows to 1024 + 200 = 1224.
    int32_t grown = rel->curtag_max + 2 * size;
    if (grown < 1024) grown = 1024;
    if (grown < rel->curtag_length + size + 1) grown = rel->curtag_length + size + 1;
    char* p = static_cast<char*>(realloc(rel->curtag, grown));
    if (!p) return MIME_OUT_OF_MEMORY;
    rel->curtag = p;
    rel->curtag_max = grown;
  }
  memcpy(rel->curtag + rel->curtag_length, buf, size);
  rel->curtag_length += size;
  return 0;
}

// Takes the place of opt->output_fn while the root is parsed. Output may be cut anywhere, so the
// state between calls is curtag_length: above zero, a tag is open. "x <im" followed by "g>" writes
// "x " at once and the whole tag on the second call. The first ">" ends a tag, even inside quotes.
static int RelatedFilter(const char* buf, int32_t size, void* closure) {
  MimeMultipartRelated* rel = static_cast<MimeMultipartRelated*>(closure);
  while (size > 0) {
    if (rel->curtag_length > 0) {
      const char* gt = static_cast<const char*>(memchr(buf, '>', size));
      if (!gt) return AppendToTag(rel, buf, size);
      int32_t n = static_cast<int32_t>(gt - buf) + 1;
      bool wasCollecting = true;
      int status = AppendToTag(rel, buf, n);
      if (status < 0) return status;
      buf += n;
      size -= n;
      // AppendToTag may have written out an overlong tag already; then nothing is left to flush.
      if (wasCollecting && rel->curtag_length > 0) {
        rel->curtag[rel->curtag_length] = 0;
        status = FlushTag(rel);
        if (status < 0) return status;
      }
      continue;
    }
    const char* lt = static_cast<const char*>(memchr(buf, '<', size));
    if (!lt) return RealWrite(rel, buf, size);
    int32_t before = static_cast<int32_t>(lt - buf);
    int status = RealWrite(rel, buf, before);
    if (status < 0) return status;
    buf += before;
    size -= before;
    status = AppendToTag(rel, buf, 1);
    if (status < 0) return status;
    buf += 1;
    size -= 1;
  }
  return 0;
}

// ---- the end of input

static int FeedRoot(MimeMultipartRelated* rel, MimeObject* body) {
  // head_buffer is still there only if the root never outgrew it, and then it holds all the lines.
  // With neither buffer nor file there is nothing to parse.
  if (rel->head_buffer) return body->clazz->parse_buffer(rel->head_buffer, rel->head_buffer_fp, body);
  if (!rel->file_buffer) return 0;
  if (rel->output_file_stream) {
    rel->output_file_stream->Close();
    NS_RELEASE(rel->output_file_stream);
  }
  nsCOMPtr<nsIInputStream> in;
  if (NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(in), rel->file_buffer)) || !in)
    return MIME_UNABLE_TO_OPEN_TMP_FILE;
  rel->input_file_stream = in.forget().take();
  char* chunk = static_cast<char*>(malloc(10240));
  if (!chunk) return MIME_OUT_OF_MEMORY;
  int status = 0;
  for (;;) {
    uint32_t n = 0;
    if (NS_FAILED(rel->input_file_stream->Read(chunk, 10239, &n))) {
      status = MIME_ERROR;
      break;
    }
    if (n == 0) break;
    status = body->clazz->parse_buffer(chunk, static_cast<int32_t>(n), body);
    if (status < 0) break;
  }
  free(chunk);
  return status;
}

// Parses the held lines into a fresh child made from the copied headers. The child goes through
// begin, buffer, eof and end here, and the first failure stops it.
static int ParseRoot(MimeObject* obj, MimeObject** bodyOut) {
  MimeMultipartRelated* rel = Rel(obj);
  MimeDisplayOptions* opt = obj->options;
  int status = 0;
  MimeObject* body = MimeMultipart_add_held_child(obj, rel->buffered_hdrs, "text/html", &status);
  if (!body) return status;
  *bodyOut = body;
  // The root shown takes the place of the root read, which was only held:
  // its part number, and those of the parts inside it, are the message's.
  // The held one goes last, empty and never listed (objects live as long
  // as the parse).
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  // The new child is last and is left out of the search: root, image, body becomes body, image,
  // root.
  for (int32_t i = 0; i + 1 < cont->nchildren; ++i) {
    if (cont->children[i] != rel->headobj) continue;
    cont->children[cont->nchildren - 1] = rel->headobj;
    cont->children[i] = body;
    rel->headobj->dontShowAsAttachment = true;
    break;
  }
  body->dontShowAsAttachment = body->clazz->displayable_inline_p(body->clazz, body->headers);
  if (opt->decompose_file_p && opt->decompose_file_init_fn && (rel->head_buffer || rel->file_buffer)) {
    status = opt->decompose_file_init_fn(opt->stream_closure, rel->buffered_hdrs);
    if (status < 0) return status;
  }
  status = body->clazz->parse_begin(body);
  if (status < 0) return status;
  status = FeedRoot(rel, body);
  if (status < 0) return status;
  status = body->clazz->parse_eof(body, false);
  if (status < 0) return status;
  return body->clazz->parse_end(body, false);
}

// Shows the root once the children have been seen and the map is complete. Nothing is shown if no
// root was found or the parse was aborted, and a call on a closed object does nothing.
static int MimeMultipartRelated_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  MimeMultipartRelated* rel = Rel(obj);
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (!rel->head_loaded || !opt || abort_p) return 0;
  if (!opt->write_html_p && !opt->decompose_file_p) return 0;  // every child was parsed as it came
  bool hadBuffer = rel->head_buffer || rel->file_buffer;
  // The real sink is saved before the swap because RealWrite depends on it. Nothing between the
  // swap and the restore returns early, so opt gets its own function back even when ParseRoot
  // fails.
  rel->real_output_fn = opt->output_fn;
  rel->real_output_closure = opt->output_closure;
  opt->output_fn = RelatedFilter;
  opt->output_closure = rel;
  MimeObject* body = nullptr;
  status = ParseRoot(obj, &body);
  if (rel->curtag_length > 0 && status >= 0) {
    // A tag the root never closed goes out as it stands.
    status = RealWrite(rel, rel->curtag, rel->curtag_length);
    rel->curtag_length = 0;
  }
  if (opt->decompose_file_p && opt->decompose_file_close_fn && hadBuffer) opt->decompose_file_close_fn(opt->stream_closure);
  opt->output_fn = rel->real_output_fn;
  opt->output_closure = rel->real_output_closure;
  return status;
}

static int MimeMultipartRelatedClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartClass* mclass = reinterpret_cast<MimeMultipartClass*>(oclass);
  oclass->initialize = MimeMultipartRelated_initialize;
  oclass->finalize = MimeMultipartRelated_finalize;
  oclass->parse_eof = MimeMultipartRelated_parse_eof;
  mclass->output_child_p = MimeMultipartRelated_output_child_p;
  mclass->parse_child_line = MimeMultipartRelated_parse_child_line;
  return 0;
}

MimeMultipartRelatedClass mimeMultipartRelatedClass = {
    {{{"MimeMultipartRelated", sizeof(MimeMultipartRelated), &mimeMultipartClass.container.object,
       MimeMultipartRelatedClassInitialize}}}};
