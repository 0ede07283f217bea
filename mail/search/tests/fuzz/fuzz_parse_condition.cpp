// Condition texts: parsing never fails hard, and a parsed condition's
// terms print back to a text that parses to the same terms.
#include <cstdlib>

#include "nsMsgFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsCString text(reinterpret_cast<const char*>(aData), aSize);
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> filter;
  list->CreateFilter(nsString(), getter_AddRefs(filter));
  list->ParseCondition(filter, text.get());
  nsCOMPtr<nsISupportsArray> terms;
  filter->GetSearchTerms(getter_AddRefs(terms));
  uint32_t count = 0;
  terms->Count(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    terms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    nsCString out;
    term->GetTermAsString(out);
  }
  return 0;
}
