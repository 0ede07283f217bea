/*
 * Sets up a throwaway Kerberos realm under /tmp and plays the service's side of GSSAPI logins
 * against it. The constructor points the Kerberos environment variables at the scratch files;
 * Start then writes the configuration, creates the database, adds the principals and forks
 * krb5kdc. Those variables hold for the whole process as long as the object lives, which is how
 * Kinit, GssapiAcceptor and child processes find the same cache and keytab. The destructor stops
 * the KDC, restores the variables and removes the files.
 */
#include "nsKerberosRealm.h"
#include "nsLoopbackPorts.h"

#include <arpa/inet.h>
#include <kadm5/admin.h>
#include <krb5.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char kKdc[] = "/usr/sbin/krb5kdc";
const char kKdbUtil[] = "/usr/sbin/kdb5_util";

// 32 lowercase letters, for passwords that nobody has to know afterwards: the database's master
// password and the first password of each service.
std::string RandomText() {
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 32; i++) s += char('a' + rd() % 26);
  return s;
}

// Runs aArgv with the output in aLog; its exit status.
int Run(const std::vector<std::string>& aArgv, const std::string& aLog) {
  // The result is -1 when the fork fails or a signal ends the child, and 127 when the program
  // cannot be executed.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Both streams open the log for appending, so neither overwrites what the other or an earlier
    // run wrote.
    freopen(aLog.c_str(), "a", stderr);
    freopen(aLog.c_str(), "a", stdout);
    std::vector<char*> argv;
    for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a context there is no message to look up, so the bare code is given. The library's text
// is copied before it is freed.
std::string KrbError(krb5_context aCtx, long aCode) {
  const char* m = aCtx ? krb5_get_error_message(aCtx, krb5_error_code(aCode)) : nullptr;
  std::string s = m ? m : ("code " + std::to_string(aCode));
  if (m) krb5_free_error_message(aCtx, m);
  return s;
}

}  // namespace

bool KerberosRealm::Installed() { return access(kKdc, X_OK) == 0 && access(kKdbUtil, X_OK) == 0; }

