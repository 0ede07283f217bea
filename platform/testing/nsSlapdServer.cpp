/*
 * Starts a private slapd, fills it, and takes it down again with the object that owns it. The
 * constructor makes a scratch directory; Start() writes the schema and slapd.conf there, forks
 * slapd, polls until both ports accept, and only then loads the base entries and users through
 * Add(). A positive mPid means a child still to be reaped, and mPort stays 0 until slapd answers,
 * so Started() needs both. When startup fails, the constructor reaps a child that is still
 * running.
 */
#include "nsSlapdServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "nsLoopbackPorts.h"
#include "nsTestCerts.h"

namespace fs = std::filesystem;

static const char kSlapd[] = "/usr/sbin/slapd";
static const char kLdapAdd[] = "/usr/bin/ldapadd";

// slapd reads this top down, so the attributes are declared before the class that lists them. The
// class is AUXILIARY with only MAY attributes: it can be added to an inetOrgPerson entry without
// any of them being filled in.
static const char kSchema[] = R"(# Address-book attributes of our own, under the example arc.
attributetype ( 1.3.6.1.4.1.32473.1.1.1 NAME 'divovidNickname' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.2 NAME 'divovidSecondEmail'
  EQUALITY caseIgnoreIA5Match SUBSTR caseIgnoreIA5SubstringsMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.26{256} )
attributetype ( 1.3.6.1.4.1.32473.1.1.3 NAME 'divovidUseHtmlMail'
  EQUALITY booleanMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.7 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.32473.1.1.4 NAME 'divovidHomeStreet' SUP street )
attributetype ( 1.3.6.1.4.1.32473.1.1.5 NAME 'divovidHomeStreet2' SUP street )
attributetype ( 1.3.6.1.4.1.32473.1.1.6 NAME 'divovidHomeLocalityName' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.7 NAME 'divovidHomeState' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.8 NAME 'divovidHomePostalCode' SUP postalCode )
attributetype ( 1.3.6.1.4.1.32473.1.1.9 NAME 'divovidHomeCountryName' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.10 NAME 'divovidWorkStreet2' SUP street )
attributetype ( 1.3.6.1.4.1.32473.1.1.11 NAME 'divovidHomeUrl' SUP labeledURI )
attributetype ( 1.3.6.1.4.1.32473.1.1.12 NAME 'divovidWorkUrl' SUP labeledURI )
attributetype ( 1.3.6.1.4.1.32473.1.1.13 NAME 'divovidCustom1' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.14 NAME 'divovidCustom2' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.15 NAME 'divovidCustom3' SUP name )
attributetype ( 1.3.6.1.4.1.32473.1.1.16 NAME 'divovidCustom4' SUP name )
objectclass ( 1.3.6.1.4.1.32473.1.2.1 NAME 'divovidAbPersonAlpha' SUP top AUXILIARY
  MAY ( divovidNickname $ divovidSecondEmail $ divovidUseHtmlMail $ divovidHomeStreet $
        divovidHomeStreet2 $ divovidHomeLocalityName $ divovidHomeState $ divovidHomePostalCode $
        divovidHomeCountryName $ divovidWorkStreet2 $ divovidHomeUrl $ divovidWorkUrl $
        divovidCustom1 $ divovidCustom2 $ divovidCustom3 $ divovidCustom4 ) )
)";

bool SlapdServer::Installed() { return access(kSlapd, X_OK) == 0 && access(kLdapAdd, X_OK) == 0; }

SlapdServer::SlapdServer(const std::vector<User>& aUsers) : SlapdServer(aUsers, Options()) {}

