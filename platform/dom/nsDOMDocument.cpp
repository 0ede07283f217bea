#include "nsDOMDocument.h"

#include <atomic>

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIDOMWindow.h"
#include "nsIFormSubmitObserver.h"
#include "nsIObserverService.h"
#include "nsIParser.h"
#include "nsMemory.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsServiceManagerUtils.h"

namespace {

// Frames inside frames stop here: deeper pages are not built.
constexpr uint32_t kMaxFrameDepth = 16;

bool IsSpace(PRUnichar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsField(const nsDOMNode& aNode) {
  return aNode.IsTag("input") || aNode.IsTag("select") || aNode.IsTag("textarea");
}

// Lower-cases ASCII letters only, as attribute names are matched.
nsString AsciiLower(const nsAString& aText) {
  nsString out(aText);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
  return out;
}

class nsDOMTreeBuilder final : public nsIContentSink {
 public:
  NS_DECL_ISUPPORTS
  explicit nsDOMTreeBuilder(nsDOMNode* aRoot) { mOpen.push_back(aRoot); }

  NS_IMETHOD WillBuildModel() override { return NS_OK; }
  NS_IMETHOD DidBuildModel() override { return NS_OK; }
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override {
    mOpen.push_back(Append(aNode));
    return NS_OK;
  }
  NS_IMETHOD CloseContainer(const nsAString&) override {
    if (mOpen.size() > 1) mOpen.pop_back();
    return NS_OK;
  }
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override {
    Append(aNode)->mLeaf = aNode.mType == nsParserNode::eElement;
    return NS_OK;
  }

 private:
  ~nsDOMTreeBuilder() override = default;
  nsDOMNode* Append(const nsParserNode& aNode) {
    auto node = std::make_unique<nsDOMNode>();
    node->mType = aNode.mType;
    node->mTag = aNode.mTag;
    node->mText = aNode.mText;
    node->mRawText = aNode.mRawText;
    node->mAttributes = aNode.mAttributes;
    node->mParent = mOpen.back();
    nsDOMNode* raw = node.get();
    mOpen.back()->mChildren.push_back(std::move(node));
    return raw;
  }
  std::vector<nsDOMNode*> mOpen;
};
NS_IMPL_ISUPPORTS(nsDOMTreeBuilder, nsIContentSink)

// The text of an option: its text nodes, white space collapsed and trimmed.
nsString OptionText(const std::vector<nsDOMNode*>& aNodes, const nsDOMNode& aOption) {
  nsString out;
  bool space = false;
  for (uint32_t i = aOption.mOrder + 1; i < aOption.mEnd; i++) {
    const nsDOMNode& n = *aNodes[i];
    if (n.mType != nsParserNode::eText) continue;
    for (PRUnichar c : n.mText) {
      if (IsSpace(c)) {
        space = !out.empty();
        continue;
      }
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

std::atomic<bool> sSubmittedOnce{false};

}  // namespace

nsHTMLAttribute* nsDOMNode::FindAttribute(const nsString& aLowerName) {
  for (auto& attr : mAttributes)
    if (attr.mName == aLowerName) return &attr;
  return nullptr;
}

nsresult NS_ParseDOMTree(const nsAString& aSource, nsDOMNode* aRoot) {
  static const nsCID kParserCID = NS_PARSER_CID;
  nsresult rv;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIContentSink> builder = new nsDOMTreeBuilder(aRoot);
  parser->SetContentSink(builder);
  return parser->Parse(aSource, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_autodetect);
}

const nsString* nsDOMNode::Attribute(const nsAString& aName) const {
  nsString lower = AsciiLower(aName);
  for (const auto& attr : mAttributes)
    if (attr.mName == lower) return &attr.mValue;
  return nullptr;
}

#define NS_DOMELEMENT_PRIVATE_IID {0x4c8e0a77, 0x2b19, 0x4d6f, {0x93, 0xe2, 0x5a, 0x10, 0xbf, 0x6d, 0x08, 0xc4}}

// One class for the element objects; it answers only the interface of its
// element's kind.
class nsDOMElement final : public nsIDOMHTMLFormElement,
                           public nsIDOMHTMLInputElement,
                           public nsIDOMHTMLSelectElement {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_DOMELEMENT_PRIVATE_IID)
  NS_DECL_ISUPPORTS

  nsDOMElement(nsDOMDocument* aDocument, nsDOMNode* aNode) : mDocument(aDocument), mNode(aNode) {}
  nsDOMNode* Node() const { return mNode; }
  // The interface of its kind, which also stands for its identity.
  nsISupports* Face() {
    if (mNode->IsTag("form")) return static_cast<nsIDOMHTMLFormElement*>(this);
    if (mNode->IsTag("select")) return static_cast<nsIDOMHTMLSelectElement*>(this);
    return static_cast<nsIDOMHTMLInputElement*>(this);
  }
  nsDOMDocument* Document() const { return mDocument; }

  // Shared by the three faces.
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) override;
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) override;
  NS_IMETHOD GetName(nsAString& aName) override;
  NS_IMETHOD GetForm(nsIDOMHTMLFormElement** aForm) override;

  // Form.
  NS_IMETHOD GetElementCount(uint32_t* aCount) override;
  NS_IMETHOD GetElementAt(uint32_t aIndex, nsISupports** aElement) override;
  NS_IMETHOD GetOwnerDocument(nsIDOMHTMLDocument** aDocument) override;
  NS_IMETHOD Submit() override;

  // Input.
  NS_IMETHOD GetType(nsAString& aType) override;
  NS_IMETHOD GetValue(nsAString& aValue) override;
  NS_IMETHOD SetValue(const nsAString& aValue) override;

  // Select.
  NS_IMETHOD GetLength(uint32_t* aLength) override;
  NS_IMETHOD GetOptionValue(uint32_t aIndex, nsAString& aValue) override;
  NS_IMETHOD GetOptionText(uint32_t aIndex, nsAString& aText) override;
  NS_IMETHOD GetSelectedIndex(int32_t* aIndex) override;
  NS_IMETHOD SetSelectedIndex(int32_t aIndex) override;

 private:
  ~nsDOMElement() { mNode->mElement = nullptr; }
  const std::vector<nsDOMNode*>& Options() const;

  nsRefPtr<nsDOMDocument> mDocument;
  nsDOMNode* mNode;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsDOMElement, NS_DOMELEMENT_PRIVATE_IID)

NS_IMPL_ADDREF(nsDOMElement)
NS_IMPL_RELEASE(nsDOMElement)

NS_IMETHODIMP nsDOMElement::QueryInterface(REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aIID.Equals(NS_GET_IID(nsISupports))) {
    *aResult = Face();
  } else if (aIID.Equals(NS_GET_IID(nsDOMElement))) {
    *aResult = this;
  } else if (aIID.Equals(NS_GET_IID(nsIDOMHTMLFormElement)) && mNode->IsTag("form")) {
    *aResult = static_cast<nsIDOMHTMLFormElement*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIDOMHTMLSelectElement)) && mNode->IsTag("select")) {
    *aResult = static_cast<nsIDOMHTMLSelectElement*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIDOMHTMLInputElement)) && mNode->IsTag("input")) {
    *aResult = static_cast<nsIDOMHTMLInputElement*>(this);
  }
  if (!*aResult) return NS_NOINTERFACE;
  AddRef();
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetAttribute(const nsAString& aName, nsAString& aValue) {
  const nsString* value = mNode->Attribute(aName);
  if (value) aValue = *value;
  else aValue.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::HasAttribute(const nsAString& aName, PRBool* aHas) {
  NS_ENSURE_ARG_POINTER(aHas);
  *aHas = mNode->Attribute(aName) != nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetName(nsAString& aName) { return GetAttribute(nsString(u"name"), aName); }

NS_IMETHODIMP nsDOMElement::GetForm(nsIDOMHTMLFormElement** aForm) {
  NS_ENSURE_ARG_POINTER(aForm);
  *aForm = nullptr;
  nsDOMNode* form = mDocument->FormOf(mNode);
  if (!form) return NS_OK;
  nsCOMPtr<nsISupports> element = mDocument->ElementFor(form);
  return CallQueryInterface(element.get(), aForm);
}


NS_IMETHODIMP nsDOMElement::GetElementCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = mNode->IsTag("form") ? uint32_t(mNode->mItems.size()) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetElementAt(uint32_t aIndex, nsISupports** aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  *aElement = nullptr;
  if (!mNode->IsTag("form") || aIndex >= mNode->mItems.size()) return NS_ERROR_INVALID_ARG;
  *aElement = mDocument->ElementFor(mNode->mItems[aIndex]).take();
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetOwnerDocument(nsIDOMHTMLDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocument);
  NS_ADDREF(*aDocument = mDocument);
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::Submit() {
  if (!mNode->IsTag("form")) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIDOMWindow> window;
  nsCOMPtr<nsIDocShell> container;
  mDocument->GetContainer(getter_AddRefs(container));
  if (container) container->GetDOMWindow(getter_AddRefs(window));
  if (!sSubmittedOnce.exchange(true)) {
    // The services that only wake up for forms are made now.
    nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
    nsCOMPtr<nsISimpleEnumerator> entries;
    if (cats && NS_SUCCEEDED(cats->EnumerateCategory("firstformsubmit", getter_AddRefs(entries)))) {
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        entries->GetNext(getter_AddRefs(item));
        nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
        nsCString entry;
        char* contract = nullptr;
        if (name && NS_SUCCEEDED(name->GetData(entry)) &&
            NS_SUCCEEDED(cats->GetCategoryEntry("firstformsubmit", entry.get(), &contract)) && contract) {
          nsCOMPtr<nsISupports> service = do_GetService(contract);
          NS_Free(contract);
        }
      }
    }
  }
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsISimpleEnumerator> observers;
  if (!obs || NS_FAILED(obs->EnumerateObservers("earlyformsubmit", getter_AddRefs(observers)))) return NS_OK;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(observers->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    observers->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIFormSubmitObserver> observer = do_QueryInterface(item);
    PRBool cancel = PR_FALSE;
    if (observer) observer->Notify(this, window, &cancel);
    if (cancel) break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetType(nsAString& aType) {
  const nsString* type = mNode->Attribute(nsString(u"type"));
  aType = type ? AsciiLower(*type) : nsString();
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetValue(nsAString& aValue) {
  if (mNode->mValueSet) {
    aValue = mNode->mValue;
    return NS_OK;
  }
  return GetAttribute(nsString(u"value"), aValue);
}

NS_IMETHODIMP nsDOMElement::SetValue(const nsAString& aValue) {
  if (!mNode->IsTag("input")) return NS_ERROR_INVALID_ARG;
  mNode->mValue = aValue;
  mNode->mValueSet = true;
  return NS_OK;
}

const std::vector<nsDOMNode*>& nsDOMElement::Options() const {
  static const std::vector<nsDOMNode*> kNone;
  return mNode->IsTag("select") ? mNode->mItems : kNone;
}

NS_IMETHODIMP nsDOMElement::GetLength(uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = mNode->IsTag("select") ? uint32_t(Options().size()) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetOptionValue(uint32_t aIndex, nsAString& aValue) {
  const auto& options = Options();
  if (aIndex >= options.size()) return NS_ERROR_INVALID_ARG;
  if (const nsString* value = options[aIndex]->Attribute(nsString(u"value"))) aValue = *value;
  else aValue = OptionText(mDocument->Nodes(), *options[aIndex]);
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetOptionText(uint32_t aIndex, nsAString& aText) {
  const auto& options = Options();
  if (aIndex >= options.size()) return NS_ERROR_INVALID_ARG;
  aText = OptionText(mDocument->Nodes(), *options[aIndex]);
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::GetSelectedIndex(int32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  const auto& options = Options();
  if (mNode->mSelected >= -1 && mNode->mSelected < int32_t(options.size())) {
    *aIndex = mNode->mSelected;
    return NS_OK;
  }
  *aIndex = options.empty() ? -1 : 0;
  for (size_t i = 0; i < options.size(); i++)
    if (options[i]->Attribute(nsString(u"selected"))) *aIndex = int32_t(i);
  return NS_OK;
}

NS_IMETHODIMP nsDOMElement::SetSelectedIndex(int32_t aIndex) {
  if (!mNode->IsTag("select") || aIndex < -1 || aIndex >= int32_t(Options().size())) return NS_ERROR_INVALID_ARG;
  mNode->mSelected = aIndex;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsDOMDocument, nsIDOMHTMLDocument)

NS_IMETHODIMP nsDOMDocument::GetURL(nsACString& aURL) {
  aURL = mURL;
  return NS_OK;
}

NS_IMETHODIMP nsDOMDocument::GetFormCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = uint32_t(mForms.size());
  return NS_OK;
}

NS_IMETHODIMP nsDOMDocument::GetFormAt(uint32_t aIndex, nsIDOMHTMLFormElement** aForm) {
  NS_ENSURE_ARG_POINTER(aForm);
  *aForm = nullptr;
  if (aIndex >= mForms.size()) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsISupports> element = ElementFor(mForms[aIndex]);
  return CallQueryInterface(element.get(), aForm);
}

NS_IMETHODIMP nsDOMDocument::GetFrameCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = uint32_t(mFrames.size());
  return NS_OK;
}

NS_IMETHODIMP nsDOMDocument::GetFrameAt(uint32_t aIndex, nsIDOMHTMLDocument** aFrame) {
  NS_ENSURE_ARG_POINTER(aFrame);
  *aFrame = nullptr;
  if (aIndex >= mFrames.size()) return NS_ERROR_INVALID_ARG;
  NS_ADDREF(*aFrame = mFrames[aIndex]);
  return NS_OK;
}

NS_IMETHODIMP nsDOMDocument::GetContainer(nsIDocShell** aDocShell) {
  NS_ENSURE_ARG_POINTER(aDocShell);
  NS_IF_ADDREF(*aDocShell = mContainer);
  return NS_OK;
}

void nsDOMDocument::SetContainer(nsIDocShell* aDocShell) {
  mContainer = aDocShell;
  for (auto& frame : mFrames) frame->SetContainer(aDocShell);
}

NS_IMETHODIMP nsDOMDocument::GetTextBefore(nsISupports* aElement, uint32_t aMaxLength, nsAString& aText) {
  aText.Truncate();
  nsDOMNode* node = NodeOf(aElement);
  if (!node) return NS_ERROR_INVALID_ARG;
  std::vector<const nsString*> pieces;  // nearest first
  size_t length = 0;
  for (uint32_t i = node->mOrder; i-- > 0 && length < aMaxLength;) {
    const nsDOMNode* n = mNodes[i];
    if (n->mType == nsParserNode::eElement) {
      if (IsField(*n)) break;
      continue;
    }
    if (n->mType != nsParserNode::eText) continue;
    // Text of a script, or inside the previous field (its options), is
    // not the field's label.
    bool skip = false, stop = false;
    for (const nsDOMNode* up = n->mParent; up; up = up->mParent) {
      if (up->IsTag("script")) skip = true;
      if (IsField(*up)) stop = true;
    }
    if (stop) break;
    if (skip) continue;
    pieces.push_back(&n->mText);
    length += n->mText.size();
  }
  for (size_t i = pieces.size(); i-- > 0;) aText.append(*pieces[i]);
  if (aText.size() > aMaxLength) aText.erase(0, aText.size() - aMaxLength);
  return NS_OK;
}

nsresult nsDOMDocument::Parse(const nsAString& aSource, uint32_t aDepth) {
  nsresult rv = NS_ParseDOMTree(aSource, &mRoot);
  if (NS_FAILED(rv)) return rv;
  // Document order and subtree ends, without recursion.
  mNodes.clear();
  mForms.clear();
  std::vector<std::pair<nsDOMNode*, size_t>> stack;
  mRoot.mType = nsParserNode::eElement;
  mRoot.mOrder = 0;
  mNodes.push_back(&mRoot);
  stack.emplace_back(&mRoot, 0);
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next == n->mChildren.size()) {
      n->mEnd = uint32_t(mNodes.size());
      stack.pop_back();
      continue;
    }
    nsDOMNode* child = n->mChildren[next++].get();
    child->mOrder = uint32_t(mNodes.size());
    mNodes.push_back(child);
    if (child->IsTag("form")) mForms.push_back(child);
    if (child->IsTag("input") || child->IsTag("select")) {
      if (nsDOMNode* form = FormOf(child)) form->mItems.push_back(child);
    }
    if (child->IsTag("option")) {
      for (nsDOMNode* up = child->mParent; up; up = up->mParent)
        if (up->IsTag("select")) {
          up->mItems.push_back(child);
          break;
        }
    }
    if ((child->IsTag("iframe") || child->IsTag("frame")) && aDepth + 1 < kMaxFrameDepth) {
      if (const nsString* srcdoc = child->Attribute(nsString(u"srcdoc"))) {
        nsRefPtr<nsDOMDocument> frame = new nsDOMDocument(nsCString("about:srcdoc"));
        if (NS_SUCCEEDED(frame->Parse(*srcdoc, aDepth + 1))) mFrames.push_back(frame);
      }
    }
    stack.emplace_back(child, 0);
  }
  return NS_OK;
}

already_AddRefed<nsISupports> nsDOMDocument::ElementFor(nsDOMNode* aNode) {
  if (!aNode->mElement) aNode->mElement = (new nsDOMElement(this, aNode))->Face();
  nsCOMPtr<nsISupports> element = aNode->mElement;
  return element.forget();
}

nsDOMNode* nsDOMDocument::NodeOf(nsISupports* aElement) {
  if (!aElement) return nullptr;
  void* ours = nullptr;
  if (NS_FAILED(aElement->QueryInterface(NS_GET_IID(nsDOMElement), &ours)) || !ours) return nullptr;
  nsRefPtr<nsDOMElement> element = dont_AddRef(static_cast<nsDOMElement*>(ours));
  return element->Document() == this ? element->Node() : nullptr;
}

nsDOMNode* nsDOMDocument::FormOf(nsDOMNode* aNode) {
  for (nsDOMNode* up = aNode->mParent; up; up = up->mParent)
    if (up->IsTag("form")) return up;
  return nullptr;
}
