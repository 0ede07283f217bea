// The profile importer's choice of source and the wizard it opens, and the
// RuvArivir migrator's listing of a registry, with a registry and a window
// watcher served by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMailProfileMigrator.h"
#include "nsIPrefBranch.h"
#include "nsIProfileMigrator.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsLegacyRegistry.h"
#include "nsMailCompsModule.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"

namespace {

namespace fs = std::filesystem;

// The strings are copies and args holds a reference, so a recorded call can be examined after
// Migrate has returned and dropped its own pointers.
struct OpenCall {
  std::string url, name, features;
  nsCOMPtr<nsISupports> args;
};

// Stands in for the window service: it records each request to open a window and reports success
// at once, so a modal wizard does not hold up the test. The other methods either accept the call
// and do nothing or answer that they are not implemented.
class FakeWatcher final : public nsIWindowWatcher {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aURL, const char* aName, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) override {
    // A std::string cannot be built from a null pointer, so null arguments are recorded as empty
    // text.
    mCalls.push_back({aURL ? aURL : "", aName ? aName : "", aFeatures ? aFeatures : "", aArguments});
    if (aResult) *aResult = nullptr;
    return NS_OK;
  }
  NS_IMETHOD RegisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD UnregisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD GetWindowEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewPrompter(nsIDOMWindow*, nsIPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow*, nsIAuthPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetWindowByName(const PRUnichar*, nsIDOMWindow*, nsIDOMWindow**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD GetActiveWindow(nsIDOMWindow**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetActiveWindow(nsIDOMWindow*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  std::vector<OpenCall> mCalls;

 private:
  // The object is reference counted and deletes itself on the last release. The private destructor
  // stops anything else from deleting it or putting it on the stack.
  ~FakeWatcher() = default;
};
NS_IMPL_ISUPPORTS(FakeWatcher, nsIWindowWatcher)

class ProfileMigratorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(NS_OK, NS_RegisterMailCompsModule()); }
  void SetUp() override {
    char tmpl[] = "/tmp/tw-profmig-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mHome = tmpl;
    // The value is copied at once because the setenv call below may invalidate the pointer that
    // getenv returned.
    const char* home = getenv("HOME");
    mOldHome = home ? home : "";
    // HOME is where the migrators look for their sources, so it has to point at the scratch folder
    // before a test creates one of them.
    setenv("HOME", mHome.c_str(), 1);
    mWatcher = new FakeWatcher();
    nsCOMPtr<nsIWindowWatcher> watcher = mWatcher.get();
    // While this object lives, requests for the window watcher contract reach the fake. The lambda
    // holds its own reference, so the factory can be used for as long as it exists.
    mWatcherContract = std::make_unique<tw::ScopedContract>(
        kWatcherCID, NS_WINDOWWATCHER_CONTRACTID, new tw::TestFactory([watcher](nsISupports*, REFNSIID aIID, void** r) {
          return watcher->QueryInterface(aIID, r);
        }));
    tw::ClearRegistries();
    mPrefs = do_GetService("@zoduvid.ezu/preferences-service;1");
  }
  void TearDown() override {
    tw::ClearRegistries();
    // The preference service outlives the test. A forced key left in it would decide the source
    // for whichever test runs next.
    mPrefs->ClearUserPref("profile.force.migration");
    mWatcherContract.reset();
    setenv("HOME", mOldHome.c_str(), 1);
    std::error_code ec;
    fs::remove_all(mHome, ec);
  }
  void MakeRuvarivirSource() {
    fs::create_directories(mHome + "/.divovid");
    // The contents of the file do not matter, only that it exists. The profiles themselves are
    // served by WriteRegistryProfiles under the same path.
    std::ofstream(mHome + "/.divovid/appreg") << "registry";
    fs::create_directories(mHome + "/suite/p1");
    tw::WriteRegistryProfiles(mHome + "/.divovid/appreg",
                              {{"p1", {{"migrated", "yes"}, {"directory", mHome + "/suite/p1"}}}});
  }
  // The listing needs both the profiles.ini entry and the folder that it names, so the two are
  // made together.
  void MakeDorivozarorSource() {
    fs::create_directories(mHome + "/.dorivozaror/a.default");
    std::ofstream(mHome + "/.dorivozaror/profiles.ini") << "[Profile0]\nName=default\nIsRelative=1\nPath=a.default\n";
  }
  static constexpr nsCID kWatcherCID = {0x1d0a4d2e, 0x51c3, 0x4a57, {0x8f, 0x0a, 0x27, 0x6b, 0x3e, 0x19, 0x44, 0x02}};
  std::string mHome, mOldHome;
  nsRefPtr<FakeWatcher> mWatcher;
  std::unique_ptr<tw::ScopedContract> mWatcherContract;
  nsCOMPtr<nsIPrefBranch> mPrefs;
};

TEST_F(ProfileMigratorTest, SourceChoiceAndWizardArguments) {
  // Forcing a key makes the importer try that migrator first. If it cannot be created or finds no
  // source, the search goes on to the default source. The second row shows that a source of the
  // other kind does not count there: ruvarivir data is present, yet nothing is available. Only the
  // forced and present row gives the wizard a ready migrator.
  struct Case {
    const char* what;
    const char* forced;  // null: none
    bool ruvarivir, dorivozaror;
    nsresult result;
    const char* key;  // null: no window
    bool migrator;
  } cases[] = {
      {"forced and present", "ruvarivir", true, false, NS_OK, "ruvarivir", true},
      {"forced without component", "outlook", true, false, NS_ERROR_NOT_AVAILABLE, nullptr, false},
      {"forced but absent", "ruvarivir", false, false, NS_ERROR_NOT_AVAILABLE, nullptr, false},
      // A forced key that finds nothing still lets the default source be found.
      {"forced absent, default present", "ruvarivir", false, true, NS_OK, "", false},
      {"listed before default", nullptr, true, true, NS_OK, "", false},
      {"default only", nullptr, false, true, NS_OK, "", false},
      {"no source", nullptr, false, false, NS_ERROR_NOT_AVAILABLE, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one home, so the sources, registries, preference and recorded calls are put
    // back before each row sets up its own.
    fs::remove_all(mHome + "/.divovid");
    fs::remove_all(mHome + "/.dorivozaror");
    tw::ClearRegistries();
    if (c.ruvarivir) MakeRuvarivirSource();
    if (c.dorivozaror) MakeDorivozarorSource();
    if (c.forced) mPrefs->SetCharPref("profile.force.migration", c.forced);
    else mPrefs->ClearUserPref("profile.force.migration");
    mWatcher->mCalls.clear();
    nsCOMPtr<nsIProfileMigrator> migrator = do_CreateInstance(NS_PROFILEMIGRATOR_CONTRACTID);
    ASSERT_TRUE(migrator);
    EXPECT_EQ(c.result, migrator->Migrate(nullptr));
    // When no source is found the importer must return its error without opening anything, and
    // there are no arguments left to look at.
    if (!c.key) {
      EXPECT_TRUE(mWatcher->mCalls.empty());
      continue;
    }
    // This has to stop the test on failure, because the next line indexes the first call.
    ASSERT_EQ(1u, mWatcher->mCalls.size());
    const OpenCall& call = mWatcher->mCalls[0];
    EXPECT_EQ("chrome://messenger/content/migration/migration.xul", call.url);
    EXPECT_EQ("_blank", call.name);
    EXPECT_EQ("chrome,dialog,modal,centerscreen", call.features);
    // The arguments travel as an array of three: the source key, the migrator and a third element
    // that is only counted here. The wizard reads them by position, so their order is part of the
    // contract.
    nsCOMPtr<nsISupportsArray> args = do_QueryInterface(call.args);
    ASSERT_TRUE(args);
    uint32_t count = 0;
    args->Count(&count);
    EXPECT_EQ(3u, count);
    nsCOMPtr<nsISupportsCString> key;
    args->QueryElementAt(0, NS_GET_IID(nsISupportsCString), getter_AddRefs(key));
    ASSERT_TRUE(key);
    nsCString data;
    key->GetData(data);
    EXPECT_EQ(std::string(c.key), std::string(data));
    nsCOMPtr<nsISupports> second;
    args->GetElementAt(1, getter_AddRefs(second));
    // The slot for the migrator is there in every case and holds null when the wizard has to let
    // the user choose the source.
    EXPECT_EQ(c.migrator, second != nullptr);
  }
}

TEST_F(ProfileMigratorTest, ImportWithoutRegistryFails) {
  nsCOMPtr<nsIProfileMigrator> migrator = do_CreateInstance(NS_PROFILEMIGRATOR_CONTRACTID);
  ASSERT_TRUE(migrator);
  EXPECT_EQ(NS_ERROR_FAILURE, migrator->Import());  // no "$HOME/.tarnwick/appreg"
}

// The old registry's profiles join the profile list; one without a
// directory is passed over.
TEST_F(ProfileMigratorTest, ImportOfRegistryProfiles) {
  fs::create_directories(mHome + "/.tarnwick");
  std::ofstream(mHome + "/.tarnwick/appreg") << "registry";
  const std::string registry = mHome + "/.tarnwick/appreg";
  // The entry called broken has no directory. It must not appear in the list, take up a number or
  // make the import of the other one fail.
  tw::WriteRegistryProfiles(registry, {{"old one", {{"directory", mHome + "/old/one"}}}, {"broken", {{"migrated", "yes"}}}});
  nsCOMPtr<nsIProfileMigrator> migrator = do_CreateInstance(NS_PROFILEMIGRATOR_CONTRACTID);
  ASSERT_EQ(NS_OK, migrator->Import());
  std::ifstream in(mHome + "/.tarnwick/profiles.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), {});
  // The folder lies outside .tarnwick, so it is written as an absolute path with IsRelative=0. The
  // whole file is compared, which also rules out an entry for the broken profile.
  EXPECT_EQ("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=old one\nIsRelative=0\nPath=" + mHome +
                "/old/one\n\n",
            ini);
  // The test did not create this folder; the import has to make a missing profile directory.
  EXPECT_TRUE(fs::is_directory(mHome + "/old/one"));
  // Once more: the list grows, what was there stays.
  tw::WriteRegistryProfiles(registry, {{"second", {{"directory", mHome + "/.tarnwick/second"}}}});
  ASSERT_EQ(NS_OK, migrator->Import());
  // The first stream has already been read to its end, so the rewritten file is opened again.
  std::ifstream again(mHome + "/.tarnwick/profiles.ini");
  ini.assign(std::istreambuf_iterator<char>(again), {});
  EXPECT_NE(std::string::npos, ini.find("[Profile0]\nName=old one\n")) << ini;
  // Numbering goes on from what profiles.ini already holds: the earlier profile keeps 0 and the
  // new one gets 1.
  EXPECT_NE(std::string::npos, ini.find("[Profile1]\nName=second\nIsRelative=1\nPath=second\n")) << ini;
  tw::WriteRegistryProfiles(registry, {{"broken", {{"migrated", "yes"}}}});
  // Passing over a profile is fine as long as another one can be used. When none is left, the
  // import as a whole fails.
  EXPECT_EQ(NS_ERROR_FAILURE, migrator->Import());
}

// What each migrator finds in a source, with and without replacing.
TEST_F(ProfileMigratorTest, MigrateDataOfASource) {
  MakeRuvarivirSource();
  MakeDorivozarorSource();
  // The two migrators name their profiles differently. One uses the bare registry name, the other
  // a label with the resolved path, and GetMigrateData has to be asked with exactly that text.
  struct Source {
    const char* type;
    std::string dir;
    std::string name;
  } sources[] = {{"ruvarivir", mHome + "/suite/p1", "p1"},
                 {"dorivozaror", mHome + "/.dorivozaror/a.default",
                  "default (" + fs::canonical(mHome).string() + "/.dorivozaror/a.default)"}};
  // Without replacing, the base mask is 0xc6; replacing adds 1 and 8, which gives 0xcf. A signon
  // file adds 0x10 in either mode. storage.sdb adds 0x20 only for dorivozaror and only when
  // replacing, so the first row has the file and still expects 0xc6. With everything present,
  // dorivozaror reaches 0xcf+0x10+0x20, which is 0xff.
  struct Case {
    const char* what;
    bool signons, storage, replace;
    uint16_t ruvarivir, dorivozaror;
  } cases[] = {
      {"no replace", false, true, false, 0xc6, 0xc6},
      {"no replace, a .s file", true, false, false, 0xd6, 0xd6},
      {"replace", false, false, true, 0xcf, 0xcf},
      {"replace, other data", false, true, true, 0xcf, 0xef},
      {"replace, signons named in prefs.js", true, true, true, 0xdf, 0xff},
  };
  for (const auto& source : sources) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(source.type) + ": " + c.what);
      // The folder is emptied for each row, since a saved.s or storage.sdb left by an earlier row
      // would add its bit to the mask.
      fs::remove_all(source.dir);
      fs::create_directories(source.dir);
      std::ofstream(source.dir + "/training.dat") << "t";
      // The signon file is found through the name given in this preference, so the pref line and
      // saved.s are written together. Each temporary stream closes at the end of its statement,
      // before the migrator reads the file.
      std::ofstream(source.dir + "/prefs.js")
          << (c.signons ? "user_pref(\"signon.SignonFileName\", \"saved.s\");\n" : "");
      if (c.signons) std::ofstream(source.dir + "/saved.s") << "s";
      if (c.storage) std::ofstream(source.dir + "/storage.sdb") << "d";
      // A new migrator for each row keeps anything it remembers about a source from reaching the
      // next row.
      nsCOMPtr<nsIMailProfileMigrator> migrator =
          do_CreateInstance((std::string(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX) + source.type).c_str());
      ASSERT_TRUE(migrator);
      uint16_t items = 0;
      // The converted name stays in a local variable because get() hands out a pointer into it.
      NS_ConvertUTF8toUTF16 name(source.name.c_str());
      ASSERT_EQ(NS_OK, migrator->GetMigrateData(name.get(), c.replace, &items));
      EXPECT_EQ(std::string(source.type) == "ruvarivir" ? c.ruvarivir : c.dorivozaror, items);
    }
    nsCOMPtr<nsIMailProfileMigrator> migrator =
        do_CreateInstance((std::string(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX) + source.type).c_str());
    // Starting from 1 shows that the call writes 0 on failure and does not just leave the value
    // alone.
    uint16_t items = 1;
    EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, migrator->GetMigrateData(u"nobody", PR_TRUE, &items));
    EXPECT_EQ(0, items);
  }
}

