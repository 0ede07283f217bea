// Movemail against real spool files in a scratch directory: what reaches
// the Inbox, what stays in the spool, and the locks the system's delivery
// takes (dotlockfile and fcntl held by other processes).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <utime.h>

#include "nsIMovemailService.h"
#include "nsINoIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsLocalUtils.h"
#include "nsMemory.h"
#include "nsMovemailService.h"
#include "nsMsgUtils.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

const std::string kEnvelope = "From alice@example.org Thu Jan  1 10:00:00 2026\n";
// The two status lines, 51 bytes in all, that a moved message carries right after its envelope.
const std::string kStatus = "X-Divovid-Status: 8000\nX-Divovid-Status2: 00000000\n";

// The extra line feed after the body makes the empty line that parts one message from the next
// envelope. The id serves as both subject and Message-ID, so Subjects can tell the messages apart.
std::string Message(const std::string& aId, const std::string& aBody = "body\n") {
  return kEnvelope + "From: Alice <alice@example.org>\nSubject: " + aId + "\nMessage-ID: <" + aId +
         "@example.org>\n\n" + aBody + "\n";
}

// What the Inbox gets for a spool: the status lines after each envelope
// that more lines follow, every other byte as it was.
std::string Moved(const std::string& aSpool) {
  std::string out;
  size_t pos = 0;
  while (pos < aSpool.size()) {
    size_t lf = aSpool.find('\n', pos);
    size_t end = lf == std::string::npos ? aSpool.size() : lf + 1;
    std::string line = aSpool.substr(pos, end - pos);
    out += line;
    // An envelope that ends the spool gets no status lines: for Message("env") + kEnvelope the
    // first envelope gains 51 bytes and the last none. The body line ">From the middle" does not
    // match, as it starts with another character.
    if (line.size() > 5 && line.compare(0, 5, "From ") == 0 && end < aSpool.size()) out += kStatus;
    pos = end;
  }
  return out;
}

// Runs a shell command in a child and waits until it wrote "ready".
struct Child {
  // A pid of -1 means there is nothing to stop. The destructor calls Stop, so a failed assertion
  // does not leave a lock holder running. Whoever reaps the child itself has to set pid back to
  // -1, or Stop would signal an id that is no longer this child's.
  pid_t pid = -1;
  bool Start(const std::string& aCommand) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl("/bin/sh", "sh", "-c", aCommand.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec failed; _exit skips the exit handlers and the buffers copied from
      // the test process.
      _exit(127);
    }
    // With the write end still open here, read would wait forever for a child that died without a
    // word. Once it is closed, read meets end of file and Start returns false.
    close(fds[1]);
    char buf[6] = {};
    ssize_t n = read(fds[0], buf, 5);
    // From here on the pipe has no reader, so a command must print nothing after its ready line.
    close(fds[0]);
    return n == 5 && std::string(buf) == "ready";
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Child() { Stop(); }
};

class MovemailTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    static int sCount = 0;
    ++sCount;
    spoolDir = std::string(TW_TestProfileDir()) + "/spool-" + std::to_string(sCount);
    mkdir(spoolDir.c_str(), 0700);
    spool = spoolDir + "/alice";
    setenv("MAIL", spool.c_str(), 1);
    std::string mdir = dir + "-movemail";
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("alice"), nsCString(("mm" + host).c_str()),
                                              NS_LITERAL_CSTRING("movemail"), getter_AddRefs(mserver)));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(mdir.c_str()), PR_TRUE, getter_AddRefs(path)));
    mkdir(mdir.c_str(), 0700);
    ASSERT_EQ(NS_OK, mserver->SetLocalPath(path));
    nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(mserver);
    ASSERT_TRUE(local);
    ASSERT_EQ(NS_OK, local->CreateDefaultMailboxes(path));
    ASSERT_EQ(NS_OK, mserver->GetRootMsgFolder(getter_AddRefs(mroot)));
    Children(mroot);
    // The Inbox is looked up by flag, so the flags have to be set first, on the mailboxes that
    // CreateDefaultMailboxes made.
    ASSERT_EQ(NS_OK, local->SetFlagsOnDefaultMailboxes());
    ASSERT_EQ(NS_OK, mroot->GetFolderWithFlags(0x1000, getter_AddRefs(inbox)));
    ASSERT_TRUE(inbox);
    inboxPath = mdir + "/Inbox";
    ASSERT_TRUE(Ready(inbox));
  }
  // Runs after a failed SetUp as well, hence the check of mroot. MAIL is removed so that the next
  // test does not inherit this spool.
  void TearDown() override {
    unsetenv("MAIL");
    if (mroot) mroot->Shutdown(PR_TRUE);
    LocalFolderTest::TearDown();
  }

  nsresult GetMail() {
    nsCOMPtr<nsIMovemailService> service = do_GetService(NS_MOVEMAILSERVICE_CONTRACTID);
    if (!service) return NS_ERROR_FACTORY_NOT_REGISTERED;
    // Alerts pile up in the window during a test; the count taken before the call lets NewAlerts
    // return just those of the last GetMail.
    alertsBefore = window->Alerts().size();
    return service->GetNewMail(window, nullptr, inbox, mserver, nullptr);
  }
  std::vector<std::string> NewAlerts() const {
    return std::vector<std::string>(window->Alerts().begin() + long(alertsBefore), window->Alerts().end());
  }
  std::vector<std::string> Subjects() {
    std::vector<std::string> out;
    nsCOMPtr<nsIMsgDatabase> db;
    inbox->GetMsgDatabase(nullptr, getter_AddRefs(db));
    for (nsMsgKey key : Keys(db)) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      char* subject = nullptr;
      if (hdr) hdr->GetSubject(&subject);
      // A header that cannot be loaded counts as an empty subject, so the list keeps one entry for
      // each key.
      out.push_back(subject ? subject : "");
      NS_Free(subject);
    }
    return out;
  }

  std::string spoolDir, spool, inboxPath;
  nsCOMPtr<nsIMsgIncomingServer> mserver;
  nsCOMPtr<nsIMsgFolder> mroot, inbox;
  size_t alertsBefore = 0;
};

struct SpoolCase {
  const char* name;
  std::string spool;
  std::vector<std::string> subjects;
};

TEST_F(MovemailTest, MovesEveryByteAndEmptiesTheSpool) {
  const std::string longLine(300 * 1024, 'x');
  // The cases share one Inbox and run in order, so each adds to what the ones before it left. The
  // NUL case gives the length 8 by hand (be, NUL, fore, line feed), as the string would otherwise
  // end at the NUL.
  const SpoolCase cases[] = {
      {"two messages", Message("a") + Message("b"), {"a", "b"}},
      {"CRLF lines", "From a@b Thu Jan  1 10:00:00 2026\r\nSubject: crlf\r\n\r\nbody\r\n", {"crlf"}},
      {"a lone CR stays inside its line", Message("cr", "one\rtwo\n"), {"cr"}},
      {"a NUL is kept", Message("nul", std::string("be\0fore\n", 8)), {"nul"}},
      {"no final line feed", Message("last") + kEnvelope + "Subject: open\n\nno end", {"last", "open"}},
      // A bare envelope makes no message; its bytes stay.
      {"an envelope as the last line", Message("env") + kEnvelope, {"env"}},
      {"a 300 KB line in pieces", Message("long", longLine + "\n>From the middle\n"), {"long"}},
  };
  std::string inboxBefore;
  std::vector<std::string> subjects;
  for (const SpoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(spool, c.spool);
    ASSERT_EQ(NS_OK, GetMail());
    EXPECT_TRUE(NewAlerts().empty());
    EXPECT_EQ(0, Mark(spool).size);
    EXPECT_FALSE(Exists(spool + ".lock"));
    std::string inboxNow = ReadFile(inboxPath);
    std::string expected = Moved(c.spool);
    ASSERT_GE(inboxNow.size(), inboxBefore.size());
    std::string added = inboxNow.substr(inboxBefore.size());
    // A message without its last line feed gets one before the next run.
    if (!inboxBefore.empty() && inboxBefore.back() != '\n') added = added.substr(1);
    EXPECT_EQ(expected, added);
    inboxBefore = inboxNow;
    subjects.insert(subjects.end(), c.subjects.begin(), c.subjects.end());
    // The list covers all cases so far, which shows that earlier messages stay and that a bare
    // envelope adds none.
    EXPECT_EQ(subjects, Subjects());
  }
}

