// The .mab file: creation, sharing, reopen, locked and damaged files,
// record keys, back-filled columns and commits.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "AbTestUtils.h"
#include "nsFileFaults.h"
#include "nsIFile.h"

namespace {

// Adds nothing to AbTest and gives the tests their suite name. They work on files below mDir.
class AddrDBFile : public AbTest {};

TEST_F(AddrDBFile, NewBookHasBookTableAndBookkeepingRowOnly) {
  std::string path = mDir + "/abook.mab";
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true, &rv);
  ASSERT_EQ(NS_OK, rv);
  ASSERT_TRUE(db);
  // The counts start at non-zero values, so the zeros below must have been written by the calls.
  uint32_t count = 99;
  EXPECT_EQ(NS_OK, db->GetCardCount(&count));
  EXPECT_EQ(0u, count);
  uint32_t deleted = 9;
  EXPECT_EQ(NS_OK, db->GetDeletedCardCount(&deleted));
  EXPECT_EQ(0u, deleted);
  // The file is compared byte for byte while the book is still open and without a commit, so
  // creating a book already writes it out in full.
  EXPECT_EQ(AbReadFile(std::string(TW_TEST_DATA) + "/empty-book.mab"), AbReadFile(path));
  EXPECT_EQ(AbReadFile(std::string(TW_TEST_DATA) + "/empty-book.dump"), AbMorkDump(path));
}

TEST_F(AddrDBFile, SameFileSharesOneObject) {
  std::string path = mDir + "/abook.mab";
  nsCOMPtr<nsIAddrDatabase> a = AbOpen(path, true);
  nsCOMPtr<nsIAddrDatabase> b = AbOpen(mDir + "/./abook.mab", false);
  nsCOMPtr<nsIAddrDatabase> c = AbOpen(path, false);
  ASSERT_TRUE(a);
  // While the first reference is held, opening the same path again gives the same object, with or
  // without the create flag. Tests that want the file read anew must therefore close and release
  // the book first.
  EXPECT_EQ(a.get(), c.get());
  nsCOMPtr<nsIAddrDatabase> other = AbOpen(mDir + "/history.mab", true);
  ASSERT_TRUE(other);
  EXPECT_NE(a.get(), other.get());
}

TEST_F(AddrDBFile, MissingFileWithoutCreateIsNotFound) {
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(mDir + "/none.mab", false, &rv);
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, rv);
  EXPECT_FALSE(db);
  // The failed open leaves nothing behind, not even an empty file.
  EXPECT_TRUE(AbListDir(mDir).empty());
}

TEST_F(AddrDBFile, ZeroLengthFileIsCreatedWithCreate) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, "");
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true, &rv);
  EXPECT_EQ(NS_OK, rv);
  ASSERT_TRUE(db);
  // An empty file counts as not yet created rather than damaged: there is no backup and no alert,
  // and the result has the same bytes as a new book.
  EXPECT_EQ(std::vector<std::string>{"abook.mab"}, AbListDir(mDir));
  EXPECT_TRUE(AbTakeAlerts().empty());
  EXPECT_EQ(AbReadFile(std::string(TW_TEST_DATA) + "/empty-book.mab"), AbReadFile(path));
}

// The content is a std::string and not a C string, so zero bytes inside it are kept. The name
// becomes the end of the test's name.
struct DamagedCase {
  const char* name;
  std::string content;
};

class AddrDBDamaged : public AbTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(AddrDBDamaged, WithCreateBacksUpAndStartsAfresh) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, GetParam().content);
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true, &rv);
  ASSERT_EQ(NS_OK, rv);
  ASSERT_TRUE(db);
  EXPECT_EQ((std::vector<std::string>{"abook.mab", "abook.mab.bak"}), AbListDir(mDir));
  // The damaged bytes are moved to the backup unchanged, so the user loses nothing when the fresh
  // book takes the old name.
  EXPECT_EQ(GetParam().content, AbReadFile(mDir + "/abook.mab.bak"));
  auto alerts = AbTakeAlerts();
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("Address Book Damaged", alerts[0].title);
  // The alert has to name both the damaged file and its backup, so that the user can find the
  // data.
  EXPECT_NE(std::string::npos, alerts[0].text.find("abook.mab could not"));
  EXPECT_NE(std::string::npos, alerts[0].text.find("abook.mab.bak"));
  uint32_t count = 9;
  db->GetCardCount(&count);
  EXPECT_EQ(0u, count);
}

