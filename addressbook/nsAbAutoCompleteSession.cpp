/*
 * Answers a recipient lookup with a list of matching address book entries, the most popular first.
 * OnStartLookup splits the typed text and then either narrows the previous results with
 * FilterPreviousResults or, when those can't be used, walks the books with SearchDirectoryTree.
 * Both paths decide with CardMatchesSearch and fill a Collected, which is sorted and handed to the
 * listener before the call returns. Each item carries an nsAbAutoCompleteParam with the card's
 * values, and this is what lets the next lookup narrow without reading cards.
 */
#include "nsAbAutoCompleteSession.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIMsgHeaderParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS1(nsAbAutoCompleteParam, nsISupports)
NS_IMPL_ISUPPORTS1(nsAbAutoCompleteSession, nsIAutoCompleteSession)

namespace {

const char kRootURI[] = "divo-abdirectory://";

std::u16string LowerKey(const nsAString& aText) {
  nsString lower;
  ToLowerCase(aText, lower);
  return std::u16string(lower.get(), lower.Length());
}

nsString FromChars(const PRUnichar* aText) {
  nsString out;
  if (aText) out.Assign(aText);
  return out;
}

// A person's address is usable when it has an "@" that is not its first
// character.
void DropBadAddress(nsString& aAddress) {
  int32_t at = aAddress.FindChar('@');
  // Covers both a missing "@" (-1) and a leading one (0). The emptied string is how
  // SearchDirectoryCards knows that the address is unusable.
  if (at <= 0) aAddress.Truncate();
}

}  // namespace

// The platform's case folding: ASCII letters only.
bool AbStartsWithIgnoringCase(const nsAString& aValue, const nsAString& aPrefix, size_t aLength) {
  // A zero length is refused because an empty prefix would otherwise match every value. The check
  // on aPrefix keeps the loop below within both strings.
  if (aLength == 0 || aValue.Length() < aLength || aPrefix.Length() < aLength) return false;
  for (size_t i = 0; i < aLength; i++) {
    char16_t a = aValue[i], b = aPrefix[i];
    if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
    if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

nsAbAutoCompleteSession::nsAbAutoCompleteSession() { mParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID); }

// Nothing to stop, since a lookup has already reported to its listener by the time OnStartLookup
// returns.
NS_IMETHODIMP nsAbAutoCompleteSession::OnStopLookup() { return NS_OK; }

NS_IMETHODIMP nsAbAutoCompleteSession::OnAutoComplete(const PRUnichar* aSearchString,
                                                      nsIAutoCompleteResults* aPreviousResults,
                                                      nsIAutoCompleteListener* aListener) {
  return OnStartLookup(aSearchString, aPreviousResults, aListener);
}

// Each path that returns NS_OK calls the listener exactly once; the error returns at the top don't
// call it at all. Status ignored means that no lookup took place, noMatch that one ran and found
// nothing.
NS_IMETHODIMP nsAbAutoCompleteSession::OnStartLookup(const PRUnichar* aSearchString,
                                                     nsIAutoCompleteResults* aPreviousResults,
                                                     nsIAutoCompleteListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!prefs) return NS_ERROR_FAILURE;
  nsString text = FromChars(aSearchString);
  if (text.IsEmpty()) {
    aListener->OnAutoComplete(nullptr, nsIAutoCompleteStatus::ignored);
    return NS_OK;
  }
  mCommentColumn = 0;
  // Read anew on each lookup. A failed read gives 0, which means no comments; only the value 1
  // turns them on.
  if (NS_FAILED(prefs->GetIntPref("mail.autoComplete.commentColumn", &mCommentColumn))) mCommentColumn = 0;
  // Text with a comma is not completed, as in "ann, bob", where it no longer stands for a single
  // name.
  if (text.FindChar(',') >= 0) {
    aListener->OnAutoComplete(nullptr, nsIAutoCompleteStatus::ignored);
    return NS_OK;
  }
  nsAbAutoCompleteSearchString search;
  search.fullString = text;
  // Split at the first space only: "ann lee smith" gives "ann" and "lee smith", and "ann " gives
  // "ann" and an empty second part.
  int32_t space = text.FindChar(' ');
  if (space >= 0) {
    search.hasSpace = true;
    search.firstPart = nsString(text.substr(0, size_t(space)));
    search.secondPart = nsString(text.substr(size_t(space) + 1));
  }
  nsCOMPtr<nsIAutoCompleteResults> results = do_CreateInstance(NS_AUTOCOMPLETERESULTS_CONTRACTID);
  if (!results) {
    aListener->OnAutoComplete(nullptr, nsIAutoCompleteStatus::failed);
    return NS_OK;
  }
  Collected collected;
  // Success with no entries left is a real answer and ends in noMatch; only a failure leads to the
  // search through the books.
  if (NS_FAILED(FilterPreviousResults(search, aPreviousResults, collected))) {
    collected = Collected();
    bool reached = false;
    SearchDirectoryTree(nsCString(kRootURI), search, collected, &reached);
    // No book was open to autocompletion, so the session reports that it ignored the text and not
    // that nothing matched.
    if (!reached) {
      aListener->OnAutoComplete(nullptr, nsIAutoCompleteStatus::ignored);
      return NS_OK;
    }
  }
  // Highest popularity first; among equals the earlier item first.
  std::vector<Entry*> order;
  // Holds pointers into collected.entries, so that vector must not grow or shrink until the items
  // have been handed over.
  order.reserve(collected.entries.size());
  for (Entry& e : collected.entries)
    if (!e.removed) order.push_back(&e);
  // The sort has to be stable to keep book order among equals: popularities 2, 5, 2 come out as 5,
  // then the first 2, then the second.
  std::stable_sort(order.begin(), order.end(),
                   [](const Entry* a, const Entry* b) { return a->popularity > b->popularity; });
  results->SetSearchString(text.get());
  // -1 stands for no default and stays when the list is empty; with items, index 0 is chosen
  // below, the most popular one.
  results->SetDefaultItemIndex(-1);
  nsCOMPtr<nsISupportsArray> items;
  uint32_t count = 0;
  if (NS_FAILED(results->GetItems(getter_AddRefs(items))) || !items) {
    aListener->OnAutoComplete(results, nsIAutoCompleteStatus::failed);
    return NS_OK;
  }
  for (Entry* e : order) items->AppendElement(e->item);
  if (NS_FAILED(items->Count(&count))) {
    aListener->OnAutoComplete(results, nsIAutoCompleteStatus::failed);
    return NS_OK;
  }
  if (count > 0) {
    results->SetDefaultItemIndex(0);
    aListener->OnAutoComplete(results, nsIAutoCompleteStatus::matchFound);
  } else {
    aListener->OnAutoComplete(results, nsIAutoCompleteStatus::noMatch);
  }
  return NS_OK;
}

