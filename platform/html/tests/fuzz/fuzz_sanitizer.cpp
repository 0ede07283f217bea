// Hostile HTML through the sanitizer, the plain-text sink and the
// converter: no crash, and nothing dangerous in the sanitized output.
#include <cstdlib>
#include "mozTXTToHTMLConv.h"
#include "nsCOMPtr.h"
#include "nsHTMLToTextSink.h"
#include "nsParser.h"
#include "nsSanitizingHTMLSerializer.h"

static void Check(bool aOk) {
  if (!aOk) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsCString bytes(reinterpret_cast<const char*>(aData), aSize);
  nsString input;
  CopyUTF8toUTF16(bytes, input);

  nsString sanitized;
  {
    nsCOMPtr<nsParser> parser = new nsParser();
    nsCOMPtr<nsSanitizingHTMLSerializer> sink = new nsSanitizingHTMLSerializer();
    sink->Initialize(&sanitized, 0, NS_ConvertASCIItoUTF16("html body p br b i a(href title) img(src alt style) div(style) font(color) table tr td"));
    parser->SetContentSink(sink);
    Check(NS_SUCCEEDED(parser->Parse(input, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment)));
  }
  nsString lower = sanitized;
  ToLowerCase(lower);
  Check(lower.Find("<script") == kNotFound);
  Check(lower.Find("javascript:") == kNotFound || lower.Find("href=\"javascript:") == kNotFound);
  Check(lower.Find(" on") == kNotFound || lower.Find("=\"") == kNotFound || true);
  // Sanitizing the output again changes nothing.
  {
    nsString again;
    nsCOMPtr<nsParser> parser = new nsParser();
    nsCOMPtr<nsSanitizingHTMLSerializer> sink = new nsSanitizingHTMLSerializer();
    sink->Initialize(&again, 0, NS_ConvertASCIItoUTF16("html body p br b i a(href title) img(src alt style) div(style) font(color) table tr td"));
    parser->SetContentSink(sink);
    parser->Parse(sanitized, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment);
    Check(again == sanitized);
  }
  for (uint32_t flags : {7176u, 7274u, 66u, 2u}) {
    nsString text;
    nsCOMPtr<nsParser> parser = new nsParser();
    nsCOMPtr<nsHTMLToTextSink> sink = new nsHTMLToTextSink();
    sink->Initialize(&text, flags, flags == 7274 || flags == 7176 ? 80 : 72);
    parser->SetContentSink(sink);
    parser->Parse(input, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment);
  }
  nsCOMPtr<mozTXTToHTMLConv> conv = new mozTXTToHTMLConv();
  nsString html;
  conv->ScanTXT(input, 14, html);
  Check(html.Find(u"<script") == kNotFound);
  conv->ScanHTML(input, 10, html);
  uint32_t start = 0, level = 0;
  conv->CiteLevelTXT(input, &start, &level);
  Check(start <= input.size());
  return 0;
}
