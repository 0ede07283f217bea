// Untyped bodies with uuencode, yEnc and BinHex blocks, Sun attachments,
// external bodies and the simple-converter stub.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mimeextb.h"
#include "mimesun.h"
#include "mimeunty.h"
#include "nsICategoryManager.h"
#include "nsISimpleMimeConverter.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsSimpleMimeConverterStub.h"
#include "test_mime_text_harness.h"

namespace {

// Feeds small handwritten messages through the parser and checks the part tree, the output or the
// live objects. Untyped sends a body without a Content-Type, so the parser has to find the blocks
// itself, and TypeByExtension is the callback that gives .gif and .bin names a type and returns
// null for others. The Sun and external-body tests reach into the object tree through
// ParseAndVisit and copy out what they compare afterwards. The last test has to register its
// converter and category entries before it parses, and removes the entries at the end.
char* TypeByExtension(const char* name, void*) {
  const char* dot = strrchr(name, '.');
  if (dot && !strcmp(dot, ".gif")) return mime_strdup("image/gif");
  if (dot && !strcmp(dot, ".bin")) return mime_strdup("application/x-unknown-content-type");
  return nullptr;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The setup is copied so that the default type callback can be filled in without touching the
// caller's; a callback the caller did set is kept.
ParseResult Untyped(const std::string& body, const TextSetup& t = {}) {
  TextSetup s = t;
  if (!s.fileType) s.fileType = TypeByExtension;
  return RunText("Subject: u\n\n" + body, s);
}

TEST(MimeUntyped, TextAroundUuencode) {
  // The "end" line closes the image, so "bye" needs a new text part and the body has three
  // children.
  ParseResult r = Untyped("hello\nbegin 644 a.gif\n#86)C\n`\nend\nbye\n");
  EXPECT_EQ(
      "0 MimeMessage message/rfc822\n"
      "  1 MimeUntypedText -\n"
      "    1.1 MimeInlineTextPlain text/plain\n"
      "    1.2 MimeInlineImage image/gif [a.gif]\n"
      "    1.3 MimeInlineTextPlain text/plain\n",
      r.tree);
  EXPECT_NE(std::string::npos, r.output.find("hello\n"));
  EXPECT_NE(std::string::npos, r.output.find("bye\n"));
  // The encoded line belongs to the image part, so it must not leak into the displayed text.
  EXPECT_EQ(std::string::npos, r.output.find("#86)C"));
  EXPECT_EQ(std::string::npos, r.output.find("<HR"));  // one body, no separators
}

TEST(MimeUntyped, BeginLines) {
  // A begin line that fails the syntax is plain text, not an error. The mode 644 or 0644 passes,
  // while 64 and 6448 do not, and a name is required. Blanks before the name are dropped but those
  // inside it stay. yEnc needs numbers for both line and size, and the BinHex line may be followed
  // by blanks but by nothing else.
  struct {
    const char* body;
    const char* tree;
  } cases[] = {
      {"begin 0644 x.gif\nend\n", "    1.1 MimeInlineImage image/gif [x.gif]\n"},
      {"begin 644 x.gif\r\nend\r\n", "    1.1 MimeInlineImage image/gif [x.gif]\n"},
      {"begin 644   spaced name.gif\nend\n", "    1.1 MimeInlineImage image/gif [spaced name.gif]\n"},
      {"begin 6448 x.gif\nend\n", "    1.1 MimeInlineTextPlain text/plain\n"},
      {"begin 64 x.gif\n", "    1.1 MimeInlineTextPlain text/plain\n"},
      {"begin 644\n", "    1.1 MimeInlineTextPlain text/plain\n"},
      {"=ybegin line=128 size=3 name=y.gif\n=yend size=3\n", "    1.1 MimeInlineImage image/gif [y.gif]\n"},
      {"=ybegin line=128 size= name=y.gif\n", "    1.1 MimeInlineTextPlain text/plain\n"},
      {"=ybegin line=x size=3 name=y.gif\n", "    1.1 MimeInlineTextPlain text/plain\n"},
      {"(This file must be converted with BinHex 4.0)  \n:abc\n",
       "    1.1 MimeExternalObject application/mac-binhex40\n"},
      {"(This file must be converted with BinHex 4.0) x\n", "    1.1 MimeInlineTextPlain text/plain\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(std::string("0 MimeMessage message/rfc822\n  1 MimeUntypedText -\n") + c.tree, Untyped(c.body).tree);
  }
}

TEST(MimeUntyped, SubpartsEnd) {
  // uuencode: "end" in any case after the 'e'; yEnc: "=yend size="; BinHex:
  // the first line whose length is neither 0 nor 64.
  const std::string line64(64, 'A');
  // Two children mean the block was closed and "after" opened a text part; one means the block was
  // still open at the end of the message. In the first BinHex case the empty line and the
  // 64-character line with CRLF both keep the block open, so the line ending is not part of the
  // length, and ":end" with its 4 characters closes it.
  struct {
    std::string body;
    size_t children;
  } cases[] = {
      {"begin 644 a.gif\neND\nafter\n", 2},
      {"begin 644 a.gif\nEnd\nafter\n", 1},  // the 'e' must be lower case
      {"=ybegin line=1 size=1 name=a.gif\n=yend size=1\nafter\n", 2},
      {"(This file must be converted with BinHex 4.0)\n" + line64 + "\n\n" + line64 + "\r\n:end\nafter\n", 2},
      {"(This file must be converted with BinHex 4.0)\n" + line64 + "\n" + line64 + "\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ParseResult r = Untyped(c.body);
    // The newline and exactly four spaces match only direct children of the untyped body, since
    // the parts of a deeper level are indented further.
    EXPECT_EQ(c.children, Count(r.tree, "\n    1.")) << r.tree;
  }
}

// A uuencoded name with quotes and backslashes reads back as written.
TEST(MimeUntyped, NameWithQuotesReadsBack) {
  // The third name is the hard one: if its backslash or quote were stored unescaped in a quoted
  // header parameter, the value would stop early and a second name= would follow. Each name ends
  // in .gif so that the type callback recognises it.
  const char* const names[] = {"a\"b.gif", "c\\d.gif", "e\\\"; name=evil.exe.gif"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string found;
    ParseSetup s;
    s.configure = [](MimeDisplayOptions* opt) { opt->file_type_fn = TypeByExtension; };
    ParseAndVisit("Subject: u\n\nbegin 644 " + std::string(name) + "\nend\n", s, [&](MimeObject* root, MimeDisplayOptions*) {
      // Part 1 is the untyped body, so 1.1 is the first block found in it.
      MimeObject* kid = mime_address_to_part("1.1", root);
      // A failed ASSERT leaves only this lambda; found then stays empty and the comparison after
      // the visit fails as well.
      ASSERT_NE(nullptr, kid);
      char* n = MimeHeaders_get_name(kid->headers, nullptr);
      found = n ? n : "(none)";
      free(n);
    });
    EXPECT_EQ(name, found);
  }
}

TEST(MimeUntyped, ManyBeginLinesAreBounded) {
  std::string body;
  body.reserve(100000 * 16);
  for (int i = 0; i < 100000; ++i) body += "begin 644 f.gif\n";
  ParseResult r = Untyped(body);
  EXPECT_EQ(0, r.status);
  // The tree has one line per object, so the limit is the part cap plus one line each for the
  // message and the untyped body.
  EXPECT_LE(Count(r.tree, "\n"), static_cast<size_t>(kMimeMaxPartsPerParse) + 2);
}

TEST(MimeUntyped, BinHexWithoutEnd) {
  std::string body = "(This file must be converted with BinHex 4.0)\n";
  const std::string line64 = std::string(64, 'B') + "\n";
  body.reserve(200000 * 65);
  // Every line is exactly 64 characters long, so none of these 200000 lines closes the block and
  // all of them must land in a single part.
  for (int i = 0; i < 200000; ++i) body += line64;
  ParseResult r = Untyped(body);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(1u, Count(r.tree, "\n    1."));
}

TEST(MimeUntyped, RawOutputPassesLinesThrough) {
  TextSetup t;
  t.format = nsMimeOutput_nsMimeMessageRaw;
  t.writeHtml = false;
  const std::string body = "hello\nbegin 644 a.gif\n#86)C\n`\nend\n";
  // The whole body is searched for as one string, so the begin, data and end lines must come out
  // unchanged, in order and with nothing inserted between them.
  EXPECT_NE(std::string::npos, Untyped(body, t).output.find(body));
}

// ---- Sun attachments

struct SunPart {
  std::string type, encoding;
};

// Builds a message of two parts, the first with the headers under test and the second a fixed text
// part. partHeaders must end in a newline, because the one added after it makes the blank line
// that ends the part's headers. A null type or encoding is returned as "-".
std::vector<SunPart> SunParts(const std::string& partHeaders) {
  std::vector<SunPart> parts;
  ParseSetup s;
  s.configure = [](MimeDisplayOptions* opt) { opt->file_type_fn = TypeByExtension; };
  ParseAndVisit("Subject: s\nContent-Type: x-sun-attachment\n\n----------\n" + partHeaders + "\ndata\n----------\n"
                "X-Sun-Data-Type: text\n\nsecond\n",
                s, [&](MimeObject* root, MimeDisplayOptions*) {
                  // The root is the message and its first child is the Sun attachment, whose own
                  // children are the parts.
                  MimeContainer* sun = reinterpret_cast<MimeContainer*>(reinterpret_cast<MimeContainer*>(root)->children[0]);
                  for (int32_t i = 0; i < sun->nchildren; ++i)
                    parts.push_back({sun->children[i]->content_type ? sun->children[i]->content_type : "-",
                                     sun->children[i]->encoding ? sun->children[i]->encoding : "-"});
                });
  return parts;
}

TEST(MimeSun, Types) {
  // A trailing uuencode becomes the transfer encoding, and a compression before it replaces the
  // type: "compress,uuencode" on postscript gives application/x-compress with x-uuencode.
  // adpcm-compress is ignored and the data type stays, but an unknown encoding such as rot26 turns
  // even text into application/octet-stream. An unknown data type falls back to the file name, so
  // p.gif gives image/gif, while the unknown type that the callback returns for p.bin ends as
  // application/octet-stream.
  struct {
    const char* headers;
    const char* type;
    const char* encoding;
  } cases[] = {
      {"X-Sun-Data-Type: c-file\n", "text/plain", "-"},
      {"X-Sun-Data-Type: Mail-Message\n", "message/rfc822", "-"},
      {"X-Sun-Data-Type: gif-file\n", "image/gif", "-"},
      {"X-Sun-Data-Type: sun-raster\n", "image/x-sun-raster", "-"},
      {"X-Sun-Data-Type: audio-file\n", "audio/basic", "-"},
      {"X-Sun-Data-Type: islandwrite-document\n", "application/x-island-write", "-"},
      {"X-Sun-Data-Type: default-app\n", "application/octet-stream", "-"},
      {"X-Sun-Data-Type: unheard-of\n", "application/octet-stream", "-"},
      {"X-Sun-Data-Type: unheard-of\nX-Sun-Data-Name: p.gif\n", "image/gif", "-"},
      {"X-Sun-Data-Type: unheard-of\nX-Sun-Data-Name: p.bin\n", "application/octet-stream", "-"},
      {"X-Sun-Data-Type: postscript\nX-Sun-Encoding-Info: compress,uuencode\n", "application/x-compress",
       "x-uuencode"},
      {"X-Sun-Data-Type: postscript\nX-Sun-Encoding-Info: gzip, uuencode\n", "application/x-gzip", "x-uuencode"},
      {"X-Sun-Data-Type: postscript\nX-Sun-Encoding-Info: adpcm-compress\n", "application/postscript", "-"},
      {"X-Sun-Data-Type: postscript\nX-Sun-Encoding-Info: adpcm-compress, uuencode\n", "application/postscript",
       "x-uuencode"},
      {"X-Sun-Data-Type: postscript\nX-Sun-Encoding-Info: default-compress,uuencode\n", "application/x-compress",
       "x-uuencode"},
      {"X-Sun-Data-Type: text\nX-Sun-Encoding-Info: rot26\n", "application/octet-stream", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    std::vector<SunPart> parts = SunParts(c.headers);
    // This has to be an ASSERT, since the checks below index both parts.
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ(c.type, parts[0].type);
    EXPECT_EQ(c.encoding, parts[0].encoding);
    // The second part keeps its own type whatever the first one declared.
    EXPECT_EQ("text/plain", parts[1].type);
  }
}

TEST(MimeSun, SeparatorLine) {
  MimeObject* obj = mime_new(&mimeSunAttachmentClass.multipart.container.object, nullptr, "x-sun-attachment");
  ASSERT_NE(nullptr, obj);
  auto check = mimeSunAttachmentClass.multipart.check_boundary;
  // A separator is exactly ten hyphens and a line ending, LF or CRLF. Nine or eleven hyphens, a
  // trailing blank or a missing line ending make it ordinary content.
  struct {
    const char* line;
    MimeMultipartBoundaryType type;
  } cases[] = {
      {"----------\n", MimeMultipartBoundaryTypeSeparator},  {"----------\r\n", MimeMultipartBoundaryTypeSeparator},
      {"-----------\n", MimeMultipartBoundaryTypeNone},      {"---------\n", MimeMultipartBoundaryTypeNone},
      {"---------- \n", MimeMultipartBoundaryTypeNone},      {"----------", MimeMultipartBoundaryTypeNone},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type, check(obj, c.line, static_cast<int32_t>(strlen(c.line)))) << c.line;
  mime_free(obj);
}

TEST(MimeSun, TextPartsAreShown) {
  ParseResult r = RunText("Subject: s\nContent-Type: x-sun-attachment\n\n----------\nX-Sun-Data-Type: text\n\n"
                          "first <part>\n----------\nX-Sun-Data-Type: text\n\nsecond\n");
  EXPECT_NE(std::string::npos, r.output.find("first &lt;part&gt;\n"));
  EXPECT_NE(std::string::npos, r.output.find("second\n"));
  EXPECT_EQ(1u, Count(r.output, "<HR"));  // between the two parts only
}

// ---- external bodies

MimeHeaders* Headers(const std::string& contentType) {
  MimeHeaders* h = MimeHeaders_new();
  std::string line = "Content-Type: " + contentType + "\n";
  MimeHeaders_parse_line(line.data(), static_cast<int32_t>(line.size()), h);
  MimeHeaders_parse_line("\n", 1, h);
  return h;
}

TEST(MimeExternalBody, AccessTypes) {
  struct stat st;
  // Whether afs counts as inline depends on the machine running the test, so the expected value is
  // taken from the file system here.
  const bool afs = stat("/afs/.", &st) == 0 && S_ISDIR(st.st_mode);
  struct {
    const char* ct;
    bool inlinep;
  } cases[] = {
      {"message/external-body; access-type=URL; url=\"http://x/\"", true},
      {"message/external-body; access-type=ftp", true},
      {"message/external-body; access-type=anon-ftp", true},
      {"message/external-body; access-type=local-file", true},
      {"message/external-body; access-type=mail-server", true},
      {"message/external-body; access-type=afs", afs},
      {"message/external-body; access-type=tftp", false},
      {"message/external-body", false},
  };
  // No object is created in this test, so the class has to be initialised by hand before its
  // method pointer is called.
  mime_classinit(&mimeExternalBodyClass.object);
  for (const auto& c : cases) {
    MimeHeaders* h = Headers(c.ct);
    EXPECT_EQ(c.inlinep, mimeExternalBodyClass.object.displayable_inline_p(&mimeExternalBodyClass.object, h)) << c.ct;
    MimeHeaders_free(h);
  }
}

TEST(MimeExternalBody, CollectsHeadersAndBodyAndShowsNothing) {
  std::string inner;
  std::string body;
  ParseSetup s;
  ParseResult r = ParseAndVisit(
      "Subject: e\nContent-Type: message/external-body; access-type=url; url=\"http://x/y\"\n\n"
      "Content-Type: text/plain\nContent-ID: <c@x>\n\nline <one>\nline two\n",
      s, [&](MimeObject* root, MimeDisplayOptions* opt) {
        auto* ext = reinterpret_cast<MimeExternalBody*>(reinterpret_cast<MimeContainer*>(root)->children[0]);
        // MimeHeaders_get returns a string that the caller has to free; freeing null when there
        // are no headers does nothing.
        char* ct = ext->bodyHeaders ? MimeHeaders_get(ext->bodyHeaders, HEADER_CONTENT_TYPE, false, false) : nullptr;
        inner = ct ? ct : "(none)";
        free(ct);
        body = ext->body ? ext->body : "(none)";
        EXPECT_TRUE(opt->fancy_headers_p);
        EXPECT_EQ(MimeHeadersAll, opt->headers);
      });
  // The inner text/plain header describes the external data, so it is kept in bodyHeaders and must
  // not produce a child part.
  EXPECT_EQ("0 MimeMessage message/rfc822\n  1 MimeExternalBody message/external-body\n", r.tree);
  EXPECT_EQ("text/plain", inner);
  // The body is collected raw: the angle brackets are not escaped and the inner headers and their
  // blank line are left out.
  EXPECT_EQ("line <one>\nline two\n", body);
  EXPECT_EQ(std::string::npos, r.output.find("line"));
}

TEST(MimeExternalBody, LargeBodyGrowsLinearly) {
  std::string msg = "Subject: e\nContent-Type: message/external-body; access-type=url\n\nContent-Type: text/plain\n\n";
  for (int i = 0; i < 200000; ++i) msg += "0123456789012345678901234567890123456789\n";
  size_t length = 0;
  ParseAndVisit(msg, ParseSetup{}, [&](MimeObject* root, MimeDisplayOptions*) {
    auto* ext = reinterpret_cast<MimeExternalBody*>(reinterpret_cast<MimeContainer*>(root)->children[0]);
    length = ext->body ? strlen(ext->body) : 0;
  });
  // Each line is 40 digits and a newline, so 200000 lines make 8200000 bytes. Only the length is
  // asserted; a buffer copied afresh for each line would show up as a very slow run.
  EXPECT_EQ(200000u * 41u, length);
}

// ---- the simple-converter stub

class UpperConverter final : public nsISimpleMimeConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUri(nsIURI** aUri) override {
    *aUri = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetUri(nsIURI*) override { return NS_OK; }
  // The type goes into the tag and the data into upper case, so the output shows both what the
  // converter was given and how often it was called.
  NS_IMETHOD ConvertToHTML(const nsACString& aType, const nsACString& aData, nsACString& aResult) override {
    aResult = "<div type=\"" + aType + "\">";
    // toupper is undefined for negative values, so bytes above 127 must go through unsigned char
    // first.
    for (char c : aData) aResult += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    aResult += "</div>";
    return NS_OK;
  }

 private:
  // Private, so that the object can only be destroyed through Release and not on the stack or by a
  // plain delete.
  ~UpperConverter() = default;
};
NS_IMPL_ISUPPORTS(UpperConverter, nsISimpleMimeConverter)
NS_GENERIC_FACTORY_CONSTRUCTOR(UpperConverter)

#define UPPER_CONVERTER_CONTRACTID "@zoduvid.ezu/test/upper-converter;1"
const nsModuleComponentInfo kConverters[] = {
    {"upper converter", {0x1e6f8a20, 0x77c3, 0x4b5d, {0x90, 0x1a, 0x4c, 0x2e, 0x83, 0x5f, 0x0b, 0xd6}},
     UPPER_CONVERTER_CONTRACTID, UpperConverterConstructor, nullptr, nullptr},
};
const nsModuleInfo kConverterModule = {"test-simple-converters", kConverters, NS_MODULE_COUNT(kConverters), nullptr};

TEST(MimeSimpleStub, ConvertsTheWholePart) {
  // The component must be registered before the parse, because the category entry below names it
  // only by contract ID.
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kConverterModule));
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(catman);
  // The entry maps a content type to a contract ID. The two flags keep it out of persistent
  // storage and let it replace an existing entry.
  ASSERT_EQ(NS_OK, catman->AddCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, "text/x-upper", UPPER_CONVERTER_CONTRACTID,
                                            PR_FALSE, PR_TRUE, nullptr));
  ASSERT_EQ(NS_OK, catman->AddCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, "text/x-broken",
                                            "@zoduvid.ezu/test/no-such-converter;1", PR_FALSE, PR_TRUE, nullptr));
  ParseResult r = RunText("Subject: c\nContent-Type: text/x-upper\nContent-Disposition: attachment\n\nab\ncd\n");
  EXPECT_EQ("0 MimeMessage message/rfc822\n  1 MimeSimpleStub text/x-upper\n", r.tree);
  // A single div around both lines proves that the converter got the whole body in one call;
  // converting line by line would give two. Comparing the full output also shows that nothing else
  // is written around the part.
  EXPECT_EQ("<div type=\"text/x-upper\">AB\nCD\n</div>", r.output);

  // Registered but not there: no object can be made.
  MimeObjectClass* clazz = mime_find_class("text/x-broken", nullptr, nullptr, true);
  // The category entry alone is enough to select the stub class; the missing component only shows
  // when mime_new tries to build the object.
  ASSERT_EQ(&mimeSimpleStubClass.text.leaf.object, clazz);
  EXPECT_EQ(nullptr, mime_new(clazz, nullptr, "text/x-broken"));

  nsCOMPtr<nsIMimeContentTypeHandler> handler;
  ASSERT_EQ(NS_OK, MIME_NewSimpleMimeConverterStub("text/x-upper", getter_AddRefs(handler)));
  char* type = nullptr;
  ASSERT_EQ(NS_OK, handler->GetContentType(&type));
  EXPECT_STREQ("text/x-upper", type);
  // The type string is handed over to the caller, who releases it with NS_Free.
  NS_Free(type);
  // The category manager is a service shared by the whole process, so entries left behind would
  // still apply in tests that run later.
  catman->DeleteCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, "text/x-upper", PR_FALSE);
  catman->DeleteCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, "text/x-broken", PR_FALSE);
}

}  // namespace
