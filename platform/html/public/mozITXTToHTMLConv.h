// "@zoduvid.ezu/txttohtmlconv;1": plain text to HTML, recognising links,
// smileys and glyphs, and *bold* /italic/ _underline_ phrases. Stateless;
// any thread.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define MOZITXTTOHTMLCONV_IID {0xa83f1e60, 0x5b2c, 0x4d97, {0x8c, 0x41, 0x03, 0xe6, 0x7a, 0x9d, 0xb2, 0x15}}
#define MOZ_TXTTOHTMLCONV_CID {0x2c07d5b9, 0xe418, 0x4a6c, {0x95, 0x0f, 0xd8, 0x3a, 0x61, 0x4c, 0x7e, 0xb0}}
#define MOZ_TXTTOHTMLCONV_CONTRACTID "@zoduvid.ezu/txttohtmlconv;1"

class mozITXTToHTMLConv : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(MOZITXTTOHTMLCONV_IID)

  enum : uint32_t {
    kEntities = 0,            // always done: &, < and > become entities
    kURLs = 2,                // links and mail addresses become <a> elements
    kGlyphSubstitution = 4,   // smileys and (c), (r), +/- become markup
    kStructPhrase = 8,        // *bold*, /italic/, _underline_
  };

  // aText is plain text; the result is HTML.
  NS_IMETHOD ScanTXT(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) = 0;
  // aText is HTML: only the text between tags is scanned, never the
  // inside of tags, of existing links, or of script and style.
  NS_IMETHOD ScanHTML(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) = 0;
  // The quote depth of a line: the number of leading ">" marks (spaces
  // may separate them). *aLogLineStart receives the length of the quote
  // prefix, including one space after the last mark.
  NS_IMETHOD CiteLevelTXT(const nsAString& aLine, uint32_t* aLogLineStart, uint32_t* aResult) = 0;
};
