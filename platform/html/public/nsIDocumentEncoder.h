// Output flags shared by the encoders and the plain-text sink, and
// "@zoduvid.ezu/layout/htmlCopyEncoder;1", which writes a selection out as
// HTML. The headless build has no DOM, so a selection is given as the HTML
// text it covers; the encoder writes it back well-formed.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IDOCUMENTENCODER_IID {0x36a7f0c4, 0x8d15, 0x4b6e, {0xa9, 0x70, 0x5c, 0xe3, 0x12, 0xbf, 0x08, 0x64}}
#define NS_HTMLCOPYENCODER_CID {0xe51c7b93, 0x46a2, 0x4f08, {0xb7, 0x3d, 0x90, 0x2f, 0x6c, 0xd1, 0x5a, 0xe2}}
#define NS_HTMLCOPYENCODER_CONTRACTID "@zoduvid.ezu/layout/htmlCopyEncoder;1"

class nsIDocumentEncoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCUMENTENCODER_IID)

  enum : uint32_t {
    OutputSelectionOnly = 0x1,
    OutputFormatted = 0x2,
    OutputRaw = 0x4,
    OutputBodyOnly = 0x8,
    OutputPreformatted = 0x10,
    OutputWrap = 0x20,
    OutputFormatFlowed = 0x40,
    OutputAbsoluteLinks = 0x80,
    OutputEncodeW3CEntities = 0x100,
    OutputCRLineBreak = 0x200,
    OutputLFLineBreak = 0x400,
    OutputNoScriptContent = 0x800,
    OutputNoFramesContent = 0x1000,
    OutputNoFormattingInPre = 0x2000,
  };

  // Only "text/html" is supported (NS_ERROR_INVALID_ARG otherwise).
  NS_IMETHOD Init(const nsACString& aMimeType, uint32_t aFlags) = 0;
  NS_IMETHOD SetSelection(const nsAString& aSelectionHTML) = 0;
  // NS_ERROR_NOT_INITIALIZED before Init.
  NS_IMETHOD EncodeToString(nsAString& aOutput) = 0;
};
