// The address-book view over a headless tree: sorting by collation keys,
// reversal, insertion, moves and repaints on change, the selection.
#include <map>
#include "AbTestUtils.h"
#include "nsAbCardProperty.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessTreeBoxObject.h"
#include "nsIAbManager.h"
#include "nsIAbView.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsITreeSelection.h"
#include "nsITreeView.h"
#include "nsServiceManagerUtils.h"

namespace {

// A directory whose cards live in memory.
class MemoryDirectory final : public nsAbDirProperty {
 public:
  // Builds the enumerator from a fresh vector of nsISupports pointers, since mCards holds card
  // pointers. The cards come out in the order of mCards, which the tests leave unsorted so that
  // the view has to sort them.
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) override {
    std::vector<nsCOMPtr<nsISupports>> items(mCards.begin(), mCards.end());
    return NS_NewArrayEnumerator(aResult, items);
  }
  // Counts the cards handed over and leaves mCards alone, sending no notification. A test can thus
  // check what DeleteSelection passed on, but not that rows disappeared.
  NS_IMETHOD DeleteCards(nsIArray* aCards) override {
    uint32_t n = 0;
    aCards->GetLength(&n);
    mDeleted += n;
    return NS_OK;
  }
  // Tests fill this before Attach. Cards announced later through the manager are not put in here,
  // so their rows come from the notification.
  std::vector<nsCOMPtr<nsIAbCard>> mCards;
  uint32_t mDeleted = 0;
};

// Turns the view's callbacks into strings, in order of arrival, so that a test can compare the
// whole sequence. The private destructor forces it onto the heap under reference counting.
class RecordingClient final : public nsIAbViewNotify {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnRowSelectionChanged() override {
    mEvents.push_back("selection");
    return NS_OK;
  }
  // The count given is written as it stands: 3 becomes "count 3".
  NS_IMETHOD OnRowCountChanged(int32_t aCount) override {
    mEvents.push_back("count " + std::to_string(aCount));
    return NS_OK;
  }
  std::vector<std::string> mEvents;

 private:
  ~RecordingClient() = default;
};
NS_IMPL_ISUPPORTS(RecordingClient, nsIAbViewNotify)

class UpperCaseHandler final : public nsIAbColumnHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCellProperties(int32_t, nsITreeColumn*, nsISupportsArray*) override { return NS_OK; }
  // Ignores the column and the card and answers with the row number, so "row 0" in a cell can only
  // have come from this handler.
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn*, nsAString& aText) override {
    aText = AbUTF16(("row " + std::to_string(aRow)).c_str());
    return NS_OK;
  }

 private:
  ~UpperCaseHandler() = default;
};
NS_IMPL_ISUPPORTS(UpperCaseHandler, nsIAbColumnHandler)

nsCOMPtr<nsIAbCard> Card(const char* aFirst, const char* aLast, const char* aEmail, const char* aCompany = "") {
  nsCOMPtr<nsIAbCard> card = AbNewCard(aFirst, aLast, aEmail);
  card->SetCompany(AbUTF16(aCompany));
  // The space goes in only between two non-empty names: "Ann" and "Lee" give "Ann Lee", while "B"
  // and "" give "B" without a trailing space that would disturb comparisons.
  std::string display = std::string(aFirst) + (*aFirst && *aLast ? " " : "") + aLast;
  card->SetDisplayName(AbUTF16(display.c_str()));
  return card;
}