// Narrows the previous results to those that still match. Failure means they can't be used and the
// caller must search the books; it is returned before anything is added to aOut or any item is
// changed.
nsresult nsAbAutoCompleteSession::FilterPreviousResults(const nsAbAutoCompleteSearchString& aSearch,
                                                        nsIAutoCompleteResults* aPrevious, Collected& aOut) {
  if (!aPrevious) return NS_ERROR_FAILURE;
  PRUnichar* prevText = nullptr;
  if (NS_FAILED(aPrevious->GetSearchString(&prevText)) || !prevText) return NS_ERROR_FAILURE;
  nsString previous(prevText);
  NS_Free(prevText);
  if (previous.IsEmpty()) return NS_ERROR_FAILURE;
  // Only a longer or equal text may narrow. After "an" the text "ann" can only lose matches, but
  // going back from "ann" to "an" needs cards that the old results never held.
  if (aSearch.fullString.Length() < previous.Length() ||
      !AbStartsWithIgnoringCase(aSearch.fullString, previous, previous.Length()))
    return NS_ERROR_FAILURE;
  nsCOMPtr<nsISupportsArray> items;
  uint32_t count = 0;
  if (NS_FAILED(aPrevious->GetItems(getter_AddRefs(items))) || !items || NS_FAILED(items->Count(&count)) ||
      count == 0)
    return NS_ERROR_FAILURE;
  struct Previous {
    nsCOMPtr<nsIAutoCompleteItem> item;
    nsCOMPtr<nsISupports> param;
  };
  std::vector<Previous> previousItems;
  previousItems.reserve(count);
  // A first pass checks that every item has its param before the second changes any comment, so a
  // rejected list is left as it was.
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIAutoCompleteItem> item;
    items->QueryElementAt(i, NS_GET_IID(nsIAutoCompleteItem), getter_AddRefs(item));
    nsCOMPtr<nsISupports> param;
    if (!item || NS_FAILED(item->GetParam(getter_AddRefs(param))) || !param) return NS_ERROR_FAILURE;
    previousItems.push_back({item, param});
  }
  for (const Previous& prev : previousItems) {
    // Only this session makes these items, so the param is ours.
    auto* p = static_cast<nsAbAutoCompleteParam*>(prev.param.get());
    if (!CardMatchesSearch(aSearch, p->mNickName, p->mDisplayName, p->mFirstName, p->mLastName, p->mEmailAddress))
      continue;
    // The item of a match is the one it was: its values, and so its value
    // text, are those stored in its param, and the previous results held
    // no duplicates, so none can arise. Only the comment follows the
    // preference read now.
    prev.item->SetComment(mCommentColumn == 1 ? p->mDirName.get() : nullptr);
    aOut.entries.push_back({prev.item, p->mPopularityIndex, false});
  }
  return NS_OK;
}

