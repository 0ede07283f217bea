// The compose window's editor as the headless build has it: a document
// loaded from HTML, its attributes changeable, written back out.
#pragma once
#include "nsCOMPtr.h"
#include "nsEditorDocument.h"
#include "nsIComposeEditor.h"
#include "nsIEditor.h"
#include "nsIEditorMailSupport.h"

// One object implements three interfaces on the same state. It is reference counted and its
// destructor is private, so it is released, not deleted.
class nsHTMLEditor final : public nsIEditor, public nsIEditorMailSupport, public nsIComposeEditor {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD LoadDocument(const nsAString& aSource, const nsACString& aDocumentURL) override;
  NS_IMETHOD GetDocument(nsIDOMDocument** aDocument) override;
  NS_IMETHOD OutputToString(const nsAString& aFormatType, uint32_t aFlags, nsAString& aOutputString) override;
  NS_IMETHOD GetEmbeddedObjects(nsIArray** aNodeList) override;

  NS_IMETHOD GetFlags(uint32_t* aFlags) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD EnableUndo(PRBool aEnable) override;
  NS_IMETHOD GetUndoEnabled(PRBool* aEnabled) override;
  NS_IMETHOD BeginTransaction() override;
  NS_IMETHOD EndTransaction() override;
  NS_IMETHOD GetModificationCount(int32_t* aCount) override;
  NS_IMETHOD IncrementModificationCount(int32_t aDelta) override;
  NS_IMETHOD ResetModificationCount() override;
  NS_IMETHOD GetDocumentIsEmpty(PRBool* aEmpty) override;
  NS_IMETHOD RebuildDocumentFromSource(const nsAString& aSource) override;
  NS_IMETHOD InsertHTML(const nsAString& aHTML) override;
  NS_IMETHOD InsertText(const nsAString& aText) override;
  NS_IMETHOD InsertLineBreak() override;
  NS_IMETHOD InsertAsQuotation(const nsAString& aText) override;
  NS_IMETHOD InsertAsCitedQuotation(const nsAString& aText, const nsAString& aCitation, PRBool aInsertHTML) override;
  NS_IMETHOD GetLastQuoteIndex(int32_t* aIndex) override;
  NS_IMETHOD BeginningOfDocument() override;
  NS_IMETHOD EndOfDocument() override;
  NS_IMETHOD SetCaretAfter(int32_t aIndex) override;
  NS_IMETHOD GetCaretOffset(int32_t* aOffset) override;
  NS_IMETHOD SelectAll() override;
  NS_IMETHOD GetAllSelected(PRBool* aAll) override;
  NS_IMETHOD OutputAs(const nsAString& aFormatType, uint32_t aFlags, uint32_t aWrapColumn, nsAString& aOut) override;
  NS_IMETHOD WalkNodes(const std::function<bool(const nsIComposeEditorNode&)>& aVisitor) override;
  NS_IMETHOD GetSignatureHTML(nsAString& aHTML) override;
  NS_IMETHOD ReplaceSignature(const nsAString& aHTML) override;

 private:
  ~nsHTMLEditor() override = default;
  // The nodes go in at the caret, which moves after them.
  nsresult InsertNodes(std::vector<std::unique_ptr<nsEditorNode>> aNodes);
  // Appends at most one text node to aNodes, whose line feeds SerializeNode writes as breaks.
  void TextNodes(const nsAString& aText, std::vector<std::unique_ptr<nsEditorNode>>& aNodes);
  // Called once an edit has succeeded; inside a transaction the count waits for EndTransaction.
  void Changed();
  // Loads an empty document when mDocument is null, so that edits work before LoadDocument.
  nsresult EnsureDocument();

  // Null until the first load or edit. LoadDocument replaces it as a whole; element objects keep
  // the old one alive by their own reference.
  nsRefPtr<nsEditorDocument> mDocument;
  // eEditorReadonlyMask makes insertions, ReplaceSignature and RebuildDocumentFromSource fail;
  // LoadDocument does not look at it.
  uint32_t mFlags = 0;
  bool mUndo = true;
  // Above zero while a transaction is open; EndTransaction refuses to go below zero.
  int32_t mTransactionDepth = 0;
  bool mChangedInTransaction = false;
  int32_t mModificationCount = 0;
  // Runs from 0, before the container's first child, to its child count; InsertNodes corrects a
  // larger value.
  size_t mCaret = 0;
  bool mAllSelected = false;
  // Index of the latest quote among the container's children, or -1 when none was inserted since
  // the last load.
  int32_t mLastQuote = -1;
};
