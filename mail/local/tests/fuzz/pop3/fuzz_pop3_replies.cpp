// Any bytes from a POP3 server, whatever was asked: the run ends once the
// server has nothing more to say, tells its end once, and every delivery
// it began is ended or aborted, every message begun completed or aborted.
// The first byte picks the account's settings; the rest is what the server
// sends, read from a connection in memory (no socket, no disk).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nsMemorySockets.h"
#include "nsPop3Protocol.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

class StubSink : public nsIPop3Sink {
 public:
#include "nsIPop3Sink_stubs.inc"
};

// Counts what the run did to the Inbox.
class CountingSink final : public StubSink {
 public:
  NS_DECL_ISUPPORTS
  int begun = 0, ended = 0, messages = 0, completed = 0, aborted = 0;
  bool inMessage = false;
  NS_IMETHOD BeginMailDelivery(PRBool, nsIMsgWindow*, PRBool* aStarted) override {
    begun++;
    *aStarted = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD EndMailDelivery(nsIPop3Protocol*) override { return End(); }
  NS_IMETHOD AbortMailDelivery(nsIPop3Protocol*) override { return End(); }
  NS_IMETHOD IncorporateBegin(const char*, nsIURI*, uint32_t, void** aClosure) override {
    if (inMessage || begun == ended) abort();
    inMessage = true;
    messages++;
    *aClosure = this;
    return NS_OK;
  }
  NS_IMETHOD IncorporateWrite(const char*, int32_t aLength) override {
    if (!inMessage || aLength < 0) abort();
    return NS_OK;
  }
  NS_IMETHOD IncorporateComplete(nsIMsgWindow*, int32_t) override {
    if (!inMessage) abort();
    inMessage = false;
    completed++;
    return NS_OK;
  }
  NS_IMETHOD IncorporateAbort(PRBool) override {
    if (!inMessage) abort();
    inMessage = false;
    aborted++;
    return NS_OK;
  }
  NS_IMETHOD SetBiffStateAndUpdateFE(uint32_t, int32_t, PRBool) override { return NS_OK; }
  NS_IMETHOD SyncDeliveredMail() override { return NS_OK; }

 private:
  ~CountingSink() = default;
  nsresult End() {
    // Once per delivery, never inside a message.
    if (ended >= begun || inMessage) abort();
    ended++;
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(CountingSink, nsIPop3Sink)

class Context final : public nsPop3RunContext {
 public:
  int stops = 0;
  int prompts = 0;
  nsresult GetPassword(int32_t, bool, std::string& aPassword) override {
    // A few logins, then the user gives up.
    if (++prompts > 3) return NS_ERROR_ABORT;
    aPassword = "secret";
    return NS_OK;
  }
  void Alert(int32_t, const std::string&, bool) override {}
  void Failed(int32_t, const std::vector<std::string>&, nsresult) override {}
  void RunStopped(nsresult) override { stops++; }
};

void Init() {
  static bool done = [] {
    if (tw::MemorySockets::StartPlatform("fuzz-pop3-profile").empty()) abort();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  Init();
  uint8_t bits = aData[0];
  tw::MemorySockets::SetReply(std::string(reinterpret_cast<const char*>(aData) + 1, aSize - 1));
  nsPop3Settings settings;
  settings.host = "127.0.0.1";
  settings.username = "user";
  // No popstate.dat is read or written there.
  settings.localPath = "/nonexistent/fuzz-pop3";
  settings.authLogin = bits & 0x1;
  settings.useSecAuth = bits & 0x2;
  settings.leaveOnServer = bits & 0x4;
  settings.headersOnly = bits & 0x8;
  settings.limitMessageSize = bits & 0x10;
  settings.maxMessageSizeKB = 1;
  settings.dotFix = bits & 0x20;
  settings.onlyCheck = bits & 0x40;
  settings.logonFallback = bits & 0x80;
  Context context;
  nsRefPtr<CountingSink> sink = new CountingSink();
  {
    nsRefPtr<nsPop3Protocol> protocol = new nsPop3Protocol(settings, &context, sink);
    if (NS_SUCCEEDED(protocol->LoadUrl())) {
      // The server's bytes end the connection: the run must end with them.
      for (int turns = 0; !protocol->Finished(); turns++) {
        if (turns > 1000000) abort();
        NS_ProcessNextEvent(nullptr, PR_FALSE);
      }
    }
    if (!protocol->Finished()) abort();
    protocol->Cancel(NS_BINDING_ABORTED);
  }
  while (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
  }
  if (context.stops != 1) abort();
  if (sink->ended != sink->begun || sink->inMessage) abort();
  if (sink->completed + sink->aborted != sink->messages) abort();
  return 0;
}
