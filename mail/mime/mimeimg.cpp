/*
 * Shows an image part inside an HTML message: it writes an IMG tag pointing at the part's own URL
 * and copies the decoded bytes to a cache entry under that URL. MimeInlineImage drives this from
 * the parser and reaches the display side through the image hooks in MimeDisplayOptions, which
 * MimeInstallImageHooks fills in. The opaque pointer from image_begin ties the steps together: it
 * is kept in image_data, passed to each write, and released by image_end on a failed write or at
 * end of part. When the output is not HTML, the hooks are bypassed and the decoded bytes are
 * written out directly.
 */
#include "mimeimg.h"

#include <cstdlib>
#include <cstring>

#include "imgILoader.h"
#include "mimebridge.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimemrel.h"
#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIChannel.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

#define SUPER (&mimeLeafClass.object)

// A missing loader or a failed query counts as unsupported, so true needs an explicit yes from the
// image loader.
bool MimeImageTypeSupported(const char* content_type) {
  if (!content_type) return false;
  nsCOMPtr<imgILoader> loader = do_GetService(NS_IMGLOADER_CONTRACTID);
  PRBool supported = false;
  return loader && NS_SUCCEEDED(loader->SupportImageWithMimeType(content_type, &supported)) && supported;
}

// ---- the display's image services

namespace {
// State of one image between mime_image_begin and mime_image_end, which deletes it. msd is
// borrowed and has to outlive the record. cache_stream stays null when nothing is to be cached.
struct ImageRecord {
  MimeDisplayStreamData* msd;
  std::string url;
  bool has_target;
  nsCOMPtr<nsIOutputStream> cache_stream;
};
}  // namespace

// Returns null only for a null closure or failed allocation. Any cache trouble still yields a
// record, so the tag can be written without a cache copy.
void* mime_image_begin(const char* image_url, const char* content_type, void* stream_closure) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream_closure);
  if (!msd) return nullptr;
  ImageRecord* rec = new (std::nothrow) ImageRecord();
  if (!rec) return nullptr;
  rec->msd = msd;
  rec->url = image_url ? image_url : "";
  rec->has_target = msd->self != nullptr;
  nsCOMPtr<nsIURI> uri;
  if (msd->channel) msd->channel->GetURI(getter_AddRefs(uri));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  nsCOMPtr<nsICacheSession> session;
  if (mailUrl) mailUrl->GetCacheSession(getter_AddRefs(session));
  if (session && image_url) {
    // The key is the same string that later goes into SRC, so a change to one must be made to the
    // other or the cached bytes will not match the tag.
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    if (NS_SUCCEEDED(session->OpenCacheEntry(nsDependentCString(image_url), nsICache::ACCESS_READ_WRITE, PR_TRUE,
                                             getter_AddRefs(entry))) &&
        entry) {
      nsCacheAccessMode granted = nsICache::ACCESS_NONE;
      entry->GetAccessGranted(&granted);
      // Plain write access is granted for a new entry. An entry that already holds data gives
      // another mode and is left as it is, with no stream opened.
      if (granted == nsICache::ACCESS_WRITE) {
        mailUrl->CacheCacheEntry(entry);
        entry->MarkValid();
        entry->SetMetaDataElement("contentType", content_type ? content_type : "");
        if (NS_FAILED(entry->OpenOutputStream(0, getter_AddRefs(rec->cache_stream)))) rec->cache_stream = nullptr;
      }
    }
  }
  return rec;
}

void mime_image_end(void* image_closure, int) {
  ImageRecord* rec = static_cast<ImageRecord*>(image_closure);
  if (!rec) return;
  if (rec->cache_stream) rec->cache_stream->Close();
  delete rec;
}

// Reports the full size as consumed even when there is no cache stream. The error return is for a
// record with neither an emitter nor a target to serve.
int mime_image_write_buffer(const char* buf, int32_t size, void* image_closure) {
  ImageRecord* rec = static_cast<ImageRecord*>(image_closure);
  if (!rec || !rec->msd || (!rec->msd->output_emitter && !rec->msd->self)) return MIME_ERROR;
  if (rec->cache_stream && size > 0) {
    uint32_t written = 0;
    rec->cache_stream->Write(buf, static_cast<uint32_t>(size), &written);
  }
  return size;
}

// The result is malloc'ed and the caller frees it. Without a display target a fixed placeholder
// picture replaces the part's URL.
char* mime_image_make_image_html(void* image_closure) {
  ImageRecord* rec = static_cast<ImageRecord*>(image_closure);
  if (!rec || !rec->has_target)
    return mime_strdup("<P><CENTER><IMG SRC=\"resource://gre/res/loading-image.gif\" ALT=\"[Image]\"></CENTER><P>");
  PRBool resize = true;
  MimeDisplayOptions* opt = rec->msd ? rec->msd->options : nullptr;
  // A preference that can't be read counts as resizing on, the same as having no preference
  // branch.
  if (opt && opt->m_prefBranch &&
      NS_FAILED(opt->m_prefBranch->GetBoolPref("mail.enable_automatic_image_resizing", &resize)))
    resize = true;
  std::string html = resize ? "<P><CENTER><IMG CLASS=\"divo-attached-image\" shrinktofit=\"yes\" SRC=\""
                            : "<P><CENTER><IMG CLASS=\"divo-attached-image\" SRC=\"";
  html += MimeEscapeUrlForAttribute(rec->url);
  html += "\"></CENTER><P>";
  return mime_strdup(html.c_str());
}

