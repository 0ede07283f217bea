// "@zoduvid.ezu/layout/htmlsanitizer;1": a content sink that writes back
// only the elements and attributes it is allowed to, as clean HTML.
//
// The allowed list is a space-separated list of tag names, each optionally
// followed by its allowed attributes in parentheses:
//   "html head body p br a(href name title) img(src alt title) font(face size color)"
// A tag without parentheses keeps no attributes. Names match without case.
//
// Whatever the list says, these never pass: script and style elements and
// their content, embedded objects and frames, base, meta, link, svg and
// math, comments, event handler attributes (on...), URLs whose scheme is
// not one of http, https, ftp, mailto, news, snews, nntp, cid, mid, and
// style attributes that could load or run anything. The content of a
// dropped element is kept unless it is script, style, frame or head
// material.
#pragma once
#include "nsIContentSink.h"

#define MOZISANITIZINGHTMLSERIALIZER_IID \
  {0x4e2b8d71, 0x0c96, 0x4a3f, {0xbd, 0x18, 0x6f, 0x52, 0xa0, 0xe4, 0x37, 0xc9}}
#define MOZ_SANITIZINGHTMLSERIALIZER_CID \
  {0x91d3e6a8, 0x27fb, 0x4d40, {0x93, 0x5c, 0xa1, 0x0e, 0x6b, 0x84, 0xf2, 0x7d}}
#define MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID "@zoduvid.ezu/layout/htmlsanitizer;1"

// Decides whether one remote URL of a load attribute may stay although
// remote loads are dropped (the display asks the content policies).
class mozIRemoteLoadJudge {
 public:
  virtual bool AllowRemoteLoad(const nsAString& aURL) = 0;

 protected:
  ~mozIRemoteLoadJudge() = default;
};

class mozISanitizingHTMLSerializer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(MOZISANITIZINGHTMLSERIALIZER_IID)
  enum : uint32_t {
    // Attributes that load (src, background, poster ...) keep no URL with
    // a scheme other than cid and mid, and none that names a host without
    // one ("//host/x", "\\host/x", "/\host/x"); links (href) keep theirs.
    // What was dropped is counted.
    DropRemoteLoads = 1,
    // The message display's own part URLs (mailbox, mailbox-message,
    // imap, imap-message, news-message) count as safe, and load.
    AllowMessagePartURLs = 2,
  };
  // The HTML is appended to *aOutString, which must outlive the parse.
  NS_IMETHOD Initialize(nsAString* aOutString, uint32_t aFlags, const nsAString& aAllowedTags) = 0;
  // URLs dropped under DropRemoteLoads since Initialize.
  NS_IMETHOD GetRemoteLoadsDropped(uint32_t* aCount) = 0;
  // Under DropRemoteLoads, a remote URL of a load attribute that aJudge
  // allows stays; null (the default) drops them all. Not owned.
  NS_IMETHOD SetRemoteLoadJudge(mozIRemoteLoadJudge* aJudge) = 0;
};
