// Which class parses a part, part numbers, part URLs and URL options.
#include "mimei.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mimebridge.h"
#include "mimecms.h"
#include "mimecont.h"
#include "mimeeobj.h"
#include "mimeenr.h"
#include "mimeextb.h"
#include "mimehdrs.h"
#include "mimeimg.h"
#include "mimemalt.h"
#include "mimemcms.h"
#include "mimemrel.h"
#include "mimemsg.h"
#include "mimethpl.h"
#include "mimethsa.h"
#include "mimemult.h"
#include "mimeopts.h"
#include "mimesun.h"
#include "mimetext.h"
#include "mimetpfl.h"
#include "mimetpla.h"
#include "mimeunty.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIMimeContentTypeHandler.h"
#include "nsIPrefBranch.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsSimpleMimeConverterStub.h"

// ---- plug-ins

namespace {
// What is remembered about a content type served by a plug-in handler: whether its parts are shown
// inline whatever their Content-Disposition says.
struct PluginType {
  std::string type;
  bool forceInline;
};
// Guards sPluginTypes, both the pointer and the list; it is taken by the reader and by the writer.
std::mutex sPluginLock;
std::vector<PluginType>* sPluginTypes = nullptr;
}  // namespace

// Answers only for types that mime_locate_external_content_handler has already found a handler
// for. In mime_create this holds because the class is chosen first; an unregistered type gives
// false.
bool force_inline_display(const char* contentType) {
  if (!contentType) return false;
  std::lock_guard<std::mutex> lock(sPluginLock);
  if (!sPluginTypes) return false;
  for (const auto& p : *sPluginTypes)
    if (p.type == contentType) return p.forceInline;
  return false;
}

static void add_plugin_type(const char* contentType, bool forceInline) {
  std::lock_guard<std::mutex> lock(sPluginLock);
  if (!sPluginTypes) sPluginTypes = new std::vector<PluginType>();
  // The first registration of a type wins, so creating the same handler for every part does not
  // grow the list.
  for (const auto& p : *sPluginTypes)
    if (p.type == contentType) return;
  sPluginTypes->push_back({contentType, forceInline});  // whole: a cut type would match others
}

// Looks for a handler component registered under the content type, then for a simple converter
// listed in the category manager. ctHandlerInfo must not be null: the handler fills it and its
// inline flag is read afterwards. Null means that no plug-in serves the type, and the caller picks
// a built-in class.
MimeObjectClass* mime_locate_external_content_handler(const char* content_type,
                                                      contentTypeHandlerInitStruct* ctHandlerInfo) {
  if (!content_type || !*content_type) return nullptr;
  std::string contractID = std::string(NS_MIME_CONTENT_TYPE_HANDLER_PREFIX) + content_type;
  nsresult rv;
  nsCOMPtr<nsIMimeContentTypeHandler> ctHandler = do_CreateInstance(contractID.c_str(), &rv);
  if (NS_FAILED(rv) || !ctHandler) {
    nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
    char* entry = nullptr;
    if (!catman || NS_FAILED(catman->GetCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, content_type, &entry)) ||
        !entry)
      return nullptr;
    // Only the presence of the entry matters; its value is released unread and a stub is made for
    // the content type.
    NS_Free(entry);
    if (NS_FAILED(MIME_NewSimpleMimeConverterStub(content_type, getter_AddRefs(ctHandler))) || !ctHandler)
      return nullptr;
  }
  MimeObjectClass* newObj = nullptr;
  rv = ctHandler->CreateContentTypeHandlerClass(content_type, ctHandlerInfo, &newObj);
  if (NS_FAILED(rv)) return nullptr;
  add_plugin_type(content_type, ctHandlerInfo->force_inline_display);
  return newObj;
}

// ---- class choice

