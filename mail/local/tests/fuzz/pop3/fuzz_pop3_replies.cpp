// Any bytes from a POP3 server, whatever was asked: the run ends once the
// server has nothing more to say, tells its end once, and every delivery
// it began is ended or aborted, every message begun completed or aborted.
// The first byte picks the account's settings; the rest is what the server
// sends, read from a connection in memory (no socket, no disk).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIOutputStream.h"
#include "nsISocketTransport.h"
#include "nsIStringStream.h"
#include "nsModule.h"
#include "nsPop3Protocol.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// The server's bytes for the next connection.
std::string& Reply() {
  static std::string reply;
  return reply;
}

class StubOutput : public nsIOutputStream {
 public:
#include "nsIOutputStream_stubs.inc"
};

class NullOutput final : public StubOutput {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char*, uint32_t aCount, uint32_t* aWritten) override {
    *aWritten = aCount;
    return NS_OK;
  }

 private:
  ~NullOutput() = default;
};
NS_IMPL_ISUPPORTS(NullOutput, nsIOutputStream)

class StubTransport : public nsISocketTransport {
 public:
#include "nsITransport_stubs.inc"
#include "nsISocketTransport_stubs.inc"
};

// A connection that reads Reply() and swallows whatever is sent.
class MemoryTransport final : public StubTransport {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenInputStream(uint32_t, uint32_t, uint32_t, nsIInputStream** aResult) override {
    nsresult rv;
    nsCOMPtr<nsIStringInputStream> in = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    in->ShareData(Reply().data(), int32_t(Reply().size()));
    nsCOMPtr<nsIInputStream> stream = do_QueryInterface(in);
    stream.forget(aResult);
    return NS_OK;
  }
  NS_IMETHOD OpenOutputStream(uint32_t, uint32_t, uint32_t, nsIOutputStream** aResult) override {
    NS_ADDREF(*aResult = new NullOutput());
    return NS_OK;
  }
  NS_IMETHOD Close(nsresult) override { return NS_OK; }
  NS_IMETHOD SetEventSink(nsITransportEventSink*, nsIEventTarget*) override { return NS_OK; }
  NS_IMETHOD GetSecurityInfo(nsISupports** aResult) override {
    *aResult = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetSecurityCallbacks(nsIInterfaceRequestor*) override { return NS_OK; }
  NS_IMETHOD SetTimeout(uint32_t, uint32_t) override { return NS_OK; }

 private:
  ~MemoryTransport() = default;
};
NS_IMPL_ISUPPORTS(MemoryTransport, nsISocketTransport, nsITransport)

class MemorySocketService final : public nsISocketTransportService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateTransport(const char**, uint32_t aTypeCount, const nsACString&, int32_t, nsIProxyInfo*,
                             nsISocketTransport** aResult) override {
    if (aTypeCount) return NS_ERROR_NOT_IMPLEMENTED;  // plain connections only
    NS_ADDREF(*aResult = new MemoryTransport());
    return NS_OK;
  }
  NS_IMETHOD CloseAllSockets() override { return NS_OK; }

 private:
  ~MemorySocketService() = default;
};
NS_IMPL_ISUPPORTS(MemorySocketService, nsISocketTransportService)
NS_GENERIC_FACTORY_CONSTRUCTOR(MemorySocketService)

const nsModuleComponentInfo kMemorySockets[] = {
    {"memory sockets", {0x7d3a5e21, 0x42c1, 0x4f0b, {0x8e, 0x19, 0x2a, 0x61, 0x0c, 0x5d, 0x93, 0x4f}},
     NS_SOCKETTRANSPORTSERVICE_CONTRACTID, MemorySocketServiceConstructor, nullptr, nullptr},
};
const nsModuleInfo kMemorySocketModule = {"memory-sockets", kMemorySockets, NS_MODULE_COUNT(kMemorySockets), nullptr};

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
    char tmpl[] = "/tmp/fuzz-pop3-profile-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) abort();
    nsPlatformInitOptions options;
    options.mProfileDir = made;
    if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterStaticModule(kMemorySocketModule))) abort();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  Init();
  uint8_t bits = aData[0];
  Reply().assign(reinterpret_cast<const char*>(aData) + 1, aSize - 1);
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
