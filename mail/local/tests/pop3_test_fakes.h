// A sink and a run context that record what a POP3 run did to them, and a
// runner that plays one scripted server against the protocol.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "nsPop3Protocol.h"
#include "nsScriptedServer.h"
#include "nsTestEventLoop.h"

namespace pop3test {

// Plays a POP3 download against a server on this machine and keeps what the protocol did for the
// test to check. RunScript starts a scripted server and hands its port to RunAgainst, which builds
// the protocol over a FakeContext and a FakeSink, spins the event loop until the run finishes or
// times out, and returns an Outcome. In the sink, IncorporateBegin adds a Msg, and the write,
// complete and abort calls that follow act on the last one added, so a begin has to come first.
// Result fields and callbacks set before the run steer it into failures.
struct Msg {
  std::string uidl;  // "-" when none
  uint32_t flags = 0;
  std::string data;
  bool complete = false;
  bool aborted = false;
  int32_t size = 0;
};

class FakeSink final : public nsIPop3Sink {
 public:
  NS_DECL_ISUPPORTS
  std::vector<Msg> messages;
  std::vector<std::string> events;
  nsresult beginResult = NS_OK;
  nsresult syncResult = NS_OK;
  nsresult writeResult = NS_OK;
  bool authenticated = false;
  // The largest block over all messages of the sink, not per message.
  size_t largestWrite = 0;
  bool locked = false;
  uint32_t biffState = 2;
  // Starts at -1, so a reported count of 0 can be told from no report.
  int32_t biffCount = -1;
  std::string accountUrl;
  std::function<void()> onSync;
  std::function<void(nsIPop3Protocol*)> onComplete;
  // Not an owning pointer: RunAgainst sets it, and it is good only while the Outcome or another
  // owner holds the protocol.
  nsIPop3Protocol* protocol = nullptr;

