/*
 * Holds a parsed HTML tree for the editor and turns it back into markup. Parse fills mRoot, and
 * Serialize walks the tree recursively, escaping text and leaving out tag and attribute names that
 * would not read back. ElementFor makes an element object on first request and remembers it in the
 * node, so repeated requests share one object while it lives. ParseNodes borrows a second document
 * to turn a fragment into loose nodes, ready to be inserted into the node that Container finds.
 */
#include "nsEditorDocument.h"

#include "nsEditorElement.h"
#include "nsIParser.h"
#include "nsComponentManagerUtils.h"

NS_IMPL_ISUPPORTS(nsEditorDocument, nsIDOMDocument)

NS_IMETHODIMP nsEditorDocument::GetURL(nsACString& aURL) {
  aURL = mURL;
  return NS_OK;
}

namespace {

// The first character must be an ASCII letter; the empty test comes first because aTag[0] is read
// right after it.
bool IsUsableTag(const nsString& aTag) {
  if (aTag.empty() || !((aTag[0] >= 'a' && aTag[0] <= 'z') || (aTag[0] >= 'A' && aTag[0] <= 'Z'))) return false;
  for (PRUnichar c : aTag) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == ':' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A double quote is escaped in attribute values alone, since SerializeNode encloses those in
// double quotes. A null character becomes U+FFFD.
void AppendEscaped(const nsString& aText, bool aAttribute, nsAString& aOut) {
  for (PRUnichar c : aText) {
    switch (c) {
      case '&': aOut.AppendLiteral("&amp;"); break;
      case '<': aOut.AppendLiteral("&lt;"); break;
      case '>': aOut.AppendLiteral("&gt;"); break;
      case '"':
        if (aAttribute) aOut.AppendLiteral("&quot;");
        else aOut.push_back(c);
        break;
      case 0: aOut.push_back(PRUnichar(0xFFFD)); break;
      default: aOut.push_back(c);
    }
  }
}

// "<!DOCTYPE ...>" reaches us as a comment; it goes back out as it came.
bool IsDoctype(const nsString& aComment) {
  static const char kDoctype[] = "doctype";
  if (aComment.size() < 7) return false;
  for (size_t i = 0; i < 7; i++) {
    PRUnichar c = aComment[i];
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
    if (c != PRUnichar(kDoctype[i])) return false;
  }
  // A greater-than sign inside would end the declaration early, so such text is written in comment
  // form instead.
  return aComment.find(PRUnichar('>')) == nsString::npos;
}

// aEnded: a plaintext element was written; it runs to the end of the
// input, so nothing after it may be markup (end tags would read back as
// its text).
void SerializeNode(const nsEditorNode& aNode, nsAString& aOut, bool& aEnded) {
  if (aEnded) return;
  switch (aNode.mType) {
    case nsParserNode::eText:
      if (aNode.mRawText) {
        aOut.append(aNode.mText);
      } else if (aNode.mBreaks) {
        size_t start = 0;
        // The bound includes size() so that text ending in a line feed finishes normally: "a\n"
        // writes a and a break, then start is 2, find fails, an empty piece is added and the loop
        // breaks.
        while (start <= aNode.mText.size()) {
          size_t lf = aNode.mText.find(PRUnichar('\n'), start);
          AppendEscaped(aNode.mText.substr(start, lf == nsString::npos ? nsString::npos : lf - start), false, aOut);
          if (lf == nsString::npos) break;
          aOut.AppendLiteral("<br>");
          start = lf + 1;
        }
      } else {
        AppendEscaped(aNode.mText, false, aOut);
      }
      return;
    case nsParserNode::eComment:
      if (IsDoctype(aNode.mText)) {
        aOut.AppendLiteral("<!");
        aOut.append(aNode.mText);
        aOut.push_back('>');
      } else {
        aOut.AppendLiteral("<!--");
        aOut.append(aNode.mText);
        aOut.AppendLiteral("-->");
      }
      return;
    case nsParserNode::eElement:
      break;
  }
  // A tag no well-formed document can hold is left out; its content stays.
  bool tag = IsUsableTag(aNode.mTag);
  if (tag) {
    aOut.push_back('<');
    aOut.append(aNode.mTag);
    for (const auto& attr : aNode.mAttributes) {
      if (!IsUsableAttributeName(attr.mName)) continue;
      aOut.push_back(' ');
      aOut.append(attr.mName);
      aOut.AppendLiteral("=\"");
      AppendEscaped(attr.mValue, true, aOut);
      aOut.push_back('"');
    }
    aOut.push_back('>');
  }
  if (aNode.mLeaf) return;
  for (const auto& child : aNode.mChildren) SerializeNode(*child, aOut, aEnded);
  // aEnded is shared by the whole walk, so the ancestors of the plaintext element skip their end
  // tags too, and later siblings return at the top.
  if (aNode.mTag.EqualsASCII("plaintext")) aEnded = true;
  if (tag && !aEnded) {
    aOut.AppendLiteral("</");
    aOut.append(aNode.mTag);
    aOut.push_back('>');
  }
}

// An image counts even without a source, but an anchor needs href, so a purely named anchor is not
// collected.
bool IsEmbeddedObject(nsEditorNode& aNode) {
  switch (EditorElementKind(aNode.mTag)) {
    case nsEditorElementKind::eImage: return true;
    case nsEditorElementKind::eBody: return aNode.FindAttribute(nsString(u"background")) != nullptr;
    case nsEditorElementKind::eLink:
    case nsEditorElementKind::eAnchor: return aNode.FindAttribute(nsString(u"href")) != nullptr;
    case nsEditorElementKind::eOther: return false;
  }
  return false;
}

}  // namespace

nsresult nsEditorDocument::Parse(const nsAString& aSource) {
  return NS_ParseDOMTree(aSource, &mRoot);
}

void nsEditorDocument::Serialize(nsAString& aOut) const {
  bool ended = false;
  for (const auto& child : mRoot.mChildren) SerializeNode(*child, aOut, ended);
}

nsresult nsEditorDocument::CollectEmbeddedObjects(std::vector<nsCOMPtr<nsISupports>>& aObjects) {
  // Depth-first in document order, without recursion.
  std::vector<std::pair<nsEditorNode*, size_t>> stack;
  stack.emplace_back(&mRoot, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->mChildren.size()) {
      stack.pop_back();
      continue;
    }
    // node and next refer into the stack's last entry, so next is advanced before emplace_back
    // below, which may move the entries.
    nsEditorNode* child = node->mChildren[next++].get();
    if (child->mType != nsParserNode::eElement) continue;
    if (IsEmbeddedObject(*child)) {
      nsCOMPtr<nsIDOMElement> element;
      ElementFor(child, getter_AddRefs(element));
      aObjects.push_back(nsCOMPtr<nsISupports>(element));
    }
    // Children of a collected element are searched as well: an image inside a link gives the link,
    // then the image.
    if (!child->mChildren.empty()) stack.emplace_back(child, 0);
  }
  return NS_OK;
}

