// Before an HTML message goes out: which recipients want HTML or plain
// text (address books in their order, then the two domain lists), with
// mailing lists optionally expanded in the fields, and how much of the
// HTML body a plain-text conversion would lose. Main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsISupports.h"

class nsIAbDirectory;
class nsIComposeEditor;
class nsIMsgComposeFields;

namespace nsMsgRecipientFormat {
enum : int32_t { kUnknown = 0, kPlain = 1, kHTML = 2 };
}
namespace nsMsgConvertible {
enum : int32_t { kPlain = 1, kYes = 2, kAltering = 3, kNo = 4 };
}

struct nsMsgRecipient {
  std::string fullAddress;  // as written (UTF-8)
  std::string email;
  int32_t format = nsMsgRecipientFormat::kUnknown;
  bool processed = false;
};

// The local books in the order the check asks them: the personal book
// first, the collected addresses last, the others between, each followed
// by its own child books. Mailing lists are not books.
std::vector<nsCOMPtr<nsIAbDirectory>> RecipientCheckBooks();

// 0 unknown or mixed, 1 all plain, 2 all HTML. With aExpandLists the To,
// Cc and Bcc of aFields are written back with the lists' members; with
// aNonHTML the addresses not wanting HTML, joined by ",". A book without a
// database (a directory server) is passed over; a list met again inside
// itself is not expanded twice.
nsresult CheckAndPopulateRecipients(nsIMsgComposeFields* aFields, bool aExpandLists, std::string* aNonHTML,
                                    int32_t* aResult);
// The domain lists: aDomain found anywhere in the plain-text list (case
// ignored) is plain, else in the HTML list HTML, else unknown.
int32_t DomainListFormat(const std::string& aDomain, const std::string& aPlainList, const std::string& aHTMLList);
// The result of a set of recipients.
int32_t CollectRecipientResult(const std::vector<nsMsgRecipient>& aRecipients);

// The highest level of any node of the editor's document; aConvertStructs
// is "converter.html2txt.structs".
int32_t BodyConvertibleLevel(nsIComposeEditor* aEditor, bool aConvertStructs);
