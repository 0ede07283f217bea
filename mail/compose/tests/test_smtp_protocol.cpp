// The SMTP state machine against scripted loopback servers: the dialogue
// byte for byte, every reply class at every step, authentication choice
// and fallback, DSN and SIZE, STARTTLS, and hostile replies.
#include <gtest/gtest.h>

#include "SmtpTestUtils.h"
#include "nsBase64.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIWeakReference.h"
#include "nsScriptedServer.h"
#include "nsSecurityErrors.h"
#include "nsTestCerts.h"

using namespace smtptest;

namespace {

using Script = std::vector<std::string>;

// Pieces are appended in the order given, so the argument order is the order of the dialogue. An
// empty Script adds nothing.
Script Join(std::initializer_list<Script> aParts) {
  Script out;
  for (const Script& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The greeting piece ends with the client's EHLO, so whatever is joined after it has to begin with
// the server's answer: an Ehlo() reply, an error reply, or a hang-up.
const Script kGreet = {"S: 220 mx.test ESMTP", "C: EHLO client.test"};
// The whole multi-line reply is one script entry with its line ends inside. Extension lines carry
// the hyphen form and a fixed HELP line closes the reply, so an empty list still gives a
// well-formed answer. Ehlo({"DSN"}) yields "S: 250-mx.test", "250-DSN" and "250 HELP", separated
// by CRLF.
Script Ehlo(std::initializer_list<std::string> aExt) {
  Script s;
  std::string reply = "S: 250-mx.test";
  for (const std::string& e : aExt) reply += "\r\n250-" + e;
  reply += "\r\n250 HELP";
  s.push_back(reply);
  return s;
}
// MAIL FROM is written here without parameters, so this piece fits only after an EHLO reply that
// offers neither SIZE nor DSN. Tests that offer one of those spell out their own envelope.
const Script kEnvelope = {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 250 ok", "C: DATA", "S: 354 go"};
// The first three client lines are the message Send uses when a test sets none. The lone dot ends
// the data, and QUIT follows the reply to it.
const Script kBody = {"C: Subject: hi", "C: ", "C: body", "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"};

// Wait comes first, so the mismatches are read after the script has run to its end. Comparing with
// an empty vector instead of a count makes a failure print the lines that differed.
void ExpectClean(ScriptedServer& aSrv) {
  EXPECT_TRUE(aSrv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, aSrv.Mismatches());
}

}  // namespace

namespace {
// Records the status strings a run shows, in order, and answers every other feedback call with
// NS_OK. It supports weak references, so it also works for a holder that does not keep it alive.
class StatusLog final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> shown;
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    // The text is copied into a std::string before the converted temporary goes away, and as UTF-8
    // it can be compared with plain literals.
    shown.push_back(NS_ConvertUTF16toUTF8(aStatus).get());
    return NS_OK;
  }
  NS_IMETHOD StartMeteors() override { return NS_OK; }
  NS_IMETHOD StopMeteors() override { return NS_OK; }
  NS_IMETHOD ShowProgress(int32_t) override { return NS_OK; }
  NS_IMETHOD SetStatusString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }
 private:
  // Objects of this class are reference counted and deleted by Release. The private destructor
  // stops a test from putting one on the stack.
  ~StatusLog() = default;
};
// nsISupportsWeakReference has to be listed as well as inherited. Without it QueryInterface would
// not find the interface, and asking for a weak reference would fail.
NS_IMPL_ISUPPORTS(StatusLog, nsIMsgStatusFeedback, nsISupportsWeakReference)
}  // namespace

TEST(SmtpProtocol, DeliversWithoutAuthentication) {
  ScriptedServer srv(Join({kGreet, Ehlo({"8BITMIME"}), kEnvelope, kBody}));
  Send send;
  // This turns authentication off. With Send's default setting an EHLO reply without AUTH ends the
  // run, as the first case of NoUsableMechanismEndsWithItsReason shows.
  send.server->authMethod = 0;
  // The local reference keeps the log alive until the checks below, whatever kind of reference the
  // URL holds.
  nsRefPtr<StatusLog> status = new StatusLog();
  send.url->SetStatusFeedback(status);
  ASSERT_TRUE(send.Run(srv.Port()));
  // An ASSERT, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(status->shown.empty());
  EXPECT_NE(std::string::npos, status->shown.front().find("Sending message"));
  EXPECT_EQ("Message sent.", status->shown.back());
  EXPECT_TRUE(send.listener->started);
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
  EXPECT_TRUE(send.prompt->alerts.empty());
}

// A mailbox gets one RCPT, in the order of first mention, and DATA waits for the last answer.
// Reply 251 counts as acceptance just as 250 does. The four entries below become three commands:
// the comma inside the quoted display name does not split the entry, and the repeated first
// mailbox is dropped.
TEST(SmtpProtocol, ThreeRecipientsThenOneData) {
  ScriptedServer srv(Join({kGreet, Ehlo({}),
                           {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<a@x.test>", "S: 250 ok",
                            "C: RCPT TO:<b@x.test>", "S: 251 forwarded", "C: RCPT TO:<c@x.test>", "S: 250 ok",
                            "C: DATA", "S: 354 go"},
                           kBody}));
  Send send;
  send.server->authMethod = 0;
  // Duplicates and display names collapse into mailboxes.
  send.recipients = "A <a@x.test>, b@x.test, \"C, the third\" <c@x.test>, a@x.test";
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
}

TEST(SmtpProtocol, DotStuffingAndMissingFinalLineEnd) {
  ScriptedServer srv(Join({kGreet, Ehlo({}), kEnvelope,
                           {"C: ..leading dot", "C: bare lf", "C: ...", "C: last line", "C: .", "S: 250 ok",
                            "C: QUIT", "S: 221 bye"}}));
  Send send;
  send.server->authMethod = 0;
  send.message = ".leading dot\nbare lf\r\n..\r\nlast line";
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
}

