/*
 * Edits an HTML document by moving whole nodes in and out of its tree, mostly among the children
 * of its container, the body or else the root. The caret is an index into those children, not a
 * place in the text. Insert methods build or parse nodes first and then pass them to InsertNodes,
 * which checks the read-only flag, makes a document if there is none, moves the caret and reports
 * the change. Changed counts edits, or one per outermost transaction. Output serializes the tree;
 * plain text comes from parsing that markup again into a text sink.
 */
#include "nsHTMLEditor.h"

#include "nsIArray.h"
#include "nsComponentManagerUtils.h"
#include "nsIHTMLToTextSink.h"
#include "nsIDocumentEncoder.h"
#include "nsIParser.h"

NS_IMPL_ISUPPORTS(nsHTMLEditor, nsIEditor, nsIEditorMailSupport, nsIComposeEditor)

NS_IMETHODIMP nsHTMLEditor::LoadDocument(const nsAString& aSource, const nsACString& aDocumentURL) {
  nsRefPtr<nsEditorDocument> document = new nsEditorDocument(aDocumentURL);
  // Parsed into a new document first, so a failure leaves the current document, caret and quote
  // index as they were.
  nsresult rv = document->Parse(aSource);
  if (NS_FAILED(rv)) return rv;
  mDocument = document;
  // The caret starts behind the last top-level node; the quote index counted nodes of the old tree
  // and no longer applies.
  mCaret = mDocument->Container()->mChildren.size();
  mAllSelected = false;
  mLastQuote = -1;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::GetDocument(nsIDOMDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocument);
  *aDocument = mDocument.get();
  if (!*aDocument) return NS_ERROR_NOT_INITIALIZED;
  NS_ADDREF(*aDocument);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::OutputToString(const nsAString& aFormatType, uint32_t aFlags,
                                           nsAString& aOutputString) {
  if (!aFormatType.EqualsASCII("text/html")) return NS_ERROR_INVALID_ARG;
  aOutputString.clear();
  if (mDocument) mDocument->Serialize(aOutputString);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::GetEmbeddedObjects(nsIArray** aNodeList) {
  NS_ENSURE_ARG_POINTER(aNodeList);
  *aNodeList = nullptr;
  std::vector<nsCOMPtr<nsISupports>> objects;
  if (mDocument) {
    nsresult rv = mDocument->CollectEmbeddedObjects(objects);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIMutableArray> array;
  nsresult rv = NS_NewArray(getter_AddRefs(array), objects);
  if (NS_FAILED(rv)) return rv;
  array.forget(aNodeList);
  return NS_OK;
}

namespace {

// Wraps a node for one visitor call. It holds a reference, so a visitor must copy what it wants to
// keep and not store the view.
class nsNodeView final : public nsIComposeEditorNode {
 public:
  explicit nsNodeView(const nsEditorNode& aNode) : mNode(aNode) {}
  bool IsText() const override { return mNode.mType == nsParserNode::eText; }
  const nsString& Text() const override { return mNode.mText; }
  const nsString& Tag() const override { return mNode.mTag; }
  bool GetAttribute(const char* aLowerName, nsString& aValue) const override {
    for (const auto& attr : mNode.mAttributes)
      if (attr.mName.EqualsASCII(aLowerName)) {
        aValue = attr.mValue;
        return true;
      }
    return false;
  }
  // Looks at the first child alone: when that is an element, the result is empty even if it has
  // text inside.
  nsString FirstChildText() const override {
    if (!mNode.mChildren.empty() && mNode.mChildren[0]->mType == nsParserNode::eText)
      return mNode.mChildren[0]->mText;
    return nsString();
  }

 private:
  const nsEditorNode& mNode;
};

std::unique_ptr<nsEditorNode> NewElement(const char16_t* aTag, bool aLeaf) {
  auto node = std::make_unique<nsEditorNode>();
  node->mType = nsParserNode::eElement;
  node->mTag = aTag;
  node->mLeaf = aLeaf;
  return node;
}

// The class value must be exactly this one name; a list of several classes does not match.
bool IsSignature(const nsEditorNode& aNode) {
  if (aNode.mType != nsParserNode::eElement) return false;
  for (const auto& attr : aNode.mAttributes)
    if (attr.mName.EqualsASCII("class") && attr.mValue.EqualsASCII("divo-signature")) return true;
  return false;
}

// Depth first without recursion: the parent and index of the first node
// aMatch accepts.
bool FindNode(nsEditorNode& aRoot, bool (*aMatch)(const nsEditorNode&), nsEditorNode** aParent, size_t* aIndex) {
  std::vector<std::pair<nsEditorNode*, size_t>> stack{{&aRoot, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->mChildren.size()) {
      stack.pop_back();
      continue;
    }
    size_t at = next++;
    nsEditorNode* child = node->mChildren[at].get();
    if (aMatch(*child)) {
      *aParent = node;
      *aIndex = at;
      return true;
    }
    if (!child->mChildren.empty()) stack.emplace_back(child, 0);
  }
  return false;
}

}  // namespace

nsresult nsHTMLEditor::EnsureDocument() {
  if (mDocument) return NS_OK;
  return LoadDocument(nsString(), nsCString());
}

// Three insertions between BeginTransaction and EndTransaction raise the count by one; without
// them, by three.
void nsHTMLEditor::Changed() {
  if (mTransactionDepth > 0) {
    mChangedInTransaction = true;
    return;
  }
  mModificationCount++;
}

NS_IMETHODIMP nsHTMLEditor::GetFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = mFlags;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::SetFlags(uint32_t aFlags) {
  mFlags = aFlags;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::EnableUndo(PRBool aEnable) {
  mUndo = aEnable;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::GetUndoEnabled(PRBool* aEnabled) {
  NS_ENSURE_ARG_POINTER(aEnabled);
  *aEnabled = mUndo;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::BeginTransaction() {
  // Nested transactions join the outermost: the flag is cleared at depth 0, and the count is
  // raised when the depth is back at 0.
  if (mTransactionDepth++ == 0) mChangedInTransaction = false;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::EndTransaction() {
  if (mTransactionDepth == 0) return NS_ERROR_UNEXPECTED;
  if (--mTransactionDepth == 0 && mChangedInTransaction) {
    mChangedInTransaction = false;
    mModificationCount++;
  }
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::GetModificationCount(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = mModificationCount;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::IncrementModificationCount(int32_t aDelta) {
  mModificationCount += aDelta;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::ResetModificationCount() {
  mModificationCount = 0;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::GetDocumentIsEmpty(PRBool* aEmpty) {
  NS_ENSURE_ARG_POINTER(aEmpty);
  *aEmpty = !mDocument || mDocument->Container()->mChildren.empty();
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::RebuildDocumentFromSource(const nsAString& aSource) {
  if (mFlags & eEditorReadonlyMask) return NS_ERROR_FAILURE;
  nsCString url;
  // Read before LoadDocument replaces mDocument, so the new document keeps the URL.
  if (mDocument) mDocument->GetURL(url);
  nsresult rv = LoadDocument(aSource, url);
  if (NS_SUCCEEDED(rv)) Changed();
  return rv;
}

nsresult nsHTMLEditor::InsertNodes(std::vector<std::unique_ptr<nsEditorNode>> aNodes) {
  if (mFlags & eEditorReadonlyMask) return NS_ERROR_FAILURE;
  nsresult rv = EnsureDocument();
  if (NS_FAILED(rv)) return rv;
  auto& children = mDocument->Container()->mChildren;
  // ReplaceSignature can shrink the children without moving the caret, so the index may lie past
  // the end.
  if (mCaret > children.size()) mCaret = children.size();
  size_t count = aNodes.size();
  children.insert(children.begin() + std::ptrdiff_t(mCaret), std::make_move_iterator(aNodes.begin()),
                  std::make_move_iterator(aNodes.end()));
  // Nodes put in at or before the quote push it back: with the quote at 2 and the caret at 1,
  // three nodes make it 5. With the caret at 3 it stays, and so does -1.
  if (mLastQuote >= int32_t(mCaret)) mLastQuote += int32_t(count);
  mCaret += count;
  mAllSelected = false;
  if (count) Changed();
  return NS_OK;
}

// Text as one node whose line feeds are <br>s: a CR is dropped, and a
// space that would collapse (after another, at a line start) is a no-break
// space, which the plain-text output writes as a space again.
void nsHTMLEditor::TextNodes(const nsAString& aText, std::vector<std::unique_ptr<nsEditorNode>>& aNodes) {
  auto text = std::make_unique<nsEditorNode>();
  text->mType = nsParserNode::eText;
  text->mBreaks = true;
  nsString& run = text->mText;
  run.reserve(aText.size());
  bool lineStart = true;
  for (PRUnichar c : aText) {
    // CR LF thus becomes one line feed, and a CR on its own disappears.
    if (c == '\r') continue;
    if (c == '\n') {
      run.push_back(c);
      lineStart = true;
      continue;
    }
    // When two spaces follow a letter, the first stays and the second becomes U+00A0; a third
    // would too, as run.back() is then U+00A0. lineStart begins true, so a leading space is
    // converted whatever precedes the insertion.
    if (c == ' ' && (lineStart || (!run.empty() && (run.back() == ' ' || run.back() == 0xA0)))) c = 0xA0;
    run.push_back(c);
    lineStart = false;
  }
  // Empty text gives no node, so InsertNodes sees nothing to count as a change.
  if (!run.empty()) aNodes.push_back(std::move(text));
}

NS_IMETHODIMP nsHTMLEditor::InsertHTML(const nsAString& aHTML) {
  std::vector<std::unique_ptr<nsEditorNode>> nodes;
  // Parsed before the document is touched, so a failed parse changes nothing.
  nsresult rv = nsEditorDocument::ParseNodes(aHTML, nodes);
  if (NS_FAILED(rv)) return rv;
  return InsertNodes(std::move(nodes));
}

NS_IMETHODIMP nsHTMLEditor::InsertText(const nsAString& aText) {
  std::vector<std::unique_ptr<nsEditorNode>> nodes;
  TextNodes(aText, nodes);
  return InsertNodes(std::move(nodes));
}

NS_IMETHODIMP nsHTMLEditor::InsertLineBreak() {
  std::vector<std::unique_ptr<nsEditorNode>> nodes;
  nodes.push_back(NewElement(u"br", true));
  return InsertNodes(std::move(nodes));
}

NS_IMETHODIMP nsHTMLEditor::InsertAsQuotation(const nsAString& aText) {
  return InsertAsCitedQuotation(aText, nsString(), PR_FALSE);
}

NS_IMETHODIMP nsHTMLEditor::InsertAsCitedQuotation(const nsAString& aText, const nsAString& aCitation,
                                                   PRBool aInsertHTML) {
  auto quote = NewElement(u"blockquote", false);
  quote->mAttributes.push_back({nsString(u"type"), nsString(u"cite")});
  if (!aCitation.empty()) quote->mAttributes.push_back({nsString(u"cite"), nsString(aCitation)});
  nsresult rv = NS_OK;
  if (aInsertHTML) {
    rv = nsEditorDocument::ParseNodes(aText, quote->mChildren);
  } else {
    nsString text(aText);
    // The quote's last line break ends its last line, it adds none.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    TextNodes(text, quote->mChildren);
  }
  if (NS_FAILED(rv)) return rv;
  std::vector<std::unique_ptr<nsEditorNode>> nodes;
  nodes.push_back(std::move(quote));
  size_t at = mCaret;
  rv = InsertNodes(std::move(nodes));
  // InsertNodes may have clamped the caret: with 9 saved and 3 children, the quote went in at 3,
  // and min(9, 4 - 1) gives 3.
  if (NS_SUCCEEDED(rv)) mLastQuote = int32_t(std::min(at, mDocument->Container()->mChildren.size() - 1));
  return rv;
}

NS_IMETHODIMP nsHTMLEditor::GetLastQuoteIndex(int32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = mLastQuote;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::BeginningOfDocument() {
  mCaret = 0;
  mAllSelected = false;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::EndOfDocument() {
  mCaret = mDocument ? mDocument->Container()->mChildren.size() : 0;
  mAllSelected = false;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::SetCaretAfter(int32_t aIndex) {
  size_t size = mDocument ? mDocument->Container()->mChildren.size() : 0;
  // Index 2 puts the caret at 3, between the third and fourth node; a negative index means the
  // start, and a large one stops at the end.
  mCaret = aIndex < 0 ? 0 : std::min(size, size_t(aIndex) + 1);
  mAllSelected = false;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::GetCaretOffset(int32_t* aOffset) {
  NS_ENSURE_ARG_POINTER(aOffset);
  *aOffset = int32_t(mCaret);
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::SelectAll() {
  mAllSelected = true;
  return NS_OK;
}
NS_IMETHODIMP nsHTMLEditor::GetAllSelected(PRBool* aAll) {
  NS_ENSURE_ARG_POINTER(aAll);
  *aAll = mAllSelected;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::OutputAs(const nsAString& aFormatType, uint32_t aFlags, uint32_t aWrapColumn,
                                     nsAString& aOut) {
  if (aFormatType.EqualsASCII("text/html")) return OutputToString(aFormatType, aFlags, aOut);
  if (!aFormatType.EqualsASCII("text/plain")) return NS_ERROR_INVALID_ARG;
  aOut.clear();
  if (!mDocument) return NS_OK;
  nsString html;
  mDocument->Serialize(html);
  nsresult rv;
  nsCOMPtr<nsIHTMLToTextSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsString text;
  // The text is about as long as the markup: one buffer, never doubled.
  text.reserve(html.size() + html.size() / 8 + 64);
  // The sink writes into text while the parser runs, so this comes before Parse, and text has to
  // outlive it.
  rv = sink->Initialize(&text, aFlags, aWrapColumn);
  if (NS_FAILED(rv)) return rv;
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIContentSink> contentSink = do_QueryInterface(sink);
  parser->SetContentSink(contentSink);
  rv = parser->Parse(html, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_autodetect);
  if (NS_FAILED(rv)) return rv;
  // Frees the markup before text may grow below, so the two large buffers are not both held.
  html.clear();
  html.shrink_to_fit();
  if (aFlags & nsIDocumentEncoder::OutputCRLineBreak) {
    // The sink ends lines with LF; CR LF when both are asked, widened in
    // place from the end.
    size_t lines = 0;
    for (PRUnichar c : text) lines += c == '\n';
    size_t from = text.size();
    text.resize(from + lines);
    // Working backwards keeps unread characters intact, as to stays at or above from. "a\nb\n" has
    // 4 characters and 2 line feeds, so it grows to 6: the last line feed goes to 5 with its CR at
    // 4, b to 3, the first line feed to 2 with its CR at 1, and a to 0.
    for (size_t to = text.size(); from > 0;) {
      PRUnichar c = text[--from];
      text[--to] = c;
      if (c == '\n') text[--to] = '\r';
    }
  }
  aOut = std::move(text);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::WalkNodes(const std::function<bool(const nsIComposeEditorNode&)>& aVisitor) {
  if (!mDocument) return NS_OK;
  std::vector<std::pair<const nsEditorNode*, size_t>> stack{{&mDocument->Root(), 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->mChildren.size()) {
      stack.pop_back();
      continue;
    }
    const nsEditorNode* child = node->mChildren[next++].get();
    // Comments are passed over; other nodes reach the visitor before their children.
    if (child->mType == nsParserNode::eComment) continue;
    // False ends the whole walk, not just this branch, and still counts as success. The stack
    // holds plain pointers, so a visitor must not change the tree.
    if (!aVisitor(nsNodeView(*child))) return NS_OK;
    if (!child->mChildren.empty()) stack.emplace_back(child, 0);
  }
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::GetSignatureHTML(nsAString& aHTML) {
  aHTML.clear();
  if (!mDocument) return NS_OK;
  nsEditorNode* parent = nullptr;
  size_t index = 0;
  if (FindNode(mDocument->Root(), IsSignature, &parent, &index))
    nsEditorDocument::SerializeOne(*parent->mChildren[index], aHTML);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::ReplaceSignature(const nsAString& aHTML) {
  if (mFlags & eEditorReadonlyMask) return NS_ERROR_FAILURE;
  nsresult rv = EnsureDocument();
  if (NS_FAILED(rv)) return rv;
  std::vector<std::unique_ptr<nsEditorNode>> nodes;
  // Parsed before the old signature is looked for, so a failure leaves it in place. Markup that
  // parses to no nodes removes it.
  rv = nsEditorDocument::ParseNodes(aHTML, nodes);
  if (NS_FAILED(rv)) return rv;
  nsEditorNode* parent = nullptr;
  size_t index = 0;
  if (!FindNode(mDocument->Root(), IsSignature, &parent, &index)) {
    size_t caret = mCaret;
    // With no signature yet, the nodes go to the end of the container; InsertNodes moves the
    // caret, so it is put back afterwards.
    mCaret = mDocument->Container()->mChildren.size();
    rv = InsertNodes(std::move(nodes));
    mCaret = caret;
    return rv;
  }
  auto& children = parent->mChildren;
  // Element objects may still point at the old node, so the document keeps it. That leaves a null
  // slot, which erase removes before the new nodes take the same index.
  mDocument->Detach(std::move(children[index]));
  children.erase(children.begin() + std::ptrdiff_t(index));
  children.insert(children.begin() + std::ptrdiff_t(index), std::make_move_iterator(nodes.begin()),
                  std::make_move_iterator(nodes.end()));
  Changed();
  return NS_OK;
}