bool mime_is_allowed_class(MimeObjectClass* clazz, int32_t types_of_classes_to_disallow) {
  (void)clazz;
  // Zero or less switches the restriction off. Higher levels forbid more, and a class that none of
  // the tests below names is refused at any positive level.
  if (types_of_classes_to_disallow <= 0) return true;
  if (clazz == &mimeInlineTextPlainClass.text.leaf.object || clazz == &mimeInlineTextPlainFlowedClass.text.leaf.object)
    return true;
  // Untyped bodies pass up to level 99.
  if (clazz == &mimeUntypedTextClass.container.object) return types_of_classes_to_disallow < 100;
  // Sun attachments and external bodies pass at levels 1 and 2 only. This has to come before the
  // general multipart test at the end, which would let a multipart subclass through at every
  // level; the related class is tested early for the same reason.
  if (clazz == &mimeSunAttachmentClass.multipart.container.object || clazz == &mimeExternalBodyClass.object)
    return types_of_classes_to_disallow < 3;
  // Every class that exists so far is on the level-100 list (attachments,
  // multiparts, messages); the inline text, image, Sun and external-body
  // classes that the lower levels forbid come with the text classes.
  if (clazz == &mimeMultipartRelatedClass.multipart.container.object) return types_of_classes_to_disallow < 100;
  // Full HTML is refused from level 1 on, while the sanitized and as-plain-text classes below pass
  // at every level.
  if (clazz == &mimeInlineTextHTMLClass.text.leaf.object) return false;
  // Inline images pass at level 1 only.
  if (clazz == &mimeInlineImageClass.leaf.object) return types_of_classes_to_disallow < 2;
  if (clazz == &mimeInlineTextHTMLSanitizedClass.html.text.leaf.object ||
      clazz == &mimeInlineTextHTMLAsPlaintextClass.plain.text.leaf.object)
    return true;
  if (clazz == &mimeInlineTextEnrichedClass.richtext.text.leaf.object ||
      clazz == &mimeInlineTextRichtextClass.text.leaf.object)
    return types_of_classes_to_disallow < 3;
  return clazz == &mimeExternalObjectClass.leaf.object || mime_subclass_p(clazz, &mimeMultipartClass.container.object) ||
         clazz == &mimeMessageClass.container.object;
}

// Compares the prefix without regard to case. On a match *sub points into type just after the
// slash, so it lives only as long as type; on a mismatch it is left alone.
static bool type_is(const char* type, const char* prefix_with_slash, const char** sub) {
  size_t n = strlen(prefix_with_slash);
  if (strncasecmp(type, prefix_with_slash, n)) return false;
  *sub = type + n;
  return true;
}

// True when the named Content-Type parameter equals one of the values, ignoring case. The values
// array must end with a null pointer, which stops the loop. Missing headers, type or parameter
// give false.
static bool has_param(MimeHeaders* hdrs, const char* name, const char* const* values) {
  if (!hdrs) return false;
  // Fetched unstripped, because stripping cuts at the first ';' and would lose the parameters.
  char* ct = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false);
  if (!ct) return false;
  char* v = MimeHeaders_get_parameter(ct, name, nullptr, nullptr);
  free(ct);
  bool found = false;
  for (int i = 0; v && values[i]; ++i)
    if (!strcasecmp(v, values[i])) found = true;
  free(v);
  return found;
}

// Current digests and the broken ones, which the signed class refuses.
static bool known_micalg(MimeHeaders* hdrs) {
  if (!hdrs) return false;
  char* ct = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false);
  char* v = ct ? MimeHeaders_get_parameter(ct, "micalg", nullptr, nullptr) : nullptr;
  free(ct);
  // Zero from the digest lookup means the name is not one it knows. mime_find_class then does not
  // use the signed class.
  bool known = MimeCMSDigestForMicalg(v) != 0;
  free(v);
  return known;
}

// Flowed when the part says format=flowed and flowed display is on.
static MimeObjectClass* text_plain_class(MimeHeaders* hdrs, MimeDisplayOptions* opts) {
  MimeObjectClass* plain = &mimeInlineTextPlainClass.text.leaf.object;
  if (!opts || !hdrs || opts->format_out == nsMimeOutput_nsMimeMessageFilterSniffer ||
      opts->format_out == nsMimeOutput_nsMimeMessageAttach)
    return plain;
  // Stays false without a preference branch, so flowed display is on unless it is switched off.
  PRBool disabled = false;
  if (opts->m_prefBranch) opts->m_prefBranch->GetBoolPref("mailnews.display.disable_format_flowed_support", &disabled);
  if (disabled) return plain;
  static const char* const kFlowed[] = {"flowed", nullptr};
  return has_param(hdrs, "format", kFlowed) ? &mimeInlineTextPlainFlowedClass.text.leaf.object : plain;
}

