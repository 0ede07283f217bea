// The mail content policy over the real books: a sender's card trusted for
// remote content, then revoked in each way a user or a silent writer can
// revoke it, is refused at the very next decision although the answer for
// the same address was just given.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AbTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbChangeCount.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsIContentPolicy.h"
#include "nsIIOService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgMessageService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIURI.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMsgSessionModule.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"

namespace {

// Must equal the address inside the author header that FromSender returns, or the policy would
// look for a different card.
const char kSender[] = "friend@example.org";
// The scheme matters: it matches the type at the end of the contract id under which the fixture
// registers its message service.
const char kMessage[] = "mailbox-message://nobody@Local%20Folders/Inbox#7";

// The included stubs supply the interface's methods, so FromSender overrides just the two that
// matter here.
class StubHdr : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};
class StubMessageService : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// The shown message: from the sender, no choice of its own, no folder.
class FromSender final : public StubHdr {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUint32Property(const char*, uint32_t* aValue) override {
    *aValue = 0;
    return NS_OK;
  }
  // Gives a full header with a display name, so the policy has to take the bare address out of it
  // before asking the books. The caller owns the copied string.
  NS_IMETHOD GetAuthor(char** aAuthor) override {
    *aAuthor = NS_strdup("Friend <friend@example.org>");
    return NS_OK;
  }

 private:
  ~FromSender() = default;
};
NS_IMPL_ISUPPORTS(FromSender, nsIMsgDBHdr)

class MessageService final : public StubMessageService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD MessageURIToMsgHdr(const char*, nsIMsgDBHdr** aHdr) override {
    // The new header starts with no references; the one added here belongs to the caller.
    NS_ADDREF(*aHdr = new FromSender());
    return NS_OK;
  }

 private:
  ~MessageService() = default;
};
NS_IMPL_ISUPPORTS(MessageService, nsIMsgMessageService)

