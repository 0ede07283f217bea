// A throw-away Kerberos realm for GSSAPI tests: a KDC on 127.0.0.1 at a
// port chosen at run time, its database, krb5.conf and a keytab of the
// service principals, all in a scratch directory, stopped by its pid.
//
//   KerberosRealm realm({{"alice", "pw"}}, {"pop/127.0.0.1"});
//   if (!realm.Started()) ... realm.Error() ...
//   realm.Kinit("alice", "pw");  // a ticket in realm.CCache()
//
// The constructor points KRB5_CONFIG, KRB5CCNAME and KRB5_KTNAME of this
// process at the realm's files; the destructor puts them back.
#pragma once
#include <gssapi/gssapi.h>
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

class KerberosRealm {
 public:
  struct User {
    std::string name;
    std::string password;
  };

  static constexpr const char* kRealm = "TARNWICK.TEST";
  // krb5kdc and kdb5_util (Debian package krb5-kdc).
  static bool Installed();

  // aServices get random keys, written to the keytab.
  KerberosRealm(const std::vector<User>& aUsers, const std::vector<std::string>& aServices);
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  bool Started() const { return mPid > 0; }
  const std::string& Error() const { return mError; }
  const std::string& Dir() const { return mDir; }
  std::string Config() const { return mDir + "/krb5.conf"; }
  std::string Keytab() const { return mDir + "/service.keytab"; }
  std::string CCache() const { return mDir + "/ccache"; }

  // Gets a ticket-granting ticket into CCache(); false with Error() set.
  bool Kinit(const std::string& aUser, const std::string& aPassword);
  // Empties the credential cache.
  void Kdestroy();
  std::string Log() const;

 private:
  bool Start(const std::vector<User>& aUsers, const std::vector<std::string>& aServices);
  bool AddPrincipals(const std::vector<User>& aUsers, const std::vector<std::string>& aServices);

  std::string mDir;
  std::string mError;
  pid_t mPid = -1;
  uint16_t mPort = 0;
  std::vector<std::pair<std::string, std::string>> mSavedEnv;  // name, value ("\1" when unset)
};

// The server side of one GSSAPI context, with the keys of KRB5_KTNAME:
// what a SASL GSSAPI server does with the client's tokens.
class GssapiAcceptor {
 public:
  GssapiAcceptor() = default;
  ~GssapiAcceptor();
  GssapiAcceptor(const GssapiAcceptor&) = delete;
  GssapiAcceptor& operator=(const GssapiAcceptor&) = delete;

  // The answer to a client token; false when the token is refused.
  // aEstablished once the context is complete.
  bool Accept(const std::string& aIn, std::string& aOut, bool& aEstablished);
  std::string Wrap(const std::string& aPlain);
  bool Unwrap(const std::string& aWrapped, std::string& aPlain);
  // The client's principal, "user@REALM".
  std::string ClientName();

 private:
  gss_ctx_id_t mCtx = GSS_C_NO_CONTEXT;
  gss_name_t mClient = GSS_C_NO_NAME;
};
