// Class choice, part URLs and the options a message URL carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mimecms.h"
#include "mimeenr.h"
#include "mimeeobj.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimeimg.h"
#include "mimemalt.h"
#include "mimemcms.h"
#include "mimemrel.h"
#include "mimemsg.h"
#include "mimemult.h"
#include "mimeopts.h"
#include "mimethtm.h"
#include "mimetpla.h"
#include "mimeunty.h"
#include "nsIMimeContentTypeHandler.h"
#include "nsModule.h"

namespace {

// Takes over a malloc'ed string, copies it and frees it, so calls can be compared inline without
// leaking. Null becomes "<null>".
std::string Str(char* s) {
  std::string r = s ? s : "<null>";
  free(s);
  return r;
}

// With append, the new part goes behind the existing one after a dot, so 1 and 2 give 1.2; without
// it, the old number is replaced in place and later options stay. The option name matches in any
// case, part "0" leaves the URL alone, and the message-display type option is dropped when a part
// is set.
TEST(MimeUrls, SetUrlPart) {
  struct {
    const char* url;
    const char* part;
    bool append;
    const char* out;
  } cases[] = {
      {"mailbox:/f?number=5", "1.2", false, "mailbox:/f?number=5&part=1.2"},
      {"x?part=1", "2", true, "x?part=1.2"},
      {"x?part=1&y=2", "3", false, "x?part=3&y=2"},
      {"x?a=1&PART=1.1&b", "2", true, "x?a=1&PART=1.1.2&b"},
      {"x", "0", false, "x"},
      {"x", "1", false, "x?part=1"},
      {"x?type=application/x-message-display&number=3", "1.1", false, "x?number=3&part=1.1"},
      {"x&part=9", "1", false, "x&part=9?part=1"},  // "&part=" before any "?" is not an option
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Str(mime_set_url_part(c.url, c.part, c.append))) << c.url;
  EXPECT_EQ("<null>", Str(mime_set_url_part(nullptr, "1", false)));
  // The IMAP variant also replaces the section in the path, 9 by 2, before adding the part option.
  EXPECT_EQ("imap://h/f/;section=2?part=1.2", Str(mime_set_url_imap_part("imap://h/f/;section=9", "2", "1.2")));
}

// Taking the base removes the part option together with the "?" or "&" before it. Unlike setting a
// part, it keeps the message-display type option.
TEST(MimeUrls, BaseUrl) {
  struct {
    const char* url;
    const char* base;
  } cases[] = {
      {"mailbox:/f?number=5&part=1.2", "mailbox:/f?number=5"},
      {"mailbox:/f?number=5", "mailbox:/f?number=5"},
      {"mailbox:/f?part=1", "mailbox:/f"},
      {"x?type=application/x-message-display&number=3&part=1", "x?type=application/x-message-display&number=3"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, Str(mime_get_base_url(c.url))) << c.url;
}

// Part numbers are normalised to start from the root part 1: "0" becomes "1" and "3" becomes
// "1.3", while "1" and "1.3" stay. An empty part counts as none. A bare rot13 or "t" turns it on,
// "yes" does not, and an unknown headers value leaves all headers shown.
TEST(MimeUrls, UrlOptions) {
  struct {
    const char* url;
    const char* part;
    MimeHeadersState headers;
    bool rot13;
  } cases[] = {
      {"x?part=0", "1", MimeHeadersAll, false},
      {"x?part=3", "1.3", MimeHeadersAll, false},
      {"x?part=1.3", "1.3", MimeHeadersAll, false},
      {"x?part=1&headers=only", "1", MimeHeadersOnly, false},
      {"x?headers=citation&rot13", nullptr, MimeHeadersCitation, true},
      {"x?headers=bogus&rot13=t", nullptr, MimeHeadersAll, true},
      {"x?rot13=yes&headers=NONE", nullptr, MimeHeadersNone, false},
      {"x?part=", nullptr, MimeHeadersAll, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Fresh options for each URL, so that nothing set by one row shows up in the next.
    MimeDisplayOptions opt;
    ASSERT_EQ(0, mime_parse_url_options(c.url, &opt));
    EXPECT_STREQ(c.part, opt.part_to_load);
    EXPECT_EQ(c.headers, opt.headers);
    EXPECT_EQ(c.rot13, opt.rot13_p);
  }
  MimeDisplayOptions quoting;
  // When a message body is being quoted, the part option is ignored and the whole message is used.
  quoting.format_out = nsMimeOutput_nsMimeMessageBodyQuoting;
  ASSERT_EQ(0, mime_parse_url_options("x?part=2", &quoting));
  EXPECT_EQ(nullptr, quoting.part_to_load);
}

// Parses header text line by line, each line passed with its newline. The text must be empty or
// end in a newline, as all the literals here do. The caller frees the result with
// MimeHeaders_free.
MimeHeaders* Headers(const std::string& text) {
  MimeHeaders* h = MimeHeaders_new();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    MimeHeaders_parse_line(text.data() + start, static_cast<int32_t>(nl + 1 - start), h);
    start = nl + 1;
  }
  // The blank line tells the parser that the header block is complete.
  MimeHeaders_parse_line("\n", 1, h);
  return h;
}

// Without exact, an unknown subtype falls back to a general class: mixed for multipart types, the
// external object for images and applications. With exact, the answer is null instead, which tells
// a caller that nothing handles the type itself. Classes are static objects compared by address,
// reached through the base struct nested in each.
TEST(MimeDispatch, ClassChoice) {
  MimeObjectClass* ext = &mimeExternalObjectClass.leaf.object;
  MimeObjectClass* mixed = &mimeMultipartMixedClass.container.object;
  MimeObjectClass* cms = &mimeMultipartSignedCMSClass.msig.multipart.container.object;
// Leaves the header line open after the protocol, so each row adds its own micalg and the newline.
#define kSigned "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
  struct {
    const char* type;
    const char* headers;
    bool exact;
    MimeObjectClass* clazz;
  } cases[] = {
      {"multipart/mixed", "", false, mixed},
      {"multipart/x-unknown", "", false, mixed},
      {"multipart/x-unknown", "", true, nullptr},
      {"multipart/alternative", "", true, &mimeMultipartAlternativeClass.multipart.container.object},
      {"multipart/related", "", true, &mimeMultipartRelatedClass.multipart.container.object},
      {"text/html", "", true, &mimeInlineTextHTMLClass.text.leaf.object},
      {"text/enriched", "", true, &mimeInlineTextEnrichedClass.richtext.text.leaf.object},
      {"TEXT/RICHTEXT", "", true, &mimeInlineTextRichtextClass.text.leaf.object},
      {"image/png", "", true, &mimeInlineImageClass.leaf.object},
      {"image/svg+xml", "", false, ext},
      {"multipart/signed", "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"\n", false, mixed},
      {"multipart/signed", "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"\n", true, nullptr},
      // The current digests and the broken ones (refused when verified)
      // go to the CMS class; a missing or unknown micalg does not.
      {"multipart/signed", kSigned "micalg=sha-256\n", true, cms},
      {"multipart/signed", kSigned "micalg=SHA512\n", true, cms},
      {"multipart/signed", kSigned "micalg=sha-224\n", true, cms},
      {"multipart/signed", kSigned "micalg=sha384\n", true, cms},
      {"multipart/signed", kSigned "micalg=rsa-sha1\n", true, cms},
      {"multipart/signed", kSigned "micalg=md5\n", true, cms},
      {"multipart/signed", kSigned "micalg=x-whirlpool\n", false, mixed},
      {"multipart/signed", "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"\n", false,
       mixed},
      {"multipart/digest", "", false, &mimeMultipartDigestClass.container.object},
      {"multipart/header-set", "", false, &mimeMultipartAppleDoubleClass.container.object},
      {"message/rfc822", "", false, &mimeMessageClass.container.object},
      {"MESSAGE/News", "", false, &mimeMessageClass.container.object},
      {"message/x-other", "", true, nullptr},
      {"application/octet-stream", "", false, ext},
      {"application/octet-stream", "", true, nullptr},
      {"application/pkcs7-mime", "", true, &mimeEncryptedCMSClass.encrypted.container.object},
      {"application/x-pkcs7-mime", "", true, &mimeEncryptedCMSClass.encrypted.container.object},
      {"text/plain", "", false, &mimeInlineTextPlainClass.text.leaf.object},
      {nullptr, "", false, &mimeUntypedTextClass.container.object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(null)");
    // Only the signed rows carry headers, since their class depends on the protocol and micalg
    // parameters as well as on the type.
    MimeHeaders* h = Headers(c.headers);
    EXPECT_EQ(c.clazz, mime_find_class(c.type, h, nullptr, c.exact));
    MimeHeaders_free(h);
  }
}

// Objects made here don't own the headers: att serves three of them in turn, outlives each
// mime_free and is freed once at the end.
TEST(MimeDispatch, DispositionAndInlineAttachments) {
  MimeDisplayOptions opt;
  opt.show_attachment_inline_p = true;
  opt.quote_attachment_inline_p = true;
  MimeHeaders* att = Headers("Content-Disposition: attachment; filename=m.eml\n");
  MimeObject* o = mime_create("message/rfc822", att, &opt);
  EXPECT_EQ(&mimeMessageClass.container.object, o->clazz);  // messages stay messages
  mime_free(o);
  o = mime_create("multipart/mixed", att, &opt);
  EXPECT_EQ(&mimeMultipartMixedClass.container.object, o->clazz);
  mime_free(o);
  // With inline attachments off, an attached message becomes an attachment.
  opt.show_attachment_inline_p = false;
  // The same headers and type as in the first creation, so the changed option alone accounts for
  // the different class.
  o = mime_create("message/rfc822", att, &opt);
  EXPECT_EQ(&mimeExternalObjectClass.leaf.object, o->clazz);
  mime_free(o);
  MimeHeaders_free(att);
}

TEST(MimeDispatch, FileTypeReplacesUnknownTypes) {
  MimeDisplayOptions opt;
  opt.show_attachment_inline_p = true;
  // Captures nothing, so that it converts to the plain function pointer the options hold. It
  // returns a newly allocated copy on each call, not a literal.
  opt.file_type_fn = [](const char* name, void*) -> char* {
    return mime_strdup(std::string(name) == "a.pdf" ? "application/pdf" : "application/x-unknown-content-type");
  };
  MimeHeaders* h = Headers("Content-Type: application/x-unknown-content-type; name=a.pdf\n");
  // The declared type says nothing useful, so the name parameter is looked up through the
  // callback, and a.pdf yields application/pdf.
  MimeObject* o = mime_create("application/x-unknown-content-type", h, &opt);
  EXPECT_STREQ("application/pdf", o->content_type);
  mime_free(o);
  MimeHeaders_free(h);
  // A declared octet-stream keeps its type.
  h = Headers("Content-Type: application/octet-stream; name=a.pdf\n");
  // The callback would answer application/pdf for this name too, so the unchanged type shows that
  // octet-stream is taken as a real declaration.
  o = mime_create("application/octet-stream", h, &opt);
  EXPECT_STREQ("application/octet-stream", o->content_type);
  mime_free(o);
  MimeHeaders_free(h);
}

}  // namespace

// ---- content-type plug-ins

namespace {

// The factory creates the handler without arguments, so the test leaves the class to be returned
// here before it does the lookup.
MimeObjectClass* gPluginClass = nullptr;

// A minimal plug-in: it returns gPluginClass for whatever type it is asked about. The type it
// serves is fixed only by the contract ID under which it is registered.
class TestHandler final : public nsIMimeContentTypeHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetContentType(char** aType) override {
    *aType = nullptr;
    return NS_OK;
  }
  NS_IMETHOD CreateContentTypeHandlerClass(const char*, contentTypeHandlerInitStruct* aInit,
                                           MimeObjectClass** aClass) override {
    // This flag is what force_inline_display reports back for the type in the test below.
    aInit->force_inline_display = true;
    *aClass = gPluginClass;
    return NS_OK;
  }

 private:
  ~TestHandler() = default;
};
NS_IMPL_ISUPPORTS(TestHandler, nsIMimeContentTypeHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR(TestHandler)

// A type whose contract ID is far longer than any fixed buffer.
const std::string kLongType = "application/x-" + std::string(300, 'l');
// Must be defined after kLongType and before kHandlers: objects in one file are initialised from
// top to bottom, and the table keeps a pointer into this string. Being a namespace-scope constant,
// the string lasts as long as the registration needs it.
const std::string kLongContract = NS_MIME_CONTENT_TYPE_HANDLER_PREFIX + kLongType;
const nsModuleComponentInfo kHandlers[] = {
    {"long type handler", {0x5a1b2c3d, 0x4e5f, 0x4a6b, {0x8c, 0x7d, 0x9e, 0x0f, 0x1a, 0x2b, 0x3c, 0x4d}},
     kLongContract.c_str(), TestHandlerConstructor, nullptr, nullptr},
};
const nsModuleInfo kHandlerModule = {"test-mimecth", kHandlers, NS_MODULE_COUNT(kHandlers), nullptr};

}  // namespace

TEST(MimeDispatch, PluginForALongTypeIsFound) {
  // This class has nothing to do with the type, and exact lookup gives null for an application
  // type without a handler, so finding it proves that the plug-in was asked.
  gPluginClass = &mimeMultipartParallelClass.container.object;
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kHandlerModule));
  EXPECT_EQ(gPluginClass, mime_find_class(kLongType.c_str(), nullptr, nullptr, true));
  EXPECT_TRUE(force_inline_display(kLongType.c_str()));
  // Only the type itself: a prefix of it is not the plug-in's.
  EXPECT_EQ(nullptr, mime_find_class(kLongType.substr(0, 200).c_str(), nullptr, nullptr, true));
}
