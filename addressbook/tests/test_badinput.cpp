// Damaged and hostile books: big cells, many lists, members naming rows
// that are not cards, in bounded time and without touching anything else.
#include <chrono>
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirFactory.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "tw_testing.h"

namespace {

// The start shared by most books here. It ties short ids to column names, so in the rows that
// tests append ^80 is PrimaryEmail and ^90 is the first member. An id used in a row has to be
// declared here.
const char kHeader[] =
    "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
    "  (B8=ns:addrbk:db:row:scope:card:all)(B9=ns:addrbk:db:row:scope:list:all)\n"
    "  (BA=ns:addrbk:db:table:kind:pab)(BB=ns:addrbk:db:row:scope:data:all)\n"
    "  (80=PrimaryEmail)(81=ListName)(82=RecordKey)(83=ListTotalAddresses)(84=LastRecordKey)\n"
    "  (85=LowercasePrimaryEmail)(86=LowercaseListName)(87=Notes)(90=Address1)(91=Address2)(92=Address3)>\n";

class AbBadInput : public AbTest {};

TEST_F(AbBadInput, MegabyteCellOpensAndReads) {
  std::string path = mDir + "/big.mab";
  // 1 << 20, or 1048576 characters in one cell.
  std::string big(1 << 20, 'x');
  AbWriteFile(path, std::string(kHeader) + "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^80=a@x)(^85=a@x)(^82=1)(^87=" + big +
                        ")]\n  [1:^BB(^84=1)]\n}\n");
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(1u, cards.size());
  nsString notes;
  cards[0]->GetNotes(notes);
  // Only the length is compared here; the dump at the end checks the characters themselves.
  EXPECT_EQ(big.size(), notes.size());
  db = nullptr;
  // The book is released and dropped from the cache before its file is examined.
  nsAddrDatabase::CleanupCache();
  // Lists the same cells that were written above, so opening and reading the book must not have
  // lost or altered any.
  ExpectDumpHere(path,
                 "ok\n"
                 "table 1:ns:addrbk:db:row:scope:card:all kind=ns:addrbk:db:table:kind:pab\n"
                 "  row 1:ns:addrbk:db:row:scope:card:all\n"
                 "  row 1:ns:addrbk:db:row:scope:data:all\n"
                 "row 1:ns:addrbk:db:row:scope:card:all\n"
                 "  LowercasePrimaryEmail=a@x\n"
                 "  Notes=" + big + "\n"
                 "  PrimaryEmail=a@x\n"
                 "  RecordKey=1\n"
                 "row 1:ns:addrbk:db:row:scope:data:all\n"
                 "  LastRecordKey=1\n");
}

TEST_F(AbBadInput, MembersNamingListsOrTheBookkeepingRowAreSkipped) {
  std::string path = mDir + "/odd.mab";
  // Address1 names a card, Address2 the id of the list row itself (no card
  // row has it), Address3 the bookkeeping row's id in another scope.
  AbWriteFile(path, std::string(kHeader) +
                        "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^80=a@x)(^85=a@x)(^82=1)]\n"
                        "  [7:^B9(^81=L)(^86=l)(^82=2)(^83=3)(^90=1)(^91=7)(^92=5)]\n  [5:^BB(^84=2)]\n}\n");
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIAbDirectory> list = new nsAbMDBDirProperty();
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(list);
  // The row id is all that links this object to the stored list; it was given no name or members.
  mdb->SetDbRowID(7);
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, db->EnumerateListAddresses(list, getter_AddRefs(e)));
  auto members = AbCards(e);
  // Of the three members claimed, only the one that names a card row comes through, and the other
  // two do not make the enumeration fail.
  ASSERT_EQ(1u, members.size());
  nsString email;
  members[0]->GetPrimaryEmail(email);
  EXPECT_EQ("a@x", AbUTF8(email));
}

