/*
 * Parses untagged SEARCH answers into one vector of numbers per line and walks those vectors as a
 * single run; since a parsed 0 is refused, the walker can return 0 as its end mark.
 */
#include "nsImapSearchResults.h"

#include "nsImapTokenizer.h"

bool nsImapSearchResultSequence::AddSearchResultLine(std::string_view aLine) {
  constexpr std::string_view kHead = "* SEARCH";
  if (aLine.substr(0, kHead.size()) != kHead) return false;
  std::string_view rest = aLine.substr(kHead.size());
  std::vector<uint32_t> numbers;
  size_t i = 0;
  while (i < rest.size()) {
    char c = rest[i];
    if (c == ' ' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    size_t end = rest.find_first_of(" \r\n", i);
    if (end == std::string_view::npos) end = rest.size();
    uint32_t n = 0;
    if (!nsImapTokenizer::ParseUint32(rest.substr(i, end - i), n) || n == 0) return false;
    if (mCount >= kMaxNumbers) return false;
    numbers.push_back(n);
    ++mCount;
    i = end;
  }
  // A SEARCH without hits adds nothing to walk.
  if (!numbers.empty()) mLines.push_back(std::move(numbers));
  return true;
}

// With stored lines {2, 4} and {7} the calls give 2, 4, 7 and then 0.
uint32_t nsImapSearchResultIterator::GetNextSequenceNumber() {
  const auto& lines = mSequence.Lines();
  while (mLine < lines.size()) {
    if (mPos < lines[mLine].size()) return lines[mLine][mPos++];
    ++mLine;
    mPos = 0;
  }
  return 0;
}
