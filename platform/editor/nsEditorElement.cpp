/*
 * Implements the objects through which callers read and change elements of the editor's tree. A
 * template holds the shared part: reference counting, and attribute access that works directly on
 * the node, so a change shows in the next serialization. Thin subclasses add named getters and
 * setters that forward to it. NS_NewEditorElement picks the class by tag. An object holds a
 * reference to its document and a plain pointer to its node, and the node's pointer back to the
 * object is cleared on destruction.
 */
#include "nsEditorElement.h"

#include "nsIDOMHTMLAnchorElement.h"
#include "nsIDOMHTMLBodyElement.h"
#include "nsIDOMHTMLImageElement.h"
#include "nsIDOMHTMLLinkElement.h"

// The comparison is exact and expects lower-case tags; "IMG" would give eOther.
nsEditorElementKind EditorElementKind(const nsString& aTag) {
  if (aTag.EqualsASCII("body")) return nsEditorElementKind::eBody;
  if (aTag.EqualsASCII("img")) return nsEditorElementKind::eImage;
  if (aTag.EqualsASCII("link")) return nsEditorElementKind::eLink;
  if (aTag.EqualsASCII("a")) return nsEditorElementKind::eAnchor;
  return nsEditorElementKind::eOther;
}

// Control characters, space and the characters that delimit attributes in markup are refused;
// letters outside ASCII pass. SetAttribute checks this on the way in and the serializer again on
// the way out, since parsed names do not go through SetAttribute.
bool IsUsableAttributeName(const nsString& aName) {
  if (aName.empty()) return false;
  for (PRUnichar c : aName)
    if (c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '/' || c == '`' || c == 0x7F)
      return false;
  return true;
}

namespace {

// Changes A to Z and nothing else, so "HREF" finds "href" whatever the locale.
nsString LowerASCII(const nsString& aName) {
  nsString lower(aName);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
  return lower;
}

// The nsIDOMElement part, shared by every kind; Iface is nsIDOMElement or
// the kind's interface derived from it.
template <class Iface>
class nsEditorElementBase : public Iface {
 public:
  nsEditorElementBase(nsEditorDocument* aDocument, nsEditorNode* aNode) : mDocument(aDocument), mNode(aNode) {}

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override {
    return tw::QueryInterfaceList<Iface, Iface, nsIDOMElement>(this, aIID, aResult);
  }
  NS_IMETHOD_(nsrefcnt) AddRef() override { return ++mRefCnt; }
  NS_IMETHOD_(nsrefcnt) Release() override {
    nsrefcnt count = --mRefCnt;
    if (count == 0) {
      // Set back to 1 so that a paired AddRef and Release during destruction does not reach zero
      // and delete the object again.
      mRefCnt = 1;
      delete this;
      return 0;
    }
    return count;
  }

  NS_IMETHOD GetTagName(nsAString& aTagName) override {
    aTagName = mNode->mTag;
    return NS_OK;
  }
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) override {
    // A missing attribute and an empty one both give an empty string with NS_OK; HasAttribute
    // tells them apart.
    const nsHTMLAttribute* attr = mNode->FindAttribute(LowerASCII(aName));
    if (attr) aValue = attr->mValue;
    else aValue.clear();
    return NS_OK;
  }
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) override {
    NS_ENSURE_ARG_POINTER(aHas);
    *aHas = mNode->FindAttribute(LowerASCII(aName)) ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD SetAttribute(const nsAString& aName, const nsAString& aValue) override {
    nsString name = LowerASCII(aName);
    // Refused here because SerializeNode would skip such a name and the value would be lost from
    // the output.
    if (!IsUsableAttributeName(name)) return NS_ERROR_INVALID_ARG;
    nsHTMLAttribute* attr = mNode->FindAttribute(name);
    if (attr) {
      attr->mValue = aValue;
    } else {
      mNode->mAttributes.push_back(nsHTMLAttribute{name, aValue});
    }
    return NS_OK;
  }
  NS_IMETHOD RemoveAttribute(const nsAString& aName) override {
    nsString name = LowerASCII(aName);
    auto& attrs = mNode->mAttributes;
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
      if (it->mName == name) {
        // erase invalidates the iterator, so the loop must stop here. A name that is not found
        // still gives NS_OK.
        attrs.erase(it);
        break;
      }
    }
    return NS_OK;
  }
  NS_IMETHOD GetOwnerDocument(nsIDOMDocument** aDocument) override {
    NS_ENSURE_ARG_POINTER(aDocument);
    *aDocument = mDocument;
    NS_ADDREF(*aDocument);
    return NS_OK;
  }

 protected:
  // Without this the node would keep a dangling pointer and ElementFor would hand it out.
  // mDocument is released after this body runs, so mNode is still valid here.
  virtual ~nsEditorElementBase() { mNode->mElement = nullptr; }

  nsresult Get(const char16_t* aName, nsAString& aValue) { return GetAttribute(nsString(aName), aValue); }
  nsresult Set(const char16_t* aName, const nsAString& aValue) { return SetAttribute(nsString(aName), aValue); }

  nsAutoRefCnt mRefCnt;
  // Keeps the tree that mNode belongs to.
  nsRefPtr<nsEditorDocument> mDocument;
  // Not owned. A node taken out of the tree must go to the document's Detach, or this pointer
  // would dangle.
  nsEditorNode* mNode;
};

