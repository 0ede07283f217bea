// What the compose session drives of the HTML editor: its flags, undo and
// one level of transaction, the modification count, the document rebuilt
// from source, insertion at the caret (HTML, text, quotations), the caret
// and selection, a plain-text rendering at a wrap column, and a walk over
// the document's nodes. The headless editor edits no keystrokes: its
// document is a tree of body content with a caret between two of its
// top-level nodes. QueryInterface from "@zoduvid.ezu/editor/htmleditor;1".
#pragma once
#include <functional>
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ICOMPOSEEDITOR_IID {0x8d3e1f52, 0x77a0, 0x4c9b, {0xb1, 0x4e, 0x60, 0x2d, 0xc8, 0x19, 0xa5, 0x3f}}

// One node as the walk hands it over: a text node (its text) or an
// element (its lower-case tag and attributes).
class nsIComposeEditorNode {
 public:
  virtual bool IsText() const = 0;
  virtual const nsString& Text() const = 0;
  virtual const nsString& Tag() const = 0;
  // False when the attribute is absent.
  virtual bool GetAttribute(const char* aLowerName, nsString& aValue) const = 0;
  // The text of the first child when that is a text node, else empty.
  virtual nsString FirstChildText() const = 0;

 protected:
  ~nsIComposeEditorNode() = default;
};

class nsIComposeEditor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMPOSEEDITOR_IID)
  enum : uint32_t {
    eEditorPlaintextMask = 0x1,
    eEditorReadonlyMask = 0x8,
    eEditorMailMask = 0x20,
  };
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD SetFlags(uint32_t aFlags) = 0;
  NS_IMETHOD EnableUndo(PRBool aEnable) = 0;
  NS_IMETHOD GetUndoEnabled(PRBool* aEnabled) = 0;
  // Nested pairs; changes inside count as one modification.
  NS_IMETHOD BeginTransaction() = 0;
  NS_IMETHOD EndTransaction() = 0;
  NS_IMETHOD GetModificationCount(int32_t* aCount) = 0;
  NS_IMETHOD IncrementModificationCount(int32_t aDelta) = 0;
  NS_IMETHOD ResetModificationCount() = 0;
  NS_IMETHOD GetDocumentIsEmpty(PRBool* aEmpty) = 0;

  // The whole document replaced by aSource; caret at its end.
  NS_IMETHOD RebuildDocumentFromSource(const nsAString& aSource) = 0;
  // Markup at the caret; the caret goes after it. Read-only: failure.
  NS_IMETHOD InsertHTML(const nsAString& aHTML) = 0;
  // Text at the caret, escaped; in HTML each line feed is a "<br>", in
  // plain text the text keeps its line feeds and spaces.
  NS_IMETHOD InsertText(const nsAString& aText) = 0;
  NS_IMETHOD InsertLineBreak() = 0;
  // A quotation of plain text: a "cite" blockquote, shown as "> " lines in
  // plain text.
  NS_IMETHOD InsertAsQuotation(const nsAString& aText) = 0;
  // <blockquote type="cite" cite="aCitation">: aText as markup when
  // aInsertHTML, else as text.
  NS_IMETHOD InsertAsCitedQuotation(const nsAString& aText, const nsAString& aCitation, PRBool aInsertHTML) = 0;
  // Where the last quotation went: its index among the top-level nodes,
  // -1 when none.
  NS_IMETHOD GetLastQuoteIndex(int32_t* aIndex) = 0;

  NS_IMETHOD BeginningOfDocument() = 0;
  NS_IMETHOD EndOfDocument() = 0;
  // The caret after top-level node aIndex (-1: before the first).
  NS_IMETHOD SetCaretAfter(int32_t aIndex) = 0;
  NS_IMETHOD GetCaretOffset(int32_t* aOffset) = 0;
  NS_IMETHOD SelectAll() = 0;
  NS_IMETHOD GetAllSelected(PRBool* aAll) = 0;

  // "text/html" (the markup) or "text/plain" (through the plain-text sink
  // with aFlags, lines wrapped at aWrapColumn, 0 never).
  NS_IMETHOD OutputAs(const nsAString& aFormatType, uint32_t aFlags, uint32_t aWrapColumn, nsAString& aOut) = 0;
  // Depth first over every node in document order; a false return stops.
  NS_IMETHOD WalkNodes(const std::function<bool(const nsIComposeEditorNode&)>& aVisitor) = 0;
  // The markup of the element of class "divo-signature" (empty when none),
  // and its replacement (appended at the end when there is none).
  NS_IMETHOD GetSignatureHTML(nsAString& aHTML) = 0;
  NS_IMETHOD ReplaceSignature(const nsAString& aHTML) = 0;
};