// A bare CR ends a line: "\r.\r\n" inside the text must not reach the
// server as an end of data.
TEST(SmtpProtocol, BareCarriageReturnEndsALineAndItsDotIsDoubled) {
  ScriptedServer srv(Join({kGreet, Ehlo({}), kEnvelope,
                           {"C: Subject: cr", "C: ", "C: one", "C: ..", "C: MAIL FROM:<x@y>", "C: two", "C: .",
                            "S: 250 ok", "C: QUIT", "S: 221 bye"}}));
  Send send;
  send.server->authMethod = 0;
  // Traced through: "one" ends at its bare CR, the dot then stands at the start of a line and
  // becomes "..", and the MAIL FROM text stays a line of the message. The CR after "two" is
  // completed to one line end, so no blank line appears before the closing dot.
  send.message = "Subject: cr\r\n\r\none\r.\r\nMAIL FROM:<x@y>\rtwo\r";
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
  // The script compares lines; this looks at the raw bytes and shows that the sequence from the
  // message did not go out unchanged.
  EXPECT_EQ(std::string::npos, srv.Received().find("\r.\r\nMAIL"));
}

// Which mechanism a server's offer and the settings lead to.
struct AuthCase {
  const char* name;
  // One extension line of the EHLO reply, without its "250-" prefix.
  std::string offer;
  bool useSecAuth;
  Script dialogue;  // from the AUTH command to its success
};

