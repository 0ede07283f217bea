// Cards, lists and deleted-card records in an open book, and its listeners.
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsMemory.h"

namespace {

// A list object as a directory would pass it: name, members, row id.
nsCOMPtr<nsIAbDirectory> NewList(const char* aName, std::vector<nsCOMPtr<nsIAbCard>> aMembers) {
  // The returned object has no row in a book yet. A test either passes it to
  // CreateMailListAndAddToDB, after which the same object can be used to read the stored list, or
  // ties it to an existing row by hand with SetDbRowID.
  nsCOMPtr<nsIAbDirectory> list = new nsAbMDBDirProperty();
  list->SetIsMailList(PR_TRUE);
  list->SetDirName(AbUTF16(aName));
  // GetAddressLists hands out the directory's own array, so appending to it is what fills the
  // list; there is no separate set call. PR_FALSE asks for strong references, which keep the cards
  // alive once aMembers is gone.
  nsCOMPtr<nsIMutableArray> members;
  list->GetAddressLists(getter_AddRefs(members));
  for (auto& m : aMembers) members->AppendElement(m, PR_FALSE);
  return list;
}

uint32_t ListRowID(nsIAbDirectory* aList) {
  nsCOMPtr<nsIAbMDBDirectory> l = do_QueryInterface(aList);
  // The result of GetDbRowID is not looked at, so a failed call that leaves its argument alone
  // shows up as id 0.
  uint32_t id = 0;
  l->GetDbRowID(&id);
  return id;
}

// Members of a stored list, as the members enumerator gives them.
std::string Members(nsIAddrDatabase* aDb, nsIAbDirectory* aList) {
  nsCOMPtr<nsISimpleEnumerator> e;
  // A failed enumeration gets a text of its own, so it cannot pass for a list without members,
  // which gives "".
  if (NS_FAILED(aDb->EnumerateListAddresses(aList, getter_AddRefs(e)))) return "<fail>";
  std::string out;
  for (auto& c : AbCards(e)) {
    nsString email;
    // A null item is kept as an empty entry: a card, a null and another card give "a,,b", which
    // fails the comparison instead of hiding the gap.
    if (c) c->GetPrimaryEmail(email);
    out += (out.empty() ? "" : ",") + AbUTF8(email);
  }
  return out;
}

// Writes each notification down as a line of text, in the order received, so a test can compare a
// whole history at once. It is reference counted and its destructor is private, so it must live on
// the heap with an nsCOMPtr holding it; tests keep a raw pointer beside that only to reach the
// fields.
class Recorder final : public nsIAddrDBListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnCardAttribChange(uint32_t aCode) override {
    mEvents.push_back("attrib " + std::to_string(aCode));
    return NS_OK;
  }
  NS_IMETHOD OnCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory*) override {
    nsString email;
    if (aCard) aCard->GetPrimaryEmail(email);
    mEvents.push_back("entry " + std::to_string(aCode) + " " + AbUTF8(email));
    if (mRemoveFrom) {
      // The local reference keeps the database alive through the call, since the field is cleared
      // first. Clearing it also makes this a one-time act: later entry events are recorded without
      // another RemoveListener.
      nsCOMPtr<nsIAddrDatabase> db = mRemoveFrom;
      mRemoveFrom = nullptr;
      db->RemoveListener(this);
    }
    return NS_OK;
  }
  NS_IMETHOD OnListEntryChange(uint32_t aCode, nsIAbDirectory*) override {
    mEvents.push_back("list " + std::to_string(aCode));
    return NS_OK;
  }
  NS_IMETHOD OnAnnouncerGoingAway() override {
    mEvents.push_back("going away");
    return NS_OK;
  }
  std::vector<std::string> mEvents;
  // When set, the recorder takes itself off this database during the next card entry event. Null,
  // the default, means it stays until a test removes it.
  nsCOMPtr<nsIAddrDatabase> mRemoveFrom;

 private:
  ~Recorder() = default;
};
NS_IMPL_ISUPPORTS(Recorder, nsIAddrDBListener)