TEST_F(MovemailTest, NoSpoolAlerts4037) {
  unsetenv("MAIL");
  const char* user = getenv("USER");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string saved = user ? user : "";
  // With MAIL unset, a USER that holds a slash or is .. must not be made into a path.
  for (const char* name : {"../../etc/passwd", "..", "a/b"}) {
    setenv("USER", name, 1);
    ASSERT_EQ(NS_ERROR_FAILURE, GetMail());
    ASSERT_EQ(1u, NewAlerts().size());
    EXPECT_EQ("Unable to find the spool file.", NewAlerts()[0]);
  }
  if (user) setenv("USER", saved.c_str(), 1);
  else unsetenv("USER");
  setenv("MAIL", (spoolDir + "/missing").c_str(), 1);
  ASSERT_EQ(NS_ERROR_FAILURE, GetMail());
  EXPECT_EQ(std::vector<std::string>{"Unable to find the spool file."}, NewAlerts());
}

TEST_F(MovemailTest, NeverReadsOrEmptiesAnotherFile) {
  // Holds a valid message, so a mover that followed the planted entry would visibly fill the Inbox
  // or empty this file.
  const std::string target = spoolDir + "/precious";
  const std::string text = Message("precious");
  struct Planted {
    const char* name;
    std::function<void()> plant;
  };
  const Planted cases[] = {
      {"a symbolic link", [&] { symlink(target.c_str(), spool.c_str()); }},
      {"a hard link", [&] { link(target.c_str(), spool.c_str()); }},
      {"a FIFO", [&] { mkfifo(spool.c_str(), 0600); }},
      {"a directory", [&] { mkdir(spool.c_str(), 0700); }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, text);
    // Clears what the last round planted: unlink takes the links and the FIFO, rmdir the
    // directory, and the call that does not fit fails without effect.
    unlink(spool.c_str());
    rmdir(spool.c_str());
    c.plant();
    // For the FIFO this also shows that the mover does not hang: a plain open for reading would
    // wait for a writer that never comes.
    ASSERT_EQ(NS_ERROR_FAILURE, GetMail());
    EXPECT_EQ(std::vector<std::string>{"Unable to open the spool file " + spool + "."}, NewAlerts());
    EXPECT_EQ(text, ReadFile(target));
    EXPECT_EQ("", ReadFile(inboxPath));
    EXPECT_FALSE(Exists(spool + ".lock"));
  }
  unlink(spool.c_str());
  rmdir(spool.c_str());
}

