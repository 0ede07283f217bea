// The signon file: what each reading rule makes of a small file, the bytes
// written back, refused keys, a failed save and concurrent use.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "SignonTestUtil.h"
#include "nsFileFaults.h"
#include "nsIObserver.h"
#include "nsComponentManagerUtils.h"
#include "nsIObserverService.h"
#include "nsIAuthPrompt.h"
#include "nsIWalletService.h"

namespace {

using Logins = std::vector<std::pair<std::string, std::string>>;

// Pins down the whole format. The tag line comes first, then the rejected hosts up to a "." line,
// then one block for each login: the key, pairs of name and value lines, and a closing ".". A "*"
// before a name marks the password field. The empty user is stored as "~", and "c2VjcmV0" is
// "secret".
TEST_F(SignonTest, ObscuredLoginIsWrittenByteForByte) {
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("imap://mail.example.com"), nsString(), nsString(u"secret")));
  EXPECT_EQ(
      "#2c\n.\nimap://mail.example.com\n\\=username=\\\n~\n*\\=password=\\\n~c2VjcmV0\n.\n", ReadFile());
  EXPECT_EQ("secret", Find("imap://mail.example.com"));
}

TEST_F(SignonTest, EncryptedByDefaultAndPrivate) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("imap://mail.example.com"), nsString(), nsString(u"secret")));
  std::string file = ReadFile();
  EXPECT_EQ(std::string::npos, file.find("secret"));
  EXPECT_EQ(std::string::npos, file.find("c2VjcmV0"));  // nor its Base64
  // The user name is empty here, and in the obscured form it would be a bare "~" line, so this
  // covers names as well as passwords.
  EXPECT_EQ(std::string::npos, file.find("\n~"));
  struct stat st;
  ASSERT_EQ(0, stat(FilePath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ("secret", Find("imap://mail.example.com"));
}

TEST_F(SignonTest, NewFileIsPrivateWhateverTheOldMode) {
  WriteFile("#2c\n.\n");
  // Opens the old file to other users on purpose: a save must not carry that mode over to the new
  // file.
  chmod(FilePath().c_str(), 0644);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"p")));
  struct stat st;
  ASSERT_EQ(0, stat(FilePath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// One small file and what must come of it: the logins and rejects that are read, in the order they
// are listed, and the bytes of the next save. The last part shows what was really understood, as
// dropped pieces are missing from it.
struct ReadCase {
  const char* name;
  std::string file;
  Logins logins;
  std::vector<std::string> rejects;
  std::string rewritten;  // after adding the reject "zz"
};

// "~dQ==" is "u", "~cA==" is "p".
const char kUser[] = "\\=username=\\\n~dQ==\n*\\=password=\\\n~cA==\n";

TEST_F(SignonTest, ReadingRules) {
  SetBool("wallet.crypto", false);
  // The explicit length keeps the byte after the NUL; without it the string would end at "a".
  std::string nul("a\0b", 3);
  const std::string u = std::string(kUser) + ".\n";
  // For example, the rejects "x" and "" come back sorted as "" and "x", and adding "zz" writes an
  // empty line, "x" and "zz" before the dot. A block cut off at the end of the file counts if its
  // fields are complete, while "j", whose only name has no value, vanishes with its key. The tag
  // must match exactly: one trailing blank makes the whole file unreadable, so only "zz" is
  // written. Blocks with the same key are brought together even when another key stands between
  // them.
  const ReadCase cases[] = {
      {"empty reject line", "#2c\nx\n\n.\n", {}, {"", "x"}, "#2c\n\nx\nzz\n.\n"},
      {"block without final dot", std::string("#2c\n.\nk\n") + kUser, {{"k", "u"}}, {}, "#2c\nzz\n.\nk\n" + u},
      {"name without value at the end", std::string("#2c\n.\nk\n") + kUser + ".\nj\n\\=username=\\\n",
       {{"k", "u"}}, {}, "#2c\nzz\n.\nk\n" + u},
      {"empty password value dropped", "#2c\n.\nk\n\\=username=\\\n~dQ==\n*\\=password=\\\n\n.\n", {}, {},
       "#2c\nzz\n.\n"},
      {"wrong tag", std::string("#2d\n.\nk\n") + kUser + ".\n", {}, {}, "#2c\nzz\n.\n"},
      {"tag with a trailing blank", std::string("#2c \n.\nk\n") + kUser + ".\n", {}, {}, "#2c\nzz\n.\n"},
      {"realms sorted without case", "#2c\n.\nc\n" + u + "B\n" + u + "a\n" + u, {{"a", "u"}, {"B", "u"}, {"c", "u"}},
       {}, "#2c\nzz\n.\na\n" + u + "B\n" + u + "c\n" + u},
      {"same key twice joins one realm", "#2c\n.\nk\n" + u + "j\n" + u + "k\n" + u,
       {{"j", "u"}, {"k", "u"}, {"k", "u"}}, {}, "#2c\nzz\n.\nj\n" + u + "k\n" + u + "k\n" + u},
      {"NUL bytes kept in a key", "#2c\n.\n" + nul + "\n" + u, {{nul, "u"}}, {}, "#2c\nzz\n.\n" + nul + "\n" + u},
      {"rejects to the end", "#2c\nh1\nh2", {}, {"h1", "h2"}, "#2c\nh1\nh2\nzz\n.\n"},
      {"plain field names kept", "#2c\n.\nk\nname\n~dQ==\n*\\\\pw\n~cA==\n.\n", {{"k", "u"}}, {},
       "#2c\nzz\n.\nk\nname\n~dQ==\n*\\\\pw\n~cA==\n.\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous case left in memory, so that List() has to read the file just
    // written.
    Si_Unload();
    WriteFile(c.file);
    EXPECT_EQ(c.logins, List());
    std::vector<std::string> rejects;
    nsCOMPtr<nsISimpleEnumerator> e;
    ASSERT_EQ(NS_OK, pm->GetRejectEnumerator(getter_AddRefs(e)));
    PRBool more;
    while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      ASSERT_EQ(NS_OK, e->GetNext(getter_AddRefs(item)));
      nsCOMPtr<nsIPassword> p = do_QueryInterface(item);
      nsCString host;
      nsString user;
      EXPECT_EQ(NS_OK, p->GetHost(host));
      // A reject has a host only. Asking it for a user or a password is an error and not an empty
      // string, so it cannot be taken for a login with an empty user.
      EXPECT_EQ(NS_ERROR_NULL_POINTER, p->GetUser(user));
      EXPECT_EQ(NS_ERROR_NULL_POINTER, p->GetPassword(user));
      rejects.push_back(host);
    }
    EXPECT_EQ(c.rejects, rejects);
    // Any change writes the whole store again; a reject is the smallest one, and "zz" sorts after
    // the rejects of each case.
    ASSERT_EQ(NS_OK, pm->AddReject(nsCString("zz")));
    EXPECT_EQ(c.rewritten, ReadFile());
    RemoveFiles();
  }
}

TEST_F(SignonTest, DroppedBlockIsGoneAfterTheNextSave) {
  SetBool("wallet.crypto", false);
  WriteFile("#2c\n.\nk\n\\=username=\\\n~dQ==\n*\\=password=\\\n\n.\n");
  // Nothing has listed the store yet, so this call has to load the file itself before it adds and
  // saves.
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("r")));
  EXPECT_EQ("#2c\nr\n.\n", ReadFile());
}

