// Reads a rules file, writes it, reads that again: the second read must
// give the same list, and writing it the same bytes.
#include <cstdlib>

#include "nsMsgFilter.h"
#include "nsStreamSink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsCString text(reinterpret_cast<const char*>(aData), aSize);
  nsCOMPtr<nsMsgFilterList> first = new nsMsgFilterList();
  if (NS_FAILED(first->LoadTextFilters(text))) return 0;
  nsCOMPtr<nsStringSink> out1 = new nsStringSink();
  if (NS_FAILED(first->SaveToFile(out1))) return 0;
  nsCOMPtr<nsMsgFilterList> second = new nsMsgFilterList();
  if (NS_FAILED(second->LoadTextFilters(out1->mData))) abort();
  nsCOMPtr<nsStringSink> out2 = new nsStringSink();
  if (NS_FAILED(second->SaveToFile(out2))) abort();
  uint32_t a = 0, b = 0;
  first->GetFilterCount(&a);
  second->GetFilterCount(&b);
  if (a != b || out1->mData != out2->mData) abort();
  return 0;
}
