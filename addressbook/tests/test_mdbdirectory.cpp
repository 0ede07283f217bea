// Local books, their mailing lists and search directories, reached by URI.
#include <fstream>
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "tw_testing.h"

namespace {

// Each test gets a book named after itself: a server record in the preferences, a .mab file in the
// test profile and the RDF resource whose URI ends in that file name. The three are tied together
// through mLeaf, so a test that wants a list or a search directory of the book builds its URI from
// mBookURI.
class AbMDBDirectory : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    mRDF = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    ASSERT_TRUE(mPrefs && mRDF);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The running test's name keeps books apart: OneObjectPerURI uses OneObjectPerURI.mab and the
    // branch ldap_2.servers.OneObjectPerURI.
    mLeaf = std::string(info->name()) + ".mab";
    std::string id = std::string("ldap_2.servers.") + info->name();
    // The record is written before Dir() asks for the book. Nothing here hands the branch name to
    // the directory, yet the first test expects it to report this branch, so it has to find the
    // record by itself.
    mPrefs->SetCharPref((id + ".filename").c_str(), mLeaf.c_str());
    mPrefs->SetIntPref((id + ".dirType").c_str(), 2);
    mPrefId = id;
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(std::string(TW_TestProfileDir()) + "/" + mLeaf, true);
    // Called ahead of the assertion, so it also runs when the open gave no database.
    WatchFile(std::string(TW_TestProfileDir()) + "/" + mLeaf);
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use mBook
    // without checking it.
    ASSERT_TRUE(db);
    mBookURI = "divo-abmdbdirectory://" + mLeaf;
    mBook = Dir(mBookURI);
    ASSERT_TRUE(mBook);
  }
  void TearDown() override {
    // The fixture lets go of the book before its preferences are deleted and the base fixture is
    // taken down.
    mBook = nullptr;
    mPrefs->DeleteBranch((mPrefId + ".").c_str());
    AbTest::TearDown();
  }
  // The RDF service keeps one live resource for a URI, so two calls with the same string give the
  // same object while it is held. The result is null when the resource is no address book
  // directory.
  nsCOMPtr<nsIAbDirectory> Dir(const std::string& aURI) {
    nsCOMPtr<nsIRDFResource> resource;
    mRDF->GetResource(nsCString(aURI.c_str()), getter_AddRefs(resource));
    nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(resource);
    return dir;
  }
  // Returns the card the book hands back, not the one passed in; tests delete, modify and list
  // that stored card. A failed add is recorded but does not stop the test, so the result may then
  // be null.
  nsCOMPtr<nsIAbCard> AddCard(nsIAbDirectory* aDir, const char* aEmail, const char* aFirst = "F") {
    nsCOMPtr<nsIAbCard> stored;
    EXPECT_EQ(NS_OK, aDir->AddCard(AbNewCard(aFirst, "L", aEmail), getter_AddRefs(stored)));
    return stored;
  }
  std::string Emails(nsIAbDirectory* aDir) {
    nsCOMPtr<nsISimpleEnumerator> e;
    if (NS_FAILED(aDir->GetChildCards(getter_AddRefs(e)))) return "<fail>";
    std::string out;
    for (auto& c : AbCards(e)) {
      nsString v;
      PRBool list = PR_FALSE;
      c->GetIsMailList(&list);
      if (list) {
        c->GetDisplayName(v);
        out += (out.empty() ? "[" : ",[") + AbUTF8(v) + "]";
      } else {
        c->GetPrimaryEmail(v);
        out += (out.empty() ? "" : ",") + AbUTF8(v);
      }
    }
    return out;
  }
  // Fills a plain directory property object as a description of the list, gives it to mBook, and
  // returns the directory the book made from it. Tests must use that result, since the description
  // itself has no place in the book.
  nsCOMPtr<nsIAbDirectory> MakeList(const char* aName, std::vector<nsCOMPtr<nsIAbCard>> aMembers) {
    nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
    list->SetIsMailList(PR_TRUE);
    list->SetDirName(AbUTF16(aName));
    nsCOMPtr<nsIMutableArray> members;
    // The members are appended to the array this getter hands out and nothing is set back, so the
    // getter has to give the list's own array and not a copy.
    list->GetAddressLists(getter_AddRefs(members));
    for (auto& m : aMembers) members->AppendElement(m, PR_FALSE);
    EXPECT_EQ(NS_OK, mBook->AddMailList(list));
    // The stored list is the book's newest sub-directory.
    nsCOMPtr<nsISimpleEnumerator> children;
    mBook->GetChildNodes(getter_AddRefs(children));
    nsCOMPtr<nsIAbDirectory> last;
    PRBool more = PR_FALSE;
    // Runs to the end and keeps the last child, so it depends on new lists being enumerated last.
    // With no children the result stays null.
    while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      children->GetNext(getter_AddRefs(item));
      last = do_QueryInterface(item);
    }
    return last;
  }
  nsCOMPtr<nsIPrefBranch> mPrefs;
  nsCOMPtr<nsIRDFService> mRDF;
  std::string mLeaf, mPrefId, mBookURI;
  nsCOMPtr<nsIAbDirectory> mBook;
};

