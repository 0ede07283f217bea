// "@zoduvid.ezu/messenger/headerparser;1": takes address headers (From,
// To, Cc, ...) apart into display names and mailboxes and puts them
// together again with correct quoting. A forgiving tokenizer: it never
// rejects a header. All 8-bit strings are UTF-8; the charset arguments are
// accepted and not used. Out strings and packed lists are NS_Alloc'ed and
// owned by the caller (NS_Free); a null out pointer gives
// NS_ERROR_NULL_POINTER.
//
// Packed list: for each address in order a NUL-terminated string (an
// absent part is an empty string); walk it with "length + 1" steps.
#pragma once
#include "nsISupports.h"

#define NS_IMSGHEADERPARSER_IID {0xdda9b90c, 0x4c05, 0x464c, {0x82, 0xd0, 0xc5, 0x90, 0x1f, 0x40, 0xd9, 0x3c}}
#define NS_MSGHEADERPARSER_CID {0x4a4c29bf, 0x7d1e, 0x4b58, {0x9f, 0x0a, 0x2c, 0x61, 0x0d, 0x7e, 0x3b, 0x91}}
#define NS_MSGHEADERPARSER_CONTRACTID "@zoduvid.ezu/messenger/headerparser;1"

class nsIMsgHeaderParser : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGHEADERPARSER_IID)

  // Three arrays of *aCount UTF-16 strings (each and the array NS_Free'd
  // by the caller): mailboxes, unquoted names, full addresses (null entry
  // when empty). With *aCount <= 0 no arrays are made.
  NS_IMETHOD ParseHeadersWithArray(const PRUnichar* aLine, PRUnichar*** aEmailAddresses, PRUnichar*** aNames,
                                   PRUnichar*** aFullNames, PRInt32* aCount) = 0;
  // Packed names (still quoted where the header quoted them) and quoted
  // mailboxes. *aCount: addresses found, 0 for an empty line (no lists),
  // -1 for a null line.
  NS_IMETHOD ParseHeaderAddresses(const char* aCharset, const char* aLine, char** aNames, char** aAddresses,
                                  PRInt32* aCount) = 0;
  // Mailboxes joined with ", "; null when there are none.
  NS_IMETHOD ExtractHeaderAddressMailboxes(const char* aCharset, const char* aLine, char** aResult) = 0;
  // Each address's name, or its mailbox when it has none, joined with ", ".
  NS_IMETHOD ExtractHeaderAddressNames(const char* aCharset, const char* aLine, char** aResult) = 0;
  // The first address's unquoted name, else its mailbox; null when none.
  NS_IMETHOD ExtractHeaderAddressName(const char* aCharset, const char* aLine, char** aResult) = 0;
  // The list re-quoted and folded at 76 columns; null when no address.
  NS_IMETHOD ReformatHeaderAddresses(const char* aCharset, const char* aLine, char** aResult) = 0;
  // aAddrs without the mailboxes of aOtherAddrs and without repeats
  // (compared without case); the first occurrence keeps its name.
  NS_IMETHOD RemoveDuplicateAddresses(const char* aCharset, const char* aAddrs, const char* aOtherAddrs,
                                      PRBool aRemoveAliasesToMe, char** aResult) = 0;
  // name <mailbox>, each part quoted where needed; the mailbox alone
  // without a name; null when the mailbox is null or empty.
  NS_IMETHOD MakeFullAddress(const PRUnichar* aName, const PRUnichar* aAddress, PRUnichar** aResult) = 0;
  NS_IMETHOD MakeFullAddressString(const char* aName, const char* aAddress, char** aResult) = 0;
  // Removes surrounding quotes and backslash escapes. With
  // aPreserveIntegrity a quoted name holding a comma before an address is
  // left as it is.
  NS_IMETHOD UnquotePhraseOrAddr(const char* aLine, PRBool aPreserveIntegrity, char** aResult) = 0;
  NS_IMETHOD UnquotePhraseOrAddrWString(const PRUnichar* aLine, PRBool aPreserveIntegrity, PRUnichar** aResult) = 0;
  // Re-quotes each comma-separated recipient of a typed list; recipients
  // are joined by a bare comma. NS_ERROR_INVALID_ARG when the result would
  // not fit twice the input.
  NS_IMETHOD ReformatUnquotedAddresses(const PRUnichar* aLine, PRUnichar** aResult) = 0;
};
