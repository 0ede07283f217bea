/*
 * Works out, before sending, whether the recipients want HTML or plain text and how much the body
 * would suffer from conversion. The recipient check splits To, Cc and Bcc into entries and asks
 * the local books in turn: a matching card settles an entry, and a mailing list is either settled
 * as it stands or replaced by its members. Entries still without a format are tried against two
 * domain preferences, then one verdict is formed from all. The check also writes: it raises
 * popularity counts on found cards and, on request, puts the expanded lists into the fields. The
 * body check is independent and only reads the editor's nodes.
 */
#include "nsMsgComposeRecipients.h"
#include <strings.h>
#include <algorithm>
#include <set>
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIArray.h"
#include "nsIComposeEditor.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgRecipientArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsMsgComposeStrings.h"
#include "nsServiceManagerUtils.h"

namespace {

const char kPersonalBook[] = "divo-abmdbdirectory://abook.mab";
const char kCollectedBook[] = "divo-abmdbdirectory://history.mab";
// Books inside books: far deeper than any profile has.
const int kMaxBookDepth = 8;

using composestr::U16;
using composestr::U8;

// The cast matters: tolower is undefined for negative values, which the bytes of UTF-8 text can be
// where char is signed.
std::string Lower(std::string a) {
  for (char& c : a) c = char(tolower(static_cast<unsigned char>(c)));
  return a;
}

// Collects books depth first, each parent before its children. The depth limit ends the recursion
// even if a directory were to contain itself.
void Walk(nsIAbDirectory* aDir, int aDepth, std::vector<nsCOMPtr<nsIAbDirectory>>& aOut) {
  if (aDepth > kMaxBookDepth) return;
  nsCOMPtr<nsISimpleEnumerator> children;
  if (NS_FAILED(aDir->GetChildNodes(getter_AddRefs(children))) || !children) return;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(item);
    if (!child) continue;
    PRBool isList = PR_FALSE;
    child->GetIsMailList(&isList);
    // Lists appear among the child nodes too; MailLists picks up exactly those that are passed
    // over here.
    if (isList) continue;
    aOut.push_back(child);
    Walk(child, aDepth + 1, aOut);
  }
}

std::string URIOf(nsIAbDirectory* aDir) {
  nsCString uri;
  aDir->GetURI(uri);
  return uri;
}

// Turns one header value into unprocessed entries. An empty value or a failed split gives no
// entries, not an error.
std::vector<nsMsgRecipient> Split(nsIMsgComposeFields* aFields, const nsString& aValue) {
  std::vector<nsMsgRecipient> out;
  if (aValue.empty()) return out;
  nsCOMPtr<nsIMsgRecipientArray> full, emails;
  // The value is split twice, first into full addresses and then into bare emails, and the results
  // are paired by index.
  if (NS_FAILED(aFields->SplitRecipients(aValue, PR_FALSE, getter_AddRefs(full))) ||
      NS_FAILED(aFields->SplitRecipients(aValue, PR_TRUE, getter_AddRefs(emails))) || !full || !emails)
    return out;
  PRInt32 count = 0, emailCount = 0;
  full->GetCount(&count);
  emails->GetCount(&emailCount);
  for (PRInt32 i = 0; i < count; ++i) {
    PRUnichar* f = nullptr;
    PRUnichar* e = nullptr;
    full->StringAt(i, &f);
    // Should the second array be shorter, the entry keeps its full address and gets an empty
    // email.
    if (i < emailCount) emails->StringAt(i, &e);
    nsMsgRecipient r;
    r.fullAddress = f ? U8(nsString(f)) : std::string();
    r.email = e ? U8(nsString(e)) : std::string();
    // StringAt hands over a copy, so both strings are released once converted.
    NS_Free(f);
    NS_Free(e);
    out.push_back(std::move(r));
  }
  return out;
}

std::string FullAddress(nsIMsgHeaderParser* aParser, const nsString& aName, const nsString& aEmail) {
  PRUnichar* full = nullptr;
  if (aParser) aParser->MakeFullAddress(aName.c_str(), aEmail.c_str(), &full);
  std::string out = full ? U8(nsString(full)) : std::string();
  NS_Free(full);
  if (out.empty()) out = U8(aName) + " <" + U8(aEmail) + ">";
  return out;
}

// A mailing list of one book with the text under which a recipient field would mention it.
struct nsMailListEntry {
  std::string fullName;
  nsCOMPtr<nsIAbDirectory> list;
};

