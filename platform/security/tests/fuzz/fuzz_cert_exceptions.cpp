// Any bytes as "cert_exceptions.txt", line by line as the service reads it.
// Every entry kept has a "host:port" key and a well-formed fingerprint in
// capitals, and the file written for the entries reads back to them.
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "nsCertOverrideService.h"

namespace {

using Entries = std::map<nsCString, nsCString>;

Entries Read(std::string_view aText) {
  Entries entries;
  size_t pos = 0;
  while (pos < aText.size()) {
    size_t end = aText.find('\n', pos);
    size_t next = end == std::string_view::npos ? aText.size() : end + 1;
    nsCertOverrideService::ReadLine(nsCString(std::string(aText.substr(pos, next - pos))), entries);
    pos = next;
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  Entries first = Read(std::string_view(reinterpret_cast<const char*>(aData), aSize));
  for (const auto& [key, fp] : first) {
    size_t colon = key.rfind(':');
    if (colon == std::string::npos || colon == 0 || key.find('\t') != std::string::npos) abort();
    if (fp.size() != 95) abort();
    for (size_t i = 0; i < fp.size(); ++i)
      if (i % 3 == 2 ? fp[i] != ':' : !(isdigit((unsigned char)fp[i]) || (fp[i] >= 'A' && fp[i] <= 'F'))) abort();
  }
  if (Read(nsCertOverrideService::Serialize(first)) != first) abort();
  return 0;
}
