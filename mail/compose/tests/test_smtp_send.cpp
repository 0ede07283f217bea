// The smtp-send driver end to end: against aiosmtpd (a real SMTP server,
// run by smtp_peer.py) over plain, STARTTLS and SSL with each mechanism it
// offers, and against scripted servers for what aiosmtpd cannot do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "nsBase64.h"
#include "nsScriptedServer.h"
#include "nsTestCerts.h"
#include "RunProgram.h"
#include "SmtpPeer.h"
#include "tw_testing.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

// Runs argv; its standard error goes to aErr. Killed after aTimeoutMs.
int RunProgram(const std::vector<std::string>& aArgv, const std::vector<std::string>& aEnv, const std::string& aErr,
        int aTimeoutMs = 60000) {
  // The child only rewires its descriptors and environment and then becomes the program. The
  // parent skips this block and polls for the child's end.
  pid_t pid = fork();
  if (pid == 0) {
    // Truncated on each run, so the file holds the text of the latest run alone.
    int fd = open(aErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // putenv keeps the pointer it is given instead of copying the text, hence the strdup. The
    // copies live until execv replaces the process image.
    for (const std::string& e : aEnv) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The other entries borrow their
    // text from aArgv, which outlives the call.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves the exit handlers and buffered output inherited
    // from the test process alone. Callers expect 0, 1 or 2, so 127 can't pass for a real result.
    _exit(127);
  }
  // A steady clock, so that setting the system time can't shorten or stretch the limit.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child is still running. Any other result ends the
  // loop, normally with the exit state in status.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // A killed child still has to be reaped, or it would stay behind as a zombie. This wait may
      // block, since SIGKILL can't be ignored.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal gives -1, as a timeout does. A crash of the driver therefore can't satisfy a
  // test that expects exit code 1 or 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SmtpSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing server fails the run when CI is "true", so the suite can't quietly go untested
    // there, and skips it elsewhere. Either way SetUp returns early and the test body does not
    // run.
    if (!HaveAiosmtpd()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
      GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
    }
    // The counter separates the tests of one process and the process ID separates processes
    // running side by side, for example "smtp-send-4242-1" and "smtp-send-4242-2". No test finds a
    // profile or log left by another.
    static int n = 0;
    mDir = std::string(TW_TestProfileDir()) + "/smtp-send-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    fs::create_directories(mDir);
    // Both the driver and the peer are pointed at this one file, so the two sides start from the
    // same password text.
    std::ofstream(mDir + "/password") << kPassword << "\n";
    std::ofstream(mDir + "/message.eml", std::ios::binary) << kMessage;
  }
  // The profile trusts the test CA (certutil, as a user would).
  void TrustCA(const std::string& aProfile) {
    fs::create_directories(aProfile);
    chmod(aProfile.c_str(), 0700);
    std::string db = "sql:" + aProfile;
    // The database has to exist before a certificate can be added to it, so -N comes before -A.
    // The trust "C,," covers issuing TLS server certificates and nothing else.
    ASSERT_EQ(0, system(("certutil -N -d " + db + " --empty-password >/dev/null 2>&1").c_str()));
    ASSERT_EQ(0, system(("certutil -A -d " + db + " -n 'Test CA' -t 'C,,' -i " + TW_GetTestCerts().caCert +
                         " >/dev/null 2>&1").c_str()));
  }
  // Runs the driver once against a port on the loopback address and returns its exit code, or -1
  // if it was killed. aExtra goes before the message file, which stays the last argument. When
  // aErr is given it receives the whole of standard error.
  int Send(uint16_t aPort, std::vector<std::string> aExtra, const std::string& aProfile, std::string* aErr = nullptr,
           const std::string& aTo = "rcpt@example.net") {
    std::vector<std::string> argv = {TW_SMTP_SEND, "--profile", aProfile, "--host", "127.0.0.1", "--port",
                                     std::to_string(aPort), "--from", "sender@example.org", "--to", aTo};
    argv.insert(argv.end(), aExtra.begin(), aExtra.end());
    argv.push_back(mDir + "/message.eml");
    std::string err = mDir + "/stderr.txt";
    // Every log module runs at level 5, so whatever the driver is able to log ends up in log.txt,
    // where the checks for secrets can look for it.
    int rc = RunProgram(argv, {"NSPR_LOG_MODULES=all:5", "NSPR_LOG_FILE=" + mDir + "/log.txt"}, err);
    if (aErr) *aErr = ReadFile(err);
    return rc;
  }
  std::vector<std::string> Login(const char* aAuth) {
    return {"--user", "user", "--password-file", mDir + "/password", "--auth", aAuth};
  }
  // Nothing secret anywhere a user or an attacker could read afterwards.
  void ExpectNoSecrets(const std::string& aWhere, const std::string& aText) {
    // The password is looked for in three forms: as typed, inside the base64 answer that PLAIN
    // sends, and as the base64 that LOGIN sends. A log of the raw dialogue would show one of the
    // last two but not the first.
    SCOPED_TRACE(aWhere);
    EXPECT_EQ(std::string::npos, aText.find(kPassword));
    nsCString plain, login;
    // The length 6 is needed because the text starts with a NUL byte. Without it the string would
    // end before its first letter and the PLAIN form would be built wrongly.
    NS_Base64Encode(nsCString(std::string("\0user\0", 6) + kPassword), plain);
    NS_Base64Encode(nsCString(kPassword), login);
    EXPECT_EQ(std::string::npos, aText.find(plain.get()));
    EXPECT_EQ(std::string::npos, aText.find(login.get()));
  }
  // Gives the form a message has on the wire: "a\nb" becomes "a\r\nb". The input must use bare \n,
  // because an existing \r would be doubled.
  static std::string Crlf(const std::string& aText) {
    std::string out;
    for (char c : aText) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

  static constexpr const char* kPassword = "s3cr3t-Pa55";
  // The line that starts with a dot matters: SMTP ends a message with a lone dot, so the sender
  // must double a leading one and the receiver must take it off again.
  static constexpr const char* kMessage = "From: sender@example.org\nSubject: test\n\n.a line with a dot\nbody\n";
  std::string mDir;
};

}  // namespace

