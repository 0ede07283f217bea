// The sanitizer keeping the remote load URLs its judge allows while
// remote loads are dropped.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "html_test_helpers.h"

namespace {

class HostJudge final : public mozIRemoteLoadJudge {
 public:
  bool AllowRemoteLoad(const nsAString& aURL) override {
    asked.push_back(U8(nsString(aURL)));
    return U8(nsString(aURL)).find("//trusted.example/") != std::string::npos;
  }
  std::vector<std::string> asked;
};

TEST(SanitizerJudge, KeepsOnlyTheRemoteLoadsItAllows) {
  nsCOMPtr<mozISanitizingHTMLSerializer> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
  ASSERT_TRUE(sink);
  HostJudge judge;
  nsString out;
  ASSERT_EQ(NS_OK, sink->Initialize(&out, 1, U16("a(href) img(src)")));
  sink->SetRemoteLoadJudge(&judge);
  ASSERT_EQ(NS_OK, RunParser(sink, "<img src=\"http://trusted.example/a.png\"><img src=\"http://evil.test/b.png\">"
                                   "<img src=\"cid:c\"><a href=\"http://evil.test/\">l</a>"));
  sink->SetRemoteLoadJudge(nullptr);
  uint32_t dropped = 0;
  sink->GetRemoteLoadsDropped(&dropped);
  EXPECT_EQ("<img src=\"http://trusted.example/a.png\"><img><img src=\"cid:c\"><a href=\"http://evil.test/\">l</a>",
            U8(out));
  EXPECT_EQ(1u, dropped);
  // Only remote load URLs are asked about: no part URL, no link.
  EXPECT_EQ((std::vector<std::string>{"http://trusted.example/a.png", "http://evil.test/b.png"}), judge.asked);
}

}  // namespace
