// Any bytes as an LDAP URL spec. Refusals are fine; a crash, or a URL
// whose printed form reads back differently, is not.
#include <cstdlib>
#include <string>

#include "nsLDAPURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsCString spec(reinterpret_cast<const char*>(aData), aSize);
  nsRefPtr<nsLDAPURL> url = new nsLDAPURL();
  if (NS_FAILED(url->SetSpec(spec))) return 0;
  nsCString printed;
  url->GetSpec(printed);
  nsRefPtr<nsLDAPURL> again = new nsLDAPURL();
  if (NS_FAILED(again->SetSpec(printed))) abort();
  nsCString reprinted;
  again->GetSpec(reprinted);
  if (printed != reprinted) abort();
  nsCString a, b;
  url->GetFilter(a);
  again->GetFilter(b);
  if (a != b) abort();
  url->GetDn(a);
  again->GetDn(b);
  if (a != b) abort();
  return 0;
}
