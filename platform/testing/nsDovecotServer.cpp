/*
 * Runs a private Dovecot mail server for tests, with its configuration, accounts, mail and logs in
 * one scratch directory under /tmp. The constructor creates that directory and calls Start, which
 * writes the files, forks the server and waits until its ports accept connections; a failure is
 * left as text in mError. Messages are put straight into the users' mail storage by AddMessage,
 * and Doveadm runs administration commands against the same configuration. The destructor stops
 * the server and removes the directory. When run as root, files are handed to the mail user, so
 * their ownership matters throughout.
 */
#include "nsDovecotServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "nsLoopbackPorts.h"
#include "nsTestCerts.h"

namespace fs = std::filesystem;

namespace {

const char kDovecot[] = "/usr/sbin/dovecot";

}  // namespace

bool DovecotServer::Installed() { return access(kDovecot, X_OK) == 0; }

// The IMAP part is a separate program from the master, so both are checked.
bool DovecotServer::ImapInstalled() { return Installed() && access("/usr/lib/dovecot/imap", X_OK) == 0; }

// Returns the command's exit status, or -1 when it could not be started or did not exit normally.
// An exec that fails shows as 127. aOutput may be null and is written just on a normal exit.
int DovecotServer::Doveadm(const std::vector<std::string>& aArgs, std::string* aOutput) const {
  std::vector<std::string> argv = {"/usr/bin/doveadm", "-c", mDir + "/dovecot.conf"};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    // Normal output and errors share one pipe, so the caller gets them as a single text.
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // The parent has to give up its write end, or the read loop below would never see the end of the
  // output.
  close(pipeFds[1]);
  std::string out;
  char buf[4096];
  // Reads to the end before waiting for the child: a command with more output than the pipe holds
  // would otherwise block on writing while the parent blocked in waitpid.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (aOutput) *aOutput = out;
  return WEXITSTATUS(status);
}

DovecotServer::DovecotServer(const std::vector<User>& aUsers) : DovecotServer(aUsers, Options()) {}