// One card in a file whose dictionary gives the card columns these ids.
std::string OneCardBook(const char* aFirst, const char* aEmail, const char* aNotes, const char* aFormat,
                        const char* aPopularity, const char* aKey, const char* aLower) {
  // The arguments are column ids, not values. Each is used twice, in the dictionary and in the
  // card's row, so different ids give different files with the same content. They must differ from
  // each other and from 84, which is taken by LastRecordKey.
  return std::string(
             "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
             "  (B8=ns:addrbk:db:row:scope:card:all)(BA=ns:addrbk:db:table:kind:pab)\n"
             "  (BB=ns:addrbk:db:row:scope:data:all)\n"
             "  (84=LastRecordKey)(") +
         aFirst + "=FirstName)(" + aEmail + "=PrimaryEmail)(" + aNotes + "=Notes)(" + aFormat + "=PreferMailFormat)(" +
         aPopularity + "=PopularityIndex)(" + aKey + "=RecordKey)(" + aLower + "=LowercasePrimaryEmail)>\n" +
         "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^" + aNotes + "=caf\xc3\xa9 au lait)(^" + aFirst + "=Ann)(^" + aEmail +
         "=Ann@Example.com)(^" + aLower + "=ann@example.com)(^" + aFormat + "=2)(^" + aPopularity + "=1f)(^" +
         aKey + "=7)]\n  [1:^BB(^84=7)]\n}\n";
}

TEST_F(AbBadInput, CardColumnsFarApartReadAsCloseOnes) {
  // Close ids take the one-call read of a row's cells, ids far apart the
  // column-by-column one; the card is the same.
  const std::string close = mDir + "/close.mab", far = mDir + "/far.mab";
  AbWriteFile(close, OneCardBook("90", "91", "92", "93", "94", "95", "96"));
  // Only the address column is moved, which is enough to spread the ids over a wide range.
  AbWriteFile(far, OneCardBook("90", "7000000", "92", "93", "94", "95", "96"));
  auto describe = [](const std::string& aPath) {
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(aPath, false);
    // A book that does not open gives a text that can never equal the expected one, so the failure
    // shows in the comparison.
    if (!db) return std::string("<no book>");
    nsCOMPtr<nsISimpleEnumerator> e;
    db->EnumerateCards(nullptr, getter_AddRefs(e));
    std::string out;
    for (auto& card : AbCards(e)) {
      nsString v;
      card->GetFirstName(v);
      out += AbUTF8(v) + "|";
      card->GetPrimaryEmail(v);
      out += AbUTF8(v) + "|";
      card->GetNotes(v);
      out += AbUTF8(v) + "|";
      card->GetLastName(v);
      out += AbUTF8(v) + "|";
      uint32_t n = 0;
      card->GetPreferMailFormat(&n);
      out += std::to_string(n) + "|";
      card->GetPopularityIndex(&n);
      out += std::to_string(n) + "|" + std::to_string(AbKey(card)) + ";";
    }
    return out;
  };
  // Both books are held against a fixed text and not just against each other, so an error common
  // to both ways of reading is caught too. The popularity 1f is hex for 31, and the empty place
  // before the 2 is the last name, which the file does not have.
  const std::string expected = "Ann|Ann@Example.com|caf\xc3\xa9 au lait||2|31|7;";
  EXPECT_EQ(expected, describe(close));
  EXPECT_EQ(expected, describe(far));
}

