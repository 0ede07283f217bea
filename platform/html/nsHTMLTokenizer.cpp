/*
 * Cuts a string into tokens, one per call, in a single forward pass. Next picks a reader by the
 * character after a "<"; the reader fills the token and moves mPos past what it used. A start tag
 * may also set mMode and mSpecialTag, which make the following call take that element's content as
 * one text before normal reading resumes at its end tag. The input is held by reference, so the
 * string must outlive the tokenizer and stay unchanged while it is read.
 */
#include "nsHTMLTokenizer.h"

#include <set>
#include "nsHTMLEntities.h"

using namespace tw_html;

bool nsHTMLTokenizer::Next(Token& aToken) {
  aToken = Token();
  const size_t n = mInput.size();
  // Empty content, as in "<script></script>", gives no token of its own: ReadSpecialText has
  // already put the mode back to Normal, so the loop below reads the end tag in this same call.
  if (mMode != TextMode::Normal) {
    ReadSpecialText(aToken);
    if (!aToken.mText.empty()) return true;
  }
  while (mPos < n) {
    if (mInput[mPos] == '<' && mPos + 1 < n) {
      PRUnichar next = mInput[mPos + 1];
      if (IsAsciiAlpha(next)) {
        if (ReadTag(aToken)) return true;
        mPos = n;  // a tag cut off by the end is dropped
        return false;
      }
      if (next == '/') {
        if (mPos + 2 < n && IsAsciiAlpha(mInput[mPos + 2])) {
          if (ReadEndTag(aToken)) return true;
          mPos = n;
          return false;
        }
        if (mPos + 2 < n && mInput[mPos + 2] == '>') {  // "</>" is nothing
          mPos += 3;
          continue;
        }
        if (mPos + 2 >= n) {
          mPos = n;
          return false;
        }
        // "</" before anything but a letter becomes a comment: "</3>" gives the text "3".
        ReadBogusComment(aToken, mPos + 2);
        return true;
      }
      if (next == '!') {
        if (mInput.compare(mPos, 4, u"<!--") == 0) ReadComment(aToken);
        else ReadBogusComment(aToken, mPos + 2);
        return true;
      }
      if (next == '?') {
        // Starting at mPos + 1 keeps the "?" in the comment, so "<?xml?>" gives "?xml?".
        ReadBogusComment(aToken, mPos + 1);
        return true;
      }
    }
    // Text up to the next "<" that may start markup.
    aToken.mKind = Token::eText;
    size_t start = mPos;
    // The first character is taken unchecked, as it may be a "<" that starts no markup; this also
    // guarantees that mPos moves. "a < b" comes out as two texts, "a " and "< b".
    size_t end = start + 1;
    while (end < n && mInput[end] != '<') end++;
    NS_DecodeHTMLReferences(std::u16string_view(mInput).substr(start, end - start), false, aToken.mText);
    mPos = end;
    return true;
  }
  return false;
}

// Reads "<name attrs...>" at mPos; false when the input ends inside.
bool nsHTMLTokenizer::ReadTag(Token& aToken) {
  const size_t n = mInput.size();
  size_t i = mPos + 1;
  aToken.mKind = Token::eStartTag;
  while (i < n && !IsHTMLSpace(mInput[i]) && mInput[i] != '/' && mInput[i] != '>') {
    aToken.mName.push_back(AsciiLower(mInput[i]));
    i++;
  }
  mPos = i;
  bool complete = false;
  ReadAttributes(aToken, complete);
  if (!complete) return false;
  // As in browsers, "<script/>" still starts script content.
  TextMode mode = ContentTextMode(aToken.mName);
  // Reached only for a complete tag, so a cut-off "<script" never switches the mode.
  if (mode != TextMode::Normal) {
    mMode = mode;
    mSpecialTag = aToken.mName;
  }
  return true;
}

void nsHTMLTokenizer::ReadAttributes(Token& aToken, bool& aComplete) {
  const size_t n = mInput.size();
  size_t i = mPos;
  aComplete = false;
  // A repeated attribute keeps its first value. Most tags have a few:
  // those are compared in place; a set takes over for the many.
  constexpr size_t kFewAttributes = 16;
  std::set<nsString> seen;
  // The set stays empty until 16 attributes are stored. The next name copies those 16 into it, and
  // from then on the insert itself tells whether a name is new, so a tag with thousands of
  // attributes does not cost a quadratic number of comparisons.
  auto isNew = [&aToken, &seen](const nsString& aName) {
    if (aToken.mAttributes.size() < kFewAttributes) {
      for (const nsHTMLAttribute& a : aToken.mAttributes)
        if (a.mName == aName) return false;
      return true;
    }
    if (seen.empty())
      for (const nsHTMLAttribute& a : aToken.mAttributes) seen.insert(a.mName);
    return seen.insert(aName).second;
  };
  while (i < n) {
    PRUnichar c = mInput[i];
    if (IsHTMLSpace(c)) {
      i++;
      continue;
    }
    if (c == '>') {
      mPos = i + 1;
      aComplete = true;
      return;
    }
    // A "/" not followed by ">" only separates, so "<br/class=x>" still yields the class
    // attribute.
    if (c == '/') {
      i++;
      if (i < n && mInput[i] == '>') {
        aToken.mSelfClosing = true;
        mPos = i + 1;
        aComplete = true;
        return;
      }
      continue;
    }
    // An attribute name runs to white space, "/", ">" or "=" (a leading
    // "=" belongs to the name).
    nsHTMLAttribute attr;
    // Taking the first character whatever it is lets a name begin with "=" and keeps the loop
    // moving.
    attr.mName.push_back(AsciiLower(c));
    i++;
    while (i < n && !IsHTMLSpace(mInput[i]) && mInput[i] != '/' && mInput[i] != '>' && mInput[i] != '=') {
      attr.mName.push_back(AsciiLower(mInput[i]));
      i++;
    }
    while (i < n && IsHTMLSpace(mInput[i])) i++;
    if (i < n && mInput[i] == '=') {
      i++;
      while (i < n && IsHTMLSpace(mInput[i])) i++;
      std::u16string_view raw;
      if (i < n && (mInput[i] == '"' || mInput[i] == '\'')) {
        PRUnichar quote = mInput[i++];
        size_t close = mInput.find(quote, i);
        // With no closing quote the rest of the input belongs to the value. aComplete stays false,
        // so the caller drops the whole tag.
        if (close == nsString::npos) {
          mPos = n;
          return;
        }
        raw = std::u16string_view(mInput).substr(i, close - i);
        i = close + 1;
      } else {
        // A "/" does not end an unquoted value: "<a href=x/>" gives "x/" and no self-closing mark.
        size_t start = i;
        while (i < n && !IsHTMLSpace(mInput[i]) && mInput[i] != '>') i++;
        raw = std::u16string_view(mInput).substr(start, i - start);
      }
      NS_DecodeHTMLReferences(raw, true, attr.mValue);
    }
    // A duplicate is dropped only after its value has been read, so that i already stands behind
    // it.
    if (isNew(attr.mName)) aToken.mAttributes.push_back(std::move(attr));
  }
  mPos = n;
}

