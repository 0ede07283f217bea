// The header mending of folder compaction: while a message's bytes are
// copied into the new store, a message without status lines gets them
// after its "From " line, and one with status lines but no keywords line
// (or one marked "growKeywords") gets its "X-Divovid-Keys" line written
// with room to grow. The compactor components are built on it.
#pragma once

#include <cstdint>
#include <string>
#include "nsError.h"
#include "nsStringAPI.h"

// What the summary knows of the message being copied.
struct nsCompactMessageFacts {
  uint32_t flags = 0;
  // Offset of its "X-Divovid-Status" line from the message start; 0: none.
  uint32_t statusOffset = 0;
  nsCString keywords;
  bool growKeywords = false;
};

class nsCompactMessageRewriter {
 public:
  // Status offsets beyond this leave the keywords alone.
  static const uint32_t kMaxKeywordStatusOffset = 15361;
  static const uint32_t kBlockSize = 16384;
  // "X-Divovid-Keys: " and 80 blanks, and the line of 81 blanks: room for
  // keywords to be written in place later.
  static const uint32_t kKeywordsLineLength = 97;
  static const uint32_t kPaddingLineLength = 82;
  static const uint32_t kKeywordsWrapColumn = 90;

  // A new message begins; aFacts null when the summary has no header.
  void StartMessage(const nsCompactMessageFacts* aFacts);
  // The next block (at most kBlockSize bytes) of the message, appended to
  // aOut as it goes into the new store.
  nsresult WriteBlock(const char* aData, uint32_t aLength, std::string& aOut);

  // The status offset in the new store (set when status lines were added).
  uint32_t StatusOffset() const { return mStatusOffset; }
  // Bytes the new copy is longer than the old one (may be negative).
  int32_t AddedHeaderSize() const { return mAddedHeaderSize; }
  // The message was written with its keywords rewrapped: "growKeywords"
  // is to be cleared on its header.
  bool KeywordsRewritten() const { return mKeywordsRewritten; }
  // Status lines were wanted but the message does not begin "From ": the
  // folder's summary no longer matches its store.
  bool SummaryInvalid() const { return mSummaryInvalid; }

  static void StatusLines(uint32_t aFlags, std::string& aOut);
  // Keywords as a header value can carry them: CR, LF and NUL become
  // blanks, so no keyword can start a header line of its own.
  static std::string SafeKeywords(const nsACString& aKeywords);

 private:
  void WriteKeywordsLine(const std::string& aKeywords, std::string& aOut);
  void WriteWrappedKeywords(const std::string& aKeywords, std::string& aOut);

  nsCompactMessageFacts mFacts;
  bool mHaveFacts = false;
  bool mStartOfMessage = true;
  bool mNeedStatusLine = false;
  bool mCheckKeywords = false;
  bool mAddKeywordsLine = false;
  bool mGrowKeywords = false;
  bool mKeywordsRewritten = false;
  bool mSummaryInvalid = false;
  uint32_t mStatusOffset = 0;
  int32_t mAddedHeaderSize = 0;
};