  NS_IMETHOD GetUserAuthenticated(PRBool* r) override { *r = authenticated; return NS_OK; }
  NS_IMETHOD SetUserAuthenticated(PRBool a) override { authenticated = a; events.push_back("authenticated"); return NS_OK; }
  NS_IMETHOD GetMailAccountURL(char**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetMailAccountURL(const char* u) override { if (u) accountUrl = u; return NS_OK; }
  NS_IMETHOD GetBuildMessageUri(PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetBuildMessageUri(PRBool) override { return NS_OK; }
  NS_IMETHOD GetMessageUri(char**) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetMessageUri(const char*) override { return NS_OK; }
  NS_IMETHOD GetBaseMessageUri(char**) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetBaseMessageUri(const char*) override { return NS_OK; }
  // A refused begin is still recorded, but leaves locked and *started as they were.
  NS_IMETHOD BeginMailDelivery(PRBool, nsIMsgWindow*, PRBool* started) override {
    events.push_back("begin");
    if (NS_FAILED(beginResult)) return beginResult;
    locked = true;
    *started = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD EndMailDelivery(nsIPop3Protocol*) override { events.push_back("end"); locked = false; return NS_OK; }
  NS_IMETHOD AbortMailDelivery(nsIPop3Protocol*) override { events.push_back("abort"); locked = false; return NS_OK; }
  // A null uidl is kept as "-", which a test can compare like other text. The closure is the sink
  // itself, passed without a reference.
  NS_IMETHOD IncorporateBegin(const char* uidl, nsIURI*, uint32_t flags, void** closure) override {
    Msg m;
    m.uidl = uidl ? uidl : "-";
    m.flags = flags;
    messages.push_back(m);
    *closure = this;
    return NS_OK;
  }
  NS_IMETHOD IncorporateWrite(const char* block, int32_t length) override {
    // Checked before the append, so after a failure the message holds just the bytes accepted
    // earlier.
    if (NS_FAILED(writeResult)) return writeResult;
    largestWrite = std::max(largestWrite, size_t(length));
    messages.back().data.append(block, size_t(length));
    return NS_OK;
  }
  NS_IMETHOD IncorporateComplete(nsIMsgWindow*, int32_t size) override {
    messages.back().complete = true;
    messages.back().size = size;
    // Called once the message is marked complete, so the callback sees it finished and can act on
    // the protocol in the middle of a run.
    if (onComplete) onComplete(protocol);
    return NS_OK;
  }
  // The aborted message stays in the list with its partial data; Bodies leaves it out.
  NS_IMETHOD IncorporateAbort(PRBool) override { messages.back().aborted = true; events.push_back("incorporate-abort"); return NS_OK; }
  NS_IMETHOD BiffGetNewMail() override { return NS_OK; }
  NS_IMETHOD SetBiffStateAndUpdateFE(uint32_t s, int32_t n, PRBool) override { biffState = s; biffCount = n; return NS_OK; }
  NS_IMETHOD SetSenderAuthedFlag(void*, PRBool) override { return NS_OK; }
  NS_IMETHOD GetPopServer(nsIPop3IncomingServer**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetPopServer(nsIPop3IncomingServer*) override { return NS_OK; }
  NS_IMETHOD GetFolder(nsIMsgFolder**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFolder(nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD SyncDeliveredMail() override {
    events.push_back("sync");
    // Runs before syncResult is read, so the callback can still choose what this call returns.
    if (onSync) onSync();
    return syncResult;
  }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> out;
    for (const Msg& m : messages)
      if (m.complete && !m.aborted) out.push_back(m.data);
    return out;
  }

 private:
  ~FakeSink() = default;
};
// NS_IMPL_ISUPPORTS(FakeSink, nsIPop3Sink) lives in test_pop3_auth.cpp.

class FakeContext final : public nsPop3RunContext {
 public:
  std::vector<std::string> passwords = {"secret"};  // one per prompt; the last repeats
  std::vector<int32_t> prompts;
  std::vector<int32_t> alerts;
  std::vector<std::string> alertTexts;
  uint32_t caps = 0;
  bool busy = false;
  int32_t stops = 0;
  // A value other than NS_OK, so a run that never stopped doesn't look like one that stopped well.
  nsresult stopStatus = NS_ERROR_NOT_INITIALIZED;
  // The largest value, so space is no limit unless a test lowers it.
  int64_t freeSpace = INT64_MAX;

  nsresult GetPassword(int32_t aPromptId, bool, std::string& aPassword) override {
    prompts.push_back(aPromptId);
    // The prompt is already recorded here, so a refused prompt counts too.
    if (passwords.empty()) return NS_ERROR_ABORT;
    // With two passwords, the third prompt takes index min(3, 2) - 1 = 1, the second password
    // again.
    aPassword = passwords[std::min(prompts.size(), passwords.size()) - 1];
    return NS_OK;
  }
  void Alert(int32_t aId, const std::string& aText, bool) override {
    alerts.push_back(aId);
    alertTexts.push_back(aText);
  }
  void SetCapabilityFlags(uint32_t aFlags) override { caps = aFlags; }
  void SetServerBusy(bool aBusy) override { busy = aBusy; }
  nsresult GetFreeSpace(int64_t* aBytes) override {
    *aBytes = freeSpace;
    return NS_OK;
  }
  void RunStopped(nsresult aStatus) override {
    stops++;
    stopStatus = aStatus;
  }
};

// Holds a reference to the protocol, so a test can still question it after the run.
struct Outcome {
  nsRefPtr<nsPop3Protocol> protocol;
  std::vector<std::string> mismatches;
  std::string received;
  bool finished = false;
};

// Runs one download against aServer (already listening).
inline Outcome RunAgainst(uint16_t aPort, std::function<void()> aServerDone, std::function<std::vector<std::string>()> aMismatches,
                          std::function<std::string()> aReceived, nsPop3Settings aSettings, FakeContext& aContext,
                          FakeSink* aSink, uint32_t aTimeoutMs = 10000) {
  Outcome out;
  // The settings came by value, so the caller's copy keeps its own port.
  aSettings.port = aPort;
  out.protocol = new nsPop3Protocol(aSettings, &aContext, aSink);
  // Set before LoadUrl, because onComplete is handed this pointer during the run.
  aSink->protocol = out.protocol;
  if (NS_SUCCEEDED(out.protocol->LoadUrl())) SpinUntil([&] { return out.protocol->Finished(); }, aTimeoutMs);
  // Read before the Cancel below, so a run that timed out is reported as unfinished even if
  // cancelling ends it.
  out.finished = out.protocol->Finished();
  if (!out.finished) out.protocol->Cancel(NS_BINDING_ABORTED);
  // RunScript waits for its server here; mismatches and received bytes are collected only after
  // that.
  if (aServerDone) aServerDone();
  if (aMismatches) out.mismatches = aMismatches();
  if (aReceived) out.received = aReceived();
  return out;
}

inline Outcome RunScript(const std::vector<std::string>& aScript, nsPop3Settings aSettings, FakeContext& aContext, FakeSink* aSink,
                   const ScriptedServer::Tls* aTls = nullptr, uint32_t aTimeoutMs = 10000) {
  // Lives on this stack frame and the lambdas hold it by reference, which works because RunAgainst
  // calls them before it returns.
  ScriptedServer srv(aScript, aTls);
  return RunAgainst(
      srv.Port(), [&] { srv.Wait(); }, [&] { return srv.Mismatches(); }, [&] { return srv.Received(); }, aSettings, aContext,
      aSink, aTimeoutMs);
}

// The port is left out because RunAgainst fills it in.
inline nsPop3Settings BaseSettings(const std::string& aDir) {
  nsPop3Settings s;
  s.host = "127.0.0.1";
  s.username = "user";
  s.localPath = aDir;
  s.authLogin = false;
  s.timeoutSeconds = 5;
  return s;
}

class Pop3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // directories. SetUp clears whatever an earlier run left under the same name.
    dir = std::filesystem::temp_directory_path() /
          ("pop3-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    sink = new FakeSink();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Dir() const { return dir.string(); }
  std::filesystem::path dir;
  // Sink and context are new for each test but shared by the runs within it, so their records add
  // up when a test runs twice.
  nsRefPtr<FakeSink> sink;
  FakeContext ctx;
};

}  // namespace pop3test
