/*
 * Shows the cards of one directory as rows of a tree, ordered by collation keys. Attach loads the
 * cards into mCards, where the index is the row number, and has Sort put them in order. From then
 * on, notices from the address book manager insert, remove or move single rows, and a change of
 * the name format preference leads to Refresh. The tree's selection knows only row numbers, so
 * code that reorders rows has to carry the selection along. Attach registers the view as listener
 * and observer when needed, and Detach undoes that.
 */
#include "nsAbView.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

static const char kNameFormatPref[] = "mail.addr_book.lastnamefirst";
static const char kAutoGenerationPref[] = "mail.addr_book.displayName.autoGeneration";
static const char kDisplayLastFirstPref[] = "mail.addr_book.displayName.lastnamefirst";
static const char kBundleURL[] = "chrome://messenger/locale/addressbook/addressBook.properties";

NS_IMPL_ISUPPORTS(nsAbView, nsIAbView, nsITreeView, nsIAbListener, nsIObserver)

namespace {

// Only the first letter is tested, so any column ID that starts with "G" is treated as the
// generated name.
bool IsGenerated(const nsAString& aColumn) { return !aColumn.empty() && aColumn[0] == u'G'; }
bool IsPhonetic(const nsAString& aColumn) { return aColumn.size() >= 2 && aColumn[0] == u'_' && aColumn[1] == u'P'; }
// Matches "PrimaryEmail" by its first two letters; CompareEntries uses this to choose the leading
// key.
bool SortsByEmail(const nsAString& aColumn) {
  return aColumn.size() >= 2 && aColumn[0] == u'P' && aColumn[1] == u'r';
}

// A null column gives an empty ID, which matches none of the prefix tests above.
nsString ColumnId(nsITreeColumn* aCol) {
  nsString id;
  if (aCol) aCol->GetId(id);
  return id;
}

}  // namespace

// NS_NewAtom returns a reference that is already counted; dont_AddRef takes it over without
// counting it twice.
nsAbView::nsAbView() { mMailListAtom = dont_AddRef(NS_NewAtom("MailList")); }

nsAbView::~nsAbView() {
  if (mInitialized) Detach();
  mCards.clear();
}

