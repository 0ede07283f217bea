// GMime as the oracle for charsets: the text of our quoting output for a
// part in a given charset equals GMime's decoded text of the same part.
// Parts are declared, undeclared (ours takes the default charset) or
// declared wrongly and overridden; GMime is given the charset ours must
// use. The bytes are made by GLib's iconv, not by our converters.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>

#include "../test_mime_text_harness.h"

namespace {

// Converts UTF-8 text into charset through GLib. A failed conversion is recorded as a test failure
// and gives an empty string, so the caller goes on with an empty body.
std::string Encode(const std::string& utf8, const char* charset) {
  gsize written = 0;
  GError* error = nullptr;
  // g_convert takes the target charset before the source charset.
  gchar* out = g_convert(utf8.data(), utf8.size(), charset, "UTF-8", nullptr, &written, &error);
  if (!out) {
    ADD_FAILURE() << "iconv cannot make " << charset << ": " << (error ? error->message : "?");
    if (error) g_error_free(error);
    return "";
  }
  // Built from the written length rather than up to a NUL, as converted bytes need not be free of
  // zeros.
  std::string r(out, written);
  g_free(out);
  return r;
}

// Breaks the base64 text into lines of at most 76 characters, MIME's limit. For 100 bytes there
// are 136 characters, so one line of 76 and one of 60; empty input gives no line.
std::string Base64Lines(const std::string& bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string all = b64;
  g_free(b64);
  std::string r;
  for (size_t i = 0; i < all.size(); i += 76) r += all.substr(i, 76) + "\n";
  return r;
}

// Returns GMime's UTF-8 text of the message body. The two bracketed placeholders make a missing
// text part or a failed decode show up in the comparison instead of passing as empty text.
std::string GMimeText(const std::string& message, const char* charset) {
  static bool once = (g_mime_init(), true);
  (void)once;
  GMimeStream* s = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  std::string r = "<no text part>";
  if (m && GMIME_IS_TEXT_PART(g_mime_message_get_body(m))) {
    GMimeTextPart* part = GMIME_TEXT_PART(g_mime_message_get_body(m));
    // Set before the text is fetched, so it replaces whatever the message declares; this is how
    // the undeclared and wrongly declared cases get a correct expected text.
    g_mime_text_part_set_charset(part, charset);
    char* text = g_mime_text_part_get_text(part);
    r = text ? text : "<null>";
    g_free(text);
  }
  if (m) g_object_unref(m);
  g_object_unref(p);
  g_object_unref(s);
  return r;
}

// Tags removed and entities decoded.
std::string TextOf(const std::string& html) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      size_t e = html.find('>', i);
      // A tag that never closes swallows the rest of the input.
      if (e == std::string::npos) break;
      // i is left on the ">", and the loop's increment steps past it.
      i = e;
      continue;
    }
    if (html[i] == '&') {
      static const struct {
        const char* entity;
        const char* text;
      } kEntities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&nbsp;", " "}};
      bool done = false;
      for (const auto& k : kEntities) {
        size_t n = strlen(k.entity);
        // The text is read once from left to right and a decoded character is not looked at again:
        // "&amp;lt;" gives "&lt;", not "<". An entity outside the table is copied as it stands.
        if (!html.compare(i, n, k.entity)) {
          out += k.text;
          i += n - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out += html[i];
  }
  return out;
}

// The charset name goes to GLib, to GMime and to our parser, so a new sample needs a spelling all
// three know.
struct Sample {
  const char* charset;
  const char* text;  // UTF-8
};

// Some literals are split, as in "\x9f" "e", because a hex escape runs on over following hex
// digits and would take the letter in.
const Sample kSamples[] = {
    {"ISO-8859-1", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, \xc3\xa7" "a va? \xc2\xbd < 1 & more\n"},
    {"ISO-8859-2", "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84\n"},
    {"ISO-8859-15", "Prix 5 \xe2\x82\xac \xc5\x93uvre \xc5\xa0\xc3\xa1rka\n"},
    {"windows-1252", "\xe2\x80\x9cSmart\xe2\x80\x9d quotes \xe2\x80\x93 5 \xe2\x82\xac\xe2\x80\xa6\n"},
    {"KOI8-R", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80 <tag>\n"},
    {"Shift_JIS", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\n"},
    {"EUC-JP", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\n"},
    {"ISO-2022-JP", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\n"
                    "second line & <more>\n"},
    {"GBK", "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95\n"},
    {"Big5", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87\n"},
    {"UTF-8", "\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac\n"},
};

// The values 0, 1 and 2 are what the failure trace prints after "declared".
enum class Declared { kYes, kNo, kWrongButOverridden };

std::string Message(const Sample& s, Declared how) {
  std::string ct = "text/plain";
  if (how == Declared::kYes) ct += std::string("; charset=") + s.charset;
  if (how == Declared::kWrongButOverridden) ct += "; charset=ISO-8859-1";
  // The sample is encoded twice around an ASCII line in a single conversion, so a charset with
  // shift states such as ISO-2022-JP must leave its double-byte mode and enter it again.
  std::string bytes = Encode(std::string(s.text) + "plain ascii line\n" + s.text, s.charset);
  return "From: a@example.org\nSubject: charsets\nMIME-Version: 1.0\nContent-Type: " + ct +
         "\nContent-Transfer-Encoding: base64\n\n" + Base64Lines(bytes);
}

TEST(MimeCharsetsGMime, QuotedTextEqualsGMimeText) {
  for (const Sample& s : kSamples) {
    for (Declared how : {Declared::kYes, Declared::kNo, Declared::kWrongButOverridden}) {
      SCOPED_TRACE(std::string(s.charset) + " declared " + std::to_string(static_cast<int>(how)));
      std::string msg = Message(s, how);
      TextSetup t;
      t.format = nsMimeOutput_nsMimeMessageQuoting;
      // Both the undeclared and the overridden case pass the true charset as the default; only the
      // overridden one also tells the parser to prefer it to the declared label.
      if (how != Declared::kYes) t.defaultCharset = s.charset;
      t.overrideCharset = how == Declared::kWrongButOverridden;
      ParseResult r = RunText(msg, t);
      // A failed parse ends the whole test, so the remaining samples are not tried.
      ASSERT_EQ(0, r.status);
      std::string expected = GMimeText(msg, s.charset);
      EXPECT_EQ(std::string(s.text) + "plain ascii line\n" + s.text, expected);  // the oracle itself
      EXPECT_EQ(expected, TextOf(r.output));
    }
  }
}

}  // namespace