// Without the create flag damage is merely reported through the result: the file keeps its bytes,
// no backup appears and no alert is raised.
TEST_P(AddrDBDamaged, WithoutCreateIsCorruptAndUntouched) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, GetParam().content);
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false, &rv);
  EXPECT_EQ(NS_ERROR_FILE_CORRUPTED, rv);
  EXPECT_FALSE(db);
  EXPECT_EQ(std::vector<std::string>{"abook.mab"}, AbListDir(mDir));
  EXPECT_EQ(GetParam().content, AbReadFile(path));
  EXPECT_TRUE(AbTakeAlerts().empty());
}

// The binary text needs its length because it begins with a zero byte. The 13 is 4 bytes, the 7
// letters of "garbage", the written zero and the literal's own closing zero. The truncated text
// has a proper header but stops inside a dictionary entry.
INSTANTIATE_TEST_SUITE_P(
    Files, AddrDBDamaged,
    ::testing::Values(DamagedCase{"text", "this is not an address book\n"},
                      DamagedCase{"binary", std::string("\x00\xff\x13\x80garbage\x00", 13)},
                      DamagedCase{"truncated", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n  (80="}),
    [](const ::testing::TestParamInfo<DamagedCase>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(AddrDBFile, SecondDamagedFileGetsUniqueBackupName) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(mDir + "/abook.mab.bak", "older backup");
  AbWriteFile(path, "damaged");
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true, &rv);
  ASSERT_EQ(NS_OK, rv);
  // The plain backup name is taken, and the older backup must not be overwritten.
  EXPECT_EQ("older backup", AbReadFile(mDir + "/abook.mab.bak"));
  auto names = AbListDir(mDir);
  ASSERT_EQ(3u, names.size());
  // The new backup's exact name is left open. In the sorted list "abook.mab" comes first, so the
  // new name is whichever of the other two is not "abook.mab.bak".
  std::string backup = names[2] == "abook.mab.bak" ? names[1] : names[2];
  EXPECT_EQ("damaged", AbReadFile(mDir + "/" + backup));
  auto alerts = AbTakeAlerts();
  ASSERT_EQ(1u, alerts.size());
  EXPECT_NE(std::string::npos, alerts[0].text.find(backup));
}

TEST_F(AddrDBFile, LockedFilesAlertOncePerRunAndMoveNothing) {
  // Names that cannot be opened read-write, whoever runs the test.
  std::string a = mDir + "/a.mab", b = mDir + "/b.mab";
  // The "books" are directories, which the system does not open for writing, even for root.
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  nsresult rv;
  EXPECT_FALSE(AbOpen(a, true, &rv));
  EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, rv);
  EXPECT_FALSE(AbOpen(b, true, &rv));
  EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, rv);
  auto alerts = AbTakeAlerts();
  // Both opens returned the error, yet there is one alert and it names the first file. Callers
  // have to look at the result, since a second locked book gives no message.
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("Address Book Locked", alerts[0].title);
  EXPECT_NE(std::string::npos, alerts[0].text.find("a.mab"));
  EXPECT_EQ((std::vector<std::string>{"a.mab", "b.mab"}), AbListDir(mDir));
  // Nothing was written inside the directory that stands in the book's place.
  EXPECT_TRUE(AbListDir(a).empty());
}

// A book the engine cannot open (its mode, or a failing disk) is locked,
// not damaged: it is neither moved aside nor replaced. The platform's file
// hook fails the open, so the case holds when root runs the test too.
TEST_F(AddrDBFile, UnreadableFileIsLockedNotDamaged) {
  std::string a = mDir + "/a.mab";
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(a, true);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIAbCard> card = AbNewCard("F", "L", "kept@example.com");
  ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
  // Saves the card, closes the book and drops the reference, so that the next open has to go to
  // the file instead of sharing the open object.
  db->Close(PR_TRUE);
  db->ForceClosed();
  db = nullptr;
  AbTakeAlerts();
  std::string before = AbReadFile(a);
  nsresult rv;
  {
    // The fault makes the open fail with EACCES. It is confined to this block so that reading and
    // listing the files below works again, and Fired() proves that the refusal came from the hook.
    tw::FileFaultScope fault(tw::FileOp::kOpen, 1, EACCES);
    EXPECT_FALSE(AbOpen(a, true, &rv));
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, rv);
  auto alerts = AbTakeAlerts();
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("Address Book Locked", alerts[0].title);
  // No backup stands beside the book, though it was opened with the create flag: a refusal to open
  // is not taken for damage.
  EXPECT_EQ(std::vector<std::string>{"a.mab"}, AbListDir(mDir));
  EXPECT_EQ(before, AbReadFile(a));
  // The refusal is not remembered. Once the fault is gone the same path opens and the card is
  // still there.
  db = AbOpen(a, false, &rv);
  ASSERT_TRUE(db) << rv;
  EXPECT_EQ("kept@example.com", AbCardEmails(db));
}

TEST_F(AddrDBFile, CardsAndRecordKeysSurviveReopen) {
  std::string path = mDir + "/abook.mab";
  {
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true);
    for (const char* email : {"a@example.com", "b@example.com", "c@example.com"}) {
      nsCOMPtr<nsIAbCard> card = AbNewCard("F", "L", email);
      ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
    }
    // The close with PR_TRUE saves the cards. ForceClosed and the end of the block then let go of
    // the book, so what follows is read from disk.
    db->Close(PR_TRUE);
    db->ForceClosed();
  }
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  EXPECT_EQ("a@example.com,b@example.com,c@example.com", AbCardEmails(db));
  nsCOMPtr<nsIAbCard> card = AbNewCard("D", "L", "d@example.com");
  ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  std::vector<uint32_t> keys;
  for (auto& c : AbCards(e)) keys.push_back(AbKey(c));
  // The first three cards took 1 to 3 before the close. The fourth gets 4, so the counter was
  // stored with the book and does not start over.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), keys);
}

