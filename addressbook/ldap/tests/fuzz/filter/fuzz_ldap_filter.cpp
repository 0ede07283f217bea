// Any bytes as a filter template and a typed value (split at the first
// NUL-free 0xff byte). A crash, an output over the size asked for, or a
// typed character that reaches the filter unescaped is not fine.
#include <cstdlib>
#include <cstring>
#include <string>

#include "nsLDAPService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string input(reinterpret_cast<const char*>(aData), aSize);
  size_t cut = input.find('\xff');
  std::string pattern = input.substr(0, cut);
  std::string value = cut == std::string::npos ? "" : input.substr(cut + 1);
  nsRefPtr<nsLDAPService> service = new nsLDAPService();
  const uint32_t max = 1 + uint32_t(aSize % 300);
  nsCString filter;
  nsresult rv = service->CreateFilter(max, nsCString(pattern), nsCString("(&"), nsCString(")"), nsCString("cn"),
                                      nsCString(value), filter);
  if (NS_FAILED(rv)) {
    if (!filter.IsEmpty()) abort();
    return 0;
  }
  if (filter.size() > max - 1) abort();
  // A template without "%" copies through: only "*" runs fold.
  if (pattern.find('%') == std::string::npos) {
    std::string folded;
    for (char c : pattern)
      if (!(c == '*' && !folded.empty() && folded.back() == '*')) folded.push_back(c);
    if (filter != "(&" + folded + ")") abort();
  }
  // The value alone in "%v": nothing of it is left that could end or open a filter.
  if (pattern == "%v") {
    for (char c : std::string(filter.substr(2, filter.size() - 3)))
      if (c == '(' || c == ')' || c == '*' || c == '\0') abort();
  }
  return 0;
}