std::vector<nsMailListEntry> MailLists(nsIAbDirectory* aDir, nsIMsgHeaderParser* aParser) {
  std::vector<nsMailListEntry> out;
  PRBool supports = PR_FALSE;
  // A book that does not support lists yields an empty result, so its recipients are looked up as
  // cards only.
  if (NS_FAILED(aDir->GetSupportsMailingLists(&supports)) || !supports) return out;
  nsCOMPtr<nsISimpleEnumerator> children;
  if (NS_FAILED(aDir->GetChildNodes(getter_AddRefs(children))) || !children) return out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbDirectory> child = do_QueryInterface(item);
    PRBool isList = PR_FALSE;
    if (!child || NS_FAILED(child->GetIsMailList(&isList)) || !isList) continue;
    nsString name, description;
    child->GetDirName(name);
    child->GetDescription(description);
    // A list without description is known by its name alone.
    std::string full = description.empty() ? U8(name) : FullAddress(aParser, name, description);
    out.push_back({full, child});
  }
  return out;
}

// The members of a list as recipients, in the list's order.
std::vector<nsMsgRecipient> Members(nsIAbDirectory* aList, nsIMsgHeaderParser* aParser) {
  std::vector<nsMsgRecipient> out;
  nsCOMPtr<nsIMutableArray> cards;
  if (NS_FAILED(aList->GetAddressLists(getter_AddRefs(cards))) || !cards) return out;
  uint32_t count = 0;
  cards->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIAbCard> card;
    // A card that cannot be read is skipped; the remaining members still count.
    if (NS_FAILED(cards->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(card))) || !card) continue;
    nsString name, email;
    card->GetDisplayName(name);
    PRBool nested = PR_FALSE;
    card->GetIsMailList(&nested);
    // For a nested list the notes take the place of the address. The full address then has the
    // form MailLists builds from name and description, so that the two can match.
    if (nested)
      card->GetNotes(email);
    else
      card->GetPrimaryEmail(email);
    nsMsgRecipient r;
    if (nested && email.empty())
      r.fullAddress = U8(name);
    else
      r.fullAddress = FullAddress(aParser, name, email);
    r.email = nested ? U8(name) : U8(email);
    uint32_t format = 0;
    card->GetPreferMailFormat(&format);
    r.format = int32_t(format);
    // A nested list is looked up again in the next round.
    r.processed = !nested;
    // A list has no format of its own; its members bring theirs once it is expanded.
    if (nested) r.format = nsMsgRecipientFormat::kUnknown;
    out.push_back(std::move(r));
  }
  return out;
}

// Uses the full addresses, so display names survive when the fields are written back.
std::string Join(const std::vector<nsMsgRecipient>& aList) {
  std::string out;
  for (const auto& r : aList) {
    if (!out.empty()) out += ",";
    out += r.fullAddress;
  }
  return out;
}

}  // namespace

std::vector<nsCOMPtr<nsIAbDirectory>> RecipientCheckBooks() {
  std::vector<nsCOMPtr<nsIAbDirectory>> books;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  if (!manager) return books;
  nsCOMPtr<nsIAbDirectory> root;
  if (NS_FAILED(manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root))) || !root)
    return books;
  // Walked in full first, since the order of asking differs from the order in the tree. It matters
  // because the first book with a matching card decides the format.
  std::vector<nsCOMPtr<nsIAbDirectory>> walked;
  Walk(root, 0, walked);
  nsCOMPtr<nsIAbDirectory> collected;
  for (auto& dir : walked) {
    std::string uri = URIOf(dir);
    if (uri == kPersonalBook)
      books.insert(books.begin(), dir);
    else if (uri == kCollectedBook)
      collected = dir;
    else
      books.push_back(dir);
  }
  // Held back until the end, so a collected address counts only if no other book knows it.
  if (collected) books.push_back(collected);
  return books;
}

int32_t DomainListFormat(const std::string& aDomain, const std::string& aPlainList, const std::string& aHTMLList) {
  // An empty search text would be found in any list, so it has to be turned away first.
  if (aDomain.empty()) return nsMsgRecipientFormat::kUnknown;
  std::string domain = Lower(aDomain);
  // The plain list is asked first, so a domain in both lists counts as plain.
  if (Lower(aPlainList).find(domain) != std::string::npos) return nsMsgRecipientFormat::kPlain;
  if (Lower(aHTMLList).find(domain) != std::string::npos) return nsMsgRecipientFormat::kHTML;
  return nsMsgRecipientFormat::kUnknown;
}

int32_t CollectRecipientResult(const std::vector<nsMsgRecipient>& aRecipients) {
  bool html = false, plain = false;
  for (const auto& r : aRecipients) {
    // One undecided recipient leaves the whole set undecided. Otherwise two HTML entries give 2,
    // HTML with plain gives 0, and an empty set gives 1.
    if (r.format == nsMsgRecipientFormat::kUnknown) return 0;
    if (r.format == nsMsgRecipientFormat::kHTML) html = true;
    if (r.format == nsMsgRecipientFormat::kPlain) plain = true;
  }
  if (html) return plain ? 0 : 2;
  return 1;
}