TEST_F(MovemailTest, HeldLocksLeaveSpoolAndInbox) {
  if (access("/usr/bin/dotlockfile", X_OK) != 0) {
    // On CI a skip could go unnoticed, so there the absent tool fails the test.
    if (getenv("CI")) FAIL() << "dotlockfile missing";
    GTEST_SKIP() << "needs liblockfile-bin";
  }
  const std::string text = Message("held");
  struct Holder {
    const char* name;
    std::string command;
  };
  // The dot lock is a file that outlives its maker, while the fcntl lock goes with its process.
  // exec puts Python in the shell's place, so that Stop ends the very process that holds the lock.
  const Holder holders[] = {
      {"dotlockfile", "dotlockfile -l '" + spool + ".lock' && echo ready && sleep 30"},
      {"fcntl", "exec /usr/bin/python3 -c 'import fcntl,sys,time\nf=open(sys.argv[1],\"r+\")\nfcntl.lockf(f,fcntl.LOCK_EX)\n"
                "print(\"ready\",flush=True)\ntime.sleep(30)' '" + spool + "'"},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    WriteFile(spool, text);
    Child child;
    ASSERT_TRUE(child.Start(h.command));
    ASSERT_EQ(NS_ERROR_FAILURE, GetMail());
    EXPECT_EQ(std::vector<std::string>{"Unable to take the spool lock " + spool + ".lock."}, NewAlerts());
    EXPECT_EQ(text, ReadFile(spool));
    EXPECT_EQ("", ReadFile(inboxPath));
    child.Stop();
    // Killing the holder does not remove its dot lock file, which would block the next round.
    unlink((spool + ".lock").c_str());
  }
  // A dot lock hours old is stale: the mail moves.
  WriteFile(spool + ".lock", "");
  // Three hours back, 10800 seconds, for both access and modification time. The spool still holds
  // the text of the last round, as neither attempt moved it.
  struct utimbuf old = {time(nullptr) - 3 * 3600, time(nullptr) - 3 * 3600};
  utime((spool + ".lock").c_str(), &old);
  ASSERT_EQ(NS_OK, GetMail());
  EXPECT_EQ(Moved(text), ReadFile(inboxPath));
  EXPECT_EQ("", ReadFile(spool));
  EXPECT_FALSE(Exists(spool + ".lock"));
}

TEST_F(MovemailTest, AFullDiskKeepsTheSpoolAndCutsTheInboxBack) {
  WriteFile(spool, Message("first"));
  ASSERT_EQ(NS_OK, GetMail());
  const std::string inboxBefore = ReadFile(inboxPath);
  std::string big;
  // Each message takes about 4.2 KB in the Inbox with its status lines. The 20000 bytes allowed
  // below have room for four of the 40, so the move has to break off part way.
  for (int i = 0; i < 40; ++i) big += Message("m" + std::to_string(i), std::string(4000, 'y') + "\n");
  WriteFile(spool, big);
  // The Inbox may grow by a few messages only: the file-size limit stands
  // in for a full disk.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
  // the write fails with EFBIG instead and the mover gets to handle the error.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // Only the soft limit drops, since an ordinary process cannot raise a lowered hard limit again.
  limit.rlim_cur = inboxBefore.size() + 20000;
  setrlimit(RLIMIT_FSIZE, &limit);
  nsresult rv = GetMail();
  // Lifted before the checks, because the limit holds for every file this process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(NS_FAILED(rv));
  EXPECT_EQ(std::vector<std::string>{"Error saving a downloaded message to the Inbox. The disk may be full, or the "
                                     "folder may be locked."},
            NewAlerts());
  EXPECT_EQ(big, ReadFile(spool));
  EXPECT_EQ(inboxBefore, ReadFile(inboxPath));
  EXPECT_FALSE(Exists(spool + ".lock"));
  // With room again every message arrives once.
  ASSERT_TRUE(Ready(inbox));
  ASSERT_EQ(NS_OK, GetMail());
  // One from the first run and 40 from this one; anything left over from the failed run would
  // raise the count.
  EXPECT_EQ(41u, Subjects().size());
  EXPECT_EQ("", ReadFile(spool));
}