// A book written by hand: two cards and a list, no bookkeeping row, no
// lower-case columns, and one card that already carries key 7.
static const char kNoBookkeeping[] =
    "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
    "< <(a=c)> // (f=iso-8859-1)\n"
    "  (B8=ns:addrbk:db:row:scope:card:all)(B9=ns:addrbk:db:row:scope:list:all)\n"
    "  (BA=ns:addrbk:db:table:kind:pab)(80=PrimaryEmail)(81=ListName)(82=RecordKey)\n"
    "  (83=LowercasePrimaryEmail)(84=LowercaseListName)>\n"
    "{1:^B8 {(k^BA:c)(s=9)}\n"
    "  [1(^80=Ann@Example.COM)]\n"
    "  [2(^80=bob@example.com)(^82=7)]\n"
    "  [1:^B9(^81=Friends)]\n"
    "}\n";

TEST_F(AddrDBFile, MissingBookkeepingRowContinuesAfterLargestKey) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, kNoBookkeeping);
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false, &rv);
  ASSERT_EQ(NS_OK, rv);
  ASSERT_TRUE(db);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  std::vector<uint32_t> keys;
  // The largest key in the file is 7, on the second card. The first card gets 8 and the list,
  // which is enumerated with the cards, gets 9.
  for (auto& c : AbCards(e)) keys.push_back(AbKey(c));
  // The kept key stays; the others continue after it, never reusing it.
  EXPECT_EQ((std::vector<uint32_t>{8, 7, 9}), keys);
  nsCOMPtr<nsIAbCard> card = AbNewCard("N", "N", "new@example.com");
  db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr);
  e = nullptr;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto all = AbCards(e);
  ASSERT_EQ(4u, all.size());
  // The new card continues with 10, after the keys handed out on opening.
  EXPECT_EQ(10u, AbKey(all[3]));
  // The back-filled lower-case column serves the case-insensitive lookup.
  nsCOMPtr<nsIAbCard> found;
  db->GetCardFromAttribute(nullptr, "LowercasePrimaryEmail", "ANN@example.com", PR_TRUE, getter_AddRefs(found));
  ASSERT_TRUE(found);
  nsString email;
  found->GetPrimaryEmail(email);
  EXPECT_EQ("Ann@Example.COM", AbUTF8(email));
  PRBool exists = PR_FALSE;
  // The file has "Friends" and no lower-case name for it, so finding "FRIENDS" needs the value
  // filled in on opening.
  EXPECT_EQ(NS_OK, db->FindMailListbyUnicodeName(u"FRIENDS", &exists));
  EXPECT_TRUE(exists);
  db->ForceClosed();
  std::string dump = AbMorkDump(path);
  // The book was closed without a commit, so the card with key 10 did not move the stored counter.
  // The 9 and the lower-case address were written when the keys and columns were filled in on
  // opening.
  EXPECT_NE(std::string::npos, dump.find("LastRecordKey=9")) << dump;
  EXPECT_NE(std::string::npos, dump.find("LowercasePrimaryEmail=ann@example.com")) << dump;
}

