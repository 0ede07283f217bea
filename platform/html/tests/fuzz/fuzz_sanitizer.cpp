// Hostile HTML through the sanitizer, the plain-text sink and the
// converter: no crash, nothing dangerous in the sanitized output, and
// sanitizing twice changes nothing.
#include <cstdlib>
#include "mozTXTToHTMLConv.h"
#include "nsCOMPtr.h"
#include "nsHTMLToTextSink.h"
#include "nsParser.h"
#include "nsSanitizingHTMLSerializer.h"

namespace {

// Runs one input, read as UTF-8, through the sanitizer, the text sink and the converter in turn,
// and aborts the process at the first broken rule. Sanitize makes a new parser and sink for each
// call, so its second run shares nothing with the first. The list below itself names script,
// style, iframe, onclick and onerror, so their absence from the output comes from the serializer's
// fixed rules and not from the list.
const char kAllowed[] =
    "html body p br b i a(href title onclick) img(src alt style onerror) div(style) font(color) table tr td "
    "script style iframe(src)";

// Unlike assert, this still stops the run when NDEBUG is defined.
void Check(bool aOk) {
  if (!aOk) abort();
}

nsString Sanitize(const nsString& aInput) {
  nsString out;
  nsCOMPtr<nsParser> parser = new nsParser();
  nsCOMPtr<nsSanitizingHTMLSerializer> sink = new nsSanitizingHTMLSerializer();
  sink->Initialize(&out, 0, NS_ConvertASCIItoUTF16(kAllowed));
  parser->SetContentSink(sink);
  Check(NS_SUCCEEDED(parser->Parse(aInput, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment)));
  return out;
}

// The output is canonical: <name attr="value" ...> or </name>, and text
// never holds "<" or ">".
void CheckSanitized(const nsString& aOut) {
  // Each pass takes one tag and goes on after its ">". This relies on ">" being escaped inside
  // attribute values, since a raw one would cut the tag short.
  size_t i = 0;
  while ((i = aOut.find(PRUnichar('<'), i)) != nsString::npos) {
    size_t end = aOut.find(PRUnichar('>'), i);
    Check(end != nsString::npos);
    nsString tag(aOut.substr(i + 1, end - i - 1));
    ToLowerCase(tag);
    Check(tag.Find("script") != 0 && tag.Find("/script") != 0 && tag.Find("style") != 0 &&
          tag.Find("iframe") != 0);
    // Walks the attributes from space to space. In a href="x" title="y z", q is 1, eq 6 and close
    // 9, so the name is href and q moves on to 10. Spaces inside a value are thus stepped over.
    size_t q = 0;
    while ((q = tag.find(u" ", q)) != nsString::npos) {
      size_t eq = tag.find(u"=\"", q);
      Check(eq != nsString::npos);
      nsString name(tag.substr(q + 1, eq - q - 1));
      size_t close = tag.find(PRUnichar('"'), eq + 2);
      Check(close != nsString::npos);
      nsString value(tag.substr(eq + 2, close - eq - 2));
      Check(name.Find("on") != 0);
      if (name.EqualsASCII("href") || name.EqualsASCII("src")) {
        // The ampersand must be decoded last: done first, "&amp;lt;" would turn into "&lt;" and
        // then wrongly into "<".
        value.ReplaceSubstring("&lt;", "<");
        value.ReplaceSubstring("&gt;", ">");
        value.ReplaceSubstring("&quot;", "\"");
        value.ReplaceSubstring("&amp;", "&");
        nsString bare;
        // Browsers ignore tabs and line breaks within a URL scheme, so "java", a tab and "script:"
        // must be compared as "javascript:".
        for (PRUnichar c : value)
          if (c > ' ') bare.push_back(c);
        Check(bare.Find("javascript:") != 0 && bare.Find("vbscript:") != 0 && bare.Find("data:") != 0);
      }
      if (name.EqualsASCII("style")) Check(value.Find("expression") == kNotFound && value.Find("url(") == kNotFound);
      q = close + 1;
    }
    i = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsString input;
  CopyUTF8toUTF16(nsCString(reinterpret_cast<const char*>(aData), aSize), input);

  nsString sanitized = Sanitize(input);
  CheckSanitized(sanitized);
  Check(Sanitize(sanitized) == sanitized);

  // 7176 is 0x1C08, which has neither OutputWrap nor OutputFormatted, so its column of 80 has no
  // effect. 7274 adds both of these and OutputFormatFlowed; 66 is OutputFormatted with
  // OutputFormatFlowed, and 2 is OutputFormatted alone.
  for (uint32_t flags : {7176u, 7274u, 66u, 2u}) {
    nsString text;
    nsCOMPtr<nsParser> parser = new nsParser();
    nsCOMPtr<nsHTMLToTextSink> sink = new nsHTMLToTextSink();
    sink->Initialize(&text, flags, (flags & 0x1000) ? 80 : 72);
    parser->SetContentSink(sink);
    Check(NS_SUCCEEDED(parser->Parse(input, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment)));
    Check(text.find(PRUnichar('\r')) == nsString::npos);
  }

  nsCOMPtr<mozTXTToHTMLConv> conv = new mozTXTToHTMLConv();
  nsString html;
  // 14 is kURLs, kGlyphSubstitution and kStructPhrase together; the ScanHTML call below passes 10,
  // which leaves the glyphs out.
  conv->ScanTXT(input, 14, html);
  // Plain text never turns into markup other than the converter's own.
  static const char* const kOwn[] = {"<a ", "</a>", "<span", "</span>", "<b ", "</b>", "<i ", "</i>", "<u ", "</u>",
                                     nullptr};
  for (size_t i = 0; (i = html.find(PRUnichar('<'), i)) != nsString::npos; i++) {
    bool own = false;
    for (const char* const* p = kOwn; *p && !own; p++) own = html.Find(*p, false, int32_t(i)) == int32_t(i);
    Check(own);
  }
  conv->ScanHTML(input, 10, html);
  uint32_t start = 0, level = 0;
  conv->CiteLevelTXT(input, &start, &level);
  Check(start <= input.size() && level <= input.size());
  return 0;
}