TEST_F(AbMDBDirectory, BookFindsItsServerRecordAndCards) {
  nsCString prefId;
  mBook->GetDirPrefId(prefId);
  EXPECT_EQ(mPrefId, prefId);
  int32_t type = 0;
  mBook->GetDirType(&type);
  EXPECT_EQ(2, type);
  nsCString uri;
  mBook->GetURI(uri);
  EXPECT_EQ(mBookURI, uri);
  AddCard(mBook, "a@example.com");
  AddCard(mBook, "b@example.com");
  EXPECT_EQ("a@example.com,b@example.com", Emails(mBook));
  // Stored: a fresh database object reads the same.
  nsAddrDatabase::CleanupCache();
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(mBook);
  // The directory's own database has to go too; with only the cache emptied it could still answer
  // from the object it holds.
  mdb->ClearDatabase();
  EXPECT_EQ("a@example.com,b@example.com", Emails(mBook));
}

TEST_F(AbMDBDirectory, OneObjectPerURI) {
  nsCOMPtr<nsIAbCard> a = AddCard(mBook, "a@example.com");
  nsCOMPtr<nsIAbDirectory> list = MakeList("Team", {a});
  ASSERT_TRUE(list);
  nsCString uri;
  list->GetURI(uri);
  // The book is new, so its first list gets number 1.
  EXPECT_EQ(mBookURI + "/MailList1", uri);
  // Raw pointers are compared: the list found through the book and the one found by URI must be
  // the same object, not two that look alike.
  EXPECT_EQ(list.get(), Dir(mBookURI + "/MailList1").get());
  EXPECT_EQ(mBook.get(), Dir(mBookURI).get());
  EXPECT_EQ("a@example.com", Emails(list));
  EXPECT_EQ("a@example.com,[Team]", Emails(mBook));
  PRBool has = PR_FALSE;
  mBook->HasDirectory(list, &has);
  EXPECT_TRUE(has);
}

TEST_F(AbMDBDirectory, AddingOneCardTwiceToAListStoresItOnce) {
  nsCOMPtr<nsIAbCard> a = AddCard(mBook, "a@example.com");
  nsCOMPtr<nsIAbDirectory> list = MakeList("L", {});
  nsCOMPtr<nsIAbCard> stored;
  ASSERT_EQ(NS_OK, list->AddCard(a, getter_AddRefs(stored)));
  // The repeated add succeeds as well; a duplicate is ignored and not reported as an error.
  ASSERT_EQ(NS_OK, list->AddCard(a, getter_AddRefs(stored)));
  EXPECT_EQ("a@example.com", Emails(list));
}

