// The numbers of the untagged SEARCH answers to one command, kept in the
// order they came, and a cursor that walks them as one sequence. Numbers
// are parsed (and checked to fit 32 bits) when a line is added, so the
// cursor never reads text. Connection thread only.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

class nsImapSearchResultSequence {
 public:
  virtual ~nsImapSearchResultSequence() = default;
  virtual void ResetSequence() { mLines.clear(); }
  // aLine is the whole response line ("* SEARCH 2 4\r\n"). False (and
  // nothing kept) for a word that is not a number fitting 32 bits or 0.
  virtual bool AddSearchResultLine(std::string_view aLine);
  const std::vector<std::vector<uint32_t>>& Lines() const { return mLines; }
  static constexpr uint32_t kMaxNumbers = 1u << 24;

 private:
  std::vector<std::vector<uint32_t>> mLines;
  size_t mCount = 0;
};

class nsImapSearchResultIterator {
 public:
  explicit nsImapSearchResultIterator(const nsImapSearchResultSequence& aSequence) : mSequence(aSequence) {
    ResetSearchResultSequence();
  }
  void ResetSearchResultSequence() { mLine = mPos = 0; }
  // The next number; 0 when none is left.
  uint32_t GetNextSequenceNumber();

 private:
  const nsImapSearchResultSequence& mSequence;
  size_t mLine = 0, mPos = 0;
};
