// The mail-import driver on fresh profiles, as a user runs it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "ImportTestUtils.h"

namespace fs = std::filesystem;

namespace {

// Runs the mail-import program as a separate process and judges it by its exit status, its two
// output streams and the files it leaves in the profile. Each test builds a small source tree of
// mailbox files, hands it to the program with a profile path and looks for whole lines in the
// listing. The exit status is 0 for success, 1 for an import that failed in whole or in part, and
// 2 for bad usage.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// popen gives only one stream, so standard error goes to a file. aArgs reaches the shell as it is,
// so callers must quote paths that may contain spaces.
RunResult MailImport(const std::string& aArgs, const std::string& aScratch) {
  std::string errFile = aScratch + "/stderr";
  std::string cmd = std::string(TW_BIN_DIR) + "/mail-import " + aArgs + " 2>'" + errFile + "'";
  FILE* p = popen(cmd.c_str(), "r");
  RunResult r{-1, "", ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  // A program ended by a signal has no exit code and counts as -1, the same as one that could not
  // be started.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after pclose, which waits for the program to end, so the error text is complete.
  r.err = ImportReadFile(errFile);
  return r;
}

// Each message starts with its own "From " line and ends with a blank one. The text depends only
// on the count, so Mbox(3) can be compared byte for byte with an imported folder.
std::string Mbox(int aCount) {
  std::string out;
  for (int i = 0; i < aCount; i++)
    out += "From a@example.org Mon Jan  1 00:00:00 2001\nSubject: m" + std::to_string(i) + "\n\nbody\n\n";
  return out;
}

class MailImportDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = ImportScratchDir(std::string("driver-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The profile directory is only named here. The program has to create it, and a test checks
    // the mode it gets.
    mProfile = mDir + "/profile";
    mSource = mDir + "/4x";
    // Also creates mSource, the parent. Sent.sbd is where the subfolders of Sent live.
    fs::create_directories(mSource + "/Sent.sbd");
  }
  std::string mDir, mProfile, mSource;
};

TEST_F(MailImportDriver, BadUsageIsRefusedBeforeAnythingRuns) {
  // In order: no arguments, no --from, an unknown type, an unknown module, an unknown option, and
  // an option given twice.
  for (const char* args :
       {"", "--profile P --type mail --module comm4x", "--profile P --type news --module comm4x --from X",
        "--profile P --type mail --module other --from X", "--profile P --type mail --module comm4x --from X --bogus",
        "--profile P --profile Q --type mail --module comm4x --from X"}) {
    RunResult r = MailImport(args, mDir);
    EXPECT_EQ(2, r.status) << args;
    EXPECT_EQ("", r.out) << args;
    EXPECT_EQ(0u, r.err.find("usage: mail-import")) << r.err;
  }
  // P is a relative path, so a run that got as far as making the profile would have left it in the
  // current directory.
  EXPECT_FALSE(fs::exists("P"));
  RunResult help = MailImport("--help", mDir);
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.err);
  EXPECT_EQ(0u, help.out.find("usage: mail-import --profile DIR")) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("DEPTH<TAB>NAME<TAB>FOLDER<TAB>MESSAGES")) << help.out;
}

TEST_F(MailImportDriver, ATreeIsListedWithTheFoldersMadeAndTheirMessages) {
  ImportWriteFile(mSource + "/Inbox", Mbox(3));
  ImportWriteFile(mSource + "/Sent", Mbox(2));
  ImportWriteFile(mSource + "/Sent.sbd/Old", Mbox(1));
  ImportWriteFile(mSource + "/Empty", "");
  // Not a mailbox, so it must not appear in the listing.
  ImportWriteFile(mSource + "/rules.dat", "x");
  RunResult r = MailImport("--profile '" + mProfile + "' --type mail --module comm4x --from '" + mSource + "'", mDir);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  struct stat st {};
  ASSERT_EQ(0, stat(mProfile.c_str(), &st));
  // Masking with 0777 drops the file-type bits and leaves the permissions, which allow the owner
  // alone.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Listing order is the directory's; compare line by line regardless.
  EXPECT_EQ(0u, r.out.find("destination\tmailbox://nobody@Local%20Folders/Netscape%20Communicator%204%2Ex%20Mail\n"))
      << r.out;
  for (const char* line :
       {"\n1\tInbox\tInbox\t3\n", "\n1\tSent\tSent\t2\n2\tOld\tSent/Old\t1\n", "\n1\tEmpty\tEmpty\t0\n"})
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("rules")) << r.out;
  std::string base = mProfile + "/Mail/Local Folders/Netscape Communicator 4.x Mail.sbd";
  EXPECT_EQ(Mbox(3), ImportReadFile(base + "/Inbox"));
  EXPECT_EQ(Mbox(1), ImportReadFile(base + "/Sent.sbd/Old"));

  // A second run beside the first: a new destination, nothing replaced.
  ImportWriteFile(mSource + "/Inbox", Mbox(5));
  // The source Inbox now has five messages, and the profile is the one already used.
  r = MailImport("--profile '" + mProfile + "' --type mail --module comm4x --from '" + mSource + "'", mDir);
  EXPECT_EQ(0, r.status) << r.err;
  // The first run's destination line ended right after "Mail". No line ends that way now, so the
  // new destination has another name.
  EXPECT_EQ(std::string::npos, r.out.find("Communicator%204%2Ex%20Mail\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n1\tInbox\tInbox\t5\n")) << r.out;
  // The first import still has its three messages.
  EXPECT_EQ(Mbox(3), ImportReadFile(base + "/Inbox"));
}

TEST_F(MailImportDriver, AMailboxThatCannotBeImportedIsReportedAndExitsOne) {
  ImportWriteFile(mSource + "/Inbox", Mbox(1));
  {
    FILE* f = fopen((mSource + "/Huge").c_str(), "wb");
    ASSERT_TRUE(f);
    // Sets the length to 5 GiB without writing any data, so the test stays quick on file systems
    // with sparse files.
    ASSERT_EQ(0, ftruncate(fileno(f), off_t(5) << 30));
    fclose(f);
  }
  RunResult r = MailImport("--profile '" + mProfile + "' --type mail --module comm4x --from '" + mSource + "'", mDir);
  // One failed mailbox makes the status 1, but Inbox is still imported, and Huge is listed with no
  // messages.
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("\n1\tInbox\tInbox\t1\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n1\tHuge\tHuge\t0\n")) << r.out;
  EXPECT_EQ(0u, r.err.find("mail-import: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Huge")) << r.err;
}

TEST_F(MailImportDriver, AMissingSourceFailsWithAReason) {
  RunResult r = MailImport("--profile '" + mProfile + "' --type mail --module comm4x --from '" + mDir + "/none'", mDir);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("mail-import: ")) << r.err;
}

}  // namespace
