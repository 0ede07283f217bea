// The copy-message stream listener between a message-copy URL and a
// destination's copy listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsICopyMessageListener.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMessageUrl.h"
#include "nsIStreamListener.h"
#include "nsMailModule.h"
#include "nsModule.h"
#include "nsMsgMailNewsUrl.h"
#include "nsServiceManagerUtils.h"

namespace {

std::vector<std::string> gLog;

class StubServer : public nsIMsgIncomingServer {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgIncomingServer_stubs.inc"
 protected:
  virtual ~StubServer() = default;
};
NS_IMPL_ISUPPORTS(StubServer, nsIMsgIncomingServer)

class TypedServer final : public StubServer {
 public:
  explicit TypedServer(const char* aType) : mType(aType) {}
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.Assign(mType.c_str());
    return NS_OK;
  }
  std::string mType;
};

class StubHdr : public nsIMsgDBHdr {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgDBHdr_stubs.inc"
 protected:
  virtual ~StubHdr() = default;
};
NS_IMPL_ISUPPORTS(StubHdr, nsIMsgDBHdr)

class KeyedHdr final : public StubHdr {
 public:
  explicit KeyedHdr(nsMsgKey aKey) : mKey(aKey) {}
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override {
    *aKey = mKey;
    return NS_OK;
  }
  nsMsgKey mKey;
};

// A destination folder of a given server type with its copy side.
class Destination final : public StubMsgFolder, public nsICopyMessageListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit Destination(const char* aServerType) : mServer(new TypedServer(aServerType)) {}
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD BeginCopy(nsIMsgDBHdr* aMessage) override {
    nsMsgKey key = 0;
    if (aMessage) aMessage->GetMessageKey(&key);
    gLog.push_back(aMessage ? "begin " + std::to_string(key) : "begin null");
    return NS_OK;
  }
  NS_IMETHOD StartMessage() override {
    gLog.push_back("start message");
    return NS_OK;
  }
  NS_IMETHOD CopyData(nsIInputStream*, int32_t aLength) override {
    gLog.push_back("data " + std::to_string(aLength));
    return NS_OK;
  }
  NS_IMETHOD EndMessage(nsMsgKey aKey) override {
    gLog.push_back("end message " + std::to_string(aKey));
    return NS_OK;
  }
  NS_IMETHOD EndCopy(PRBool aSucceeded) override {
    gLog.push_back(aSucceeded ? "end copy ok" : "end copy failed");
    return mEndCopyResult;
  }
  NS_IMETHOD EndMove(PRBool aSucceeded) override {
    gLog.push_back(aSucceeded ? "end move ok" : "end move failed");
    return NS_OK;
  }
  nsresult mEndCopyResult = NS_OK;

 private:
  ~Destination() override = default;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
};
NS_IMPL_ADDREF_INHERITED(Destination, StubMsgFolder)
NS_IMPL_RELEASE_INHERITED(Destination, StubMsgFolder)
NS_IMETHODIMP Destination::QueryInterface(REFNSIID aIID, void** aResult) {
  if (aIID.Equals(NS_GET_IID(nsICopyMessageListener))) {
    AddRef();
    *aResult = static_cast<nsICopyMessageListener*>(this);
    return NS_OK;
  }
  return StubMsgFolder::QueryInterface(aIID, aResult);
}