TEST_F(AbMDBDirectory, DeletingFromTheBookEmptiesItFromEveryList) {
  nsCOMPtr<nsIAbCard> a = AddCard(mBook, "a@example.com"), b = AddCard(mBook, "b@example.com");
  nsCOMPtr<nsIAbDirectory> one = MakeList("one", {a, b});
  // The members are in the opposite order, so the deleted card is first in one list and last in
  // the other.
  nsCOMPtr<nsIAbDirectory> two = MakeList("two", {b, a});
  nsCOMPtr<nsIMutableArray> gone = do_CreateInstance(NS_ARRAY_CONTRACTID);
  gone->AppendElement(a, PR_FALSE);
  ASSERT_EQ(NS_OK, mBook->DeleteCards(gone));
  EXPECT_EQ("b@example.com", Emails(one));
  EXPECT_EQ("b@example.com", Emails(two));
  // The member array is checked apart from the card enumeration, because a list could drop the
  // card from one and keep it in the other.
  for (nsIAbDirectory* list : {one.get(), two.get()}) {
    nsCOMPtr<nsIMutableArray> members;
    list->GetAddressLists(getter_AddRefs(members));
    uint32_t n = 0;
    members->GetLength(&n);
    EXPECT_EQ(1u, n);
  }
  EXPECT_EQ("b@example.com,[one],[two]", Emails(mBook));
}

TEST_F(AbMDBDirectory, CardForEmailAddressIgnoresCaseOnBothAddresses) {
  // Stored in mixed case, so a match needs the stored address folded as well as the one asked for.
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee", "Ann.Lee@Example.com");
  card->SetSecondEmail(u"Ann@Home.Example");
  nsCOMPtr<nsIAbCard> stored;
  mBook->AddCard(card, getter_AddRefs(stored));
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(mBook);
  const char* hits[] = {"ann.lee@example.com", "ANN.LEE@EXAMPLE.COM", "ann@home.example", "ANN@home.EXAMPLE"};
  for (const char* address : hits) {
    nsCOMPtr<nsIAbCard> found;
    EXPECT_EQ(NS_OK, mdb->CardForEmailAddress(nsCString(address), getter_AddRefs(found)));
    ASSERT_TRUE(found) << address;
    nsString first;
    found->GetFirstName(first);
    EXPECT_EQ("Ann", AbUTF8(first));
  }
  // The index follows a changed second address.
  stored->SetSecondEmail(u"Other@Example.net");
  ASSERT_EQ(NS_OK, mBook->ModifyCard(stored));
  nsCOMPtr<nsIAbCard> moved;
  mdb->CardForEmailAddress(nsCString("other@EXAMPLE.net"), getter_AddRefs(moved));
  EXPECT_TRUE(moved);
  // getter_AddRefs releases the card found by the previous call before this one runs, so a null
  // here is this call's own answer.
  mdb->CardForEmailAddress(nsCString("ann@home.example"), getter_AddRefs(moved));
  EXPECT_FALSE(moved);
  for (const char* address : {"", "ann", "lee@example.com"}) {
    nsCOMPtr<nsIAbCard> found;
    EXPECT_EQ(NS_OK, mdb->CardForEmailAddress(nsCString(address), getter_AddRefs(found)));
    EXPECT_FALSE(found) << address;
  }
}