// The bookkeeping row says 2, but a card already carries 5: whatever the
// first change, the next key comes after 5.
static const char kCounterBehindKeys[] =
    "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
    "< <(a=c)> // (f=iso-8859-1)\n"
    "  (B8=ns:addrbk:db:row:scope:card:all)(BA=ns:addrbk:db:table:kind:pab)\n"
    "  (BB=ns:addrbk:db:row:scope:data:all)\n"
    "  (80=PrimaryEmail)(81=LastRecordKey)(82=RecordKey)(83=LowercasePrimaryEmail)>\n"
    "{1:^B8 {(k^BA:c)(s=9)}\n"
    "  [1(^80=a@x)(^83=a@x)(^82=1)]\n"
    "  [2(^80=b@x)(^83=b@x)(^82=5)]\n"
    "  [3(^80=c@x)(^83=c@x)(^82=2)]\n"
    "  [1:^BB(^81=2)]\n"
    "}\n";

// One row of the table below: what is deleted before the add, and how the whole book must read
// afterwards in enumeration order.
struct CounterCase {
  const char* name;
  const char* deleteFirst;  // the address of the card deleted before the add, or null
  const char* keys;         // the book after the add, address=key
};
class AddrDBCounter : public AbTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(AddrDBCounter, CounterBehindKeysInUseContinuesAfterTheLargest) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, kCounterBehindKeys);
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(3u, cards.size());
  // A null address means that the add itself is the first change to the opened book.
  if (GetParam().deleteFirst) {
    for (auto& c : cards) {
      nsString email;
      c->GetPrimaryEmail(email);
      if (AbUTF8(email) == GetParam().deleteFirst) {
        EXPECT_EQ(NS_OK, db->DeleteCard(c, PR_FALSE, nullptr));
      }
    }
  }
  nsCOMPtr<nsIAbCard> card = AbNewCard("N", "N", "new@x");
  ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
  e = nullptr;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  std::string keys;
  for (auto& c : AbCards(e)) {
    nsString email;
    c->GetPrimaryEmail(email);
    keys += (keys.empty() ? "" : ",") + AbUTF8(email) + "=" + std::to_string(AbKey(c));
  }
  EXPECT_EQ(GetParam().keys, keys);
  // Commits before the forced close, so that the dump shows the counter as it stands after the
  // add.
  db->Commit(kAbLargeCommit);
  db->ForceClosed();
  std::string dump = AbMorkDump(path);
  // The counter is 6 in all three cases, even where the card with key 5 was deleted before the
  // add.
  EXPECT_NE(std::string::npos, dump.find("LastRecordKey=6")) << dump;
}