// A message-copy URL: a move or a copy, with an original spec or a URI.
class CopyUrl final : public nsMsgMailNewsUrl, public nsIMsgMessageUrl {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  CopyUrl(bool aMove, const char* aOriginal, const char* aUri) : mMove(aMove), mOriginal(aOriginal), mUri(aUri) {}
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override {
    *aResult = aType == 1 && mMove;
    return NS_OK;
  }
  NS_IMETHOD GetUri(nsACString& aUri) override {
    aUri.Assign(mUri.c_str());
    return NS_OK;
  }
  NS_IMETHOD SetUri(const nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMessageFile(nsIFile**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetMessageFile(nsIFile*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetAddDummyEnvelope(PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetAddDummyEnvelope(PRBool) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCanonicalLineEnding(PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetCanonicalLineEnding(PRBool) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) override {
    if (mOriginal.empty()) return NS_ERROR_NULL_POINTER;
    aSpec.Assign(mOriginal.c_str());
    return NS_OK;
  }
  NS_IMETHOD SetOriginalSpec(const nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr**) override { return NS_ERROR_NOT_IMPLEMENTED; }

 private:
  ~CopyUrl() override = default;
  bool mMove;
  std::string mOriginal, mUri;
};
NS_IMPL_ADDREF_INHERITED(CopyUrl, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(CopyUrl, nsMsgMailNewsUrl)
NS_IMETHODIMP CopyUrl::QueryInterface(REFNSIID aIID, void** aResult) {
  if (aIID.Equals(NS_GET_IID(nsIMsgMessageUrl))) {
    AddRef();
    *aResult = static_cast<nsIMsgMessageUrl*>(this);
    return NS_OK;
  }
  return nsMsgMailNewsUrl::QueryInterface(aIID, aResult);
}

// The message service of the made-up scheme "copytest-message": URIs
// ending in a number name the message of that key, others none.
class MessageService final : public StubMessageService {
 public:
  NS_IMETHOD MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) override {
    gLog.push_back(std::string("lookup ") + aURI);
    std::string uri(aURI);
    size_t slash = uri.rfind('/');
    std::string tail = uri.substr(slash + 1);
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) return NS_ERROR_FAILURE;
    NS_ADDREF(*aHdr = new KeyedHdr(nsMsgKey(std::stoul(tail))));
    return NS_OK;
  }
};
NS_GENERIC_FACTORY_CONSTRUCTOR(MessageService)
const nsModuleComponentInfo kServices[] = {
    {"copy test message service", {0x5c1e8a44, 0x2d6b, 0x4f0e, {0x9a, 0x37, 0x11, 0xc2, 0x60, 0x8e, 0x4b, 0xd5}},
     "@zoduvid.ezu/messenger/messageservice;1?type=copytest-message", MessageServiceConstructor, nullptr, nullptr},
};
const nsModuleInfo kServiceModule = {"copy stream test services", kServices, NS_MODULE_COUNT(kServices), nullptr};

class CopyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kServiceModule));
      registered = true;
    }
    gLog.clear();
  }
  nsCOMPtr<nsIStreamListener> Make(Destination* aDest) {
    nsCOMPtr<nsICopyMessageStreamListener> copier = do_CreateInstance(NS_COPYMESSAGESTREAMLISTENER_CONTRACTID);
    EXPECT_TRUE(copier);
    EXPECT_EQ(NS_OK, copier->Init(nullptr, aDest, nullptr));
    nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(copier);
    EXPECT_TRUE(listener);
    return listener;
  }
  nsCOMPtr<nsIURI> Url(bool aMove, const char* aOriginal = "", const char* aUri = "copytest-message://f/7") {
    nsRefPtr<CopyUrl> url = new CopyUrl(aMove, aOriginal, aUri);
    url->SetSpec(nsCString("mailbox:///tmp/f?number=7"));
    nsCOMPtr<nsIURI> uri = url.get();
    return uri;
  }
};

TEST_F(CopyStreamTest, AMoveEndsWithEndCopyThenEndMove) {
  nsRefPtr<Destination> dest = new Destination("none");
  nsCOMPtr<nsIStreamListener> listener = Make(dest);
  nsCOMPtr<nsIURI> url = Url(true);
  EXPECT_EQ(NS_OK, listener->OnStartRequest(nullptr, url));
  EXPECT_EQ(NS_OK, listener->OnDataAvailable(nullptr, url, nullptr, 0, 120));
  EXPECT_EQ(NS_OK, listener->OnStopRequest(nullptr, url, NS_OK));
  EXPECT_EQ((std::vector<std::string>{"lookup copytest-message://f/7", "begin 7", "data 120", "end copy ok",
                                      "end move ok"}),
            gLog);
}