TEST_F(ProfileMigratorTest, RegistryListing) {
  fs::create_directories(mHome + "/.divovid");
  std::ofstream(mHome + "/.divovid/appreg") << "registry";
  // All four folders exist, so "gone" is the only directory in the table that is missing on disk.
  for (const char* d : {"a", "b", "c", "d"}) fs::create_directories(mHome + "/suite/" + d);
  // A profile is listed only if it is marked as migrated and has a directory that exists. Just two
  // bytes of the mark are read, so "nope" counts as "no". In the mixed row b has no mark, c points
  // at a missing folder and d has no directory at all. Profile e uses the folder d, which shows
  // that the names need not agree.
  struct Case {
    const char* what;
    std::vector<tw::RegistryProfile> registry;
    std::vector<std::string> names;
  } cases[] = {
      {"only profile not migrated", {{"a", {{"migrated", "no"}, {"directory", mHome + "/suite/a"}}}}, {}},
      {"a longer value read as its first two bytes", {{"a", {{"migrated", "nope"}, {"directory", mHome + "/suite/a"}}}},
       {}},
      {"mixed",
       {{"a", {{"migrated", "yes"}, {"directory", mHome + "/suite/a"}}},
        {"b", {{"directory", mHome + "/suite/b"}}},
        {"c", {{"migrated", "yes"}, {"directory", mHome + "/suite/gone"}}},
        {"d", {{"migrated", "yes"}}},
        {"e", {{"migrated", "yes"}, {"directory", mHome + "/suite/d"}}}},
       {"a", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tw::WriteRegistryProfiles(mHome + "/.divovid/appreg", c.registry);
    nsCOMPtr<nsIMailProfileMigrator> migrator =
        do_CreateInstance(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "ruvarivir");
    ASSERT_TRUE(migrator);
    PRBool exists = PR_TRUE;
    migrator->GetSourceExists(&exists);
    // GetSourceExists has to agree with the listing: a registry whose profiles are all unusable
    // counts as no source.
    EXPECT_EQ(!c.names.empty(), bool(exists));
    nsCOMPtr<nsIArray> profiles;
    // Finding no usable profile is not an error here; the call succeeds and returns an empty
    // array.
    ASSERT_EQ(NS_OK, migrator->GetSourceProfiles(getter_AddRefs(profiles)));
    uint32_t length = 0;
    profiles->GetLength(&length);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < length; i++) {
      nsCOMPtr<nsISupportsString> name;
      profiles->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(name));
      nsString data;
      name->GetData(data);
      names.push_back(std::string(NS_ConvertUTF16toUTF8(data)));
    }
    // The vectors are compared in order, so the listing must keep the order of the registry.
    EXPECT_EQ(c.names, names);
  }
  // Without a registry file there is no source, whatever the reader serves.
  fs::remove(mHome + "/.divovid/appreg");
  // The registry served for this path has not been cleared, so only the check for the file itself
  // can make the answer false.
  nsCOMPtr<nsIMailProfileMigrator> migrator = do_CreateInstance(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "ruvarivir");
  PRBool exists = PR_TRUE;
  migrator->GetSourceExists(&exists);
  EXPECT_FALSE(exists);
}

}  // namespace