TEST_F(AbBadInput, StoredValuesOfEveryShapeReadWhole) {
  // Lengths about the widening's steps, non-ASCII and bad bytes at their
  // starts, middles and ends; the card keeps them after its book is gone
  // and through edits of its other values.
  const std::string path = mDir + "/shapes.mab";
  // The literal is split after \xff because a hex escape runs on as long as hex digits follow, and
  // the next letters, b to f, would be taken into it.
  AbWriteFile(path,
              "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
              "  (B8=ns:addrbk:db:row:scope:card:all)(BA=ns:addrbk:db:table:kind:pab)\n"
              "  (BB=ns:addrbk:db:row:scope:data:all)(84=LastRecordKey)(82=RecordKey)\n"
              "  (90=FirstName)(91=LastName)(92=DisplayName)(93=NickName)(94=Company)\n"
              "  (95=Notes)(96=WorkCity)(97=Department)(98=PrimaryEmail)>\n"
              "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^90=A)(^91=abcdefghijklmnopq\xc3\xa9)(^92=\xff" "bcdefghijklmnop)"
              "(^93=abcdefg\xf0\x9f\x98\x80)(^94=abcdefghijklmnopqrstuvwxyz012345)"
              "(^95=abcdefghijklmnopqrst\xe2\x82uvwxyz0123456)(^96=abc)(^97=abcdefghijklmno\xc3)"
              "(^98=a@example.com)(^82=1)]\n  [1:^BB(^84=1)]\n}\n");
  // Declared outside the block so that the cards outlive the database pointer inside it. With the
  // cache emptied after the block, they have to stand on their own strings.
  std::vector<nsCOMPtr<nsIAbCard>> cards;
  {
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
    ASSERT_TRUE(db);
    nsCOMPtr<nsISimpleEnumerator> e;
    db->EnumerateCards(nullptr, getter_AddRefs(e));
    cards = AbCards(e);
  }
  nsAddrDatabase::CleanupCache();
  ASSERT_EQ(1u, cards.size());
  // A plain pointer for short; the vector keeps the card alive.
  nsIAbCard* card = cards[0];
  using Getter = nsresult (nsIAbCard::*)(nsAString&);
  // The order sets the order of the fields in the expected texts. The job title has no cell in the
  // file, so the first text ends in a bare separator.
  const Getter getters[] = {&nsIAbCard::GetFirstName, &nsIAbCard::GetLastName,    &nsIAbCard::GetDisplayName,
                            &nsIAbCard::GetNickName,  &nsIAbCard::GetCompany,     &nsIAbCard::GetNotes,
                            &nsIAbCard::GetWorkCity,  &nsIAbCard::GetDepartment,  &nsIAbCard::GetPrimaryEmail,
                            &nsIAbCard::GetJobTitle};
  auto describe = [&](nsIAbCard* aCard) {
    std::u16string out;
    nsString v;
    for (Getter get : getters) {
      (aCard->*get)(v);
      if (get != getters[0]) out += u"|";
      out += v;
    }
    return out;
  };
  // Each bad byte becomes its own replacement character: the cut-off pair \xe2\x82 gives two, the
  // single \xff and the final \xc3 one each. Good bytes around them are kept, and the four-byte
  // sequence comes out as one character beyond the basic plane.
  EXPECT_EQ(std::u16string(u"A|abcdefghijklmnopq\u00e9|\ufffd" u"bcdefghijklmnop|abcdefg\U0001F600|"
                           u"abcdefghijklmnopqrstuvwxyz012345|abcdefghijklmnopqrst\ufffd\ufffduvwxyz0123456|abc|"
                           u"abcdefghijklmno\ufffd|a@example.com|"),
            describe(card));
  // Edits of other lengths before, between and after the others.
  card->SetFirstName(AbUTF16("Annabel"));
  // Clears a value in the middle, while the first name before it grows from 1 character to 7, the
  // department shrinks from 16 to 1 and the job title is new. The untouched values between them
  // must not shift.
  card->SetNickName(nsString());
  card->SetDepartment(AbUTF16("x"));
  card->SetJobTitle(AbUTF16("Chef"));
  const std::u16string edited(u"Annabel|abcdefghijklmnopq\u00e9|\ufffd" u"bcdefghijklmnop||"
                              u"abcdefghijklmnopqrstuvwxyz012345|abcdefghijklmnopqrst\ufffd\ufffduvwxyz0123456|abc|"
                              u"x|a@example.com|Chef");
  EXPECT_EQ(edited, describe(card));
  // Begins as an empty card that belongs to no book, so all it shows afterwards came from Copy.
  nsCOMPtr<nsIAbCard> copy = AbNewCard("", "", "");
  ASSERT_EQ(NS_OK, copy->Copy(card));
  EXPECT_EQ(edited, describe(copy));
  PRBool same = PR_FALSE;
  copy->Equals(card, &same);
  // Equal values do not make equal cards: the copy shows the same text as the card and still does
  // not count as the same one.
  EXPECT_FALSE(same);
  // A stored value replaced by one of its own size, and UTF-16 that is not
  // well formed, kept unit for unit through a copy.
  card->SetWorkCity(AbUTF16("xyz"));
  // A high surrogate without its low half. It has no valid UTF-8 form, so the company is compared
  // below as UTF-16 and not through AbUTF8.
  nsString lone(u"a");
  lone.push_back(char16_t(0xD800));
  card->SetCompany(lone);
  // Copies onto a card that already holds values, so the old ones have to be replaced.
  ASSERT_EQ(NS_OK, copy->Copy(card));
  nsString v;
  for (nsIAbCard* c : {card, copy.get()}) {
    c->GetWorkCity(v);
    EXPECT_EQ("xyz", AbUTF8(v));
    c->GetCompany(v);
    EXPECT_EQ(lone, v);
    // Never edited, so it shows that the changes around it left it alone in the card and in the
    // copy.
    c->GetLastName(v);
    EXPECT_EQ(std::u16string(u"abcdefghijklmnopq\u00e9"), std::u16string(v));
  }
}

