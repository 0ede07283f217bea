#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIProgressEventSink.h"
#include "nsIWeakReference.h"
#include "nsMsgSessionModule.h"

namespace {

// The user interface's status bar object.
class StatusBar final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    events.push_back("status " + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
    return NS_OK;
  }
  NS_IMETHOD StartMeteors() override {
    events.push_back("start");
    return NS_OK;
  }
  NS_IMETHOD StopMeteors() override {
    events.push_back("stop");
    return NS_OK;
  }
  NS_IMETHOD ShowProgress(int32_t aPercent) override {
    progress.push_back(aPercent);
    return NS_OK;
  }
  NS_IMETHOD SetStatusString(const nsAString& aStatus) override {
    events.push_back("default " + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
    return NS_OK;
  }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }
  std::vector<std::string> events;
  std::vector<int32_t> progress;

 private:
  ~StatusBar() override = default;
};
NS_IMPL_ISUPPORTS(StatusBar, nsIMsgStatusFeedback, nsISupportsWeakReference)

class StatusFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    nsresult rv;
    feedback = do_CreateInstance(NS_MSGSTATUSFEEDBACK_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
    bar = new StatusBar();
    ASSERT_EQ(NS_OK, feedback->SetWrappedStatusFeedback(bar));
    TW_FreezeClock();
  }
  void TearDown() override { TW_ThawClock(); }
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  nsCOMPtr<StatusBar> bar;
};

struct Step {
  uint64_t afterMs;
  int32_t percent;
};

TEST_F(StatusFeedbackTest, ProgressIsThrottledAndDeduplicated) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> shown;
  } cases[] = {
      {"same value twice", {{0, 50}, {0, 50}}, {50}},
      {"too soon", {{0, 50}, {100, 60}}, {50}},
      {"dropped value still counts as the last", {{0, 50}, {100, 60}, {300, 60}}, {50}},
      {"after the interval", {{0, 50}, {100, 60}, {300, 70}}, {50, 70}},
      {"finish without progress", {{0, 100}}, {}},
      {"finish right after progress", {{0, 50}, {10, 100}}, {50, 100}},
      {"finish twice", {{0, 50}, {0, 100}, {0, 100}}, {50, 100}},
      {"new run after a finish", {{0, 50}, {0, 100}, {1, 20}}, {50, 100, 20}},
      {"exactly the interval", {{0, 10}, {250, 20}}, {10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& s : c.steps) {
      if (s.afterMs) ASSERT_TRUE(TW_AdvanceClock(s.afterMs));
      EXPECT_EQ(NS_OK, feedback->ShowProgress(s.percent));
    }
    EXPECT_EQ(c.shown, bar->progress);
    TearDown();
  }
}

TEST_F(StatusFeedbackTest, PassesTextsAndMeteorsOn) {
  feedback->StartMeteors();
  feedback->ShowStatusString(nsString(u"Checking"));
  feedback->SetStatusString(nsString(u"Done"));
  feedback->StopMeteors();
  EXPECT_EQ((std::vector<std::string>{"start", "status Checking", "default Done", "stop"}), bar->events);
}

TEST_F(StatusFeedbackTest, StatusEventsBecomeBundleTexts) {
  nsCOMPtr<nsIProgressEventSink> sink = do_QueryInterface(feedback);
  ASSERT_TRUE(sink);
  // A mail status code: its text is messenger.properties string 103.
  EXPECT_EQ(NS_OK, sink->OnStatus(nullptr, nullptr, nsresult(0x80550067), u"mail.example.org"));
  EXPECT_EQ(std::vector<std::string>{"status Could not connect to server mail.example.org; the connection was refused."},
            bar->events);
}

TEST_F(StatusFeedbackTest, WrappedFeedbackIsHeldWeakly) {
  EXPECT_EQ(NS_ERROR_NULL_POINTER, feedback->SetWrappedStatusFeedback(nullptr));
  bar = nullptr;
  EXPECT_EQ(NS_OK, feedback->ShowProgress(40));
  EXPECT_EQ(NS_OK, feedback->ShowStatusString(nsString(u"nobody listens")));
}

}  // namespace