// Next has checked that a letter follows "</", so the name is never empty.
bool nsHTMLTokenizer::ReadEndTag(Token& aToken) {
  const size_t n = mInput.size();
  size_t i = mPos + 2;
  aToken.mKind = Token::eEndTag;
  while (i < n && !IsHTMLSpace(mInput[i]) && mInput[i] != '/' && mInput[i] != '>') {
    aToken.mName.push_back(AsciiLower(mInput[i]));
    i++;
  }
  // Attributes on an end tag are read (so quoted ">" does not end it) and dropped.
  mPos = i;
  bool complete = false;
  Token ignored;
  ReadAttributes(ignored, complete);
  return complete;
}

void nsHTMLTokenizer::ReadComment(Token& aToken) {
  const size_t n = mInput.size();
  aToken.mKind = Token::eComment;
  size_t start = mPos + 4;
  // "<!-->" and "<!--->" are empty comments.
  if (start < n && mInput[start] == '>') {
    mPos = start + 1;
    return;
  }
  if (start + 1 < n && mInput[start] == '-' && mInput[start + 1] == '>') {
    mPos = start + 2;
    return;
  }
  // Moving one character at a time finds the end in a longer run of dashes: "<!--a--->" gives
  // "a-", because the first "--" is followed by another dash.
  for (size_t i = start; i + 2 < n; i++) {
    if (mInput[i] != '-' || mInput[i + 1] != '-') continue;
    if (i + 2 < n && mInput[i + 2] == '>') {
      aToken.mText.assign(mInput, start, i - start);
      mPos = i + 3;
      return;
    }
    // "--!>" closes a comment too.
    if (i + 3 < n && mInput[i + 2] == '!' && mInput[i + 3] == '>') {
      aToken.mText.assign(mInput, start, i - start);
      mPos = i + 4;
      return;
    }
  }
  // An unclosed comment runs to the end.
  aToken.mText.assign(mInput, start, n - start);
  mPos = n;
}

// Also takes declarations: "<!DOCTYPE html>" becomes a comment with the text "DOCTYPE html".
void nsHTMLTokenizer::ReadBogusComment(Token& aToken, size_t aStart) {
  aToken.mKind = Token::eComment;
  size_t close = mInput.find(PRUnichar('>'), aStart);
  if (close == nsString::npos) close = mInput.size();
  aToken.mText.assign(mInput, aStart, close - aStart);
  mPos = close < mInput.size() ? close + 1 : close;
}

// Content of script-like elements, up to "</tag" followed by white space,
// "/" or ">".
void nsHTMLTokenizer::ReadSpecialText(Token& aToken) {
  const size_t n = mInput.size();
  aToken.mKind = Token::eText;
  size_t start = mPos;
  size_t end = n;
  if (mMode != TextMode::PlainText) {
    const size_t tagLen = mSpecialTag.size();
    for (size_t i = start; i + 1 < n; i++) {
      if (mInput[i] != '<' || mInput[i + 1] != '/') continue;
      // Too little input is left for the name, and later positions have even less.
      if (i + 2 + tagLen > n) break;
      bool match = true;
      for (size_t k = 0; k < tagLen && match; k++)
        if (AsciiLower(mInput[i + 2 + k]) != mSpecialTag[k]) match = false;
      if (!match) continue;
      size_t after = i + 2 + tagLen;
      // The character after the name decides: "</SCRIPT >" ends a script, while "</scripts>"
      // remains part of its text.
      if (after == n || IsHTMLSpace(mInput[after]) || mInput[after] == '/' || mInput[after] == '>') {
        end = i;
        break;
      }
    }
  }
  nsString raw(mInput.substr(start, end - start));
  if (mMode == TextMode::RCData) {
    NS_DecodeHTMLReferences(raw, false, aToken.mText);
  } else {
    aToken.mText = std::move(raw);
    aToken.mRawText = true;
  }
  // mPos stops on the "<" of the end tag, which the next call reads in the normal way.
  mPos = end;
  // Plaintext always runs to the end and keeps its mode; the next call then finds empty text and
  // nothing left to read.
  if (end < n || mMode != TextMode::PlainText) mMode = TextMode::Normal;
}
