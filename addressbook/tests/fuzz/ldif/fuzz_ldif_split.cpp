// Any bytes through the LDIF record splitter, whole and in two blocks cut
// where the input's first byte says: the records must be the same, and
// each lies inside the input at the offset and length it gives.
#include <cstdlib>
#include <string>
#include <vector>

#include "nsAbLDIFService.h"

namespace {

std::vector<nsAbLDIFService::Record> Split(const uint8_t* aData, size_t aSize, size_t aCut) {
  nsAbLDIFService::Splitter s;
  std::vector<nsAbLDIFService::Record> out;
  s.Feed(reinterpret_cast<const char*>(aData), aCut, out);
  s.Feed(reinterpret_cast<const char*>(aData) + aCut, aSize - aCut, out);
  out.push_back(s.Finish());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  size_t cut = aData[0] % aSize;
  auto whole = Split(aData, aSize, aSize);
  auto parts = Split(aData, aSize, cut);
  if (whole.size() != parts.size()) abort();
  for (size_t i = 0; i < whole.size(); i++) {
    const auto& w = whole[i];
    const auto& p = parts[i];
    if (w.text != p.text || w.start != p.start || w.length != p.length) abort();
    if (w.text.empty()) continue;
    if (w.start + w.length > aSize) abort();
    // The record's bytes split again give the record itself.
    nsAbLDIFService::Splitter again;
    std::vector<nsAbLDIFService::Record> one;
    again.Feed(reinterpret_cast<const char*>(aData) + w.start, size_t(w.length), one);
    one.push_back(again.Finish());
    if (one.size() != 1 || one[0].text != w.text) abort();
  }
  return 0;
}
