// "@zoduvid.ezu/editor/htmleditor;1": the compose window's HTML editor.
// The headless build edits no text: the editor holds a document parsed
// from HTML, lets callers change attributes of its elements, and writes it
// back out. It also answers nsIEditorMailSupport.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMDocument;

#define NS_IEDITOR_IID {0x40bce4ee, 0x184a, 0x45af, {0x91, 0x19, 0x2b, 0xc6, 0xce, 0xfd, 0xe7, 0xa9}}
#define NS_HTMLEDITOR_CID {0x66b34e80, 0xa851, 0x4495, {0xac, 0x55, 0x64, 0xd1, 0x14, 0x6d, 0xd1, 0xc8}}
#define NS_HTMLEDITOR_CONTRACTID "@zoduvid.ezu/editor/htmleditor;1"

class nsIEditor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IEDITOR_IID)

  // Replaces the document by one parsed from aSource, its URL aDocumentURL
  // (may be empty). Elements of the previous document stay usable but no
  // longer belong to the editor.
  NS_IMETHOD LoadDocument(const nsAString& aSource, const nsACString& aDocumentURL) = 0;
  // NS_ERROR_NOT_INITIALIZED before LoadDocument.
  NS_IMETHOD GetDocument(nsIDOMDocument** aDocument) = 0;
  // Only "text/html" (NS_ERROR_INVALID_ARG otherwise). The flags are the
  // nsIDOMDocumentEncoder output flags; the document is written well-formed
  // as it stands (every element closed, attributes quoted and escaped), so
  // the formatting flags change nothing. Empty before LoadDocument.
  NS_IMETHOD OutputToString(const nsAString& aFormatType, uint32_t aFlags, nsAString& aOutputString) = 0;
};