// A file that does not load moves aside whole when it is read, named once
// on stderr, beside an older backup and never over it; the store starts
// empty and the next save writes a new file.
TEST_F(SignonTest, FileThatDoesNotLoadIsKeptAside) {
  struct Case {
    const char* name;
    std::string file;
  };
  // The first file has a foreign tag and is given a length so that the bytes after its NUL count.
  // The second has the right tag and only its size against it: 8 bytes, 32 MiB less 6, and a line
  // feed make 32 MiB and 3 bytes.
  const Case cases[] = {
      {"unknown format", std::string("#2x\nnot ours\0\xff\n", 16)},
      {"too large", "#2c\n.\nk\n" + std::string((32u << 20) - 6, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Si_Unload();
    RemoveFiles();
    WriteFile(c.file);
    // Takes the first backup name, so the move has to find another one, "-1.bak", and leave this
    // one as it is.
    WriteFile("older", FilePath() + ".bak");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(List().empty());
    std::string err = testing::internal::GetCapturedStderr();
    // One line feed means one message, even though several steps of the load could report the
    // failure.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find(FilePath() + "-1.bak")) << err;
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_EQ("older", ReadFile(FilePath() + ".bak"));
    // Compared with == so that a mismatch does not print 32 MiB of text.
    EXPECT_TRUE(c.file == ReadFile(FilePath() + "-1.bak"));
    ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"p")));
    EXPECT_EQ(0u, ReadFile().rfind("#2c\n", 0));
    EXPECT_TRUE(c.file == ReadFile(FilePath() + "-1.bak"));
    // Reads the new file back, to show that the store recovered on disk and not only in memory.
    Si_Unload();
    EXPECT_EQ("p", Find("k"));
  }
  RemoveFiles();
}