// One row of the table below. socket and auth are the values given to the driver's options, while
// mechanism is the name the peer is expected to record.
struct PeerCase {
  const char* name;
  const char* socket;
  const char* auth;
  bool requireTls;
  const char* mechanism;
};

TEST_F(SmtpSend, EverySocketTypeWithEveryMechanism) {
  const TestCerts& certs = TW_GetTestCerts();
  ASSERT_TRUE(certs.ok) << "openssl is needed for the test certificates";
  const PeerCase kCases[] = {
      {"plain PLAIN", "plain", "plain", false, "PLAIN"},
      {"plain LOGIN", "plain", "login", false, "LOGIN"},
      {"plain CRAM-MD5", "plain", "cram-md5", false, "CRAM-MD5"},
      {"STARTTLS PLAIN", "starttls", "plain", true, "PLAIN"},
      {"STARTTLS CRAM-MD5", "starttls", "cram-md5", true, "CRAM-MD5"},
      // aiosmtpd's TLS check knows only STARTTLS; under SSL it must not apply.
      {"SSL LOGIN", "ssl", "login", false, "LOGIN"},
      {"SSL CRAM-MD5", "ssl", "cram-md5", false, "CRAM-MD5"},
  };
  for (const PeerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The peer calls an unencrypted connection "none" where the driver says "plain". The other two
    // names are the same on both sides.
    std::string tls = std::string(c.socket) == "plain" ? "none" : c.socket;
    // Each row has its own peer, directory and profile, named for example "peer-ssl-login".
    // Settings saved by one row therefore can't decide the outcome of the next.
    Peer peer({"--tls", tls, "--cert", certs.serverCert, "--key", certs.serverKey, "--auth-require-tls",
               c.requireTls ? "1" : "0", "--user", "user", "--password-file", mDir + "/password"},
              mDir + "/peer-" + c.socket + "-" + c.auth);
    ASSERT_NE(0, peer.Port());
    std::string profile = mDir + "/profile-" + c.socket + "-" + c.auth;
    TrustCA(profile);
    std::string err;
    std::vector<std::string> extra = Login(c.auth);
    extra.push_back("--socket");
    extra.push_back(c.socket);
    EXPECT_EQ(0, Send(peer.Port(), extra, profile, &err)) << err;
    std::string records = peer.Records();
    // This compares the text of the peer's JSON, including key order and spacing, so a change in
    // how the peer writes its records has to be followed here.
    EXPECT_NE(std::string::npos, records.find(std::string("\"mechanism\": \"") + c.mechanism + "\", \"login\": \"user\", \"ok\": true"))
        << records;
    EXPECT_NE(std::string::npos, records.find(std::string("\"tls\": ") + (tls == "none" ? "false" : "true")));
    std::vector<std::string> messages = peer.Messages();
    ASSERT_EQ(1u, messages.size());
    // An exact match shows that the dot at the start of a line arrived once, neither lost nor
    // doubled, and that every line ended in CRLF.
    EXPECT_EQ(Crlf(kMessage), messages[0]);
    std::string log = ReadFile(mDir + "/log.txt");
    // Finding this text proves that the SMTP log was really written. Without it the search for
    // secrets would also succeed on an empty file.
    EXPECT_NE(std::string::npos, log.find("Logging suppressed for this command")) << "no SMTP log written";
    ExpectNoSecrets("log", log);
    ExpectNoSecrets("records", records);
    ExpectNoSecrets("prefs.js", ReadFile(profile + "/prefs.js"));
  }
}

