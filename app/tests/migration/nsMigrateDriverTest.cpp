// Runs build/bin/migrate over small Dorivozaror profiles made here, and
// checks what the new profile holds, that the old one is untouched, and
// that a refused or failed migration leaves no half-made profile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "MigrationTestUtil.h"
#include "RunProgram.h"

namespace {

namespace fs = std::filesystem;
using migtest::PrefLine;
using migtest::Quoted;
using migtest::Read;
using migtest::Write;

// TW_BIN_DIR has to be a string literal macro defined by the build, because it is turned into a
// std::string before the path is appended.
const std::string kDriver = std::string(TW_BIN_DIR) + "/migrate";

// Every entry under aDir (not following links) with its kind and content:
// what "unchanged" means for a source profile.
std::map<std::string, std::string> Snapshot(const std::string& aDir) {
  // Keys are paths relative to aDir, so trees under different roots can be compared directly. A
  // directory that does not exist gives an empty map, so a loop over the snapshot of a missing
  // target checks nothing and passes.
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(aDir))) return out;
  // The default iterator options do not descend into linked directories. That keeps the walk
  // finite when a test plants a link that points back at its own parent.
  for (auto it = fs::recursive_directory_iterator(aDir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), aDir).string();
    // The link test comes first and uses the status of the entry itself. A FIFO ends up as "other"
    // and is not opened, since opening one for reading would block until a writer appeared.
    auto status = it->symlink_status();
    if (fs::is_symlink(status)) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(status)) out[rel] = "file:" + Read(it->path().string());
    else if (fs::is_directory(status)) out[rel] = "dir";
    else out[rel] = "other";
  }
  return out;
}


// Each test gets its own scratch tree with an old home and a new profile side by side. The target
// lies outside mHome, so a snapshot of mHome shows only what happened to the source and never what
// the run created.
class MigrateDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tw-migrate-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    mHome = mDir + "/home";
    mTarget = mDir + "/new";
    mSource = mHome + "/.dorivozaror/abc.default";
    fs::create_directories(mSource);
    // The relative Path is taken from the folder holding profiles.ini, which makes this entry
    // resolve to mSource.
    Write(mHome + "/.dorivozaror/profiles.ini",
          "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n");
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of the fixture.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  // A POP account with mail, a book and the junk training.
  void MakePopProfile(const std::string& aExtraPrefs = {}) {
    // Mail holds a mailbox, its summary and a nested .sbd folder, so a copy that handles only the
    // top level, or leaves a kind of file out, shows up in a tree comparison.
    Write(mSource + "/Mail/pop.example.com/Inbox", "From a@b Sat Jan  1 00:00:00 2000\nSubject: x\n\nbody\n");
    Write(mSource + "/Mail/pop.example.com/Inbox.msf", "summary");
    Write(mSource + "/Mail/pop.example.com/Sub.sbd/Old", "From c@d Sat Jan  1 00:00:00 2000\n\nold\n");
    Write(mSource + "/books.mab", "// book\n");
    Write(mSource + "/training.dat", "train");
    // Each preference stands for one kind of treatment: a renamed one, one with the wrong type,
    // plain copies, an absolute mail path that must be rewritten, its relative twin that must
    // disappear, and a book named by file. A test adds its own lines through aExtraPrefs, after a
    // set that migrates without error, so a failure can be put down to the added lines.
    Write(mSource + "/prefs.js",
          PrefLine("mail.pane_config", "2") + PrefLine("mail.wrap_long_lines", Quoted("yes")) +
              PrefLine("mailnews.headers.showUserAgent", "true") +
              PrefLine("mail.accountmanager.accounts", Quoted("account1")) +
              PrefLine("mail.account.account1.server", Quoted("server1")) +
              PrefLine("mail.server.server1.type", Quoted("pop3")) +
              PrefLine("mail.server.server1.hostname", Quoted("pop.example.com")) +
              PrefLine("mail.server.server1.directory", Quoted(mSource + "/Mail/pop.example.com")) +
              PrefLine("mail.server.server1.directory-rel", Quoted("[ProfD]Mail/pop.example.com")) +
              PrefLine("ldap_2.servers.mine.filename", Quoted("books.mab")) +
              PrefLine("calendar.week.start", "1") + aExtraPrefs);
  }
  // Runs the driver as a child process and returns its status and both output streams. Extra
  // arguments follow the fixed ones, so a test can add options but not take away --from, --to or
  // --type.
  twtools::RunResult Migrate(std::vector<std::string> aArgs = {}) {
    std::vector<std::string> argv = {kDriver, "--from", mHome, "--to", mTarget, "--type", "dorivozaror"};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    // The child is given a PROFILE_HOME that does not exist, so a value set in the developer's
    // shell cannot lead the run to a real profile.
    options.env["PROFILE_HOME"] = std::string("/nonexistent");
    return twtools::Run(argv, options);
  }
  std::string mDir, mHome, mTarget, mSource;
};

