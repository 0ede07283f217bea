// A real slapd for LDAP tests, started by the test from a generated
// slapd.conf in a scratch directory (back-mdb database, schema, log all
// there) and stopped by its pid:
//
//   SlapdServer ldap({{"alice", "pw"}});
//   if (!ldap.Started()) ... ldap.Error() ...
//   ldap.Add("dn: cn=x,ou=people,dc=example,dc=com\n...");
//   ... ldap://127.0.0.1:ldap.Port()/dc=example,dc=com (plain) or
//   ldaps://localhost:ldap.LdapsPort()/... (the test CA's certificate) ...
//
// The suffix is "dc=example,dc=com" with "ou=people" below it; each user
// is "uid=NAME,ou=people,dc=example,dc=com" (an inetOrgPerson with the
// password). The root DN "cn=admin,dc=example,dc=com" has a password made
// at run time. Anonymous users may read everything but passwords; users
// may change entries below ou=people. Our own schema holds the divovid*
// attributes and the auxiliary class divovidAbPersonAlpha under the
// example arc 1.3.6.1.4.1.32473. Listens on 127.0.0.1 only, at ports
// chosen at run time; slapd runs in the foreground with "-d stats", so its
// connections and operations (and nothing more) reach its log in the
// scratch directory ("-d 0" would send them to syslog only).
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

class SlapdServer {
 public:
  struct User {
    std::string name;
    std::string password;
  };
  struct Options {
    uint32_t sizeLimit = 0;        // 0: unlimited
    std::string certPem, keyPem;   // empty: the test CA's localhost certificate
    std::string extraConfig;       // appended to the global part of slapd.conf
  };

  static bool Installed();  // /usr/sbin/slapd and ldapadd (Debian slapd, ldap-utils)

  explicit SlapdServer(const std::vector<User>& aUsers);
  SlapdServer(const std::vector<User>& aUsers, const Options& aOptions);
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  bool Started() const { return mPid > 0 && mPort != 0; }
  const std::string& Error() const { return mError; }
  uint16_t Port() const { return mPort; }
  uint16_t LdapsPort() const { return mLdapsPort; }
  const std::string& Dir() const { return mDir; }
  static std::string Suffix() { return "dc=example,dc=com"; }
  static std::string People() { return "ou=people,dc=example,dc=com"; }
  static std::string RootDN() { return "cn=admin,dc=example,dc=com"; }
  const std::string& RootPassword() const { return mRootPassword; }
  static std::string UserDN(const std::string& aName) { return "uid=" + aName + "," + People(); }

  // Loads LDIF (entries separated by empty lines) with ldapadd as the root DN.
  bool Add(const std::string& aLdif);
  // The log so far (connections, binds, searches), for assertions.
  std::string Log() const;

 private:
  bool Start(const std::vector<User>& aUsers, const Options& aOptions);

  std::string mDir;
  std::string mError;
  std::string mRootPassword;
  pid_t mPid = -1;
  uint16_t mPort = 0;
  uint16_t mLdapsPort = 0;
  int mSerial = 0;
};