std::vector<nsCOMPtr<nsIAbDirectory>> AbDirectories(nsISimpleEnumerator* aEnum) {
  std::vector<nsCOMPtr<nsIAbDirectory>> out;
  PRBool more = PR_FALSE;
  while (aEnum && NS_SUCCEEDED(aEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    aEnum->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIAbDirectory> directory = do_QueryInterface(item);
    if (directory) out.push_back(directory);
  }
  return out;
}

const nsCID kServiceCID = {0x5f0c6a1e, 0x27d4, 0x4b8a, {0x93, 0x1c, 0x0e, 0x74, 0xa2, 0x58, 0xd6, 0x3b}};

// Puts the real content policy in front of real books. Decide() asks about an image wanted by a
// message; the stub service turns the message URI into a header, the header names the sender, and
// the sender's card in the books settles the answer. Tests change the card or the books between
// two calls and compare the decisions.
class SenderTrust : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    AbRegisterModules();
    // Already there when another suite of this binary registered them.
    NS_RegisterMsgSessionModule();
    NS_RegisterMailModule();
  }
  void SetUp() override {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // Remote images are turned off here, so an accepted image has to owe it to the sender's card.
    prefs->SetBoolPref("mailnews.message_display.disable_remote_image", PR_TRUE);
    prefs->SetCharPref("mail.trusteddomains", "");
    manager = do_GetService(NS_ABMANAGER_CONTRACTID);
    ASSERT_TRUE(manager);
    // Two books of the test's own: "Early" is asked before "Friends".
    early = MakeBook("Early", earlyUri);
    book = MakeBook("Friends", bookUri);
    ASSERT_TRUE(early && book);
    // A new instance for each SetUp, so answers kept by the policy object of an earlier case do
    // not reach the next one.
    policy = do_CreateInstance("@zoduvid.ezu/messenger/content-policy;1");
    ASSERT_TRUE(policy);
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    io->NewURI(nsCString("http://images.example.net/a.png"), nullptr, nullptr, getter_AddRefs(content));
    io->NewURI(nsCString(kMessage), nullptr, nullptr, getter_AddRefs(requesting));
    ASSERT_TRUE(content && requesting);
  }
  // Also called by hand between cases, so it must bear being run twice. A URI is cleared once its
  // book is deleted, and an empty one is skipped; a test that deletes a book itself has to clear
  // the URI too.
  void TearDown() override {
    for (std::string* uri : {&bookUri, &earlyUri}) {
      if (!uri->empty()) manager->DeleteAddressBook(nsCString(uri->c_str()));
      uri->clear();
    }
  }
  // NewAddressBook returns only a preference id, so the book is found by walking the root's
  // children and comparing names; the last match wins. aUri receives the book's URI for TearDown,
  // and is empty if no book was found.
  nsCOMPtr<nsIAbDirectory> MakeBook(const char* aName, std::string& aUri) {
    nsCString prefId;
    EXPECT_EQ(NS_OK, manager->NewAddressBook(NS_ConvertUTF8toUTF16(aName), EmptyCString(), kAbMDBDirectory,
                                             EmptyCString(), prefId));
    nsCOMPtr<nsIAbDirectory> root, made;
    manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
    nsCOMPtr<nsISimpleEnumerator> books;
    if (root) root->GetChildNodes(getter_AddRefs(books));
    for (nsCOMPtr<nsIAbDirectory>& each : AbDirectories(books)) {
      nsString name;
      each->GetDirName(name);
      if (AbUTF8(name) == aName) made = each;
    }
    nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(made);
    nsCString uri;
    if (resource) resource->GetValueUTF8(uri);
    aUri = uri.get();
    return made;
  }
  int16_t Decide() {
    // Zero is neither ACCEPT nor REJECT_REQUEST, so a policy that leaves the decision unset fails
    // either expectation.
    int16_t decision = 0;
    EXPECT_EQ(NS_OK, policy->ShouldLoad(nsIContentPolicy::TYPE_IMAGE, content, requesting, nullptr, EmptyCString(),
                                        nullptr, &decision));
    return decision;
  }
  // Returns the card as stored by the book, which is the one to edit or delete later.
  nsCOMPtr<nsIAbCard> AddSender(nsIAbDirectory* aBook, bool aAllow) {
    nsCOMPtr<nsIAbCard> card = AbNewCard("Friend", "", kSender), added;
    card->SetAllowRemoteContent(aAllow ? PR_TRUE : PR_FALSE);
    EXPECT_EQ(NS_OK, aBook->AddCard(card, getter_AddRefs(added)));
    return added;
  }
  // Gives the database under a book, so a test can write to it without going through the
  // directory. Null when the book has no such interface.
  nsCOMPtr<nsIAddrDatabase> Database(nsIAbDirectory* aBook) {
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(aBook);
    nsCOMPtr<nsIAddrDatabase> db;
    if (mdb) mdb->GetDatabase(getter_AddRefs(db));
    return db;
  }

  // A member and not a local in SetUp, so the stub service is registered before SetUp runs and
  // stays through TearDown.
  tw::ScopedContract service{kServiceCID, "@zoduvid.ezu/messenger/messageservice;1?type=mailbox-message",
                             new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
                               // Holds a reference while QueryInterface adds the caller's, so the
                               // object is freed if the interface is refused.
                               nsCOMPtr<nsISupports> made = static_cast<nsIMsgMessageService*>(new MessageService());
                               return made->QueryInterface(aIID, aResult);
                             })};
  nsCOMPtr<nsIAbManager> manager;
  nsCOMPtr<nsIAbDirectory> book, early;
  std::string bookUri, earlyUri;
  nsCOMPtr<nsIContentPolicy> policy;
  nsCOMPtr<nsIURI> content, requesting;
};

constexpr int16_t kAccept = nsIContentPolicy::ACCEPT;
constexpr int16_t kReject = nsIContentPolicy::REJECT_REQUEST;