// Picks the class in steps: preferences, then a plug-in, then the built-in types, then the level
// check, then the output format. With exact_match_p an unknown or forbidden type gives null;
// otherwise it falls back to a general class such as the attachment, plain text or mixed one. The
// class returned has been initialized.
MimeObjectClass* mime_find_class(const char* content_type, MimeHeaders* hdrs, MimeDisplayOptions* opts,
                                 bool exact_match_p) {
  MimeObjectClass* clazz = nullptr;
  MimeObjectClass* const external = &mimeExternalObjectClass.leaf.object;
  int32_t types_of_classes_to_disallow = 0;
  int32_t html_as = 0;
  // -1 stands for no options, so that none of the format tests below match.
  int32_t fmt = opts ? opts->format_out : -1;
  // Filtering, decrypting and attachment output skip these preferences, so both values stay 0 for
  // them.
  if (opts && opts->m_prefBranch && fmt != nsMimeOutput_nsMimeMessageFilterSniffer &&
      fmt != nsMimeOutput_nsMimeMessageDecrypt && fmt != nsMimeOutput_nsMimeMessageAttach) {
    opts->m_prefBranch->GetIntPref("mailnews.display.html_as", &html_as);
    opts->m_prefBranch->GetIntPref("mailnews.display.disallow_mime_handlers", &types_of_classes_to_disallow);
    // At a positive level the full HTML class is refused, which would turn an HTML body into an
    // attachment. With level 1 and html_as 0, html_as becomes 1 and the body is shown as plain
    // text instead.
    if (types_of_classes_to_disallow > 0 && html_as == 0) html_as = 1;
  }
  // Junk is shown sanitized: its HTML loads and runs nothing.
  if (html_as == 0 && content_type && !strncasecmp(content_type, "text/html", 9) && MimeJunkMessageSanitized(opts))
    html_as = 3;

  contentTypeHandlerInitStruct ctHandlerInfo{};
  // A plug-in comes before the built-in classes, and its class does not go through the level check
  // further down. The vCard type is the one handled here: at a positive level it becomes an
  // attachment, or null for an exact match.
  if (MimeObjectClass* plugin = mime_locate_external_content_handler(content_type, &ctHandlerInfo)) {
    if (types_of_classes_to_disallow > 0 && content_type && !strncasecmp(content_type, "text/x-vcard", 12))
      clazz = exact_match_p ? nullptr : external;
    else
      clazz = plugin;
  } else {
    const char* sub = nullptr;
    // Text and untyped bodies, alternative, related and signed multiparts
    // and encrypted parts are shown as attachments or as mixed
    // multiparts until their own classes exist.
    if (!content_type || !*content_type || !strcasecmp(content_type, "text")) {
      clazz = &mimeUntypedTextClass.container.object;
    } else if (type_is(content_type, "text/", &sub) && !strcasecmp(sub, "html")) {
      // Saving keeps the HTML as it is. The level is reset to 0 because the check below would
      // otherwise refuse this class.
      if (fmt == nsMimeOutput_nsMimeMessageSaveAs) {
        clazz = &mimeInlineTextHTMLClass.text.leaf.object;
        types_of_classes_to_disallow = 0;
      } else if (html_as == 0) {
        clazz = &mimeInlineTextHTMLClass.text.leaf.object;
      } else if (html_as == 3) {
        clazz = &mimeInlineTextHTMLSanitizedClass.html.text.leaf.object;
      } else if (html_as == 2) {
        // The plain text class receives the HTML part unconverted, unlike the as-plaintext class
        // below.
        clazz = &mimeInlineTextPlainClass.text.leaf.object;
      } else {
        clazz = &mimeInlineTextHTMLAsPlaintextClass.plain.text.leaf.object;
      }
    } else if (type_is(content_type, "text/", &sub) && !strcasecmp(sub, "enriched")) {
      clazz = &mimeInlineTextEnrichedClass.richtext.text.leaf.object;
    } else if (type_is(content_type, "text/", &sub) && !strcasecmp(sub, "richtext")) {
      clazz = &mimeInlineTextRichtextClass.text.leaf.object;
    } else if (type_is(content_type, "text/", &sub)) {
      // text/rtf becomes an attachment, while an unfamiliar subtype such as text/x-log is shown as
      // plain text, or gives null for an exact match.
      bool known = !strcasecmp(sub, "html") || !strcasecmp(sub, "enriched") || !strcasecmp(sub, "richtext") ||
                   !strcasecmp(sub, "rtf");
      if (!strcasecmp(sub, "plain"))
        clazz = text_plain_class(hdrs, opts);
      else
        clazz = known ? external : exact_match_p ? nullptr : &mimeInlineTextPlainClass.text.leaf.object;
    } else if (type_is(content_type, "multipart/", &sub)) {
      // A signed multipart gets the signed class only with one of these protocols and a known
      // micalg. Otherwise it is treated as mixed, so its parts are still shown, or gives null for
      // an exact match.
      static const char* const kProtocols[] = {"application/x-pkcs7-signature", "application/pkcs7-signature",
                                               nullptr};
      if (!strcasecmp(sub, "alternative"))
        clazz = fmt == nsMimeOutput_nsMimeMessageFilterSniffer ? &mimeMultipartMixedClass.container.object
                                                               : &mimeMultipartAlternativeClass.multipart.container.object;
      else if (!strcasecmp(sub, "related"))
        clazz = &mimeMultipartRelatedClass.multipart.container.object;
      else if (!strcasecmp(sub, "mixed"))
        clazz = &mimeMultipartMixedClass.container.object;
      else if (!strcasecmp(sub, "digest"))
        clazz = &mimeMultipartDigestClass.container.object;
      else if (!strcasecmp(sub, "appledouble") || !strcasecmp(sub, "header-set"))
        clazz = &mimeMultipartAppleDoubleClass.container.object;
      else if (!strcasecmp(sub, "parallel"))
        clazz = &mimeMultipartParallelClass.container.object;
      else if (!strcasecmp(sub, "signed") && has_param(hdrs, "protocol", kProtocols) && known_micalg(hdrs))
        clazz = &mimeMultipartSignedCMSClass.msig.multipart.container.object;
      else
        clazz = exact_match_p ? nullptr : &mimeMultipartMixedClass.container.object;
    } else if (type_is(content_type, "message/", &sub)) {
      if (!strcasecmp(sub, "rfc822") || !strcasecmp(sub, "news"))
        clazz = &mimeMessageClass.container.object;
      else if (!strcasecmp(sub, "external-body"))
        clazz = &mimeExternalBodyClass.object;
      else if (!strcasecmp(sub, "partial"))
        clazz = external;
      else
        clazz = exact_match_p ? nullptr : &mimeInlineTextPlainClass.text.leaf.object;
    } else if (type_is(content_type, "image/", &sub)) {
      // An image type that the image check does not support is offered as an attachment.
      clazz = MimeImageTypeSupported(content_type) ? &mimeInlineImageClass.leaf.object : external;
    } else if (!strcasecmp(content_type, "application/pgp") || !strcasecmp(content_type, "application/x-pgp-message")) {
      clazz = &mimeInlineTextPlainClass.text.leaf.object;
    } else if (!strcasecmp(content_type, "x-sun-attachment")) {
      clazz = &mimeSunAttachmentClass.multipart.container.object;
    } else if (!strcasecmp(content_type, "application/x-pkcs7-mime") ||
               !strcasecmp(content_type, "application/pkcs7-mime")) {
      clazz = &mimeEncryptedCMSClass.encrypted.container.object;
    } else {
      clazz = exact_match_p ? nullptr : external;
    }
    // Applies the level to the built-in choice: at level 2 an image/png part that would have been
    // shown inline becomes an attachment.
    if (clazz && !mime_is_allowed_class(clazz, types_of_classes_to_disallow))
      clazz = exact_match_p ? nullptr : external;
  }
  // When a message is written out decrypted, every class found becomes the external one,
  // multiparts and messages included.
  if (fmt == nsMimeOutput_nsMimeMessageDecrypt && clazz) clazz = external;
  if (!clazz) return nullptr;
  if (mime_classinit(clazz) < 0) return nullptr;
  return clazz;
}