// One that cannot be moved aside stays as it is, and no save replaces it.
TEST_F(SignonTest, FileThatDoesNotLoadNorMoveIsNotSavedOver) {
  const std::string junk("#2x\nnot ours\n");
  WriteFile(junk);
  {
    // Makes the rename that would move the file aside fail with EACCES, for the length of this
    // block.
    tw::FileFaultScope fault(tw::FileOp::kRename, 1, EACCES);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(List().empty());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(FilePath())) << err;
    // Without this the test could pass although the rename was never tried.
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  // Renaming works again by now, and the save is still refused: the store remembers that the file
  // on disk was neither read nor kept. Saving would replace content that exists nowhere else.
  EXPECT_NE(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"p")));
  EXPECT_EQ(junk, ReadFile());
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".bak"));
  // Unloading must not write the empty store over the file either.
  Si_Unload();
  EXPECT_EQ(junk, ReadFile());
}

TEST_F(SignonTest, NewRealmsInCaseInsensitiveOrder) {
  // Added out of order, with one capital: a comparison by bytes would put "B" before "a".
  for (const char* key : {"c", "a", "B"}) ASSERT_EQ(NS_OK, pm->AddUser(nsCString(key), nsString(u"u"), nsString(u"p")));
  EXPECT_EQ((Logins{{"a", "u"}, {"B", "u"}, {"c", "u"}}), List());
}

// Records "signonChanged" notifications.
class ChangeObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    // Joins topic and data into one string, such as "signonChanged/signons", so that a test can
    // compare the whole history at once; missing data counts as empty.
    seen.push_back(std::string(aTopic) + "/" + (aData ? std::string(NS_ConvertUTF16toUTF8(aData)) : ""));
    return NS_OK;
  }
  std::vector<std::string> seen;

 private:
  // Private because the object is reference counted: it is deleted by its last Release(), so it
  // has to be made with new and held in an nsRefPtr.
  ~ChangeObserver() = default;
};
NS_IMPL_ISUPPORTS(ChangeObserver, nsIObserver)

TEST_F(SignonTest, SavingAgainReplacesThePasswordAndMovesTheUserFirst) {
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"ann"), nsString(u"one")));
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"bob"), nsString(u"two")));
  // Within one key the login saved last comes first, which also makes it the one found when no
  // user is named.
  EXPECT_EQ((Logins{{"k", "bob"}, {"k", "ann"}}), List());
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<ChangeObserver> watcher = new ChangeObserver();
  // Registered only now, so the two logins added above are not counted. Replacing a password has
  // to send exactly one notification, not one for a removal and another for an addition.
  obs->AddObserver(watcher, "signonChanged", PR_FALSE);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"ann"), nsString(u"three")));
  obs->RemoveObserver(watcher, "signonChanged");
  EXPECT_EQ(std::vector<std::string>{"signonChanged/signons"}, watcher->seen);
  EXPECT_EQ((Logins{{"k", "ann"}, {"k", "bob"}}), List());
  EXPECT_EQ("three", Find("k", u"ann"));
  // Asks for the old password by its value; it must no longer match.
  EXPECT_EQ("<none>", Find("k", u"ann", u"one"));
  EXPECT_EQ(std::string::npos, ReadFile().find("~b25l"));  // "one" is gone from the file
}