nsresult CheckAndPopulateRecipients(nsIMsgComposeFields* aFields, bool aExpandLists, std::string* aNonHTML,
                                    int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_ARG_POINTER(aFields);
  *aResult = 0;
  if (aNonHTML) aNonHTML->clear();
  nsString values[3];
  aFields->GetTo(values[0]);
  aFields->GetCc(values[1]);
  aFields->GetBcc(values[2]);
  std::vector<nsMsgRecipient> fields[3];
  for (int i = 0; i < 3; ++i) fields[i] = Split(aFields, values[i]);
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  // Shared by all books and all three fields, so a list expanded in To is not expanded again in
  // Cc.
  std::set<std::string> expanded;  // lists already expanded, by lower-case name

  // Lets the loop stop before opening further books once no entry is left to look up.
  auto allProcessed = [&] {
    for (auto& f : fields)
      for (auto& r : f)
        if (!r.processed) return false;
    return true;
  };
  for (auto& dir : RecipientCheckBooks()) {
    if (allProcessed()) break;
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(dir);
    nsCOMPtr<nsIAddrDatabase> db;
    // A directory server or a book that cannot open has nothing to say.
    if (!mdb || NS_FAILED(mdb->GetDatabase(getter_AddRefs(db))) || !db) continue;
    std::vector<nsMailListEntry> lists = MailLists(dir, parser);
    bool edited = false;
    for (auto& f : fields) {
      // Members of an expanded list are inserted after it and met in turn.
      for (size_t i = 0; i < f.size(); ++i) {
        if (f[i].processed) continue;
        // Found by full address, ignoring case. Lists are tried before cards, so an entry that
        // names a list is never looked up by email in this book.
        const nsMailListEntry* list = nullptr;
        for (const auto& l : lists)
          if (strcasecmp(l.fullName.c_str(), f[i].fullAddress.c_str()) == 0) list = &l;
        if (list) {
          // Without expansion the entry is settled here and keeps its unknown format. With
          // expansion, insert fails for a list already seen, which is what stops lists that
          // contain each other from growing forever.
          if (!aExpandLists || !expanded.insert(Lower(list->fullName)).second) {
            f[i].processed = true;
            if (aExpandLists) {
              // A list inside itself: its second mention goes.
              f.erase(f.begin() + std::ptrdiff_t(i));
              --i;
            }
            continue;
          }
          std::vector<nsMsgRecipient> members = Members(list->list, parser);
          f.erase(f.begin() + std::ptrdiff_t(i));
          f.insert(f.begin() + std::ptrdiff_t(i), members.begin(), members.end());
          // The index is unsigned: at 0 it wraps around and the loop's increment brings it back to
          // 0. If [list, bob] becomes [ann, joe, bob], ann is visited next.
          --i;  // the first member is looked at next
          continue;
        }
        nsCOMPtr<nsIAbCard> card;
        // No card in this book: the entry stays unprocessed and the next book gets its turn.
        if (NS_FAILED(db->GetCardFromAttribute(dir, "PrimaryEmail", f[i].email.c_str(), PR_FALSE,
                                               getter_AddRefs(card))) ||
            !card)
          continue;
        uint32_t format = 0;
        card->GetPreferMailFormat(&format);
        f[i].format = int32_t(format);
        // The first card found settles the entry even if its format is unknown; later books are
        // not asked, but the domain preferences still may decide.
        f[i].processed = true;
        uint32_t popularity = 0;
        card->GetPopularityIndex(&popularity);
        card->SetPopularityIndex(popularity + 1);
        // PR_FALSE asks for no notification. Only an accepted edit makes the close below commit.
        if (NS_SUCCEEDED(db->EditCard(card, PR_FALSE, dir))) edited = true;
      }
    }
    // One commit per book, whatever it found.
    nsresult rv = db->Close(edited ? PR_TRUE : PR_FALSE);
    // Gives up with aResult at 0 and the fields not yet rewritten; edits committed in earlier
    // books remain.
    if (NS_FAILED(rv)) return rv;
  }

  nsString plainDomains, htmlDomains;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  GetLocalizedUnicharPrefWithDefault(prefs, "mailnews.plaintext_domains", nsString(), plainDomains);
  GetLocalizedUnicharPrefWithDefault(prefs, "mailnews.html_domains", nsString(), htmlDomains);
  std::vector<nsMsgRecipient> all;
  for (auto& f : fields)
    for (auto& r : f) {
      // Only a gap is filled: a format taken from a card is never overruled by the domain
      // preferences.
      if (r.format == nsMsgRecipientFormat::kUnknown && (!plainDomains.empty() || !htmlDomains.empty())) {
        size_t at = r.email.find('@');
        if (at != std::string::npos)
          r.format = DomainListFormat(r.email.substr(at + 1), U8(plainDomains), U8(htmlDomains));
      }
      all.push_back(r);
    }
  *aResult = CollectRecipientResult(all);
  // Written only after every book has closed without error, so a failed check leaves the fields as
  // they were.
  if (aExpandLists) {
    if (!fields[0].empty()) aFields->SetTo(U16(Join(fields[0])));
    if (!fields[1].empty()) aFields->SetCc(U16(Join(fields[1])));
    if (!fields[2].empty()) aFields->SetBcc(U16(Join(fields[2])));
  }
  if (aNonHTML) {
    for (const auto& r : all) {
      // Undecided recipients are listed along with the plain-text ones, since only a definite wish
      // for HTML keeps an address out.
      if (r.format == nsMsgRecipientFormat::kHTML) continue;
      if (!aNonHTML->empty()) *aNonHTML += ",";
      *aNonHTML += r.email;
    }
  }
  return NS_OK;
}