nsresult nsAbView::Initialize() {
  // Set before the first step that can fail, so that Detach still undoes a registration made
  // before a later step went wrong.
  mInitialized = true;
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = manager->AddAddressBookListener(this, kAbListenerAll);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // PR_FALSE asks for a strong reference: the preference service keeps the view alive until Detach
  // removes the observer.
  rv = prefs->AddObserver(kNameFormatPref, this, PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  // Detach leaves the bundle in place, so a view that is attached again reuses it.
  if (!mBundle) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = bundles->CreateBundle(kBundleURL, getter_AddRefs(mBundle));
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIPrefBranch> branch = do_QueryInterface(prefs);
  // The format has to be known before the first sort, because generated names, and so their keys,
  // depend on it.
  return branch->GetIntPref(kNameFormatPref, &mGeneratedNameFormat);
}

// Replaces whatever the view showed before. The new client is stored only after loading and
// sorting, so it hears nothing of the steps in between and then gets one row count. The column
// really used goes back in aSortColumnUsed, as it can differ from the one asked for.
NS_IMETHODIMP nsAbView::Attach(nsIAbDirectory* aDirectory, nsIAbViewNotify* aClient, const PRUnichar* aSortColumn,
                               const PRUnichar* aSortDirection, nsAString& aSortColumnUsed) {
  nsresult rv;
  if (!mInitialized) {
    rv = Initialize();
    if (NS_FAILED(rv)) return rv;
  }
  // Cleared first, so that selection changes caused below cannot reach the old client through
  // SelectionChanged.
  mAbViewListener = nullptr;
  if (mTree) {
    if (mTreeSelection) mTreeSelection->ClearSelection();
    mTree->SetView(nullptr);
  }
  RemoveAllEntries();
  mDirectory = aDirectory;
  if (!mDirectory) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsISimpleEnumerator> cards;
  rv = mDirectory->GetChildCards(getter_AddRefs(cards));
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_FALSE;
  while (cards && NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    rv = cards->GetNext(getter_AddRefs(item));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    // Items that are not cards are dropped without an error. The keys start empty because they
    // depend on the sort column, which is settled further down.
    if (card) mCards.push_back(Entry{card, {}, {}});
  }
  nsString column(aSortColumn ? aSortColumn : u"GeneratedName");
  // The first card serves as a probe: if its value for the column cannot be read, GeneratedName is
  // used instead. An empty directory offers nothing to probe, so the column is taken as given.
  if (!column.EqualsLiteral("GeneratedName") && !mCards.empty()) {
    nsString value;
    if (NS_FAILED(GetCardValue(mCards[0].card, column, value))) column.AssignLiteral("GeneratedName");
  }
  rv = Sort(column.get(), aSortDirection);
  if (NS_FAILED(rv)) return rv;
  mAbViewListener = aClient;
  if (mAbViewListener && !mSuppressCountChange) mAbViewListener->OnRowCountChanged(int32_t(mCards.size()));
  aSortColumnUsed = column;
  return NS_OK;
}

// Drops the directory and the client and undoes what Initialize registered. The flag is cleared
// before that, so a second call removes nothing twice. The rows stay in mCards until the next
// Attach or the destructor.
NS_IMETHODIMP nsAbView::Detach() {
  mDirectory = nullptr;
  mAbViewListener = nullptr;
  if (mInitialized) {
    mInitialized = false;
    nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->RemoveObserver(kNameFormatPref, this);
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
    if (manager) manager->RemoveAddressBookListener(this);
  }
  return NS_OK;
}

void nsAbView::RemoveAllEntries() {
  // Goes from the last row to the first, so each number given to the tree is the row's true place
  // at that moment: three rows are reported as 2, 1, 0.
  for (int32_t row = int32_t(mCards.size()) - 1; row >= 0; row--) {
    mCards.erase(mCards.begin() + row);
    if (mTree) mTree->RowCountChanged(row, -1);
  }
}

// Made on first use and then kept, since raw keys can be compared only if they come from the same
// collation.
nsresult nsAbView::EnsureCollation() {
  if (mCollation) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsICollationFactory> factory = do_CreateInstance(NS_COLLATIONFACTORY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return factory->CreateCollation(nullptr, getter_AddRefs(mCollation));
}

// Turns text into a raw sort key that ignores case, so "smith" and "Smith" sort as equal. The
// collation allocates the buffer, hence the copy and the NS_Free. If it returns no buffer, the key
// stays empty.
nsresult nsAbView::MakeKey(const nsAString& aText, std::vector<uint8_t>& aKey) {
  aKey.clear();
  nsresult rv = EnsureCollation();
  if (NS_FAILED(rv)) return rv;
  uint8_t* key = nullptr;
  uint32_t length = 0;
  rv = mCollation->AllocateRawSortKey(nsICollation::kCollationCaseInSensitive, aText, &key, &length);
  if (NS_FAILED(rv)) return rv;
  if (key) aKey.assign(key, key + length);
  NS_Free(key);
  return NS_OK;
}

// Gives the text for both cells and sort keys, so rows are ordered by what they show unless a
// column handler supplies the cell. Generated and phonetic names are computed; any other column ID
// is used directly as the card's key and so has to be ASCII.
nsresult nsAbView::GetCardValue(nsIAbCard* aCard, const nsAString& aColumn, nsAString& aValue) {
  NS_ENSURE_ARG_POINTER(aCard);
  aValue.clear();
  if (IsGenerated(aColumn)) return aCard->GenerateName(mGeneratedNameFormat, mBundle, aValue);
  if (IsPhonetic(aColumn)) return aCard->GeneratePhoneticName(PR_TRUE, aValue);
  PRUnichar* value = nullptr;
  nsresult rv = aCard->GetCardValue(NS_LossyConvertUTF16toASCII(aColumn).get(), &value);
  if (NS_SUCCEEDED(rv) && value) aValue.Assign(value);
  NS_Free(value);
  return rv;
}

// The primary key comes from the column's text, the secondary from the email. The primary key is
// valid for one column only, so entries that are compared must have been built for the same one.
nsresult nsAbView::BuildKeys(Entry& aEntry, const nsAString& aColumn) {
  nsString text;
  nsresult rv = GetCardValue(aEntry.card, aColumn, text);
  if (NS_FAILED(rv)) return rv;
  rv = MakeKey(text, aEntry.primaryKey);
  if (NS_FAILED(rv)) return rv;
  nsString email;
  rv = aEntry.card->GetPrimaryEmail(email);
  if (NS_FAILED(rv)) return rv;
  return MakeKey(email, aEntry.secondaryKey);
}

// Without a collation, or when the comparison fails, the keys count as equal.
int32_t nsAbView::CompareKeys(const std::vector<uint8_t>& aA, const std::vector<uint8_t>& aB) {
  if (!mCollation) return 0;
  int32_t result = 0;
  if (NS_FAILED(mCollation->CompareRawSortKey(aA.data(), uint32_t(aA.size()), aB.data(), uint32_t(aB.size()),
                                              &result)))
    return 0;
  return result;
}

// The second key decides only when the first one ties: two cards with the same name are ordered by
// email. Descending negates the final result, so the order within such a tie is turned round as
// well.
int32_t nsAbView::CompareEntries(const Entry& aA, const Entry& aB, const nsAString& aColumn, bool aDescending) {
  int32_t result;
  if (SortsByEmail(aColumn)) {
    result = CompareKeys(aA.secondaryKey, aB.secondaryKey);
    if (!result) result = CompareKeys(aA.primaryKey, aB.primaryKey);
  } else {
    result = CompareKeys(aA.primaryKey, aB.primaryKey);
    if (!result) result = CompareKeys(aA.secondaryKey, aB.secondaryKey);
  }
  return aDescending ? -result : result;
}

NS_IMETHODIMP nsAbView::Sort(const PRUnichar* aSortColumn, const PRUnichar* aSortDirection) {
  // A null column means GeneratedName and a null direction means ascending.
  nsString column(aSortColumn ? aSortColumn : u"GeneratedName");
  nsString direction(aSortDirection ? aSortDirection : u"ascending");
  if (column == mSortColumn && direction != mSortDirection) {
    std::reverse(mCards.begin(), mCards.end());
    mSortDirection = direction;
    if (mTree) mTree->Invalidate();
    return NS_OK;
  }
  // All keys are built before any row moves, so a failure here leaves the row order as it was.
  for (Entry& entry : mCards) {
    nsresult rv = BuildKeys(entry, column);
    if (NS_FAILED(rv)) return rv;
  }
  // The selection holds row numbers, which the sort makes meaningless. The selected cards and the
  // current one are therefore remembered now and looked up again afterwards.
  std::vector<nsCOMPtr<nsIAbCard>> selected = GetSelectedCards();
  nsCOMPtr<nsIAbCard> current;
  int32_t currentRow = -1;
  if (mTreeSelection && NS_SUCCEEDED(mTreeSelection->GetCurrentIndex(&currentRow)) && currentRow >= 0 &&
      size_t(currentRow) < mCards.size())
    current = mCards[size_t(currentRow)].card;
  bool descending = direction.EqualsLiteral("descending");
  // Testing for < 0 gives false for equal entries both ways round, as std::sort requires. The sort
  // is not stable, so entries that tie on both keys may end up in either order.
  std::sort(mCards.begin(), mCards.end(), [&](const Entry& a, const Entry& b) {
    return CompareEntries(a, b, column, descending) < 0;
  });
  if (!selected.empty() && mTreeSelection) {
    mTreeSelection->ClearSelection();
    for (nsIAbCard* card : selected) {
      int32_t row = FindIndexForCard(card);
      // PR_TRUE adds the row to the selection; without it each round would replace the row
      // selected before.
      if (row >= 0) mTreeSelection->RangedSelect(row, row, PR_TRUE);
    }
    int32_t row = current ? FindIndexForCard(current) : -1;
    if (row >= 0) {
      mTreeSelection->SetCurrentIndex(row);
      if (mTree) mTree->EnsureRowIsVisible(row);
    }
  }
  // Recorded only after the sort, so an early failure keeps the old column and direction.
  mSortColumn = column;
  mSortDirection = direction;
  if (mTree) mTree->Invalidate();
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetSortColumnId(nsAString& aColumn) {
  aColumn = mSortColumn;
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetSortOrder(nsAString& aDirection) {
  aDirection = mSortDirection;
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetViewedDirectory(nsIAbDirectory** aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  // With no directory attached this hands back null and still succeeds.
  NS_IF_ADDREF(*aDirectory = mDirectory);
  return NS_OK;
}

// A negative row is an error, but a row past the end gives a null card with NS_OK, so callers have
// to check the card too.
NS_IMETHODIMP nsAbView::GetCardAt(int32_t aRow, nsIAbCard** aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  *aCard = nullptr;
  if (aRow < 0) return NS_ERROR_UNEXPECTED;
  if (size_t(aRow) >= mCards.size()) return NS_OK;
  NS_ADDREF(*aCard = mCards[size_t(aRow)].card);
  return NS_OK;
}

NS_IMETHODIMP nsAbView::SelectAllRows() {
  if (mTree && mTreeSelection) {
    mTreeSelection->SelectAll();
    mTree->Invalidate();
  }
  return NS_OK;
}

// Turns the tree's ranges into cards. A range includes both ends and is clipped to the rows that
// exist: with 5 cards, the range 3 to 9 gives rows 3 and 4. The result holds references, so it
// stays usable while rows move or disappear. No selection, or a failed range count, gives an empty
// list.
std::vector<nsCOMPtr<nsIAbCard>> nsAbView::GetSelectedCards() {
  std::vector<nsCOMPtr<nsIAbCard>> cards;
  if (!mTreeSelection) return cards;
  int32_t ranges = 0;
  if (NS_FAILED(mTreeSelection->GetRangeCount(&ranges))) return cards;
  for (int32_t i = 0; i < ranges; i++) {
    int32_t start = 0, end = -1;
    if (NS_FAILED(mTreeSelection->GetRangeAt(i, &start, &end))) break;
    for (int32_t row = std::max(start, 0); row <= end && size_t(row) < mCards.size(); row++)
      cards.push_back(mCards[size_t(row)].card);
  }
  return cards;
}

NS_IMETHODIMP nsAbView::DeleteSelection() {
  if (!mDirectory) return NS_ERROR_UNEXPECTED;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (nsIAbCard* card : GetSelectedCards()) array->AppendElement(card, PR_FALSE);
  // mCards is not touched here; rows leave it through OnItemRemoved when the removals are
  // reported.
  return mDirectory->DeleteCards(array);
}

// Swaps first and last name on each selected card, and the phonetic names likewise. If display
// names are generated automatically, one that still has the generated form is rebuilt for the new
// order; one that differs from it is kept.
NS_IMETHODIMP nsAbView::SwapNamesOfSelection() {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool generate = PR_FALSE;
  rv = prefs->GetBoolPref(kAutoGenerationPref, &generate);
  if (NS_FAILED(rv)) return rv;
  bool lastFirst = false;
  nsCOMPtr<nsIStringBundle> bundle;
  if (generate) {
    nsCOMPtr<nsIPrefLocalizedString> localized;
    rv = prefs->GetComplexValue(kDisplayLastFirstPref, NS_GET_IID(nsIPrefLocalizedString),
                                getter_AddRefs(localized));
    if (NS_FAILED(rv)) return rv;
    PRUnichar* value = nullptr;
    rv = localized->ToString(&value);
    if (NS_FAILED(rv)) return rv;
    // This preference is a localized string, not a boolean, so it is compared as text; anything
    // but "true" means first name first.
    lastFirst = value && nsString(value).EqualsLiteral("true");
    NS_Free(value);
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = bundles->CreateBundle(kBundleURL, getter_AddRefs(bundle));
    if (NS_FAILED(rv)) return rv;
  }
  // Needs the bundle, which is loaded only when generate is set, so calls have to stay behind that
  // check.
  auto format = [&](const nsString& a, const nsString& b, nsString& out) -> nsresult {
    const PRUnichar* params[2] = {a.get(), b.get()};
    PRUnichar* text = nullptr;
    nsresult frv = bundle->FormatStringFromName(lastFirst ? u"lastFirstFormat" : u"firstLastFormat", params, 2,
                                                &text);
    if (NS_SUCCEEDED(frv)) out.Assign(text ? text : u"");
    NS_Free(text);
    return frv;
  };
  for (nsIAbCard* card : GetSelectedCards()) {
    nsString first, last;
    card->GetFirstName(first);
    card->GetLastName(last);
    // With both names empty the whole card is skipped, its phonetic names included.
    if (first.IsEmpty() && last.IsEmpty()) continue;
    card->SetFirstName(last);
    card->SetLastName(first);
    if (generate && !first.IsEmpty() && !last.IsEmpty()) {
      nsString oldForm, newForm, display;
      // first and last still hold the names from before the swap. In last-first mode oldForm is
      // the present generated name and newForm the next one; in first-last mode the roles are
      // reversed. With first "A" and last "B" in first-last mode, a display name equal to the
      // format of (A, B) is replaced by the format of (B, A).
      rv = format(last, first, oldForm);
      if (NS_FAILED(rv)) return rv;
      rv = format(first, last, newForm);
      if (NS_FAILED(rv)) return rv;
      card->GetDisplayName(display);
      if (lastFirst) {
        if (display == oldForm) card->SetDisplayName(newForm);
      } else if (display == newForm) {
        card->SetDisplayName(oldForm);
      }
    }
    nsString phoneticFirst, phoneticLast;
    card->GetPhoneticFirstName(phoneticFirst);
    card->GetPhoneticLastName(phoneticLast);
    if (!phoneticFirst.IsEmpty() || !phoneticLast.IsEmpty()) {
      card->SetPhoneticFirstName(phoneticLast);
      card->SetPhoneticLastName(phoneticFirst);
    }
  }
  return Refresh();
}

// Collects the emails of the selected cards, with a mailing list standing for its members. Empty
// emails are left out, but duplicates stay: a card selected together with a list that contains it
// appears twice. Members are not expanded any further.
NS_IMETHODIMP nsAbView::GetSelectionAddresses(nsIArray** aAddresses) {
  NS_ENSURE_ARG_POINTER(aAddresses);
  *aAddresses = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> addresses = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  auto append = [&](const nsString& aEmail) -> nsresult {
    if (aEmail.IsEmpty()) return NS_OK;
    nsresult arv;
    nsCOMPtr<nsISupportsString> text = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &arv);
    if (NS_FAILED(arv)) return arv;
    text->SetData(aEmail);
    return addresses->AppendElement(text, PR_FALSE);
  };
  for (nsIAbCard* card : GetSelectedCards()) {
    PRBool isList = PR_FALSE;
    card->GetIsMailList(&isList);
    if (!isList) {
      nsString email;
      card->GetPrimaryEmail(email);
      rv = append(email);
      if (NS_FAILED(rv)) return rv;
      continue;
    }
    char* listURI = nullptr;
    rv = card->GetMailListURI(&listURI);
    if (NS_FAILED(rv)) return rv;
    nsCString uri(listURI ? listURI : "");
    NS_Free(listURI);
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbDirectory> list;
    // A list's card carries only a URI, so the directory behind it is needed to reach the members.
    // Failure to get it ends the whole call with a null result, whereas a single unreadable member
    // is just skipped.
    rv = manager->GetDirectory(uri, getter_AddRefs(list));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMutableArray> members;
    rv = list->GetAddressLists(getter_AddRefs(members));
    if (NS_FAILED(rv)) return rv;
    uint32_t count = 0;
    if (members) members->GetLength(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIAbCard> member;
      if (NS_FAILED(members->QueryElementAt(i, NS_GET_IID(nsIAbCard), getter_AddRefs(member))) || !member)
        continue;
      nsString email;
      member->GetPrimaryEmail(email);
      rv = append(email);
      if (NS_FAILED(rv)) return rv;
    }
  }
  NS_ADDREF(*aAddresses = addresses);
  return NS_OK;
}

NS_IMETHODIMP nsAbView::SetColumnHandler(const nsAString& aColumn, nsIAbColumnHandler* aHandler) {
  NS_ENSURE_ARG_POINTER(aHandler);
  // A second handler for the same column replaces the first.
  mColumnHandlers[aColumn] = aHandler;
  return NS_OK;
}

NS_IMETHODIMP nsAbView::DropColumnHandler(const nsAString& aColumn) {
  // erase returns the number of entries removed, so dropping a column that has no handler reports
  // failure.
  return mColumnHandlers.erase(aColumn) ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsAbView::FindColumnHandler(const nsAString& aColumn, nsIAbColumnHandler** aHandler) {
  NS_ENSURE_ARG_POINTER(aHandler);
  *aHandler = nullptr;
  auto found = mColumnHandlers.find(aColumn);
  if (found == mColumnHandlers.end()) return NS_ERROR_FAILURE;
  NS_ADDREF(*aHandler = found->second);
  return NS_OK;
}

// Sorts again only if the view is ordered by one of the three columns named here. Otherwise the
// rows keep their places and are repainted, and the client is told as if the selection had
// changed.
nsresult nsAbView::Refresh() {
  if (mSortColumn.EqualsLiteral("GeneratedName") || mSortColumn.EqualsLiteral("PrimaryEmail") ||
      mSortColumn.EqualsLiteral("_PhoneticName")) {
    // The same column and direction: a full re-sort with new keys.
    nsString column = mSortColumn, direction = mSortDirection;
    return Sort(column.get(), direction.get());
  }
  if (mTree) mTree->Invalidate();
  return SelectionChanged();
}

void nsAbView::NotifyRowCount() {
  if (mAbViewListener && !mSuppressCountChange) mAbViewListener->OnRowCountChanged(int32_t(mCards.size()));
}

// Inserts the entry before the first row that does not sort ahead of it: among keys 1, 3, 5 in
// ascending order, a new 3 goes to row 1, in front of its equal. The rows must already be in
// order, and the entry's keys must have been built for mSortColumn.
nsresult nsAbView::InsertEntry(Entry&& aEntry, bool aSelect, int32_t* aRow) {
  bool descending = mSortDirection.EqualsLiteral("descending");
  size_t row = 0;
  while (row < mCards.size() && CompareEntries(mCards[row], aEntry, mSortColumn, descending) < 0) row++;
  mCards.insert(mCards.begin() + row, std::move(aEntry));
  // The tree has to hear of the row before it is selected, because it shifts the selected ranges
  // on this call.
  if (mTree) mTree->RowCountChanged(int32_t(row), 1);
  if (aSelect && mTreeSelection) {
    mTreeSelection->Select(int32_t(row));
    mTreeSelection->SetCurrentIndex(int32_t(row));
  }
  NotifyRowCount();
  if (aRow) *aRow = int32_t(row);
  return NS_OK;
}

void nsAbView::RemoveEntryAt(int32_t aRow) {
  mCards.erase(mCards.begin() + aRow);
  if (mTree) mTree->RowCountChanged(aRow, -1);
  NotifyRowCount();
}

// Uses the card's own Equals instead of comparing pointers, and returns the first match or -1. A
// failing Equals counts as no match.
int32_t nsAbView::FindIndexForCard(nsIAbCard* aCard) {
  for (size_t row = 0; row < mCards.size(); row++) {
    PRBool equal = PR_FALSE;
    if (NS_SUCCEEDED(mCards[row].card->Equals(aCard, &equal)) && equal) return int32_t(row);
  }
  return -1;
}

// nsIAbListener.

NS_IMETHODIMP nsAbView::OnItemAdded(nsISupports* aParent, nsISupports* aItem) {
  nsCOMPtr<nsIAbDirectory> parent = do_QueryInterface(aParent);
  nsCOMPtr<nsIAbCard> card = do_QueryInterface(aItem);
  // The view hears about every directory, so changes elsewhere are ignored here. As parent is not
  // null at this point, nothing matches while no directory is attached.
  if (!card || !parent || parent != mDirectory) return NS_OK;
  Entry entry{card, {}, {}};
  nsresult rv = BuildKeys(entry, mSortColumn);
  if (NS_FAILED(rv)) return rv;
  return InsertEntry(std::move(entry), false, nullptr);
}

NS_IMETHODIMP nsAbView::OnItemRemoved(nsISupports* aParent, nsISupports* aItem) {
  nsCOMPtr<nsIAbDirectory> parent = do_QueryInterface(aParent);
  nsCOMPtr<nsIAbCard> card = do_QueryInterface(aItem);
  if (!card || !parent || parent != mDirectory) return NS_OK;
  int32_t row = FindIndexForCard(card);
  if (row < 0) return NS_OK;
  int32_t current = -1;
  // Read before the removal, since the tree adjusts its selection when the row goes.
  if (mTreeSelection) mTreeSelection->GetCurrentIndex(&current);
  RemoveEntryAt(row);
  // If the current row was removed, the one that moved into its place is selected, or else the new
  // last one. With 5 rows, removing row 2 selects row 2 again, and removing row 4 selects row 3.
  if (current == row && !mCards.empty() && mTreeSelection) {
    int32_t next = std::min(row, int32_t(mCards.size()) - 1);
    mTreeSelection->Select(next);
    mTreeSelection->SetCurrentIndex(next);
  }
  return NS_OK;
}

// Ignores which property changed and compares sort keys instead. If they are the same, the row is
// only repainted; if not, it is taken out and inserted at its new place.
NS_IMETHODIMP nsAbView::OnItemPropertyChanged(nsISupports* aItem, const char*, const PRUnichar*,
                                              const PRUnichar*) {
  nsCOMPtr<nsIAbCard> card = do_QueryInterface(aItem);
  if (!card) return NS_OK;
  int32_t row = FindIndexForCard(card);
  if (row < 0) return NS_OK;
  // Built from the card as it is now, while the entry in mCards still has the keys from before the
  // change.
  Entry fresh{card, {}, {}};
  nsresult rv = BuildKeys(fresh, mSortColumn);
  if (NS_FAILED(rv)) return rv;
  Entry& old = mCards[size_t(row)];
  if (fresh.primaryKey == old.primaryKey && fresh.secondaryKey == old.secondaryKey) {
    if (mTree) mTree->InvalidateRow(row);
    return NS_OK;
  }
  PRBool selected = PR_FALSE;
  if (mTreeSelection) mTreeSelection->IsSelected(row, &selected);
  // To the client a move is neither a change of count nor of selection, so both notices are held
  // back while the row is briefly missing.
  mSuppressSelectionChange = true;
  mSuppressCountChange = true;
  // old points into mCards and must not be used after this call.
  RemoveEntryAt(row);
  int32_t newRow = -1;
  rv = InsertEntry(std::move(fresh), selected, &newRow);
  // Both flags are cleared before rv is checked; a return ahead of this would leave the client
  // without notices for good.
  mSuppressSelectionChange = false;
  mSuppressCountChange = false;
  if (NS_FAILED(rv)) return rv;
  if (selected && mTree) mTree->EnsureRowIsVisible(newRow);
  return NS_OK;
}

NS_IMETHODIMP nsAbView::Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) {
  // For this topic aData holds the name of the preference. Other topics and names are ignored
  // without an error.
  if (!aTopic || strcmp(aTopic, "nsPref:changed") || !aData || !nsString(aData).EqualsLiteral(kNameFormatPref))
    return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The new format has to be in place before Refresh, which generates names with it.
  rv = prefs->GetIntPref(kNameFormatPref, &mGeneratedNameFormat);
  if (NS_FAILED(rv)) return rv;
  return Refresh();
}

// nsITreeView.

NS_IMETHODIMP nsAbView::GetRowCount(int32_t* aRowCount) {
  NS_ENSURE_ARG_POINTER(aRowCount);
  *aRowCount = int32_t(mCards.size());
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetSelection(nsITreeSelection** aSelection) {
  NS_ENSURE_ARG_POINTER(aSelection);
  NS_IF_ADDREF(*aSelection = mTreeSelection);
  return NS_OK;
}

NS_IMETHODIMP nsAbView::SetSelection(nsITreeSelection* aSelection) {
  // May be null, which is why the other methods test mTreeSelection before using it.
  mTreeSelection = aSelection;
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetRowProperties(int32_t, nsISupportsArray*) { return NS_OK; }

// A handler registered for the column takes over completely. Otherwise only generated-name cells
// get a property: the MailList atom, by which style sheets can tell lists from single cards.
NS_IMETHODIMP nsAbView::GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) {
  if (aRow < 0) return NS_ERROR_UNEXPECTED;
  if (size_t(aRow) >= mCards.size()) return NS_OK;
  nsString id = ColumnId(aCol);
  auto handler = mColumnHandlers.find(id);
  if (handler != mColumnHandlers.end()) return handler->second->GetCellProperties(aRow, aCol, aProperties);
  if (IsGenerated(id) && aProperties) {
    PRBool isList = PR_FALSE;
    mCards[size_t(aRow)].card->GetIsMailList(&isList);
    if (isList) aProperties->AppendElement(mMailListAtom);
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbView::GetColumnProperties(nsITreeColumn*, nsISupportsArray*) { return NS_OK; }

// The rows form a flat list: none is a container, each has parent -1 and level 0. That is why the
// questions about open or empty containers are left unimplemented.
NS_IMETHODIMP nsAbView::IsContainer(int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsAbView::IsContainerOpen(int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::IsContainerEmpty(int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::IsSeparator(int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsAbView::IsSorted(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::CanDrop(int32_t, int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::Drop(int32_t, int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::GetParentIndex(int32_t, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = -1;
  return NS_OK;
}
NS_IMETHODIMP nsAbView::HasNextSibling(int32_t, int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::GetLevel(int32_t, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = 0;
  return NS_OK;
}
// This and the next two methods report success but leave the result as the caller passed it in.
NS_IMETHODIMP nsAbView::GetImageSrc(int32_t, nsITreeColumn*, nsAString&) { return NS_OK; }
NS_IMETHODIMP nsAbView::GetProgressMode(int32_t, nsITreeColumn*, int32_t*) { return NS_OK; }
NS_IMETHODIMP nsAbView::GetCellValue(int32_t, nsITreeColumn*, nsAString&) { return NS_OK; }

NS_IMETHODIMP nsAbView::GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) {
  // Stricter than GetCellProperties: a row past the end is an error here, not an empty success.
  if (aRow < 0 || size_t(aRow) >= mCards.size()) return NS_ERROR_UNEXPECTED;
  nsString id = ColumnId(aCol);
  auto handler = mColumnHandlers.find(id);
  if (handler != mColumnHandlers.end()) return handler->second->GetCellText(aRow, aCol, aResult);
  return GetCardValue(mCards[size_t(aRow)].card, id, aResult);
}

NS_IMETHODIMP nsAbView::SetTree(nsITreeBoxObject* aTree) {
  // The tree passes null when the view is taken off it, so mTree is tested before each use.
  mTree = aTree;
  return NS_OK;
}

NS_IMETHODIMP nsAbView::ToggleOpenState(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
// A click on a header changes nothing by itself; the order is changed by calling Sort.
NS_IMETHODIMP nsAbView::CycleHeader(nsITreeColumn*) { return NS_OK; }

// Forwards to the client and returns its result, except while OnItemPropertyChanged is moving a
// row.
NS_IMETHODIMP nsAbView::SelectionChanged() {
  if (mAbViewListener && !mSuppressSelectionChange) return mAbViewListener->OnRowSelectionChanged();
  return NS_OK;
}

NS_IMETHODIMP nsAbView::CycleCell(int32_t, nsITreeColumn*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::IsEditable(int32_t, nsITreeColumn*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::IsSelectable(int32_t, nsITreeColumn*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
// Cells cannot be edited through the tree; changes are made on the cards and come back as notices.
NS_IMETHODIMP nsAbView::SetCellValue(int32_t, nsITreeColumn*, const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::SetCellText(int32_t, nsITreeColumn*, const nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::PerformAction(const PRUnichar*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::PerformActionOnRow(const PRUnichar*, int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbView::PerformActionOnCell(const PRUnichar*, int32_t, nsITreeColumn*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