KerberosRealm::KerberosRealm(const std::vector<User>& aUsers, const std::vector<std::string>& aServices) {
  if (!Installed()) {
    mError = "krb5kdc and kdb5_util are missing (Debian package krb5-kdc)";
    return;
  }
  char tmpl[] = "/tmp/tw-krb5-XXXXXX";
  if (!mkdtemp(tmpl)) {
    mError = "no scratch directory";
    return;
  }
  mDir = tmpl;
  // Has to be in place before Start, because the kadm5 calls, kdb5_util and the KDC all find their
  // files through these variables.
  const std::pair<const char*, std::string> kEnv[] = {{"KRB5_CONFIG", Config()},
                                                      {"KRB5_KDC_PROFILE", mDir + "/kdc.conf"},
                                                      {"KRB5CCNAME", "FILE:" + CCache()},
                                                      {"KRB5_KTNAME", "FILE:" + Keytab()},
                                                      {"KRB5RCACHEDIR", mDir}};
  for (const auto& [name, value] : kEnv) {
    const char* old = getenv(name);
    // "\1" marks a variable that was not set, so the destructor can tell it from one set to an
    // empty value.
    mSavedEnv.emplace_back(name, old ? old : "\1");
    setenv(name, value.c_str(), 1);
  }
  // mPid is still positive here when the KDC runs but never listened. One that exited by itself
  // was already reaped in Start, which reset mPid.
  if (!Start(aUsers, aServices) && mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
}

KerberosRealm::~KerberosRealm() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    // Up to 100 polls 20 ms apart, about 2 s, for the KDC to end on SIGTERM; the loop's condition
    // also reaps it.
    for (int i = 0; i < 100 && waitpid(mPid, nullptr, WNOHANG) != mPid; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, WNOHANG);
  }
  for (const auto& [name, value] : mSavedEnv) {
    if (value == "\1") unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  // With TW_KEEP_KRB5 set, even to an empty value, the directory stays behind for inspection.
  if (!mDir.empty() && !getenv("TW_KEEP_KRB5")) {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
}

// The steps depend on each other: the database needs the configuration, the principals need the
// database, and the KDC starts once all of them are in.
bool KerberosRealm::Start(const std::vector<User>& aUsers, const std::vector<std::string>& aServices) {
  mPort = TW_FreeLoopbackPort();
  if (!mPort) {
    mError = "no free port";
    return false;
  }
  std::string port = std::to_string(mPort);
  {
    // The streams live in their own block so that both files are flushed and closed before
    // kdb5_util reads them.
    std::ofstream conf(Config());
    // The DNS lookups are off so that the realm is found from this file alone and host names in
    // service principals are used as given. A udp_preference_limit of 1 makes clients try TCP
    // first.
    conf << "[libdefaults]\n  default_realm = " << kRealm << "\n  dns_lookup_kdc = false\n  dns_lookup_realm = false\n"
         << "  dns_canonicalize_hostname = false\n  rdns = false\n  udp_preference_limit = 1\n"
         << "  default_ccache_name = FILE:" << CCache() << "\n  default_keytab_name = FILE:" << Keytab() << "\n"
         << "[realms]\n  " << kRealm << " = {\n    kdc = 127.0.0.1:" << port << "\n  }\n";
    std::ofstream kdc(mDir + "/kdc.conf");
    kdc << "[kdcdefaults]\n  kdc_listen = 127.0.0.1:" << port << "\n  kdc_tcp_listen = 127.0.0.1:" << port << "\n"
        << "[realms]\n  " << kRealm << " = {\n    database_name = " << mDir << "/principal\n"
        << "    key_stash_file = " << mDir << "/stash\n    acl_file = " << mDir << "/kadm5.acl\n"
        << "    supported_enctypes = aes256-cts-hmac-sha1-96:normal\n    master_key_type = aes256-cts-hmac-sha1-96\n"
        << "  }\n[logging]\n  kdc = FILE:" << mDir << "/kdc.log\n";
    std::ofstream(mDir + "/kadm5.acl").close();
  }
  std::string log = mDir + "/setup.log";
  // -s stashes the master key in a file, which lets the database be opened later although the
  // random password is not kept.
  if (Run({kKdbUtil, "-r", kRealm, "create", "-s", "-W", "-P", RandomText()}, log) != 0) {
    mError = "kdb5_util create failed: " + Log();
    return false;
  }
  if (!AddPrincipals(aUsers, aServices)) return false;
  pid_t pid = fork();
  if (pid < 0) {
    mError = "fork failed";
    return false;
  }
  if (pid == 0) {
    freopen((mDir + "/kdc.stderr").c_str(), "w", stderr);
    freopen("/dev/null", "w", stdout);
    // -n keeps the KDC in the foreground, so the forked pid is the one to watch and signal.
    execl(kKdc, kKdc, "-n", "-r", kRealm, static_cast<char*>(nullptr));
    _exit(127);
  }
  mPid = pid;
  for (int i = 0; i < 250; i++) {
    if (TW_LoopbackAccepts(mPort)) return true;
    if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
      // The pid has just been reaped; resetting it keeps the constructor and destructor from
      // signalling it.
      mPid = -1;
      mError = "krb5kdc exited: " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached after 250 polls 20 ms apart, about 5 s. mPid stays set so that the constructor stops
  // the KDC.
  mError = "krb5kdc did not start listening: " + Log();
  return false;
}

// Creates the users with their given passwords and the services with random keys, which go into
// the keytab. It runs before the KDC is up, so it works on the database itself. The first failure
// clears ok, which skips the remaining work but not the cleanup at the end.
bool KerberosRealm::AddPrincipals(const std::vector<User>& aUsers, const std::vector<std::string>& aServices) {
  krb5_context ctx = nullptr;
  if (kadm5_init_krb5_context(&ctx) != 0) {
    mError = "no Kerberos context";
    return false;
  }
  kadm5_config_params params{};
  params.mask = KADM5_CONFIG_REALM;
  params.realm = const_cast<char*>(kRealm);
  void* handle = nullptr;
  kadm5_ret_t ret = kadm5_init_with_password(ctx, const_cast<char*>("root/admin"), const_cast<char*>(""),
                                             const_cast<char*>(KADM5_ADMIN_SERVICE), &params, KADM5_STRUCT_VERSION,
                                             KADM5_API_VERSION_4, nullptr, &handle);
  bool ok = ret == 0;
  if (!ok) mError = "kadm5 init failed: " + KrbError(ctx, ret);
  // On success the parsed principal passes to the caller, who frees it; on failure it is freed
  // here or was never made, and aOut stays null.
  auto create = [&](const std::string& aName, const std::string& aPassword, krb5_principal* aOut) {
    kadm5_principal_ent_rec ent{};
    krb5_error_code e = krb5_parse_name(ctx, aName.c_str(), &ent.principal);
    if (e) {
      mError = "bad principal " + aName;
      return false;
    }
    ret = kadm5_create_principal(handle, &ent, KADM5_PRINCIPAL, const_cast<char*>(aPassword.c_str()));
    if (ret) {
      mError = "creating " + aName + " failed: " + KrbError(ctx, ret);
      krb5_free_principal(ctx, ent.principal);
      return false;
    }
    *aOut = ent.principal;
    return true;
  };
  for (size_t i = 0; ok && i < aUsers.size(); i++) {
    krb5_principal p = nullptr;
    ok = create(aUsers[i].name, aUsers[i].password, &p);
    if (p) krb5_free_principal(ctx, p);
  }
  krb5_keytab kt = nullptr;
  if (ok && krb5_kt_resolve(ctx, ("FILE:" + Keytab()).c_str(), &kt) != 0) {
    mError = "no keytab";
    ok = false;
  }
  for (size_t i = 0; ok && i < aServices.size(); i++) {
    krb5_principal p = nullptr;
    ok = create(aServices[i], RandomText(), &p);
    krb5_keyblock* keys = nullptr;
    int nKeys = 0;
    // Replaces the throwaway password's key with random ones and returns them, since the keytab
    // needs the keys themselves.
    if (ok && (ret = kadm5_randkey_principal(handle, p, &keys, &nKeys)) != 0) {
      mError = "random key for " + aServices[i] + " failed: " + KrbError(ctx, ret);
      ok = false;
    }
    kadm5_principal_ent_rec ent{};
    // Read after the new key is made, because that raises the version: creation gives 1, the
    // random key 2, and the keytab entry must say 2. With another number the service would not
    // find the key for its tickets.
    if (ok && (ret = kadm5_get_principal(handle, p, &ent, KADM5_KVNO)) != 0) {
      mError = "reading " + aServices[i] + " failed: " + KrbError(ctx, ret);
      ok = false;
    }
    for (int k = 0; ok && k < nKeys; k++) {
      krb5_keytab_entry entry{};
      // The entry only borrows the principal and the key. Both are released below, after the
      // keytab has been written.
      entry.principal = p;
      entry.vno = ent.kvno;
      entry.key = keys[k];
      if (krb5_kt_add_entry(ctx, kt, &entry) != 0) {
        mError = "writing the keytab failed";
        ok = false;
      }
    }
    if (ent.principal) kadm5_free_principal_ent(handle, &ent);
    // Each key's contents go first, then the array that holds them.
    for (int k = 0; k < nKeys; k++) krb5_free_keyblock_contents(ctx, &keys[k]);
    free(keys);
    if (p) krb5_free_principal(ctx, p);
  }
  // The keytab and the kadm5 handle were opened with this context, so they are closed before it is
  // freed.
  if (kt) krb5_kt_close(ctx, kt);
  if (handle) kadm5_destroy(handle);
  krb5_free_context(ctx);
  return ok;
}

// Gets a ticket for aUser from the running KDC and stores it in the scratch cache. Each step runs
// only while e is 0, so the first error is the one reported, and the cleanup frees just what was
// obtained.
bool KerberosRealm::Kinit(const std::string& aUser, const std::string& aPassword) {
  krb5_context ctx = nullptr;
  if (krb5_init_context(&ctx) != 0) {
    mError = "no Kerberos context";
    return false;
  }
  krb5_principal p = nullptr;
  krb5_ccache cc = nullptr;
  krb5_creds creds{};
  bool haveCreds = false;
  krb5_error_code e = krb5_parse_name(ctx, aUser.c_str(), &p);
  if (!e) {
    e = krb5_get_init_creds_password(ctx, &creds, p, aPassword.c_str(), nullptr, nullptr, 0, nullptr, nullptr);
    // Kept apart from e, because a later cache step can fail while the credentials still have to
    // be freed.
    haveCreds = e == 0;
  }
  if (!e) e = krb5_cc_resolve(ctx, ("FILE:" + CCache()).c_str(), &cc);
  // Initializing empties the cache, so a second Kinit replaces the earlier user's ticket.
  if (!e) e = krb5_cc_initialize(ctx, cc, p);
  if (!e) e = krb5_cc_store_cred(ctx, cc, &creds);
  if (e) mError = "kinit " + aUser + " failed: " + KrbError(ctx, e);
  if (cc) krb5_cc_close(ctx, cc);
  if (haveCreds) krb5_free_cred_contents(ctx, &creds);
  if (p) krb5_free_principal(ctx, p);
  krb5_free_context(ctx);
  return e == 0;
}

void KerberosRealm::Kdestroy() {
  std::error_code ec;
  // With the error code given, a cache that does not exist is not a failure.
  fs::remove(CCache(), ec);
}

std::string KerberosRealm::Log() const {
  std::string out;
  for (const char* f : {"/setup.log", "/kdc.log", "/kdc.stderr"}) {
    // A log that was never written adds nothing, so this also works after an early failure.
    std::ifstream in(mDir + f);
    std::stringstream ss;
    ss << in.rdbuf();
    out += ss.str();
  }
  return out;
}

GssapiAcceptor::~GssapiAcceptor() {
  OM_uint32 minor;
  if (mCtx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &mCtx, GSS_C_NO_BUFFER);
  if (mClient != GSS_C_NO_NAME) gss_release_name(&minor, &mClient);
}

namespace {

// Copies a buffer the GSSAPI library allocated and gives it back; an empty one yields an empty
// string.
std::string Take(gss_buffer_desc& aBuffer) {
  std::string s(static_cast<char*>(aBuffer.value), aBuffer.length);
  OM_uint32 minor;
  gss_release_buffer(&minor, &aBuffer);
  return s;
}

}  // namespace

// Call once for each client token; mCtx carries the exchange from one call to the next. A true
// result with aEstablished false means another token is needed.
bool GssapiAcceptor::Accept(const std::string& aIn, std::string& aOut, bool& aEstablished) {
  gss_buffer_desc in{aIn.size(), const_cast<char*>(aIn.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor;
  // No explicit credential means the default one, whose keytab is the file KRB5_KTNAME names.
  OM_uint32 major = gss_accept_sec_context(&minor, &mCtx, GSS_C_NO_CREDENTIAL, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                           &mClient, nullptr, &out, nullptr, nullptr, nullptr);
  // Taken whatever the outcome, since a failed step may also produce a token for the client.
  aOut = Take(out);
  aEstablished = major == GSS_S_COMPLETE;
  return !GSS_ERROR(major);
}

std::string GssapiAcceptor::Wrap(const std::string& aPlain) {
  gss_buffer_desc in{aPlain.size(), const_cast<char*>(aPlain.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor;
  // The 0 asks for integrity protection without encryption. A failure gives an empty string.
  if (GSS_ERROR(gss_wrap(&minor, mCtx, 0, GSS_C_QOP_DEFAULT, &in, nullptr, &out))) return "";
  return Take(out);
}

bool GssapiAcceptor::Unwrap(const std::string& aWrapped, std::string& aPlain) {
  gss_buffer_desc in{aWrapped.size(), const_cast<char*>(aWrapped.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor;
  bool ok = !GSS_ERROR(gss_unwrap(&minor, mCtx, &in, &out, nullptr, nullptr));
  aPlain = Take(out);
  return ok;
}

// mClient is filled in by Accept, so this has a name to give only after that; a failure gives an
// empty string.
std::string GssapiAcceptor::ClientName() {
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor;
  if (GSS_ERROR(gss_display_name(&minor, mClient, &out, nullptr))) return "";
  return Take(out);
}
