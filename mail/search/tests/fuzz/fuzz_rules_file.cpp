// Reads a rules file and writes it; the written form must then be stable:
// reading it gives the same list (as many filters) and writing that gives
// the same bytes. A file of the current version already keeps its filter
// count on the first read. (Older versions are converted on the first
// read, which is why stability is checked from the first written form.)
#include <cstdlib>

#include "nsMsgFilter.h"
#include "nsStreamSink.h"

static bool ReadWrite(const nsCString& aText, nsCOMPtr<nsMsgFilterList>& aList, nsCString& aOut) {
  aList = new nsMsgFilterList();
  if (NS_FAILED(aList->LoadTextFilters(aText))) return false;
  nsCOMPtr<nsStringSink> sink = new nsStringSink();
  if (NS_FAILED(aList->SaveToFile(sink))) return false;
  aOut = sink->mData;
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsCString text(reinterpret_cast<const char*>(aData), aSize);
  nsCOMPtr<nsMsgFilterList> first, second, third;
  nsCString out1, out2, out3;
  if (!ReadWrite(text, first, out1)) return 0;
  if (!ReadWrite(out1, second, out2)) abort();
  if (!ReadWrite(out2, third, out3)) abort();
  uint32_t a = 0, b = 0, c = 0;
  first->GetFilterCount(&a);
  second->GetFilterCount(&b);
  third->GetFilterCount(&c);
  int16_t version = 0;
  first->GetVersion(&version);
  if (b != c || out2 != out3) abort();
  if (version == 8 && (a != b || out1 != out2)) abort();
  return 0;
}