// Holds one view, its tree and its directory per test. The usual order is to fill
// mDirectory->mCards, call Attach, act, and then compare Rows(), Calls() and Selected() as
// strings.
class AbViewTest : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mDirectory = new MemoryDirectory();
    mView = do_CreateInstance(NS_ABVIEW_CONTRACTID);
    mTreeView = do_QueryInterface(mView);
    ASSERT_TRUE(mView && mTreeView);
    mTree = new nsHeadlessTreeBoxObject();
    mManager = do_GetService(NS_ABMANAGER_CONTRACTID);
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  }
  // Detaches the view before the tree lets go of it. The name format goes back to 0 because a test
  // may end with it at 1, which would change how later tests see generated names.
  void TearDown() override {
    if (mView) mView->Detach();
    if (mTree) mTree->SetView(nullptr);
    mPrefs->SetIntPref("mail.addr_book.lastnamefirst", 0);
    mView = nullptr;
    mTreeView = nullptr;
    AbTest::TearDown();
  }
  // Attaches, then shows the view in the tree (as the window does).
  std::string Attach(const char* aColumn, const char* aDirection = "ascending", nsIAbViewNotify* aClient = nullptr) {
    // Receives the column the view really sorts by, which can differ from the one asked for. It is
    // the return value, so callers can see a fallback.
    nsString used;
    nsString column = AbUTF16(aColumn), direction = AbUTF16(aDirection);
    EXPECT_EQ(NS_OK, mView->Attach(mDirectory, aClient, column.get(), direction.get(), used));
    mTree->SetView(mTreeView);
    // The selection is fetched after SetView, once the tree and the view are joined. The calls
    // recorded so far are then dropped, so Calls() reports what happens after attaching.
    mTreeView->GetSelection(getter_AddRefs(mSelection));
    mTree->TakeCalls();
    return AbUTF8(used);
  }
  // The rows' e-mail addresses.
  std::string Rows() {
    // Asks the view row by row, so the string shows the sorted order and not that of mCards. A
    // card without an address leaves an empty place between commas.
    int32_t n = 0;
    mTreeView->GetRowCount(&n);
    std::string out;
    for (int32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIAbCard> card;
      mView->GetCardAt(i, getter_AddRefs(card));
      nsString email;
      card->GetPrimaryEmail(email);
      out += (i ? "," : "") + AbUTF8(email);
    }
    return out;
  }
  std::string Calls() {
    std::string out;
    // A call with a negative first number prints as its bare name, "Invalidate". A second number
    // of -1 is left out, as in "InvalidateRow(2)", except for RowCountChanged, where -1 is a real
    // change: "RowCountChanged(0,-1)".
    for (const nsTreeBoxCall& c : mTree->TakeCalls())
      out += (out.empty() ? "" : " ") + std::string(c.kind.get()) +
             (c.first >= 0 ? "(" + std::to_string(c.first) + (c.second != -1 || c.kind.EqualsLiteral("RowCountChanged") ? "," + std::to_string(c.second) : "") + ")"
                           : "");
    return out;
  }
  std::string Selected() {
    std::string out;
    // Probes 32 fixed indexes instead of the row count, so an index left selected past the last
    // row would show up in the result too.
    for (int32_t i = 0; i < 32; i++) {
      PRBool on = PR_FALSE;
      mSelection->IsSelected(i, &on);
      if (on) out += (out.empty() ? "" : ",") + std::to_string(i);
    }
    int32_t current = -1;
    mSelection->GetCurrentIndex(&current);
    return out + " current " + std::to_string(current);
  }
  // Held by its concrete class because the tests reach into mCards and mDeleted, which the
  // directory interface does not offer.
  nsRefPtr<MemoryDirectory> mDirectory;
  nsCOMPtr<nsIAbView> mView;
  nsCOMPtr<nsITreeView> mTreeView;
  nsCOMPtr<nsHeadlessTreeBoxObject> mTree;
  nsCOMPtr<nsITreeSelection> mSelection;
  nsCOMPtr<nsIAbManager> mManager;
  nsCOMPtr<nsIPrefBranch> mPrefs;
};