class AddrDBOps : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mPath = mDir + "/abook.mab";
    mDb = AbOpen(mPath, true);
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use mDb
    // without checking it.
    ASSERT_TRUE(mDb);
  }
  void TearDown() override {
    // The book is let go before the base class cleans up, the reverse of the order in SetUp.
    mDb = nullptr;
    AbTest::TearDown();
  }
  // Gives back the card as looked up in the book, not the object that was handed in, so callers
  // work on a card that belongs to a stored row. With two live cards of one address the lookup may
  // give the other one, so tests use distinct addresses or ignore the result. PR_FALSE keeps
  // listeners quiet, and the listener tests count on that.
  nsCOMPtr<nsIAbCard> Add(const char* aEmail, const char* aFirst = "F") {
    nsCOMPtr<nsIAbCard> card = AbNewCard(aFirst, "L", aEmail);
    EXPECT_EQ(NS_OK, mDb->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
    return Find(aEmail);
  }
  nsCOMPtr<nsIAbCard> Find(const char* aEmail) {
    // Stays null when nothing matches, so the result can be tested as a boolean.
    nsCOMPtr<nsIAbCard> card;
    mDb->GetCardFromAttribute(nullptr, "PrimaryEmail", aEmail, PR_FALSE, getter_AddRefs(card));
    return card;
  }
  std::string mPath;
  nsCOMPtr<nsIAddrDatabase> mDb;
};

