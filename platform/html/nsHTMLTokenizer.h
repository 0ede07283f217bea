// Splits HTML text into start tags, end tags, text and comments, the way
// browsers do for broken input: a tag cut off by the end of the input is
// dropped, "<" that starts no tag is text, and script-like elements end
// only at their own end tag.
#pragma once
#include <vector>
#include "nsIContentSink.h"
#include "nsHTMLUtils.h"

class nsHTMLTokenizer {
 public:
  struct Token {
    enum Kind { eText, eStartTag, eEndTag, eComment };
    Kind mKind = eText;
    nsString mName;  // tags: lower-case
    nsString mText;  // text and comments
    bool mRawText = false;
    bool mSelfClosing = false;
    std::vector<nsHTMLAttribute> mAttributes;
  };

  explicit nsHTMLTokenizer(const nsString& aInput) : mInput(aInput) {}

  // False at the end of the input.
  bool Next(Token& aToken);

 private:
  bool ReadTag(Token& aToken);
  bool ReadEndTag(Token& aToken);
  void ReadComment(Token& aToken);
  void ReadBogusComment(Token& aToken, size_t aStart);
  void ReadSpecialText(Token& aToken);
  void ReadAttributes(Token& aToken, bool& aComplete);

  const nsString& mInput;
  size_t mPos = 0;
  tw_html::TextMode mMode = tw_html::TextMode::Normal;
  nsString mSpecialTag;  // the element whose content mMode covers
};