TEST_F(SignonTest, LineBreakingInputIsRefused) {
  struct Case {
    const char* name;
    std::string host;
  };
  // Keys are written as lines of their own, so a line break inside one would turn into extra lines
  // of the file. The NUL case needs its length given, or the string would end before it.
  const Case cases[] = {{"LF", "a\nb"}, {"CR", "a\rb"}, {"NUL", std::string("a\0b", 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, pm->AddUser(nsCString(c.host), nsString(u"u"), nsString(u"p")));
    EXPECT_EQ(NS_ERROR_INVALID_ARG, pm->AddReject(nsCString(c.host)));
  }
  // A line with a dot ends the list of rejects, so a reject must not start with one.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, pm->AddReject(nsCString(".evil")));
  std::vector<SignonField> fields(1);
  fields[0].value = u"~dQ==";
  // Each of these names would change how the block is read: a leading dot can end it, a leading
  // "*" is the mark of a password field, and a line break splits the name in two.
  for (const char16_t* name : {u".x", u"*x", u"a\nb", u"a\rb"}) {
    fields[0].name = name;
    // The call takes its fields by move, so each round hands over a copy and keeps the original
    // for the next name.
    std::vector<SignonField> copy = fields;
    EXPECT_EQ(NS_ERROR_INVALID_ARG, Si_PutSignonUser(nsCString("k"), std::move(copy), true));
  }
  EXPECT_TRUE(List().empty());
  // A refused call must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(SignonTest, Utf8KeysSurviveTheFile) {
  const char key[] = "imap://j\xc3\xb6rg@m\xc3\xa4il.example";
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString(key), nsString(u"\u00e9l\u00e8ve"), nsString(u"p\u00e4ss")));
  // Forces a read from disk; until then the lookup would only show what is in memory.
  Si_Unload();
  EXPECT_EQ((Logins{{key, "\xc3\xa9l\xc3\xa8ve"}}), List());
  EXPECT_EQ("p\xc3\xa4ss", Find(key));
}

TEST_F(SignonTest, FailedSaveKeepsEveryLoginAndTheNextChangeSavesIt) {
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("first"), nsString(), nsString(u"one")));
  std::string before = ReadFile();
  nsresult rv;
  {
    // Leaves too little room for the new file. The limit ends with this block, so the later save
    // can succeed.
    FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    rv = pm->AddUser(nsCString("second"), nsString(), nsString(u"two"));
  }
  EXPECT_TRUE(NS_FAILED(rv));
  EXPECT_EQ(before, ReadFile());
  // The call reported a failure, yet the login stays usable in memory; only the file is behind.
  EXPECT_EQ("two", Find("second"));
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("r")));
  // Saving the reject also wrote the login left over from the failed save: "dHdv" is "two".
  EXPECT_NE(std::string::npos, ReadFile().find("\nsecond\n\\=username=\\\n~\n*\\=password=\\\n~dHdv\n"));
  Si_Unload();
  EXPECT_EQ("one", Find("first"));
  EXPECT_EQ("two", Find("second"));
}

TEST_F(SignonTest, DroppingASecondWalletServiceKeepsTheStore) {
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("first"), nsString(), nsString(u"one")));
  // Holds the service for the whole test, so the instances made below are additional ones.
  nsCOMPtr<nsISupports> service = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  {
    FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    // After this failure "second" exists in memory alone. If dropping an instance unloaded the
    // store, the login would be lost and the lookup after the loop would miss it.
    EXPECT_TRUE(NS_FAILED(pm->AddUser(nsCString("second"), nsString(), nsString(u"two"))));
    for (const char* contract : {NS_WALLETSERVICE_CONTRACTID, NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID}) {
      nsCOMPtr<nsISupports> other = do_CreateInstance(contract);
      EXPECT_TRUE(other);
    }
  }
  EXPECT_EQ("two", Find("second"));
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("r")));
  // Now the store is read from the file, which shows that the reject's save included both logins.
  Si_Unload();
  EXPECT_EQ("one", Find("first"));
  EXPECT_EQ("two", Find("second"));
}

TEST_F(SignonTest, TwoThreadsStoreAndFindAtOnce) {
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("shared"), nsString(), nsString(u"constant")));
  // Atomic because both threads count into it. The checks themselves wait until the writer is
  // joined.
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (int i = 0; i < 40; i++) {
      nsCString key("w");
      key.AppendInt(int32_t(i));
      // A manager made and dropped each time: the lock outlives every one.
      nsCOMPtr<nsIPasswordManager> own = do_CreateInstance(NS_PASSWORDMANAGER_CONTRACTID);
      // Each pass stores under a key of its own, "w0" to "w39", so no login replaces another and
      // the final count is exact.
      if (!own || NS_FAILED(own->AddUser(key, nsString(), nsString(u"x")))) wrong++;
    }
  });
  for (int i = 0; i < 200; i++) {
    if (Find("shared") != "constant") wrong++;
    // The result is not compared, as its length depends on how far the writer is; the call only
    // has to get through while the store changes.
    List();
  }
  writer.join();
  EXPECT_EQ(0, wrong.load());
  Si_Unload();
  // The 40 logins of the writer and "shared", read back from the file: no save overwrote one made
  // by the other side.
  EXPECT_EQ(41u, List().size());
}

