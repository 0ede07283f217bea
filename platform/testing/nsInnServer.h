// A real INN for news tests, started by the test in a scratch tree (its
// configuration, database, spool, logs and run files all there, owned by
// the package's "news" user) and stopped by the test:
//
//   InnServer inn(InnServer::Options{});
//   if (!inn.Started()) ... inn.Error() ...
//   inn.AddArticles({"From: a@b\nNewsgroups: tw.test\n..."});
//   ... connect to 127.0.0.1:inn.Port() (plain) or inn.TlsPort() ...
//
// innd listens on 127.0.0.1 at a port chosen at run time and hands each
// reader to nnrpd; with Options::tls a second listener, "nnrpd -S", speaks
// TLS on connect with the test CA's localhost certificate. Readers are
// open, or (with users) must log in through ckpasswd over SHA-512 crypt
// passwords. Needs root (innd drops to "news") and Debian's inn2.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

class InnServer {
 public:
  struct User {
    std::string name;
    std::string password;
  };
  struct Options {
    std::vector<std::string> groups = {"comp.test", "tw.test"};
    std::vector<User> users;  // empty: open readers
    bool tls = false;
  };

  static bool Installed();  // /usr/lib/news/bin/innd (Debian inn2)

  explicit InnServer(const Options& aOptions);
  ~InnServer();
  InnServer(const InnServer&) = delete;
  InnServer& operator=(const InnServer&) = delete;

  bool Started() const { return mPid > 0 && mPort != 0 && (!mOptions.tls || mTlsPort != 0); }
  const std::string& Error() const { return mError; }
  uint16_t Port() const { return mPort; }
  uint16_t TlsPort() const { return mTlsPort; }
  const std::string& Dir() const { return mDir; }
  std::string InnConf() const { return mDir + "/etc/inn.conf"; }

  // Feeds whole articles (LF line ends, with From, Newsgroups, Subject
  // and Message-ID) through rnews; true when innd took them all.
  bool AddArticles(const std::vector<std::string>& aArticles);
  // A group made on the running server (ctlinnd newgroup), so NEWGROUPS
  // reports it; true when innd took it.
  bool NewGroup(const std::string& aName);
  // innd's and nnrpd's logs so far, for failure messages.
  std::string Log() const;

 private:
  bool Start();
  bool WriteTree();
  bool RunAsNews(const std::vector<std::string>& aArgs, const std::string& aStdin = std::string());

  Options mOptions;
  std::string mDir;
  std::string mError;
  pid_t mPid = -1;
  pid_t mTlsPid = -1;
  uint16_t mPort = 0;
  uint16_t mTlsPort = 0;
  uid_t mNewsUid = 0;
  gid_t mNewsGid = 0;
};
