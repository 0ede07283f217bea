// Any bytes from an SMTP server, whatever was sent: the delivery ends once
// the server has nothing more to say and says so once; it is a success
// only when the whole message went out and was accepted; no line sent is
// longer than a server must take, and the password never goes in the
// clear. The first byte picks the server's settings; the rest is what the
// server sends, read from a connection in memory (no socket).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "nsIAuthPrompt.h"
#include "nsILocalFile.h"
#include "nsIMsgIdentity.h"
#include "nsISmtpServer.h"
#include "nsIUrlListener.h"
#include "nsMemory.h"
#include "nsMemorySockets.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSessionModule.h"
#include "nsSmtpProtocol.h"
#include "nsSmtpUrl.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Plays the input to nsSmtpProtocol as a server's replies and aborts when a rule is broken. The
// platform and one message file are set up once and shared by all inputs, while server, sender,
// listener, URL and protocol are made anew for each. The event loop is turned by hand until the
// listener hears a stop and is then drained; after that the bytes the client sent are checked as a
// whole.
const char kPassword[] = "s3cret-Pa55";

// Calls abort rather than assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash.
void Check(bool aOk) {
  if (!aOk) abort();
}

class StubServer : public nsISmtpServer {
 public:
#include "nsISmtpServer_stubs.inc"
};

// An account whose settings are plain fields, filled from the input's first byte. The two secure
// authentication setters write back, so a change the protocol makes shows in its later reads.
class Server final : public StubServer {
 public:
  NS_DECL_ISUPPORTS
  PRInt32 authMethod = 1, trySSL = 0;
  PRBool useSecAuth = PR_FALSE, trySecAuth = PR_FALSE;
  bool havePassword = true;
  // Counts over one delivery. Since the fourth request gets a null password, a server that refuses
  // every login cannot keep the client asking forever.
  int prompts = 0;
  NS_IMETHOD GetKey(char** a) override { return Dup("smtp1", a); }
  NS_IMETHOD GetHostname(char** a) override { return Dup("127.0.0.1", a); }
  NS_IMETHOD GetPort(PRInt32* a) override {
    *a = 0;
    return NS_OK;
  }
  NS_IMETHOD GetUsername(char** a) override { return Dup("user", a); }
  NS_IMETHOD SetUsername(const char*) override { return NS_OK; }
  NS_IMETHOD GetPassword(char** a) override { return Dup(havePassword ? kPassword : "", a); }
  NS_IMETHOD SetPassword(const char*) override { return NS_OK; }
  NS_IMETHOD GetAuthMethod(PRInt32* a) override {
    *a = authMethod;
    return NS_OK;
  }
  NS_IMETHOD GetUseSecAuth(PRBool* a) override {
    *a = useSecAuth;
    return NS_OK;
  }
  NS_IMETHOD SetUseSecAuth(PRBool a) override {
    useSecAuth = a;
    return NS_OK;
  }
  NS_IMETHOD GetTrySecAuth(PRBool* a) override {
    *a = trySecAuth;
    return NS_OK;
  }
  NS_IMETHOD SetTrySecAuth(PRBool a) override {
    trySecAuth = a;
    return NS_OK;
  }
  NS_IMETHOD GetTrySSL(PRInt32* a) override {
    *a = trySSL;
    return NS_OK;
  }
  NS_IMETHOD GetHelloArgument(char** a) override { return Dup("client.test", a); }
  NS_IMETHOD GetPasswordWithUI(const PRUnichar*, const PRUnichar*, nsIAuthPrompt*, char** a) override {
    // A few logins, then the user gives up.
    if (++prompts > 3) {
      *a = nullptr;
      return NS_OK;
    }
    return Dup(kPassword, a);
  }
  NS_IMETHOD GetUsernamePasswordWithUI(const PRUnichar*, const PRUnichar*, nsIAuthPrompt*, char** aUser,
                                       char** aPassword) override {
    *aUser = *aPassword = nullptr;
    return NS_OK;
  }
  NS_IMETHOD ForgetPassword() override {
    // From now on GetPassword gives an empty string, not null.
    havePassword = false;
    return NS_OK;
  }

 private:
  ~Server() = default;
  // The copy is the caller's to free, as XPCOM string results are.
  static nsresult Dup(const char* aText, char** aOut) {
    *aOut = NS_strdup(aText);
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(Server, nsISmtpServer)

class StubIdentity : public nsIMsgIdentity {
 public:
#include "nsIMsgIdentity_stubs.inc"
};

class Sender final : public StubIdentity {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetEmail(nsACString& a) override {
    a.AssignLiteral("sender@example.org");
    return NS_OK;
  }
  NS_IMETHOD GetSmtpServerKey(nsACString& a) override {
    a.Truncate();
    return NS_OK;
  }

 private:
  ~Sender() = default;
};
NS_IMPL_ISUPPORTS(Sender, nsIMsgIdentity)

class Stops final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  int stops = 0;
  nsresult exitCode = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    stops++;
    exitCode = aExitCode;
    return NS_OK;
  }