// The order of names in the offer does not decide: with useSecAuth set, CRAM-MD5 is taken although
// it stands last. Without it PLAIN goes before LOGIN. Names are matched as whole words and without
// regard to case, so "PLAIN-CLIENTTOKEN" does not count as PLAIN, while "auth plain" does.
TEST(SmtpProtocol, MechanismsTheirLinesAndOrder) {
  const AuthCase kCases[] = {
      {"plain", "AUTH PLAIN LOGIN", false, {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 235 ok"}},
      {"login only", "AUTH LOGIN", false,
       {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok"}},
      {"old style AUTH=", "AUTH=LOGIN", false,
       {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok"}},
      // RFC 2195's challenge; the answer computed apart with Python's hmac.
      {"cram-md5 first", "AUTH LOGIN PLAIN CRAM-MD5", true,
       {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5jb20+",
        "C: dGltIGRhODU2OGVkMmRiNGRiZmFlZWMxY2M1MmJkMjY5Y2Nm", "S: 235 ok"}},
      {"substring is no offer", "AUTH PLAIN-CLIENTTOKEN LOGIN", false,
       {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok"}},
      {"lower case offer", "auth plain", false, {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 235 ok"}},
  };
  for (const AuthCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The AUTH exchange sits between the EHLO reply and the envelope, so a MAIL FROM sent before
    // the 235 shows up as a mismatch.
    ScriptedServer srv(Join({kGreet, Ehlo({c.offer}), c.dialogue, kEnvelope, kBody}));
    Send send;
    send.server->useSecAuth = c.useSecAuth;
    // The scripted CRAM-MD5 answer is a digest over the challenge, keyed with the password and
    // sent with the user name, so it holds for this one pair of credentials. The case is found by
    // its name; renaming it in the table without changing this line would leave the default
    // credentials in place and break the match.
    if (std::string(c.name) == "cram-md5 first") {
      send.server->user = nsCString("tim");
      send.server->password = nsCString("tanstaaftanstaaf");
    }
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_OK, send.listener->exitCode);
    ExpectClean(srv);
  }
}

// Offers the settings cannot use end before any AUTH is sent.
struct ChoiceCase {
  const char* name;
  // Extension lines of the EHLO reply. An empty list means that AUTH is not offered at all.
  std::vector<std::string> ext;
  bool useSecAuth;
  // Compared with the error shown to the user, not with the code the listener gets.
  nsresult expected;
};

// Three outcomes are kept apart: no AUTH line at all, secure methods wanted but only PLAIN and
// LOGIN offered, and plain methods wanted but only CRAM-MD5 or unknown names offered. In each the
// client still says QUIT.
TEST(SmtpProtocol, NoUsableMechanismEndsWithItsReason) {
  const ChoiceCase kCases[] = {
      {"no AUTH at all", {}, false, NS_ERROR_SMTP_AUTH_NOT_SUPPORTED},
      {"secure asked, only plain offered", {"AUTH PLAIN LOGIN"}, true, NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_SECURE},
      {"insecure asked, only CRAM-MD5 offered", {"AUTH CRAM-MD5"}, false, NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_INSECURE},
      {"unknown mechanisms only", {"AUTH XOAUTH2 PLAIN-CLIENTTOKEN"}, false,
       NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_INSECURE},
  };
  for (const ChoiceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Join({kGreet, Ehlo(std::initializer_list<std::string>()), {"C: QUIT", "S: 221 bye"}}));
    Script script = Join({kGreet});
    std::string reply = "S: 250-mx.test";
    // The same layout that Ehlo() builds, put together here because a vector cannot be passed as
    // an initializer_list.
    for (const std::string& e : c.ext) reply += "\r\n250-" + e;
    reply += "\r\n250 HELP";
    script.push_back(reply);
    script.push_back("C: QUIT");
    script.push_back("S: 221 bye");
    ScriptedServer real(script);
    Send send;
    send.server->useSecAuth = c.useSecAuth;
    ASSERT_TRUE(send.Run(real.Port()));
    EXPECT_EQ(c.expected, send.Shown());
    ExpectClean(real);
    // Received() holds the client's side of the dialogue, so the AUTH in the server's own offer
    // does not trip this check.
    EXPECT_EQ(std::string::npos, real.Received().find("AUTH"));
  }
}

// With trySecAuth set, the offer itself settles the question. CRAM-MD5 is among the mechanisms, so
// it is used, useSecAuth is switched on and trySecAuth is switched off.
TEST(SmtpProtocol, TrySecAuthRecordsWhatTheServerOffers) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH CRAM-MD5 PLAIN"}),
                           {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5jb20+",
                            "C: dGltIGRhODU2OGVkMmRiNGRiZmFlZWMxY2M1MmJkMjY5Y2Nm", "S: 235 ok"},
                           kEnvelope, kBody}));
  Send send;
  send.server->trySecAuth = PR_TRUE;
  send.server->user = nsCString("tim");
  send.server->password = nsCString("tanstaaftanstaaf");
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
  // The whole list is compared, so an extra write, or the same two in the other order, fails too.
  EXPECT_EQ((std::vector<std::string>{"useSecAuth=1", "trySecAuth=0"}), send.server->writes);
}

// One wrong reply at each step; the user sees the step's error and the
// server gets QUIT.
struct StepCase {
  const char* name;
  Script script;
  // The error in the alert. The listener gets NS_ERROR_BUT_DONT_SHOW_ALERT in all of these cases.
  nsresult shown;
};

// The scripts run up to QUIT and its answer, so ExpectClean also proves that the client sends
// nothing between the bad reply and QUIT.
TEST(SmtpProtocol, ErrorAtEveryStep) {
  // Offering SIZE makes the client add the message size to MAIL FROM. The default message counts
  // 13 bytes for "Subject: hi" with its line end, 2 for the blank line and 6 for "body", which
  // gives the SIZE=21 in the scripts. With SIZE offered, 452 and 552 also get errors of their own
  // instead of the general one for the command.
  const Script kNoAuthEhlo = Ehlo({"SIZE 100000"});
  const StepCase kCases[] = {
      {"greeting 554", {"S: 554 go away", "C: QUIT", "S: 221 bye"}, NS_ERROR_SMTP_GREETING},
      {"greeting 421", {"S: 421 too busy", "C: QUIT", "S: 221 bye"}, NS_ERROR_SMTP_GREETING},
      {"DATA 451", Join({kGreet, Ehlo({}),
                         {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 250 ok", "C: DATA", "S: 451 later", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_DATA_COMMAND},
      {"DATA 554", Join({kGreet, Ehlo({}),
                         {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 250 ok", "C: DATA", "S: 554 no", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_DATA_COMMAND},
      {"EHLO 421", Join({kGreet, {"S: 421 busy", "C: QUIT", "S: 221 bye"}}), NS_ERROR_SMTP_SERVER_ERROR},
      {"MAIL FROM 550", Join({kGreet, kNoAuthEhlo,
                              {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 550 no", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_FROM_COMMAND},
      {"MAIL FROM 452 with SIZE", Join({kGreet, kNoAuthEhlo,
                              {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 452 full", "C: QUIT", "S: 221"}}),
       NS_ERROR_SMTP_TOO_MANY_RECIPIENTS},
      {"MAIL FROM 552 with SIZE", Join({kGreet, kNoAuthEhlo,
                              {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 552 quota", "C: QUIT", "S: 221"}}),
       NS_ERROR_SMTP_QUOTA_EXCEEDED},
      {"RCPT 550", Join({kGreet, kNoAuthEhlo,
                         {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 550 unknown user", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_RCPT_COMMAND},
      {"RCPT 452 with SIZE", Join({kGreet, kNoAuthEhlo,
                         {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 452 too many", "C: QUIT", "S: 221"}}),
       NS_ERROR_SMTP_TOO_MANY_RECIPIENTS},
      {"DATA 250 is not 354", Join({kGreet, Ehlo({}),
                         {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 250 ok", "C: DATA", "S: 250 what", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_DATA_COMMAND},
      {"message 554", Join({kGreet, Ehlo({}), kEnvelope,
                            {"C: Subject: hi", "C: ", "C: body", "C: .", "S: 554 rejected", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_MESSAGE},
      {"message 451", Join({kGreet, Ehlo({}), kEnvelope,
                            {"C: Subject: hi", "C: ", "C: body", "C: .", "S: 451 later", "C: QUIT", "S: 221"}}),
       NS_ERROR_SENDING_MESSAGE},
  };
  for (const StepCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    Send send;
    send.server->authMethod = 0;
    ASSERT_TRUE(send.Run(srv.Port()));
    // The alert has already been shown by the time the listener is told. This code keeps a caller
    // from showing a second one.
    EXPECT_EQ(NS_ERROR_BUT_DONT_SHOW_ALERT, send.listener->exitCode);
    EXPECT_EQ(c.shown, send.Shown());
    // Exactly one alert: a failure is neither silent nor reported twice, for instance once for the
    // reply and again when the connection closes.
    ASSERT_EQ(1u, send.prompt->alerts.size());
    ExpectClean(srv);
  }
}

TEST(SmtpProtocol, RecipientErrorNamesTheAddressAndTheReply) {
  ScriptedServer srv(Join({kGreet, Ehlo({}),
                           {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                            "S: 550 5.1.1 no such user", "C: QUIT", "S: 221"}}));
  Send send;
  send.server->authMethod = 0;
  ASSERT_TRUE(send.Run(srv.Port()));
  // An ASSERT, because the next lines index the first alert.
  ASSERT_EQ(1u, send.prompt->alerts.size());
  EXPECT_NE(std::string::npos, send.prompt->alerts[0].find("rcpt@example.net"));
  EXPECT_NE(std::string::npos, send.prompt->alerts[0].find("5.1.1 no such user"));
}

// A server that does not know EHLO is asked again with HELO on the same connection. HELO brings no
// extensions, so the envelope goes out without parameters.
TEST(SmtpProtocol, HeloWhenEhloIsUnknown) {
  ScriptedServer srv(Join({kGreet, {"S: 502 what", "C: HELO client.test", "S: 250 hi"}, kEnvelope, kBody}));
  Send send;
  send.server->authMethod = 0;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
}

// Send has authentication on by default, and HELO has no way to offer it. Falling back would mean
// sending without the login that was asked for, so the run ends instead.
TEST(SmtpProtocol, EhloUnknownWithAuthenticationEnds) {
  ScriptedServer srv(Join({kGreet, {"S: 500 what", "C: QUIT", "S: 221"}}));
  Send send;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_SMTP_AUTH_NOT_SUPPORTED, send.Shown());
  ExpectClean(srv);
  // "EHLO" does not contain "HELO", so the client's first command cannot trip this.
  EXPECT_EQ(std::string::npos, srv.Received().find("HELO"));
}

TEST(SmtpProtocol, SizeLimitAndItsUnreadableForms) {
  // The limit on the last line of a multi-line reply.
  {
    // Ehlo() closes its replies with HELP, so this one is written out to put SIZE on the closing
    // line, where a space follows the code instead of a hyphen.
    ScriptedServer srv(Join({kGreet, {"S: 250-mx.test\r\n250-PIPELINING\r\n250 SIZE 1000", "C: QUIT", "S: 221"}}));
    Send send;
    send.server->authMethod = 0;
    // 2,000 bytes against a limit of 1,000: the run has to stop before MAIL FROM, and the alert
    // has to name the limit.
    send.message = std::string(2000, 'x');
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_ERROR_SMTP_MESSAGE_TOO_BIG, send.Shown());
    ASSERT_EQ(1u, send.prompt->alerts.size());
    EXPECT_NE(std::string::npos, send.prompt->alerts[0].find("1000"));
    ExpectClean(srv);
    EXPECT_EQ(std::string::npos, srv.Received().find("MAIL FROM"));
  }
  // No number, a number past 64 bits, and one past 32 bits: no limit for
  // the first two, a real one for the third.
  for (const char* size : {"SIZE", "SIZE 99999999999999999999", "SIZE 12345678901234", "SIZE 12x"}) {
    // "SIZE 12x" shows that a number with trailing text is not read halfway: taken as 12, it would
    // refuse the 21-byte message. In all four forms the keyword itself still counts as an offer,
    // so SIZE=21 is sent.
    SCOPED_TRACE(size);
    ScriptedServer srv(Join({kGreet, Ehlo({size}),
                             {"C: MAIL FROM:<sender@example.org> SIZE=21", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                              "S: 250 ok", "C: DATA", "S: 354 go"},
                             kBody}));
    Send send;
    send.server->authMethod = 0;
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_OK, send.listener->exitCode);
    ExpectClean(srv);
  }
}

struct DsnCase {
  const char* name;
  // Preferences for this case, set on top of all four being false.
  std::vector<std::pair<const char*, bool>> prefs;
  bool offered;
  std::string recipient;
  // The full expected line with its "C: " prefix.
  std::string rcptLine;
};

TEST(SmtpProtocol, DeliveryStatusNotifications) {
  const std::string longLocal(250, '+');
  // ORCPT carries the address in xtext, where "+" becomes "+2B" and "=" becomes "+3D", so the
  // local part "a+b=c" turns into "a+2Bb+3Dc". The address in RCPT TO itself stays as it was.
  // NEVER overrides the other choices, and without any choice neither NOTIFY nor ORCPT is sent.
  const DsnCase kCases[] = {
      {"success and failure", {{"mail.dsn.request_on_success_on", true}, {"mail.dsn.request_on_failure_on", true}},
       true, "a+b=c@x.test", "C: RCPT TO:<a+b=c@x.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;a+2Bb+3Dc@x.test"},
      {"all three", {{"mail.dsn.request_on_success_on", true}, {"mail.dsn.request_on_failure_on", true},
                     {"mail.dsn.request_on_delay_on", true}},
       true, "r@x.test", "C: RCPT TO:<r@x.test> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;r@x.test"},
      {"never wins", {{"mail.dsn.request_never_on", true}, {"mail.dsn.request_on_success_on", true}}, true,
       "r@x.test", "C: RCPT TO:<r@x.test> NOTIFY=NEVER ORCPT=rfc822;r@x.test"},
      {"not offered", {{"mail.dsn.request_on_success_on", true}}, false, "r@x.test", "C: RCPT TO:<r@x.test>"},
      {"nothing asked", {}, true, "r@x.test", "C: RCPT TO:<r@x.test>"},
      // 250 "+" become 750 characters of xtext: left out, never cut.
      {"long ORCPT left out", {{"mail.dsn.request_on_failure_on", true}}, true, "\"" + longLocal + "\"@x.test",
       "C: RCPT TO:<\"" + longLocal + "\"@x.test> NOTIFY=FAILURE"},
  };
  for (const DsnCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Preferences outlast a case, so all four are put to false first. Otherwise the success flag
    // of one case would still be on in the next.
    for (const char* p : {"mail.dsn.request_on_success_on", "mail.dsn.request_on_failure_on",
                          "mail.dsn.request_on_delay_on", "mail.dsn.request_never_on"})
      SetBoolPref(p, false);
    for (auto& [name, value] : c.prefs) SetBoolPref(name, value);
    // Only the start of the line can be predicted. RET and ENVID go out whenever DSN is asked for
    // and offered, even in the "nothing asked" case, where RCPT carries no parameters.
    std::string mailFrom = c.offered ? "C: MAIL FROM:<sender@example.org> RET=HDRS ENVID=" : "C: MAIL FROM:<sender@example.org>";
    ScriptedServer srv(Join({kGreet, Ehlo({c.offered ? "DSN" : "8BITMIME"}),
                             {"C: MAIL-FROM-PLACEHOLDER", "S: 250 ok", "C: " + c.rcptLine.substr(3), "S: 250 ok",
                              "C: DATA", "S: 354 go"},
                             kBody}));
    Send send;
    send.server->authMethod = 0;
    send.requestDSN = true;
    send.recipients = c.recipient;
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_OK, send.listener->exitCode);
    srv.Wait();
    // Every line but MAIL FROM (whose ENVID is new each time) as scripted.
    std::vector<std::string> mismatches = srv.Mismatches();
    // The placeholder can never match, so one mismatch is expected and it has to be that line. A
    // second one would mean that another line went wrong.
    ASSERT_EQ(1u, mismatches.size());
    EXPECT_NE(std::string::npos, mismatches[0].find("MAIL-FROM-PLACEHOLDER"));
    std::string received = srv.Received();
    std::string firstMail = received.substr(received.find("MAIL FROM"));
    // Cut at the first line end, so the checks below look at MAIL FROM and not at later commands.
    firstMail = firstMail.substr(0, firstMail.find("\r\n"));
    // substr(3) drops the "C: " prefix, and position 0 means that the line begins with the
    // expected text.
    EXPECT_EQ(0u, firstMail.find(mailFrom.substr(3))) << firstMail;
    if (c.offered) {
      EXPECT_NE(std::string::npos, firstMail.find("@example.org>")) << firstMail;
    }
  }
  // The values set above would outlive this test, so they are cleared for the ones that follow.
  for (const char* p : {"mail.dsn.request_on_success_on", "mail.dsn.request_on_failure_on",
                        "mail.dsn.request_on_delay_on", "mail.dsn.request_never_on"})
    ClearPref(p);
}

// What the server does wrong, and what the URL ends with.
struct FaultCase {
  const char* name;
  Script script;
  nsresult exit;  // the listener's code
};

// A dropped connection never counts as success, not even after the final dot: without the 250
// nobody knows whether the message was taken. A plain hang-up and a reset keep separate codes. The
// two oversized replies end with the code for an alert already shown, while a continuation line
// whose code differs from the first is reported as a bad reply.
TEST(SmtpProtocol, HostileAndBrokenServersEndTheUrl) {
  const FaultCase kCases[] = {
      {"hang-up before the greeting", {"X"}, NS_ERROR_NET_INTERRUPT},
      {"hang-up after EHLO", Join({kGreet, {"X"}}), NS_ERROR_NET_INTERRUPT},
      {"hang-up after MAIL FROM", Join({kGreet, Ehlo({}), {"C: MAIL FROM:<sender@example.org>", "X"}}),
       NS_ERROR_NET_INTERRUPT},
      {"hang-up after DATA", Join({kGreet, Ehlo({}),
                                   {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                                    "S: 250 ok", "C: DATA", "X"}}),
       NS_ERROR_NET_INTERRUPT},
      {"hang-up after the final dot", Join({kGreet, Ehlo({}), kEnvelope,
                                            {"C: Subject: hi", "C: ", "C: body", "C: .", "X"}}),
       NS_ERROR_NET_INTERRUPT},
      {"reset mid-dialogue", Join({kGreet, Ehlo({}), {"RST"}}), NS_ERROR_NET_RESET},
      {"continuation changes its code", {"S: 220-hello\r\n221 other"}, NS_ERROR_SMTP_BAD_REPLY},
      {"continuation that never closes", {"S: 220-hello", "SEND 1100000"}, NS_ERROR_BUT_DONT_SHOW_ALERT},
      {"ten-megabyte line", {"P: 220 ", "SEND 10000000"}, NS_ERROR_BUT_DONT_SHOW_ALERT},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    Send send;
    send.server->authMethod = 0;
    ASSERT_TRUE(send.Run(srv.Port(), 20000));
    EXPECT_EQ(c.exit, send.listener->exitCode);
    srv.Wait();
  }
}

// An acceptance that comes before the message was all sent is no success
// (the server cannot have it whole), and no QUIT goes into the message.
TEST(SmtpProtocol, AcceptanceBeforeTheMessageEndedIsNoSuccess) {
  ScriptedServer srv(Join({kGreet, Ehlo({}),
                           {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                            "S: 250 ok", "C: DATA", "S: 354 go\r\n250 queued already", "READ 100000"}}));
  Send send;
  send.server->authMethod = 0;
  std::string line(78, 'x');
  // Each line is 78 characters plus CRLF, 80 bytes, so the message has 160,000 bytes. The early
  // 250 travels right behind the 354, and so arrives while the message is still being sent.
  for (int i = 0; i < 2000; i++) send.message += line + "\r\n";
  ASSERT_TRUE(send.Run(srv.Port(), 20000));
  EXPECT_EQ(NS_ERROR_SMTP_BAD_REPLY, send.listener->exitCode);
  srv.Wait();
  EXPECT_EQ(std::string::npos, srv.Received().find("QUIT"));
}

// A 220 in the middle of the dialogue is an answer, not a new greeting:
// the recipients already offered are not offered again (nor read past).
TEST(SmtpProtocol, LaterTwoTwentyIsNoNewGreeting) {
  ScriptedServer srv(Join({kGreet, Ehlo({}),
                           {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                            "S: 250 ok", "C: DATA", "S: 220 hello again", "C: QUIT", "S: 221 bye"}}));
  Send send;
  send.server->authMethod = 0;
  ASSERT_TRUE(send.Run(srv.Port()));
  // The 220 comes where 354 is expected, so it is a refusal of DATA like any other wrong code.
  EXPECT_TRUE(NS_FAILED(send.listener->exitCode));
  ExpectClean(srv);
  std::string r = srv.Received();
  // The same position from both ends means that EHLO occurs once. A client that took the 220 for a
  // greeting would have sent it again.
  EXPECT_EQ(r.find("EHLO"), r.rfind("EHLO"));
}

TEST(SmtpProtocol, HangUpWhileTheBodyIsSentIsNoSuccess) {
  ScriptedServer srv(Join({kGreet, Ehlo({}), kEnvelope, {"READ 100000", "RST"}}));
  Send send;
  send.server->authMethod = 0;
  std::string line(78, 'x');
  // The server reads 100,000 bytes and then resets, so the greater part of the message is still
  // unsent at that moment.
  for (int i = 0; i < 100000; i++) send.message += line + "\r\n";  // about 8 MB
  ASSERT_TRUE(send.Run(srv.Port(), 20000));
  EXPECT_TRUE(NS_FAILED(send.listener->exitCode));
  // The listener has to get the network error itself, not the code that stands for an alert
  // already shown.
  EXPECT_NE(NS_ERROR_BUT_DONT_SHOW_ALERT, send.listener->exitCode);
}

// A reply is bounded at 1,000 lines and 1 MiB: past either the run ends at
// once (no QUIT into a dialogue that is lost) with an alert naming the
// server and the bound; a reply at the bound is read.
TEST(SmtpProtocol, RepliesPastTheirBoundsEndTheRunNamingTheBound) {
  // Builds one reply of aCount lines, each with the same text. Only the last line can carry the
  // closing form "220 ": lines(2, "x", true) gives "220-x" and "220 x". With aLastCloses false the
  // reply never ends.
  auto lines = [](int aCount, const std::string& aText, bool aLastCloses) {
    std::string reply = "S: ";
    for (int i = 0; i < aCount; i++) {
      if (i) reply += "\r\n";
      reply += (i + 1 == aCount && aLastCloses ? "220 " : "220-") + aText;
    }
    return reply;
  };
  // The sizes are chosen so that one bound trips at a time. 100,000 lines of 10 bytes make
  // 1,000,000 bytes, below 1 MiB (1,048,576), so the line count decides. 999 lines of 1,106 bytes,
  // code and line end included, make 1,104,894, so the byte count decides. The single line has 4 +
  // 1,048,600 bytes and no end, which shows that the bound holds before a line is complete.
  struct Case {
    const char* name;
    Script script;
    const char* bound;  // null: within the bounds
  } kCases[] = {
      {"1,000 lines", Join({{lines(1000, "x", true)}, {"C: EHLO client.test"}, Ehlo({}), kEnvelope, kBody}), nullptr},
      {"1,001 lines", {lines(1001, "x", true)}, "more than 1,000 lines"},
      {"100,000 lines", {lines(100000, "line", false)}, "more than 1,000 lines"},
      {"999 lines of 1,100 bytes", {lines(999, std::string(1100, 'y'), false)}, "more than 1 MiB"},
      {"one line past 1 MiB", {"P: 220 ", "SEND 1048600"}, "more than 1 MiB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    Send send;
    send.server->authMethod = 0;
    ASSERT_TRUE(send.Run(srv.Port(), 20000));
    srv.Wait();
    if (!c.bound) {
      // A reply of exactly 1,000 lines is an ordinary greeting, and the dialogue goes on to
      // delivery.
      EXPECT_EQ(NS_OK, send.listener->exitCode);
      EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
      continue;
    }
    EXPECT_EQ(NS_ERROR_BUT_DONT_SHOW_ALERT, send.listener->exitCode);
    EXPECT_EQ(NS_ERROR_SMTP_REPLY_TOO_LONG, send.Shown());
    ASSERT_EQ(1u, send.prompt->alerts.size());
    EXPECT_EQ(std::string("Sending through 127.0.0.1 failed: the server's reply was too long (") + c.bound + ").",
              send.prompt->alerts[0]);
    EXPECT_EQ(std::string::npos, srv.Received().find("QUIT"));
  }
}

TEST(SmtpProtocol, SilentServerTimesOut) {
  // The preference is set before the remembered value is dropped, so the next read picks up 1.
  SetIntPref("mailnews.tcptimeout", 1);
  nsMsgProtocol::ForgetTimeoutPrefForTesting();  // read once per run
  ScriptedServer srv({"S: 220 hi", "C: EHLO client.test", "WAIT 4000"});
  Send send;
  send.server->authMethod = 0;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(send.Run(srv.Port(), 10000));
  // The server stays silent for four seconds. Ending sooner shows that the client's own timeout
  // closed the run and not the end of the script.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The listener gets the network code, while the user is shown the sending error made from it.
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, send.listener->exitCode);
  EXPECT_EQ(NS_ERROR_SMTP_SEND_FAILED_TIMEOUT, send.Shown());
  // Both steps are needed: with the preference cleared but the value still remembered, later tests
  // would run with the short timeout.
  ClearPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

// LOGIN asks twice, for the name and for the password. A third 334 has no answer left, so the
// client quits instead of repeating a credential.
TEST(SmtpProtocol, EndlessChallengesAreRefused) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH LOGIN"}),
                           {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0",
                            "S: 334 again", "C: QUIT", "S: 221"}}));
  Send send;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_TRUE(NS_FAILED(send.listener->exitCode));
  ExpectClean(srv);
  // The password went out once.
  std::string r = srv.Received();
  EXPECT_EQ(r.find("c2VjcmV0"), r.rfind("c2VjcmV0"));
}

// A 454 says nothing about the password. The client does not go on to LOGIN, although it is
// offered, and neither forgets the password nor asks for a new one.
TEST(SmtpProtocol, TemporaryAuthFailureKeepsThePassword) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH PLAIN LOGIN"}),
                           {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 454 4.7.0 try later", "C: QUIT", "S: 221"}}));
  Send send;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_BUT_DONT_SHOW_ALERT, send.listener->exitCode);
  ASSERT_EQ(1u, send.prompt->alerts.size());
  EXPECT_NE(std::string::npos, send.prompt->alerts[0].find("try later"));
  EXPECT_EQ(0, send.server->forgotten);
  EXPECT_EQ(nsCString("secret"), send.server->password);
  ExpectClean(srv);
}

// The order matters: a refused PLAIN leads to LOGIN with the same password, and only when both are
// refused is the password forgotten and the user asked. The new password then starts again with
// PLAIN.
TEST(SmtpProtocol, RefusedLoginFallsBackThenForgetsAndAsks) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH PLAIN LOGIN"}),
                           {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 535 no",
                            "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dXNlcg==", "S: 334 UGFzc3dvcmQ6",
                            "C: c2VjcmV0", "S: 535 no",
                            // forgotten; the prompt gives the right one
                            "C: AUTH PLAIN AHVzZXIAcmlnaHQ=", "S: 235 ok"},
                           kEnvelope, kBody}));
  Send send;
  send.server->promptAnswers = {nsCString("right")};
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  // Once for the whole round, not once for each refused mechanism.
  EXPECT_EQ(1, send.server->forgotten);
  EXPECT_EQ(1, send.server->prompted);
  ExpectClean(srv);
}

TEST(SmtpProtocol, CancelledPromptEndsWithPasswordUndefined) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH PLAIN"}), {"C: QUIT", "S: 221"}}));
  Send send;
  // Without a stored password the user has to be asked. No promptAnswers are set, so the prompt
  // yields nothing and the run ends before an AUTH command. Here the listener gets the same code
  // as the alert.
  send.server->password.Truncate();
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_SMTP_PASSWORD_UNDEFINED, send.listener->exitCode);
  EXPECT_EQ(NS_ERROR_SMTP_PASSWORD_UNDEFINED, send.Shown());
  ExpectClean(srv);
}

// EXTERNAL goes first when offered, with "=" for an empty initial response. Its refusal says
// nothing about the password, so the next mechanism follows at once, with nothing forgotten or
// asked.
TEST(SmtpProtocol, ExternalIsTriedOnceThenTheOthers) {
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH EXTERNAL PLAIN"}),
                           {"C: AUTH EXTERNAL =", "S: 535 no certificate", "C: AUTH PLAIN AHVzZXIAc2VjcmV0",
                            "S: 235 ok"},
                           kEnvelope, kBody}));
  Send send;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);

  // Without authentication set up, EXTERNAL is not used at all.
  ScriptedServer none(Join({kGreet, Ehlo({"AUTH EXTERNAL"}), kEnvelope, kBody}));
  Send plain;
  plain.server->authMethod = 0;
  ASSERT_TRUE(plain.Run(none.Port()));
  EXPECT_EQ(NS_OK, plain.listener->exitCode);
  ExpectClean(none);
}

TEST(SmtpProtocol, LongCredentialsGoOutWholeAndHugeOnesNotAtAll) {
  std::string user(300, 'u'), password(300, 'p');
  // PLAIN's layout is a NUL, the name, a NUL and the password. It is built as a std::string and
  // passed on with its length, because a C string would end at the leading NUL.
  std::string raw = std::string(1, '\0') + user + '\0' + password;
  nsCString b64;
  NS_Base64Encode(nsCString(raw.data(), raw.size()), b64);
  // The 602 raw bytes become 804 base64 characters. The exact match proves that they go out on one
  // line and uncut.
  ScriptedServer srv(Join({kGreet, Ehlo({"AUTH PLAIN"}), {"C: AUTH PLAIN " + std::string(b64.get()), "S: 235 ok"},
                           kEnvelope, kBody}));
  Send send;
  send.server->user = nsCString(user.c_str());
  send.server->password = nsCString(password.c_str());
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);

  ScriptedServer huge(Join({kGreet, Ehlo({"AUTH PLAIN"}), {"C: QUIT", "S: 221"}}));
  Send big;
  // The password and the two NULs alone need 17,336 base64 characters. Credentials this long are
  // refused before AUTH, since a shortened line would be a wrong login.
  big.server->password = nsCString(std::string(13000, 'p').c_str());
  ASSERT_TRUE(big.Run(huge.Port()));
  EXPECT_TRUE(NS_FAILED(big.listener->exitCode));
  ExpectClean(huge);
  EXPECT_EQ(std::string::npos, huge.Received().find("AUTH"));
}

// The line break is found both when percent-encoded in the URL and when raw. Addresses are checked
// before MAIL FROM, so one bad entry stops the whole run: in the second case the good mailbox in
// front of it is not offered either.
TEST(SmtpProtocol, LineBreaksInAddressesNeverReachTheServer) {
  struct Case {
    const char* name;
    std::string recipients, from;
  } kCases[] = {
      {"decoded recipient", "victim@x.test%0D%0ARCPT TO:<evil@y.test>", "sender@example.org"},
      {"raw recipient", "a@x.test, b@x.test\r\nDATA", "sender@example.org"},
      {"sender", "a@x.test", "sender@example.org\r\nRCPT TO:<evil@y.test>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Join({kGreet, Ehlo({}), {"C: QUIT", "S: 221"}}));
    Send send;
    send.server->authMethod = 0;
    send.recipients = c.recipients;
    send.from = c.from;
    ASSERT_TRUE(send.Run(srv.Port()));
    // The same error is shown in all three cases, also when the sender is the address at fault.
    EXPECT_EQ(NS_ERROR_SENDING_RCPT_COMMAND, send.Shown());
    ExpectClean(srv);
    EXPECT_EQ(std::string::npos, srv.Received().find("MAIL FROM"));
    EXPECT_EQ(std::string::npos, srv.Received().find("evil"));
  }
}

TEST(SmtpProtocol, IdentityWithoutAnAddressEndsBeforeMailFrom) {
  ScriptedServer srv(Join({kGreet, Ehlo({}), {"C: QUIT", "S: 221"}}));
  Send send;
  send.server->authMethod = 0;
  send.from = "";
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_COULD_NOT_GET_USERS_MAIL_ADDRESS, send.Shown());
  ExpectClean(srv);
  EXPECT_EQ(std::string::npos, srv.Received().find("MAIL FROM"));
}

// The configured name goes onto the EHLO line, where a line break would start a second command and
// a space a second argument. Such a name is replaced as a whole, not trimmed, and the mail is
// still delivered.
TEST(SmtpProtocol, BadHelloArgumentYieldsToTheAddressLiteral) {
  for (const char* hello : {"evil\r\nMAIL FROM:<x@y>", "two words"}) {
    SCOPED_TRACE(hello);
    ScriptedServer srv({"S: 220 hi", "C: EHLO [127.0.0.1]", "S: 250 ok", "C: MAIL FROM:<sender@example.org>",
                        "S: 250 ok", "C: RCPT TO:<rcpt@example.net>", "S: 250 ok", "C: DATA", "S: 354 go",
                        "C: Subject: hi", "C: ", "C: body", "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"});
    Send send;
    send.server->authMethod = 0;
    send.server->hello = nsCString(hello);
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_OK, send.listener->exitCode);
    ExpectClean(srv);
  }
}

// These errors are found while the URL is being loaded, so they come back from the load call
// itself. A list made of commas and spaces counts as empty, and the server never receives a byte.
TEST(SmtpProtocol, NoMailboxFailsAtOnceAndNoHostIsRefused) {
  for (const char* none : {"", " , ,"}) {
    SCOPED_TRACE(none);
    Send send;
    ScriptedServer srv({"WAIT 200"});
    send.recipients = none;
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(NS_ERROR_SMTP_NO_RECIPIENTS, send.loadResult);
    srv.Wait();
    EXPECT_EQ("", srv.Received());
  }

  // Built by hand, because Send always runs against a server's port and the URL here has no host.
  nsRefPtr<nsSmtpUrl> url = new nsSmtpUrl();
  url->SetSpec(nsCString("smtp://"));
  nsRefPtr<StopListener> listener = new StopListener();
  url->RegisterListener(listener);
  nsRefPtr<nsSmtpProtocol> p = new nsSmtpProtocol(static_cast<nsIMsgMailNewsUrl*>(url.get()));
  // The caller gets the code for a failure already reported, and the listener is still told that
  // the URL stopped, along with the cause. Code that waits for the listener therefore does not
  // hang when the load fails at once.
  EXPECT_EQ(NS_ERROR_BUT_DONT_SHOW_ALERT, p->LoadUrl(static_cast<nsIMsgMailNewsUrl*>(url.get()), nullptr));
  EXPECT_TRUE(listener->stopped);
  EXPECT_EQ(NS_ERROR_SMTP_AUTH_FAILURE, listener->exitCode);
}

// ---- TLS ----

class SmtpTls : public ::testing::Test {
 protected:
  // The function-local static makes the test CA trusted once per process, even if the suite is set
  // up again in a repeated run.
  static void SetUpTestSuite() {
    static bool trusted = TW_TrustTestCA();
    ASSERT_TRUE(trusted) << "test certificates could not be made (is openssl installed?)";
  }
  static ScriptedServer::Tls Good() { return {TW_GetTestCerts().serverCert, TW_GetTestCerts().serverKey}; }
  // The same key as Good() with a certificate for another host, so it is the name check that makes
  // this handshake fail.
  static ScriptedServer::Tls OtherHost() { return {TW_GetTestCerts().otherHostCert, TW_GetTestCerts().serverKey}; }
};

TEST_F(SmtpTls, StartTlsThenASecondEhloDecides) {
  // Declared before the server, which keeps being handed its address, so it is destroyed after it.
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv(Join({kGreet, Ehlo({"STARTTLS", "AUTH LOGIN"}), {"C: STARTTLS", "S: 220 go", "TLS"}, kGreet.size() ? Script{"C: EHLO client.test"} : Script{},
                           Ehlo({"AUTH PLAIN"}), {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 235 ok"}, kEnvelope, kBody}),
                     &tls);
  Send send;
  // With 1, STARTTLS is used when it is offered. The AUTH LOGIN offered before the handshake must
  // be forgotten: the second EHLO offers PLAIN, and that is what the client has to use.
  send.server->trySSL = 1;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
}

// With trySSL 1 a missing or refused STARTTLS lets the mail go on in the clear, on the same
// connection and without a second EHLO. With 2 either one ends the run before MAIL FROM.
TEST_F(SmtpTls, WithoutOrRefusedStartTls) {
  struct Case {
    const char* name;
    int trySSL;
    Script script;
    nsresult exit;
  } kCases[] = {
      {"not offered, try 1: clear", 1, Join({kGreet, Ehlo({}), kEnvelope, kBody}), NS_OK},
      {"refused, try 1: clear", 1,
       Join({kGreet, Ehlo({"STARTTLS"}), {"C: STARTTLS", "S: 454 not now"}, kEnvelope, kBody}), NS_OK},
      {"not offered, try 2", 2, Join({kGreet, Ehlo({}), {"C: QUIT", "S: 221"}}), NS_ERROR_SMTP_TLS_FAILED},
      {"refused, try 2", 2, Join({kGreet, Ehlo({"STARTTLS"}), {"C: STARTTLS", "S: 454 not now", "C: QUIT", "S: 221"}}),
       NS_ERROR_SMTP_TLS_FAILED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    Send send;
    send.server->authMethod = 0;
    send.server->trySSL = c.trySSL;
    ASSERT_TRUE(send.Run(srv.Port()));
    EXPECT_EQ(c.exit, send.listener->exitCode);
    ExpectClean(srv);
  }
}

// HELO cannot offer STARTTLS, so with TLS required there is no fallback to it.
TEST_F(SmtpTls, EhloUnknownWithTlsRequiredEnds) {
  ScriptedServer srv(Join({kGreet, {"S: 500 what", "C: QUIT", "S: 221"}}));
  Send send;
  send.server->authMethod = 0;
  send.server->trySSL = 2;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_SMTP_TLS_FAILED, send.Shown());
  ExpectClean(srv);
  EXPECT_EQ(std::string::npos, srv.Received().find("HELO"));
}

TEST_F(SmtpTls, FailedHandshakeNeverGoesOnInTheClear) {
  ScriptedServer::Tls tls = OtherHost();
  ScriptedServer srv(Join({kGreet, Ehlo({"STARTTLS", "AUTH PLAIN"}), {"C: STARTTLS", "S: 220 go", "TLS"}}), &tls);
  Send send;
  // Even the optional setting does not allow a way back once the handshake has begun. A refused
  // STARTTLS may go on in the clear; a failed handshake may not.
  send.server->trySSL = 1;
  ASSERT_TRUE(send.Run(srv.Port()));
  // The TLS layer's reason, named with the server.
  EXPECT_EQ(NS_ERROR_SEC_HOST_MISMATCH, send.Shown());
  ASSERT_EQ(1u, send.prompt->alerts.size());
  EXPECT_EQ(0u, send.prompt->alerts[0].find("Sending through 127.0.0.1 failed: the secure connection could not be "
                                             "made: "))
      << send.prompt->alerts[0];
  EXPECT_EQ(std::string::npos, send.prompt->alerts[0].find("unknown reason"));
  EXPECT_EQ(std::string::npos, send.prompt->alerts[0].find("127.0.0.1:")) << "the host is named once";
  srv.Wait();
  std::string r = srv.Received();
  // Neither the command nor the encoded credentials may be in what the server received.
  EXPECT_EQ(std::string::npos, r.find("AUTH"));
  EXPECT_EQ(std::string::npos, r.find("AHVzZXIAc2VjcmV0"));
}

// The extra line arrives before encryption starts. Left in the buffer, it would be read after the
// handshake as part of the answer to the second EHLO, so its presence ends the run, even with
// trySSL 1.
TEST_F(SmtpTls, LinesAfterTheGoAheadEndTheUrl) {
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv(Join({kGreet, Ehlo({"STARTTLS"}), {"C: STARTTLS", "S: 220 go\r\n250-AUTH PLAIN", "WAIT 300"}}),
                     &tls);
  Send send;
  send.server->authMethod = 0;
  send.server->trySSL = 1;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_ERROR_SMTP_TLS_FAILED, send.listener->exitCode);
  srv.Wait();
  EXPECT_EQ(std::string::npos, srv.Received().find("EHLO client.test\r\nEHLO"));
}

// With trySSL 3 the handshake comes before the greeting. The dialogue then runs inside TLS with a
// single EHLO and no STARTTLS.
TEST_F(SmtpTls, SslFromTheStart) {
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv(Join({{"TLS"}, kGreet, Ehlo({"AUTH PLAIN"}), {"C: AUTH PLAIN AHVzZXIAc2VjcmV0", "S: 235 ok"},
                           kEnvelope, kBody}),
                     &tls);
  Send send;
  send.server->trySSL = 3;
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  ExpectClean(srv);
}
