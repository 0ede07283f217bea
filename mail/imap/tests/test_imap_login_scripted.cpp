// Greetings, STARTTLS and logins against scripted servers: the answers a
// real server will not give, and what the client writes in return.
#include <gtest/gtest.h>

#include "imap_test_host.h"
#include "nsImapConnection.h"
#include "nsScriptedServer.h"
#include "nsTestCerts.h"

namespace {

class Recorder : public nsImapConnectionObserver {
 public:
  bool GetNextLine(std::string&) override { return false; }
  void Alert(int32_t aId) override { alerts.push_back(aId); }
  // Hands out the prepared passwords one by one. Once they are used up it returns false, like a
  // user who cancels, which also keeps a test from being asked forever.
  bool PromptForPassword(std::string& aPassword) override {
    ++prompts;
    if (answers.empty()) return false;
    aPassword = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  void ForgetPassword() override { ++forgotten; }
  std::vector<int32_t> alerts;
  std::vector<std::string> answers;
  int prompts = 0, forgotten = 0;
};

struct Outcome {
  bool session;
  int32_t alert;
  std::string received;
  nsImapAuthMethod method;
  int forgotten;
};

// Like the helper of the login tests without TLS, but the server always has a certificate ready;
// it is the script's `TLS` entry that starts the handshake. The user defaults to `u`, which the
// expected login lines depend on.
Outcome RunScript(const std::vector<std::string>& aScript, nsImapConnectionSettings aSettings,
                  std::vector<std::string> aAnswers = {}) {
  const TestCerts& certs = TW_GetTestCerts();
  ScriptedServer::Tls tls{certs.serverCert, certs.serverKey};
  ScriptedServer srv(aScript, &tls);
  aSettings.host = "127.0.0.1";
  aSettings.port = srv.Port();
  if (aSettings.user.empty()) aSettings.user = "u";
  Recorder rec;
  rec.answers = std::move(aAnswers);
  // Value-initialised, so each field starts at zero or false.
  Outcome out{};
  {
    nsImapConnection conn(aSettings, rec);
    // Holds even for a script whose first entry hangs up: the TCP connection still succeeds and
    // the failure shows only in `EstablishSession`.
    EXPECT_EQ(NS_OK, conn.Connect());
    out.session = conn.EstablishSession();
    // Alert and method are read before the logout and while `conn` still exists, so they describe
    // the login itself.
    out.alert = conn.LastAlert();
    out.method = conn.MethodUsed();
    if (out.session) conn.Logout();
  }
  srv.Wait();
  out.received = srv.Received();
  out.forgotten = rec.forgotten;
  return out;
}

nsImapConnectionSettings Settings(nsImapSocketType aType, const std::string& aPassword = "pw") {
  nsImapConnectionSettings s;
  s.socketType = aType;
  s.password = aPassword;
  return s;
}

class ImapScripted : public ::testing::Test {
 protected:
  // A fatal failure in `SetUp` keeps the test body from running, so missing certificates are
  // reported once with the hint and not as a series of failed handshakes.
  void SetUp() override { ASSERT_TRUE(TW_TrustTestCA()) << "test certificates (Debian package openssl)"; }
};

// IMAP allows STARTTLS only before authentication, so a PREAUTH greeting rules out encryption on
// this connection. The same script is therefore refused under one setting and accepted under the
// other.
TEST_F(ImapScripted, PreauthOnAPlainSocket) {
  const std::vector<std::string> script = {"S: * PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome", "C: 1 logout",
                                           "S: * BYE\r\n1 OK bye"};
  // Encryption asked for: the connection ends before a command is sent.
  Outcome always = RunScript(script, Settings(nsImapSocketType::kAlwaysStartTls));
  EXPECT_FALSE(always.session);
  EXPECT_EQ(5099, always.alert);
  EXPECT_EQ("", always.received);
  // Plain asked for: the session is the server's at once.
  Outcome plain = RunScript(script, Settings(nsImapSocketType::kPlain));
  EXPECT_TRUE(plain.session);
  EXPECT_EQ(nsImapAuthMethod::kPreauth, plain.method);
  // No login command was needed, so the logout is already command 1.
  EXPECT_EQ("1 logout\r\n", plain.received);
}

TEST_F(ImapScripted, StartTlsCases) {
  struct Case {
    const char* name;
    nsImapSocketType type;
    std::vector<std::string> script;
    bool session;
    std::string received;  // everything in plain text, and after TLS
  };
  const std::string greeting = "S: * OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] hi";
  // A refusal lets the `try` setting continue in plain text on the same connection, with tag 2.
  // Once the server has accepted, though, a failed handshake ends the session even under `try`.
  // The first row sends further lines along with the completion: the client must stop there and
  // not keep them as answers to later commands. In the last row the greeting's capabilities no
  // longer count after TLS, so command 2 asks for them again.
  const Case cases[] = {
      {"bytes after the completion", nsImapSocketType::kAlwaysStartTls,
       // Injected before encryption: answers to the command the client
       // will send once TLS is up.
       {greeting, "C: 1 STARTTLS", "S: 1 OK begin\r\n* CAPABILITY IMAP4rev1 AUTH=LOGIN\r\n2 OK done", "TLS",
        "C: 2 capability", "C: 3 authenticate login", "WAIT 300"},
       false, "1 STARTTLS\r\n"},
      {"refused, always", nsImapSocketType::kAlwaysStartTls, {greeting, "C: 1 STARTTLS", "S: 1 NO not now", "WAIT 300"},
       false, "1 STARTTLS\r\n"},
      {"refused, try", nsImapSocketType::kTryStartTls,
       {greeting, "C: 1 STARTTLS", "S: 1 NO not now", "C: 2 authenticate plain", "S: + ", "C: AHUAcHc=",
        "S: 2 OK [CAPABILITY IMAP4rev1] in", "C: 3 logout", "S: 3 OK"},
       true, "1 STARTTLS\r\n2 authenticate plain\r\nAHUAcHc=\r\n3 logout\r\n"},
      {"handshake fails after acceptance, try", nsImapSocketType::kTryStartTls,
       {greeting, "C: 1 STARTTLS", "S: 1 OK begin", "P: this is no TLS record\r\n", "WAIT 300"}, false,
       "1 STARTTLS\r\n"},
      {"capabilities asked again after TLS", nsImapSocketType::kAlwaysStartTls,
       {greeting, "C: 1 STARTTLS", "S: 1 OK begin", "TLS", "C: 2 capability",
        "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n2 OK", "C: 3 authenticate plain", "S: + ", "C: AHUAcHc=",
        "S: 3 OK [CAPABILITY IMAP4rev1] in", "C: 4 logout", "S: 4 OK"},
       true, "1 STARTTLS\r\n2 capability\r\n3 authenticate plain\r\nAHUAcHc=\r\n4 logout\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = RunScript(c.script, Settings(c.type));
    EXPECT_EQ(c.session, out.session);
    EXPECT_EQ(c.received, out.received);
  }
}

TEST_F(ImapScripted, MethodChoice) {
  struct Case {
    const char* name;
    std::string caps;
    bool secure;
    std::vector<std::string> exchange;
    int32_t alert;
    // Read differently by kind of row: where an alert is expected, nothing at all may be received;
    // where the login succeeds, the text is compared with the logout line added, unless it is
    // empty, which skips the comparison.
    std::string received;
  };
  // The password has the four characters p, backslash, w and double quote. In the LOGIN command,
  // backslash and quote each get a backslash in front, while AUTH=LOGIN sends the password in
  // base64 and needs no quoting. The two alert rows end before any command: 5102 when secure
  // authentication finds no suitable method, 5104 when LOGIN is disabled and nothing else is
  // offered.
  const Case cases[] = {
      {"secure auth, only PLAIN offered", "IMAP4rev1 AUTH=PLAIN", true, {}, 5102, ""},
      {"login disabled, nothing else", "IMAP4rev1 LOGINDISABLED", false, {}, 5104, ""},
      {"LOGIN command when nothing is announced", "IMAP4rev1", false,
       {"C: 1 login \"u\" \"p\\\\w\\\"\"", "S: 1 OK [CAPABILITY IMAP4rev1] in"}, 0, "1 login \"u\" \"p\\\\w\\\"\"\r\n"},
      {"AUTH=LOGIN before the command", "IMAP4rev1 AUTH=LOGIN", false,
       {"C: 1 authenticate login", "S: + VXNlcm5hbWU6", "C: dQ==", "S: + UGFzc3dvcmQ6", "C: cFx3Ig==",
        "S: 1 OK [CAPABILITY IMAP4rev1] in"},
       0, "1 authenticate login\r\ndQ==\r\ncFx3Ig==\r\n"},
      {"CRAM-MD5 under secure auth", "IMAP4rev1 AUTH=CRAM-MD5 AUTH=PLAIN", true,
       {"C: 1 authenticate CRAM-MD5", "S: + PDEyMzQ1QGhvc3Q+",
        "C: dSA2NDFiYTM2ZDk0ZTU5YTUyMWQzOTRhNjUyMmFjNzVmNw==", "S: 1 OK [CAPABILITY IMAP4rev1] in"},
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {"S: * OK [CAPABILITY " + c.caps + "] hi"};
    script.insert(script.end(), c.exchange.begin(), c.exchange.end());
    // Each successful exchange uses a single tag, which makes the logout command 2. The failing
    // rows have no exchange, so the server just waits while the client gives up.
    if (c.alert == 0) {
      script.push_back("C: 2 logout");
      script.push_back("S: 2 OK");
    } else {
      script.push_back("WAIT 200");
    }
    nsImapConnectionSettings s = Settings(nsImapSocketType::kPlain, "p\\w\"");
    s.useSecureAuth = c.secure;
    Outcome out = RunScript(script, s);
    EXPECT_EQ(c.alert == 0, out.session);
    EXPECT_EQ(c.alert, out.alert);
    if (!c.received.empty()) {
      EXPECT_EQ(c.received + "2 logout\r\n", out.received);
    }
    if (c.alert) {
      EXPECT_EQ("", out.received);  // no password went out
    }
  }
}

TEST_F(ImapScripted, CredentialsThatCannotBeQuoted) {
  // A line end would end the LOGIN command and start one of the
  // password's choosing.
  Outcome out = RunScript({"S: * OK [CAPABILITY IMAP4rev1] hi", "WAIT 200"},
                          Settings(nsImapSocketType::kPlain, "x\r\n2 delete INBOX"));
  EXPECT_FALSE(out.session);
  // The login must be dropped whole before its first byte; even a cut-off command would show up
  // here.
  EXPECT_EQ("", out.received);
  // 8-bit text goes as a literal, after the server's go-ahead.
  Outcome literal = RunScript({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" {3}", "S: + go",
                               "READ 3", "C: ", "S: 1 OK [CAPABILITY IMAP4rev1] in", "C: 2 logout", "S: 2 OK"},
                              Settings(nsImapSocketType::kPlain, "p\xc3\xa4"));
  EXPECT_TRUE(literal.session);
  // The {3} counts bytes, not characters: p is one byte and the a-umlaut is two in UTF-8. The
  // script reads these 3 raw bytes, and its empty `C: ` entry takes the line end that closes the
  // command.
  EXPECT_EQ("1 login \"u\" {3}\r\np\xc3\xa4\r\n2 logout\r\n", literal.received);
}

// The refusals differ only in their response code and lead to the same alert, but just the one
// that blames the credentials may discard the password. A server that is unavailable or faulty
// says nothing about whether the password is right.
TEST_F(ImapScripted, OnlyARefusalForgetsThePassword) {
  struct Case {
    const char* name;
    std::string refusal;
    int forgotten;
  };
  const Case cases[] = {
      {"refused", "S: 1 NO [AUTHENTICATIONFAILED] bad password", 1},
      {"unavailable", "S: 1 NO [UNAVAILABLE] try later", 0},
      {"server bug", "S: 1 NO [SERVERBUG] oops", 0},
      {"contact admin", "S: 1 NO [CONTACTADMIN] ask", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No answers are passed, so a prompt for a new password is declined and the script needs no
    // second login.
    Outcome out = RunScript({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", c.refusal, "WAIT 300"},
                            Settings(nsImapSocketType::kPlain));
    EXPECT_FALSE(out.session);
    EXPECT_EQ(5035, out.alert);
    EXPECT_EQ(c.forgotten, out.forgotten);
  }
}

TEST_F(ImapScripted, HangUpsAndByes) {
  // The server breaks off at successive stages: before the greeting, in place of it, before and
  // after the credentials, and with a BYE during the login. The last script completes tag 7 while
  // the client waits for tag 1, and this must not be taken as success.
  const std::vector<std::vector<std::string>> scripts = {
      {"X"},
      {"S: * BYE not today"},
      {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi", "C: 1 authenticate plain", "X"},
      {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi", "C: 1 authenticate plain", "S: + ", "C: AHUAcHc=", "X"},
      {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: * BYE shutting down", "X"},
      {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 7 OK wrong tag", "WAIT 200"},
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(i);
    Outcome out = RunScript(scripts[i], Settings(nsImapSocketType::kPlain));
    EXPECT_FALSE(out.session);
    // Only the presence of an alert is checked, since its number may depend on the stage.
    EXPECT_NE(0, out.alert);
  }
}

}  // namespace

namespace {

// Data the connection passes on, as text.
class DataRecorder : public nsImapConnectionObserver {
 public:
  bool GetNextLine(std::string&) override { return false; }
  void Exists(uint32_t n) override { out += "exists " + std::to_string(n) + ";"; }
  void BeginMessageData(uint32_t aSeq, uint32_t, uint32_t aSize, bool) override {
    out += "data " + std::to_string(aSeq) + " " + std::to_string(aSize) + " [";
  }
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool) override { out.append(aLine, aLength); }
  void NormalMessageEndDownload() override { out += "];"; }
  void FetchResponseEnds(const nsImapFetchResult& r) override {
    out += "fetch " + std::to_string(r.seq) + " uid " + std::to_string(r.uid) + " flags " + std::to_string(r.flags) + ";";
  }
  std::string out;
};

// Runs one fetch with the answer cut into the given pieces. The short wait after each piece lets
// it reach the client separately and not joined to the next one. The PREAUTH greeting leaves tag 1
// to the fetch, which the completion inside the answer relies on.
std::string FetchThrough(const std::vector<std::string>& aPieces) {
  std::vector<std::string> script = {"S: * PREAUTH [CAPABILITY IMAP4rev1] hi", "C: 1 fetch 1 (UID BODY[] FLAGS)"};
  for (const auto& piece : aPieces) {
    script.push_back("P: " + piece);
    script.push_back("WAIT 5");
  }
  script.push_back("C: 2 logout");
  script.push_back("S: 2 OK");
  ScriptedServer srv(script);
  nsImapConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = srv.Port();
  DataRecorder rec;
  nsImapConnection conn(s, rec);
  if (NS_FAILED(conn.Connect()) || !conn.EstablishSession()) return "no session";
  conn.RunCommand("fetch 1 (UID BODY[] FLAGS)");
  // Puts a failed command into the returned text, so that it cannot pass for a good run with the
  // same data.
  if (!conn.Parser().LastCommandSuccessful()) rec.out += "failed";
  conn.Logout();
  srv.Wait();
  return rec.out;
}

TEST(ImapReader, AnswerSplitAtEveryByteReadsTheSame) {
  // The literal's 13 bytes are `ab`, two line ends, `cxd`, one line end and `ef`: 2 + 4 + 3 + 2 +
  // 2. It contains an empty line and ends without a line end, so the reader has to go by the
  // count, and the FLAGS item follows on the same line.
  const std::string answer = "* 1 EXISTS\r\n* 1 FETCH (UID 7 BODY[] {13}\r\nab\r\n\r\n" + std::string("cxd") +
                             "\r\nef FLAGS (\\Seen))\r\n1 OK done\r\n";
  const std::string whole = FetchThrough({answer});
  // The unsplit answer is checked against fixed text first; otherwise the loop could only show
  // that all the runs agree, not that they are right.
  EXPECT_EQ("exists 1;data 1 13 [ab\r\n\r\n" + std::string("cxd") + "\r\nef];fetch 1 uid 7 flags 1;", whole);
  // Runs from 1 to size - 1, so neither piece is empty. The cuts include those between CR and LF,
  // inside the literal's count, within its data and inside the final tag.
  for (size_t cut = 1; cut < answer.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(whole, FetchThrough({answer.substr(0, cut), answer.substr(cut)}));
  }
}

}  // namespace

namespace {

TEST(ImapLanguage, SentOnceQuotedAndOnlyWhenOffered) {
  struct Case {
    const char* name;
    std::string caps;
    std::string languages;
    std::vector<std::string> exchange;
    std::string received;
  };
  // From a list like `de-DE, en` only the first language is sent. The last row has a line end in
  // the preference, which would end the quoted string's line and start a second command, so
  // nothing is sent at all.
  const Case cases[] = {
      {"offered", "IMAP4rev1 LANGUAGE", "de-DE, en", {"C: 1 LANGUAGE \"de-DE\"", "S: 1 NO not that one"},
       "1 LANGUAGE \"de-DE\"\r\n"},
      {"not offered", "IMAP4rev1", "de-DE", {}, ""},
      {"empty preference", "IMAP4rev1 LANGUAGE", "", {}, ""},
      {"a line end in the preference", "IMAP4rev1 LANGUAGE", "de\r\n1 DELETE INBOX", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {"S: * PREAUTH [CAPABILITY " + c.caps + "] hi"};
    script.insert(script.end(), c.exchange.begin(), c.exchange.end());
    script.push_back("WAIT 100");
    ScriptedServer srv(script);
    nsImapConnectionSettings s;
    s.host = "127.0.0.1";
    s.port = srv.Port();
    s.acceptLanguages = c.languages;
    Recorder rec;
    nsImapConnection conn(s, rec);
    ASSERT_EQ(NS_OK, conn.Connect());
    ASSERT_TRUE(conn.EstablishSession());
    conn.SendLanguageOnce();
    // The second call must add nothing: `received` holds at most one LANGUAGE line. In the offered
    // row the first call was refused, so a refusal does not lead to another try either.
    conn.SendLanguageOnce();
    // A refusal is no failure of the session.
    EXPECT_TRUE(conn.Connected());
    // Closed without a logout, so the received text consists of the LANGUAGE command or nothing.
    conn.CloseConnection();
    srv.Wait();
    EXPECT_EQ(c.received, srv.Received());
  }
}

}  // namespace

namespace {

// Debian's dovecot has no NTLM: a scripted server plays it.
TEST(ImapNtlm, SecureAuthUsesNtlmWhenOffered) {
  // The server's message of the NTLM exchange; it is sent between the client's type 1 and type 3
  // messages.
  const char kChallenge[] = "TlRMTVNTUAACAAAADAAMADAAAAAFgggAASNFZ4mrze8AAAAAAAAAAAAAAAA8AAAARABvAG0AYQBpAG4A";
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1 AUTH=NTLM AUTH=PLAIN] hi", "C: 1 authenticate NTLM", "S: + ",
                      "C: (type 1)", std::string("S: + ") + kChallenge, "C: (type 3)",
                      "S: 1 OK [CAPABILITY IMAP4rev1] in", "C: 2 logout", "S: 2 OK"});
  nsImapConnectionSettings s = LocalSettings(srv.Port(), "n0t-in-clear");
  s.useSecureAuth = true;
  Recorder rec;
  nsImapConnection conn(s, rec);
  ASSERT_EQ(NS_OK, conn.Connect());
  ASSERT_TRUE(conn.EstablishSession()) << conn.LastAlert();
  EXPECT_EQ(nsImapAuthMethod::kNtlm, conn.MethodUsed());
  conn.Logout();
  srv.Wait();
  // Only the two tokens differ from the script, and they carry no password.
  EXPECT_EQ(2u, srv.Mismatches().size());
  // Position 0 means that the command is the first thing sent and that the token follows directly
  // on the next line.
  EXPECT_EQ(0u, srv.Received().find("1 authenticate NTLM\r\nTlRMTVNTUAAB")) << srv.Received();
  EXPECT_EQ(std::string::npos, srv.Received().find("n0t-in-clear"));
}

// MSN is NTLM under another name: taken only when NTLM is not offered,
// and a failure of either clears both.
TEST(ImapNtlm, MsnTable) {
  const std::string challenge = "S: + TlRMTVNTUAACAAAADAAMADAAAAAFgggAASNFZ4mrze8AAAAAAAAAAAAAAAA8AAAARABvAG0AYQBpAG4A";
  struct Case {
    const char* name;
    std::vector<std::string> script;
    bool session;
    nsImapAuthMethod method;
    std::vector<int32_t> alerts;
    const char* never;  // a text the client must not send
  };
  // The second row offers both names. After NTLM is refused, alert 5035 reports the failed login
  // and 5102 says that no secure method is left, because MSN was cleared together with NTLM.
  // `MethodUsed` still names the method that was tried.
  const Case cases[] = {
      {"only MSN offered",
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=MSN] hi", "C: 1 authenticate MSN", "S: + ", "C: (type 1)", challenge,
        "C: (type 3)", "S: 1 OK [CAPABILITY IMAP4rev1] in", "C: 2 logout", "S: 2 OK"},
       true, nsImapAuthMethod::kMsn, {}, "NTLM"},
      {"NTLM refused: MSN is not tried",
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=NTLM AUTH=MSN] hi", "C: 1 authenticate NTLM", "S: + ", "C: (type 1)",
        challenge, "C: (type 3)", "S: 1 NO [AUTHENTICATIONFAILED] no", "WAIT 100"},
       false, nsImapAuthMethod::kNtlm, {5035, 5102}, "MSN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    nsImapConnectionSettings s = LocalSettings(srv.Port(), "n0t-in-clear");
    s.useSecureAuth = true;
    Recorder rec;
    // Gives the client a password for another attempt, so in the refused row it stops for lack of
    // a method and not because the prompt was cancelled.
    rec.answers = {"again"};
    nsImapConnection conn(s, rec);
    ASSERT_EQ(NS_OK, conn.Connect());
    EXPECT_EQ(c.session, conn.EstablishSession());
    EXPECT_EQ(c.method, conn.MethodUsed());
    EXPECT_EQ(c.alerts, rec.alerts);
    // Only the successful row's script has a logout exchange; closing afterwards serves both rows
    // and comes before the wait for the server.
    if (c.session) conn.Logout();
    conn.CloseConnection();
    srv.Wait();
    EXPECT_EQ(std::string::npos, srv.Received().find(c.never)) << srv.Received();
    EXPECT_EQ(std::string::npos, srv.Received().find("n0t-in-clear"));
  }
}

}  // namespace

namespace {

// What a server offers changes with the login: without a CAPABILITY code
// in the completion the client asks again, and the new list replaces the
// one from the greeting.
TEST(ImapCapabilities, AskedAgainAfterALoginWithoutCode) {
  // The completion `1 OK in` carries no CAPABILITY code, so the client has to send command 2 by
  // itself during `EstablishSession`.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi", "C: 1 authenticate plain", "S: + ",
                      "C: AHUAcHc=", "S: 1 OK in", "C: 2 capability",
                      "S: * CAPABILITY IMAP4rev1 NAMESPACE UIDPLUS ACL QUOTA\r\n2 OK", "WAIT 100"});
  nsImapConnectionSettings s = LocalSettings(srv.Port());
  Recorder rec;
  nsImapConnection conn(s, rec);
  ASSERT_EQ(NS_OK, conn.Connect());
  ASSERT_TRUE(conn.EstablishSession());
  // The whole flag word is compared, not single bits: the AUTH=PLAIN flag from the greeting has to
  // be gone, which would not hold if the new list were merely added to the old one.
  EXPECT_EQ(kCapabilityDefined | kIMAP4rev1Capability | kNamespaceCapability | kUidplusCapability | kACLCapability |
                kQuotaCapability,
            conn.Parser().GetCapabilityFlag());
  conn.CloseConnection();
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

}  // namespace