// What the end of the URL tells the destination, by URL kind, status and
// destination type.
TEST_F(CopyStreamTest, TheEndByKindStatusAndDestination) {
  struct Case {
    bool move;
    nsresult status;
    const char* serverType;
    nsresult endCopy;
    std::vector<std::string> expected;
  } cases[] = {
      {false, NS_OK, "none", NS_OK, {"end copy ok"}},
      {true, NS_ERROR_FAILURE, "none", NS_OK, {"end copy failed", "end move failed"}},
      // Any success code other than 0 is no success for the copy.
      {true, nsresult(0x00550001), "pop3", NS_OK, {"end copy failed", "end move failed"}},
      {true, NS_OK, "imap", NS_OK, {"end copy ok"}},
      {true, NS_OK, "none", NS_ERROR_FAILURE, {"end copy ok"}},
  };
  for (const Case& c : cases) {
    gLog.clear();
    nsRefPtr<Destination> dest = new Destination(c.serverType);
    dest->mEndCopyResult = c.endCopy;
    nsCOMPtr<nsIStreamListener> listener = Make(dest);
    EXPECT_EQ(NS_OK, listener->OnStopRequest(nullptr, Url(c.move), c.status));
    EXPECT_EQ(c.expected, gLog) << c.serverType << " " << c.move;
  }
}

TEST_F(CopyStreamTest, TheMessageIsFoundByOriginalSpecBeforeItsUri) {
  nsRefPtr<Destination> dest = new Destination("none");
  nsCOMPtr<nsIStreamListener> listener = Make(dest);
  EXPECT_EQ(NS_OK, listener->OnStartRequest(nullptr, Url(false, "copytest-message://g/12")));
  EXPECT_EQ((std::vector<std::string>{"lookup copytest-message://g/12", "begin 12"}), gLog);
}

TEST_F(CopyStreamTest, AnUnknownMessageFailsTheStartAndBeginsNothing) {
  nsRefPtr<Destination> dest = new Destination("none");
  nsCOMPtr<nsIStreamListener> listener = Make(dest);
  EXPECT_NE(NS_OK, listener->OnStartRequest(nullptr, Url(false, "", "copytest-message://g/none")));
  EXPECT_NE(NS_OK, listener->OnStartRequest(nullptr, Url(false, "", "nosuchscheme-message://g/1")));
  EXPECT_EQ((std::vector<std::string>{"lookup copytest-message://g/none"}), gLog);
}

TEST_F(CopyStreamTest, AContextThatIsNoUrlTouchesNothing) {
  nsRefPtr<Destination> dest = new Destination("none");
  nsCOMPtr<nsIStreamListener> listener = Make(dest);
  nsRefPtr<KeyedHdr> notAUrl = new KeyedHdr(1);
  EXPECT_NE(NS_OK, listener->OnStartRequest(nullptr, static_cast<nsIMsgDBHdr*>(notAUrl.get())));
  EXPECT_NE(NS_OK, listener->OnStopRequest(nullptr, static_cast<nsIMsgDBHdr*>(notAUrl.get()), NS_OK));
  EXPECT_TRUE(gLog.empty());
}

TEST_F(CopyStreamTest, MessageBoundariesPassThrough) {
  nsRefPtr<Destination> dest = new Destination("none");
  nsCOMPtr<nsICopyMessageStreamListener> copier = do_CreateInstance(NS_COPYMESSAGESTREAMLISTENER_CONTRACTID);
  ASSERT_TRUE(copier);
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, copier->StartMessage());
  copier->Init(nullptr, dest, nullptr);
  copier->StartMessage();
  copier->EndMessage(4096);
  EXPECT_EQ((std::vector<std::string>{"start message", "end message 4096"}), gLog);
}

}  // namespace