// Asks the class choice itself, so the answer agrees with what would be created. Null options keep
// the preferences out of it, and the exact match keeps an unknown type from falling back to a
// general class.
bool mime_crypto_object_p(MimeHeaders* hdrs, bool clearsigned_counts) {
  if (!hdrs) return false;
  char* ct = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, true, false);
  if (!ct) return false;
  // A signed multipart counts only when the caller asks for clear signing.
  if (!strcasecmp(ct, "multipart/signed") && !clearsigned_counts) {
    free(ct);
    return false;
  }
  // The type was stripped of its parameters, but the headers go along, and the protocol and micalg
  // checks read the parameters from there.
  MimeObjectClass* clazz = mime_find_class(ct, hdrs, nullptr, true);
  free(ct);
  return clazz && (clazz == &mimeEncryptedCMSClass.encrypted.container.object ||
                   (clearsigned_counts && clazz == &mimeMultipartSignedCMSClass.msig.multipart.container.object));
}

static bool is_text_class(MimeObjectClass* clazz) { return mime_subclass_p(clazz, &mimeInlineTextClass.leaf.object); }

// Creates the object for one part: the type may first be improved from the file name, then the
// class is chosen, then the disposition and inline settings may turn it into an attachment.
// Returns null when no class is found or initializing or creating fails.
MimeObject* mime_create(const char* content_type, MimeHeaders* hdrs, MimeDisplayOptions* opts) {
  char* override_content_type = nullptr;
  if (hdrs && opts && opts->file_type_fn &&
      (!content_type || (strcasecmp(content_type, "application/applefile") &&
                         strcasecmp(content_type, "multipart/appledouble") &&
                         (!strcasecmp(content_type, "application/octet-stream") ||
                          !strcasecmp(content_type, "application/x-unknown-content-type"))))) {
    if (char* name = MimeHeaders_get_name(hdrs, opts)) {
      override_content_type = opts->file_type_fn(name, opts->stream_closure);
      free(name);
      if (override_content_type) {
        bool unknown = !strcasecmp(override_content_type, "application/x-unknown-content-type");
        // A usable type found from the name replaces only a missing or unknown one. With no type
        // and a name that maps to image/png the part becomes image/png; a part labelled
        // application/octet-stream keeps its label and the found type is freed.
        if (!unknown && (!content_type || !strcasecmp(content_type, "application/x-unknown-content-type"))) {
          content_type = override_content_type;
        } else if (!unknown) {
          free(override_content_type);
          override_content_type = nullptr;
        }
      }
    }
  }
  MimeObjectClass* clazz = mime_find_class(content_type, hdrs, opts, false);
  if (!clazz) {
    free(override_content_type);
    return nullptr;
  }
  MimeObjectClass* const external = &mimeExternalObjectClass.leaf.object;
  MimeObjectClass* const container = &mimeContainerClass.object;
  MimeObjectClass* const message = &mimeMessageClass.container.object;
  char* content_disposition = nullptr;
  // The disposition is not read when one part is being fetched, nor for containers other than
  // messages: making a multipart an attachment would hide the parts inside it.
  if (!(opts && opts->part_to_load) && !(mime_subclass_p(clazz, container) && !mime_subclass_p(clazz, message))) {
    content_disposition = force_inline_display(content_type) ? mime_strdup("inline")
                                                             : MimeHeaders_get(hdrs, HEADER_CONTENT_DISPOSITION, true, false);
  }
  if (content_disposition && strcasecmp(content_disposition, "inline")) {
    // A disposition such as "attachment" does not change text, messages or inline images here;
    // other leaf classes become the external one.
    if (!is_text_class(clazz) && clazz != message && clazz != &mimeInlineImageClass.leaf.object) clazz = external;
  }
  free(content_disposition);
  // Applies when attachments are not shown inline, or when quoting a message without its
  // attachments.
  if (opts && (!opts->show_attachment_inline_p ||
               (!opts->quote_attachment_inline_p && (opts->format_out == nsMimeOutput_nsMimeMessageQuoting ||
                                                     opts->format_out == nsMimeOutput_nsMimeMessageBodyQuoting)))) {
    if (is_text_class(clazz)) {
      // Text parts after the first, and named text parts, are attachments.
      char* name = hdrs ? MimeHeaders_get_name(hdrs, opts) : nullptr;
      // The text part that stays is an unnamed one met before any first part was written, in
      // effect the message body.
      if (name || (opts->state && opts->state->first_part_written_p)) clazz = external;
      free(name);
    } else if (mime_subclass_p(clazz, container) && !mime_subclass_p(clazz, message)) {
      // Containers stay.
    } else if (mime_subclass_p(clazz, message) && opts->part_to_load) {
      // The part being fetched stays.
    } else {
      // What is left, such as an inline image, or an attached message while no single part is
      // being fetched, becomes an attachment.
      clazz = external;
    }
  }
  // Needed again although mime_find_class initialized its choice, because clazz may have been
  // switched to the external class since.
  if (mime_classinit(clazz) < 0) {
    free(override_content_type);
    return nullptr;
  }
  MimeObject* obj = mime_new(clazz, hdrs, content_type);
  // content_type may point into the override string, so that string has to live until mime_new
  // returns. The object then takes it over in place of its own copy; without an object it is
  // freed.
  if (obj && override_content_type) {
    free(obj->content_type);
    obj->content_type = override_content_type;
  } else {
    free(override_content_type);
  }
  return obj;
}

