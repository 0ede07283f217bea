// What a connection does right after login (server information, the
// namespaces), what it hides of the capabilities, and how it fails when
// the proxy cannot be used or the server says nothing.
#include <gtest/gtest.h>

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "imap_test_host.h"
#include "nsImapConnection.h"
#include "nsMsgProtocol.h"
#include "nsScriptedServer.h"
#include "nsServiceManagerUtils.h"

namespace {

// Plays both sides of the observer: `hasServerInfo` and `wantNamespaces` are answers a test sets
// before it connects, while the other members collect what the connection reports, in the order of
// the calls.
class Recorder : public nsImapConnectionObserver {
 public:
  bool GetNextLine(std::string&) override { return false; }
  void Alert(int32_t aId) override { alerts.push_back(aId); }
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override { caps.push_back(aCaps); }
  void UserAuthenticated() override { ++authenticated; }
  bool HostHasServerInfo() override { return hasServerInfo; }
  void MailServerUrls(const std::string& a, const std::string& l, const std::string& f) override {
    urls.push_back(a + "|" + l + "|" + f);
  }
  bool ShouldDiscoverNamespaces() override { return wantNamespaces; }
  void NamespacesDiscovered(const std::vector<nsImapFoundNamespace>& aList) override {
    std::string s;
    // Each entry is written as kind, bracketed prefix, delimiter and a space. A delimiter of zero
    // (NIL on the wire) is printed as the character 0, so kind 2 with prefix `#q` and no delimiter
    // gives `2[#q]0 ` and the text never holds a NUL.
    for (const auto& n : aList) s += std::to_string(n.kind) + "[" + n.prefix + "]" + (n.delimiter ? n.delimiter : '0') + " ";
    namespaces.push_back(s);
  }
  std::vector<int32_t> alerts;
  std::vector<eIMAPCapabilityFlags> caps;
  std::vector<std::string> urls, namespaces;
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool) override { data.append(aLine, aLength); }
  void MailboxDiscovered(std::string_view aName, char, uint32_t, bool) override { mailboxes.emplace_back(aName); }
  std::string data;
  std::vector<std::string> mailboxes;
  bool hasServerInfo = false, wantNamespaces = false;
  int authenticated = 0;
};

struct Outcome {
  bool session = false;
  std::string received;
  std::vector<std::string> mismatches;
};

// Plays one whole connection against a script and hands back both ends' view of it. Only host,
// port, user and password are overwritten in `aSettings`; whatever else the caller set, such as
// `useLiteralPlus`, reaches the connection. If `Connect` or `EstablishSession` fails, `session`
// stays false and no logout is sent, so such scripts need no logout lines.
Outcome RunScript(const std::vector<std::string>& aScript, Recorder& aRec, nsImapConnectionSettings aSettings = {}) {
  ScriptedServer srv(aScript);
  nsImapConnectionSettings local = LocalSettings(srv.Port());
  aSettings.host = local.host;
  aSettings.port = local.port;
  aSettings.user = local.user;
  aSettings.password = local.password;
  Outcome out;
  {
    // The block ends the connection's life before `srv.Wait()`, so that the server is not waited
    // for while the client still holds its socket open.
    nsImapConnection conn(aSettings, aRec);
    if (NS_SUCCEEDED(conn.Connect())) {
      out.session = conn.EstablishSession();
      if (out.session) conn.Logout();
    }
  }
  srv.Wait();
  // Read only after `Wait()`, when the script has run to its end and the record is complete.
  out.received = srv.Received();
  out.mismatches = srv.Mismatches();
  return out;
}

const char* kLogin = "C: 1 login \"u\" \"pw\"";