TEST_F(SmtpSend, CertificateForAnotherHostSendsNoCredentials) {
  const TestCerts& certs = TW_GetTestCerts();
  ASSERT_TRUE(certs.ok);
  for (const char* socket : {"starttls", "ssl"}) {
    SCOPED_TRACE(socket);
    Peer peer({"--tls", socket, "--cert", certs.otherHostCert, "--key", certs.serverKey, "--user", "user",
               "--password-file", mDir + "/password"},
              mDir + "/peer-other-" + socket);
    std::string profile = mDir + "/profile-other-" + socket;
    // The CA is trusted here as well, so the refusal is meant to come from the host name and not
    // from an unknown issuer.
    TrustCA(profile);
    std::string err;
    std::vector<std::string> extra = Login("plain");
    extra.push_back("--socket");
    extra.push_back(socket);
    EXPECT_EQ(1, Send(peer.Port(), extra, profile, &err));
    // A find result of 0 means that the text begins with this prefix. The rest of the code is left
    // open.
    EXPECT_EQ(0u, err.find("smtp-send: 0x")) << err;
    std::string records = peer.Records();
    // The key must be missing altogether: even a failed login would mean that credentials had gone
    // out to the wrong host.
    EXPECT_EQ(std::string::npos, records.find("\"mechanism\"")) << records;
    EXPECT_TRUE(peer.Messages().empty());
  }
}

TEST_F(SmtpSend, StartTlsRequiredButNotOffered) {
  // This peer gets no --tls and accepts logins without it, so nothing but the driver's own refusal
  // can keep the password from being sent.
  Peer peer({"--user", "user", "--password-file", mDir + "/password", "--auth-require-tls", "0"}, mDir + "/peer");
  std::string err;
  std::vector<std::string> extra = Login("plain");
  extra.push_back("--socket");
  extra.push_back("starttls");
  EXPECT_EQ(1, Send(peer.Port(), extra, mDir + "/profile", &err));
  // The space after the code is part of the match, so a longer number that merely starts the same
  // would not pass.
  EXPECT_EQ(0u, err.find("smtp-send: 0x80553126 ")) << err;
  EXPECT_EQ(std::string::npos, peer.Records().find("\"mechanism\""));
}

TEST_F(SmtpSend, WrongPasswordEndsWithoutPromptOrSend) {
  Peer peer({"--auth-require-tls", "0", "--user", "user", "--password-file", mDir + "/password"}, mDir + "/peer");
  std::ofstream(mDir + "/wrong") << "not-it\n";
  std::string err;
  // A driver that kept waiting for another password would be killed at the timeout and give -1.
  // The expected 1 therefore also shows that it ended by itself.
  EXPECT_EQ(1, Send(peer.Port(), {"--user", "user", "--password-file", mDir + "/wrong", "--auth", "login"},
                    mDir + "/profile", &err));
  EXPECT_EQ(0u, err.find("smtp-send: 0x80553128 ")) << err;
  EXPECT_TRUE(peer.Messages().empty());
}

