// The address parser component and the routines under it. The routines
// work on UTF-8 byte strings one byte at a time: bytes of multi-byte
// sequences are never special. "White space" is the C isspace set over
// ASCII only.
#pragma once
#include <string>
#include <string_view>
#include "nsIMsgHeaderParser.h"

// The packed lists of one parse, in address order.
struct nsParsedAddresses {
  std::string names;      // NUL-terminated names, one per address
  std::string mailboxes;  // NUL-terminated mailboxes, one per address
  int count = 0;
};

enum class AddressQuoting : uint8_t { kRaw, kQuoted };
enum class AddressScope : uint8_t { kAll, kFirstOnly };
enum class QuoteMode : uint8_t { kPhrase, kMailbox };

// Returns the number of addresses (0 for empty text). Never rejects input.
int ParseRfc822Addresses(std::string_view aLine, nsParsedAddresses& aOut, AddressQuoting aQuoteNames,
                         AddressQuoting aQuoteMailboxes, AddressScope aScope);
// aText quoted for use as a display name (phrase) or an addr-spec.
std::string QuotePhraseOrAddress(std::string_view aText, QuoteMode aMode);
// Empty when aMailbox is empty.
std::string MakeFullAddressCore(std::string_view aName, std::string_view aMailbox);
std::string UnquotePhraseOrAddress(std::string_view aLine, bool aPreserveIntegrity);
// Empty (and aOk false) when there is nothing to format.
std::string FormatAddressList(const nsParsedAddresses& aList, bool aWrap, bool* aOk);
bool ReformatAddressList(std::string_view aLine, std::string& aResult);

class nsMsgHeaderParser final : public nsIMsgHeaderParser {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ParseHeadersWithArray(const PRUnichar* aLine, PRUnichar*** aEmailAddresses, PRUnichar*** aNames,
                                   PRUnichar*** aFullNames, PRInt32* aCount) override;
  NS_IMETHOD ParseHeaderAddresses(const char* aCharset, const char* aLine, char** aNames, char** aAddresses,
                                  PRInt32* aCount) override;
  NS_IMETHOD ExtractHeaderAddressMailboxes(const char* aCharset, const char* aLine, char** aResult) override;
  NS_IMETHOD ExtractHeaderAddressNames(const char* aCharset, const char* aLine, char** aResult) override;
  NS_IMETHOD ExtractHeaderAddressName(const char* aCharset, const char* aLine, char** aResult) override;
  NS_IMETHOD ReformatHeaderAddresses(const char* aCharset, const char* aLine, char** aResult) override;
  NS_IMETHOD RemoveDuplicateAddresses(const char* aCharset, const char* aAddrs, const char* aOtherAddrs,
                                      PRBool aRemoveAliasesToMe, char** aResult) override;
  NS_IMETHOD MakeFullAddress(const PRUnichar* aName, const PRUnichar* aAddress, PRUnichar** aResult) override;
  NS_IMETHOD MakeFullAddressString(const char* aName, const char* aAddress, char** aResult) override;
  NS_IMETHOD UnquotePhraseOrAddr(const char* aLine, PRBool aPreserveIntegrity, char** aResult) override;
  NS_IMETHOD UnquotePhraseOrAddrWString(const PRUnichar* aLine, PRBool aPreserveIntegrity,
                                        PRUnichar** aResult) override;
  NS_IMETHOD ReformatUnquotedAddresses(const PRUnichar* aLine, PRUnichar** aResult) override;

 private:
  ~nsMsgHeaderParser() = default;
};

// The plain creation function: a parser queried for nsIMsgHeaderParser.
nsresult NS_NewHeaderParser(nsIMsgHeaderParser** aResult);
