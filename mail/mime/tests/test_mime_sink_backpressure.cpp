// The display's output when its listener does not keep up: what the pipe
// cannot take waits, in order, up to a bound; past it, or when memory for
// it runs out, the write fails and the conversion ends with that failure
// instead of dropping output.
#include <gtest/gtest.h>

#include <string>

#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIPipe.h"
#include "nsMimeEmitters.h"
#include "test_mime_sink_support.h"

namespace {

// A rebuffer whose growth fails once armed, as when memory runs out.
class FailingRebuffer final : public nsMimeRebuffer {
 public:
  uint32_t IncreaseBuffer(const char* aStorePtr, uint32_t aBufSize) override {
    if (fail) return GetSize();
    return nsMimeRebuffer::IncreaseBuffer(aStorePtr, aBufSize);
  }
  bool fail = false;
};

struct BackPressureTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID);
    ASSERT_EQ(NS_OK, pipe->Init(true, true, 4096, 8));
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    pipe->GetInputStream(getter_AddRefs(in));
    pipe->GetOutputStream(getter_AddRefs(out));
    emitter = new nsMimeRawEmitter();
    emitter->Initialize(nullptr, nullptr, nsMimeOutput_nsMimeMessageRaw);
    emitter->SetPipe(in, out);
    listener = new PageCollector();
    emitter->SetOutputListener(listener);
  }
  nsresult WriteAll(const std::string& data, size_t chunk) {
    for (size_t at = 0; at < data.size(); at += chunk) {
      uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - at));
      uint32_t written = 0;
      nsresult rv = emitter->WriteBody(data.data() + at, n, &written);
      if (NS_FAILED(rv)) return rv;
    }
    return NS_OK;
  }
  nsRefPtr<nsMimeRawEmitter> emitter;
  nsRefPtr<PageCollector> listener;
};

std::string Pattern(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7) % 26);
  return s;
}

TEST_F(BackPressureTest, DrainingListenerGetsEverythingInOrder) {
  const std::string data = Pattern(3u << 20);
  // One write far larger than the pipe, then many small ones.
  uint32_t written = 0;
  ASSERT_EQ(NS_OK, emitter->WriteBody(data.data(), 1u << 20, &written));
  EXPECT_EQ(0u, emitter->PendingBytes());
  ASSERT_EQ(NS_OK, WriteAll(data.substr(1u << 20), 777));
  ASSERT_EQ(NS_OK, emitter->Complete());
  EXPECT_TRUE(listener->page == data);
  EXPECT_EQ(0u, emitter->PendingBytes());
}

TEST_F(BackPressureTest, ListenerThatNeverDrainsFailsTheWrite) {
  listener->takeNothing = true;
  const std::string data = Pattern(4u << 20);
  for (size_t chunk : {size_t(100), size_t(64 * 1024), size_t(4u << 20)}) {
    SCOPED_TRACE(chunk);
    SetUp();
    listener->takeNothing = true;
    EXPECT_EQ(NS_ERROR_ABORT, WriteAll(data, chunk));
    EXPECT_LE(emitter->PendingBytes(), nsMimeBaseEmitter::kMaxPendingBytes);
    // Sticky: later output cannot slip in after the gap.
    uint32_t written = 7;
    EXPECT_EQ(NS_ERROR_ABORT, emitter->WriteBody("x", 1, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(NS_ERROR_ABORT, emitter->Complete());
  }
}

TEST_F(BackPressureTest, OutOfMemoryFailsAndKeepsWhatWasHeld) {
  listener->takeNothing = true;
  auto* rebuffer = new FailingRebuffer();
  emitter->AdoptRebuffer(rebuffer);
  const std::string data = Pattern(40000);  // more than the pipe holds
  ASSERT_EQ(NS_OK, WriteAll(data, 40000));
  uint32_t held = emitter->PendingBytes();
  ASSERT_GT(held, 0u);
  rebuffer->fail = true;
  uint32_t written = 0;
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, emitter->WriteBody("more", 4, &written));
  EXPECT_EQ(held, emitter->PendingBytes());  // not thrown away
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, emitter->Complete());
}

TEST(MimeConversionBackPressure, StalledListenerFailsTheConversion) {
  std::string message = "From: a@example.com\nSubject: big\n\n";
  const std::string line = Pattern(70) + "\n";
  while (message.size() < (1u << 20)) message += line;
  MailDisplaySetup setup;
  setup.withSink = false;
  setup.takeNothing = true;
  MailDisplay d = DisplayThroughMailUrl(message, setup);
  EXPECT_EQ(NS_ERROR_ABORT, d.status);

  setup.takeNothing = false;
  d = DisplayThroughMailUrl(message, setup);
  EXPECT_EQ(NS_OK, d.status);
  EXPECT_NE(std::string::npos, d.page.find(Pattern(70))) << d.page.size();
  EXPECT_NE(std::string::npos, d.page.find("</html>"));
}

}  // namespace