// One refused delivery: the peer's options, the recipients as a comma-separated list, and the code
// that must open the driver's error text.
struct RefusalCase {
  const char* name;
  std::vector<std::string> peerArgs;
  std::string to;
  std::string code;
};

TEST_F(SmtpSend, RefusalsAndLimitsGiveTheirCodes) {
  std::string big(2000, 'x');
  // The two 452 rows differ only in whether the peer announces SIZE, and that alone changes the
  // expected code from 0x8055311F to 0x8055312A. In the first row one recipient is good and one
  // refused, and still nothing may be delivered. In the last row the limit of 20 bytes is already
  // passed by the message's first header line.
  const RefusalCase kCases[] = {
      {"unknown user", {"--refuse", "gone@example.net=550"}, "ok@example.net,gone@example.net", "0x8055311F"},
      {"452 without SIZE", {"--refuse", "many@example.net=452"}, "many@example.net", "0x8055311F"},
      {"452 with SIZE", {"--size", "100000", "--refuse", "many@example.net=452"}, "many@example.net", "0x8055312A"},
      {"552 with SIZE", {"--size", "100000", "--refuse", "full@example.net=552"}, "full@example.net", "0x8055312C"},
      {"message over SIZE", {"--size", "20"}, "ok@example.net", "0x8055312B"},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // c is a reference into the array, so the pointer difference is the row's index, giving
    // "peer-0" to "peer-4". With a copy in the loop the subtraction would mean nothing.
    Peer peer(c.peerArgs, mDir + "/peer-" + std::to_string(&c - kCases));
    std::string err;
    EXPECT_EQ(1, Send(peer.Port(), {}, mDir + "/profile", &err, c.to));
    EXPECT_EQ(0u, err.find("smtp-send: " + c.code + " ")) << err;
    EXPECT_TRUE(peer.Messages().empty());
  }
}

TEST_F(SmtpSend, DsnParametersReachTheServer) {
  Peer peer({"--dsn"}, mDir + "/peer");
  std::string err;
  // The first address has a plus and an equals sign because ORCPT must escape both: "+" becomes
  // "+2B" and "=" becomes "+3D", so "a+b=c" arrives as "a+2Bb+3Dc".
  EXPECT_EQ(0, Send(peer.Port(), {}, mDir + "/profile", &err, "a+b=c@x.test,d@x.test")) << err;
  std::string records = peer.Records();
  EXPECT_NE(std::string::npos, records.find("\"RET\": \"HDRS\", \"ENVID\": \"<")) << records;
  EXPECT_NE(std::string::npos,
            records.find("\"NOTIFY\": \"SUCCESS,FAILURE\", \"ORCPT\": \"rfc822;a+2Bb+3Dc@x.test\"")) << records;
  EXPECT_NE(std::string::npos, records.find("\"ORCPT\": \"rfc822;d@x.test\""));
}

TEST_F(SmtpSend, ProfileIsMadePrivateAndTheServerReused) {
  Peer peer({}, mDir + "/peer");
  // The directory is deliberately not created here: the driver has to make it, with the right
  // mode, by itself.
  std::string profile = mDir + "/new-profile";
  std::string err;
  ASSERT_EQ(0, Send(peer.Port(), {}, profile, &err)) << err;
  struct stat st;
  ASSERT_EQ(0, stat(profile.c_str(), &st));
  // The mask drops the file type bits and leaves the permissions, which must be exactly 0700.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, Send(peer.Port(), {}, profile, &err)) << err;
  std::string prefs = ReadFile(profile + "/prefs.js");
  // The closing quote belongs to the match. If the second run had added a server, the list would
  // read "smtp1,smtp2" and this would fail.
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.smtpservers\", \"smtp1\");")) << prefs;
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.smtp.defaultserver\", \"smtp1\");"));
  EXPECT_NE(std::string::npos, prefs.find("\"mail.smtpserver.smtp1.auth_method\", 0"));
  EXPECT_EQ(2u, peer.Messages().size());
}

