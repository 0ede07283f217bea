// Any bytes as a news server's answers, over a connection in memory: the
// URL ends once and only once; an article is a success only when the
// server ended it with its final "."; no command line sent passes 512
// bytes; nothing follows a refused greeting. The first byte picks what the
// URL asks for and whether the server wants AUTHINFO at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "news_test_fakes.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsMemorySockets.h"
#include "nsModule.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSessionModule.h"
#include "nsNNTPProtocol.h"
#include "nsNewsModule.h"
#include "nsNntpUrl.h"
#include "nsThreadUtils.h"

using namespace newstest;

namespace {

void Check(bool aOk) {
  if (!aOk) abort();
}

const nsCID kAccountManagerCID = {0x7e21c9a3, 0x40d8, 0x4b6f, {0x91, 0x2a, 0x6c, 0x3d, 0x58, 0xe0, 0x17, 0xb4}};

struct World {
  nsRefPtr<FakeNewsServer> server = new FakeNewsServer();
  nsRefPtr<FakeAccountManager> accounts = new FakeAccountManager();
  nsRefPtr<FakeNewsFolder> folder = new FakeNewsFolder();
  nsRefPtr<FakeWindow> window = new FakeWindow();
  nsRefPtr<FakePrompt> prompt = new FakePrompt();
};

World* gWorld = nullptr;

template <class T>
void Empty(T& aValue) {
  T().swap(aValue);
}

// What the fakes recorded during an input goes with it: an input that ends
// with more allocations than it began with is run again and the whole heap
// scanned for leaks, which cost nine tenths of the run when the fakes kept
// every input's alerts.
void ForgetInput(World& aWorld) {
  Empty(aWorld.prompt->alerts);
  Empty(aWorld.prompt->questions);
  Empty(aWorld.window->pageTitle);
  Empty(aWorld.window->pageBody);
  FakeNewsFolder& f = *aWorld.folder;
  Empty(f.stored);
  Empty(f.ends);
  Empty(f.removed);
  Empty(f.ids);
  Empty(f.counts);
  FakeNewsServer& s = *aWorld.server;
  Empty(s.groups);
  Empty(s.displayed);
  Empty(s.needCounts);
  Empty(s.needCountsQueue);
  s.subscribed.resize(1);
}

nsresult AccountsConstructor(nsISupports*, REFNSIID aIID, void** aResult) {
  return gWorld->accounts->QueryInterface(aIID, aResult);
}

const nsModuleComponentInfo kFuzzComponents[] = {
    {"Fuzz Account Manager", kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, AccountsConstructor, nullptr,
     nullptr},
};
const nsModuleInfo kFuzzModule = {"fuzz-news", kFuzzComponents, NS_MODULE_COUNT(kFuzzComponents), nullptr};

World& Init() {
  static World* world = [] {
    std::string profile = tw::MemorySockets::StartPlatform("fuzz-nntp-profile");
    Check(!profile.empty());
    Check(NS_SUCCEEDED(NS_RegisterMimeCodecModule()));
    Check(NS_SUCCEEDED(NS_RegisterMsgSessionModule()));
    Check(NS_SUCCEEDED(NS_RegisterNewsModule()));
    auto* w = new World();
    w->accounts->server = w->server;
    gWorld = w;
    Check(NS_SUCCEEDED(NS_RegisterStaticModule(kFuzzModule)));
    w->folder->name = "comp.test";
    w->folder->user = "reader";
    w->folder->password = "pw";
    w->server->root = w->folder;
    w->server->folders["comp.test"] = w->folder;
    w->server->subscribed.push_back("comp.test");
    w->window->prompt = w->prompt;
    return w;
  }();
  return *world;
}

class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::string data;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buffer[4096];
    while (aCount) {
      uint32_t read = 0;
      if (NS_FAILED(aStream->Read(buffer, aCount < sizeof buffer ? aCount : sizeof buffer, &read)) || !read) break;
      data.append(buffer, read);
      aCount -= read;
    }
    return NS_OK;
  }

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1) return 0;
  World& w = Init();
  uint8_t bits = aData[0];
  std::string reply(reinterpret_cast<const char*>(aData) + 1, aSize - 1);
  tw::MemorySockets::SetReply(reply);
  w.server->alwaysAuth = bits & 0x1;
  w.server->flagState = false;
  w.folder->user = "reader";
  w.folder->password = "pw";
  static const char* kPaths[] = {"/a@x.test", "/*", "/comp.test?list-ids", "/a@x.test?cancel"};
  const char* path = kPaths[(bits >> 1) & 0x3];
  nsRefPtr<RecordingUrlListener> stops = new RecordingUrlListener();
  nsRefPtr<Collector> collector = new Collector();
  {
    nsCOMPtr<nsIURI> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    Check(NS_SUCCEEDED(url->SetSpec(nsCString((std::string("news://127.0.0.1:119") + path).c_str()))));
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->RegisterListener(stops);
    mailUrl->SetMsgWindow(w.window);
    nsRefPtr<nsNNTPProtocol> protocol = new nsNNTPProtocol(url, w.window);
    if (NS_SUCCEEDED(protocol->Initialize(url, w.window)) &&
        NS_SUCCEEDED(protocol->LoadNewsUrl(url, static_cast<nsIStreamListener*>(collector)))) {
      // The server's bytes end with its hang-up: the URL must end too.
      for (int turns = 0; !stops->stopped; turns++) {
        Check(turns < 1000000);
        NS_ProcessNextEvent(nullptr, PR_FALSE);
      }
    }
    protocol->CloseConnection();
  }
  while (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
  }
  Check(stops->stopped <= 1);
  if (stops->stopped && NS_SUCCEEDED(stops->status) && path[1] == 'a' && !strstr(path, "cancel"))
    Check(reply.find("\n.\r\n") != std::string::npos || reply.find("\n.\n") != std::string::npos);
  const std::string& sent = tw::MemorySockets::Sent();
  for (size_t start = 0; start < sent.size();) {
    size_t end = sent.find("\r\n", start);
    if (end == std::string::npos) end = sent.size();
    Check(end - start + 2 <= 512);
    start = end + 2;
  }
  if (reply.size() >= 1 && reply[0] != '2') Check(sent.empty() || sent == "QUIT\r\n");
  ForgetInput(w);
  return 0;
}