namespace {

// The lengths must be equal as well, otherwise the name "b" would match "br" or "body". Case is
// ignored.
bool TagIs(const nsString& aTag, std::initializer_list<const char*> aNames) {
  for (const char* n : aNames)
    if (aTag.size() == strlen(n) && strncasecmp(U8(aTag).c_str(), n, aTag.size()) == 0) return true;
  return false;
}

bool ClassIsTxt(const nsIComposeEditorNode& aNode) {
  nsString cls;
  if (!aNode.GetAttribute("class", cls)) return false;
  std::string c = Lower(U8(cls));
  // The attribute value may still carry its opening quote, which would spoil the prefix test
  // below.
  if (!c.empty() && c[0] == '"') c.erase(0, 1);
  return c.compare(0, 8, "divo-txt") == 0;
}

// Rates one node by itself, without its children or parents; the caller combines the ratings. The
// order of tests matters, as the first match decides and unlisted tags fall through to kNo.
int32_t NodeLevel(const nsIComposeEditorNode& aNode, bool aConvertStructs) {
  using namespace nsMsgConvertible;
  if (aNode.IsText()) return kPlain;
  const nsString& tag = aNode.Tag();
  nsString value;
  if (TagIs(tag, {"br", "p", "pre", "tt", "html", "head", "title"})) return kPlain;
  if (TagIs(tag, {"ul", "ol", "li", "dl", "dt", "dd"})) return kYes;
  if (TagIs(tag, {"h1", "h2", "h3", "h4", "h5", "h6", "hr"})) return kAltering;
  // With the option off these tags match nothing further down and end at kNo.
  if (aConvertStructs && TagIs(tag, {"em", "strong", "code", "b", "i", "u"})) return kAltering;
  if (TagIs(tag, {"body"})) {
    if (aNode.GetAttribute("background", value)) return kNo;
    // Black text and a white background count as no styling. The checks return at once, so a
    // coloured text is rated before a "dir" attribute is looked at.
    if (aNode.GetAttribute("text", value) && !value.EqualsASCII("#000000")) return kAltering;
    if (aNode.GetAttribute("bgcolor", value) && strcasecmp(U8(value).c_str(), "#ffffff") != 0) return kAltering;
    if (aNode.GetAttribute("dir", value)) return kNo;
    return kPlain;
  }
  if (TagIs(tag, {"blockquote"})) {
    // A quotation marked "cite" loses nothing, with or without quotes around the value; other
    // block quotes are rated kYes.
    if (aNode.GetAttribute("type", value)) {
      std::string t = U8(value);
      t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
      if (strcasecmp(t.c_str(), "cite") == 0) return kPlain;
    }
    return kYes;
  }
  if (TagIs(tag, {"div", "span", "a"})) {
    if (ClassIsTxt(aNode)) return kPlain;
    if (TagIs(tag, {"a"})) {
      // A link whose visible text equals its target keeps all its information as text. Any other
      // link would lose the target or change the wording.
      if (aNode.GetAttribute("href", value) && aNode.FirstChildText() == value) return kPlain;
      return kAltering;
    }
    if (aNode.GetAttribute("style", value) && !value.empty()) return kNo;
    return kPlain;
  }
  return kNo;
}

}  // namespace

int32_t BodyConvertibleLevel(nsIComposeEditor* aEditor, bool aConvertStructs) {
  int32_t level = nsMsgConvertible::kPlain;
  // No editor means no body to lose anything, so the lowest level is returned.
  if (!aEditor) return level;
  aEditor->WalkNodes([&](const nsIComposeEditorNode& aNode) {
    level = std::max(level, NodeLevel(aNode, aConvertStructs));
    // False once kNo is reached: it is the highest level, so no further node could change the
    // result.
    return level < nsMsgConvertible::kNo;
  });
  return level;
}
