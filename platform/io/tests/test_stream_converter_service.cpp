// The stream converter service: which converter a pair of types finds,
// and data through the listener it hands back.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsIStreamConverter.h"
#include "nsModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

// Upper-cases what it is given; tells which pair it was made for.
class UpperConverter final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) override {
    // Relies on AsyncConvertData having set mListener, so that call has to come before the first
    // event.
    return mListener->OnStartRequest(aRequest, aCtxt);
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) override {
    return mListener->OnStopRequest(aRequest, aCtxt, aStatus);
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aCtxt, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    std::string data(aCount, 0);
    uint32_t read = 0;
    nsresult rv = aStream->Read(data.data(), aCount, &read);
    if (NS_FAILED(rv)) return rv;
    // Read may return fewer bytes than aCount; cutting the string here keeps the padding zeros out
    // of the output.
    data.resize(read);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : data) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // Puts the target type in front of each chunk, so the output shows which type this converter
    // was asked for.
    data = mTo + ":" + data;
    nsCOMPtr<nsIInputStream> out;
    rv = NS_NewCStringInputStream(getter_AddRefs(out), nsCString(data.c_str()));
    if (NS_FAILED(rv)) return rv;
    // Announces the length of the new text, not aCount: "hello" comes in as 5 bytes and leaves as
    // the 14 bytes of "text/x-b:HELLO".
    return mListener->OnDataAvailable(aRequest, aCtxt, out, aOffset, static_cast<uint32_t>(data.size()));
  }
  NS_IMETHOD Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD AsyncConvertData(const char*, const char* aTo, nsIStreamListener* aListener, nsISupports*) override {
    // Holds a reference to the listener and a copy of the type, so the caller's string need not
    // outlive this call.
    mListener = aListener;
    mTo = aTo;
    return NS_OK;
  }

 private:
  ~UpperConverter() = default;
  nsCOMPtr<nsIStreamListener> mListener;
  std::string mTo;
};
NS_IMPL_ISUPPORTS(UpperConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)
NS_GENERIC_FACTORY_CONSTRUCTOR(UpperConverter)

const nsModuleComponentInfo kConverters[] = {
    {"exact", {0x61d0c3a2, 0x0b1e, 0x4f7a, {0x9e, 0x11, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71}},
     "@zoduvid.ezu/streamconv;1?from=text/x-a&to=text/x-b", UpperConverterConstructor, nullptr, nullptr},
    {"any", {0x61d0c3a2, 0x0b1e, 0x4f7a, {0x9e, 0x11, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x72}},
     "@zoduvid.ezu/streamconv;1?from=text/x-c&to=*/*", UpperConverterConstructor, nullptr, nullptr},
};
// Both entries build the same class. They differ in the last byte of the class ID and in the from
// and to types inside the contract ID, and it is those types that the service's lookup depends on.
const nsModuleInfo kModule = {"test-converters", kConverters, NS_MODULE_COUNT(kConverters), nullptr};

// Writes events and data into one string, so a single comparison checks content, order and final
// status together.
class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    log += "[start]";
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    // The status appears as a plain number, so NS_OK reads as "[stop 0]".
    log += "[stop " + std::to_string(static_cast<uint32_t>(aStatus)) + "]";
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::string data(aCount, 0);
    uint32_t read = 0;
    aStream->Read(data.data(), aCount, &read);
    log += data.substr(0, read);
    return NS_OK;
  }
  std::string log;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

struct StreamConverterServiceTest : ::testing::Test {
  void SetUp() override {
    // gtest calls SetUp before each test, so the same module may be registered again in one
    // process, and that must also return NS_OK.
    ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kModule));
    service = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
  }
  // Plays the part of a request: asks for a converting listener, then sends it start, one chunk
  // and stop, with the sink collecting what comes out. If no converter is found, the status comes
  // back in angle brackets, so a failure cannot be mistaken for a log.
  std::string Run(const char* from, const char* to, const std::string& data) {
    nsRefPtr<Collector> sink = new Collector();
    nsCOMPtr<nsIStreamListener> conv;
    nsresult rv = service->AsyncConvertData(from, to, sink, nullptr, getter_AddRefs(conv));
    if (NS_FAILED(rv)) return "<" + std::to_string(static_cast<uint32_t>(rv)) + ">";
    conv->OnStartRequest(nullptr, nullptr);
    nsCOMPtr<nsIInputStream> in;
    NS_NewCStringInputStream(getter_AddRefs(in), nsCString(data.c_str()));
    conv->OnDataAvailable(nullptr, nullptr, in, 0, static_cast<uint32_t>(data.size()));
    conv->OnStopRequest(nullptr, nullptr, NS_OK);
    return sink->log;
  }
  nsCOMPtr<nsIStreamConverterService> service;
};

// Asking for text/x-z from text/x-a shows that an exact entry serves no other target, and text/x-b
// to text/x-a shows that a pair works in one direction only. The entry for text/x-c takes whatever
// target is asked for.
TEST_F(StreamConverterServiceTest, FindsExactPairThenAnyTarget) {
  struct {
    const char* from;
    const char* to;
    bool can;
  } cases[] = {
      {"text/x-a", "text/x-b", true},
      {"text/x-a", "text/x-z", false},
      {"text/x-c", "text/whatever", true},
      {"text/x-b", "text/x-a", false},
      {"", "text/x-b", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a CanConvert that leaves the value alone
    // fails the check.
    PRBool can = !c.can;
    EXPECT_EQ(NS_OK, service->CanConvert(c.from, c.to, &can));
    EXPECT_EQ(c.can, static_cast<bool>(can)) << c.from << " -> " << c.to;
  }
}

TEST_F(StreamConverterServiceTest, ListenerConvertsAndForwards) {
  // The prefix shows that the converter got the requested target, and the single start and stop
  // show that it forwards these events unchanged.
  EXPECT_EQ("[start]text/x-b:HELLO[stop 0]", Run("text/x-a", "text/x-b", "hello"));
  // The wildcard converter is asked for the type the caller wants.
  EXPECT_EQ("[start]text/html:X[stop 0]", Run("text/x-c", "text/html", "x"));
  EXPECT_EQ("<" + std::to_string(static_cast<uint32_t>(NS_ERROR_FACTORY_NOT_REGISTERED)) + ">",
            Run("text/x-none", "text/html", "x"));
  nsCOMPtr<nsIInputStream> out;
  // UpperConverter's own Convert returns NS_ERROR_NOT_IMPLEMENTED, so this status must come from
  // the service, which refuses the null stream before a converter is asked.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->Convert(nullptr, "text/x-a", "text/x-b", nullptr, getter_AddRefs(out)));
}

}  // namespace