 private:
  ~Stops() = default;
};
NS_IMPL_ISUPPORTS(Stops, nsIUrlListener)

nsCOMPtr<nsILocalFile>& Message() {
  static nsCOMPtr<nsILocalFile> file;
  return file;
}

void Init() {
  // The initializer of the static runs once per process; later inputs find the platform and the
  // file in place.
  static bool done = [] {
    std::string profile = tw::MemorySockets::StartPlatform("fuzz-smtp-profile");
    Check(!profile.empty());
    Check(NS_SUCCEEDED(NS_RegisterMimeCodecModule()));
    Check(NS_SUCCEEDED(NS_RegisterMsgSessionModule()));
    std::string path = profile + "/message.eml";
    // The line starting with a dot needs SMTP's dot stuffing, and "body" as the last line is what
    // the success check looks for. The temporary stream closes at the end of the statement, so the
    // file is complete before it is used.
    std::ofstream(path, std::ios::binary) << "Subject: hi\r\n\r\n.a line with a dot\r\nbody\r\n";
    Check(NS_SUCCEEDED(NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(Message()))));
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  Init();
  // For example 0x59 sets authMethod 1, trySSL (0x59 >> 3) & 3 = 3 and two recipients, keeps the
  // password and asks for no DSN.
  uint8_t bits = aData[0];
  tw::MemorySockets::SetReply(std::string(reinterpret_cast<const char*>(aData) + 1, aSize - 1));
  nsRefPtr<Server> server = new Server();
  server->authMethod = bits & 0x1;
  server->useSecAuth = (bits & 0x2) != 0;
  server->trySecAuth = (bits & 0x4) != 0;
  server->trySSL = (bits >> 3) & 0x3;
  server->havePassword = (bits & 0x20) == 0;
  nsRefPtr<Stops> stops = new Stops();
  {
    // The enclosing block drops the references to url and protocol before the queue is drained, so
    // late events run without them.
    nsRefPtr<nsSmtpUrl> url = new nsSmtpUrl();
    Check(NS_SUCCEEDED(url->SetSpec(nsCString("smtp://127.0.0.1:2525"))));
    url->SetRecipients(bits & 0x40 ? "a@example.net,b@example.net" : "a@example.net");
    url->SetMessageFile(Message());
    url->SetRequestDsn((bits & 0x80) != 0);
    nsCOMPtr<nsIMsgIdentity> sender = new Sender();
    url->SetSenderIdentity(sender);
    url->SetSmtpServer(server);
    url->RegisterListener(stops);
    nsRefPtr<nsSmtpProtocol> protocol = new nsSmtpProtocol(static_cast<nsIMsgMailNewsUrl*>(url.get()));
    if (NS_SUCCEEDED(protocol->LoadUrl(static_cast<nsIMsgMailNewsUrl*>(url.get()), nullptr))) {
      // The server's bytes end the connection: the delivery must end with them.
      for (int turns = 0; !stops->stops; turns++) {
        // A delivery that never ends fails here instead of hanging. The call below does not block,
        // so turns without an event count too.
        Check(turns < 1000000);
        NS_ProcessNextEvent(nullptr, PR_FALSE);
      }
    }
  }
  // Runs what is still queued, since a late event could bring a second stop.
  while (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
  }
  Check(stops->stops <= 1);
  const std::string& sent = tw::MemorySockets::Sent();
  // exitCode starts as NS_OK, so it means success only once a stop has been counted. A refused
  // LoadUrl may leave the count at 0.
  if (NS_SUCCEEDED(stops->exitCode) && stops->stops)
    Check(sent.find("DATA\r\n") != std::string::npos && sent.find("\r\nbody\r\n.\r\n") != std::string::npos);
  // Measures each line without its CRLF; an unterminated rest counts up to the end. "abc\r\nde"
  // gives lengths 3 and 2, then start is 9, past the size of 7, and the loop ends.
  for (size_t start = 0; start < sent.size();) {
    size_t end = sent.find("\r\n", start);
    if (end == std::string::npos) end = sent.size();
    Check(end - start <= kSmtpMaxCommandLine);
    start = end + 2;
  }
  // PLAIN and LOGIN send the password in base64, so its raw bytes have no place in the stream
  // under any setting.
  Check(sent.find(kPassword) == std::string::npos);
  return 0;
}
