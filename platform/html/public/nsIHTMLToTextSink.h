// "@zoduvid.ezu/layout/plaintextsink;1": a content sink that writes the
// parsed HTML as plain text. Flags are the document encoder's output flags
// (nsIDocumentEncoder.h); the ones it reads are OutputFormatted,
// OutputWrap, OutputFormatFlowed, OutputNoScriptContent and
// OutputNoFramesContent. Lines always end in LF; head, title, script and
// style content is never written.
#pragma once
#include "nsIContentSink.h"
#include "nsIDocumentEncoder.h"

#define NS_IHTMLTOTEXTSINK_IID {0xc8e35d02, 0x4a71, 0x46f3, {0x9e, 0x2d, 0x17, 0xb4, 0x60, 0x8f, 0xa9, 0x51}}
#define NS_PLAINTEXTSINK_CID {0x0a6f92e7, 0xb3d4, 0x4c15, {0x86, 0x7a, 0x2e, 0x5b, 0xf1, 0x09, 0xc3, 0x8d}}
#define NS_PLAINTEXTSINK_CONTRACTID "@zoduvid.ezu/layout/plaintextsink;1"

class nsIHTMLToTextSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHTMLTOTEXTSINK_IID)
  // The text is appended to *aOutString, which must outlive the parse.
  // Lines are wrapped at aWrapColumn (0: never) with OutputWrap or
  // OutputFormatted.
  NS_IMETHOD Initialize(nsAString* aOutString, uint32_t aFlags, uint32_t aWrapColumn) = 0;
};