// The first output line is a mask of what the source offers: 0xcf is 128+64+8+4+2+1. Bits 16 and
// 32 are absent because the profile has no signon file and no storage.sdb, yet both steps still
// announce themselves. Item 4 runs nested inside item 1, and 128, the mail copy, comes last.
TEST_F(MigrateDriverTest, WholeProfileWithItemOrderPrefsAndMail) {
  MakePopProfile();
  auto before = Snapshot(mHome);
  auto r = Migrate();
  ASSERT_EQ(0, r.status) << r.err;
  const std::string expected =
      "items\t0xcf\n"
      "Migration:Started\t\n"
      "Migration:ItemBeforeMigrate\t1\n"
      "Migration:ItemBeforeMigrate\t4\n"
      "Migration:ItemAfterMigrate\t4\n"
      "Migration:ItemAfterMigrate\t1\n"
      "Migration:ItemBeforeMigrate\t2\nMigration:ItemAfterMigrate\t2\n"
      "Migration:ItemBeforeMigrate\t64\nMigration:ItemAfterMigrate\t64\n"
      "Migration:ItemBeforeMigrate\t8\nMigration:ItemAfterMigrate\t8\n"
      "Migration:ItemBeforeMigrate\t16\nMigration:ItemAfterMigrate\t16\n"
      "Migration:ItemBeforeMigrate\t32\nMigration:ItemAfterMigrate\t32\n"
      "Migration:ItemBeforeMigrate\t128\n";
  // rfind with position 0 can match only at the start, so this is a prefix test. The expected text
  // stops after the start of item 128 because the progress lines that follow depend on the copy.
  ASSERT_EQ(0u, r.out.rfind(expected, 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Migration:Progress\t100\n")) << r.out;
  // The end of item 128, the end notice and the result are searched for as one string, so nothing
  // may be printed between them.
  EXPECT_NE(std::string::npos, r.out.find("Migration:ItemAfterMigrate\t128\nMigration:Ended\t\nresult\t0x00000000\n"))
      << r.out;
  EXPECT_EQ(before, Snapshot(mHome));

  // The mail tree as it was, without the summaries' absence mattering here.
  auto mail = Snapshot(mTarget + "/Mail/pop.example.com");
  // The comparison covers names, kinds and contents, so Inbox.msf and Sub.sbd/Old must have
  // arrived byte for byte, and nothing extra may be there.
  auto old = Snapshot(mSource + "/Mail/pop.example.com");
  EXPECT_EQ(old, mail);
  EXPECT_EQ("// book\n", Read(mTarget + "/books.mab"));
  EXPECT_EQ("train", Read(mTarget + "/training.dat"));
  struct stat st;
  ASSERT_EQ(0, stat((mTarget + "/Mail/pop.example.com/Inbox").c_str(), &st));
  // The mask drops the file type bits from st_mode. Mail must be readable by its owner alone,
  // whatever modes the source had: 0600 for files and 0700 for folders.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((mTarget + "/Mail").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  std::string prefs = Read(mTarget + "/prefs.js");
  // Each row is a substring looked up in the whole prefs.js. The quotes around mail.pane_config
  // matter: without them the text would also match the mail.pane_config.dynamic line that has to
  // be there. The last row catches an old absolute path left behind in any preference.
  struct Case {
    std::string line;
    bool present;
  } cases[] = {
      {PrefLine("mail.pane_config.dynamic", "2"), true},
      {"\"mail.pane_config\"", false},
      {"mail.wrap_long_lines", false},  // a string where a boolean belongs
      {PrefLine("mailnews.headers.showUserAgent", "true"), true},
      {PrefLine("mail.server.server1.directory", Quoted(fs::canonical(mTarget).string() + "/Mail/pop.example.com")),
       true},
      {"directory-rel", false},
      {PrefLine("mail.account.account1.server", Quoted("server1")), true},
      {PrefLine("ldap_2.servers.mine.filename", Quoted("books.mab")), true},
      {PrefLine("calendar.week.start", "1"), true},
      {mSource, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.present, prefs.find(c.line) != std::string::npos) << c.line << "\n" << prefs;
}

TEST_F(MigrateDriverTest, ListingOfProfilesIni) {
  // The folder "two" and the folder outside the home both exist, so an entry pointing at them
  // cannot drop out merely because its directory is missing.
  fs::create_directories(mHome + "/.dorivozaror/two");
  fs::create_directories(mHome + "/.divovid-dorivozaror/xyz.default");
  fs::create_directories(mDir + "/outside");
  // Of these entries only abc.default and two are listed. The others leave the profile root
  // (../../outside lands in mDir), name a deleted folder, have no Path, or come after the missing
  // number 5. Profile4 shows that an absolute path is accepted when it stays inside the root.
  Write(mHome + "/.dorivozaror/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"
        "[Profile1]\nName=escape\nIsRelative=1\nPath=../../outside\n"
        "[Profile2]\nName=gone\nIsRelative=1\nPath=deleted\n"
        "[Profile3]\nName=noname\nIsRelative=1\n"
        "[Profile4]\nName=two\nIsRelative=0\nPath=" + mHome + "/.dorivozaror/two\n"
        "[Profile6]\nName=after the gap\nIsRelative=1\nPath=two\n");
  Write(mHome + "/.divovid-dorivozaror/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=xyz.default\n");
  auto r = Migrate({"--list"});
  ASSERT_EQ(0, r.status) << r.err;
  // The driver prints resolved paths, so the expected text has to be built from the canonical home
  // in case /tmp is itself a link.
  std::string home = fs::canonical(mHome).string();
  // Both roots hold a profile called default, and the path in the label is what tells them apart.
  // Entries of .dorivozaror come before those of .divovid-dorivozaror.
  EXPECT_EQ("default (" + home + "/.dorivozaror/abc.default)\n" + "two (" + home + "/.dorivozaror/two)\n" +
                "default (" + home + "/.divovid-dorivozaror/xyz.default)\n",
            r.out);
  EXPECT_FALSE(fs::exists(mTarget + "/Mail"));
}

// Links, FIFOs and deep trees in the old mail folder: regular files and
// real directories only.
TEST_F(MigrateDriverTest, LinksAndSpecialFilesAreNotFollowed) {
  MakePopProfile();
  std::string mail = mSource + "/Mail/pop.example.com";
  fs::create_symlink("/etc/passwd", mail + "/Passwords");
  // This link points at the folder that contains it, so a copy that followed it would descend
  // again and again.
  fs::create_directory_symlink(mail, mail + "/Loop");
  fs::create_directory_symlink("/etc", mail + "/Etc");
  ASSERT_EQ(0, mkfifo((mail + "/Fifo").c_str(), 0600));
  std::string deep = mail;
  // The tree goes 70 levels below the mail folder, past the 64 levels that the checks at the end
  // expect to be copied.
  for (int i = 0; i < 70; i++) deep += "/d";
  Write(deep + "/TooDeep", "deep");
  auto before = Snapshot(mHome);
  auto r = Migrate();
  // Skipped entries are not errors: the run still reports success after leaving out links, the
  // FIFO and the levels that lie too deep.
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(before, Snapshot(mHome));
  std::string copy = mTarget + "/Mail/pop.example.com";
  // symlink_status looks at the entry itself, so a link copied as a link would be caught here even
  // if its target were missing.
  for (const char* name : {"Passwords", "Loop", "Etc", "Fifo"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy + "/" + name))) << name;
  EXPECT_TRUE(fs::exists(copy + "/Inbox"));
  std::string copied = copy;
  // Exactly 64 levels must exist in the copy. The 65th is absent, and with it the folders down to
  // TooDeep.
  for (int i = 0; i < 64; i++) copied += "/d";
  EXPECT_TRUE(fs::is_directory(copied));
  EXPECT_FALSE(fs::exists(copied + "/d"));
}

// Each hostile value fails the run, which takes away what it made and
// leaves the source as it was.
TEST_F(MigrateDriverTest, HostileValuesUndoTheRun) {
  struct Case {
    const char* what;
    std::string prefs;
  } cases[] = {
      {"book outside the profile", PrefLine("ldap_2.servers.evil.filename", Quoted("../../.bashrc"))},
      {"mail directory outside", PrefLine("mail.server.server2.type", Quoted("imap")) +
                                     PrefLine("mail.server.server2.hostname", Quoted("imap.example.com")) +
                                     PrefLine("mail.server.server2.directory", Quoted("/etc"))},
      {"signature outside", PrefLine("mail.identity.id1.sig_file", Quoted("/etc/passwd"))},
      {"signon file as a path", PrefLine("signon.SignonFileName", Quoted("../../secrets.s"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row's run leaves a prefs.js in the target. Starting without it keeps each row's
    // result its own.
    fs::remove_all(mTarget);
    MakePopProfile(c.prefs);
    // The book path in the first row leads from abc.default up two folders to this file. Since it
    // exists, the refusal has to come from where it lies and not from a failed lookup.
    Write(mHome + "/.bashrc", "mine");
    auto before = Snapshot(mHome);
    auto r = Migrate();
    // Status 1 means the migration itself failed; wrong usage gives 2. The message on stderr
    // starts with the program's name.
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_EQ(0u, r.err.rfind("migrate: ", 0)) << r.err;
    // Even a failed run closes item 128 before it announces the end, so a listener sees each
    // started item finished.
    EXPECT_NE(std::string::npos, r.out.find("Migration:ItemAfterMigrate\t128\nMigration:Ended\tfailed\n")) << r.out;
    EXPECT_EQ(before, Snapshot(mHome));
    // Nothing of the run is left in the new profile but the preferences
    // the platform saves when it stops.
    for (const auto& [path, kind] : Snapshot(mTarget)) EXPECT_EQ("prefs.js", path) << path;
    // server1 belongs to the valid part of the profile. Its absence shows that a failed run takes
    // back the account preferences it had already carried over, not just the files.
    EXPECT_EQ(std::string::npos, Read(mTarget + "/prefs.js").find("server1")) << Read(mTarget + "/prefs.js");
  }
}

// A file the new profile already has is never written over; the run fails
// and takes away the mail folders it had made.
TEST_F(MigrateDriverTest, ExistingTargetFileIsKept) {
  MakePopProfile();
  fs::create_directories(mTarget);
  // The book collides with books.mab in the source. Undoing the run must tell files that it made
  // from files that it found, so this one has to survive while Mail goes.
  Write(mTarget + "/books.mab", "already here");
  auto r = Migrate();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_EQ("already here", Read(mTarget + "/books.mab"));
  EXPECT_FALSE(fs::exists(mTarget + "/Mail"));
  EXPECT_NE(std::string::npos, r.out.find("Migration:Ended\tfailed\n")) << r.out;
}

TEST_F(MigrateDriverTest, SameHostTwiceAndSignatureNames) {
  // server2 repeats the host and the folder of server1, server3 has a type whose mail is not
  // migrated, and the signature's file name is the same as the profile's own preferences file.
  MakePopProfile(PrefLine("mail.server.server2.type", Quoted("pop3")) +
                 PrefLine("mail.server.server2.hostname", Quoted("pop.example.com")) +
                 PrefLine("mail.server.server2.directory", Quoted(mSource + "/Mail/pop.example.com")) +
                 PrefLine("mail.server.server3.type", Quoted("movemail")) +
                 PrefLine("mail.server.server3.hostname", Quoted("local")) +
                 PrefLine("mail.server.server3.directory", Quoted(mSource + "/Mail/movemail")) +
                 PrefLine("mail.identity.id1.sig_file", Quoted(mSource + "/sig/prefs.js")));
  Write(mSource + "/sig/prefs.js", "-- \nme\n");
  Write(mSource + "/Mail/movemail/Inbox", "From x\n");
  auto r = Migrate();
  ASSERT_EQ(0, r.status) << r.err << r.out;
  // canonical throws on a path that does not exist, so it can be called only after the run has
  // made the target.
  std::string target = fs::canonical(mTarget).string();
  std::string prefs = Read(mTarget + "/prefs.js");
  EXPECT_NE(std::string::npos,
            prefs.find(PrefLine("mail.server.server1.directory", Quoted(target + "/Mail/pop.example.com"))));
  // Target folders must be unique per server. The first one keeps pop.example.com and the second
  // gets the suffix -1, with its own copy of the mail, although both read from the same source
  // folder.
  EXPECT_NE(std::string::npos,
            prefs.find(PrefLine("mail.server.server2.directory", Quoted(target + "/Mail/pop.example.com-1"))));
  EXPECT_TRUE(fs::exists(mTarget + "/Mail/pop.example.com-1/Inbox"));
  // movemail keeps its old value, and its folders are not copied.
  EXPECT_NE(std::string::npos,
            prefs.find(PrefLine("mail.server.server3.directory", Quoted(mSource + "/Mail/movemail"))));
  EXPECT_FALSE(fs::exists(mTarget + "/Mail/local"));
  // The signature is named so that it cannot be taken for the profile's own file.
  EXPECT_NE(std::string::npos, prefs.find(PrefLine("mail.identity.id1.sig_file", Quoted(target + "/prefs-1.js"))))
      << prefs;
  EXPECT_EQ("-- \nme\n", Read(mTarget + "/prefs-1.js"));
}

TEST_F(MigrateDriverTest, DamagedOrHugePrefsAndUsage) {
  // The line has no closing parenthesis and holds bytes that are not valid text. Such a line is
  // dropped without failing the run.
  Write(mSource + "/prefs.js", std::string("user_pref(\"a\", \x01\xff garbage\n"));
  auto r = Migrate();
  EXPECT_EQ(0, r.status) << r.err << r.out;  // the good lines (none) are taken
  EXPECT_EQ(std::string::npos, Read(mTarget + "/prefs.js").find("garbage"));

  fs::remove_all(mTarget);
  {
    // The inner block closes the stream, which flushes the file before the driver reads it.
    // 17*1024 lines of over 1000 bytes each come to more than 17.4 million bytes, and a prefs.js
    // of that size must make the run fail instead of being read in part.
    std::ofstream big(mSource + "/prefs.js", std::ios::binary);
    std::string line = PrefLine("x.y", Quoted(std::string(1000, 'a')));
    for (int i = 0; i < 17 * 1024; i++) big << line;
  }
  auto before = Snapshot(mHome);
  r = Migrate();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Migration:Ended\tfailed\n"));
  EXPECT_EQ(before, Snapshot(mHome));

  // These are refused as usage errors with status 2: an option without its value, a value that is
  // not a number, one beyond 16 bits (the largest is 65535), an unknown option and a repeated one.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--items"}, {"--items", "x"}, {"--items", "70000"}, {"--bogus"}, {"--list", "--list"}}) {
    r = Migrate(args);
    EXPECT_EQ(2, r.status) << args[0];
  }
  // Migrate already passes --type, so the command line for another type is built by hand.
  r = twtools::Run({kDriver, "--from", mHome, "--to", mTarget, "--type", "outlook"});
  EXPECT_EQ(2, r.status);
  // The arguments are well formed here and only the lookup of the name fails, hence status 1 and
  // not 2.
  r = Migrate({"--source", "nobody"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("migrate: no source profile named nobody\n", r.err);
}

// A disk that fills at one queued file or another: the run is undone
// whichever file it was, and the source is untouched. The file size limit
// stands in for the full disk (writes past it fail with EFBIG).
TEST_F(MigrateDriverTest, DiskFullAtEachQueuedFileUndoesTheRun) {
  MakePopProfile();
  fs::remove_all(mSource + "/Mail/pop.example.com");
  // The sizes are 4096, 12288, 20480 and 28672 bytes. Each limit used below falls between two of
  // them, so each pass fails at a different file.
  for (int i = 0; i < 4; i++)
    Write(mSource + "/Mail/pop.example.com/F" + std::to_string(i), std::string(size_t(4096 + i * 8192), 'm'));
  auto before = Snapshot(mHome);
  // ulimit counts blocks of 512 bytes and applies to each file separately, not to their sum. With
  // 16 blocks, or 8192 bytes, F0 fits and the 12288 bytes of F1 do not.
  for (int blocks : {16, 32, 48}) {  // 8, 16 and 24 KB: F1, F2 or F3 is the first that does not fit
    SCOPED_TRACE(blocks);
    fs::remove_all(mTarget);
    // A write past the limit would normally kill the process with SIGXFSZ. An ignored signal stays
    // ignored across exec, so the driver gets a write error that it can handle. The first word
    // after the script becomes $0, here the driver, and exec makes its exit status the one that
    // the test sees.
    std::string command = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"";
    auto r = twtools::Run({"/bin/sh", "-c", command, kDriver, "--from", mHome, "--to", mTarget, "--type",
                           "dorivozaror"});
    EXPECT_EQ(1, r.status) << r.err << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Migration:ItemAfterMigrate\t128\nMigration:Ended\tfailed\n")) << r.out;
    for (const auto& [path, kind] : Snapshot(mTarget)) EXPECT_EQ("prefs.js", path) << path;
    EXPECT_EQ(before, Snapshot(mHome));
  }
}

// Mail files that add up to nothing are still all copied, each step
// reporting 100, and the run ends.
TEST_F(MigrateDriverTest, EmptyFilesStillEnd) {
  MakePopProfile();
  // Only zero-length files remain, so the total byte count is 0 and progress cannot be worked out
  // as copied bytes divided by the total.
  fs::remove_all(mSource + "/Mail/pop.example.com");
  for (const char* name : {"Inbox", "Sent", "Trash"}) Write(mSource + "/Mail/pop.example.com/" + name, "");
  auto r = Migrate();
  ASSERT_EQ(0, r.status) << r.err << r.out;
  // Three files give three progress lines, and the single search string allows nothing more
  // between the start and the end of the item.
  EXPECT_NE(std::string::npos,
            r.out.find("Migration:ItemBeforeMigrate\t128\nMigration:Progress\t100\nMigration:Progress\t100\n"
                       "Migration:Progress\t100\nMigration:ItemAfterMigrate\t128\nMigration:Ended\t\n"))
      << r.out;
  for (const char* name : {"Inbox", "Sent", "Trash"})
    EXPECT_TRUE(fs::is_regular_file(mTarget + "/Mail/pop.example.com/" + name)) << name;
}

// The other data is copied at once; the mail step then finds an empty
// queue and ends without progress.
TEST_F(MigrateDriverTest, ItemsSelectOnlyTheirSteps) {
  MakePopProfile();
  Write(mSource + "/storage.sdb", "sdb");
  // The mask lets through the step for item 32 only. The 0xef in the output still lists all that
  // the source offers: 0xcf plus 32 for storage.sdb.
  auto r = Migrate({"--items", "32"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  // The whole output is compared, so a step that ran without being asked for would show up as
  // extra lines.
  EXPECT_EQ("items\t0xef\nMigration:Started\t\nMigration:ItemBeforeMigrate\t32\nMigration:ItemAfterMigrate\t32\n"
            "Migration:ItemBeforeMigrate\t128\nMigration:ItemAfterMigrate\t128\n"
            "Migration:Ended\t\nresult\t0x00000000\n",
            r.out);
  EXPECT_EQ("sdb", Read(mTarget + "/storage.sdb"));
  EXPECT_FALSE(fs::exists(mTarget + "/Mail"));
}

}  // namespace