// Counts the parents: the root has depth 0, its children 1. Null gives 0 as well.
int mime_depth(MimeObject* obj) {
  int depth = 0;
  for (MimeObject* p = obj ? obj->parent : nullptr; p; p = p->parent) ++depth;
  return depth;
}

// Containers create children through this function so that the limits on part count and nesting
// hold. A null result with *skipped true means the part limit was reached; null with *skipped
// false means that creating the child failed.
MimeObject* mime_create_child(MimeObject* parent, const char* content_type, MimeHeaders* hdrs,
                              MimeDisplayOptions* opts, bool* skipped) {
  if (skipped) *skipped = false;
  MimeParseState* state = opts ? opts->state : nullptr;
  if (state) {
    if (state->part_count >= kMimeMaxPartsPerParse) {
      if (skipped) *skipped = true;
      return nullptr;
    }
    // Counted before the child is made, so parts that fail count too. Without a parse state there
    // is no count and no limit.
    state->part_count++;
  }
  // A child at the depth limit is not parsed further: it becomes one
  // opaque part, whatever its type, so hostile nesting costs nothing more.
  if (parent && mime_depth(parent) + 1 >= kMimeMaxNestingDepth) {
    MimeObjectClass* external = &mimeExternalObjectClass.leaf.object;
    return mime_new(external, hdrs, content_type);
  }
  MimeObject* child = mime_create(content_type, hdrs, opts);
  // Only the shown message's whole body is decrypted: ciphertext anywhere
  // else could be shown inside a page around it, so it stays opaque.
  if (child && parent && mime_typep(child, &mimeEncryptedClass.container.object) && !MimeCMSIsWholeBody(parent)) {
    mime_free(child);
    return mime_new(&mimeExternalObjectClass.leaf.object, hdrs, content_type);
  }
  return child;
}