TEST_F(AbMDBDirectory, SearchDirectoryRunsItsQueryAndChangesNothing) {
  AddCard(mBook, "john.smith@example.com", "John");
  AddCard(mBook, "jane@example.com", "Jane");
  AddCard(mBook, "SMITHY@example.org", "Bob");
  nsCOMPtr<nsIAbDirectory> search = Dir(mBookURI + "?(PrimaryEmail,c,smith)");
  ASSERT_TRUE(search);
  EXPECT_EQ("john.smith@example.com,SMITHY@example.org", Emails(search));
  // The first condition alone finds John and Bob; the second drops Bob, whose name does not begin
  // with J.
  search = Dir(mBookURI + "?(and(PrimaryEmail,c,smith)(FirstName,bw,J))");
  EXPECT_EQ("john.smith@example.com", Emails(search));
  nsCOMPtr<nsIAbCard> stored;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, search->AddCard(AbNewCard("x", "y", "z@x"), getter_AddRefs(stored)));
  nsCOMPtr<nsIMutableArray> none = do_CreateInstance(NS_ARRAY_CONTRACTID);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, search->DeleteCards(none));
  nsCOMPtr<nsISimpleEnumerator> children;
  search->GetChildNodes(getter_AddRefs(children));
  // Starts true, so the check passes only if the enumerator really reports that it is empty.
  PRBool more = PR_TRUE;
  children->HasMoreElements(&more);
  EXPECT_FALSE(more);
  // The directory is still created for an unknown operator; the error appears when its cards are
  // asked for.
  nsCOMPtr<nsIAbDirectory> bad = Dir(mBookURI + "?(PrimaryEmail,zz,smith)");
  nsCOMPtr<nsISimpleEnumerator> e;
  EXPECT_EQ(NS_ERROR_FAILURE, bad->GetChildCards(getter_AddRefs(e)));
}

TEST_F(AbMDBDirectory, FileNamesOutsideTheProfileAreRefused) {
  const char* names[] = {"../evil.mab", "/etc/passwd", "..", ".", "sub/x.mab"};
  for (const char* name : names) {
    mPrefs->SetCharPref("ldap_2.servers.evil.filename", name);
    // Made by the factory and not through the RDF service, so each name gets a new directory whose
    // preference id can be set before Init.
    nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abmdbdirectory");
    ASSERT_TRUE(dir);
    dir->SetDirPrefId(nsCString("ldap_2.servers.evil"));
    nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(dir);
    // std::to_string writes the character's code: "/etc/passwd" gives evil-47, and the three names
    // beginning with a dot share evil-46. The name being refused is in the preference, not in this
    // URI.
    resource->Init((std::string("divo-abmdbdirectory://evil-") + std::to_string(name[0])).c_str());
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(dir);
    nsCOMPtr<nsIAddrDatabase> db;
    EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, mdb->GetDatabase(getter_AddRefs(db))) << name;
    EXPECT_FALSE(db);
  }
  mPrefs->DeleteBranch("ldap_2.servers.evil.");
}

TEST_F(AbMDBDirectory, InstantMessagingBookIsReadOnlyWithItsOwnListURIs) {
  mPrefs->SetCharPref("ldap_2.servers.im.filename", "imbook.mab");
  mPrefs->SetIntPref("ldap_2.servers.im.dirType", 4);
  AbOpen(std::string(TW_TestProfileDir()) + "/imbook.mab", true);
  WatchFile(std::string(TW_TestProfileDir()) + "/imbook.mab");
  nsCOMPtr<nsIAbDirectory> im = Dir("divo-abimdirectory://imbook.mab");
  ASSERT_TRUE(im);
  int32_t ops = 0;
  im->GetOperations(&ops);
  EXPECT_EQ(5, ops);
  nsCString prefId;
  im->GetDirPrefId(prefId);
  // The URI carries just the file name, so the record was found by matching its filename
  // preference.
  EXPECT_EQ("ldap_2.servers.im", prefId);
  nsCOMPtr<nsIAbCard> stored;
  // Adding a card and a list still succeeds on this book, which is how the test fills it.
  ASSERT_EQ(NS_OK, im->AddCard(AbNewCard("a", "b", "a@im"), getter_AddRefs(stored)));
  nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  list->SetIsMailList(PR_TRUE);
  list->SetDirName(u"buddies");
  ASSERT_EQ(NS_OK, im->AddMailList(list));
  nsCOMPtr<nsISimpleEnumerator> e;
  im->GetChildCards(getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(2u, cards.size());
  char* uri = nullptr;
  // Cards are enumerated before lists, so the second entry is the list's card. Its URI must keep
  // the book's own scheme.
  cards[1]->GetMailListURI(&uri);
  EXPECT_STREQ("divo-abimdirectory://imbook.mab/MailList1", uri);
  NS_Free(uri);
  mPrefs->DeleteBranch("ldap_2.servers.im.");
}

}  // namespace