SlapdServer::SlapdServer(const std::vector<User>& aUsers, const Options& aOptions) {
  if (!Installed()) {
    mError = "slapd is not installed (Debian packages slapd, ldap-utils)";
    return;
  }
  char tmpl[] = "/tmp/tw-slapd-XXXXXX";
  if (!mkdtemp(tmpl)) {
    mError = "no scratch directory";
    return;
  }
  mDir = tmpl;
  // Start() can fail with slapd still running, for example when a user entry is refused. mPid goes
  // back to -1 after the reaping so that the destructor doesn't signal a pid that may belong to
  // another process by then.
  if (!Start(aUsers, aOptions) && mPid > 0) {
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
}

SlapdServer::~SlapdServer() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    // 250 polls 20 ms apart give slapd about 5 seconds to shut down after SIGTERM before SIGKILL
    // follows. Either way waitpid collects it, so the directory is removed only after the process
    // is gone.
    for (int i = 0; i < 250 && mPid > 0; i++) {
      if (waitpid(mPid, nullptr, WNOHANG) == mPid) mPid = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
  }
  if (!mDir.empty() && !getenv("TW_KEEP_SLAPD")) {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
}

bool SlapdServer::Start(const std::vector<User>& aUsers, const Options& aOptions) {
  std::string cert = aOptions.certPem, key = aOptions.keyPem;
  // certPem alone decides: when it is empty, the test CA's certificate and key replace both
  // values, and a keyPem given by itself is not used.
  if (cert.empty()) {
    const TestCerts& tc = TW_GetTestCerts();
    if (!tc.ok) {
      mError = "no test certificates (openssl)";
      return false;
    }
    cert = tc.serverCert;
    key = tc.serverKey;
  }
  std::random_device rd;
  std::ostringstream pw;
  for (int i = 0; i < 4; i++) pw << std::hex << rd();
  mRootPassword = pw.str();

  // The mdb backend doesn't create its directory, so it must exist before slapd starts.
  fs::create_directories(mDir + "/db");
  {
    std::ofstream schema(mDir + "/divovid.schema");
    schema << kSchema;
  }
  {
    // Order matters in this file. Our schema follows core.schema, whose street, postalCode and
    // labeledURI it builds on. Global settings, extraConfig among them, stand before "database
    // mdb", since later lines belong to that database. The first matching access rule wins, so the
    // userPassword rule must lead, or the ou=people rule would let anyone read passwords.
    std::ofstream conf(mDir + "/slapd.conf");
    conf << "include /etc/ldap/schema/core.schema\n"
            "include /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "include "
         << mDir << "/divovid.schema\n"
         << "pidfile " << mDir << "/slapd.pid\n"
         << "argsfile " << mDir << "/slapd.args\n"
         << "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
         << "loglevel stats\n"

         << "TLSCertificateFile " << cert << "\nTLSCertificateKeyFile " << key << "\n"
         << "sizelimit " << (aOptions.sizeLimit ? std::to_string(aOptions.sizeLimit) : std::string("unlimited"))
         << "\n"
         << aOptions.extraConfig << "\n"
         << "database mdb\nmaxsize 268435456\n"
         << "suffix \"" << Suffix() << "\"\n"
         << "rootdn \"" << RootDN() << "\"\n"
         << "rootpw " << mRootPassword << "\n"
         << "directory " << mDir << "/db\n"
         << "access to attrs=userPassword by self write by anonymous auth by * none\n"
         << "access to dn.subtree=\"" << People() << "\" by users write by * read\n"
         << "access to * by * read\n";
  }
  uint16_t port = TW_FreeLoopbackPort(), ldapsPort = TW_FreeLoopbackPort();
  if (!port || !ldapsPort || port == ldapsPort) {
    mError = "no free ports";
    return false;
  }
  std::string urls = "ldap://127.0.0.1:" + std::to_string(port) + "/ ldaps://127.0.0.1:" + std::to_string(ldapsPort) +
                     "/";
  pid_t pid = fork();
  if (pid < 0) {
    mError = "fork failed";
    return false;
  }
  if (pid == 0) {
    // A test that is killed takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string conf = mDir + "/slapd.conf";
    std::string out = mDir + "/slapd.log";
    freopen(out.c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    // "-d" also keeps slapd from detaching, so the pid from fork() stays the server's own and can
    // be signalled and reaped.
    execl(kSlapd, kSlapd, "-d", "stats", "-f", conf.c_str(), "-h", urls.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  mPid = pid;
  bool up = false;
  // Waits about 5 seconds at most. Both ports must accept, and a slapd that exits early, say over
  // a bad extraConfig line, ends the wait at once with its log in mError.
  for (int i = 0; i < 250 && !up; i++) {
    if (TW_LoopbackAccepts(port) && TW_LoopbackAccepts(ldapsPort)) {
      up = true;
      break;
    }
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      mPid = -1;
      mError = "slapd exited: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!up) {
    mError = "slapd did not start listening: " + Log();
    return false;
  }
  // Add() builds its URI from mPort, so the port is set before the first load and cleared again if
  // that load fails.
  mPort = port;
  mLdapsPort = ldapsPort;
  // ldapadd works through the records in file order and a parent must exist before its children:
  // suffix, then ou=people, then the users.
  std::string ldif = "dn: " + Suffix() +
                     "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
                     "dn: " +
                     People() + "\nobjectClass: organizationalUnit\nou: people\n\n";
  for (const auto& u : aUsers) {
    ldif += "dn: " + UserDN(u.name) + "\nobjectClass: inetOrgPerson\nuid: " + u.name + "\ncn: " + u.name +
            "\nsn: " + u.name + "\nuserPassword: " + u.password + "\n\n";
  }
  if (!Add(ldif)) {
    mPort = mLdapsPort = 0;
    return false;
  }
  return true;
}

bool SlapdServer::Add(const std::string& aLdif) {
  std::string file = mDir + "/add-" + std::to_string(++mSerial) + ".ldif";
  {
    std::ofstream out(file);
    out << aLdif;
  }
  std::string uri = "ldap://127.0.0.1:" + std::to_string(mPort);
  std::string out = mDir + "/ldapadd.log";
  std::string pwFile = mDir + "/root.pw";
  // Written once, at the first Add(), and without a line end, because "ldapadd -y" takes the whole
  // file as the password.
  if (access(pwFile.c_str(), R_OK) != 0) {
    std::ofstream pw(pwFile);
    pw << mRootPassword;
  }
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    freopen(out.c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    execl(kLdapAdd, kLdapAdd, "-x", "-H", uri.c_str(), "-D", RootDN().c_str(), "-y", pwFile.c_str(), "-f",
          file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal counts as failed, as does 127 from a failed execl. Without "-c"
  // ldapadd stops at the first refused entry, and the entries before it stay in the database.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    mError = "ldapadd failed: " + ss.str();
    return false;
  }
  return true;
}

std::string SlapdServer::Log() const {
  std::stringstream ss;
  std::ifstream in(mDir + "/slapd.log");
  ss << in.rdbuf();
  return ss.str();
}
