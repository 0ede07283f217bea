// Small helpers shared by the LDAP directory, its cards and its query.
#pragma once

#include <string>
#include <vector>

// The non-empty parts of a comma-separated list, in order.
inline std::vector<std::string> AbSplitCommas(const std::string& aList) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= aList.size()) {
    size_t comma = aList.find(',', start);
    if (comma == std::string::npos) comma = aList.size();
    if (comma > start) parts.push_back(aList.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}