TEST_F(AbViewTest, AttachKeepsAnAnswerableColumnAndFallsBackToGeneratedName) {
  // With an empty directory there is no card to try the column on, and the requested one is kept.
  // The unknown column below is tried once a card exists, and there the fallback sets in.
  EXPECT_EQ("Company", Attach("Company"));
  mDirectory->mCards = {Card("Ann", "Lee", "ann@example.com")};
  EXPECT_EQ("GeneratedName", Attach("NoSuchColumn"));
  EXPECT_EQ("Company", Attach("Company"));
  EXPECT_EQ("_PhoneticName", Attach("_PhoneticName"));
  nsString column, order;
  mView->GetSortColumnId(column);
  mView->GetSortOrder(order);
  EXPECT_EQ("_PhoneticName", AbUTF8(column));
  EXPECT_EQ("ascending", AbUTF8(order));
  nsCOMPtr<nsIAbDirectory> viewed;
  mView->GetViewedDirectory(getter_AddRefs(viewed));
  // The cast brings both sides to the same interface type, so that the comparison is between
  // addresses of the same base.
  EXPECT_EQ(static_cast<nsIAbDirectory*>(mDirectory.get()), viewed.get());
  nsCOMPtr<nsIAbCard> none;
  // The two ends differ: -1 is an error, while 1, just past the single row, succeeds and yields a
  // null card. Callers must therefore check the card as well as the result.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mView->GetCardAt(-1, getter_AddRefs(none)));
  EXPECT_EQ(NS_OK, mView->GetCardAt(1, getter_AddRefs(none)));
  EXPECT_FALSE(none);
}

// Equal names order by address; case and accents do not count; "Pr..."
// columns order by address first.
TEST_F(AbViewTest, KeysIgnoreCaseAndAccentsAndBreakTiesByAddress) {
  mDirectory->mCards = {Card("\xc3\x89mile", "Zed", "b@example.com", "Acme"),
                        Card("emile", "zed", "a@example.com", "acme"), Card("Ada", "Young", "c@example.com", "Zeta")};
  Attach("GeneratedName");
  // "Émile Zed" and "emile zed" have equal keys, so their addresses decide and a@ comes before b@.
  EXPECT_EQ("c@example.com,a@example.com,b@example.com", Rows());
  Attach("Company", "descending");
  // Descending turns the tie round as well: within the two Acme cards b@ now precedes a@.
  EXPECT_EQ("c@example.com,b@example.com,a@example.com", Rows());
  Attach("PrimaryEmail");
  EXPECT_EQ("a@example.com,b@example.com,c@example.com", Rows());
  struct Case {
    const char* column;
    const char* text;
  } cases[] = {{"GeneratedName", "Ada Young"}, {"Company", "Zeta"}, {"PrimaryEmail", "c@example.com"},
               {"FirstName", "Ada"}, {"Gxyz", "Ada Young"}};
  // Row 2 is Ada Young's card under the address sort. Even the column "Gxyz" answers with her
  // generated name.
  for (const Case& c : cases) {
    nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(AbUTF16(c.column), 0);
    nsString text;
    EXPECT_EQ(NS_OK, mTreeView->GetCellText(2, col, text)) << c.column;
    EXPECT_EQ(c.text, AbUTF8(text)) << c.column;
  }
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(u"GeneratedName", 0);
  nsString text;
  // Row 3 equals the row count and is refused here, unlike in GetCardAt, which accepts the index
  // past the end and gives null.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mTreeView->GetCellText(3, col, text));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mTreeView->GetCellText(-1, col, text));
}

TEST_F(AbViewTest, ADirectionChangeReversesWithoutCarryingTheSelection) {
  mDirectory->mCards = {Card("B", "", "b@x"), Card("A", "", "a@x"), Card("C", "", "c@x")};
  Attach("GeneratedName");
  mSelection->Select(0);
  mTree->TakeCalls();
  // Same column, other direction: the rows are turned round in place and one Invalidate covers
  // them all.
  EXPECT_EQ(NS_OK, mView->Sort(u"GeneratedName", u"descending"));
  EXPECT_EQ("c@x,b@x,a@x", Rows());
  EXPECT_EQ("Invalidate", Calls());
  // The selection stays on index 0, which was a@x before and is c@x now. It belongs to the row
  // number here, not to the card.
  EXPECT_EQ("0 current 0", Selected());
  // Another column re-sorts and keeps the selected cards selected.
  mSelection->Select(2);  // a@x
  EXPECT_EQ(NS_OK, mView->Sort(u"PrimaryEmail", u"ascending"));
  EXPECT_EQ("a@x,b@x,c@x", Rows());
  // The same text as above for another reason: a@x was selected at row 2 and moved to row 0, and
  // the selection went with it.
  EXPECT_EQ("0 current 0", Selected());
}

