// The element tree the HTML parser builds, shared by pages and the
// editor: elements with their attributes, text and comments, nested as
// the parser closed them.
#pragma once
#include <memory>
#include <vector>
#include "nsIContentSink.h"

struct nsDOMNode {
  nsParserNode::Type mType = nsParserNode::eText;
  nsString mTag;  // elements: lower-case
  nsString mText;
  // Text inside script, style and the like, kept as written.
  bool mRawText = false;
  // Text typed or quoted into an editor: each line feed is a <br>.
  bool mBreaks = false;
  bool mLeaf = false;  // an element the parser gave as a leaf (img, br ...): no end tag
  std::vector<nsHTMLAttribute> mAttributes;
  std::vector<std::unique_ptr<nsDOMNode>> mChildren;
  nsDOMNode* mParent = nullptr;
  // Pages: its place in document order, and the end of its subtree there.
  uint32_t mOrder = 0;
  uint32_t mEnd = 0;
  // The element object while one is alive; it clears this when it goes.
  nsISupports* mElement = nullptr;
  // A form's inputs and selects, a select's options: in document order.
  std::vector<nsDOMNode*> mItems;
  // An input's value once set; a select's chosen option once set (-2: not).
  nsString mValue;
  bool mValueSet = false;
  int32_t mSelected = -2;

  // Matched without ASCII case; null when missing.
  const nsString* Attribute(const nsAString& aName) const;
  // aLowerName already lower-case.
  nsHTMLAttribute* FindAttribute(const nsString& aLowerName);
  bool IsTag(const char* aTag) const { return mType == nsParserNode::eElement && mTag.EqualsASCII(aTag); }
};

// Parses aSource (HTML) into the children of aRoot; the parser's status.
nsresult NS_ParseDOMTree(const nsAString& aSource, nsDOMNode* aRoot);