void MimeInstallImageHooks(MimeDisplayOptions* opt) {
  if (!opt) return;
  opt->image_begin = mime_image_begin;
  opt->image_end = mime_image_end;
  opt->image_write_buffer = mime_image_write_buffer;
  opt->make_image_html = mime_image_make_image_html;
}

// ---- the image leaf

static MimeInlineImage* Img(MimeObject* obj) { return reinterpret_cast<MimeInlineImage*>(obj); }

// Returning 0 early leaves image_data null, which the later methods take as "no image open". On
// errors after image_begin the record stays in image_data, and parse_eof releases it.
static int MimeInlineImage_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (!obj->output_p || !opt || !opt->output_fn || !opt->image_begin || !opt->write_html_p ||
      !opt->image_write_buffer)
    return 0;
  char* part = mime_part_address(obj);
  if (!part) return MIME_OUT_OF_MEMORY;
  // When a single part is loaded for body display, opt->url may already name a part, so the base
  // URL is used before this part's address is set. A null base falls back to opt->url.
  char* base = opt->part_to_load && opt->format_out == nsMimeOutput_nsMimeMessageBodyDisplay
                   ? mime_get_base_url(opt->url)
                   : nullptr;
  char* url = mime_set_url_part(base ? base : opt->url, part, true);
  free(base);
  free(part);
  if (!url) return MIME_OUT_OF_MEMORY;
  std::string image_url = url;
  free(url);
  const char* ct = obj->content_type ? obj->content_type : "image/gif";
  // For a PNG named a.png this appends "&type=image/png&filename=a.png"; a part with no content
  // type gets "&type=image/gif". A name that can't be escaped is left out.
  image_url += std::string("&type=") + ct;
  if (char* name = obj->headers ? MimeHeaders_get_name(obj->headers, opt) : nullptr) {
    nsAutoCString escaped;
    if (NS_SUCCEEDED(MsgEscapeString(nsDependentCString(name), 4 /* ESCAPE_URL_PATH */, escaped)))
      image_url += std::string("&filename=") + escaped.get();
    free(name);
  }
  MimeObject_write_separator(obj);
  Img(obj)->image_data = opt->image_begin(image_url.c_str(), ct, opt->stream_closure);
  if (!Img(obj)->image_data) return MIME_OUT_OF_MEMORY;
  char* html = opt->make_image_html(Img(obj)->image_data);
  if (!html) return MIME_OUT_OF_MEMORY;
  status = MimeObject_write(obj, html, static_cast<int32_t>(strlen(html)), true);
  free(html);
  if (status < 0) return status;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(opt->stream_closure);
  // Uses the declared type only; the image/gif fallback is not put on the channel.
  if (msd && msd->channel && obj->content_type) msd->channel->SetContentType(nsDependentCString(obj->content_type));
  return 0;
}

static int MimeInlineImage_parse_decoded_buffer(const char* buf, int32_t size, MimeObject* obj) {
  MimeDisplayOptions* opt = obj->options;
  if (!opt) return 0;
  if (obj->output_p && !opt->write_html_p) {
    // Output has to be initialised before the first raw bytes, since parse_begin returns early in
    // this mode without writing anything.
    if (opt->state && !opt->state->first_data_written_p) {
      int status = MimeObject_output_init(obj, nullptr);
      if (status < 0) return status;
    }
    return MimeObject_write(obj, buf, size, true);
  }
  MimeInlineImage* img = Img(obj);
  if (opt->image_write_buffer && img->image_data) {
    int status = opt->image_write_buffer(buf, size, img->image_data);
    // A failed write closes the image but not the parse: 0 is still returned, and later buffers
    // are dropped because image_data is null. Clearing it also keeps parse_eof from ending the
    // same record twice.
    if (status < 0) {
      if (opt->image_end) opt->image_end(img->image_data, status);
      img->image_data = nullptr;
    }
  }
  return 0;
}

// Image data arrives through parse_decoded_buffer, so a call here is an error.
static int MimeInlineImage_parse_line(const char*, int32_t, MimeObject*) { return MIME_ERROR; }

static int MimeInlineImage_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  // The superclass goes first, while image_data is still open, so that any bytes it delivers on
  // closing can still be written.
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) abort_p = true;
  MimeInlineImage* img = Img(obj);
  if (img->image_data) {
    if (obj->options && obj->options->image_end)
      obj->options->image_end(img->image_data, status < 0 ? status : abort_p ? -1 : 0);
    img->image_data = nullptr;
  }
  return status;
}

static int MimeInlineImageClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineImage_parse_begin;
  oclass->parse_line = MimeInlineImage_parse_line;
  oclass->parse_eof = MimeInlineImage_parse_eof;
  reinterpret_cast<MimeLeafClass*>(oclass)->parse_decoded_buffer = MimeInlineImage_parse_decoded_buffer;
  return 0;
}

MimeInlineImageClass mimeInlineImageClass = {
    {{"MimeInlineImage", sizeof(MimeInlineImage), &mimeLeafClass.object, MimeInlineImageClassInitialize}}};
