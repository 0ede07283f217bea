/*
 * Builds a private INN under /tmp and runs it for one test. The constructor checks that INN, root
 * and the news user are there, then Start writes the tree, has makedbz index the empty history,
 * forks innd and, with tls, a second nnrpd. Every child finds the tree through INNCONF, set after
 * the fork so that the test's own environment stays as it was. AddArticles and NewGroup go through
 * RunAsNews, whose tools append their output to tool.out. A failed step leaves its reason in
 * mError and Started() false; the destructor stops the servers before it removes the tree.
 */
#include "nsInnServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "nsLoopbackPorts.h"
#include "nsTestCerts.h"

namespace fs = std::filesystem;

namespace {

const char kBin[] = "/usr/lib/news/bin";
const char kPackageConf[] = "/etc/news/inn.conf";

// A file that is missing or unreadable gives an empty string. Log() relies on that for logs not
// yet written, and WriteTree takes an empty inn.conf as a failure.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
  return bool(out);
}

// A SHA-512 crypt of aPassword, by openssl.
std::string CryptPassword(const std::string& aPassword) {
  // The password travels over one pipe to openssl's stdin, which keeps it out of the argument
  // list, and the hash comes back over the other.
  int in[2], out[2];
  if (pipe(in) != 0) return std::string();
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return std::string();
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // If the child kept its copy of in[1], its stdin would never reach end of file.
    close(in[1]);
    close(out[0]);
    execlp("openssl", "openssl", "passwd", "-6", "-stdin", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // The read loop below ends only when every write end of this pipe is closed, so the parent has
  // to give up its copy.
  close(out[1]);
  std::string line = aPassword + "\n";
  ssize_t ignored = write(in[1], line.data(), line.size());
  (void)ignored;
  close(in[1]);
  std::string hash;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) hash.append(buffer, size_t(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // An empty result means failure, and WriteTree reports it as such.
  return hash;
}

// Polls up to 250 times, 20 ms apart, so for about 5 s plus the time the connects take. A child
// that exits first is reaped here and ends the wait early.
bool WaitForPort(uint16_t aPort, pid_t aPid) {
  for (int i = 0; i < 250; i++) {
    if (TW_LoopbackAccepts(aPort)) return true;
    if (waitpid(aPid, nullptr, WNOHANG) == aPid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A child's output goes to aPath (appended), by descriptor: freopen would
// first flush the parent's buffered output into it.
void RedirectOutput(const std::string& aPath) {
  int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) fd = open("/dev/null", O_WRONLY);
  dup2(fd, 1);
  dup2(fd, 2);
  // Had open returned 1 or 2, closing it would drop the very stream just set up.
  if (fd > 2) close(fd);
}

// Sends aSignal, polls every 10 ms for aWaitMs (3000 gives 300 polls), then falls back to SIGKILL
// and a blocking wait, so no zombie is left. Signal 0 sends nothing and only waits.
void StopPid(pid_t aPid, int aSignal, int aWaitMs) {
  // To kill(), 0 and -1 mean a process group and every process, so an unset pid must stop here.
  if (aPid <= 0) return;
  if (aSignal) kill(aPid, aSignal);
  for (int i = 0; i < aWaitMs / 10; i++) {
    if (waitpid(aPid, nullptr, WNOHANG) == aPid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(aPid, SIGKILL);
  waitpid(aPid, nullptr, 0);
}

}  // namespace

bool InnServer::Installed() { return access((std::string(kBin) + "/innd").c_str(), X_OK) == 0; }

InnServer::InnServer(const Options& aOptions) : mOptions(aOptions) {
  if (!Installed()) {
    mError = "INN is not installed (Debian package inn2)";
    return;
  }
  if (geteuid() != 0) {
    mError = "INN tests need root (innd drops to the news user)";
    return;
  }
  passwd* news = getpwnam("news");
  if (!news) {
    mError = "no news user (Debian package inn2)";
    return;
  }
  mNewsUid = news->pw_uid;
  mNewsGid = news->pw_gid;
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/tw-inn-XXXXXX";
  if (!mkdtemp(tmpl)) {
    mError = "no scratch directory";
    return;
  }
  // Set only once the directory exists; the destructor removes whatever mDir names.
  mDir = tmpl;
  // After a failed start both processes are stopped at once, but the tree stays until destruction,
  // so Log() still works.
  if (!Start()) {
    StopPid(mTlsPid, SIGTERM, 1000);
    mTlsPid = -1;
    StopPid(mPid, SIGKILL, 1000);
    mPid = -1;
  }
}

InnServer::~InnServer() {
  if (mTlsPid > 0) StopPid(mTlsPid, SIGTERM, 2000);
  if (mPid > 0) {
    // A clean stop through the control channel; innd has been seen to
    // ignore SIGTERM for longer than a test can wait.
    pid_t ctl = fork();
    if (ctl == 0) {
      setenv("INNCONF", InnConf().c_str(), 1);
      RedirectOutput("/dev/null");
      std::string ctlinnd = std::string(kBin) + "/ctlinnd";
      execl(ctlinnd.c_str(), ctlinnd.c_str(), "-t", "5", "shutdown", "test done", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (ctl > 0) waitpid(ctl, nullptr, 0);
    // The shutdown request has already gone out, hence signal 0: give innd 3 s to leave by itself,
    // then kill it.
    StopPid(mPid, 0, 3000);
  }
  if (!mDir.empty()) {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
}

std::string InnServer::Log() const {
  std::string log;
  for (const char* name : {"/innd.out", "/nnrpd.out", "/log/news.err", "/log/news.notice", "/log/errlog"})
    log += ReadFile(mDir + name);
  return log;
}

// Fills the scratch tree and picks the port. The hand-over to news comes last, because files made
// after it would still belong to root.
bool InnServer::WriteTree() {
  for (const char* sub : {"etc", "db", "spool", "spool/articles", "spool/overview", "spool/incoming",
                          "spool/incoming/tmp", "spool/outgoing", "spool/archive", "log", "run", "http", "tmp"})
    fs::create_directories(mDir + "/" + sub);
  std::error_code ec;
  // The package's files, then ours over them.
  for (const auto& entry : fs::directory_iterator("/etc/news", ec)) {
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), mDir + "/etc/" + entry.path().filename().string(),
                    fs::copy_options::overwrite_existing, ec);
  }
  mPort = TW_FreeLoopbackPort();
  if (!mPort) {
    mError = "no free port";
    return false;
  }
  const std::vector<std::pair<std::string, std::string>> values = {
      {"pathnews", "/usr/lib/news"},
      {"patharchive", mDir + "/spool/archive"},
      {"patharticles", mDir + "/spool/articles"},
      {"pathdb", mDir + "/db"},
      {"pathetc", mDir + "/etc"},
      {"pathhttp", mDir + "/http"},
      {"pathincoming", mDir + "/spool/incoming"},
      {"pathlog", mDir + "/log"},
      {"pathoutgoing", mDir + "/spool/outgoing"},
      {"pathoverview", mDir + "/spool/overview"},
      {"pathrun", mDir + "/run"},
      {"pathspool", mDir + "/spool"},
      {"pathtmp", mDir + "/tmp"},
      {"pathhost", "tw-inn.localdomain"},
      {"port", std::to_string(mPort)},
      {"bindaddress", "127.0.0.1"},
      {"domain", "localdomain"},
      {"nnrpdloadlimit", "0"},
      {"docancels", "auth"},
      {"pgpverify", "false"},
      {"maxartsize", "0"},
      {"localmaxartsize", "0"},
      {"artcutoff", "0"},
      {"doinnwatch", "false"},
  };
  std::string conf = ReadFile(kPackageConf);
  if (conf.empty()) {
    mError = std::string("cannot read ") + kPackageConf;
    return false;
  }
  std::set<std::string> done;
  std::ostringstream out;
  std::istringstream lines(conf);
  std::string line;
  // Matches a setting at the start of a line, live or commented out. With mPort 40001, "#port:
  // 119" captures "port" and becomes "port: 40001". A remark like "# note: x" matches too, but
  // "note" is not in values, so the line is kept.
  std::regex key(R"(^#?\s*([a-z0-9]+):)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, key)) {
      bool replaced = false;
      for (const auto& [name, value] : values) {
        // Only the first line for a key is rewritten; done also tells the loop below which keys
        // the package file never mentioned.
        if (m[1] == name && !done.count(name)) {
          out << name << ": " << value << "\n";
          done.insert(name);
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out << line << "\n";
  }
  for (const auto& [name, value] : values) {
    if (!done.count(name)) out << name << ": " << value << "\n";
  }
  if (mOptions.tls) {
    const TestCerts& certs = TW_GetTestCerts();
    if (!certs.ok) {
      mError = "no test certificates (openssl)";
      return false;
    }
    // Copies inside the tree change owner with everything else, so news can read the key whatever
    // the permissions of the original.
    fs::copy_file(certs.serverCert, mDir + "/etc/cert.pem", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(certs.serverKey, mDir + "/etc/key.pem", fs::copy_options::overwrite_existing, ec);
    out << "tlscertfile: " << mDir << "/etc/cert.pem\n";
    out << "tlskeyfile: " << mDir << "/etc/key.pem\n";
  }
  // Once a write fails, ok skips the remaining ones, and the check further down reports them all
  // together.
  bool ok = WriteFile(mDir + "/etc/inn.conf", out.str());
  ok = ok && WriteFile(mDir + "/etc/storage.conf", "method timehash {\n  newsgroups: *\n  class: 0\n}\n");
  // No "ME" peer: loopback readers reach nnrpd rather than the feed side.
  ok = ok && WriteFile(mDir + "/etc/incoming.conf", "streaming: true\nmax-connections: 8\n");
  // Without users, each client gets the default identity "<all>" and needs no login. With users
  // there is no default, so a client has no identity until ckpasswd accepts its password.
  std::string readers;
  if (mOptions.users.empty()) {
    readers = "auth \"all\" {\n  hosts: \"*\"\n  default: \"<all>\"\n}\n"
              "access \"all\" {\n  users: \"<all>\"\n  newsgroups: \"*\"\n  access: RPA\n}\n";
  } else {
    std::string passwords;
    for (const User& u : mOptions.users) {
      std::string hash = CryptPassword(u.password);
      if (hash.empty()) {
        mError = "openssl passwd failed";
        return false;
      }
      passwords += u.name + ":" + hash + "\n";
    }
    ok = ok && WriteFile(mDir + "/etc/readers.passwd", passwords);
    readers = "auth \"users\" {\n  hosts: \"*\"\n  auth: \"ckpasswd -f " + mDir +
              "/etc/readers.passwd\"\n}\n"
              "access \"users\" {\n  users: \"*\"\n  newsgroups: \"*\"\n  access: RPA\n}\n";
  }
  ok = ok && WriteFile(mDir + "/etc/readers.conf", readers);
  std::string active, newsgroups;
  for (const std::string& g : mOptions.groups) {
    // Name, high mark, low mark, flag: high 0 with low 1 is an empty group, and "y" allows
    // posting.
    active += g + " 0000000000 0000000001 y\n";
    newsgroups += g + " Test group.\n";
  }
  // innd expects control and junk to exist; "n" refuses local posts to them.
  for (const char* g : {"control", "control.cancel", "junk"}) active += std::string(g) + " 0000000000 0000000001 n\n";
  ok = ok && WriteFile(mDir + "/db/active", active) && WriteFile(mDir + "/db/newsgroups", newsgroups) &&
       WriteFile(mDir + "/db/active.times", "") && WriteFile(mDir + "/db/history", "");
  if (!ok) {
    mError = "cannot write the INN tree";
    return false;
  }
  // lchown changes a link itself, not the file it points to.
  for (const auto& entry : fs::recursive_directory_iterator(mDir, ec))
    if (lchown(entry.path().c_str(), mNewsUid, mNewsGid) != 0) ok = false;
  // The iterator does not visit mDir itself. mkdtemp made it with mode 0700 for root, so without
  // this news could not even enter the tree.
  if (chown(mDir.c_str(), mNewsUid, mNewsGid) != 0) ok = false;
  if (!ok) mError = "cannot give the INN tree to news";
  return ok;
}

// Runs one tool as news with aStdin as its input; true only for exit status 0. aArgs[0] must be a
// full path, since execv does not search PATH.
bool InnServer::RunAsNews(const std::vector<std::string>& aArgs, const std::string& aStdin) {
  int in[2];
  if (pipe(in) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    // Opened while still root; the descriptor stays usable after the change of user.
    RedirectOutput(mDir + "/tool.out");
    setenv("INNCONF", InnConf().c_str(), 1);
    if (chdir((mDir + "/db").c_str()) != 0) _exit(126);
    // The order matters: once setuid has given up root, the groups can no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(mNewsGid) != 0 || setuid(mNewsUid) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (pid < 0) {
    close(in[1]);
    return false;
  }
  size_t done = 0;
  // A pipe holds only so much, so a large batch goes in pieces as the tool reads. Its output goes
  // to a file, so it cannot block on a full output pipe meanwhile.
  while (done < aStdin.size()) {
    ssize_t n = write(in[1], aStdin.data() + done, aStdin.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // End of input has to come before waitpid, or a tool that reads to the end would never exit.
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InnServer::Start() {
  if (!WriteTree()) return false;
  if (!RunAsNews({std::string(kBin) + "/makedbz", "-i", "-o"})) {
    mError = "makedbz failed: " + ReadFile(mDir + "/tool.out");
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    mError = "fork failed";
    return false;
  }
  if (pid == 0) {
    setenv("INNCONF", InnConf().c_str(), 1);
    RedirectOutput(mDir + "/innd.out");
    std::string innd = std::string(kBin) + "/innd";
    // -f keeps innd in the foreground, so the forked pid is the server's own and can be watched
    // and stopped.
    execl(innd.c_str(), innd.c_str(), "-f", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stored before the wait so that the constructor can stop an innd that never listens.
  mPid = pid;
  if (!WaitForPort(mPort, mPid)) {
    mError = "innd did not start listening: " + Log();
    mPort = 0;
    return false;
  }
  if (mOptions.tls) {
    uint16_t port = TW_FreeLoopbackPort();
    pid_t tls = fork();
    if (tls == 0) {
      setenv("INNCONF", InnConf().c_str(), 1);
      RedirectOutput(mDir + "/nnrpd.out");
      std::string nnrpd = std::string(kBin) + "/nnrpd";
      std::string portText = std::to_string(port);
      execl(nnrpd.c_str(), nnrpd.c_str(), "-D", "-f", "-S", "-b", "127.0.0.1", "-p", portText.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    mTlsPid = tls;
    if (tls < 0 || !WaitForPort(port, tls)) {
      mError = "nnrpd -S did not start listening: " + Log();
      return false;
    }
    // Set only after the listener answers, because Started() takes a nonzero value as proof that
    // TLS is up.
    mTlsPort = port;
  }
  return true;
}

// Joins the articles into one rnews batch, each behind a "#! rnews N" line where N is its length
// in bytes.
bool InnServer::AddArticles(const std::vector<std::string>& aArticles) {
  std::string batch;
  for (const std::string& a : aArticles) {
    std::string article = a;
    if (!article.empty() && article.back() != '\n') article += '\n';
    // A relayed article names where it came from.
    if (article.rfind("Path:", 0) != 0) article = "Path: tw-test!not-for-mail\n" + article;
    // The size is taken after both additions. "A: b\n\nhi" has 8 bytes, the final newline makes 9,
    // and the 27-byte Path line makes 36, so the header reads "#! rnews 36".
    batch += "#! rnews " + std::to_string(article.size()) + "\n" + article;
  }
  if (!RunAsNews({std::string(kBin) + "/rnews", "-N"}, batch)) {
    // tool.out is appended to by each tool run, so the message can also hold output from earlier
    // ones.
    mError = "rnews failed: " + ReadFile(mDir + "/tool.out");
    return false;
  }
  return true;
}

bool InnServer::NewGroup(const std::string& aName) {
  // The "y" is the same posting flag as in the active file.
  if (!RunAsNews({std::string(kBin) + "/ctlinnd", "-t", "5", "newgroup", aName, "y", "tw-test"})) {
    mError = "ctlinnd newgroup failed: " + ReadFile(mDir + "/tool.out");
    return false;
  }
  return true;
}