TEST_F(AbViewTest, ChangesRepaintOneRowOrMoveItKeepingTheSelection) {
  nsCOMPtr<nsIAbCard> ann = Card("Ann", "Adams", "ann@x"), bob = Card("Bob", "Brown", "bob@x"),
                      cy = Card("Cy", "Cole", "cy@x");
  mDirectory->mCards = {ann, bob, cy};
  nsCOMPtr<RecordingClient> client = new RecordingClient();
  Attach("GeneratedName", "ascending", client);
  EXPECT_EQ(std::vector<std::string>{"count 3"}, client->mEvents);
  // Drops the "count 3" from attaching, so the last check covers everything from Select(0) on.
  client->mEvents.clear();
  mSelection->Select(0);
  mTree->TakeCalls();
  ann->SetWorkPhone(u"555");
  // Setting a property on the card does not reach the view by itself here; the manager's
  // notification does. The phone number is not part of the sort key, so row 0 keeps its place and
  // is merely repainted.
  mManager->NotifyItemPropertyChanged(ann, "WorkPhone", u"", u"555");
  EXPECT_EQ("InvalidateRow(0)", Calls());
  ann->SetDisplayName(u"Zoe Adams");
  mManager->NotifyItemPropertyChanged(ann, "DisplayName", u"Ann Adams", u"Zoe Adams");
  // "Zoe Adams" sorts after Bob and Cy. Row 0 is taken out, which leaves rows 0 and 1, and the
  // card goes back in at 2; the tree is told of both steps in that order.
  EXPECT_EQ("bob@x,cy@x,ann@x", Rows());
  // The selection repaints the row it selects and makes current.
  EXPECT_EQ("RowCountChanged(0,-1) RowCountChanged(2,1) InvalidateRow(2) InvalidateRow(2) EnsureRowIsVisible(2)",
            Calls());
  EXPECT_EQ("2 current 2", Selected());
  // The move is no change of the row count for the client.
  EXPECT_EQ(std::vector<std::string>{"selection"}, client->mEvents);
}

TEST_F(AbViewTest, AddedCardsGoBeforeEqualKeysAndOtherDirectoriesAreIgnored) {
  nsCOMPtr<nsIAbCard> a = Card("A", "", "a@x"), c = Card("C", "", "c@x");
  mDirectory->mCards = {c, a};
  Attach("GeneratedName");
  nsCOMPtr<nsIAbCard> b = Card("B", "", "b@x"), twin = Card("C", "", "c@x");
  // The card is passed with the notification and is not in mCards. B falls between A and C, at row
  // 1.
  mManager->NotifyDirectoryItemAdded(mDirectory, b);
  mManager->NotifyDirectoryItemAdded(mDirectory, twin);
  nsRefPtr<MemoryDirectory> other = new MemoryDirectory();
  // D would sort after C, so a fifth row would appear at the end if the view did not compare the
  // directory with its own.
  mManager->NotifyDirectoryItemAdded(other, Card("D", "", "d@x"));
  EXPECT_EQ("a@x,b@x,c@x,c@x", Rows());
  nsCOMPtr<nsIAbCard> third;
  mView->GetCardAt(2, getter_AddRefs(third));
  // Both C cards have the same name and address, so only the pointer tells them apart. The
  // newcomer took row 2 and pushed the old one to row 3.
  EXPECT_EQ(twin.get(), third.get());
  EXPECT_EQ("RowCountChanged(1,1) RowCountChanged(2,1)", Calls());
}

