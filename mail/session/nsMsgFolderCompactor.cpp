#include "nsMsgFolderCompactor.h"

#include <cstdio>
#include <cstring>

namespace {

const char kStatusHeader[] = "X-Divovid-Status";
const char kStatus2Header[] = "X-Divovid-Status2";
const char kKeywordsHeader[] = "X-Divovid-Keys";
const char kKeywordsPrefix[] = "X-Divovid-Keys: ";

bool BeginsWith(const char* aData, uint32_t aLength, uint32_t aOffset, const char* aText) {
  size_t n = strlen(aText);
  return aOffset <= aLength && aLength - aOffset >= n && memcmp(aData + aOffset, aText, n) == 0;
}

// Past the end of the line at aOffset (CR LF counts as one line end).
uint32_t NextLine(const char* aData, uint32_t aLength, uint32_t aOffset) {
  while (aOffset < aLength && aData[aOffset] != '\r' && aData[aOffset] != '\n') ++aOffset;
  if (aOffset < aLength && aData[aOffset] == '\r') {
    ++aOffset;
    if (aOffset < aLength && aData[aOffset] == '\n') ++aOffset;
  } else if (aOffset < aLength) {
    ++aOffset;
  }
  return aOffset;
}

bool Contains(const char* aData, uint32_t aLength, const char* aText) {
  size_t n = strlen(aText);
  for (uint32_t i = 0; i + n <= aLength; ++i)
    if (memcmp(aData + i, aText, n) == 0) return true;
  return false;
}

// Past the status line at aOffset and the status 2 line after it, where
// they are; this is where the keywords line stands.
uint32_t PastStatusLines(const char* aData, uint32_t aLength, uint32_t aOffset) {
  if (BeginsWith(aData, aLength, aOffset, kStatusHeader) && !BeginsWith(aData, aLength, aOffset, kStatus2Header))
    aOffset = NextLine(aData, aLength, aOffset);
  if (BeginsWith(aData, aLength, aOffset, kStatus2Header)) aOffset = NextLine(aData, aLength, aOffset);
  return aOffset;
}

}  // namespace

void nsCompactMessageRewriter::StatusLines(uint32_t aFlags, std::string& aOut) {
  char line[64];
  snprintf(line, sizeof(line), "X-Divovid-Status: %04.4x\n", unsigned(aFlags & 0xFFFF));
  aOut += line;
  snprintf(line, sizeof(line), "X-Divovid-Status2: %08.8x\n", unsigned(aFlags & 0xFFFF0000));
  aOut += line;
}

std::string nsCompactMessageRewriter::SafeKeywords(const nsACString& aKeywords) {
  std::string text(nsCString(aKeywords).get(), aKeywords.Length());
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

void nsCompactMessageRewriter::StartMessage(const nsCompactMessageFacts* aFacts) {
  mHaveFacts = aFacts != nullptr;
  mFacts = aFacts ? *aFacts : nsCompactMessageFacts();
  mStartOfMessage = true;
  mStatusOffset = mFacts.statusOffset;
  mAddedHeaderSize = 0;
  mNeedStatusLine = mHaveFacts && mStatusOffset == 0;
  mCheckKeywords = mHaveFacts && mStatusOffset <= kMaxKeywordStatusOffset;
  mAddKeywordsLine = mGrowKeywords = mKeywordsRewritten = mSummaryInvalid = false;
}

void nsCompactMessageRewriter::WriteKeywordsLine(const std::string& aKeywords, std::string& aOut) {
  const size_t room = kKeywordsLineLength - (sizeof(kKeywordsPrefix) - 1) - 1;  // the 80 blanks
  if (aKeywords.size() <= room) {
    std::string line = kKeywordsPrefix + aKeywords;
    line.append(room - aKeywords.size(), ' ');
    line += '\n';
    aOut += line;
    return;
  }
  aOut += kKeywordsPrefix + aKeywords + "\n";
  aOut.append(kPaddingLineLength - 1, ' ');
  aOut += '\n';
}

void nsCompactMessageRewriter::WriteWrappedKeywords(const std::string& aKeywords, std::string& aOut) {
  size_t lineStart = 0;
  aOut += kKeywordsPrefix;
  for (size_t i = 0; i < aKeywords.size(); ++i) {
    if (aKeywords[i] != ' ' || i - lineStart <= kKeywordsWrapColumn) continue;
    // The blank the line is cut at begins the next line.
    aOut.append(aKeywords, lineStart, i - lineStart);
    aOut += '\n';
    lineStart = i;
  }
  aOut.append(aKeywords, lineStart, std::string::npos);
  aOut += '\n';
  aOut.append(kPaddingLineLength - 1, ' ');
  aOut += '\n';
}

nsresult nsCompactMessageRewriter::WriteBlock(const char* aData, uint32_t aLength, std::string& aOut) {
  if (!aData && aLength) return NS_ERROR_NULL_POINTER;
  if (aLength > kBlockSize) return NS_ERROR_INVALID_ARG;
  uint32_t blockOffset = 0;
  if (mStartOfMessage) {
    mStartOfMessage = false;
    if (mCheckKeywords && mStatusOffset + 16 > aLength) mCheckKeywords = false;
    if (mCheckKeywords && BeginsWith(aData, aLength, mStatusOffset, kStatusHeader)) {
      if (Contains(aData, aLength, kKeywordsHeader)) mGrowKeywords = mFacts.growKeywords;
      else mAddKeywordsLine = true;
    }
    mCheckKeywords = false;

    if (mNeedStatusLine) {
      mNeedStatusLine = false;
      if (BeginsWith(aData, aLength, 0, "From ")) {
        blockOffset = NextLine(aData, aLength, 0);
        aOut.append(aData, blockOffset);
        mStatusOffset = blockOffset;
        std::string lines;
        StatusLines(mFacts.flags, lines);
        aOut += lines;
        mAddedHeaderSize += int32_t(lines.size());
      } else {
        mSummaryInvalid = true;
      }
    }

    std::string keywords = SafeKeywords(mFacts.keywords);
    if (mAddKeywordsLine) {
      mAddKeywordsLine = false;
      blockOffset = PastStatusLines(aData, aLength, mStatusOffset);
      aOut.append(aData, blockOffset);
      size_t before = aOut.size();
      WriteKeywordsLine(keywords, aOut);
      mAddedHeaderSize += int32_t(aOut.size() - before);
    } else if (mGrowKeywords) {
      mGrowKeywords = false;
      uint32_t keywordStart = PastStatusLines(aData, aLength, mStatusOffset);
      uint32_t end = keywordStart;
      if (BeginsWith(aData, aLength, end, kKeywordsHeader)) {
        end = NextLine(aData, aLength, end);
        while (end < aLength && aData[end] == ' ') end = NextLine(aData, aLength, end);
      }
      aOut.append(aData, keywordStart);
      size_t before = aOut.size();
      WriteWrappedKeywords(keywords, aOut);
      mAddedHeaderSize += int32_t(aOut.size() - before) - int32_t(end - keywordStart);
      mKeywordsRewritten = true;
      blockOffset = end;
    }
  }
  aOut.append(aData + blockOffset, aLength - blockOffset);
  return NS_OK;
}
