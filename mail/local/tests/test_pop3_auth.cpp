// Connection and login against the scripted server: every method's bytes,
// the capability route, STLS, refusals and retries.
#include "pop3_test_fakes.h"

#include <fstream>
#include <sstream>

#include "nsBase64.h"
#include "nsTestCerts.h"

using namespace pop3test;

namespace pop3test {
// The macro emits out-of-line AddRef, Release and QueryInterface for FakeSink, so one source file
// per linked program may hold it, and it has to stand in the namespace of the class.
NS_IMPL_ISUPPORTS(FakeSink, nsIPop3Sink)
}

namespace {

// Tail of a run that logs in: STAT reports no messages, so the client has nothing to fetch and
// sends QUIT next. Scripts of successful logins get it through Then().
const std::vector<std::string> kEmptyMailbox = {"C: STAT", "S: +OK 0 0", "C: QUIT", "S: +OK bye"};

// Takes its first list by value and extends that copy, so a shared prefix such as capa below can
// be used for several scripts without growing.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The size goes along with the data, so NUL bytes inside the input are encoded too. Returning
// through a C string loses nothing, as Base64 text holds no NUL.
std::string B64(const std::string& s) {
  nsCString out;
  NS_Base64Encode(nsCString(s.data(), s.size()), out);
  return out.get();
}

class Pop3Auth : public Pop3Test {};

}  // namespace

TEST_F(Pop3Auth, EveryMethodSendsItsBytes) {
  struct Case {
    const char* name;
    // When false, the client is expected to send USER right after the greeting; when true, it asks
    // AUTH and then CAPA first, even if AUTH was refused.
    bool authLogin;
    bool secure;
    std::string user, password;
    std::vector<std::string> script;
  };
  // A multi-line answer is one script item: inner lines are split by CRLF, the lone dot closes the
  // answer, and the last line end is left out as in the other items.
  const std::string capaUser = "S: +OK\r\nUSER\r\n.";
  // Rows stop at the server's answer to the login; the mailbox part is appended in the loop. The
  // PLAIN row needs the explicit length 12 (NUL, 4 for user, NUL, 6 for secret): without it
  // std::string would stop at the leading NUL and encode nothing. In the PLAIN, LOGIN and CRAM-MD5
  // rows CAPA offers USER as well, so they also pin that the AUTH method is preferred.
  std::vector<Case> cases = {
      {"USER/PASS without capability route", false, false, "user", "secret",
       {"S: +OK ready", "C: USER user", "S: +OK", "C: PASS secret", "S: +OK in"}},
      {"USER/PASS after AUTH and CAPA", true, false, "user", "secret",
       {"S: +OK ready", "C: AUTH", "S: -ERR no", "C: CAPA", "S: +OK\r\nUSER\r\nUIDL\r\n.", "C: USER user", "S: +OK",
        "C: PASS secret", "S: +OK in"}},
      {"AUTH PLAIN", true, false, "user", "secret",
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nPLAIN\r\n.", "C: CAPA", capaUser, "C: AUTH PLAIN", "S: + ",
        "C: " + B64(std::string("\0user\0secret", 12)), "S: +OK in"}},
      {"PLAIN answered with a user-name prompt goes on as LOGIN", true, false, "user", "secret",
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nPLAIN\r\n.", "C: CAPA", capaUser, "C: AUTH PLAIN", "S: + VXNlcm5hbWU6",
        "C: " + B64("user"), "S: + UGFzc3dvcmQ6", "C: " + B64("secret"), "S: +OK in"}},
      {"AUTH LOGIN", true, false, "user", "secret",
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nLOGIN\r\n.", "C: CAPA", capaUser, "C: AUTH LOGIN", "S: + VXNlcm5hbWU6",
        "C: " + B64("user"), "S: + UGFzc3dvcmQ6", "C: " + B64("secret"), "S: +OK in"}},
      // RFC 2195's example exchange.
      {"CRAM-MD5", true, true, "tim", "tanstaaftanstaaf",
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nCRAM-MD5\r\n.", "C: CAPA", capaUser, "C: AUTH CRAM-MD5",
        "S: + PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
        "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: +OK in"}},
      // RFC 1939's example digest.
      {"APOP", true, true, "mrose", "tanstaaf",
       {"S: +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "C: AUTH", "S: -ERR", "C: CAPA", capaUser,
        "C: APOP mrose c4c9334bac560ecc979e58001b3e22fb", "S: +OK in"}},
      {"a server that knows neither AUTH nor CAPA still gets USER", true, false, "user", "secret",
       {"S: +OK ready", "C: AUTH", "S: -ERR what", "C: CAPA", "S: -ERR what", "C: USER user", "S: +OK", "C: PASS secret",
        "S: +OK in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sink and context are made anew for each row, because the checks below count stops and alerts
    // and read authenticated; leftovers of an earlier row would make them fail or pass wrongly.
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    cx.passwords = {c.password};
    nsPop3Settings set = BaseSettings(Dir());
    set.authLogin = c.authLogin;
    set.useSecAuth = c.secure;
    set.username = c.user;
    set.capabilityFlags = POP3_INITIAL_CAPABILITIES;
    Outcome o = RunScript(Then(c.script, kEmptyMailbox), set, cx, s);
    EXPECT_TRUE(o.finished);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // lines that differed.
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(NS_OK, cx.stopStatus);
    EXPECT_EQ(1, cx.stops);
    EXPECT_TRUE(s->authenticated);
    EXPECT_FALSE(cx.busy);
    EXPECT_EQ(std::vector<int32_t>{}, cx.alerts);
  }
}