TEST_F(AbViewTest, RemovingTheCurrentLastRowSelectsTheNewLastRow) {
  nsCOMPtr<nsIAbCard> a = Card("A", "", "a@x"), b = Card("B", "", "b@x"), c = Card("C", "", "c@x");
  mDirectory->mCards = {a, b, c};
  Attach("GeneratedName");
  mSelection->Select(2);
  mManager->NotifyDirectoryItemDeleted(mDirectory, c);
  EXPECT_EQ("a@x,b@x", Rows());
  // Row 2 is gone with its card, so the selection falls back to row 1, the last one left.
  EXPECT_EQ("1 current 1", Selected());
  // Now the first of two rows goes. One row remains, and index 0 stays selected but stands for
  // b@x.
  mSelection->Select(0);
  mManager->NotifyDirectoryItemDeleted(mDirectory, a);
  EXPECT_EQ("b@x", Rows());
  EXPECT_EQ("0 current 0", Selected());
}

TEST_F(AbViewTest, SelectionAddressesSkipEmptyOnesAndDeleteHandsTheCardsOver) {
  mDirectory->mCards = {Card("A", "", "a@x"), Card("B", "", ""), Card("C", "", "c@x")};
  Attach("GeneratedName");
  nsCOMPtr<nsIArray> addresses;
  ASSERT_EQ(NS_OK, mView->GetSelectionAddresses(getter_AddRefs(addresses)));
  // Starts at 99 so that a zero can only come from GetLength.
  uint32_t n = 99;
  addresses->GetLength(&n);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mView->GetSelectionAddresses(nullptr));
  mView->SelectAllRows();
  ASSERT_EQ(NS_OK, mView->GetSelectionAddresses(getter_AddRefs(addresses)));
  addresses->GetLength(&n);
  // Three rows are selected, but B has no address and adds nothing, not even an empty string.
  ASSERT_EQ(2u, n);
  std::string got;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsISupportsString> s;
    addresses->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(s));
    nsString v;
    s->GetData(v);
    got += AbUTF8(v) + ";";
  }
  EXPECT_EQ("a@x;c@x;", got);
  EXPECT_EQ(NS_OK, mView->DeleteSelection());
  // Deleting counts all three cards, including the one without an address that the list above
  // passed over.
  EXPECT_EQ(3u, mDirectory->mDeleted);
}

// Generated names change with the preference: re-sorted when the rows
// show them, only repainted otherwise.
TEST_F(AbViewTest, TheNameFormatPreferenceResortsOrRepaints) {
  mDirectory->mCards = {Card("Ann", "Zed", "ann@x", "B"), Card("Zoe", "Adams", "zoe@x", "A")};
  Attach("Company");
  ASSERT_EQ("zoe@x,ann@x", Rows());
  // The rows are sorted by company, A before B, which the name format cannot alter. A repaint is
  // enough.
  mPrefs->SetIntPref("mail.addr_book.lastnamefirst", 1);
  EXPECT_EQ("Invalidate", Calls());
  EXPECT_EQ("zoe@x,ann@x", Rows());
  // Back to first name first before the next Attach, so that the following change of the
  // preference really changes the order.
  mPrefs->SetIntPref("mail.addr_book.lastnamefirst", 0);
  Attach("GeneratedName");
  EXPECT_EQ("ann@x,zoe@x", Rows());
  mPrefs->SetIntPref("mail.addr_book.lastnamefirst", 1);
  // The names now read "Adams, Zoe" and "Zed, Ann", so Zoe moves to the top without a new Attach.
  EXPECT_EQ("zoe@x,ann@x", Rows());
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(u"GeneratedName", 0);
  nsString text;
  mTreeView->GetCellText(0, col, text);
  EXPECT_EQ("Adams, Zoe", AbUTF8(text));
}