TEST_F(MovemailTest, AWriterUnderBothLocksLosesNothing) {
  if (access("/usr/bin/dotlockfile", X_OK) != 0) {
    if (getenv("CI")) FAIL() << "dotlockfile missing";
    GTEST_SKIP() << "needs liblockfile-bin";
  }
  // Appends 30 messages, each under the fcntl lock and the dot lock,
  // taken in the order the mover takes them (the other order only makes
  // both sides wait out each other's retries).
  const std::string writer =
      "exec /usr/bin/python3 -c '\n"
      "import fcntl,subprocess,sys,time\n"
      "print(\"ready\",flush=True)\n"
      "for i in range(30):\n"
      "  with open(sys.argv[1],\"a\") as f:\n"
      "    fcntl.lockf(f,fcntl.LOCK_EX)\n"
      "    subprocess.run([\"dotlockfile\",\"-l\",\"-r\",\"20\",sys.argv[1]+\".lock\"],check=True)\n"
      "    f.write(\"From w@example.org Thu Jan  1 10:00:00 2026\\nSubject: w%d\\n\\nbody\\n\\n\" % i)\n"
      "    f.flush()\n"
      "    subprocess.run([\"dotlockfile\",\"-u\",sys.argv[1]+\".lock\"],check=True)\n"
      "    fcntl.lockf(f,fcntl.LOCK_UN)\n"
      "  time.sleep(0.02)\n"
      "' '" + spool + "'";
  // The writer opens the spool before it takes the locks, so the mover has to empty that same file
  // in place. Were the spool replaced by a new file, the message would go into the old, unlinked
  // one.
  WriteFile(spool, "");
  Child child;
  ASSERT_TRUE(child.Start(writer));
  // Mail is fetched over and over while the writer lives. The results are ignored, since a run
  // that meets a held lock may fail; what counts is that every message has arrived once at the
  // end.
  int status = 0;
  while (waitpid(child.pid, &status, WNOHANG) == 0) GetMail();
  // waitpid has already reaped the writer, so the destructor must not signal it.
  child.pid = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(NS_OK, GetMail());
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) expected.push_back("w" + std::to_string(i));
  EXPECT_EQ(expected, Subjects());
  EXPECT_EQ("", ReadFile(spool));
  // Python's mailbox reads the Inbox back message by message.
  std::string check = "/usr/bin/python3 -c 'import mailbox,sys\nprint(len(mailbox.mbox(sys.argv[1])))' '" + inboxPath + "'";
  FILE* p = popen(check.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[32] = {};
  ASSERT_TRUE(fgets(buf, sizeof(buf), p));
  pclose(p);
  EXPECT_EQ("30\n", std::string(buf));
}

TEST_F(MovemailTest, BiffMovesTheSpoolOnlyWhenItDownloads) {
  WriteFile(spool, Message("biff"));
  // With downloading off, a biff may look at the spool but has to leave each byte of it in place.
  mserver->SetDownloadOnBiff(PR_FALSE);
  ASSERT_EQ(NS_OK, mserver->PerformBiff(window));
  EXPECT_EQ(Message("biff"), ReadFile(spool));
  EXPECT_TRUE(Subjects().empty());
  mserver->SetDownloadOnBiff(PR_TRUE);
  ASSERT_EQ(NS_OK, mserver->PerformBiff(window));
  EXPECT_EQ("", ReadFile(spool));
  EXPECT_EQ(std::vector<std::string>{"biff"}, Subjects());
  // Starts at a value other than the expected 0, so a getter that writes nothing is caught.
  uint32_t state = 2;
  mserver->GetBiffState(&state);
  EXPECT_EQ(0u, state);
}

TEST_F(MovemailTest, ProtocolInfoAndServer) {
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "movemail");
  ASSERT_TRUE(info);
  PRBool value = PR_TRUE;
  int32_t port = 0;
  EXPECT_EQ(NS_OK, info->GetRequiresUsername(&value));
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_OK, info->GetCanDuplicate(&value));
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_OK, info->GetShowComposeMsgLink(&value));
  EXPECT_TRUE(value);
  EXPECT_EQ(NS_OK, info->GetDefaultServerPort(PR_TRUE, &port));
  EXPECT_EQ(-1, port);
  // Every default mailbox, each an empty file.
  for (const char* name : {"Inbox", "Trash", "Sent", "Drafts", "Templates", "Unsent Messages"})
    EXPECT_EQ(0, Mark(dir + "-movemail/" + name).size) << name;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mserver->GetIsSecureServer(nullptr));
  nsString chrome;
  mserver->GetAccountManagerChrome(chrome);
  EXPECT_EQ("am-main.xul", Utf8(chrome));
}

}  // namespace
