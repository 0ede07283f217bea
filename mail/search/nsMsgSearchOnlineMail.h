// An IMAP folder searched on its server: the terms become the text of one
// SEARCH command when they are validated; the folder hands the headers of
// the numbers the server answers back through AddResultElement.
#pragma once

#include "nsIMsgSearchServerAdapter.h"
#include "nsMsgSearchAdapter.h"

#define NS_MSGSEARCHONLINEMAIL_CID {0x5b2e7c41, 0x0d8a, 0x4f63, {0xa1, 0x9c, 0x37, 0x6e, 0x02, 0xd4, 0xb8, 0x15}}

class nsMsgSearchOnlineMail final : public nsMsgSearchAdapter, public nsIMsgSearchServerAdapter {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsMsgSearchOnlineMail() : nsMsgSearchAdapter(nullptr, nullptr) {}
  nsMsgSearchOnlineMail(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms)
      : nsMsgSearchAdapter(aScope, aTerms) {}

  NS_IMETHOD Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) override;
  NS_IMETHOD ValidateTerms() override;
  NS_IMETHOD Search(PRBool* aDone) override;
  NS_IMETHOD GetEncoding(char** aEncoding) override;
  NS_IMETHOD AddResultElement(nsIMsgDBHdr* aHdr) override;

  // "SEARCH", the charset clause when a value is not ASCII, " UNDELETED"
  // and the terms. A value holding CR, LF or a byte outside ASCII goes as
  // a literal ("{N}\r\n" and its bytes); NUL in a value, a keyword that
  // is not an atom and what SEARCH cannot express are refused.
  static nsresult Encode(nsISupportsArray* aTerms, const char* aDestCharset, nsCString& aCommand);
  // One term's keys, without the trailing blank.
  static nsresult EncodeTerm(nsIMsgSearchTerm* aTerm, const char* aCharset, nsCString& aText);

 private:
  ~nsMsgSearchOnlineMail() override = default;
  nsCString mEncoding;
};
