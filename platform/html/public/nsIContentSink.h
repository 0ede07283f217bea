// What the HTML parser hands to a content sink: elements already nested
// (every OpenContainer is matched by one CloseContainer), text with its
// character references decoded, and comments.
#pragma once
#include <vector>
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ICONTENTSINK_IID {0x2b7e41d0, 0x93c5, 0x4f0a, {0xb1, 0x6e, 0x58, 0x0c, 0xd4, 0x27, 0x9a, 0x13}}

struct nsHTMLAttribute {
  nsString mName;   // lower-case ASCII
  nsString mValue;  // references decoded
};

class nsParserNode {
 public:
  enum Type { eText, eElement, eComment };

  Type mType = eText;
  nsString mTag;   // lower-case ASCII, elements only
  nsString mText;  // text or comment body
  // Text inside script, style, xmp and the like: kept as written, with no
  // references decoded.
  bool mRawText = false;
  std::vector<nsHTMLAttribute> mAttributes;  // first of duplicate names only

  // Null when the element has no such attribute (aName lower-case).
  const nsString* GetAttribute(const char* aName) const {
    for (const auto& attr : mAttributes)
      if (attr.mName.EqualsASCII(aName)) return &attr.mValue;
    return nullptr;
  }
  bool IsElement(const char* aTag) const { return mType == eElement && mTag.EqualsASCII(aTag); }
};

// A failing method stops the parse; the parser returns that status.
class nsIContentSink : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICONTENTSINK_IID)

  NS_IMETHOD WillBuildModel() = 0;
  NS_IMETHOD DidBuildModel() = 0;
  // An element that may have content (its text and children follow).
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) = 0;
  NS_IMETHOD CloseContainer(const nsAString& aTag) = 0;
  // Text, a comment, or an element that never has content (br, img ...).
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) = 0;
};