// Counting on from the stored 2 would give 3. In "DeleteTheLargest" the highest key still present
// is 2, yet the new card gets 6, so the 5 must be noted before its card goes.
INSTANTIATE_TEST_SUITE_P(FirstChange, AddrDBCounter,
                         ::testing::Values(CounterCase{"Add", nullptr, "a@x=1,b@x=5,c@x=2,new@x=6"},
                                           CounterCase{"DeleteTheLargest", "b@x", "a@x=1,c@x=2,new@x=6"},
                                           CounterCase{"DeleteAnother", "a@x", "b@x=5,c@x=2,new@x=6"}),
                         [](const ::testing::TestParamInfo<CounterCase>& aInfo) { return aInfo.param.name; });

// The store is well formed, but its one table is not of the address-book kind. That does not count
// as damage: the open succeeds, and the operations on the book fail instead.
TEST_F(AddrDBFile, StoreWithoutBookTableOpensButRefusesOperations) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path,
              "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> (80=PrimaryEmail)>\n"
              "{5:^80 {(k^80:c)(s=9)} [1(^80=x@y)]}\n");
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false, &rv);
  ASSERT_EQ(NS_OK, rv);
  ASSERT_TRUE(db);
  uint32_t count = 0;
  // Without a book table both reading the count and adding a card return an error, so a successful
  // open alone does not prove that the book is usable.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, db->GetCardCount(&count));
  nsCOMPtr<nsIAbCard> card = AbNewCard("a", "b", "c@d");
  EXPECT_EQ(NS_ERROR_NULL_POINTER, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
}

// The text as it stands in the file, and the number the card must report for it.
struct HexCase {
  const char* stored;
  uint32_t expected;
};
class AddrDBHex : public AbTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(AddrDBHex, IntegersReadAsLeadingHexDigits) {
  std::string path = mDir + "/abook.mab";
  AbWriteFile(path, std::string("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n"
                                "  (B8=ns:addrbk:db:row:scope:card:all)(BA=ns:addrbk:db:table:kind:pab)\n"
                                "  (BB=ns:addrbk:db:row:scope:data:all)\n"
                                "  (80=PrimaryEmail)(81=PopularityIndex)(82=LastRecordKey)(83=RecordKey)>\n"
                                "{1:^B8 {(k^BA:c)(s=9)}\n  [1(^80=a@b)(^83=1)(^81=") +
                        GetParam().stored + ")]\n  [1:^BB(^82=1)]\n}\n");
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(1u, cards.size());
  uint32_t value = 0;
  cards[0]->GetPopularityIndex(&value);
  EXPECT_EQ(GetParam().expected, value);
}

// Reading stops at the first character that is no hex digit: "1g" gives 1 and "zz" gives 0. It
// also stops after eight digits, so "123456789a" gives 0x12345678 instead of overflowing 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, AddrDBHex,
                         ::testing::Values(HexCase{"ff", 255}, HexCase{"1g", 1}, HexCase{"FF", 255},
                                           HexCase{"123456789a", 0x12345678}, HexCase{"zz", 0}));

TEST_F(AddrDBFile, WastefulFileIsRewrittenInFull) {
  std::string path = mDir + "/abook.mab";
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true);
  nsCOMPtr<nsIAbCard> card = AbNewCard("F", "L", "a@example.com");
  db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr);
  db->Commit(kAbLargeCommit);
  db->ForceClosed();
  db = AbOpen(path, false);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  auto cards = AbCards(e);
  ASSERT_EQ(1u, cards.size());
  // Many edits of one card leave most of the appended file unused.
  for (int i = 0; i < 40; i++) {
    // Each edit replaces the notes with 200 copies of one letter. If all 40 were merely appended,
    // the notes alone would take 8000 bytes, twice the limit checked below.
    cards[0]->SetNotes(AbUTF16(std::string(200, char('a' + i % 26)).c_str()));
    db->EditCard(cards[0], PR_FALSE, nullptr);
    db->Commit(kAbLargeCommit);
  }
  std::string text = AbReadFile(path);
  EXPECT_LT(text.size(), 4000u) << "no full rewrite happened";
  // The letter a was written at steps 0 and 26, while the last step, 39, writes n. A run of a's
  // would therefore be text that is no longer in use.
  EXPECT_EQ(std::string::npos, text.find(std::string(200, 'a')));
  db->ForceClosed();
  // The rewritten file must still be a readable book, so it is opened again from disk.
  db = AbOpen(path, false);
  EXPECT_EQ("a@example.com", AbCardEmails(db));
}

}  // namespace

