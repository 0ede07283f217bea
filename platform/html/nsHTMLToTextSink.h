// The plain-text sink: block elements become line breaks, white space is
// collapsed outside pre, and with formatted output lists get bullets,
// quotes get ">" marks and links show their URL.
#pragma once
#include <vector>
#include "nsIHTMLToTextSink.h"

class nsHTMLToTextSink final : public nsIContentSink, public nsIHTMLToTextSink {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD Initialize(nsAString* aOutString, uint32_t aFlags, uint32_t aWrapColumn) override;

  NS_IMETHOD WillBuildModel() override;
  NS_IMETHOD DidBuildModel() override;
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override;
  NS_IMETHOD CloseContainer(const nsAString& aTag) override;
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override;

 private:
  struct List {
    bool mOrdered;
    int32_t mCounter;
    uint32_t mBulletWidth;
  };
  struct Link {
    nsString mHref;
    nsString mText;
  };

  ~nsHTMLToTextSink() override = default;

  void AddText(const nsString& aText);
  void AddPreText(const nsString& aText);
  void AddWordChar(PRUnichar aChar);
  void RequestBreaks(int aCount);
  void FlushBreaks();
  void EnsureLine();
  void OpenLine(bool aWithBullet);
  // Writes the current line (or an empty one) and a line feed.
  void EndLine(bool aSoft);
  void WriteLine(const nsString& aPrefix, const nsString& aContent, bool aSoft, bool aNewline);
  void Wrap();
  void WriteRule();
  void CloseLink();
  nsString QuotePrefix(int aDepth) const;
  uint32_t IndentWidth() const;
  int BlockBreaks(const nsString& aTag) const;

  nsAString* mOut = nullptr;
  uint32_t mFlags = 0;
  uint32_t mWrapColumn = 0;
  bool mFormatted = false;
  bool mFlowed = false;
  bool mDoWrap = false;

  std::vector<nsString> mOpen;
  std::vector<bool> mSkips;
  int mSkipDepth = 0;
  int mPreDepth = 0;
  bool mPreJustOpened = false;
  int mQuoteDepth = 0;
  int mLineDepth = 0;  // quote depth of the current line
  int mLastDepth = 0;  // and of the last line written
  std::vector<List> mLists;
  nsString mPendingBullet;
  std::vector<Link> mLinks;

  nsString mLine;        // text of the current line, without prefix
  nsString mWriteContent, mWriteLine;  // WriteLine's working copies, kept for their storage
  nsString mLinePrefix;  // its prefix, fixed when the line opened
  bool mLineOpen = false;
  bool mPendingSpace = false;
  int mPendingBreaks = 0;
  int mNewlines = 0;  // line feeds written since the last text
  bool mHaveOutput = false;
};