// Each row fixes both what the client asks after the login and what it tells its observer. The
// tags in `after` start at 2, because the login has used tag 1; a step that is skipped moves the
// following tags down, as in the rows where logout is already command 2.
TEST(ImapAfterLogin, ServerInformationAndNamespacesTable) {
  struct Case {
    const char* name;
    std::string caps;
    bool hasServerInfo, wantNamespaces;
    std::vector<std::string> after;  // the script after the login completion
    std::vector<std::string> urls, namespaces;
  };
  const Case cases[] = {
      {"XSERVERINFO and NAMESPACE",
       "IMAP4rev1 XSERVERINFO NAMESPACE",
       false,
       true,
       {"C: 2 XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL",
        "S: * XSERVERINFO MANAGEACCOUNTURL \"http://a/\" MANAGELISTSURL {9}\r\nhttp://l/ MANAGEFILTERSURL NIL\r\n2 OK",
        "C: 3 namespace", "S: * NAMESPACE ((\"\" \"/\")) ((\"#u/\" \"/\")) ((\"#p.\" \".\") (\"#q\" NIL))\r\n3 OK",
        "C: 4 logout", "S: 4 OK"},
       {"http://a/|http://l/|"},
       {"0[]/ 1[#u/]/ 2[#p.]. 2[#q]0 "}},
      {"known server information, namespaces not wanted", "IMAP4rev1 XSERVERINFO NAMESPACE", true, false,
       {"C: 2 logout", "S: 2 OK"}, {}, {}},
      {"a netscape server", "IMAP4rev1 X-NETSCAPE", false, false,
       {"C: 2 netscape", "S: * NETSCAPE \"http://account/\"\r\n2 OK", "C: 3 logout", "S: 3 OK"},
       {"http://account/||"}, {}},
      {"a refused NAMESPACE changes nothing", "IMAP4rev1 NAMESPACE", false, true,
       {"C: 2 namespace", "S: * NAMESPACE ((\"x\" \"/\")) NIL NIL\r\n2 NO not now", "C: 3 logout", "S: 3 OK"},
       {}, {}},
      {"no NAMESPACE capability", "IMAP4rev1", false, true, {"C: 2 logout", "S: 2 OK"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The greeting announces IMAP4rev1 alone and the row's capabilities come with the login
    // completion, so the steps that follow can only be chosen from the newer list.
    std::vector<std::string> script = {"S: * OK [CAPABILITY IMAP4rev1] hi", kLogin, "S: 1 OK [CAPABILITY " + c.caps + "] in"};
    script.insert(script.end(), c.after.begin(), c.after.end());
    Recorder rec;
    rec.hasServerInfo = c.hasServerInfo;
    rec.wantNamespaces = c.wantNamespaces;
    Outcome run = RunScript(script, rec);
    EXPECT_TRUE(run.session);
    EXPECT_EQ(std::vector<std::string>{}, run.mismatches);
    EXPECT_EQ(c.urls, rec.urls);
    EXPECT_EQ(c.namespaces, rec.namespaces);
    // Must hold in every row, whether or not a server information or namespace command follows the
    // login.
    EXPECT_EQ(1, rec.authenticated);
  }
}

// A PREAUTH greeting skips the login, so the namespace command gets tag 1. The step therefore has
// to hang on the session being authenticated, not on a login command having completed.
TEST(ImapAfterLogin, PreauthRunsTheStepToo) {
  Recorder rec;
  rec.wantNamespaces = true;
  Outcome run = RunScript({"S: * PREAUTH [CAPABILITY IMAP4rev1 NAMESPACE] hi", "C: 1 namespace",
                       "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\n1 OK", "C: 2 logout", "S: 2 OK"},
                      rec);
  EXPECT_TRUE(run.session);
  EXPECT_EQ(std::vector<std::string>{}, run.mismatches);
  EXPECT_EQ(std::vector<std::string>{"0[INBOX.]. "}, rec.namespaces);
}

// Runs the same script with the preference on and off. LITERAL+ is offered twice, in the answer to
// the capability command and in the login completion, so hiding it in just one of the two places
// would fail.
TEST(ImapAfterLogin, LiteralPlusIsHiddenWhenThePreferenceSaysSo) {
  for (bool use : {true, false}) {
    SCOPED_TRACE(use ? "used" : "hidden");
    Recorder rec;
    nsImapConnectionSettings settings;
    settings.useLiteralPlus = use;
    Outcome run = RunScript({"S: * OK hi", "C: 1 capability", "S: * CAPABILITY IMAP4rev1 LITERAL+\r\n1 OK",
                         "C: 2 login \"u\" \"pw\"", "S: 2 OK [CAPABILITY IMAP4rev1 LITERAL+] in", "C: 3 logout",
                         "S: 3 OK"},
                        rec, settings);
    EXPECT_TRUE(run.session);
    // One commit for the answer to command 1, which the client sends because the greeting has no
    // CAPABILITY code, and one for the code in the login completion.
    EXPECT_EQ(2u, rec.caps.size());
    ASSERT_FALSE(rec.caps.empty());
    for (eIMAPCapabilityFlags caps : rec.caps) {
      // The conversion to bool reduces the masked flag to true or false; without it the flag's bit
      // value would be compared with `use`.
      EXPECT_EQ(use, bool(caps & kLiteralPlusCapability));
      EXPECT_TRUE(caps & kIMAP4rev1Capability);
    }
  }
}

TEST(ImapAfterLogin, AProxyThatCannotBeUsedIsNotBypassed) {
  nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
  ASSERT_TRUE(pps);
  nsImapConnectionSettings settings;
  ASSERT_EQ(NS_OK, pps->NewProxyInfo(nsCString("http"), nsCString("127.0.0.1"), 3128, 0, 0, nullptr,
                                     getter_AddRefs(settings.proxy)));
  // The server really listens on the address in the settings, so a client that ignored the proxy
  // and connected directly would succeed here, and the failure expected below would not occur.
  ScriptedServer srv({"S: * OK hi"});
  settings.host = "127.0.0.1";
  settings.port = srv.Port();
  Recorder rec;
  nsImapConnection conn(settings, rec);
  EXPECT_TRUE(NS_FAILED(conn.Connect()));
  // Comparing the whole list checks that the alert is raised once and that no second one follows
  // it.
  EXPECT_EQ(std::vector<int32_t>{5052}, rec.alerts);
  EXPECT_FALSE(conn.Connected());
  // A direct answer connects as before.
  ASSERT_EQ(NS_OK, pps->NewProxyInfo(nsCString("direct"), nsCString(""), 0, 0, 0, nullptr,
                                     getter_AddRefs(settings.proxy)));
  Recorder direct;
  // Same server and same port as before; only `settings.proxy` has changed. This shows that the
  // earlier failure came from the proxy entry and not from the address.
  nsImapConnection conn2(settings, direct);
  EXPECT_EQ(NS_OK, conn2.Connect());
  conn2.CloseConnection();
}

// A server that goes quiet is given up after "mailnews.tcptimeout", with
// the time-out's alert, wherever it stops.
TEST(ImapAfterLogin, SilenceEndsTheConnectionWithTheTimeoutAlert) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // The scripts' WAIT 2000 has to outlast this time-out. Otherwise the server would end first and
  // the client would see a closed connection instead of silence.
  prefs->SetIntPref("mailnews.tcptimeout", 1);
  // Done after each change of the preference, here and at the end of the test, so that the next
  // connection reads the new value.
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  struct Case {
    const char* name;
    std::vector<std::string> script;
  };
  // The rows stop at three depths: before any greeting, after a complete command, and inside a
  // line. In the last one the completion breaks off after `1 O` without a line end, so bytes that
  // have already arrived must not keep the client waiting for good.
  const Case cases[] = {
      {"no greeting", {"WAIT 2000"}},
      {"no answer to the login", {"S: * OK [CAPABILITY IMAP4rev1] hi", kLogin, "WAIT 2000"}},
      {"half an answer", {"S: * OK [CAPABILITY IMAP4rev1] hi", kLogin, "P: * CAPABILITY IMAP4rev1\r\n1 O", "WAIT 2000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    Outcome run = RunScript(c.script, rec);
    EXPECT_FALSE(run.session);
    EXPECT_EQ(std::vector<int32_t>{5054}, rec.alerts);
  }
  // Puts the default back for tests that run later in this process. The loop above uses only
  // EXPECT checks, which do not return on failure; an ASSERT there would leave the test before
  // this cleanup.
  prefs->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

// Through the socket and the line reader: message data keeps its NULs
// by count, a NUL anywhere else is a syntax error (which ends the
// session at the end of its URL).
TEST(ImapWire, NulBytesTable) {
  // The explicit length is needed because a string built from a plain C string would stop at the
  // first NUL and hold just `a`. The 8 bytes are a, NUL, b, CR, LF, NUL, CR, LF, and the {8} in
  // the first row must match them.
  const std::string body("a\0b\r\n\0\r\n", 8);
  struct Case {
    const char* name;
    std::string command, answer;
    // The expected opposite of `HadSyntaxError()`; the state of the socket itself is not compared.
    bool connected;
    std::string data;
    std::vector<std::string> mailboxes;
  };
  // The quoted-name row needs a length for the same reason as `body`: its 30 bytes include the `P:
  // ` prefix, the NUL and both line ends. The last row is the same answer without the NUL and
  // proves that the LIST line is otherwise acceptable.
  const Case cases[] = {
      {"in message data", "fetch 1 BODY[]",
       "P: * 1 FETCH (BODY[] {8}\r\n" + body + ")\r\n2 OK done\r\n", true, body, {}},
      {"in a quoted mailbox name", "list \"\" *", std::string("P: * LIST () \"/\" \"a\0b\"\r\n2 OK\r\n", 30), false, "",
       {}},
      {"none", "list \"\" *", "P: * LIST () \"/\" \"ab\"\r\n2 OK\r\n", true, "", {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The login takes tag 1, so each row's command runs as tag 2, and the answers carry that tag.
    // WAIT 100 keeps the server's end open for a moment after the answer.
    ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", kLogin, "S: 1 OK [CAPABILITY IMAP4rev1] in",
                        "C: 2 " + c.command, c.answer, "WAIT 100"});
    Recorder rec;
    nsImapConnection conn(LocalSettings(srv.Port()), rec);
    ASSERT_EQ(NS_OK, conn.Connect());
    ASSERT_TRUE(conn.EstablishSession());
    conn.RunCommand(c.command);
    EXPECT_EQ(c.connected, !conn.HadSyntaxError());
    EXPECT_EQ(c.data, rec.data);
    EXPECT_EQ(c.mailboxes, rec.mailboxes);
    // The scripts contain no logout exchange, so the connection is closed directly, and before
    // `Wait()`.
    conn.CloseConnection();
    srv.Wait();
  }
}

}  // namespace