class nsEditorElement final : public nsEditorElementBase<nsIDOMElement> {
 public:
  using nsEditorElementBase::nsEditorElementBase;
};

class nsEditorBodyElement final : public nsEditorElementBase<nsIDOMHTMLBodyElement> {
 public:
  using nsEditorElementBase::nsEditorElementBase;
  NS_IMETHOD GetBackground(nsAString& aValue) override { return Get(u"background", aValue); }
  NS_IMETHOD SetBackground(const nsAString& aValue) override { return Set(u"background", aValue); }
};

class nsEditorImageElement final : public nsEditorElementBase<nsIDOMHTMLImageElement> {
 public:
  using nsEditorElementBase::nsEditorElementBase;
  NS_IMETHOD GetSrc(nsAString& aValue) override { return Get(u"src", aValue); }
  NS_IMETHOD SetSrc(const nsAString& aValue) override { return Set(u"src", aValue); }
  NS_IMETHOD GetName(nsAString& aValue) override { return Get(u"name", aValue); }
  NS_IMETHOD GetLongDesc(nsAString& aValue) override { return Get(u"longdesc", aValue); }
};

class nsEditorLinkElement final : public nsEditorElementBase<nsIDOMHTMLLinkElement> {
 public:
  using nsEditorElementBase::nsEditorElementBase;
  NS_IMETHOD GetHref(nsAString& aValue) override { return Get(u"href", aValue); }
  NS_IMETHOD SetHref(const nsAString& aValue) override { return Set(u"href", aValue); }
};

class nsEditorAnchorElement final : public nsEditorElementBase<nsIDOMHTMLAnchorElement> {
 public:
  using nsEditorElementBase::nsEditorElementBase;
  NS_IMETHOD GetHref(nsAString& aValue) override { return Get(u"href", aValue); }
  NS_IMETHOD SetHref(const nsAString& aValue) override { return Set(u"href", aValue); }
  NS_IMETHOD GetName(nsAString& aValue) override { return Get(u"name", aValue); }
};

}  // namespace

// The interface an object answers to follows from the class chosen here, so a new kind needs a
// case here and in EditorElementKind.
nsIDOMElement* NS_NewEditorElement(nsEditorDocument* aDocument, nsEditorNode* aNode) {
  switch (EditorElementKind(aNode->mTag)) {
    case nsEditorElementKind::eBody: return new nsEditorBodyElement(aDocument, aNode);
    case nsEditorElementKind::eImage: return new nsEditorImageElement(aDocument, aNode);
    case nsEditorElementKind::eLink: return new nsEditorLinkElement(aDocument, aNode);
    case nsEditorElementKind::eAnchor: return new nsEditorAnchorElement(aDocument, aNode);
    case nsEditorElementKind::eOther: break;
  }
  return new nsEditorElement(aDocument, aNode);
}