TEST_F(SignonTest, EnumeratorOfAShrunkStoreEnds) {
  SetBool("wallet.crypto", false);
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(NS_OK, pm->AddUser(nsCString(key), nsString(), nsString(u"p")));
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, pm->GetEnumerator(getter_AddRefs(e)));
  nsCOMPtr<nsISupports> item;
  // Two steps bring the enumerator to its third entry. Removing "c" and "b" then leaves one login,
  // so its position lies beyond the end of the store.
  ASSERT_EQ(NS_OK, e->GetNext(getter_AddRefs(item)));
  ASSERT_EQ(NS_OK, e->GetNext(getter_AddRefs(item)));
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("c"), nsString()));
  ASSERT_EQ(NS_OK, pm->RemoveUser(nsCString("b"), nsString()));
  PRBool more = PR_TRUE;
  // The enumerator has to check its position against the store as it is now; going by the three
  // entries it started with, it would read past the end.
  EXPECT_EQ(NS_OK, e->HasMoreElements(&more));
  EXPECT_FALSE(more);
  EXPECT_EQ(NS_ERROR_FAILURE, e->GetNext(getter_AddRefs(item)));
}

TEST_F(SignonTest, HostileFilesLoadInBoundedTime) {
  SetBool("wallet.crypto", false);
  // 100,000 realms in reverse order, a 10 MB line, junk values.
  std::string file = "#2c\n.\n";
  // Counts down so that the keys do not arrive sorted; a load that moves many entries for each new
  // key would show in the time.
  for (int i = 100000; i > 0; i--) {
    file += "k" + std::to_string(i) + "\n";
    file += kUser;
    file += ".\n";
  }
  file += "long\n\\=username=\\\n" + std::string(10 << 20, 'A') + "\n*\\=password=\\\n~cA==\n.\n";
  file += "junk\n\\=username=\\\nnot base64 !\n*\\=password=\\\n~***\n.\n";
  WriteFile(file);
  auto start = std::chrono::steady_clock::now();
  // The 100,000 numbered keys, "long" and "junk": values that do not decode are no reason to drop
  // a realm at load.
  EXPECT_EQ(100002u, Si_RealmCount());
  EXPECT_EQ("p", Find("k1"));
  EXPECT_EQ("p", Find("k99999"));
  EXPECT_EQ("<none>", Find("junk"));  // its values do not decode: no match
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // In order: "junk" first; its values are handed out as stored only.
  nsCString host;
  nsString user, password;
  // The third argument asks for decoded values, which fails for this login. With false the same
  // entry is returned with its text as stored, so it can still be listed.
  EXPECT_TRUE(NS_FAILED(Si_GetLoginAt(0, 0, true, host, user, password)));
  ASSERT_EQ(NS_OK, Si_GetLoginAt(0, 0, false, host, user, password));
  EXPECT_EQ("junk", host);
  EXPECT_EQ(u"not base64 !", user);
}

TEST_F(SignonTest, ProfileCleanseRemovesTheFile) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(), nsString(u"p")));
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  // Both notifications have the same topic and only the data tells them apart: this one keeps the
  // file and the logins, the cleansing one below deletes the file.
  obs->NotifyObservers(nullptr, "profile-before-change", u"shutdown-persist");
  EXPECT_TRUE(std::filesystem::exists(FilePath()));
  EXPECT_EQ("p", Find("k"));
  obs->NotifyObservers(nullptr, "profile-before-change", u"shutdown-cleanse");
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(SignonTest, FileNamePreferenceIsALeafName) {
  prefs->SetCharPref("signon.SignonFileName", "../outside.s");
  // Unloaded so that the next use of the store starts over with the new preference.
  Si_Unload();
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(), nsString(u"p")));
  EXPECT_FALSE(std::filesystem::exists(Profile() + "/../outside.s"));
  char* name = nullptr;
  // Reads back the name that is in force after the save: it must have no slash, and the file must
  // exist under it inside the profile. The string belongs to the caller, hence the NS_Free() after
  // copying.
  ASSERT_EQ(NS_OK, prefs->GetCharPref("signon.SignonFileName", &name));
  std::string leaf(name);
  NS_Free(name);
  EXPECT_EQ(std::string::npos, leaf.find('/'));
  EXPECT_TRUE(std::filesystem::exists(Profile() + "/" + leaf));
  // The name is known only from the preference, so the test deletes the file itself.
  std::filesystem::remove(Profile() + "/" + leaf);
}

}  // namespace