TEST_F(SmtpSend, SenderIsAnAccountManagerIdentityKeptAcrossRuns) {
  Peer peer({}, mDir + "/peer");
  std::string profile = mDir + "/identity-profile";
  std::string err;
  ASSERT_EQ(0, Send(peer.Port(), {}, profile, &err)) << err;
  // Same profile and same sender again: this run has to find id1 in the saved preferences instead
  // of making an id2.
  ASSERT_EQ(0, Send(peer.Port(), {}, profile, &err)) << err;
  std::string prefs = ReadFile(profile + "/prefs.js");
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.identity.id1.useremail\", \"sender@example.org\");"))
      << prefs;
  EXPECT_NE(std::string::npos, prefs.find("user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");")) << prefs;
  EXPECT_EQ(std::string::npos, prefs.find("mail.identity.id2.")) << "the second run reuses the identity";
  EXPECT_NE(std::string::npos, peer.Records().find("FROM:<sender@example.org>"));
  EXPECT_EQ(2u, peer.Messages().size());
}

TEST_F(SmtpSend, BadUsage) {
  // Every row breaks one thing: no arguments at all, a port that is no number, an unknown socket
  // type, an unknown login method, and a message file that does not exist.
  const std::vector<std::vector<std::string>> kCases = {
      {TW_SMTP_SEND},
      {TW_SMTP_SEND, "--profile", mDir + "/p", "--host", "h", "--port", "x", "--from", "a@b", "--to", "c@d",
       mDir + "/message.eml"},
      {TW_SMTP_SEND, "--profile", mDir + "/p", "--host", "h", "--port", "25", "--from", "a@b", "--to", "c@d",
       "--socket", "tls", mDir + "/message.eml"},
      {TW_SMTP_SEND, "--profile", mDir + "/p", "--host", "h", "--port", "25", "--from", "a@b", "--to", "c@d",
       "--auth", "kerberos", mDir + "/message.eml"},
      {TW_SMTP_SEND, "--profile", mDir + "/p", "--host", "h", "--port", "25", "--from", "a@b", "--to", "c@d",
       mDir + "/no-such-file"},
  };
  for (const auto& argv : kCases) {
    // Exit code 2 is kept for wrong usage, apart from the 1 that a failed delivery gives.
    EXPECT_EQ(2, RunProgram(argv, {}, mDir + "/usage.txt"));
    EXPECT_NE(std::string::npos, ReadFile(mDir + "/usage.txt").find("usage: smtp-send"));
  }
  // The rows name a profile that does not exist yet. Bad arguments must be found before the driver
  // creates anything on disk.
  EXPECT_FALSE(fs::exists(mDir + "/p"));
}