TEST_F(AbViewTest, SwappingNamesSwapsAGeneratedDisplayNameToo) {
  nsCOMPtr<nsIAbCard> ann = Card("Ann", "Lee", "ann@x"), kept = Card("Bo", "Ek", "bo@x"),
                      single = Card("Cy", "", "cy@x");
  ann->SetDisplayName(u"Ann Lee");
  kept->SetDisplayName(u"Boss");
  single->SetDisplayName(u"Cy");
  ann->SetPhoneticFirstName(u"an");
  mDirectory->mCards = {ann, kept, single};
  Attach("GeneratedName");
  mView->SelectAllRows();
  ASSERT_EQ(NS_OK, mView->SwapNamesOfSelection());
  // Ann's display name equals first plus last name and is rebuilt as "Lee Ann". "Boss" matches no
  // such form and stays. "Cy" reads the same either way round, since one of the two names is
  // empty.
  struct Want {
    nsIAbCard* card;
    const char* first;
    const char* last;
    const char* display;
    const char* phoneticFirst;
    const char* phoneticLast;
  } wants[] = {{ann, "Lee", "Ann", "Lee Ann", "", "an"},
               {kept, "Ek", "Bo", "Boss", "", ""},
               {single, "", "Cy", "Cy", "", ""}};
  // Reads the very card objects the test put into the directory, so the swap must have changed
  // those and not copies.
  for (const Want& w : wants) {
    nsString first, last, display, pf, pl;
    w.card->GetFirstName(first);
    w.card->GetLastName(last);
    w.card->GetDisplayName(display);
    w.card->GetPhoneticFirstName(pf);
    w.card->GetPhoneticLastName(pl);
    EXPECT_EQ(w.first, AbUTF8(first));
    EXPECT_EQ(w.last, AbUTF8(last));
    EXPECT_EQ(w.display, AbUTF8(display));
    EXPECT_EQ(w.phoneticFirst, AbUTF8(pf));
    EXPECT_EQ(w.phoneticLast, AbUTF8(pl));
  }
}

TEST_F(AbViewTest, ColumnHandlersAnswerTheirColumnAndListsGetTheirAtom) {
  nsCOMPtr<nsIAbCard> list = Card("", "", "");
  list->SetIsMailList(PR_TRUE);
  list->SetDisplayName(u"Team");
  mDirectory->mCards = {list};
  Attach("GeneratedName");
  nsCOMPtr<nsIAbColumnHandler> handler = new UpperCaseHandler();
  // A null handler is refused with an error, so a handler is taken away with DropColumnHandler
  // instead.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mView->SetColumnHandler(u"Company", nullptr));
  EXPECT_EQ(NS_OK, mView->SetColumnHandler(u"Company", handler));
  nsCOMPtr<nsIAbColumnHandler> found;
  EXPECT_EQ(NS_OK, mView->FindColumnHandler(u"Company", getter_AddRefs(found)));
  EXPECT_EQ(handler.get(), found.get());
  nsCOMPtr<nsITreeColumn> company = NS_NewTreeColumn(u"Company", 0), name = NS_NewTreeColumn(u"GeneratedName", 1);
  nsString text;
  mTreeView->GetCellText(0, company, text);
  // The card's own company is empty, so this text shows that the handler was asked before the
  // card.
  EXPECT_EQ("row 0", AbUTF8(text));
  nsCOMPtr<nsISupportsArray> props;
  NS_NewISupportsArray(getter_AddRefs(props));
  EXPECT_EQ(NS_OK, mTreeView->GetCellProperties(0, name, props));
  uint32_t count = 0;
  props->Count(&count);
  ASSERT_EQ(1u, count);
  nsCOMPtr<nsIAtom> atom;
  props->QueryElementAt(0, NS_GET_IID(nsIAtom), getter_AddRefs(atom));
  // NS_NewAtom returns a pointer that already carries a reference, and dont_AddRef takes it over.
  // Atoms are unique per string, so comparing pointers compares names.
  nsCOMPtr<nsIAtom> mailList = dont_AddRef(NS_NewAtom("MailList"));
  EXPECT_EQ(mailList.get(), atom.get());
  EXPECT_EQ(NS_ERROR_UNEXPECTED, mTreeView->GetCellProperties(-1, name, props));
  EXPECT_EQ(NS_OK, mView->DropColumnHandler(u"Company"));
  // The first drop removed the entry, so a second drop and a lookup both report failure.
  EXPECT_EQ(NS_ERROR_FAILURE, mView->DropColumnHandler(u"Company"));
  EXPECT_EQ(NS_ERROR_FAILURE, mView->FindColumnHandler(u"Company", getter_AddRefs(found)));
}

}  // namespace