// Walks the tree depth first, a book before its children. aReached is set once a book open to
// autocompletion has been searched, whether or not it had a match.
nsresult nsAbAutoCompleteSession::SearchDirectoryTree(const nsACString& aURI,
                                                      const nsAbAutoCompleteSearchString& aSearch, Collected& aOut,
                                                      bool* aReached) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (!rdf) return NS_ERROR_FAILURE;
  // The books are walked in the root's order with a stack of our own.
  std::vector<nsCOMPtr<nsIAbDirectory>> pending;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aURI, getter_AddRefs(resource));
  nsCOMPtr<nsIAbDirectory> root = do_QueryInterface(resource);
  if (!root) return NS_ERROR_FAILURE;
  pending.push_back(root);
  while (!pending.empty()) {
    nsCOMPtr<nsIAbDirectory> dir = pending.back();
    pending.pop_back();
    nsCString uri;
    dir->GetURI(uri);
    bool isRoot = uri.Equals(kRootURI);
    // The root only groups books, so its own cards are not searched and it does not count as
    // reached.
    if (!isRoot) {
      PRBool use = PR_FALSE;
      // Leaving here also skips the children, so a book closed to autocompletion hides everything
      // below it.
      if (NS_FAILED(dir->UseForAutocomplete(nsCString(), &use)) || !use) continue;
      SearchDirectoryCards(dir, aSearch, aOut);
      *aReached = true;
    }
    nsCOMPtr<nsISimpleEnumerator> children;
    if (NS_FAILED(dir->GetChildNodes(getter_AddRefs(children))) || !children) continue;
    std::vector<nsCOMPtr<nsIAbDirectory>> kids;
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIAbDirectory> kid = do_QueryInterface(item);
      if (kid) kids.push_back(kid);
    }
    // Pushed in reverse because the stack hands out the last one first: for children A and B, B
    // goes in before A, and A with all its children is searched before B.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.push_back(*k);
  }
  return NS_OK;
}

// Offers each card once per usable address. A card with an unreadable field is skipped whole, and
// the loop goes on with the next one.
void nsAbAutoCompleteSession::SearchDirectoryCards(nsIAbDirectory* aDirectory,
                                                   const nsAbAutoCompleteSearchString& aSearch, Collected& aOut) {
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (NS_FAILED(aDirectory->GetChildCards(getter_AddRefs(cards))) || !cards) return;
  nsString dirName;
  bool haveDirName = NS_SUCCEEDED(aDirectory->GetDirName(dirName));
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cards->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    if (!card) continue;
    PRBool isList = PR_FALSE;
    if (NS_FAILED(card->GetIsMailList(&isList))) continue;
    nsString notes, primary, second, display, first, last, nick;
    if (isList) {
      // A mailing list has no address of its own. Its notes are read instead, because
      // AddResultItem uses them as the address.
      if (NS_FAILED(card->GetNotes(notes))) continue;
    } else {
      if (NS_FAILED(card->GetPrimaryEmail(primary)) || NS_FAILED(card->GetSecondEmail(second))) continue;
      DropBadAddress(primary);
      DropBadAddress(second);
      // A person with no usable address can't be a recipient, however well the name matches.
      if (primary.IsEmpty() && second.IsEmpty()) continue;
    }
    uint32_t popularity = 0;
    if (NS_FAILED(card->GetDisplayName(display)) || NS_FAILED(card->GetFirstName(first)) ||
        NS_FAILED(card->GetLastName(last)) || NS_FAILED(card->GetNickName(nick)) ||
        NS_FAILED(card->GetPopularityIndex(&popularity)))
      continue;
    // A person yields up to two items. A match on a name brings in both addresses, while a match
    // on an address brings in only that one.
    nsString addresses[2];
    int n = 0;
    if (isList) {
      PRUnichar* full = nullptr;
      // A list is matched by the full address built from its display name used twice. Without a
      // parser n stays 0 and the list is not offered.
      if (mParser) mParser->MakeFullAddress(display.get(), display.get(), &full);
      if (full) addresses[n++].Assign(full);
      NS_Free(full);
    } else {
      if (!primary.IsEmpty()) addresses[n++] = primary;
      if (!second.IsEmpty()) addresses[n++] = second;
    }
    for (int i = 0; i < n; i++) {
      if (!CardMatchesSearch(aSearch, nick, display, first, last, addresses[i])) continue;
      nsString comment;
      if (mCommentColumn == 1) {
        // When comments show the book name, a book whose name can't be read gives no items.
        if (!haveDirName) continue;
        comment = dirName;
      }
      AddResultItem(nick, display, first, last, addresses[i], notes, comment, popularity, isList, aOut);
    }
  }
}

