// Header text cut at each CR LF, for the tests that check folding.
#pragma once
#include <string>
#include <vector>

inline std::vector<std::string> SplitAtCRLF(const std::string& aText) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t eol = aText.find("\r\n", start);
    lines.push_back(aText.substr(start, eol == std::string::npos ? std::string::npos : eol - start));
    if (eol == std::string::npos) return lines;
    start = eol + 2;
  }
}
