// Several parts loaded in one raw pass of the display stream: each part's
// output is what loading it alone gives, and the pass ends with the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mimebridge.h"
#include "nsMimeCodecModule.h"
#include "nsNetUtil.h"
#include "nsStringAPI.h"
#include "support/PartsMessage.h"

namespace {

struct PartLoadTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
};

int Collect(size_t part, const char* buf, int32_t size, void* closure) {
  (*static_cast<std::vector<std::string>*>(closure))[part].append(buf, size);
  return 0;
}

// Counts how much of the message the pass reads.
struct Loaded {
  std::vector<std::string> output;
  std::vector<bool> found;
  nsresult rv = NS_ERROR_FAILURE;
  uint64_t unread = 0;
};

Loaded Load(const std::string& message, const std::vector<std::string>& parts) {
  Loaded r;
  r.output.assign(parts.size(), std::string());
  nsCOMPtr<nsIInputStream> in;
  EXPECT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(in), nsDependentCString(message.data(), message.size())));
  r.rv = MimeLoadParts("mailbox:///tmp/Inbox?number=7", in, parts, Collect, &r.output, r.found);
  uint32_t avail = 0;
  if (NS_SUCCEEDED(in->Available(&avail))) r.unread = avail;
  return r;
}

TEST_F(PartLoadTest, EachPartAsIfAlone) {
  const std::vector<std::string> parts = {"1.2", "1.3", "1.4", "1.5", "1.6"};
  Loaded all = Load(kPartsMessage, parts);
  ASSERT_EQ(NS_OK, all.rv);
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i]);
    Loaded alone = Load(kPartsMessage, {parts[i]});
    EXPECT_EQ(NS_OK, alone.rv);
    EXPECT_TRUE(alone.found[0]);
    EXPECT_TRUE(all.found[i]);
    EXPECT_EQ(alone.output[0], all.output[i]);
  }
  EXPECT_EQ("hello world", all.output[0]);
  EXPECT_EQ(0u, all.output[1].find("Subject: inner\n")) << all.output[1];
  EXPECT_EQ(std::string("\0\0\0GIF89a", 9), all.output[2]);
  EXPECT_EQ(std::string("\0nul first\nsecond", 17), all.output[3]);
  EXPECT_EQ("q=p\nline 2", all.output[4]);
}

TEST_F(PartLoadTest, PartsInsideAnotherAndMissingOnes) {
  // Inside a loaded message, its parts are that message's output.
  Loaded r = Load(kPartsMessage, {"1.3", "1.3.1.3", "1.9", "2"});
  ASSERT_EQ(NS_OK, r.rv);
  EXPECT_EQ((std::vector<bool>{true, false, false, true}), r.found);
  EXPECT_EQ("", r.output[1]);
  EXPECT_EQ("", r.output[2]);
  EXPECT_EQ("hello world", r.output[3]);  // "2" as a part URL reads it
  // A number that is no number is no part, and adds nothing to the URL.
  Loaded odd = Load(kPartsMessage, {"1.2&header=only", "", "1.2"});
  ASSERT_EQ(NS_OK, odd.rv);
  EXPECT_EQ((std::vector<bool>{false, false, true}), odd.found);
  EXPECT_EQ("hello world", odd.output[2]);
  // Alone, the inner part is found and decoded.
  Loaded inner = Load(kPartsMessage, {"1.3.1.3"});
  EXPECT_EQ("abc", inner.output[0]);
  EXPECT_TRUE(inner.found[0]);
}

TEST_F(PartLoadTest, PassEndsWithTheLastPart) {
  std::string message = kPartsMessage.substr(0, kPartsMessage.size() - 6);  // without "--b--\n"
  std::string filler;
  for (int i = 0; i < 20000; ++i) filler += "--b\nContent-Type: application/x-filler\n\nfill\n";
  message += filler + "--b--\n";
  Loaded r = Load(message, {"1.2"});
  EXPECT_EQ("hello world", r.output[0]);
  // The filler after the part is left unread, all but a block.
  EXPECT_GT(r.unread, filler.size() - 128 * 1024);
  Loaded missing = Load(message, {"1.2", "1.99999"});
  EXPECT_EQ(0u, missing.unread);
  EXPECT_FALSE(missing.found[1]);
}

}  // namespace