TEST_F(AbBadInput, TenThousandListsLoadInBoundedTime) {
  std::string path = mDir + "/lists.mab";
  // Neither the card nor the lists get a lower-case column here, so the open has that work to do
  // for 10001 rows.
  std::string text = std::string(kHeader) + "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^80=a@x)(^82=1)]\n";
  // Mork reads row ids as hex, so the digits "10" name row 16. The ids have gaps but stay distinct
  // and in rising order.
  for (int i = 1; i <= 10000; i++)
    text += "  [" + std::to_string(i) + ":^B9(^81=L" + std::to_string(i) + ")(^83=1)(^90=1)]\n";
  text += "  [1:^BB(^84=1)]\n}\n";
  AbWriteFile(path, text);
  auto start = std::chrono::steady_clock::now();
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  uint32_t count = 0;
  db->GetCardCount(&count);
  // One card and 10000 lists; the bookkeeping row is not counted.
  EXPECT_EQ(10001u, count);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(10001u, cards.size());
  nsString name;
  cards.back()->GetDisplayName(name);
  EXPECT_EQ("L10000", AbUTF8(name));
  PRBool exists = PR_FALSE;
  EXPECT_EQ(NS_OK, db->FindMailListbyUnicodeName(u"l9999", &exists));
  EXPECT_TRUE(exists);  // found through the back-filled lower-case names
  // The time covers the open, the count, the full enumeration and a lookup by name, each of which
  // could grow with the square of the number of lists.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Generous: this guards against quadratic work, not for speed.
  EXPECT_LT(seconds, 60.0);
  // The open saved the back-filled lower-case names and nothing else.
  db = nullptr;
  // The cards go too before the cache is emptied, so nothing read from the book is still held when
  // its file is checked.
  cards.clear();
  nsAddrDatabase::CleanupCache();
  // The expected dump is built in two parts because it first names the rows of the table and then
  // gives the cells of each row.
  std::string table, rows;
  for (int i = 1; i <= 10000; i++) {
    std::string n = std::to_string(i);
    table += "  row " + n + ":ns:addrbk:db:row:scope:list:all\n";
    // Each list has its original three cells and one new one: "L25" gains "l25".
    rows += "row " + n + ":ns:addrbk:db:row:scope:list:all\n  Address1=1\n  ListName=L" + n +
            "\n  ListTotalAddresses=1\n  LowercaseListName=l" + n + "\n";
  }
  ExpectDumpHere(path,
                 "ok\ntable 1:ns:addrbk:db:row:scope:card:all kind=ns:addrbk:db:table:kind:pab\n"
                 "  row 1:ns:addrbk:db:row:scope:card:all\n" + table +
                 "  row 1:ns:addrbk:db:row:scope:data:all\n"
                 "row 1:ns:addrbk:db:row:scope:card:all\n"
                 "  LowercasePrimaryEmail=a@x\n  PrimaryEmail=a@x\n  RecordKey=1\n"
                 "row 1:ns:addrbk:db:row:scope:data:all\n  LastRecordKey=1\n" + rows);
}