DovecotServer::DovecotServer(const std::vector<User>& aUsers, const Options& aOptions) : mOptions(aOptions) {
  if (!Installed()) {
    mError = "dovecot is not installed (Debian packages dovecot-core, dovecot-pop3d)";
    return;
  }
  char tmpl[] = "/tmp/tw-dovecot-XXXXXX";
  if (!mkdtemp(tmpl)) {
    mError = "no scratch directory";
    return;
  }
  mDir = tmpl;
  // Reached with a live process when Start gave up waiting for the ports. If the server had
  // already exited, Start reaped it and set mPid to -1, so it is not waited for twice.
  if (!Start(aUsers, aOptions) && mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
}

DovecotServer::~DovecotServer() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    // The master takes its children down with it.
    for (int i = 0; i < 100; i++) {
      if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
        mPid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
  }
  // Setting TW_KEEP_DOVECOT to any value leaves the configuration, mail and logs on disk for
  // inspection.
  if (!mDir.empty() && !getenv("TW_KEEP_DOVECOT")) {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
}

// Returns true once every wanted port accepts connections. On false, mError holds the reason, and
// mPid is still positive if the server is running, which the constructor then ends.
bool DovecotServer::Start(const std::vector<User>& aUsers, const Options& aOptions) {
  std::string cert = aOptions.certPem, key = aOptions.keyPem;
  // Without a certificate from the caller, the shared test certificate and its key are used as a
  // pair.
  if (cert.empty()) {
    const TestCerts& tc = TW_GetTestCerts();
    if (!tc.ok) {
      mError = "test certificates could not be made (Debian package openssl)";
      return false;
    }
    cert = tc.serverCert;
    key = tc.serverKey;
  }
  bool root = geteuid() == 0;
  mMailUid = getuid();
  mMailGid = getgid();
  std::string loginUser, internalUser;
  if (root) {
    // Dovecot's own unprivileged users; mail belongs to "dovecot".
    // getpwnam answers in one static buffer: take each answer at once.
    struct passwd* dn = getpwnam("dovenull");
    bool haveLoginUser = dn != nullptr;
    struct passwd* dv = getpwnam("dovecot");
    if (!dv || !haveLoginUser) {
      mError = "the users dovecot and dovenull are missing (Debian package dovecot-core)";
      return false;
    }
    mMailUid = dv->pw_uid;
    mMailGid = dv->pw_gid;
    mChown = true;
    loginUser = "dovenull";
    internalUser = "dovecot";
  } else {
    struct passwd* me = getpwuid(getuid());
    // An ordinary user cannot switch accounts, so the server's internal users are both set to the
    // current one.
    loginUser = internalUser = me ? me->pw_name : "nobody";
  }
  for (const char* sub : {"run", "state", "home"}) fs::create_directories(mDir + "/" + sub);
  // The login processes read the certificate as another user: copies here.
  fs::copy_file(cert, mDir + "/cert.pem", fs::copy_options::overwrite_existing);
  fs::copy_file(key, mDir + "/key.pem", fs::copy_options::overwrite_existing);
  chmod((mDir + "/key.pem").c_str(), 0600);
  {
    // The inner block closes the file, so its contents are on disk before its mode changes and the
    // server reads it. A user "ann" with password "pw" becomes the line "ann:{PLAIN}pw".
    std::ofstream pw(mDir + "/passwd");
    for (const User& u : aUsers) pw << u.name << ":{PLAIN}" << u.password << "\n";
  }
  chmod((mDir + "/passwd").c_str(), 0600);
  std::string gssapiConfig;
  if (!aOptions.krb5Keytab.empty()) {
    // Copies the auth process (another user when run as root) can read.
    fs::copy_file(aOptions.krb5Keytab, mDir + "/krb5.keytab", fs::copy_options::overwrite_existing);
    fs::copy_file(aOptions.krb5Config, mDir + "/krb5.conf", fs::copy_options::overwrite_existing);
    chmod((mDir + "/krb5.keytab").c_str(), 0600);
    chmod((mDir + "/krb5.conf").c_str(), 0644);
    // The server passes just the listed variables on to its processes, so the path of the copied
    // Kerberos configuration has to be named here.
    gssapiConfig = "auth_gssapi_hostname = \"$ALL\"\nauth_krb5_keytab = " + mDir + "/krb5.keytab\n" +
                   "import_environment = TZ KRB5_CONFIG=" + mDir + "/krb5.conf KRB5RCACHETYPE=none\n";
  }
  for (const User& u : aUsers) {
    std::string home = Home(u.name);
    if (aOptions.mailFormat == "mbox") {
      fs::create_directories(home + "/mail");
      // Creates an empty inbox, so the mailbox exists before the first message is added.
      std::ofstream(home + "/inbox").close();
    } else {
      for (const char* sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"}) fs::create_directories(home + sub);
    }
  }
  mPop3Port = TW_FreeLoopbackPort();
  mPop3sPort = TW_FreeLoopbackPort();
  while (mPop3sPort == mPop3Port) mPop3sPort = TW_FreeLoopbackPort();
  // The chosen port is held back in a local and mPop3Port stays 0 until the server answers, so a
  // failed start leaves it at 0.
  uint16_t wantPort = mPop3Port;
  mPop3Port = 0;
  std::string imapConfig;
  if (aOptions.imap) {
    // Draws again until the number differs from the ports already picked, since two listeners on
    // one address cannot share a port.
    do mImapPort = TW_FreeLoopbackPort(); while (mImapPort == wantPort || mImapPort == mPop3sPort);
    do mImapsPort = TW_FreeLoopbackPort();
    while (mImapsPort == wantPort || mImapsPort == mPop3sPort || mImapsPort == mImapPort);
    std::ostringstream imap;
    // The separator depends on the prefix: an empty prefix gives "/", while one such as "INBOX."
    // gives ".".
    imap << "service imap-login {\n  inet_listener imap {\n    address = " << aOptions.address
         << "\n    port = " << mImapPort << "\n  }\n  inet_listener imaps {\n    address = " << aOptions.address
         << "\n    port = " << mImapsPort << "\n    ssl = yes\n  }\n}\n"
         << "namespace inbox {\n  inbox = yes\n  separator = " << (aOptions.personalPrefix.empty() ? "/" : ".")
         << "\n  prefix = " << aOptions.personalPrefix << "\n}\n";
    // Two lists are needed: the first is loaded for mail access in general, the second just inside
    // the IMAP protocol. Each name starts with a space because it is appended to $mail_plugins.
    std::string plugins;
    std::string imapPlugins;
    if (aOptions.sharedNamespace) {
      plugins += " acl";
      imapPlugins += " imap_acl";
      // Owners keep every right; tests add lines for other users.
      std::ofstream(mDir + "/acl") << "* owner lrwstipekxa\n";
      // "%%u" and "%%h" stand for the other user, filled in per mailbox.
      imap << "namespace shared {\n  type = shared\n  separator = .\n  prefix = shared.%%u.\n"
           << "  location = "
           << (aOptions.mailFormat == "mbox" ? "mbox:%%h/mail:INBOX=%%h/inbox:INDEX=~/shared/%%u"
                                             : "maildir:%%h/Maildir:INDEX=~/Maildir/shared/%%u")
           << "\n  subscriptions = no\n  list = children\n}\n";
    }
    if (aOptions.quotaKiB) {
      plugins += " quota";
      imapPlugins += " imap_quota";
    }
    imap << "mail_plugins = $mail_plugins" << plugins << "\n"
         << "protocol imap {\n  mail_plugins = $mail_plugins" << imapPlugins << "\n}\n"
         << "plugin {\n";
    if (aOptions.sharedNamespace) imap << "  acl = vfile:" << mDir << "/acl\n";
    // A quota of 0 means none, and both the plugin and its settings are left out. A value of 100
    // gives the rule "*:storage=100K".
    if (aOptions.quotaKiB) imap << "  quota = count:User quota\n  quota_rule = *:storage=" << aOptions.quotaKiB << "K\n"
                                << "  quota_vsizes = yes\n";
    imap << "}\n";
    imapConfig = imap.str();
  }
  std::string mailLocation = aOptions.mailFormat == "mbox" ? "mbox:~/mail:INBOX=~/inbox" : "maildir:~/Maildir";
  std::ostringstream conf;
  // The caller's extraConfig comes last, so a setting there overrides the same one written here.
  // The empty chroot entries let the configuration work for an ordinary user as well, since chroot
  // needs root. The user database is static: every account runs under the one mail uid and gid and
  // differs by its home folder.
  conf << "base_dir = " << mDir << "/run\n"
       << "state_dir = " << mDir << "/state\n"
       << "log_path = " << mDir << "/dovecot.log\n"
       << "info_log_path = " << mDir << "/dovecot.log\n"
       << "protocols = pop3" << (aOptions.imap ? " imap" : "") << "\n"
       << "listen = " << aOptions.address << "\n"
       << "default_login_user = " << loginUser << "\n"
       << "default_internal_user = " << internalUser << "\n"
       << "first_valid_uid = " << mMailUid << "\n"
       << "first_valid_gid = " << mMailGid << "\n"
       << "auth_mechanisms = " << aOptions.mechanisms << "\n"
       << "disable_plaintext_auth = " << (aOptions.plainTextOverPlainSockets ? "no" : "yes") << "\n"
       << "ssl = yes\nssl_cert = <" << mDir << "/cert.pem\nssl_key = <" << mDir << "/key.pem\n"
       << "ssl_min_protocol = TLSv1.2\n"
       << "mail_location = " << mailLocation << "\n"
       << "pop3_uidl_format = %08Xu%08Xv\n"
       << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << mDir << "/passwd\n}\n"
       << "userdb {\n  driver = static\n  args = uid=" << mMailUid << " gid=" << mMailGid << " home=" << mDir
       << "/home/%u" << (aOptions.sharedNamespace ? " allow_all_users=yes" : "") << "\n}\n"
       << "service pop3-login {\n  inet_listener pop3 {\n    address = " << aOptions.address << "\n    port = "
       << wantPort << "\n  }\n  inet_listener pop3s {\n    address = " << aOptions.address << "\n    port = " << mPop3sPort
       << "\n    ssl = yes\n  }\n}\n"
       << "service anvil {\n  chroot =\n}\nservice imap-login {\n  chroot =\n}\nservice pop3-login {\n  chroot =\n}\n"
       << "service stats {\n  unix_listener stats-reader {\n    mode = 0666\n  }\n  unix_listener stats-writer {\n"
       << "    mode = 0666\n  }\n}\n"
       << imapConfig << gssapiConfig << aOptions.extraConfig;
  {
    std::ofstream out(mDir + "/dovecot.conf");
    out << conf.str();
  }
  if (mChown) {
    // The mail and the passwd-file (read by the auth process) belong to
    // the mail user; the config and the key stay root's.
    chown((mDir + "/passwd").c_str(), mMailUid, mMailGid);
    if (!gssapiConfig.empty()) chown((mDir + "/krb5.keytab").c_str(), mMailUid, mMailGid);
    for (auto& e : fs::recursive_directory_iterator(mDir + "/home"))
      if (chown(e.path().c_str(), mMailUid, mMailGid) != 0) {
      }
    chown((mDir + "/home").c_str(), mMailUid, mMailGid);
    // mkdtemp makes the directory accessible to its owner alone; the server's unprivileged
    // processes must be able to pass through it to reach the files inside.
    chmod(mDir.c_str(), 0755);
  }
  in_addr parsed{};
  if (inet_pton(AF_INET, aOptions.address.c_str(), &parsed) != 1) {
    mError = "not an IPv4 address: " + aOptions.address;
    return false;
  }
  uint32_t address = ntohl(parsed.s_addr);
  pid_t pid = fork();
  if (pid < 0) {
    mError = "fork failed";
    return false;
  }
  if (pid == 0) {
    std::string confPath = mDir + "/dovecot.conf";
    std::string out = mDir + "/stderr.log";
    freopen(out.c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    // With -F the master stays in the foreground, so the forked pid is the server itself and can
    // be signalled and waited for. If the exec fails, the child exits with 127 and the loop below
    // reports it as an early exit.
    execl(kDovecot, kDovecot, "-F", "-c", confPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  mPid = pid;
  // Up to 250 rounds with 20 ms pauses, at least five seconds in all. Checking for an exited child
  // in each round reports a rejected configuration at once, with the log in the error text,
  // instead of after the full wait.
  for (int i = 0; i < 250; i++) {
    if (TW_LoopbackAccepts(wantPort, address) && TW_LoopbackAccepts(mPop3sPort, address) &&
        (!aOptions.imap || (TW_LoopbackAccepts(mImapPort, address) && TW_LoopbackAccepts(mImapsPort, address)))) {
      mPop3Port = wantPort;
      return true;
    }
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      mPid = -1;
      mError = "dovecot exited: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  mError = "dovecot did not start listening: " + Log();
  return false;
}

// Stores the text with LF line ends: the CR of each CRLF is dropped, a lone CR is kept, and a
// missing final newline is added, so "a\r\nb" is stored as "a\nb\n". The running server finds the
// message in the mailbox by itself.
bool DovecotServer::AddMessage(const std::string& aUser, const std::string& aText) {
  std::string text;
  for (size_t i = 0; i < aText.size(); i++) {
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') continue;
    text += aText[i];
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::string path;
  if (mOptions.mailFormat == "mbox") {
    path = Home(aUser) + "/inbox";
    std::ofstream out(path, std::ios::app);
    out << "From test@localhost Thu Jan  1 00:00:00 2026\n";
    // mbox escaping of body lines that look like envelopes.
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
      // A body line "From here on" is written as ">From here on"; unescaped, it would be read as
      // the start of another message.
      if (l.rfind("From ", 0) == 0) out << '>';
      out << l << "\n";
    }
    out << "\n";
    if (!out) return false;
  } else {
    // The serial number keeps names apart when several messages are added within the same second
    // by the same process.
    path = Home(aUser) + "/Maildir/new/" + std::to_string(time(nullptr)) + ".tw" + std::to_string(getpid()) + "_" +
           std::to_string(++mSerial) + ".localhost";
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  // A file created here as root would belong to root, and the server, working as the mail user,
  // could not manage it.
  if (mChown && chown(path.c_str(), mMailUid, mMailGid) != 0) return false;
  return true;
}

// Counts both unseen and already seen files of the Maildir inbox. The error code keeps a missing
// folder from throwing; it adds nothing to the count.
size_t DovecotServer::MessageCount(const std::string& aUser) const {
  size_t n = 0;
  std::error_code ec;
  for (const char* sub : {"/Maildir/new", "/Maildir/cur"})
    for (auto& e : fs::directory_iterator(Home(aUser) + sub, ec))
      if (e.is_regular_file()) n++;
  return n;
}

// Joins the server's own log and its error output, in that order. The second matters when the
// server stops before it has opened its log; a file that does not exist adds nothing.
std::string DovecotServer::Log() const {
  std::string out;
  for (const char* f : {"/dovecot.log", "/stderr.log"}) {
    std::ifstream in(mDir + f);
    std::stringstream ss;
    ss << in.rdbuf();
    out += ss.str();
  }
  return out;
}