TEST_F(SenderTrust, ARevokedSenderIsRefusedAtTheNextDecision) {
  struct Case {
    const char* name;
    std::function<void(SenderTrust&, nsIAbCard*)> revoke;
  };
  // The first three cases go through the directory or the manager. The last two write straight to
  // a database with notification off, so a kept answer that is dropped only on notifications would
  // still accept the sender.
  const std::vector<Case> cases = {
      {"the card removed",
       [](SenderTrust& t, nsIAbCard* aCard) {
         nsCOMPtr<nsIMutableArray> gone = do_CreateInstance(NS_ARRAY_CONTRACTID);
         gone->AppendElement(aCard, PR_FALSE);
         ASSERT_EQ(NS_OK, t.book->DeleteCards(gone));
       }},
      {"allow remote content cleared",
       [](SenderTrust& t, nsIAbCard* aCard) {
         aCard->SetAllowRemoteContent(PR_FALSE);
         ASSERT_EQ(NS_OK, t.book->ModifyCard(aCard));
       }},
      {"the book removed",
       [](SenderTrust& t, nsIAbCard*) {
         ASSERT_EQ(NS_OK, t.manager->DeleteAddressBook(nsCString(t.bookUri.c_str())));
         // The book is gone, so TearDown must not delete it again.
         t.bookUri.clear();
       }},
      {"cleared by a writer that tells no one",
       [](SenderTrust& t, nsIAbCard* aCard) {
         aCard->SetAllowRemoteContent(PR_FALSE);
         nsCOMPtr<nsIAddrDatabase> db = t.Database(t.book);
         ASSERT_TRUE(db);
         ASSERT_EQ(NS_OK, db->EditCard(aCard, PR_FALSE, nullptr));
       }},
      {"an untrusting card put quietly in an earlier book",
       [](SenderTrust& t, nsIAbCard*) {
         // The trusting card in "Friends" is left alone. "Early" is asked first and its new card
         // does not allow remote content, so the first book that knows the address decides.
         nsCOMPtr<nsIAddrDatabase> db = t.Database(t.early);
         ASSERT_TRUE(db);
         nsCOMPtr<nsIAbCard> card = AbNewCard("Friend", "", kSender);
         ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // googletest has already run SetUp once; each case starts over with new books, as some cases
    // remove a card or a whole book.
    TearDown();
    SetUp();
    nsCOMPtr<nsIAbCard> card = AddSender(book, true);
    ASSERT_TRUE(card);
    // Asked twice so the second answer may come from what was kept.
    EXPECT_EQ(kAccept, Decide());
    EXPECT_EQ(kAccept, Decide());
    // A fatal assertion inside the lambda leaves only the lambda, so the two decisions below are
    // still checked.
    c.revoke(*this, card);
    EXPECT_EQ(kReject, Decide());
    // Asked again to show that the old acceptance does not come back once the refusal may have
    // been kept.
    EXPECT_EQ(kReject, Decide());
  }
}

TEST_F(SenderTrust, ATrustedSenderAddedIsAllowedAtTheNextDecision) {
  // The opposite direction: a refusal given while no card existed must not outlive the card's
  // arrival.
  EXPECT_EQ(kReject, Decide());
  EXPECT_EQ(kReject, Decide());
  nsCOMPtr<nsIAbCard> card = AddSender(book, false);
  // Having a card is not enough; it must also allow remote content.
  EXPECT_EQ(kReject, Decide());
  card->SetAllowRemoteContent(PR_TRUE);
  ASSERT_EQ(NS_OK, book->ModifyCard(card));
  EXPECT_EQ(kAccept, Decide());
}

TEST_F(SenderTrust, TheRootCountsEveryChangeToTheBooks) {
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> root;
  rdf->GetResource(NS_LITERAL_CSTRING("divo-abdirectory://"), getter_AddRefs(root));
  nsCOMPtr<nsIAbChangeCount> changes = do_QueryInterface(root);
  ASSERT_TRUE(changes);
  auto count = [&] {
    uint64_t n = 0;
    EXPECT_EQ(NS_OK, changes->GetChangeCount(&n));
    return n;
  };
  uint64_t before = count();
  nsCOMPtr<nsIAbCard> card = AddSender(book, false);
  EXPECT_GT(count(), before);
  before = count();
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(book);
  nsCOMPtr<nsIAbCard> found;
  // A decision looks the sender up, so if look-ups raised the count, an answer kept against that
  // count would be out of date at once.
  ASSERT_EQ(NS_OK, mdb->CardForEmailAddress(nsCString(kSender), getter_AddRefs(found)));
  ASSERT_TRUE(found);
  EXPECT_EQ(before, count()) << "a look-up changes nothing";
  nsCOMPtr<nsIAddrDatabase> db = Database(book);
  ASSERT_TRUE(db);
  // Written to the database with notification off, and it must be counted all the same.
  ASSERT_EQ(NS_OK, db->SetCardValue(card, "AllowRemoteContent", AbUTF16("1").get(), PR_FALSE));
  EXPECT_GT(count(), before);
  before = count();
  ASSERT_EQ(NS_OK, manager->DeleteAddressBook(nsCString(bookUri.c_str())));
  bookUri.clear();
  // The count has to rise even here. A plain sum over the books that remain could fall when one is
  // deleted, and might then repeat an earlier value.
  EXPECT_GT(count(), before);
}

}  // namespace
