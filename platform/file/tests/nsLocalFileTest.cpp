/*
 * Checks path handling, disk operations, directory lookups and INI parsing through their public
 * interfaces. Tests on the fixture work in a temporary directory of their own: File() builds
 * objects for paths in it, while Write() and Read() use standard streams, so file contents are
 * checked independently of the file class. The LocalFilePaths tests handle paths as text only. The
 * DirectoryService tests share one service for the whole process, so what one of them registers
 * there is still present for the next. Several checks first set an out variable to the wrong
 * answer, so that a call which leaves it untouched fails.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <climits>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsDirectoryServiceUtils.h"
#include "nsILocalFile.h"
#include "nsINIParser.h"
#include "tw_testing.h"

namespace {

// gtest builds a new fixture object for each test, so mDir and the files below it are not shared
// and tests can reuse names such as "f" or "a".
class LocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/tw-file-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failure through ec and does not throw, so a leftover that
    // cannot be deleted does not fail the test.
    std::filesystem::remove_all(mDir, ec);
  }
  // Makes a new object on each call and creates nothing on disk, so a test may change the path of
  // one result without touching another. An empty aRelative names the test directory itself. The
  // checks are EXPECT because ASSERT returns without a value, which a function with a result
  // cannot do.
  nsCOMPtr<nsILocalFile> File(const std::string& aRelative = "") {
    nsCOMPtr<nsILocalFile> file;
    EXPECT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(mDir), PR_TRUE, getter_AddRefs(file)));
    if (!aRelative.empty()) {
      EXPECT_EQ(NS_OK, file->AppendRelativeNativePath(nsCString(aRelative)));
    }
    return file;
  }
  void Write(const std::string& aRelative, const std::string& aText) {
    // The temporary stream closes at the end of the statement, so the bytes are there for the next
    // line to read. It creates no directories: the parent of aRelative must exist.
    std::ofstream(mDir + "/" + aRelative, std::ios::binary) << aText;
  }
  std::string Read(const std::string& aRelative) {
    std::ifstream in(mDir + "/" + aRelative, std::ios::binary);
    // A file that cannot be opened reads as "", so comparing with "" would not tell a missing file
    // from an empty one.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string mDir;
};

TEST_F(LocalFileTest, InitRefusesRelativePaths) {
  nsCOMPtr<nsILocalFile> file;
  EXPECT_EQ(NS_ERROR_FILE_UNRECOGNIZED_PATH, NS_NewNativeLocalFile(nsCString("relative/path"), PR_TRUE,
                                                                   getter_AddRefs(file)));
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString("/a/b/"), PR_TRUE, getter_AddRefs(file)));
  nsCString path;
  file->GetNativePath(path);
  EXPECT_EQ("/a/b", path);
}

TEST_F(LocalFileTest, AppendRefusesEscapes) {
  struct Case {
    const char* node;
    // Chooses the method under test. "a/b" is listed under both: AppendNative takes one component
    // and refuses it, AppendRelativeNativePath takes several and accepts it.
    bool relative;
    nsresult rv;
  } const kCases[] = {
      {"ok", false, NS_OK},
      {"..", false, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {".", false, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"", false, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"a/b", false, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"a/b", true, NS_OK},
      {"a/../b", true, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"/etc", true, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"..", true, NS_ERROR_FILE_UNRECOGNIZED_PATH},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.node);
    // A new object for each case, since an accepted append would lengthen the path that the next
    // case starts from.
    nsCOMPtr<nsILocalFile> file = File();
    nsCString before, after;
    file->GetNativePath(before);
    nsresult rv = c.relative ? file->AppendRelativeNativePath(nsCString(c.node)) : file->AppendNative(nsCString(c.node));
    EXPECT_EQ(c.rv, rv);
    file->GetNativePath(after);
    if (NS_FAILED(rv)) EXPECT_EQ(before, after);  // a refused append changes nothing
    else EXPECT_EQ(before + "/" + c.node, after);
  }
}

TEST_F(LocalFileTest, LeafNamesAndParent) {
  // Nothing is created here: leaf name, parent and containment are all worked out from the path
  // while the file does not exist.
  nsCOMPtr<nsILocalFile> file = File("one/two.txt");
  nsCString leaf;
  file->GetNativeLeafName(leaf);
  EXPECT_EQ("two.txt", leaf);
  nsString wide;
  EXPECT_EQ(NS_OK, file->SetLeafName(u"d\u00e9j\u00e0.txt"));
  file->GetNativeLeafName(leaf);
  // U+00E9 becomes the bytes C3 A9 and U+00E0 becomes C3 A0. A hex escape runs on through any hex
  // digits that follow it; here 'j' and '.' end it, but a letter from a to f would need the
  // literal split in two.
  EXPECT_EQ("d\xc3\xa9j\xc3\xa0.txt", leaf);
  file->GetLeafName(wide);
  EXPECT_EQ(u"d\u00e9j\u00e0.txt", wide);
  EXPECT_EQ(NS_ERROR_FILE_UNRECOGNIZED_PATH, file->SetNativeLeafName(nsCString("..")));
  nsCOMPtr<nsIFile> parent;
  ASSERT_EQ(NS_OK, file->GetParent(getter_AddRefs(parent)));
  nsCString path;
  parent->GetNativePath(path);
  EXPECT_EQ(mDir + "/one", path);
  PRBool contains = PR_FALSE;
  File()->Contains(file, PR_TRUE, &contains);
  EXPECT_TRUE(contains);
  // contains is still true from the check above, so this call has to write the false itself.
  parent->Contains(File(), PR_TRUE, &contains);
  EXPECT_FALSE(contains);

  nsCOMPtr<nsILocalFile> root;
  NS_NewNativeLocalFile(nsCString("/"), PR_TRUE, getter_AddRefs(root));
  // parent still holds the "one" directory from above. The root must leave it null while returning
  // NS_OK, so callers walking upwards have to test the pointer and not only the result.
  ASSERT_EQ(NS_OK, root->GetParent(getter_AddRefs(parent)));
  EXPECT_FALSE(parent);
}

// Needs no fixture, as only the text of the path changes. Doubled and trailing slashes vanish with
// the replaced component: "/a//b" and "/a/b/" both become "/a/c" with the leaf "c". The root has
// no component to replace, so it is refused.
TEST(LocalFilePaths, LeafNamesReplaceTheLastComponent) {
  struct Case {
    const char* path;
    const char* leaf;
    const char* want;  // null: refused
  } cases[] = {
      {"/a/b", "c", "/a/c"},   {"/a", "c", "/c"},       {"/", "c", nullptr},
      {"/a//b", "c", "/a/c"},  {"/a/b/", "c", "/a/c"},  {"/a/b", "c.txt", "/a/c.txt"},
      {"/a/b", "..", nullptr}, {"/a/b", "x/y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " <- " + c.leaf);
    nsCOMPtr<nsILocalFile> file;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(c.path), PR_TRUE, getter_AddRefs(file)));
    nsCString before, after;
    // Read back from the object and not taken from c.path, because initialising already drops a
    // trailing slash: "/a/b/" would not compare equal even when nothing had changed.
    file->GetNativePath(before);
    nsresult rv = file->SetNativeLeafName(nsCString(c.leaf));
    file->GetNativePath(after);
    if (!c.want) {
      EXPECT_EQ(NS_ERROR_FILE_UNRECOGNIZED_PATH, rv);
      EXPECT_EQ(before, after);
    } else {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ(c.want, after);
    }
  }
}

TEST(LocalFilePaths, FilesMadeAfterDroppedOnesStartAfresh) {
  // Dropped files are kept for the next one made on the thread: none of a
  // dropped file's path or link setting may carry over.
  for (int round = 0; round < 3; ++round) {
    // Link following is off here, the opposite of what the objects made further down ask for, so a
    // setting left over from this one would show. Rounds after the first can also meet objects
    // dropped at the end of the round before.
    nsCOMPtr<nsILocalFile> noFollow;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString("/a/rather/long/path/name/that/needs/room"), PR_FALSE,
                                           getter_AddRefs(noFollow)));
    nsCOMPtr<nsIFile> clone;
    ASSERT_EQ(NS_OK, noFollow->Clone(getter_AddRefs(clone)));
    nsCOMPtr<nsILocalFile> localClone = do_QueryInterface(clone);
    PRBool follow = PR_TRUE;
    localClone->GetFollowLinks(&follow);
    EXPECT_FALSE(follow);  // a clone copies the setting
    // clone and localClone refer to the same file object, so it is released only when both are
    // null; clearing one of them would keep it alive past the next creation.
    noFollow = nullptr;
    clone = nullptr;
    localClone = nullptr;

    nsCOMPtr<nsILocalFile> empty;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(), PR_TRUE, getter_AddRefs(empty)));
    // Starts non-empty so that the check proves GetNativePath stored the empty path and did not
    // just leave the string alone.
    nsCString path("unset");
    empty->GetNativePath(path);
    EXPECT_EQ("", path);
    // follow is false at this point, left by the clone, so a true can only come from the new
    // object.
    empty->GetFollowLinks(&follow);
    EXPECT_TRUE(follow);
    nsCOMPtr<nsIFile> parent;
    nsCOMPtr<nsILocalFile> file;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString("/x/y"), PR_TRUE, getter_AddRefs(file)));
    ASSERT_EQ(NS_OK, file->GetParent(getter_AddRefs(parent)));
    parent->GetNativePath(path);
    EXPECT_EQ("/x", path);
  }
}

TEST_F(LocalFileTest, CreateMakesParentsAndRefusesExisting) {
  // Two levels are missing, "a" and "a/b", so one Create call has to make both before the file.
  nsCOMPtr<nsILocalFile> file = File("a/b/c.txt");
  ASSERT_EQ(NS_OK, file->Create(nsIFile::NORMAL_FILE_TYPE, 0644));
  PRBool isFile = PR_FALSE;
  file->IsFile(&isFile);
  EXPECT_TRUE(isFile);
  EXPECT_EQ(NS_ERROR_FILE_ALREADY_EXISTS, file->Create(nsIFile::NORMAL_FILE_TYPE, 0644));
  nsCOMPtr<nsILocalFile> dir = File("a/b");
  PRBool isDir = PR_FALSE;
  dir->IsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  uint32_t perms = 0;
  file->GetPermissions(&perms);
  // The whole value is compared, so GetPermissions has to give permission bits alone; file type
  // bits in the result would fail this.
  EXPECT_EQ(0644u, perms & ~0u);
}

TEST_F(LocalFileTest, CreateUniqueCountsUp) {
  const char* kExpected[] = {"msg.eml", "msg-1.eml", "msg-2.eml"};
  for (const char* expected : kExpected) {
    SCOPED_TRACE(expected);
    // CreateUnique renames the object to what it made, so each round starts again from "msg.eml".
    // The first round finds the name free, the second finds it taken and gets "-1", the third
    // finds both taken and gets "-2".
    nsCOMPtr<nsILocalFile> file = File("msg.eml");
    ASSERT_EQ(NS_OK, file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600));
    nsCString leaf;
    file->GetNativeLeafName(leaf);
    EXPECT_EQ(expected, leaf);
    uint32_t perms = 0;
    file->GetPermissions(&perms);
    EXPECT_EQ(0600u, perms);
  }
  nsCOMPtr<nsILocalFile> hidden = File(".hidden");
  ASSERT_EQ(NS_OK, hidden->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600));
  // The object is replaced first, so that the second call asks for ".hidden" again. The leading
  // dot belongs to the stem and does not start an extension, hence ".hidden-1" and not
  // "-1.hidden".
  ASSERT_EQ(NS_OK, (hidden = File(".hidden"))->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600));
  nsCString leaf;
  hidden->GetNativeLeafName(leaf);
  EXPECT_EQ(".hidden-1", leaf);
}

TEST_F(LocalFileTest, MissingFilesGiveNotFound) {
  nsCOMPtr<nsILocalFile> file = File("nothing");
  PRBool exists = PR_TRUE, flag = PR_TRUE;
  PRInt64 size;
  // Absence is an ordinary answer for Exists, which returns NS_OK and false. IsDirectory treats it
  // as an error, yet still clears its result, so a caller that ignores the code reads false and
  // not stale data.
  EXPECT_EQ(NS_OK, file->Exists(&exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->IsDirectory(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->GetFileSize(&size));
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->Remove(PR_FALSE));
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->CopyToNative(nullptr, nsCString("copy")));
  PRFileDesc* fd = nullptr;
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->OpenNSPRFileDesc(PR_RDONLY, 0, &fd));
  EXPECT_EQ(nullptr, fd);
  nsCOMPtr<nsISimpleEnumerator> entries;
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, file->GetDirectoryEntries(getter_AddRefs(entries)));
}

TEST_F(LocalFileTest, RemoveNeedsRecursiveForFullDirectories) {
  nsCOMPtr<nsILocalFile> inner = File("d/e/f");
  // Create makes "d" and "d/e" on the way to the file, which gives the non-empty directory the
  // test needs.
  ASSERT_EQ(NS_OK, inner->Create(nsIFile::NORMAL_FILE_TYPE, 0644));
  nsCOMPtr<nsILocalFile> dir = File("d");
  EXPECT_EQ(NS_ERROR_FILE_DIR_NOT_EMPTY, dir->Remove(PR_FALSE));
  EXPECT_EQ(NS_OK, dir->Remove(PR_TRUE));
  PRBool exists = PR_TRUE;
  dir->Exists(&exists);
  EXPECT_FALSE(exists);
}

TEST_F(LocalFileTest, SizesTimesAndPermissions) {
  Write("f", "hello world");
  nsCOMPtr<nsILocalFile> file = File("f");
  PRInt64 size = 0;
  file->GetFileSize(&size);
  EXPECT_EQ(11, size);
  ASSERT_EQ(NS_OK, file->SetFileSize(5));
  EXPECT_EQ("hello", Read("f"));
  // This is 1234567890.25 seconds. The extra 250 shows that the fraction survives being set and
  // read back, which whole seconds would not. The cast comes before the multiplication because the
  // product, about 1.2e12, does not fit in 32 bits.
  const PRInt64 kWhen = PRInt64(1234567890) * 1000 + 250;  // milliseconds
  ASSERT_EQ(NS_OK, file->SetLastModifiedTime(kWhen));
  PRInt64 when = 0;
  file->GetLastModifiedTime(&when);
  EXPECT_EQ(kWhen, when);
  ASSERT_EQ(NS_OK, file->SetPermissions(0640));
  uint32_t perms = 0;
  file->GetPermissions(&perms);
  EXPECT_EQ(0640u, perms);
  PRInt64 space = 0;
  EXPECT_EQ(NS_OK, file->GetDiskSpaceAvailable(&space));
  // The amount depends on the machine, so only its being positive can be checked.
  EXPECT_GT(space, 0);
}

TEST_F(LocalFileTest, CopyAndMove) {
  Write("src.txt", "data");
  nsCOMPtr<nsILocalFile> src = File("src.txt");
  nsCOMPtr<nsILocalFile> destDir = File("sub/dir");  // created on the way
  // The empty name keeps the leaf "src.txt", and both "sub" and "sub/dir" are made by the copy.
  ASSERT_EQ(NS_OK, src->CopyToNative(destDir, nsCString()));
  EXPECT_EQ("data", Read("sub/dir/src.txt"));
  // A copy never overwrites.
  EXPECT_EQ(NS_ERROR_FILE_ALREADY_EXISTS, src->CopyToNative(destDir, nsCString()));
  // With a null parent the file stays in its folder, so this is a plain rename, after which src
  // names the new path. The last check of this test uses "moved.txt" again as a destination that
  // is not a directory, so it has to remain.
  ASSERT_EQ(NS_OK, src->MoveToNative(nullptr, nsCString("moved.txt")));
  nsCString path;
  src->GetNativePath(path);
  EXPECT_EQ(mDir + "/moved.txt", path);
  EXPECT_EQ("data", Read("moved.txt"));
  // A directory copied recursively.
  nsCOMPtr<nsILocalFile> tree = File("sub");
  ASSERT_EQ(NS_OK, tree->CopyToNative(nullptr, nsCString("sub2")));
  EXPECT_EQ("data", Read("sub2/dir/src.txt"));
  // "sub/dir" lies inside the tree being copied, so a recursive copy would meet its own output. It
  // is refused with a code of its own, different from that for a destination that is no directory.
  EXPECT_EQ(NS_ERROR_FILE_COPY_OR_MOVE_FAILED, tree->CopyToNative(File("sub/dir"), nsCString()));
  // Into a plain file.
  EXPECT_EQ(NS_ERROR_FILE_DESTINATION_NOT_DIR, tree->CopyToNative(File("moved.txt"), nsCString()));
}

TEST_F(LocalFileTest, DirectoryEntriesAreSortedFiles) {
  // Made in the order b, a, c, so a listing in order of creation would fail. "c" is a directory,
  // which shows that entries of both kinds are returned.
  Write("b", "");
  Write("a", "");
  mkdir((mDir + "/c").c_str(), 0755);
  nsCOMPtr<nsISimpleEnumerator> entries;
  // The object from File() is gone at the end of this statement, so the enumerator must work
  // without it.
  ASSERT_EQ(NS_OK, File()->GetDirectoryEntries(getter_AddRefs(entries)));
  std::vector<std::string> names;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    entries->GetNext(getter_AddRefs(item));
    // The enumerator deals in nsISupports, so each item has to be asked for nsIFile; a null here
    // would mean an entry of another type.
    nsCOMPtr<nsIFile> file = do_QueryInterface(item);
    ASSERT_TRUE(file);
    nsCString leaf;
    file->GetNativeLeafName(leaf);
    names.push_back(leaf);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names);
  // "a" exists but is a plain file, which gives a different code from a path that is missing.
  EXPECT_EQ(NS_ERROR_FILE_NOT_DIRECTORY, File("a")->GetDirectoryEntries(getter_AddRefs(entries)));
}

// None of these paths exist; descriptors come from comparing components. From "prof/a" to
// "prof/b/c" the shared part is "prof", one ".." leaves "a", and "b/c" follows, giving "../b/c".
// Equal paths give "", which must lead back to the starting directory.
TEST_F(LocalFileTest, RelativeDescriptorsRoundTrip) {
  struct Case {
    const char* from;
    const char* to;
    const char* desc;
  } const kCases[] = {
      {"prof", "prof/Mail/Local Folders", "Mail/Local Folders"},
      {"prof/a", "prof/b/c", "../b/c"},
      {"prof", "prof", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.desc);
    nsCOMPtr<nsILocalFile> from = File(c.from), to = File(c.to);
    nsCString desc;
    ASSERT_EQ(NS_OK, to->GetRelativeDescriptor(from, desc));
    EXPECT_EQ(c.desc, desc);
    nsCOMPtr<nsILocalFile> back;
    // Made without a path, so everything back holds afterwards comes from SetRelativeDescriptor.
    NS_NewNativeLocalFile(nsCString(), PR_TRUE, getter_AddRefs(back));
    ASSERT_EQ(NS_OK, back->SetRelativeDescriptor(from, desc));
    PRBool same = PR_FALSE;
    back->Equals(to, &same);
    EXPECT_TRUE(same);
  }
}

TEST_F(LocalFileTest, SymlinksAndNormalize) {
  Write("target", "12345");
  ASSERT_EQ(0, symlink((mDir + "/target").c_str(), (mDir + "/link").c_str()));
  nsCOMPtr<nsILocalFile> link = File("link");
  PRBool isLink = PR_FALSE;
  link->IsSymlink(&isLink);
  EXPECT_TRUE(isLink);
  PRInt64 size = 0, linkSize = 0;
  link->GetFileSize(&size);
  link->GetFileSizeOfLink(&linkSize);
  // GetFileSize follows the link to the 5 bytes of "12345". The size of a link itself is the
  // length of the path stored in it, which is why the next check measures the target's name.
  EXPECT_EQ(5, size);
  EXPECT_EQ(PRInt64((mDir + "/target").size()), linkSize);
  // Comes after the checks on the link, because Normalize replaces the object's path with the
  // resolved one and it then no longer names the link.
  ASSERT_EQ(NS_OK, link->Normalize());
  nsCString path;
  link->GetNativePath(path);
  char real[PATH_MAX];
  // The expected path goes through realpath as well, since the temporary directory may itself be
  // reached through a symbolic link, and mDir + "/target" would then differ from the canonical
  // path.
  ASSERT_TRUE(realpath((mDir + "/target").c_str(), real));
  EXPECT_EQ(real, path);
}

TEST_F(LocalFileTest, ServicesAnswerByContract) {
  nsresult rv;
  // Goes through the component manager and not NS_NewLocalFile, so this also checks that the
  // contract ID is registered. The object comes without a path and has to be initialised before
  // use.
  nsCOMPtr<nsILocalFile> file = do_CreateInstance(NS_LOCAL_FILE_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_EQ(NS_OK, file->InitWithPath(NS_ConvertUTF8toUTF16(mDir.c_str())));
  PRBool isDir = PR_FALSE;
  file->IsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, file->Launch());
}

// The keys are spelled out and not taken from the macros, so changing the string behind a macro
// does not quietly change what is tested. Paths are compared as text, so this does not check that
// the directories exist.
TEST(DirectoryService, KnowsTheProfileLocations) {
  const std::string profile = TW_TestProfileDir();
  struct Case {
    const char* key;
    std::string path;
  } const kCases[] = {
      {"ProfD", profile},
      {"MailD", profile + "/Mail"},
      {"IMapMD", profile + "/ImapMail"},
      {"NewsD", profile + "/News"},
      {"PrefF", profile + "/prefs.js"},
      {"CurProcD", TW_BIN_DIR},
      {"DefRt", std::string(TW_BIN_DIR) + "/defaults"},
      {"PrefD", std::string(TW_BIN_DIR) + "/defaults/pref"},
      {"AChrom", std::string(TW_BIN_DIR) + "/chrome"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    nsCOMPtr<nsIFile> file;
    ASSERT_EQ(NS_OK, NS_GetSpecialDirectory(c.key, getter_AddRefs(file)));
    nsCString path;
    file->GetNativePath(path);
    EXPECT_EQ(c.path, path);
  }
  nsCOMPtr<nsIFile> file;
  EXPECT_EQ(NS_ERROR_FAILURE, NS_GetSpecialDirectory("NoSuchKey", getter_AddRefs(file)));
}

TEST(DirectoryService, HandsOutClones) {
  nsCOMPtr<nsIFile> first, second;
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("ProfD", getter_AddRefs(first)));
  // Changes only the caller's copy. If the service gave out its own object, the second lookup, and
  // each later one in the process, would end in "/changed".
  first->AppendNative(nsCString("changed"));
  ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("ProfD", getter_AddRefs(second)));
  nsCString path;
  second->GetNativePath(path);
  EXPECT_EQ(TW_TestProfileDir(), path);
}

// A provider that knows one key, registered through the category.
class TestProvider final : public nsIDirectoryServiceProvider {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFile(const char* aProp, PRBool* aPersistent, nsIFile** aResult) override {
    *aResult = nullptr;
    // strcmp is non-zero for any other key. The failure tells the service to go on asking
    // elsewhere, and returning before the counter keeps lookups of other keys out of sCalls.
    if (strcmp(aProp, "TestK")) return NS_ERROR_FAILURE;
    sCalls++;
    *aPersistent = PR_TRUE;
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString("/test/key"), PR_TRUE, getter_AddRefs(file));
    // forget passes the reference on to the caller without releasing it, so the file outlives this
    // function.
    file.forget(reinterpret_cast<nsILocalFile**>(aResult));
    return NS_OK;
  }
  // Static because the service creates the provider through the factory, and the test never holds
  // the instance.
  static int sCalls;

 private:
  // Private, so that the object can only be destroyed by its own Release and not by a delete or as
  // a local variable.
  ~TestProvider() override = default;
};
int TestProvider::sCalls = 0;
NS_IMPL_ISUPPORTS(TestProvider, nsIDirectoryServiceProvider)

class TestProviderFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) override {
    // The smart pointer holds a reference during QueryInterface, which adds another for the caller
    // on success. When aIID is not supported, leaving the function destroys the provider.
    nsRefPtr<TestProvider> provider = new TestProvider();
    return provider->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~TestProviderFactory() override = default;
};
NS_IMPL_ISUPPORTS(TestProviderFactory, nsIFactory)

TEST(DirectoryService, AsksCategoryProvidersAndCachesPersistentAnswers) {
  nsCOMPtr<nsIComponentManager> compMgr;
  ASSERT_EQ(NS_OK, NS_GetComponentManager(getter_AddRefs(compMgr)));
  nsCOMPtr<nsIComponentRegistrar> registrar = do_QueryInterface(compMgr);
  static const nsCID kCID = {0x1c0e2a4b, 0x5d6f, 0x4a71, {0x8b, 0x9c, 0x0d, 0x1e, 0x2f, 0x30, 0x41, 0x52}};
  nsCOMPtr<nsIFactory> factory = new TestProviderFactory();
  // The category entry below holds only the contract ID, so this registration is what lets the
  // service turn that entry into a provider.
  ASSERT_EQ(NS_OK, registrar->RegisterFactory(kCID, "test provider", "@zoduvid.ezu/test/dir-provider;1", factory));
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(catman);
  ASSERT_EQ(NS_OK, catman->AddCategoryEntry(NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY, "test-provider",
                                            "@zoduvid.ezu/test/dir-provider;1", PR_FALSE, PR_TRUE, nullptr));
  // The first pass reaches the provider, which marks its answer persistent; the second has to be
  // answered from the service's cache with the same path.
  for (int i = 0; i < 2; i++) {
    nsCOMPtr<nsIFile> file;
    ASSERT_EQ(NS_OK, NS_GetSpecialDirectory("TestK", getter_AddRefs(file)));
    nsCString path;
    file->GetNativePath(path);
    EXPECT_EQ("/test/key", path);
  }
  // A count of 2 would mean the persistent flag was ignored, and 0 that the answer came from
  // somewhere other than the provider.
  EXPECT_EQ(1, TestProvider::sCalls);
}

TEST(INIParser, ReadsSectionsAndKeys) {
  nsINIParser parser;
  // The text packs the edge cases together: a byte order mark before the first comment, a CRLF
  // line end, spaces around '=', a repeated key, a line without '=' and a section header with no
  // closing bracket.
  ASSERT_EQ(NS_OK, parser.InitWithText(nsCString("\xEF\xBB\xBF; comment\n[App]\nName = Tarnwick\r\nVersion=1\n"
                                                 "Version=2\n# other\n[Gecko]\nMinVersion=1.9\nbroken line\n"
                                                 "[Bad\nKey=ignored\n")));
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // null: absent
  } const kCases[] = {
      {"App", "Name", "Tarnwick"}, {"App", "Version", "2"},     {"Gecko", "MinVersion", "1.9"},
      {"App", "Missing", nullptr}, {"Nope", "Name", nullptr},   {"Bad", "Key", nullptr},
      {"Gecko", "Key", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.section) + ":" + c.key);
    nsCString value;
    // "Version" gives "2", the later of its two values. The unclosed "[Bad" opens no section, and
    // the key below it must not fall into "Gecko", the last section opened, so it is looked up
    // under both names.
    nsresult rv = parser.GetString(c.section, c.key, value);
    if (c.value) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ(c.value, value);
    } else {
      EXPECT_EQ(NS_ERROR_FAILURE, rv);
    }
  }
  EXPECT_EQ((std::vector<nsCString>{"App", "Gecko"}), parser.GetSections());
  // "Version" is set twice but listed once, at its first position.
  EXPECT_EQ((std::vector<nsCString>{"Name", "Version"}), parser.GetKeys("App"));
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, parser.InitWithPath("/nonexistent/application.ini"));
}

}  // namespace
