// Runs HTML through the registered parser and sinks, the way the mail
// code does: parser by class ID, sink by contract ID, one final call.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include "mozISanitizingHTMLSerializer.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIHTMLToTextSink.h"
#include "nsIParser.h"

// Wraps the parser and its two output sinks in calls that take and return UTF-8, converting to and
// from UTF-16 at the edges. Sanitize and ToText each create a sink, point it at a local string and
// pass it to RunParser, whose single final call fills that string before it returns. A sink that
// can't be created fails the test and yields "<no sink>".
inline std::string U8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }
inline nsString U16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsCString(aText)); }

// The sinks arrive as their own interfaces, which don't derive from nsIContentSink, so the
// parser's interface has to be queried for.
inline nsresult RunParser(nsISupports* aSink, const std::string& aHTML) {
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID);
  if (!parser) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIContentSink> sink = do_QueryInterface(aSink);
  if (!sink) return NS_ERROR_FAILURE;
  parser->SetContentSink(sink);
  return parser->Parse(U16(aHTML), nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment);
}

inline std::string Sanitize(const std::string& aHTML, const std::string& aAllowed) {
  nsCOMPtr<mozISanitizingHTMLSerializer> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
  EXPECT_TRUE(sink);
  if (!sink) return "<no sink>";
  nsString out;
  EXPECT_EQ(NS_OK, sink->Initialize(&out, 0, U16(aAllowed)));
  EXPECT_EQ(NS_OK, RunParser(sink, aHTML));
  return U8(out);
}

inline std::string ToText(const std::string& aHTML, uint32_t aFlags, uint32_t aWrap) {
  nsCOMPtr<nsIHTMLToTextSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
  EXPECT_TRUE(sink);
  if (!sink) return "<no sink>";
  nsString out;
  EXPECT_EQ(NS_OK, sink->Initialize(&out, aFlags, aWrap));
  EXPECT_EQ(NS_OK, RunParser(sink, aHTML));
  return U8(out);
}