TEST_F(AddrDBOps, EmptyBookCountsZero) {
  // Starts at 7 so that the 0 checked below must have been written by the call.
  uint32_t count = 7;
  EXPECT_EQ(NS_OK, mDb->GetCardCount(&count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ("", AbCardEmails(mDb));
}

TEST_F(AddrDBOps, CardRoundTripsEveryProperty) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
// Each string property is set to its own name plus an accented letter, so PrimaryEmail holds
// "PrimaryEmail é". Two columns mixed up on the way to disk or back would then show, and so would
// a wrong conversion to or from UTF-8.
#define TW_SET(_name, _key) card->Set##_name(AbUTF16(#_name " \xc3\xa9"));
  TW_AB_CARD_STRING_PROPERTIES(TW_SET)
#undef TW_SET
  card->SetPreferMailFormat(2);
  // Too large for one byte, and 12c in hex, the form in which the dump further down shows it.
  card->SetPopularityIndex(300);
  card->SetAllowRemoteContent(PR_TRUE);
  card->SetLastModifiedDate(0x5f000000);
  ASSERT_EQ(NS_OK, mDb->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
  // The book is closed and opened anew so that the values checked below come from the file and not
  // from the object that wrote them.
  mDb->Close(PR_TRUE);
  mDb->ForceClosed();
  mDb = AbOpen(mPath, false);
  nsCOMPtr<nsISimpleEnumerator> e;
  mDb->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(1u, cards.size());
  nsString value;
#define TW_CHECK(_name, _key)                    \
  cards[0]->Get##_name(value);                   \
  EXPECT_EQ(#_name " \xc3\xa9", AbUTF8(value));
  TW_AB_CARD_STRING_PROPERTIES(TW_CHECK)
#undef TW_CHECK
  uint32_t n = 0;
  cards[0]->GetPreferMailFormat(&n);
  EXPECT_EQ(2u, n);
  cards[0]->GetPopularityIndex(&n);
  EXPECT_EQ(300u, n);
  cards[0]->GetLastModifiedDate(&n);
  EXPECT_EQ(0x5f000000u, n);
  PRBool allow = PR_FALSE;
  cards[0]->GetAllowRemoteContent(&allow);
  EXPECT_TRUE(allow);
  // The first card of a new book gets record key 1, although nothing here sets a key.
  EXPECT_EQ(1u, AbKey(cards[0]));
  std::string dump = AbMorkDump(mPath);
  EXPECT_NE(std::string::npos, dump.find("PopularityIndex=12c")) << dump;
  // Nobody set this column: storing the primary address also writes a lower-cased copy. The dump
  // escapes the bytes of the accented letter.
  EXPECT_NE(std::string::npos, dump.find("LowercasePrimaryEmail=primaryemail \\xc3\\xa9")) << dump;
}

TEST_F(AddrDBOps, EditWritesAndStampsTheDate) {
  // A fixed clock makes the date stamped by the edit predictable to the second. The lambda
  // captures nothing, so it can serve as a plain function pointer.
  nsAddrDatabase::SetClockForTesting([]() -> uint32_t { return 1700000000; });
  nsCOMPtr<nsIAbCard> card = Add("a@example.com");
  card->SetNickName(u"nick");
  Recorder* rec = new Recorder();
  // Owns the recorder for the length of the test; rec alone would not keep it alive.
  nsCOMPtr<nsIAddrDBListener> hold(rec);
  mDb->AddListener(rec);
  ASSERT_EQ(NS_OK, mDb->EditCard(card, PR_TRUE, nullptr));
  // The whole history is compared, so a second notification for the one edit would fail here.
  // Adding the card left no trace, as the recorder was not yet registered.
  EXPECT_EQ(std::vector<std::string>{"entry 2 a@example.com"}, rec->mEvents);
  nsCOMPtr<nsIAbCard> again = Find("a@example.com");
  nsString nick;
  again->GetNickName(nick);
  EXPECT_EQ("nick", AbUTF8(nick));
  uint32_t date = 0;
  again->GetLastModifiedDate(&date);
  // Read through a second object from the lookup, so the date has reached the book and not just
  // the edited card.
  EXPECT_EQ(1700000000u, date);
  PRBool equal = PR_FALSE;
  again->Equals(card, &equal);
  EXPECT_TRUE(equal);
  // An emptied address leaves the stored one.
  card->SetPrimaryEmail(u"");
  // Only the stored address matters here: the card object now has an empty one, yet the lookup by
  // the old address must still succeed.
  mDb->EditCard(card, PR_FALSE, nullptr);
  EXPECT_TRUE(Find("a@example.com"));
  EXPECT_EQ(NS_OK, mDb->RemoveListener(rec));
  // Removing a listener that is no longer registered is reported as an error, not passed over.
  EXPECT_EQ(NS_ERROR_FAILURE, mDb->RemoveListener(rec));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDb->AddListener(nullptr));
}

TEST_F(AddrDBOps, ListenerRemovingItselfDoesNotHideTheNext) {
  Recorder* first = new Recorder();
  Recorder* second = new Recorder();
  nsCOMPtr<nsIAddrDBListener> h1(first), h2(second);
  mDb->AddListener(first);
  mDb->AddListener(second);
  first->mRemoveFrom = mDb;
  Add("a@example.com");
  nsCOMPtr<nsIAbCard> card = AbNewCard("x", "y", "b@example.com");
  mDb->CreateNewCardAndAddToDB(card, PR_TRUE, nullptr);
  mDb->CreateNewCardAndAddToDB(AbNewCard("x", "y", "c@example.com"), PR_TRUE, nullptr);
  // The first recorder leaves in the middle of the round for b, so it has that event and not the
  // one for c. The second must still hear of b: a loop by index over a shrinking list would move
  // it from place 1 to place 0 and step past it.
  EXPECT_EQ(std::vector<std::string>{"entry 0 b@example.com"}, first->mEvents);
  EXPECT_EQ((std::vector<std::string>{"entry 0 b@example.com", "entry 0 c@example.com"}), second->mEvents);
  mDb->ForceClosed();
  // A forced close reaches the listeners that are still registered, and it is the last thing they
  // hear.
  EXPECT_EQ("going away", second->mEvents.back());
  mDb->RemoveListener(second);
}

TEST_F(AddrDBOps, CardsFromOneRowAreEqualAndContained) {
  nsCOMPtr<nsIAbCard> a = Add("a@example.com");
  nsCOMPtr<nsIAbCard> b = Find("a@example.com");
  ASSERT_TRUE(a && b);
  // Each lookup makes a new object, so comparing pointers says nothing about whether two cards are
  // the same; Equals does.
  EXPECT_NE(a.get(), b.get());
  PRBool equal = PR_FALSE;
  a->Equals(b, &equal);
  EXPECT_TRUE(equal);
  PRBool has = PR_FALSE;
  EXPECT_EQ(NS_OK, mDb->ContainsCard(a, &has));
  EXPECT_TRUE(has);
  nsCOMPtr<nsIAbMDBCard> mdb = do_QueryInterface(a);
  // A marker that is never followed. The call must overwrite it with null to pass the check below.
  PRUnichar* value = reinterpret_cast<PRUnichar*>(1);
  // An attribute without a value is a success with a null string, not an error.
  EXPECT_EQ(NS_OK, mdb->GetStringAttribute("PalmRecId", &value));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(NS_OK, mdb->SetStringAttribute("PalmRecId", u"77"));
  EXPECT_EQ(NS_OK, mdb->GetStringAttribute("PalmRecId", &value));
  ASSERT_TRUE(value);
  EXPECT_EQ("77", AbUTF8(nsString(value)));
  // The string belongs to the caller and has to be freed with NS_Free.
  NS_Free(value);
}

TEST_F(AddrDBOps, DeletingAMemberOfTwoListsShrinksBoth) {
  auto a = Add("a@example.com"), b = Add("b@example.com"), c = Add("c@example.com");
  nsCOMPtr<nsIAbDirectory> one = NewList("one", {a, b, c});
  // The reverse order puts the card deleted below first in one list and last in the other, so both
  // cases of closing the gap are covered.
  nsCOMPtr<nsIAbDirectory> two = NewList("two", {c, b, a});
  ASSERT_EQ(NS_OK, mDb->CreateMailListAndAddToDB(one, PR_FALSE, nullptr));
  ASSERT_EQ(NS_OK, mDb->CreateMailListAndAddToDB(two, PR_FALSE, nullptr));
  EXPECT_EQ("a@example.com,b@example.com,c@example.com", Members(mDb, one));
  ASSERT_EQ(NS_OK, mDb->DeleteCard(a, PR_FALSE, nullptr));
  // The last member takes the freed place.
  EXPECT_EQ("c@example.com,b@example.com", Members(mDb, one));
  // Here the deleted card was the last member, so nothing moves: c, b, a simply loses its end. In
  // the other list a, b, c has c put into the first place.
  EXPECT_EQ("c@example.com,b@example.com", Members(mDb, two));
  // Lists are rows among the cards and show up in brackets; both outlive their lost member.
  EXPECT_EQ("b@example.com,c@example.com,[one],[two]", AbCardEmails(mDb));
  uint32_t deleted = 0;
  mDb->GetDeletedCardCount(&deleted);
  EXPECT_EQ(1u, deleted);
  uint32_t count = 0;
  mDb->GetCardCount(&count);
  // Two cards and two lists. The deletion record is counted apart and does not add to this number.
  EXPECT_EQ(4u, count);
}

TEST_F(AddrDBOps, ListCardDeletionIsRecordedButDeleteMailListIsNot) {
  auto a = Add("a@example.com");
  nsCOMPtr<nsIAbDirectory> list = NewList("Team", {a});
  mDb->CreateMailListAndAddToDB(list, PR_FALSE, nullptr);
  nsCOMPtr<nsIAbDirectory> other = NewList("Other", {a});
  mDb->CreateMailListAndAddToDB(other, PR_FALSE, nullptr);
  nsCOMPtr<nsISimpleEnumerator> e;
  mDb->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  // The card, then Team, then Other, in the order they were added, which makes index 1 the Team
  // list.
  ASSERT_EQ(3u, cards.size());
  PRBool isList = PR_FALSE;
  cards[1]->GetIsMailList(&isList);
  ASSERT_TRUE(isList);
  // Deleting a list through its card goes the same way as deleting a card, and so leaves a record
  // carrying the list's name.
  ASSERT_EQ(NS_OK, mDb->DeleteCard(cards[1], PR_FALSE, nullptr));
  nsCOMPtr<nsIArray> records;
  mDb->GetDeletedCardList(getter_AddRefs(records));
  uint32_t n = 0;
  records->GetLength(&n);
  ASSERT_EQ(1u, n);
  nsCOMPtr<nsIAbCard> record;
  records->QueryElementAt(0, NS_GET_IID(nsIAbCard), getter_AddRefs(record));
  nsString name;
  record->GetDisplayName(name);
  EXPECT_EQ("Team", AbUTF8(name));
  ASSERT_EQ(NS_OK, mDb->DeleteMailList(other));
  mDb->GetDeletedCardCount(&n);
  // Still the one record from Team: DeleteMailList removes the list without adding any.
  EXPECT_EQ(1u, n);
  // Both lists are gone while the card that was a member of them stays.
  EXPECT_EQ("a@example.com", AbCardEmails(mDb));
}

// A card read from the book, whose strings the book laid out with it,
// takes edits of every kind: a value of the same length, a longer one, one
// cleared, one added, all cleared and set again.
TEST_F(AddrDBOps, CardReadFromTheBookTakesEveryKindOfEdit) {
  Add("ann@example.com", "Ann");
  nsCOMPtr<nsIAbCard> card = Find("ann@example.com");
  ASSERT_TRUE(card);
  // Takes the getter as a member pointer so one helper reads any string property as UTF-8.
  auto text = [&](nsresult (nsIAbCard::*aGet)(nsAString&)) {
    nsString value;
    (card->*aGet)(value);
    return AbUTF8(value);
  };
  // Three characters replace three, the case where a value could be written over in place. The
  // address is read next to show that its neighbour is unharmed.
  card->SetFirstName(u"Bob");
  EXPECT_EQ("Bob", text(&nsIAbCard::GetFirstName));
  EXPECT_EQ("ann@example.com", text(&nsIAbCard::GetPrimaryEmail));
  // From 15 characters to 33, so the new address cannot fit where the old one was. The two lines
  // after it clear a stored value and fill one that the book never had.
  card->SetPrimaryEmail(u"a.much.longer.address@example.com");
  card->SetLastName(u"");
  card->SetNotes(u"n\u00e9");
  EXPECT_EQ("Bob||a.much.longer.address@example.com|n\xc3\xa9",
            text(&nsIAbCard::GetFirstName) + "|" + text(&nsIAbCard::GetLastName) + "|" +
                text(&nsIAbCard::GetPrimaryEmail) + "|" + text(&nsIAbCard::GetNotes));
  // Once these are empty, along with the last name cleared above, the company set below starts
  // from a card whose edited values are all gone.
  for (auto set : {&nsIAbCard::SetFirstName, &nsIAbCard::SetPrimaryEmail, &nsIAbCard::SetNotes}) (card->*set)(u"");
  EXPECT_EQ("||", text(&nsIAbCard::GetFirstName) + "|" + text(&nsIAbCard::GetPrimaryEmail) + "|" +
                      text(&nsIAbCard::GetNotes));
  card->SetCompany(u"Acme");
  EXPECT_EQ("Acme", text(&nsIAbCard::GetCompany));
}

// However its calls come (a look ahead asked twice, GetNext without one),
// the cards enumerator gives each card and list once, in the book's order,
// passing over the bookkeeping row, and nothing past the end.
TEST_F(AddrDBOps, CardsEnumeratorGivesEachRowOnceHoweverAsked) {
  auto a = Add("a@example.com");
  nsCOMPtr<nsIAbDirectory> list = NewList("Team", {a});
  // Stored between the two cards, so the enumerator has to mix lists and cards in row order;
  // giving all cards first would fail every case.
  mDb->CreateMailListAndAddToDB(list, PR_FALSE, nullptr);
  Add("b@example.com");
  auto name = [](nsISupports* aItem) {
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(aItem);
    nsString text;
    if (card) card->GetPrimaryEmail(text);
    if (card && text.IsEmpty()) card->GetDisplayName(text);
    return card ? AbUTF8(text) : std::string("<none>");
  };
  // One script of calls and the trace it must leave: "+" or "-" for each look ahead, the name for
  // each item given, "!" for a GetNext that fails.
  struct Case {
    const char* calls;  // h: HasMoreElements, n: GetNext
    const char* seen;
  };
  // In the second script each look ahead is asked twice and answers "++" without moving on. In the
  // last, three items are taken blind, the look ahead then says "-" and the next GetNext fails,
  // which gives "-!".
  const Case cases[] = {
      {"hnhnhnh", "+a@example.com +Team +b@example.com -"},
      {"hhnhhnhhnhh", "++a@example.com ++Team ++b@example.com --"},
      {"nnnn", "a@example.com Team b@example.com !"},
      {"nhnhn", "a@example.com +Team +b@example.com"},
      {"nnnhn", "a@example.com Team b@example.com -!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    // Each script needs a new enumerator, as the calls only move forward.
    nsCOMPtr<nsISimpleEnumerator> e;
    ASSERT_EQ(NS_OK, mDb->EnumerateCards(nullptr, getter_AddRefs(e)));
    std::string seen;
    for (const char* call = c.calls; *call; call++) {
      if (*call == 'h') {
        PRBool more = PR_FALSE;
        EXPECT_EQ(NS_OK, e->HasMoreElements(&more));
        seen += more ? "+" : "-";
        continue;
      }
      nsCOMPtr<nsISupports> item;
      nsresult rv = e->GetNext(getter_AddRefs(item));
      if (NS_FAILED(rv)) {
        // A failed GetNext must also leave its result null, so callers cannot pick up an old item.
        EXPECT_FALSE(item);
        seen += "!";
      } else {
        seen += name(item) + " ";
      }
    }
    while (!seen.empty() && seen.back() == ' ') seen.pop_back();
    EXPECT_EQ(c.seen, seen);
  }
}

TEST_F(AddrDBOps, DeletingARowTheBookDoesNotHoldFailsAndKeepsIt) {
  auto a = Add("a@example.com");
  ASSERT_EQ(NS_OK, mDb->DeleteCard(a, PR_FALSE, nullptr));
  nsCOMPtr<nsIArray> records;
  mDb->GetDeletedCardList(getter_AddRefs(records));
  // Past deletion is represented by a card object too, which makes it possible to hand it to
  // DeleteCard by mistake.
  nsCOMPtr<nsIAbCard> record;
  records->QueryElementAt(0, NS_GET_IID(nsIAbCard), getter_AddRefs(record));
  ASSERT_TRUE(record);
  // The record's row lives only in the deleted-cards table.
  EXPECT_EQ(NS_ERROR_FAILURE, mDb->DeleteCard(record, PR_FALSE, nullptr));
  uint32_t n = 0;
  mDb->GetDeletedCardCount(&n);
  // The refused deletion neither adds a second record nor removes the one there is.
  EXPECT_EQ(1u, n);
  // The list is fetched again so that the check reads the present state and not the array taken
  // before the failed call.
  nsCOMPtr<nsIArray> after;
  mDb->GetDeletedCardList(getter_AddRefs(after));
  nsCOMPtr<nsIAbCard> kept;
  after->QueryElementAt(0, NS_GET_IID(nsIAbCard), getter_AddRefs(kept));
  nsString email;
  kept->GetPrimaryEmail(email);
  EXPECT_EQ("a@example.com", AbUTF8(email));
}

// Lives outside the test because the clock function captures nothing and can read only a variable
// with static storage. Changing it moves the time the book sees.
static uint32_t sNow = 0;

TEST_F(AddrDBOps, OldDeletionRecordsArePurgedPastFortyNine) {
  const uint32_t day = 24 * 60 * 60;
  sNow = 1000 * day;
  nsAddrDatabase::SetClockForTesting([]() { return sNow; });
  // Three records from 200 days before the last, then 47 recent ones.
  for (int i = 0; i < 50; i++) {
    // Records 0 to 2 are dated day 800 and the others day 999, each a second apart, so every
    // record has its own time.
    sNow = i < 3 ? 800 * day + i : 999 * day + i;
    std::string email = "d" + std::to_string(i) + "@example.com";
    auto card = Add(email.c_str());
    ASSERT_EQ(NS_OK, mDb->DeleteCard(card, PR_FALSE, nullptr));
  }
  uint32_t n = 0;
  mDb->GetDeletedCardCount(&n);
  // The old records were already 199 days old while the later ones were added, yet all 50 remain:
  // age alone does not remove them while the number is small.
  ASSERT_EQ(50u, n);
  sNow = 1000 * day;
  auto last = Add("last@example.com");
  ASSERT_EQ(NS_OK, mDb->DeleteCard(last, PR_FALSE, nullptr));
  mDb->GetDeletedCardCount(&n);
  // Fifty, less the three old records, plus the new one makes 48.
  EXPECT_EQ(48u, n);
  nsCOMPtr<nsIArray> records;
  mDb->GetDeletedCardList(getter_AddRefs(records));
  nsCOMPtr<nsIAbCard> first;
  records->QueryElementAt(0, NS_GET_IID(nsIAbCard), getter_AddRefs(first));
  nsString email;
  first->GetPrimaryEmail(email);
  // Records 0, 1 and 2 went, so the fourth is now at the front and the rest kept their order.
  EXPECT_EQ("d3@example.com", AbUTF8(email));
}

TEST_F(AddrDBOps, LookupPastADeletionRecordFindsTheLiveCard) {
  // Its deletion record keeps the same address, so a lookup that stopped at the first matching row
  // could come upon the dead card.
  auto gone = Add("same@example.com", "Gone");
  mDb->DeleteCard(gone, PR_FALSE, nullptr);
  Add("same@example.com", "Live");
  nsCOMPtr<nsIAbCard> found = Find("same@example.com");
  ASSERT_TRUE(found);
  nsString first;
  found->GetFirstName(first);
  EXPECT_EQ("Live", AbUTF8(first));
  EXPECT_FALSE(Find("nobody@example.com"));
}

TEST_F(AddrDBOps, ListMembersSkipEmptyAddressesAndDuplicates) {
  auto a = Add("a@example.com");
  nsCOMPtr<nsIAbCard> noAddress = AbNewCard("No", "Address", "");
  nsCOMPtr<nsIAbCard> fresh = AbNewCard("New", "Person", "new@example.com");
  fresh->SetDisplayName(u"New Person");
  // One member the book knows, one without an address and one it has never seen. Only the second
  // is dropped.
  nsCOMPtr<nsIAbDirectory> list = NewList("L", {a, noAddress, fresh});
  ASSERT_EQ(NS_OK, mDb->CreateMailListAndAddToDB(list, PR_FALSE, nullptr));
  EXPECT_EQ("a@example.com,new@example.com", Members(mDb, list));
  // The unknown address became a card of its own, with its display name.
  nsCOMPtr<nsIAbCard> made = Find("new@example.com");
  ASSERT_TRUE(made);
  nsString name;
  made->GetDisplayName(name);
  EXPECT_EQ("New Person", AbUTF8(name));
  // Same address, another object: nothing changes.
  nsCOMPtr<nsIAbCard> twin = AbNewCard("A", "Twin", "a@example.com");
  // The list's row id is known only once the list is stored, so ListRowID has to be called after
  // the creation above. A duplicate still returns NS_OK; the unchanged member text is what shows
  // that it was ignored.
  ASSERT_EQ(NS_OK, mDb->CreateNewListCardAndAddToDB(list, ListRowID(list), twin, PR_TRUE));
  EXPECT_EQ("a@example.com,new@example.com", Members(mDb, list));
  nsCOMPtr<nsIAbCard> other = AbNewCard("O", "T", "o@example.com");
  ASSERT_EQ(NS_OK, mDb->CreateNewListCardAndAddToDB(list, ListRowID(list), other, PR_TRUE));
  EXPECT_EQ("a@example.com,new@example.com,o@example.com", Members(mDb, list));
  // The removal is given the card read from the book, not the object that was passed in when it
  // was added.
  nsCOMPtr<nsIAbCard> stored = Find("o@example.com");
  ASSERT_EQ(NS_OK, mDb->DeleteCardFromMailList(list, stored, PR_FALSE));
  EXPECT_EQ("a@example.com,new@example.com", Members(mDb, list));
  PRBool exists = PR_FALSE;
  // The list is called "L"; the search for "l" finds it because names are matched without regard
  // to case.
  EXPECT_EQ(NS_OK, mDb->FindMailListbyUnicodeName(u"l", &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(NS_ERROR_FAILURE, mDb->FindMailListbyUnicodeName(u"none", &exists));
  // Was true from the search before, so a miss has to clear it as well as return a failure.
  EXPECT_FALSE(exists);
  PRBool has = PR_FALSE;
  EXPECT_EQ(NS_OK, mDb->ContainsMailList(list, &has));
  EXPECT_TRUE(has);
}

// A line as handed to AddLdifListMember and the members the list should then have.
struct LdifCase {
  const char* text;
  const char* members;
};

TEST_F(AddrDBOps, LdifListMembers) {
  Add("ann@example.com");
  Add("bo@example.com");
  const LdifCase cases[] = {
      {"cn=Ann Lee,mail=ann@example.com", "ann@example.com"},
      {"mail=bo@example.com", "bo@example.com"},
      {"mail=nobody@example.com", ""},
      {"cn=x", ""},          // no "mail=": taken from the fifth character on
      {"abc", ""},           // shorter than that: nothing
      {"", ""},
      {"xxxxbo@example.com", "bo@example.com"},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIMdbRow> row;
    // Each case gets a row of its own. All the lists share one name, so the row id is what tells
    // them apart.
    ASSERT_EQ(NS_OK, mDb->GetNewListRow(getter_AddRefs(row)));
    mDb->AddListName(row, "ldif");
    ASSERT_EQ(NS_OK, mDb->AddCardRowToDB(row));
    EXPECT_EQ(NS_OK, mDb->AddLdifListMember(row, c.text)) << c.text;
    mdbOid oid{};
    // GetEnv belongs to the concrete class, hence the cast from the interface.
    nsAddrDatabase* db = static_cast<nsAddrDatabase*>(mDb.get());
    row->GetOid(db->GetEnv(), &oid);
    nsCOMPtr<nsIAbDirectory> list = NewList("ldif", {});
    nsCOMPtr<nsIAbMDBDirectory> l = do_QueryInterface(list);
    // This object has no members of its own; the id alone points it at the stored row, so what
    // Members returns comes from the book.
    l->SetDbRowID(oid.mOid_Id);
    EXPECT_EQ(c.members, Members(mDb, list)) << c.text;
  }
}

// A list whose total claims far more members than it has cells.
TEST_F(AddrDBOps, HostileMemberTotalCostsOnlyThePresentCells) {
  std::string path = mDir + "/hostile.mab";
  // The total is ffffffff, the largest 32-bit number, against four address cells. Address1 gives
  // a@x, Address2 names the absent row 99, Address3 gives b@x, and Address4 does not exist.
  // Address5 holds a member again, so reading past the gap would show up as another a@x.
  AbWriteFile(path,
              "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
              "  (B8=ns:addrbk:db:row:scope:card:all)(B9=ns:addrbk:db:row:scope:list:all)\n"
              "  (BA=ns:addrbk:db:table:kind:pab)(BB=ns:addrbk:db:row:scope:data:all)\n"
              "  (80=PrimaryEmail)(81=ListName)(82=RecordKey)(83=ListTotalAddresses)(84=LastRecordKey)\n"
              "  (90=Address1)(91=Address2)(92=Address3)(93=Address4)(94=Address5)\n"
              "  (85=LowercasePrimaryEmail)(86=LowercaseListName)>\n"
              "{1:^B8 {(k^BA:c)(s=9)}\n"
              "  [1(^80=a@x)(^85=a@x)(^82=1)]\n"
              "  [2(^80=b@x)(^85=b@x)(^82=2)]\n"
              "  [1:^B9(^81=big)(^86=big)(^82=3)(^83=ffffffff)(^90=1)(^91=99)(^92=2)(^94=1)]\n"
              "  [1:^BB(^84=3)]\n"
              "}\n");
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIAbDirectory> list = NewList("big", {});
  nsCOMPtr<nsIAbMDBDirectory> l = do_QueryInterface(list);
  // Row 1 of the list scope; card row 1 and the bookkeeping row 1 share the number but are
  // different rows.
  l->SetDbRowID(1);
  // Row 99 is missing and skipped; the list ends at the first absent cell.
  EXPECT_EQ("a@x,b@x", Members(db, list));
}

TEST_F(AddrDBOps, SetterSlotsWriteTheirColumns) {
  nsCOMPtr<nsIMdbRow> row;
  // A new row is not part of the book's table until AddCardRowToDB is called, so the cells are
  // filled in first.
  ASSERT_EQ(NS_OK, mDb->GetNewRow(getter_AddRefs(row)));
  EXPECT_EQ(NS_OK, mDb->AddFirstName(row, "Ann"));
  EXPECT_EQ(NS_OK, mDb->AddAimScreenName(row, "annie"));
  EXPECT_EQ(NS_OK, mDb->AddPrimaryEmail(row, "Ann@X.org"));
  // The refused null leaves the address set just before in place, as the dump shows.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDb->AddPrimaryEmail(row, nullptr));
  EXPECT_EQ(NS_OK, mDb->AddPreferMailFormat(row, 1));
  EXPECT_EQ(NS_OK, mDb->AddCardRowToDB(row));
  // The dump reads the file, so the changes must be written out first.
  mDb->Commit(kAbLargeCommit);
  std::string dump = AbMorkDump(mPath);
  // The lower-cased address and the record key are there although no call above names them.
  for (const char* cell : {"FirstName=Ann", "_AimScreenName=annie", "PrimaryEmail=Ann@X.org",
                           "LowercasePrimaryEmail=ann@x.org", "PreferMailFormat=1", "RecordKey=1"})
    EXPECT_NE(std::string::npos, dump.find(cell)) << cell << "\n" << dump;
}

}  // namespace