void nsEditorDocument::ElementFor(nsEditorNode* aNode, nsIDOMElement** aElement) {
  // mElement does not own the object; the element's destructor resets it, after which the next
  // call here makes a new one. The reference added below belongs to the caller.
  if (!aNode->mElement) aNode->mElement = NS_NewEditorElement(this, aNode);
  // Always an editor element: this document made it.
  *aElement = static_cast<nsIDOMElement*>(aNode->mElement);
  NS_ADDREF(*aElement);
}

nsEditorNode* nsEditorDocument::Container() {
  // Breadth-first: the outermost body.
  std::vector<nsEditorNode*> level{&mRoot};
  // Looks three levels below the root at most; body normally sits on the second, under html.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<nsEditorNode*> next;
    for (nsEditorNode* n : level)
      for (auto& child : n->mChildren) {
        if (child->mType != nsParserNode::eElement) continue;
        if (child->mTag.EqualsASCII("body")) return child.get();
        next.push_back(child.get());
      }
    level.swap(next);
  }
  return &mRoot;
}

// aNodes is appended to, and stays untouched when parsing fails. With a body found, just its
// children are taken; what lay outside it, such as a head, goes away with scratch.
nsresult nsEditorDocument::ParseNodes(const nsAString& aSource, std::vector<std::unique_ptr<nsEditorNode>>& aNodes) {
  nsRefPtr<nsEditorDocument> scratch = new nsEditorDocument(nsCString());
  nsresult rv = scratch->Parse(aSource);
  if (NS_FAILED(rv)) return rv;
  nsEditorNode* from = &scratch->mRoot;
  // A fragment the parser put in a document of its own comes out of it.
  nsEditorNode* body = scratch->Container();
  if (body != &scratch->mRoot) from = body;
  for (auto& child : from->mChildren) aNodes.push_back(std::move(child));
  from->mChildren.clear();
  return NS_OK;
}

void nsEditorDocument::SerializeOne(const nsEditorNode& aNode, nsAString& aOut) {
  bool ended = false;
  SerializeNode(aNode, aOut, ended);
}
