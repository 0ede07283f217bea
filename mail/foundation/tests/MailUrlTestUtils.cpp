/*
 * Test doubles that turn callbacks into strings and status codes a test can compare afterwards.
 * The listener manager is registered as a static module under the contract ID of the real one, so
 * code creating it by that ID gets the fake. NewMailUrl does this registration before it makes a
 * URL. The window hands out whatever feedback and prompt the test stored in it.
 */
#include "MailUrlTestUtils.h"

#include <gtest/gtest.h>

#include "nsModule.h"

namespace {

// Calls the last registered listener first, forgets all after a stop.
class FakeUrlListenerManager final : public nsIUrlListenerManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD RegisterListener(nsIUrlListener* aListener) override {
    // Duplicates are kept: a listener registered twice is called twice, and one UnRegisterListener
    // removes just its earliest entry.
    mListeners.emplace_back(aListener);
    return NS_OK;
  }
  NS_IMETHOD UnRegisterListener(nsIUrlListener* aListener) override {
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it)
      if (*it == aListener) {
        mListeners.erase(it);
        // erase invalidates the iterator, so the loop must end here. An unknown listener is no
        // error.
        break;
      }
    return NS_OK;
  }
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override {
    // The walk runs over a copy, so a listener may register or unregister during its callback
    // without breaking the iteration. Such changes take effect from the next notification.
    auto copy = mListeners;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)->OnStartRunningUrl(aUrl);
    return NS_OK;
  }
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override {
    // The list is emptied before anyone is called, so a listener registered from inside a stop
    // callback survives for the next run. With A then B registered, B hears the stop first, then
    // A.
    auto copy = std::move(mListeners);
    mListeners.clear();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)->OnStopRunningUrl(aUrl, aExitCode);
    return NS_OK;
  }

 private:
  ~FakeUrlListenerManager() = default;
  std::vector<nsCOMPtr<nsIUrlListener>> mListeners;
};
NS_IMPL_ISUPPORTS(FakeUrlListenerManager, nsIUrlListenerManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeUrlListenerManager)

const nsModuleComponentInfo kComponents[] = {
    {"fake URL listener manager",
     {0x1c7d0a52, 0x9e0f, 0x4b4e, {0x8f, 0x2a, 0x61, 0x3e, 0x55, 0x0c, 0xd9, 0x17}},
     NS_URLLISTENERMANAGER_CONTRACTID,
     FakeUrlListenerManagerConstructor,
     nullptr,
     nullptr},
};
const nsModuleInfo kModule = {"fake mail URL support", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

std::string Narrow(const PRUnichar* aText) {
  // A null text stays distinguishable from an empty one in the recorded strings.
  if (!aText) return "(null)";
  nsCString utf8;
  AppendUTF16toUTF8(nsDependentString(aText), utf8);
  return std::string(utf8.get());
}

}  // namespace

void RegisterFakeUrlListenerManager() {
  // The static initializer runs once per process and its result is remembered, so a failed
  // registration fails every later caller as well.
  static bool sRegistered = [] { return NS_SUCCEEDED(NS_RegisterStaticModule(kModule)); }();
  ASSERT_TRUE(sRegistered);
}

NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)
NS_IMETHODIMP RecordingUrlListener::OnStartRunningUrl(nsIURI*) {
  events.push_back("start");
  return NS_OK;
}
NS_IMETHODIMP RecordingUrlListener::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  events.push_back("stop");
  // The status is kept apart from the event name, so stops[i] belongs to the i-th "stop" in
  // events.
  stops.push_back(aExitCode);
  return NS_OK;
}

NS_IMPL_ISUPPORTS(RecordingFeedback, nsIMsgStatusFeedback, nsISupportsWeakReference)
NS_IMETHODIMP RecordingFeedback::ShowStatusString(const nsAString& aStatus) {
  events.push_back("status " + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
  return NS_OK;
}
NS_IMETHODIMP RecordingFeedback::StartMeteors() {
  events.push_back("start meteors");
  return NS_OK;
}
NS_IMETHODIMP RecordingFeedback::StopMeteors() {
  events.push_back("stop meteors");
  return NS_OK;
}
NS_IMETHODIMP RecordingFeedback::ShowProgress(int32_t aPercent) {
  events.push_back("progress " + std::to_string(aPercent));
  return NS_OK;
}
// Recorded exactly like ShowStatusString, as "status " plus the text; a test cannot tell the two
// calls apart.
NS_IMETHODIMP RecordingFeedback::SetStatusString(const nsAString& aStatus) { return ShowStatusString(aStatus); }
NS_IMETHODIMP RecordingFeedback::SetWrappedStatusFeedback(nsIMsgStatusFeedback*) { return NS_OK; }

NS_IMPL_ISUPPORTS(RecordingPrompt, nsIPrompt)
NS_IMETHODIMP RecordingPrompt::Alert(const PRUnichar*, const PRUnichar* aText) {
  // Only the text is recorded; the title is dropped.
  alerts.push_back(Narrow(aText));
  return NS_OK;
}

NS_IMPL_ISUPPORTS(FakeMsgWindow, nsIMsgWindow, nsISupportsWeakReference)
NS_IMETHODIMP FakeMsgWindow::GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) {
  // A window without feedback answers null with success, unlike GetPromptDialog, which fails when
  // no prompt is set.
  NS_IF_ADDREF(*aFeedback = feedback);
  return NS_OK;
}
NS_IMETHODIMP FakeMsgWindow::GetPromptDialog(nsIPrompt** aPrompt) {
  NS_IF_ADDREF(*aPrompt = prompt);
  return prompt ? NS_OK : NS_ERROR_FAILURE;
}
NS_IMETHODIMP FakeMsgWindow::GetRootDocShell(nsIDocShell** aDocShell) {
  *aDocShell = nullptr;
  return NS_OK;
}

nsCOMPtr<nsIMsgMailNewsUrl> NewMailUrl(const char* aSpec) {
  RegisterFakeUrlListenerManager();
  nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value.
  // After a rejected spec the URL is still returned.
  EXPECT_EQ(NS_OK, url->SetSpec(nsDependentCString(aSpec)));
  return url;
}