TEST_F(SmtpSend, HelpGoesToStandardOutput) {
  // RunProgram above sends standard output to /dev/null, so this test uses the runner that
  // captures both streams.
  twtools::RunResult r = twtools::Run({TW_SMTP_SEND, "--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  // rfind with position 0 tries the very start only, so this is a "begins with" test.
  EXPECT_EQ(0u, r.out.rfind("usage: smtp-send ", 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Output: no columns")) << r.out;
}

TEST_F(SmtpSend, ExternalAgainstAScriptedServer) {
  // The "C:" entries are what the driver must send, in this order. The "=" after EXTERNAL is an
  // empty initial response, and the body line with a dot must arrive with the dot doubled.
  ScriptedServer srv({"S: 220 hi", "C: EHLO [127.0.0.1]", "S: 250-hi\r\n250 AUTH EXTERNAL", "C: AUTH EXTERNAL =",
                      "S: 235 ok", "C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                      "S: 250 ok", "C: DATA", "S: 354 go", "C: From: sender@example.org", "C: Subject: test", "C: ",
                      "C: ..a line with a dot", "C: body", "C: .", "S: 250 ok", "C: QUIT", "S: 221 bye"});
  std::string err;
  EXPECT_EQ(0, Send(srv.Port(), {"--user", "user", "--auth", "external"}, mDir + "/profile", &err)) << err;
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

// Failures of the server's making name the server and the cause: a reply
// past its bounds, a hang-up, a certificate the profile does not trust.
TEST_F(SmtpSend, FailuresOfTheServerNameItAndTheCause) {
  // One line here and 1,000 more from the loop make 1,001, just past the limit of 1,000. Each has
  // the hyphen that announces a further line, so the reply never comes to its end.
  std::string thousand = "S: 220-x";
  for (int i = 0; i < 1000; i++) thousand += "\r\n220-x";
  struct Case {
    const char* name;
    std::vector<std::string> script;
    const char* line;
  } kCases[] = {
      {"too many lines", {thousand},
       "smtp-send: 0x8055313A Sending through 127.0.0.1 failed: the server's reply was too long (more than 1,000 "
       "lines).\n"},
      {"too many bytes", {"P: 220 ", "SEND 1100000"},
       "smtp-send: 0x8055313A Sending through 127.0.0.1 failed: the server's reply was too long (more than 1 MiB).\n"},
      {"hang-up", {"S: 220 hi", "C: EHLO [127.0.0.1]", "X"},
       "smtp-send: 0x8055312F Sending through 127.0.0.1 failed: the server closed the connection before the message "
       "was accepted.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    std::string err;
    EXPECT_EQ(1, Send(srv.Port(), {}, mDir + "/profile", &err));
    // The whole of standard error is compared, so a second message or a stray warning also fails
    // the row.
    EXPECT_EQ(c.line, err);
    srv.Wait();
  }

  // The test CA is not in this profile: the certificate is not trusted.
  const TestCerts& certs = TW_GetTestCerts();
  ASSERT_TRUE(certs.ok);
  Peer peer({"--tls", "ssl", "--cert", certs.serverCert, "--key", certs.serverKey}, mDir + "/peer-untrusted");
  std::string err;
  EXPECT_EQ(1, Send(peer.Port(), {"--socket", "ssl"}, mDir + "/profile-untrusted", &err));
  // regex_match has to cover the entire text, so exactly one line is allowed. The last four digits
  // of the code and the wording around "certificate" are left open.
  EXPECT_TRUE(std::regex_match(err, std::regex("smtp-send: 0x805A[0-9A-F]{4} Sending through 127\\.0\\.0\\.1 "
                                               "failed: the secure connection could not be made: [^\n]*certificate"
                                               "[^\n]*\\.\n")))
      << err;
  EXPECT_TRUE(peer.Messages().empty());
}

TEST_F(SmtpSend, TrySecAuthSettlesOnWhatTheServerOffersAndSavesIt) {
  // exclude lists what the peer must not offer, and useSecAuth is the value the driver should have
  // saved once it has found out what works.
  struct Case {
    const char* name;
    std::vector<std::string> exclude;
    const char* mechanism;
    const char* useSecAuth;
  } kCases[] = {
      {"CRAM-MD5 offered", {}, "CRAM-MD5", "true"},
      {"only plain ones offered", {"CRAM-MD5"}, "PLAIN", "false"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--auth-require-tls", "0", "--user", "user", "--password-file",
                                     mDir + "/password"};
    for (const std::string& e : c.exclude) {
      args.push_back("--exclude");
      args.push_back(e);
    }
    Peer peer(args, mDir + "/peer-" + c.mechanism);
    std::string profile = mDir + "/profile-" + c.mechanism;
    std::string err;
    // No --auth: the shipped defaults (trySecAuth) decide.
    ASSERT_EQ(0, Send(peer.Port(), {"--user", "user", "--password-file", mDir + "/password"}, profile, &err)) << err;
    EXPECT_NE(std::string::npos, peer.Records().find(std::string("\"mechanism\": \"") + c.mechanism + "\""));
    std::string prefs = ReadFile(profile + "/prefs.js");
    EXPECT_NE(std::string::npos, prefs.find(std::string("\"mail.smtpserver.smtp1.useSecAuth\", ") + c.useSecAuth))
        << prefs;
    // After the first success trySecAuth must be saved as false, so the profile keeps the answer
    // in useSecAuth and no longer has the question open.
    EXPECT_NE(std::string::npos, prefs.find("\"mail.smtpserver.smtp1.trySecAuth\", false")) << prefs;
  }
}