// ---- part numbers and lookups

char* mime_part_address(MimeObject* obj) {
  // The root is "0", a number that no child gets because positions start at 1.
  if (!obj->parent) return mime_strdup("0");
  // Collect positions up to the root; iterative so a deep tree costs no
  // stack.
  std::vector<int32_t> path;
  for (MimeObject* o = obj; o->parent; o = o->parent) {
    MimeContainer* cont = reinterpret_cast<MimeContainer*>(o->parent);
    int32_t j = -1;
    for (int32_t i = cont->nchildren - 1; i >= 0; --i) {  // children are most often the last one
      if (cont->children[i] == o) {
        j = i + 1;
        break;
      }
    }
    // The parent does not list this object, so it has no address yet.
    if (j == -1) return nullptr;
    path.push_back(j);
  }
  std::string s;
  // The path was collected from the object upwards, so it is written backwards: the second child
  // of the root's first child collects 2, 1 and becomes "1.2".
  for (size_t k = path.size(); k-- > 0;) {
    if (!s.empty()) s += '.';
    s += std::to_string(path[k]);
  }
  return mime_strdup(s.c_str());
}

// Reads the part number from a header of the part, not from its place in the tree, so it can
// differ from mime_part_address. Null without headers; the caller frees the result.
char* mime_imap_part_address(MimeObject* obj) {
  if (!obj || !obj->headers) return nullptr;
  return MimeHeaders_get(obj->headers, "X-Divovid-IMAP-Part", false, false);
}

char* mime_external_attachment_url(MimeObject* obj) {
  if (!obj || !obj->headers) return nullptr;
  return MimeHeaders_get(obj->headers, "X-Divovid-External-Attachment-URL", false, false);
}

// Returns the object whose address equals part, searching obj and everything below it. A null or
// empty part asks for the root, which is found only if obj is the root. obj must not be null.
MimeObject* mime_address_to_part(const char* part, MimeObject* obj) {
  // Depth-first without recursion.
  std::vector<MimeObject*> stack{obj};
  while (!stack.empty()) {
    MimeObject* o = stack.back();
    stack.pop_back();
    bool match;
    if (!part || !*part) {
      match = !o->parent;
    } else {
      char* id = mime_part_address(o);
      // An address that cannot be built ends the whole search, not just this branch.
      if (!id) return nullptr;
      match = !strcmp(id, part);
      free(id);
    }
    if (match) return o;
    if (mime_typep(o, &mimeContainerClass.object)) {
      MimeContainer* cont = reinterpret_cast<MimeContainer*>(o);
      // Pushed last to first, so that the first child is popped next and objects are visited in
      // document order.
      for (int32_t i = cont->nchildren - 1; i >= 0; --i) stack.push_back(cont->children[i]);
    }
  }
  return nullptr;
}

