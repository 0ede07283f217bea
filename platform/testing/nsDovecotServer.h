// A real dovecot for protocol tests, started by the test from a generated
// configuration in a scratch directory (base, state, log, users and mail
// all there) and stopped by its pid:
//
//   DovecotServer dc({{"alice", "pw"}});
//   if (!dc.Started()) ... dc.Error() ...
//   dc.AddMessage("alice", "Subject: hi\r\n\r\nbody\r\n");
//   ... connect to 127.0.0.1:dc.Pop3Port() (STLS offered) or
//   dc.Pop3sPort() (TLS on connect) ...
//   ... with Options::imap also 127.0.0.1:dc.ImapPort() (STARTTLS) and
//   dc.ImapsPort() ...
//
// Listens on 127.0.0.1 only (or Options::address), at ports chosen at run time. Passwords are
// kept in a passwd-file in the plain scheme (CRAM-MD5 and APOP need them),
// the userdb is static. Run as root it drops to the package's
// unprivileged users ("dovenull" for logins, "dovecot" for the rest and
// the mail); otherwise everything runs as the calling user.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

class DovecotServer {
 public:
  struct User {
    std::string name;
    std::string password;
  };
  struct Options {
    std::string mailFormat = "maildir";  // or "mbox"
    std::string mechanisms = "plain login cram-md5 apop";
    std::string certPem, keyPem;  // empty: the test CA's localhost certificate
    bool plainTextOverPlainSockets = true;  // disable_plaintext_auth = no
    // Where it listens: dovecot counts a client on its own address as
    // secure, so plain-text rules show only on another one (127.0.0.2).
    std::string address = "127.0.0.1";
    std::string extraConfig;
    // GSSAPI logins ("gssapi" among the mechanisms): the realm's
    // krb5.conf and the keytab of the service principal.
    std::string krb5Config, krb5Keytab;
    // IMAP beside POP3: a plain listener (STARTTLS offered) and an SSL
    // one; IDLE is always on.
    bool imap = false;
    std::string personalPrefix;  // the personal namespace: "" or "INBOX."
    // A shared namespace "shared." of every user's folders, with the acl
    // plugin and a global ACL file (Dir() + "/acl"; one line per rule).
    bool sharedNamespace = false;
    // The quota plugin with a storage limit in KiB (0: no quota).
    uint32_t quotaKiB = 0;
  };

  static bool Installed();  // /usr/sbin/dovecot (Debian dovecot-core, dovecot-pop3d)
  static bool ImapInstalled();  // its IMAP server (Debian dovecot-imapd)

  explicit DovecotServer(const std::vector<User>& aUsers);
  DovecotServer(const std::vector<User>& aUsers, const Options& aOptions);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  bool Started() const { return mPid > 0 && mPop3Port != 0; }
  const std::string& Error() const { return mError; }
  uint16_t Pop3Port() const { return mPop3Port; }
  uint16_t Pop3sPort() const { return mPop3sPort; }
  uint16_t ImapPort() const { return mImapPort; }
  uint16_t ImapsPort() const { return mImapsPort; }
  // Runs "doveadm" with this server's configuration; its exit status
  // (-1 when it could not run). aOutput gets what it wrote (both streams).
  int Doveadm(const std::vector<std::string>& aArgs, std::string* aOutput = nullptr) const;
  const std::string& Dir() const { return mDir; }

  // Delivers aText (CRLF or LF line ends) into the user's INBOX.
  bool AddMessage(const std::string& aUser, const std::string& aText);
  // Messages in the user's INBOX (maildir only).
  size_t MessageCount(const std::string& aUser) const;
  // The log so far, for failure messages.
  std::string Log() const;

 private:
  bool Start(const std::vector<User>& aUsers, const Options& aOptions);
  std::string Home(const std::string& aUser) const { return mDir + "/home/" + aUser; }

  Options mOptions;
  std::string mDir;
  std::string mError;
  pid_t mPid = -1;
  uid_t mMailUid = 0;
  gid_t mMailGid = 0;
  bool mChown = false;
  uint16_t mPop3Port = 0;
  uint16_t mPop3sPort = 0;
  uint16_t mImapPort = 0;
  uint16_t mImapsPort = 0;
  int mSerial = 0;
};