TEST_F(Pop3Auth, NoCredentialInTheClearWhenTLSWasAsked) {
  struct Case {
    const char* name;
    // 0 stays in the clear, 1 tries STLS but goes on without it, 2 gives up without it. The value
    // 3, TLS from the first byte, is covered by SSLOnConnect.
    int32_t socketType;
    bool secure;
    std::vector<std::string> script;
    bool succeeds;
    // Read for failing rows alone; the 0 in the succeeding rows is a filler.
    int32_t alert;
  };
  std::vector<Case> cases = {
      // Without auth_login the run still asks CAPA under STARTTLS.
      {"always STARTTLS, not offered", 2, false,
       {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nUSER\r\n.", "C: QUIT"}, false,
       POP3_STARTTLS_REQUIRED},
      {"always STARTTLS, refused", 2, false,
       {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nSTLS\r\nUSER\r\n.", "C: STLS", "S: -ERR not now"},
       false, POP3_STARTTLS_REQUIRED},
      {"try STARTTLS, not offered: goes on in the clear", 1, false,
       Then({"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nUSER\r\n.", "C: USER user", "S: +OK",
             "C: PASS secret", "S: +OK"},
            kEmptyMailbox),
       true, 0},
      {"try STARTTLS, refused: goes on in the clear without asking again", 1, false,
       Then({"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nSTLS\r\nUSER\r\n.", "C: STLS", "S: -ERR no",
             "C: USER user", "S: +OK", "C: PASS secret", "S: +OK"},
            kEmptyMailbox),
       true, 0},
      {"secure auth with nothing secure offered", 0, true,
       {"S: +OK ready", "C: AUTH", "S: +OK\r\nPLAIN\r\n.", "C: CAPA", "S: +OK\r\nUSER\r\n."}, false, POP3_NO_SECURE_AUTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = BaseSettings(Dir());
    set.socketType = c.socketType;
    set.useSecAuth = c.secure;
    Outcome o = RunScript(c.script, set, cx, s);
    EXPECT_TRUE(o.finished);
    if (c.succeeds) {
      EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
      EXPECT_EQ(NS_OK, cx.stopStatus);
    } else {
      // For failing rows the raw bytes from the client are searched instead of the script
      // comparison. The word USER in the server's CAPA answer does not count here, since received
      // holds the client's side.
      EXPECT_TRUE(NS_FAILED(cx.stopStatus));
      EXPECT_EQ(std::vector<int32_t>{c.alert}, cx.alerts);
      EXPECT_EQ(std::string::npos, o.received.find("PASS"));
      EXPECT_EQ(std::string::npos, o.received.find("USER "));
      EXPECT_EQ(std::string::npos, o.received.find("secret"));
    }
    EXPECT_FALSE(cx.busy);
    EXPECT_EQ(1, cx.stops);
  }
}

TEST_F(Pop3Auth, STLSUpgradesAndAsksAgain) {
  // Stops the test at once: without the trusted CA the good certificate would be refused too, and
  // the two rounds could not be told apart.
  ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  for (bool goodCert : {true, false}) {
    SCOPED_TRACE(goodCert ? "trusted certificate" : "certificate for another host");
    // Both rounds use the same key and differ in the certificate alone, so a failure in the second
    // comes from the host name.
    ScriptedServer::Tls tls{goodCert ? TW_GetTestCerts().serverCert : TW_GetTestCerts().otherHostCert,
                            TW_GetTestCerts().serverKey};
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = BaseSettings(Dir());
    set.socketType = 2;
    // Plain text sent after the go-ahead (a forged AUTH answer offering
    // PLAIN) must not reach the encrypted session.
    std::vector<std::string> script = {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nSTLS\r\n.", "C: STLS",
                                       "S: +OK go\r\n+OK\r\nPLAIN\r\n.", "TLS"};
    // After the handshake the client has to ask AUTH and CAPA afresh. Had the forged lines
    // survived, they would be read as the answer to this second AUTH and offer PLAIN, and the USER
    // login scripted here would not match. With the wrong certificate the script ends at the
    // handshake, as no command may follow.
    if (goodCert)
      script = Then(script, Then({"C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nUSER\r\n.", "C: USER user", "S: +OK",
                                  "C: PASS secret", "S: +OK"},
                                 kEmptyMailbox));
    Outcome o = RunScript(script, set, cx, s, &tls);
    EXPECT_TRUE(o.finished);
    if (goodCert) {
      EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
      EXPECT_EQ(NS_OK, cx.stopStatus);
    } else {
      EXPECT_TRUE(NS_FAILED(cx.stopStatus));
      EXPECT_EQ(std::string::npos, o.received.find("secret"));
      EXPECT_EQ(std::string::npos, o.received.find("USER"));
    }
    EXPECT_FALSE(cx.busy);
  }
}

TEST_F(Pop3Auth, SSLOnConnect) {
  ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  ScriptedServer::Tls tls{TW_GetTestCerts().serverCert, TW_GetTestCerts().serverKey};
  nsPop3Settings set = BaseSettings(Dir());
  set.socketType = 3;
  // TLS stands before the greeting here, where the STLS script has it after the go-ahead. No STLS,
  // AUTH or CAPA is expected on this route.
  Outcome o = RunScript(Then({"TLS", "S: +OK ready", "C: USER user", "S: +OK", "C: PASS secret", "S: +OK"}, kEmptyMailbox), set,
                  ctx, sink, &tls);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
}

TEST_F(Pop3Auth, RefusedGreetingEndsBeforeAnyCredential) {
  nsPop3Settings set = BaseSettings(Dir());
  // The wait leaves the client time to send something after the refusal; received must still be
  // empty, and the password prompt must not have come up either.
  Outcome o = RunScript({"S: -ERR [SYS/TEMP] too busy", "WAIT 300"}, set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(std::vector<int32_t>{POP3_GREETING_REFUSED}, ctx.alerts);
  EXPECT_EQ("", o.received);
  EXPECT_TRUE(ctx.prompts.empty());
  EXPECT_FALSE(ctx.busy);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
}

TEST_F(Pop3Auth, ResponseCodesDecideRetries) {
  // Shared opening of both blocks. RESP-CODES is announced in it, so the bracketed codes in the
  // later -ERR answers carry meaning for the client.
  const std::vector<std::string> capa = {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA", "S: +OK\r\nRESP-CODES\r\nUSER\r\n."};
  {
    SCOPED_TRACE("[IN-USE]: no retry, the code is cut from the text");
    FakeContext cx;
    nsRefPtr<FakeSink> s = new FakeSink();
    nsPop3Settings set = BaseSettings(Dir());
    set.authLogin = true;
    // A busy mailbox says nothing about the password, so one prompt and one alert are expected,
    // and the script has no second USER. The alert shows "locked by another", without -ERR and the
    // bracketed code.
    Outcome o = RunScript(Then(capa, {"C: USER user", "S: +OK", "C: PASS secret", "S: -ERR [IN-USE] locked by another",
                                "WAIT 300"}),
                    set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(std::vector<int32_t>{POP3_PASSWORD_FAILURE}, cx.alerts);
    EXPECT_EQ(std::vector<std::string>{"locked by another"}, cx.alertTexts);
    EXPECT_EQ(std::vector<int32_t>{POP3_ENTER_PASSWORD_PROMPT}, cx.prompts);
  }
  {
    SCOPED_TRACE("[AUTH]: prompt again on the same connection");
    FakeContext cx;
    // Handed out in order, one per prompt: the first is refused, the second ends the retry.
    cx.passwords = {"wrong", "right"};
    nsRefPtr<FakeSink> s = new FakeSink();
    nsPop3Settings set = BaseSettings(Dir());
    set.authLogin = true;
    // There is no second greeting, which is what shows that the connection is kept. Before the new
    // USER the client repeats CAPA, but not AUTH.
    Outcome o = RunScript(Then(Then(capa, {"C: USER user", "S: +OK", "C: PASS wrong", "S: -ERR [AUTH] bad password", "C: CAPA",
                                     "S: +OK\r\nRESP-CODES\r\nUSER\r\n.", "C: USER user", "S: +OK", "C: PASS right",
                                     "S: +OK"}),
                         kEmptyMailbox),
                    set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    // The second prompt has to be the one that tells the user the earlier password was invalid.
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<int32_t>{POP3_ENTER_PASSWORD_PROMPT, POP3_PREVIOUSLY_ENTERED_PASSWORD_INVALID}), cx.prompts);
    EXPECT_EQ(NS_OK, cx.stopStatus);
    EXPECT_TRUE(s->authenticated);
  }
}

// Each refusal costs one prompt and one alert, hence six of both. A seventh attempt would find no
// matching line in the script, which ends in a wait.
TEST_F(Pop3Auth, SixWrongPasswordsEndTheRun) {
  std::vector<std::string> script = {"S: +OK ready"};
  for (int i = 0; i < 6; i++)
    script = Then(script, {"C: USER user", "S: +OK", "C: PASS secret", "S: -ERR no"});
  script.push_back("WAIT 300");
  nsPop3Settings set = BaseSettings(Dir());
  // With the fallback off, the same USER and PASS pair is repeated in each round, as the script
  // expects.
  set.logonFallback = false;
  Outcome o = RunScript(script, set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(6u, ctx.prompts.size());
  EXPECT_EQ(6u, ctx.alerts.size());
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  EXPECT_FALSE(ctx.busy);
}

TEST_F(Pop3Auth, CancelledPromptSendsNothing) {
  // With no password to hand out, the prompt counts as cancelled. Received stays empty, so the
  // prompt has to come before USER, not between USER and PASS.
  ctx.passwords.clear();
  nsPop3Settings set = BaseSettings(Dir());
  Outcome o = RunScript({"S: +OK ready", "WAIT 300"}, set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ("", o.received);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
}

TEST_F(Pop3Auth, OverlongCredentialIsNotSentCut) {
  // The user name still goes out normally. The 10000-character password must not be sent even in
  // part, so PASS may not appear, and the user gets the password failure alert.
  ctx.passwords = {std::string(10000, 'p')};
  nsPop3Settings set = BaseSettings(Dir());
  Outcome o = RunScript({"S: +OK ready", "C: USER user", "S: +OK", "WAIT 300"}, set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(std::string::npos, o.received.find("PASS"));
  EXPECT_EQ(std::vector<int32_t>{POP3_PASSWORD_FAILURE}, ctx.alerts);
}

TEST_F(Pop3Auth, ApopTimestampIsTheLastBracketedTextWithAnAt) {
  // Of the three bracketed texts, <x> and <nope> have no @, so the middle one wins although it is
  // not the last. The other two inputs give an empty string: one has no @ between its brackets,
  // the other never closes its bracket.
  EXPECT_EQ("<1.2@h>", nsPop3Protocol::FindApopTimestamp("+OK <x> ready <1.2@h> <nope>"));
  EXPECT_EQ("", nsPop3Protocol::FindApopTimestamp("+OK <no at sign> ready"));
  EXPECT_EQ("", nsPop3Protocol::FindApopTimestamp("+OK <a@b"));
}

TEST_F(Pop3Auth, SilentServerTimesOut) {
  nsPop3Settings set = BaseSettings(Dir());
  set.timeoutSeconds = 1;
  // The three limits have to keep their order: the client gives up after 1 second, the server
  // stays silent for 4000 and the run may last 8000. The client's own timeout thus ends the run.
  Outcome o = RunScript({"S: +OK ready", "C: USER user", "WAIT 4000"}, set, ctx, sink, nullptr, 8000);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, ctx.stopStatus);
  EXPECT_FALSE(ctx.busy);
}

// The login table again in a child with the "POP3" log on: the exchange
// is logged, no secret is.
TEST_F(Pop3Auth, NoSecretInTheLog) {
  // The child inherits this variable. The filter already leaves this test out, and the guard stops
  // endless nesting should the filter ever be widened.
  if (getenv("TW_POP3_LOG_CHILD")) GTEST_SKIP() << "inside the child";
  std::string log = Dir() + "/pop3.log";
  // NSPR takes its log settings from the environment at startup, hence a new process. getpid() is
  // evaluated here, so the path names this test program; /proc/self would name the shell that
  // system() starts.
  std::string cmd = "TW_POP3_LOG_CHILD=1 NSPR_LOG_MODULES=POP3:5 NSPR_LOG_FILE='" + log +
                    "' /proc/" + std::to_string(getpid()) +
                    "/exe --gtest_filter=Pop3Auth.EveryMethodSendsItsBytes > /dev/null 2>&1";
  // Zero also means that the login table passed in the child, so the log below covers complete
  // exchanges.
  ASSERT_EQ(0, system(cmd.c_str()));
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // These two finds prove that the exchange was logged. Without them the searches for secrets
  // would pass on an empty or absent file.
  EXPECT_NE(std::string::npos, text.find("SEND: CAPA"));
  EXPECT_NE(std::string::npos, text.find("Logging suppressed for this command"));
  // Covers the forms in which the table's rows send credentials: plain, Base64 and digest.
  // "tanstaaf" also matches the longer CRAM-MD5 password, and the CRAM-MD5 answer is given by its
  // beginning, so a shortened log line is caught as well.
  for (std::string secret : {std::string("secret"), std::string("tanstaaf"), B64("secret"), B64(std::string("\0user\0secret", 12)),
                             std::string("dGltIGI5MTNhNjAy"), std::string("c4c9334bac560ecc979e58001b3e22fb"), B64("user")})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}
