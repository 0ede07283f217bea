// The address parser and its formatting routines over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "fuzz_common.h"
#include "nsCOMPtr.h"
#include "nsMemory.h"
#include "nsMsgHeaderParser.h"

// Cuts the input at its first NUL, aborts unless the parser's count equals the number of NULs in
// both lists it fills, then runs the same line through reformatting, quoting, unquoting and
// duplicate removal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzStartPlatform();
  std::string line(reinterpret_cast<const char*>(aData), aSize);
  line = line.substr(0, line.find('\0'));
  nsParsedAddresses list;
  int n = ParseRfc822Addresses(line, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll);
  int names = 0, boxes = 0;
  // Two parsed addresses need two NULs in each list, so an address without a name must still add
  // an empty entry.
  for (char c : list.names) names += c == '\0';
  for (char c : list.mailboxes) boxes += c == '\0';
  if (names != n || boxes != n) abort();
  std::string out;
  ReformatAddressList(line, out);
  QuotePhraseOrAddress(line, QuoteMode::kPhrase);
  QuotePhraseOrAddress(line, QuoteMode::kMailbox);
  UnquotePhraseOrAddress(line, aSize % 2);
  nsCOMPtr<nsIMsgHeaderParser> parser;
  NS_NewHeaderParser(getter_AddRefs(parser));
  char* dedup = nullptr;
  parser->RemoveDuplicateAddresses(nullptr, line.c_str(), line.c_str(), false, &dedup);
  NS_Free(dedup);
  return 0;
}