// Matches when any one field starts with the whole text, or when the two parts start the first and
// last name in either order. "le an" finds Ann Lee through the second rule, although no single
// field starts with it.
bool nsAbAutoCompleteSession::CardMatchesSearch(const nsAbAutoCompleteSearchString& aSearch, const nsString& aNick,
                                                const nsString& aDisplay, const nsString& aFirst,
                                                const nsString& aLast, const nsString& aEmail) {
  // A trailing space is ignored: "ann " is searched as "ann". With a leading space the first part
  // is empty, so the full text is used, space included.
  const nsString& single =
      aSearch.hasSpace && !aSearch.firstPart.IsEmpty() && aSearch.secondPart.IsEmpty() ? aSearch.firstPart
                                                                                      : aSearch.fullString;
  size_t n = single.Length();
  if (AbStartsWithIgnoringCase(aNick, single, n) || AbStartsWithIgnoringCase(aDisplay, single, n) ||
      AbStartsWithIgnoringCase(aFirst, single, n) || AbStartsWithIgnoringCase(aLast, single, n) ||
      AbStartsWithIgnoringCase(aEmail, single, n))
    return true;
  // Both parts are needed from here on; they are empty when the text has no space.
  if (aSearch.firstPart.IsEmpty() || aSearch.secondPart.IsEmpty()) return false;
  size_t a = aSearch.firstPart.Length(), b = aSearch.secondPart.Length();
  return (AbStartsWithIgnoringCase(aFirst, aSearch.firstPart, a) &&
          AbStartsWithIgnoringCase(aLast, aSearch.secondPart, b)) ||
         (AbStartsWithIgnoringCase(aLast, aSearch.firstPart, a) &&
          AbStartsWithIgnoringCase(aFirst, aSearch.secondPart, b));
}

// Builds the value shown and inserted for one match and adds it to aOut unless an equal value with
// the same or higher popularity is there already.
void nsAbAutoCompleteSession::AddResultItem(const nsString& aNick, const nsString& aDisplay, const nsString& aFirst,
                                            const nsString& aLast, const nsString& aEmail, const nsString& aNotes,
                                            const nsString& aComment, uint32_t aPopularity, bool aIsMailList,
                                            Collected& aOut) {
  // A list without notes falls back to its display name. For lists aEmail serves matching only and
  // never becomes the address.
  const nsString& address = aIsMailList ? (aNotes.IsEmpty() ? aDisplay : aNotes) : aEmail;
  nsString value;
  PRUnichar* full = nullptr;
  if (mParser) mParser->MakeFullAddress(aDisplay.get(), address.get(), &full);
  if (full && *full) {
    value.Assign(full);
  } else if (!address.IsEmpty()) {
    value = aDisplay;
    value.AppendLiteral(" <");
    value.Append(address);
    value.AppendLiteral(">");
  }
  NS_Free(full);
  if (value.IsEmpty()) return;
  // A recipient is one header line: controls from a card become blanks.
  for (uint32_t i = 0; i < value.Length(); i++)
    if (value[i] < 0x20 || value[i] == 0x7F) value[i] = u' ';
  // Taken after the controls are replaced, so that the key belongs to the value actually stored.
  std::u16string key = LowerKey(value);
  auto found = aOut.byValue.find(key);
  if (found != aOut.byValue.end()) {
    Entry& old = aOut.entries[found->second];
    // With 3 stored, a new 3 is dropped and the earlier item stays, while a new 5 takes its place.
    if (aPopularity <= old.popularity) return;
    // The old entry is marked and not erased, because byValue holds indexes into entries and
    // erasing would shift those behind it. OnStartLookup leaves marked entries out.
    old.removed = true;
    old.item = nullptr;
  }
  nsCOMPtr<nsIAutoCompleteItem> item = do_CreateInstance(NS_AUTOCOMPLETEITEM_CONTRACTID);
  if (!item) return;
  // The param repeats the card's values so that FilterPreviousResults can test the item against a
  // longer text.
  nsRefPtr<nsAbAutoCompleteParam> param = new nsAbAutoCompleteParam();
  param->mNickName = aNick;
  param->mDisplayName = aDisplay;
  param->mFirstName = aFirst;
  param->mLastName = aLast;
  param->mEmailAddress = aEmail;
  param->mNotes = aNotes;
  param->mDirName = aComment;
  param->mPopularityIndex = aPopularity;
  param->mIsMailList = aIsMailList;
  item->SetParam(param);
  if (mCommentColumn == 1) item->SetComment(aComment.get());
  item->SetClassName("local-abook");
  item->SetValue(value);
  // The size before push_back is the index the new entry gets; for a replaced value this also
  // points the key away from the marked entry.
  aOut.byValue[key] = aOut.entries.size();
  aOut.entries.push_back({item, aPopularity, false});
}
