// Connections in memory, for fuzz targets: registered over the socket
// transport service, every connection then made reads the bytes last given
// to MemorySockets::SetReply (its end is the server's hang-up) and keeps
// what the client writes. No socket, no TLS: the security info is null
// whatever layers were asked for. Header only; the including target
// generates the stubs of nsIOutputStream, nsITransport and
// nsISocketTransport (tw_interface_stubs).
#pragma once
#include <string>

#include "nsComponentManagerUtils.h"
#include "nsIAsyncOutputStream.h"
#include "nsIEventTarget.h"
#include "nsThreadUtils.h"
#include "nsISocketTransport.h"
#include "nsIStringStream.h"
#include "nsModule.h"
#include "nsScratchDir.h"
#include "nsXPCOMInit.h"

namespace tw::memorysockets {

struct State {
  std::string reply;  // what the server sends
  std::string sent;   // what the client wrote
};
inline State& Current() {
  static State state;
  return state;
}

class StubOutput : public nsIAsyncOutputStream {
 public:
#include "nsIOutputStream_stubs.inc"
};

// Takes every write whole; a wait for room is answered at once.
class RecordingOutput final : public StubOutput {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aData, uint32_t aCount, uint32_t* aWritten) override {
    Current().sent.append(aData, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD CloseWithStatus(nsresult) override { return NS_OK; }
  NS_IMETHOD AsyncWait(nsIOutputStreamCallback* aCallback, uint32_t, uint32_t, nsIEventTarget* aTarget) override {
    if (!aCallback) return NS_OK;
    nsCOMPtr<nsIOutputStreamCallback> callback = aCallback;
    nsRefPtr<RecordingOutput> self = this;
    nsCOMPtr<nsIRunnable> ready = NS_NewRunnableFunction([callback, self] { callback->OnOutputStreamReady(self); });
    return aTarget ? aTarget->Dispatch(ready, nsIEventTarget::DISPATCH_NORMAL) : NS_DispatchToMainThread(ready);
  }

 private:
  ~RecordingOutput() = default;
};
NS_IMPL_ISUPPORTS(RecordingOutput, nsIAsyncOutputStream, nsIOutputStream)

class StubTransport : public nsISocketTransport {
 public:
#include "nsITransport_stubs.inc"
#include "nsISocketTransport_stubs.inc"
};

class MemoryTransport final : public StubTransport {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenInputStream(uint32_t, uint32_t, uint32_t, nsIInputStream** aResult) override {
    nsresult rv;
    nsCOMPtr<nsIStringInputStream> in = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    in->ShareData(Current().reply.data(), int32_t(Current().reply.size()));
    nsCOMPtr<nsIInputStream> stream = do_QueryInterface(in);
    stream.forget(aResult);
    return NS_OK;
  }
  NS_IMETHOD OpenOutputStream(uint32_t, uint32_t, uint32_t, nsIOutputStream** aResult) override {
    NS_ADDREF(*aResult = new RecordingOutput());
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
  NS_IMETHOD CreateTransport(const char**, uint32_t, const nsACString&, int32_t, nsIProxyInfo*,
                             nsISocketTransport** aResult) override {
    NS_ADDREF(*aResult = new MemoryTransport());
    return NS_OK;
  }
  NS_IMETHOD CloseAllSockets() override { return NS_OK; }

 private:
  ~MemorySocketService() = default;
};
NS_IMPL_ISUPPORTS(MemorySocketService, nsISocketTransportService)
NS_GENERIC_FACTORY_CONSTRUCTOR(MemorySocketService)

inline const nsModuleComponentInfo kComponents[] = {
    {"memory sockets", {0x5b0e7c41, 0x93d2, 0x4a6f, {0xb1, 0x58, 0x0d, 0x7e, 0x24, 0xc9, 0x61, 0xaa}},
     NS_SOCKETTRANSPORTSERVICE_CONTRACTID, MemorySocketServiceConstructor, nullptr, nullptr},
};
inline const nsModuleInfo kModule = {"memory-sockets", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace tw::memorysockets

namespace tw {
struct MemorySockets {
  // Puts the memory connections in place of real ones, for good.
  static nsresult Register() { return NS_RegisterStaticModule(memorysockets::kModule); }
  // Starts the platform on a scratch profile removed at exit, with memory
  // connections; the profile's path, empty on a failure.
  static std::string StartPlatform(const std::string& aPrefix) {
    std::string profile = MakeScratchDirForRun(aPrefix);
    if (profile.empty()) return profile;
    nsPlatformInitOptions options;
    options.mProfileDir = profile.c_str();
    if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(Register())) return std::string();
    return profile;
  }
  static void SetReply(const std::string& aBytes) {
    memorysockets::Current().reply = aBytes;
    memorysockets::Current().sent.clear();
  }
  static const std::string& Sent() { return memorysockets::Current().sent; }
};
}  // namespace tw