char* mime_find_content_type_of_part(const char* part, MimeObject* obj) {
  obj = mime_address_to_part(part, obj);
  if (!obj || !obj->headers) return nullptr;
  // Stripped, so the result is the bare type without parameters; the caller frees it.
  return MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, true, false);
}

// Tries the part's own headers, then those of an AppleDouble parent, then a child if the part is
// itself an AppleDouble. The caller frees the name.
char* mime_find_suggested_name_of_part(const char* part, MimeObject* obj) {
  obj = mime_address_to_part(part, obj);
  if (!obj) return nullptr;
  MimeObjectClass* appledouble = &mimeMultipartAppleDoubleClass.container.object;
  char* result = obj->headers ? MimeHeaders_get_name(obj->headers, obj->options) : nullptr;
  if (!result && obj->parent && obj->parent->headers && mime_typep(obj->parent, appledouble))
    result = MimeHeaders_get_name(obj->parent->headers, obj->options);
  if (!result && mime_typep(obj, appledouble)) {
    MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
    // In an AppleDouble the first child holds the Macintosh file information and the second the
    // file itself, so the second one's name is preferred.
    MimeObject* kid = cont->nchildren > 1 ? cont->children[1] : cont->nchildren ? cont->children[0] : nullptr;
    if (kid && kid->headers) result = MimeHeaders_get_name(kid->headers, obj->options);
  }
  // The part is delivered decoded, so the suffix of the encoded form is cut: "a.zip.uu" becomes
  // "a.zip". The length tests keep a name that is nothing but the suffix from becoming empty.
  if (result && obj->encoding && !strcasecmp(obj->encoding, "x-uuencode")) {
    size_t n = strlen(result);
    if (n > 3 && !strcasecmp(result + n - 3, ".uu"))
      result[n - 3] = 0;
    else if (n > 4 && !strcasecmp(result + n - 4, ".uue"))
      result[n - 4] = 0;
  }
  return result;
}

// ---- part URLs

char* mime_set_url_part(const char* url, const char* part, bool append_p) {
  if (!url || !part) return nullptr;
  std::string u = url;
  static const char kDisplay[] = "?type=application/x-message-display";
  size_t d = u.find(kDisplay);
  if (d != std::string::npos) {
    // Removing the display type also removes its '?', so a following '&' takes that role:
    // "m?type=application/x-message-display&part=1" becomes "m?part=1".
    u.erase(d, sizeof(kDisplay) - 1);
    if (d < u.size() && u[d] == '&') u[d] = '?';
  }
  size_t part_begin = std::string::npos, part_end = std::string::npos;
  bool seen_query = false;
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '?') seen_query = true;
    // An '&' separates terms only after a '?'; before that it belongs to the path.
    if ((u[i] == '?' || (u[i] == '&' && seen_query)) && !strncasecmp(u.c_str() + i + 1, "part=", 5)) {
      // Six characters are skipped: the separator and "part=". The value runs to the next
      // separator or the end.
      part_begin = i + 6;
      part_end = part_begin;
      while (part_end < u.size() && u[part_end] != '?' && u[part_end] != '&') ++part_end;
      break;
    }
  }
  std::string r;
  if (part_begin != std::string::npos) {
    if (append_p)
      r = u.substr(0, part_end) + "." + part + u.substr(part_end);
    else
      r = u.substr(0, part_begin) + part + u.substr(part_end);
  } else {
    r = u + (u.find('?') != std::string::npos ? "&part=" : "?part=") + part;
  }
  // Part 0 is the whole message, so a closing "part=0" is dropped with its separator. The
  // character before it is checked so that a term whose name merely ends in "part" stays.
  if (r.size() > 6 && r.compare(r.size() - 6, 6, "part=0") == 0 && r.size() >= 7 &&
      (r[r.size() - 7] == '?' || r[r.size() - 7] == '&'))
    r.erase(r.size() - 7);
  return mime_strdup(r.c_str());
}

char* mime_set_url_imap_part(const char* url, const char* imappart, const char* libmimepart) {
  if (!url || !imappart || !libmimepart) return nullptr;
  std::string u = url;
  // An earlier section and everything after it is cut, its part term included:
  // "u/;section=1?part=1.1" with section "2" and part "1.2" becomes "u/;section=2?part=1.2".
  size_t s = u.find("/;section=");
  if (s != std::string::npos) u.erase(s);
  return mime_strdup((u + "/;section=" + imappart + "?part=" + libmimepart).c_str());
}