TEST_F(AbBadInput, InstantMessagingBookDeletionClosesItsDatabase) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // These settings describe the book under the name imdel. They are global to the profile, which
  // is why the test deletes them at the end.
  prefs->SetCharPref("ldap_2.servers.imdel.filename", "imdel.mab");
  prefs->SetIntPref("ldap_2.servers.imdel.dirType", 4);
  // The returned pointer is dropped at once; from here on the book is reached through its URI.
  AbOpen(std::string(TW_TestProfileDir()) + "/imdel.mab", true);
  WatchFile(std::string(TW_TestProfileDir()) + "/imdel.mab");
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> r;
  rdf->GetResource(nsCString("divo-abimdirectory://imdel.mab"), getter_AddRefs(r));
  nsCOMPtr<nsIAbDirectory> book = do_QueryInterface(r);
  ASSERT_TRUE(book);
  nsCOMPtr<nsIAbCard> stored;
  // Storing a card makes the directory work with its database before it is deleted, so there is
  // something to close.
  ASSERT_EQ(NS_OK, book->AddCard(AbNewCard("a", "b", "a@im"), getter_AddRefs(stored)));
  nsCOMPtr<nsIAbDirFactoryService> factories = do_GetService(NS_ABDIRFACTORYSERVICE_CONTRACTID);
  nsCOMPtr<nsIAbDirFactory> factory;
  ASSERT_EQ(NS_OK, factories->GetDirFactory(nsCString("divo-abimdirectory://imdel.mab"), getter_AddRefs(factory)));
  // The test still holds the directory and a card from it at this point, and the deletion has to
  // succeed all the same.
  EXPECT_EQ(NS_OK, factory->DeleteDirectory(book));
  // Removes everything that starts with this prefix, so the file name and the type set above both
  // go and later tests do not see the book.
  prefs->DeleteBranch("ldap_2.servers.imdel.");
}

// Keeps property changes as text, in order, and ignores added and removed items. Like any counted
// object with a private destructor, it must be created with new and held by an nsCOMPtr.
class NameListener final : public nsIAbListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemAdded(nsISupports*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnItemRemoved(nsISupports*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnItemPropertyChanged(nsISupports*, const char* aProperty, const PRUnichar* aOld,
                                   const PRUnichar* aNew) override {
    // The form is "property:old->new". A null pointer counts as an empty string, since building a
    // std::string from null is not allowed.
    mEvents.push_back(std::string(aProperty ? aProperty : "") + ":" + AbUTF8(nsString(aOld ? aOld : u"")) + "->" +
                      AbUTF8(nsString(aNew ? aNew : u"")));
    return NS_OK;
  }
  std::vector<std::string> mEvents;

 private:
  ~NameListener() = default;
};
NS_IMPL_ISUPPORTS(NameListener, nsIAbListener)

TEST_F(AbBadInput, RenamingABookTellsTheManagerOnce) {
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  NameListener* listener = new NameListener();
  nsCOMPtr<nsIAbListener> hold(listener);
  // Registered for property changes only, the one kind of event this listener records.
  manager->AddAddressBookListener(listener, kAbListenerPropertyChanged);
  nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  dir->SetDirPrefId(nsCString("ldap_2.servers.rename"));
  dir->SetDirName(u"Old");
  dir->SetDirName(u"New");
  // One event for each SetDirName, the first with an empty old name as none was set before. A
  // change announced twice would make the vector longer and fail.
  EXPECT_EQ((std::vector<std::string>{"DirName:->Old", "DirName:Old->New"}), listener->mEvents);
  // The manager is a service that lives on after the test, so the listener must not stay
  // registered with it.
  manager->RemoveAddressBookListener(listener);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Clears what was stored under the pref id given to the directory, so the book's name does not
  // reach other tests.
  prefs->DeleteBranch("ldap_2.servers.rename.");
}

}  // namespace