// A save that fails when the book is closed is reported to the caller.
TEST_F(AddrDBFile, FailedSaveOnCloseIsReported) {
  std::string path = mDir + "/full.mab";
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true);
  ASSERT_TRUE(db);
  // Puts a complete book on disk first, so that the card added next is what the close has left to
  // save.
  ASSERT_EQ(NS_OK, db->Commit(kAbCompressCommit));
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee", "ann@example.com");
  ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
  // The limit is set in a child process, so that the parent and the tests after it can still write
  // files.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The signal's default action would kill the child. Ignored, it lets the write fail with an
    // error that Close can pass on.
    signal(SIGXFSZ, SIG_IGN);
    // A soft limit of zero means that no write can make a file grow.
    struct rlimit lim = {0, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    // Exit code 0 means that Close reported the failure. _exit leaves at once, without the exit
    // handlers the child inherited from the test program.
    _exit(NS_FAILED(db->Close(PR_TRUE)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The child worked on its own copy of the memory, so the card is still unsaved here and the
  // parent's close, without the limit, succeeds.
  EXPECT_EQ(NS_OK, db->Close(PR_TRUE));
}

// Every string property, each a different value (ASCII, accented, past the
// 16-bit plane), survives a write and a read; a property set and then
// cleared stays clear, on the card and in the book.
TEST_F(AddrDBFile, EveryStringPropertySurvivesReopen) {
  std::string path = mDir + "/abook.mab";
  int n = 0;
  // The number makes each value different, so two columns mixed up would be noticed. The remainder
  // picks the kind: v0 is plain, v1 gets accented letters, and v2 gets a character that takes two
  // units in UTF-16.
  auto value = [&](int i) {
    std::string v = "v" + std::to_string(i);
    if (i % 3 == 1) v += "\xC3\xA9t\xC3\xA9";  // é
    if (i % 3 == 2) v += "\xF0\x9F\x93\xAE";   // U+1F4EE
    return v;
  };
  {
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, true);
    nsCOMPtr<nsIAbCard> card = AbNewCard("", "", "");
// Expanded once per string property of the list. Each expansion moves n on by one, so a property's
// value follows from its place in the list.
#define TW_SET(_name, _key) card->Set##_name(AbUTF16(value(n++).c_str()));
    TW_AB_CARD_STRING_PROPERTIES(TW_SET)
#undef TW_SET
    card->SetNickName(nsString());
    // The nickname has just been set and then cleared. It is checked on the card first, so that a
    // later mismatch can be put down to the book.
    nsString nick;
    card->GetNickName(nick);
    EXPECT_TRUE(nick.IsEmpty());
    ASSERT_EQ(NS_OK, db->CreateNewCardAndAddToDB(card, PR_FALSE, nullptr));
    db->Close(PR_TRUE);
    db->ForceClosed();
  }
  nsCOMPtr<nsIAddrDatabase> db = AbOpen(path, false);
  ASSERT_TRUE(db);
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateCards(nullptr, getter_AddRefs(e));
  std::vector<nsCOMPtr<nsIAbCard>> cards = AbCards(e);
  ASSERT_EQ(1u, cards.size());
  // Counting starts over, so that walking the same list gives each property the number it had when
  // it was set.
  n = 0;
  nsString got;
// The nickname is expected to be empty, but n still moves on for it. Otherwise the properties
// after it would be compared with their neighbour's value.
#define TW_CHECK(_name, _key)                                           \
  cards[0]->Get##_name(got);                                            \
  EXPECT_EQ(std::string(#_name) == "NickName" ? "" : value(n), AbUTF8(got)) << #_name; \
  n++;
  TW_AB_CARD_STRING_PROPERTIES(TW_CHECK)
#undef TW_CHECK
}