char* mime_get_base_url(const char* url) {
  if (!url) return nullptr;
  const char* s = strrchr(url, '?');
  if (s && !strncmp(s, "?type=application/x-message-display", 35)) {
    const char* nextTerm = strchr(s, '&');
    s = nextTerm ? nextTerm : s + strlen(s);
  }
  // A leading number term says which message is meant, so it stays and the cut moves to the term
  // after it: "m?number=5&part=1.2" gives "m?number=5", while "m?part=1.2" gives "m".
  if (s && !strncmp(s + 1, "number=", 7)) {
    const char* nextTerm = strchr(s + 1, '&');
    s = nextTerm ? nextTerm : s + strlen(s);
  }
  if (!s) return mime_strdup(url);
  return mime_strndup(url, s - url);
}

// Reads the terms after the last '?' into the options; unknown terms are ignored. Returns 0, also
// for a missing URL or query, or the out-of-memory error.
int mime_parse_url_options(const char* url, MimeDisplayOptions* options) {
  if (!url || !*url) return 0;
  const char* q = strrchr(url, '?');
  if (!q) return 0;
  for (const char* term = q + 1; *term;) {
    const char* end = term;
    while (*end && *end != '&') ++end;
    // Split at the first '=', so a value may contain more of them. A term without '=' has an empty
    // value.
    const char* eq = static_cast<const char*>(memchr(term, '=', end - term));
    const char* name_end = eq ? eq : end;
    std::string name(term, name_end - term);
    std::string value = eq ? std::string(eq + 1, end - eq - 1) : std::string();
    if (!strcasecmp(name.c_str(), "headers")) {
      struct {
        const char* word;
        MimeHeadersState mode;
      } static const kModes[] = {{"only", MimeHeadersOnly}, {"none", MimeHeadersNone},       {"all", MimeHeadersAll},
                                 {"some", MimeHeadersSome}, {"micro", MimeHeadersMicro},     {"cite", MimeHeadersCitation},
                                 {"citation", MimeHeadersCitation}};
      // The value may be a shortened word: only its own length is compared, so "a" means "all". An
      // empty value would match the first word and is ignored instead.
      if (!value.empty())
        for (const auto& m : kModes)
          if (!strncasecmp(value.c_str(), m.word, value.size())) {
            options->headers = m.mode;
            break;
          }
    } else if (!strcasecmp(name.c_str(), "part") && options->format_out != nsMimeOutput_nsMimeMessageBodyQuoting) {
      // A later part term replaces an earlier one, and an empty one clears it. The old string is
      // freed first because the options own it.
      free(options->part_to_load);
      options->part_to_load = nullptr;
      if (!value.empty()) {
        options->part_to_load = mime_strdup(value.c_str());
        if (!options->part_to_load) return MIME_OUT_OF_MEMORY;
      }
    } else if (!strcasecmp(name.c_str(), "rot13")) {
      // A bare "rot13" switches it on, as does "true" or its start, such as "t". Any other value
      // switches it off.
      options->rot13_p = value.empty() || (value.size() <= 4 && !strncasecmp(value.c_str(), "true", value.size()));
    }
    term = *end ? end + 1 : end;
  }
  // A number without a dot is put below the message body, which is part 1: "0" becomes "1", "1"
  // stays and "2" becomes "1.2". Dotted numbers are taken as full addresses.
  if (options->part_to_load && !strchr(options->part_to_load, '.')) {
    if (!strcmp(options->part_to_load, "0")) {
      free(options->part_to_load);
      options->part_to_load = mime_strdup("1");
      if (!options->part_to_load) return MIME_OUT_OF_MEMORY;
    } else if (strcmp(options->part_to_load, "1")) {
      std::string p = std::string("1.") + options->part_to_load;
      free(options->part_to_load);
      options->part_to_load = mime_strdup(p.c_str());
      if (!options->part_to_load) return MIME_OUT_OF_MEMORY;
    }
  }
  return 0;
}

// ---- charsets

static MimeObjectCharsetProc sCharsetProc = nullptr;

// Passing null removes the function again; mime_object_charset then returns null for every object.
void mime_set_object_charset_proc(MimeObjectCharsetProc proc) { sCharsetProc = proc; }

const char* mime_object_charset(MimeObject* obj) { return sCharsetProc ? sCharsetProc(obj) : nullptr; }

void mime_reset_channel_charset(MimeDisplayOptions*) {
  // The display services set no channel charset yet; nothing to forget.
}
